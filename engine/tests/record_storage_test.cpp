// The per-thread store of record lists: what a build gives back comes out empty, in reading
// order, and never beyond the store's bound.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "feeds/record_storage.hpp"

namespace helmsar {
namespace {

FeedsMap feeds_with_candle_lists(std::vector<std::size_t> lengths) {
  FeedsMap feeds;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    FeedSnapshot snapshot;
    snapshot.candles.resize(lengths[i]);
    feeds.entries.emplace_back(std::string(1, static_cast<char>('a' + i)), std::move(snapshot));
  }
  return feeds;
}

TEST(RecordStorage, KeptListsComeBackEmptyInReadingOrder) {
  RecordStorage storage;
  storage.keep(feeds_with_candle_lists({10, 2000, 300}));
  for (std::size_t expected : {10u, 2000u, 300u}) {
    std::vector<Candle> list = storage.take<Candle>();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), expected);
  }
  EXPECT_EQ(storage.take<Candle>().capacity(), 0u);  // nothing left
  EXPECT_EQ(storage.take<Trade>().capacity(), 0u);   // lists keep to their own record type
}

// What keeping a list of n candles costs the store at most.
std::size_t candle_list_charge(std::size_t n) {
  return RecordStorage::heap_bytes(n * sizeof(Candle)) + 2 * sizeof(std::vector<Candle>);
}

TEST(RecordStorage, KeepsNoMoreThanItsBound) {
  const std::size_t bound = candle_list_charge(100);
  RecordStorage storage(bound);
  // Either list fits alone, both do not: one is kept and the other freed with the feeds.
  storage.keep(feeds_with_candle_lists({60, 50}));
  EXPECT_LE(storage.kept_bytes(), bound);
  const std::size_t kept = storage.take<Candle>().capacity();
  EXPECT_TRUE(kept == 60 || kept == 50) << kept;
  EXPECT_EQ(storage.take<Candle>().capacity(), 0u);
  // Taking gave the room back.
  storage.keep(feeds_with_candle_lists({100}));
  EXPECT_LE(storage.kept_bytes(), bound);
  EXPECT_EQ(storage.take<Candle>().capacity(), 100u);
  // A list beyond the bound is never kept.
  storage.keep(feeds_with_candle_lists({101}));
  EXPECT_EQ(storage.take<Candle>().capacity(), 0u);
}

TEST(RecordStorage, CountsWhatTheHeapSpends) {
  // Never less than the allocator really hands out, or the bound would not hold in memory.
  for (std::size_t bytes : {1u, 24u, 25u, 48u, 100u, 4000u, 131000u, 131072u, 1000000u}) {
    SCOPED_TRACE(bytes);
    void* p = std::malloc(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(RecordStorage::heap_bytes(bytes), malloc_usable_size(p) + sizeof(std::size_t));
    std::free(p);
  }
  // Many one-candle lists cost far more than their capacity: a chunk each and a place in a bin.
  RecordStorage storage;
  storage.keep(feeds_with_candle_lists(std::vector<std::size_t>(20, 1)));
  EXPECT_GE(storage.kept_bytes(),
            20 * (RecordStorage::heap_bytes(sizeof(Candle)) + sizeof(std::vector<Candle>)));
  EXPECT_LE(storage.kept_bytes(), 20 * candle_list_charge(1));
}

// A build that reads `length` candles into the store's next list, as one command.
std::size_t small_build(RecordStorage& storage, std::size_t length) {
  FeedsMap feeds = feeds_with_candle_lists({0});
  feeds.entries[0].second.candles = storage.take<Candle>();
  const std::size_t taken = feeds.entries[0].second.candles.capacity();
  feeds.entries[0].second.candles.resize(length);
  storage.keep(std::move(feeds));
  static_cast<void>(storage.finish_command());
  return taken;
}

TEST(RecordStorage, GivesBackWhatRecentCommandsDidNotUse) {
  RecordStorage storage;
  storage.keep(feeds_with_candle_lists(std::vector<std::size_t>(20, 1000)));
  EXPECT_FALSE(storage.finish_command());
  const std::size_t large = storage.kept_bytes();
  EXPECT_GE(large, 20 * 1000 * sizeof(Candle));
  // Builds that read 10 candles into a kept list: while the large build is among the recent
  // commands the lists it left stay, then only what a small build needs is kept.
  for (std::size_t build = 1; build <= RecordStorage::RECENT_COMMANDS; ++build) {
    SCOPED_TRACE(build);
    EXPECT_EQ(small_build(storage, 10), 1000u);
    if (build < RecordStorage::RECENT_COMMANDS) {
      EXPECT_GE(storage.kept_bytes(), (20 - build) * 1000 * sizeof(Candle));
    } else {
      EXPECT_LE(storage.kept_bytes(), candle_list_charge(20));
    }
  }
  // A list grown by a build of the same size is kept whole.
  storage.keep(feeds_with_candle_lists({10}));
  EXPECT_FALSE(storage.finish_command());
  EXPECT_EQ(storage.take<Candle>().capacity(), 10u);
}

TEST(RecordStorage, CommandsThatReadNoRecordsCountAsNeedingNone) {
  RecordStorage storage;
  storage.keep(feeds_with_candle_lists(std::vector<std::size_t>(20, 2000)));
  EXPECT_FALSE(storage.finish_command());
  const std::size_t large = storage.kept_bytes();
  EXPECT_GE(large, RecordStorage::GIVE_BACK_TRIM);
  // A build among every four commands keeps its lists, however many commands read nothing.
  for (std::size_t round = 0; round < 3; ++round) {
    storage.keep(FeedsMap{});  // a build whose reading stopped at once
    EXPECT_FALSE(storage.finish_command());
    for (std::size_t i = 2; i < RecordStorage::RECENT_COMMANDS; ++i)
      EXPECT_FALSE(storage.finish_command());  // commands that are no build
    EXPECT_EQ(storage.kept_bytes(), large);
    FeedsMap feeds = feeds_with_candle_lists(std::vector<std::size_t>(20, 0));
    for (auto& entry : feeds.entries) {
      entry.second.candles = storage.take<Candle>();
      ASSERT_EQ(entry.second.candles.capacity(), 2000u);
      entry.second.candles.resize(2000);
    }
    storage.keep(std::move(feeds));
    EXPECT_FALSE(storage.finish_command());
    EXPECT_EQ(storage.kept_bytes(), large);
  }
  // Four in a row give everything back, and the fourth asks for the heap to be trimmed.
  for (std::size_t i = 1; i <= RecordStorage::RECENT_COMMANDS; ++i)
    EXPECT_EQ(storage.finish_command(), i == RecordStorage::RECENT_COMMANDS) << i;
  EXPECT_EQ(storage.kept_bytes(), 0u);
}

// A store with a lender hands out its own lists first, then the lender's in the lender's order;
// everything goes back within the bound of the store it returns to.
TEST(RecordStorage, BorrowsOnceEmptyAndReturnsWithinTheBound) {
  RecordStorage lender;
  lender.keep(feeds_with_candle_lists({1, 2, 3, 4, 5}));
  std::mutex lock;
  RecordStorage borrower(lender, lock);
  borrower.keep(feeds_with_candle_lists({9}));
  for (std::size_t expected : {9u, 1u, 2u}) {
    EXPECT_EQ(borrower.take<Candle>().capacity(), expected);
  }
  // Borrowed a batch at a time: what the borrower did not use goes back.
  lender.take_all_of(borrower);

  RecordStorage small(candle_list_charge(4));
  small.take_all_of(lender);
  EXPECT_EQ(lender.take<Candle>().capacity(), 0u);
  // Lists go in while they fit: 5 passes the bound of four candles, 4 fits, and 3 would pass it
  // beside 4, so all but 4 are freed.
  for (std::size_t expected : {4u, 0u}) EXPECT_EQ(small.take<Candle>().capacity(), expected);
}

TEST(RecordStorage, ABuildFarSmallerThanTheLastFreesItsListsAndAsksForTheTrim) {
  RecordStorage storage;
  storage.keep(feeds_with_candle_lists(std::vector<std::size_t>(20, 2000)));
  EXPECT_FALSE(storage.finish_command());
  // Every list comes back more than four times as long as its filling: freed at once, and, being
  // more than the store still keeps, worth trimming the heap for.
  FeedsMap feeds = feeds_with_candle_lists(std::vector<std::size_t>(20, 0));
  for (auto& entry : feeds.entries) {
    entry.second.candles = storage.take<Candle>();
    entry.second.candles.resize(10);
  }
  storage.keep(std::move(feeds));
  EXPECT_EQ(storage.kept_bytes(), 0u);
  EXPECT_TRUE(storage.finish_command());
}

// The capacities of the candle lists `store` hands out until it has none left.
std::vector<std::size_t> candle_capacities(RecordStorage& store) {
  std::vector<std::size_t> capacities;
  for (std::size_t c = store.take<Candle>().capacity(); c != 0; c = store.take<Candle>().capacity())
    capacities.push_back(c);
  return capacities;
}

// The stretches of a text read at once borrow from the calling thread's store: each a share at a
// time, and, for a text like the last one, first the lists that the stretch in its place took.
TEST(RecordStorage, BorrowersGetTheirShareAndTheListsOfTheirPlace) {
  std::mutex lock;
  RecordStorage lender;
  lender.keep(feeds_with_candle_lists({10, 20, 30, 40, 50, 60, 70, 80}));
  {
    std::vector<RecordStorage> stretches;
    stretches.reserve(4);
    for (int i = 0; i < 4; ++i) stretches.emplace_back(lender, lock, 4);
    // A quarter of the eight at a time: the first borrower leaves six for the others.
    EXPECT_EQ(stretches[0].take<Candle>().capacity(), 10u);
    EXPECT_EQ(stretches[1].take<Candle>().capacity(), 30u);
    // The last reading: the stretches took 1, 3, 0 and 4 lists in text order.
    for (int i = 0; i < 2; ++i) static_cast<void>(stretches[1].take<Candle>());
    for (int i = 0; i < 4; ++i) static_cast<void>(stretches[3].take<Candle>());
    lender.note_takes(stretches);
  }
  lender.keep(feeds_with_candle_lists({10, 20, 30, 40, 50, 60, 70, 80}));
  std::vector<RecordStorage> stretches;
  stretches.reserve(4);
  for (int i = 0; i < 4; ++i) stretches.emplace_back(lender, lock, 4);
  lender.deal(stretches);
  using Capacities = std::vector<std::size_t>;
  EXPECT_EQ(candle_capacities(stretches[0]), Capacities({10}));
  EXPECT_EQ(candle_capacities(stretches[1]), Capacities({20, 30, 40}));
  EXPECT_EQ(candle_capacities(stretches[3]), Capacities({50, 60, 70, 80}));
  EXPECT_EQ(candle_capacities(stretches[2]), Capacities({}));
}

}  // namespace
}  // namespace helmsar
