// RecordStorage: the per-thread store of emptied record lists.
#include "feeds/record_storage.hpp"

#include <new>
#include <ranges>
#include <tuple>
#include <utility>

namespace helmsar {

RecordStorage& RecordStorage::for_this_thread() {
  thread_local RecordStorage storage;
  return storage;
}

template <class T>
void RecordStorage::keep_list(std::vector<T>& list) noexcept {
  const std::size_t bytes = list.capacity() * sizeof(T);
  if (bytes == 0 || bytes > kept_bytes_max_ - kept_bytes_) return;
  list.clear();
  try {
    std::get<std::vector<std::vector<T>>>(bins_).push_back(std::move(list));
  } catch (const std::bad_alloc&) {
    return;  // the list stays with the feeds and is freed with them
  }
  kept_bytes_ += bytes;
}

void RecordStorage::keep(FeedsMap&& feeds) noexcept {
  // Lists are taken from the back, so keeping the last ones first hands the next build its lists
  // in the order it reads them.
  for (auto& entry : std::views::reverse(feeds.entries)) {
    FeedSnapshot& snapshot = entry.second;
    keep_list(snapshot.liquidations);
    keep_list(snapshot.open_interest);
    keep_list(snapshot.funding);
    keep_list(snapshot.trades);
    if (snapshot.orderbook) {
      keep_list(snapshot.orderbook->asks);
      keep_list(snapshot.orderbook->bids);
    }
    keep_list(snapshot.candles);
  }
  FeedsMap released = std::move(feeds);
}

void RecordStorage::take_all_of(RecordStorage& from) noexcept {
  auto move_all = [&](auto& theirs) {
    for (auto& list : theirs) keep_list(list);
    theirs.clear();
  };
  std::apply([&](auto&... bins) { (move_all(bins), ...); }, from.bins_);
  from.kept_bytes_ = 0;
}

}  // namespace helmsar
