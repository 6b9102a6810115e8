// The worker pool: its configuration, that every task runs once, and safety under concurrent,
// nested and forked use.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "derive/worker_pool.hpp"

namespace helmsar {
namespace {

// Runs `body` in a forked child (which gives up after 30 s) and returns its exit code, or -1
// when it did not exit normally.
template <class Body>
int exit_code_in_child(Body body) {
  // The child runs `body` and leaves through `_exit`, so neither atexit handlers nor the parent's
  // test state run in it. Only the low 8 bits of the returned value survive `WEXITSTATUS`.
  const pid_t pid = fork();
  if (pid == 0) {
    // If the child is still running after 30 s, the default SIGALRM action kills it. It then did
    // not exit normally, so the parent returns -1.
    alarm(30);
    _exit(body());
  }
  int status = 0;
  // -2 marks a failed fork or wait, kept apart from the -1 of a child that was killed.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ParseWorkerCount, AcceptsOnlyPlainCountsInRange) {
  struct Case {
    const char* text;
    std::optional<std::size_t> expected;
  };
  // Leading zeros are accepted ("0001" gives 1), and 1 to 1024 is the range. Signs, spaces,
  // fractions, trailing text, the empty string and a value too large for the type are all refused.
  const Case kCases[] = {
      {"1", 1},   {"8", 8},   {"1024", 1024}, {"0001", 1}, {"1025", {}},
      {"0", {}},  {"-3", {}}, {"", {}},       {"abc", {}}, {"4x", {}},
      {" 4", {}}, {"4 ", {}}, {"+4", {}},     {"2.5", {}}, {"99999999999999999999999", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_worker_count(c.text), c.expected);
  }
}

TEST(WorkerPool, RunsEveryTaskExactlyOnce) {
  WorkerPool pool(4);
  // There is one counter per index, so a 0 shows a skipped task and a 2 shows a task that ran
  // twice.
  std::vector<std::atomic<int>> hits(1000);
  auto task = [&](std::size_t i) { hits[i].fetch_add(1); };
  pool.run(hits.size(), task);
  for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  EXPECT_EQ(pool.completed_task_count(), 1000u);
}

TEST(WorkerPool, AFailingTaskReachesTheCallerAndTheWorkersGoOn) {
  // The task at index i throws when i % 7 == 3, so the first failing index is 3, then 10, 17 and
  // so on.
  for (std::size_t workers : {1u, 3u}) {
    WorkerPool pool(workers);
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::to_string(workers) + " workers, round " + std::to_string(round));
      std::atomic<int> ran{0};
      auto task = [&](std::size_t i) {
        ran.fetch_add(1);
        if (i % 7 == 3) throw std::bad_alloc();
      };
      EXPECT_THROW(pool.run(100, task), std::bad_alloc);
      // A single worker takes the tasks in order: none after the failing one runs.
      if (workers == 1) {
        // One worker runs indices 0, 1, 2 and 3, and index 3 throws, which gives 4.
        EXPECT_EQ(ran.load(), 4);
      }
      // Every worker is still there to serve the next batch.
      std::vector<std::atomic<int>> hits(300);
      auto count = [&](std::size_t i) { hits[i].fetch_add(1); };
      // A clean batch after each failure shows the exception left no worker stuck or lost.
      pool.run(hits.size(), count);
      for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << i;
    }
  }
}

TEST(WorkerPool, AJoiningCallerRunsTheFirstTaskItself) {
  WorkerPool pool(3);
  const std::thread::id caller = std::this_thread::get_id();
  for (std::size_t count : {1u, 2u, 50u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> hits(count);
    std::atomic<bool> first_on_caller{false};
    auto task = [&](std::size_t i) {
      hits[i].fetch_add(1);
      // Batches of 1 and 2 are smaller than the pool, and 50 is larger. Task 0 must land on the
      // caller in each case.
      if (i == 0) first_on_caller = std::this_thread::get_id() == caller;
    };
    pool.run_joining(count, task);
    EXPECT_TRUE(first_on_caller.load());
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  }
  // The caller's own failure comes back like a worker's, after the workers are done with theirs.
  std::atomic<int> ran{0};
  auto failing = [&](std::size_t i) {
    if (i == 0) throw std::bad_alloc();
    ran.fetch_add(1);
  };
  EXPECT_THROW(pool.run_joining(20, failing), std::bad_alloc);
  // Only an upper bound holds here, since the workers may or may not have taken the other 19
  // indices before the failure.
  EXPECT_LE(ran.load(), 19);
  std::vector<std::atomic<int>> hits(30);
  auto count = [&](std::size_t i) { hits[i].fetch_add(1); };
  pool.run(hits.size(), count);
  for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << i;
}

TEST(WorkerPool, ConcurrentCallersEachGetTheirOwnResults) {
  WorkerPool pool(3);
  std::vector<long> totals(4, 0);
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < totals.size(); ++c) {
    callers.emplace_back([&pool, &totals, c] {
      for (int round = 0; round < 200; ++round) {
        std::vector<long> parts(7, 0);
        // Each round writes i + c for i = 0..6, which sums to 21 + 7c, so c = 2 gives 35 per round
        // and 7000 over 200 rounds. Results crossing between callers would shift a total.
        auto task = [&](std::size_t i) { parts[i] = static_cast<long>(i + c); };
        pool.run(parts.size(), task);
        for (long p : parts) totals[c] += p;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t c = 0; c < totals.size(); ++c) {
    EXPECT_EQ(totals[c], 200 * (21 + 7 * static_cast<long>(c))) << c;
  }
}

TEST(WorkerPool, NestedRunOnAWorkerDoesNotWaitOnItself) {
  // With one worker busy on an outer task, each nested run must finish without waiting for that
  // worker. Two outer tasks times five inner tasks gives 10.
  WorkerPool pool(1);
  std::atomic<int> inner{0};
  auto inner_task = [&](std::size_t) { inner.fetch_add(1); };
  auto outer_task = [&](std::size_t) { pool.run(5, inner_task); };
  pool.run(2, outer_task);
  EXPECT_EQ(inner.load(), 10);
}

TEST(ProcessPool, WorkerCountFollowsTheEnvironmentOrTheAffinityMask) {
  struct Case {
    const char* env;  // nullptr: unset
    std::size_t expected;
    const char* warning;
  };
  const char* const kNone = "";
  // An empty or out-of-range value counts as set but invalid. It falls back to the processor
  // count, here 1, with one warning line.
  const Case kCases[] = {
      {nullptr, 1, kNone},
      {"3", 3, kNone},
      {"0", 1,
       "helmsar: ignoring HELMSAR_NUM_THREADS=\"0\": expected a whole number from 1 to 1024; "
       "using 1 (one per available processor)\n"},
      {"many", 1,
       "helmsar: ignoring HELMSAR_NUM_THREADS=\"many\": expected a whole number from 1 to 1024; "
       "using 1 (one per available processor)\n"},
      {"", 1,
       "helmsar: ignoring HELMSAR_NUM_THREADS=\"\": expected a whole number from 1 to 1024; "
       "using 1 (one per available processor)\n"},
      {"5000", 1,
       "helmsar: ignoring HELMSAR_NUM_THREADS=\"5000\": expected a whole number from 1 to 1024; "
       "using 1 (one per available processor)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.env == nullptr ? "unset" : c.env);
    // The affinity, environment and stderr changes are made in a child process, so they never
    // reach the test process.
    const int code = exit_code_in_child([&c] {
      // Pin the child to one processor so the default is known.
      cpu_set_t one;
      CPU_ZERO(&one);
      if (sched_getaffinity(0, sizeof one, &one) != 0) return 10;
      // `kept++ > 0` clears every set CPU after the first, so the mask {0,2,5} becomes {0}.
      for (std::size_t cpu = 0, kept = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &one) && kept++ > 0) CPU_CLR(cpu, &one);
      }
      if (sched_setaffinity(0, sizeof one, &one) != 0) return 11;
      // The distinct return codes 10 to 15 tell which step failed when `code` is not 0.
      if (available_processor_count() != 1) return 12;
      if (c.env == nullptr) {
        unsetenv("HELMSAR_NUM_THREADS");
      } else {
        setenv("HELMSAR_NUM_THREADS", c.env, 1);
      }
      std::FILE* captured = std::tmpfile();
      // Standard error's descriptor is pointed at a temporary file, so any warning the pool prints
      // can be read back.
      if (captured == nullptr || dup2(fileno(captured), STDERR_FILENO) < 0) return 14;
      const WorkerPool* pool = WorkerPool::process_pool();
      if (pool == nullptr || pool->worker_count() != c.expected) return 13;
      std::fflush(stderr);
      std::rewind(captured);
      char text[512] = {};
      // At most 511 bytes are read. For the `kNone` cases nothing may have been written at all.
      const std::size_t n = std::fread(text, 1, sizeof text - 1, captured);
      return std::string(text, n) == c.warning ? 0 : 15;
    });
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
}  // namespace helmsar
