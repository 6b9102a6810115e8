// The per-thread store of record lists: what a build gives back comes out empty, in reading
// order, and never beyond the store's bound.
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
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

TEST(RecordStorage, KeepsNoMoreThanItsBound) {
  RecordStorage storage(100 * sizeof(Candle));
  // Either list fits alone, both do not: one is kept and the other freed with the feeds.
  storage.keep(feeds_with_candle_lists({60, 50}));
  const std::size_t kept = storage.take<Candle>().capacity();
  EXPECT_TRUE(kept == 60 || kept == 50) << kept;
  EXPECT_EQ(storage.take<Candle>().capacity(), 0u);
  // Taking gave the room back.
  storage.keep(feeds_with_candle_lists({100}));
  EXPECT_EQ(storage.take<Candle>().capacity(), 100u);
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

  RecordStorage small(4 * sizeof(Candle));
  small.take_all_of(lender);
  EXPECT_EQ(lender.take<Candle>().capacity(), 0u);
  // Lists go in while they fit: 5 passes the bound of four candles, 4 fits, and 3 would pass it
  // beside 4, so all but 4 are freed.
  for (std::size_t expected : {4u, 0u}) EXPECT_EQ(small.take<Candle>().capacity(), expected);
}

}  // namespace
}  // namespace helmsar
