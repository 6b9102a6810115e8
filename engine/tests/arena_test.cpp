// The arena's kept block: a thread's next large document reuses it, and only what recent
// documents used stays backed by memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>

#include "json/arena.hpp"

namespace helmsar::json {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Fills `bytes` of a fresh arena reserved for `reserve`, as a parsed document would, and returns
// where its block starts.
const void* document(std::size_t reserve, std::size_t bytes, bool touch = true) {
  Arena arena(reserve);
  char* p = arena.allocate_array<char>(bytes);
  if (touch) std::memset(p, 1, bytes);
  return p;
}

// Each case runs on a thread of its own, whose kept block starts empty.
template <class Body>
void on_fresh_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(Arena, ReusesItsKeptBlockForTheNextLargeDocument) {
  on_fresh_thread([] {
    const void* first = document(24 * MiB, 16 * MiB);
    EXPECT_GE(Arena::kept_bytes(), 16 * MiB);
    // A smaller document gets the same block, its pages already backed.
    EXPECT_EQ(document(8 * MiB, 4 * MiB), first);
    // Small arenas come from the heap and leave the kept block as it was.
    const std::size_t kept = Arena::kept_bytes();
    EXPECT_NE(document(4096, 100), first);
    EXPECT_EQ(Arena::kept_bytes(), kept);
    // A larger one than the block holds gets a new block, and keeps the larger one.
    const void* larger = document(64 * MiB, 40 * MiB);
    EXPECT_EQ(document(64 * MiB, 1 * MiB), larger);
  });
}

TEST(Arena, GivesBackWhatRecentDocumentsDidNotUse) {
  on_fresh_thread([] {
    static_cast<void>(document(48 * MiB, 40 * MiB));
    EXPECT_GE(Arena::kept_bytes(), 40 * MiB);
    for (std::size_t n = 1; n <= Arena::RECENT_USES; ++n) {
      SCOPED_TRACE(n);
      static_cast<void>(document(4 * MiB, 2 * MiB));
      if (n < Arena::RECENT_USES) {
        EXPECT_GE(Arena::kept_bytes(), 40 * MiB);  // the large one is still recent
      } else {
        EXPECT_LE(Arena::kept_bytes(), 4 * MiB);
      }
    }
    // Given-back pages read as zeros when a later document touches them again.
    Arena arena(48 * MiB);
    const auto* p = arena.allocate_array<unsigned char>(40 * MiB);
    EXPECT_EQ(p[39 * MiB], 0);
  });
}

TEST(Arena, NeverKeepsMoreThanItsBound) {
  on_fresh_thread([] {
    // What a document filled counts whether or not its pages were touched, so none need be.
    const std::size_t bytes = Arena::KEPT_BYTES_MAX + 8 * MiB;
    static_cast<void>(document(bytes, bytes, false));
    EXPECT_LE(Arena::kept_bytes(), Arena::KEPT_BYTES_MAX);
    EXPECT_GT(Arena::kept_bytes(), 0u);
  });
}

}  // namespace
}  // namespace helmsar::json
