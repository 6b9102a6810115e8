/* An LD_PRELOAD library that makes chosen allocations fail, on every thread of the process.
 *
 * It counts the calls to malloc, calloc, realloc, the aligned allocators and anonymous mmap made
 * after fail_alloc_arm(first, count, seed): from the first-th counted call on, `count` calls fail
 * (count 0 fails every call from then on). With a non-zero seed the failures are spread instead:
 * each counted call from the first-th on fails with probability 1/count. fail_alloc_disarm()
 * stops the failures and returns how many calls failed; fail_alloc_calls() tells how many calls
 * were counted since the last arming. The dynamic linker allocates thread-local
 * blocks through this malloc too, which is what the tests want to see fail.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static atomic_int armed;
static atomic_ulong calls;
static atomic_ulong failed;
static unsigned long first_failing;
static unsigned long failing_count;
static atomic_ulong random_state;

void fail_alloc_arm(unsigned long first, unsigned long count, unsigned long seed) {
  atomic_store(&calls, 0);
  atomic_store(&failed, 0);
  first_failing = first;
  failing_count = count;
  atomic_store(&random_state, seed);
  atomic_store(&armed, seed != 0 ? 2 : 1);
}

unsigned long fail_alloc_disarm(void) {
  atomic_store(&armed, 0);
  return atomic_load(&failed);
}

unsigned long fail_alloc_calls(void) { return atomic_load(&calls); }

static int should_fail(void) {
  const int mode = atomic_load_explicit(&armed, memory_order_relaxed);
  if (mode == 0) return 0;
  const unsigned long n = atomic_fetch_add(&calls, 1) + 1;
  if (n < first_failing) return 0;
  int fail;
  if (mode == 1) {
    fail = failing_count == 0 || n - first_failing < failing_count;
  } else {
    /* xorshift64*, shared by the threads: the exact sequence does not matter, only its spread. */
    unsigned long x = atomic_load(&random_state);
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    atomic_store(&random_state, x);
    fail = (x * 2685821657736338717ul >> 33) % (failing_count == 0 ? 1 : failing_count) == 0;
  }
  if (fail) atomic_fetch_add(&failed, 1);
  return fail;
}

void* malloc(size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
  if (size != 0 && should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(p, size);
}

void* memalign(size_t align, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_memalign(align, size);
}

void* aligned_alloc(size_t align, size_t size) { return memalign(align, size); }

int posix_memalign(void** out, size_t align, size_t size) {
  void* p = memalign(align, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if ((flags & MAP_ANONYMOUS) != 0 && should_fail()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
}
