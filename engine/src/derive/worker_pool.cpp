// WorkerPool: a fixed set of threads serving batches of indexed tasks, plus the process pool that
// is created on first use, leaked at exit and abandoned (not destroyed) in a forked child.
#include "derive/worker_pool.hpp"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace helmsar {

namespace {

// Guards the pointer below; the fork handlers hold it across fork() so the child sees a settled
// state. The pool it points to is never freed: workers may still wait on its lock at exit.
std::mutex g_process_pool_mutex;
WorkerPool* g_process_pool = nullptr;
bool g_fork_handlers_installed = false;
// Once the bad-value line has been written it is not repeated, not even by a forked child.
bool g_warned_about_env = false;

// The pool whose worker runs on this thread, so a nested run() does not wait on itself.
thread_local const void* t_worker_of = nullptr;

constexpr char NUM_THREADS_VARIABLE[] = "HELMSAR_NUM_THREADS";

std::size_t configured_worker_count() {
  const std::size_t fallback = available_processor_count();
  const char* raw = std::getenv(NUM_THREADS_VARIABLE);
  if (raw == nullptr) return fallback;
  if (std::optional<std::size_t> parsed = parse_worker_count(raw)) return *parsed;
  if (!g_warned_about_env) {
    g_warned_about_env = true;
    std::string line = "helmsar: ignoring ";
    line.append(NUM_THREADS_VARIABLE);
    line.append("=\"");
    line.append(raw);
    line.append("\": expected a whole number from 1 to ");
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, MAX_POOL_WORKERS);
    (void)ec;
    line.append(digits, end);
    line.append("; using ");
    end = std::to_chars(digits, digits + sizeof digits, fallback).ptr;
    line.append(digits, end);
    line.append(" (one per available processor)\n");
    std::fputs(line.c_str(), stderr);
  }
  return fallback;
}

}  // namespace

std::optional<std::size_t> parse_worker_count(std::string_view text) {
  std::size_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc{} || ptr != last) return std::nullopt;
  if (value < 1 || value > MAX_POOL_WORKERS) return std::nullopt;
  return value;
}

std::size_t available_processor_count() {
  // The mask may be wider than the default cpu_set_t on very large machines; grow until it fits.
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    // Guessing one processor here would leave the process pool short for good.
    if (set == nullptr) throw std::bad_alloc();
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      if (count < 1) return 1;
      return std::min(static_cast<std::size_t>(count), MAX_POOL_WORKERS);
    }
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) break;
  }
  return 1;
}

WorkerPool::WorkerPool(std::size_t worker_count) {
  if (worker_count == 0) worker_count = 1;
  threads_.reserve(worker_count);
  // Workers block every signal so that signals keep reaching the threads that handle them (the
  // interpreter's main thread, when we run inside Python).
  sigset_t all_signals;
  sigset_t previous;
  sigfillset(&all_signals);
  pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
  for (std::size_t i = 0; i < worker_count; ++i) {
    pthread_t thread;
    // Out of threads or of room for a stack: serve with the workers already running.
    if (pthread_create(&thread, nullptr, &WorkerPool::worker_main, this) != 0) break;
    threads_.push_back(thread);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

void WorkerPool::fork_prepare() {
  g_process_pool_mutex.lock();
  if (g_process_pool != nullptr) g_process_pool->mutex_.lock();
}

void WorkerPool::fork_parent() {
  if (g_process_pool != nullptr) g_process_pool->mutex_.unlock();
  g_process_pool_mutex.unlock();
}

void WorkerPool::fork_child() {
  // The parent's workers do not exist here and its pool lock stays held for ever; leave that
  // object alone and let the next build start a fresh pool.
  g_process_pool = nullptr;
  g_process_pool_mutex.unlock();
}

WorkerPool* WorkerPool::start_process_pool() noexcept {
  if (!g_fork_handlers_installed) {
    if (pthread_atfork(&WorkerPool::fork_prepare, &WorkerPool::fork_parent,
                       &WorkerPool::fork_child) != 0) {
      return nullptr;
    }
    g_fork_handlers_installed = true;
  }
  try {
    const std::size_t wanted = configured_worker_count();
    auto pool = std::make_unique<WorkerPool>(wanted);
    // A short pool would stay short for the life of the process; give its threads back and let a
    // later build, when memory may be back, start the full one.
    if (pool->worker_count() < wanted) return nullptr;
    return pool.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

WorkerPool* WorkerPool::process_pool() noexcept {
  std::lock_guard lock(g_process_pool_mutex);
  if (g_process_pool == nullptr) g_process_pool = start_process_pool();
  return g_process_pool;
}

bool WorkerPool::process_pool_exists() {
  std::lock_guard lock(g_process_pool_mutex);
  return g_process_pool != nullptr;
}

void WorkerPool::run_erased(std::size_t task_count, void (*function)(void*, std::size_t),
                            void* context, bool caller_takes_first) {
  if (task_count == 0) return;
  if (t_worker_of == this || threads_.empty() || (caller_takes_first && task_count == 1)) {
    // Waiting here would hold a worker the batch may need (or wait for workers that never
    // started); do the work on this thread instead.
    for (std::size_t i = 0; i < task_count; ++i) function(context, i);
    return;
  }
  const std::size_t first_queued = caller_takes_first ? 1 : 0;
  Batch batch{function, context, task_count, first_queued, task_count, nullptr, nullptr};
  std::unique_lock lock(mutex_);
  if (queue_tail_ == nullptr) {
    queue_head_ = &batch;
  } else {
    queue_tail_->next_in_queue = &batch;
  }
  queue_tail_ = &batch;
  // Woken while we still held the lock, a worker would only wake to block on it again: on a
  // virtual machine that doubles the time a small build waits for the pool.
  lock.unlock();
  work_ready_.notify_all();
  if (caller_takes_first) {
    std::exception_ptr failure = run_task(batch, 0);
    lock.lock();
    if (failure != nullptr && batch.failure == nullptr) batch.failure = std::move(failure);
    --batch.unfinished;
  } else {
    lock.lock();
  }
  batch_done_.wait(lock, [&batch] { return batch.unfinished == 0; });
  if (batch.failure != nullptr) std::rethrow_exception(std::move(batch.failure));
}

std::exception_ptr WorkerPool::run_task(const Batch& batch, std::size_t index) noexcept {
  try {
    batch.function(batch.context, index);
  } catch (...) {
    // Whoever ran the task outlives it; the caller of run() rethrows what it threw.
    completed_tasks_.fetch_add(1, std::memory_order_relaxed);
    return std::current_exception();
  }
  completed_tasks_.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

void* WorkerPool::worker_main(void* pool) {
  static_cast<WorkerPool*>(pool)->worker_loop();
  return nullptr;
}

void WorkerPool::worker_loop() {
  t_worker_of = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || queue_head_ != nullptr; });
    if (queue_head_ == nullptr) return;  // stopping, and nothing left to do
    Batch& batch = *queue_head_;
    const std::size_t index = batch.next_task++;
    if (batch.next_task == batch.task_count) {
      // Every task of the batch is claimed; the batch leaves the queue but lives on the caller's
      // stack until its last task is reported done.
      queue_head_ = batch.next_in_queue;
      if (queue_head_ == nullptr) queue_tail_ = nullptr;
    }
    // Once a task has failed, the caller gets that failure whatever the others would produce.
    const bool skip = batch.failure != nullptr;
    lock.unlock();
    std::exception_ptr failure = skip ? nullptr : run_task(batch, index);
    lock.lock();
    if (failure != nullptr && batch.failure == nullptr) batch.failure = std::move(failure);
    // After this the batch may leave its caller's stack; only the pool's own members are used.
    if (--batch.unfinished == 0) {
      lock.unlock();
      batch_done_.notify_all();
      lock.lock();
    }
  }
}

}  // namespace helmsar
