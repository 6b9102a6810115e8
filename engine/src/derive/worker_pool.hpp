// WorkerPool: the process-wide threads that derive the symbols of a build in parallel.
// Established pools (OpenMP's libgomp, oneTBB) are known to hang or misbehave in a child made by
// fork(), which Python's multiprocessing does, so this small pool of our own is used instead.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace helmsar {

/// The most workers a pool runs, and the largest value HELMSAR_NUM_THREADS may ask for.
inline constexpr std::size_t MAX_POOL_WORKERS = 1024;

/// Reads a HELMSAR_NUM_THREADS value: a decimal integer from 1 to MAX_POOL_WORKERS, nothing else.
[[nodiscard]] std::optional<std::size_t> parse_worker_count(std::string_view text);

/// The number of processors this process may run on (its affinity mask), at least 1. Throws
/// std::bad_alloc when there is no memory for the mask.
[[nodiscard]] std::size_t available_processor_count();

class WorkerPool {
 public:
  /// Starts `worker_count` (at least 1) threads, or as many of them as the system lets it start;
  /// worker_count() tells how many. A pool that started none runs every task on its caller.
  explicit WorkerPool(std::size_t worker_count);
  /// Stops and joins the workers. Never runs for the process pool, which is leaked on purpose.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The process-wide pool, created on first use with HELMSAR_NUM_THREADS workers when that is
  /// valid, else one per available processor. A child process made by fork() gets a fresh one.
  /// Null while the pool cannot be created with all its workers (out of memory or threads); the
  /// next call tries again.
  [[nodiscard]] static WorkerPool* process_pool() noexcept;
  /// Whether the process pool exists in this process (a forked child starts without one).
  [[nodiscard]] static bool process_pool_exists();

  [[nodiscard]] std::size_t worker_count() const { return threads_.size(); }
  /// Tasks the workers have finished since the pool started.
  [[nodiscard]] std::size_t completed_task_count() const {
    return completed_tasks_.load(std::memory_order_relaxed);
  }

  /// Runs task(i) for every i below task_count on the workers and blocks until all are done.
  /// Safe for concurrent callers; a call made from one of this pool's workers runs inline. A task
  /// that throws does not end its worker: the tasks of the batch not yet started are skipped, and
  /// the first exception is rethrown here once every started task has returned.
  template <class Task>
  void run(std::size_t task_count, Task& task) {
    run_erased(
        task_count, [](void* context, std::size_t index) { (*static_cast<Task*>(context))(index); },
        &task, false);
  }

  /// The same, but the calling thread runs task 0 itself while the workers take the rest: for
  /// work whose first task may turn out to be most of it, which then pays no hand-off.
  template <class Task>
  void run_joining(std::size_t task_count, Task& task) {
    run_erased(
        task_count, [](void* context, std::size_t index) { (*static_cast<Task*>(context))(index); },
        &task, true);
  }

 private:
  struct Batch {
    void (*function)(void*, std::size_t);
    void* context;
    std::size_t task_count;
    std::size_t next_task = 0;   // first task no worker has claimed yet
    std::size_t unfinished = 0;  // tasks claimed or not whose function has not returned
    Batch* next_in_queue = nullptr;
    std::exception_ptr failure;  // the first exception a task of the batch threw
  };

  void run_erased(std::size_t task_count, void (*function)(void*, std::size_t), void* context,
                  bool caller_takes_first);
  static WorkerPool* start_process_pool() noexcept;
  // Runs one task of `batch`, counting it done; what it threw, if anything.
  std::exception_ptr run_task(const Batch& batch, std::size_t index) noexcept;
  static void* worker_main(void* pool);
  void worker_loop();

  // pthread_atfork handlers for the process pool.
  static void fork_prepare();
  static void fork_parent();
  static void fork_child();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  // Signalled when a batch's last task returns; each caller waits for its own batch on it.
  std::condition_variable batch_done_;
  Batch* queue_head_ = nullptr;
  Batch* queue_tail_ = nullptr;
  bool stopping_ = false;
  std::atomic<std::size_t> completed_tasks_{0};
  std::vector<pthread_t> threads_;
};

}  // namespace helmsar
