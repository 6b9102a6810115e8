// PerThread: each thread gets an object of its own on first use, freed when the thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "threads/per_thread.hpp"

namespace helmsar {
namespace {

std::atomic<int> g_alive{0};

struct Counted {
  Counted() { g_alive.fetch_add(1); }
  ~Counted() { g_alive.fetch_sub(1); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  int value = 0;
};

TEST(PerThread, EachThreadHasItsOwnObjectFreedWhenTheThreadEnds) {
  const int before = g_alive.load();
  Counted* seen[2] = {nullptr, nullptr};
  auto body = [&seen](int i) {
    EXPECT_EQ(PerThread<Counted>::find(), nullptr);
    Counted& mine = PerThread<Counted>::get();
    mine.value = i + 1;
    EXPECT_EQ(&PerThread<Counted>::get(), &mine);
    EXPECT_EQ(PerThread<Counted>::find(), &mine);
    seen[i] = &mine;
    EXPECT_EQ(PerThread<Counted>::get().value, i + 1);
  };
  std::thread first(body, 0);
  first.join();
  // The first thread's object went with it.
  EXPECT_EQ(g_alive.load(), before);
  std::thread second(body, 1);
  second.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_NE(seen[1], nullptr);
  EXPECT_EQ(g_alive.load(), before);
  // The test's own thread made none.
  EXPECT_EQ(PerThread<Counted>::find(), nullptr);
}

}  // namespace
}  // namespace helmsar
