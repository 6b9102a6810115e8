// The arena's kept block: a thread's next large document reuses it, and only what recent
// commands used stays backed by memory.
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

// A command of the thread: `documents` documents of `bytes` each, then its end; whether pages
// of the kept block went back.
bool command(std::size_t documents, std::size_t bytes) {
  for (std::size_t i = 0; i < documents; ++i) static_cast<void>(document(2 * bytes + 4096, bytes));
  return Arena::finish_command();
}

TEST(Arena, GivesBackWhatRecentCommandsDidNotUse) {
  // However the small commands go, each counts once: the large one stays recent for three of
  // them, and after the fourth only what a small one needs stays backed.
  struct Case {
    const char* name;
    std::size_t documents;
    std::size_t bytes;
  };
  for (const Case& c :
       {Case{"one small parsed document", 1, 2 * MiB},
        Case{"several small parsed documents", 3, 2 * MiB},
        Case{"documents too small for a mapped block", 3, 100}, Case{"nothing parsed", 0, 0}}) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&c] {
      EXPECT_FALSE(command(1, 40 * MiB));
      EXPECT_GE(Arena::kept_bytes(), 40 * MiB);
      for (std::size_t n = 1; n <= Arena::RECENT_COMMANDS; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(command(c.documents, c.bytes), n == Arena::RECENT_COMMANDS);
        if (n < Arena::RECENT_COMMANDS) {
          EXPECT_GE(Arena::kept_bytes(), 40 * MiB);  // the large one is still recent
        } else {
          EXPECT_LE(Arena::kept_bytes(), 2 * MiB);
        }
      }
      // Given-back pages read as zeros when a later document touches them again.
      Arena arena(48 * MiB);
      const auto* p = arena.allocate_array<unsigned char>(40 * MiB);
      EXPECT_EQ(p[39 * MiB], 0);
    });
  }
}

TEST(Arena, KeepsThePagesOfCommandsOfSimilarSize) {
  on_fresh_thread([] {
    static_cast<void>(command(1, 40 * MiB));
    // Documents more than half as large as the largest recent one give nothing back, so the
    // next one as large as that faults in no fresh page.
    for (std::size_t n = 0; n < 2 * Arena::RECENT_COMMANDS; ++n) EXPECT_FALSE(command(1, 24 * MiB));
    EXPECT_GE(Arena::kept_bytes(), 40 * MiB);
    // Smaller ones do, down to what they fill.
    for (std::size_t n = 0; n < Arena::RECENT_COMMANDS; ++n)
      static_cast<void>(command(1, 12 * MiB));
    EXPECT_LE(Arena::kept_bytes(), 12 * MiB + 2 * MiB);
    EXPECT_GE(Arena::kept_bytes(), 12 * MiB);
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
