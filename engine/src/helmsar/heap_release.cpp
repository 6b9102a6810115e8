// glibc's heap: its thresholds settled once a build shows what it frees, and its trim.
#include "helmsar/heap_release.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace helmsar {

namespace {

// glibc's own bounds of the dynamic threshold: where it starts, and the most it rises to.
constexpr std::size_t THRESHOLD_START = std::size_t{128} << 10;
constexpr std::size_t THRESHOLD_MAX = std::size_t{4} * 1024 * 1024 * sizeof(long);

// The thresholds are the process's, whichever thread moved them.
std::atomic<std::size_t> g_settled_for{THRESHOLD_START};

}  // namespace

void settle_heap_thresholds(std::size_t bytes) noexcept {
#ifdef __GLIBC__
  bytes = std::min(bytes, THRESHOLD_MAX);
  std::size_t settled = g_settled_for.load(std::memory_order_relaxed);
  if (bytes <= settled) return;
  if (!g_settled_for.compare_exchange_strong(settled, bytes, std::memory_order_relaxed)) return;
  void* block = std::malloc(bytes);
  // Kept from being folded away with its free: the point is the allocator's bookkeeping.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
#else
  static_cast<void>(bytes);
#endif
}

void trim_heap() noexcept {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace helmsar
