// RecordStorage: the per-thread store of emptied record lists.
#include "feeds/record_storage.hpp"

#include <algorithm>
#include <new>
#include <ranges>
#include <tuple>
#include <utility>

#include "threads/per_thread.hpp"

namespace helmsar {

namespace {

// Visits every list of a snapshot, in the reverse of its reading order.
template <class Visit>
void for_each_list(FeedSnapshot& snapshot, Visit&& visit) {
  visit(snapshot.liquidations);
  visit(snapshot.open_interest);
  visit(snapshot.funding);
  visit(snapshot.trades);
  if (snapshot.orderbook) {
    visit(snapshot.orderbook->asks);
    visit(snapshot.orderbook->bids);
  }
  visit(snapshot.candles);
}

}  // namespace

RecordStorage& RecordStorage::for_this_thread() {
  return PerThread<RecordStorage>::get();
}

void RecordStorage::release_for_this_thread() noexcept {
  if (RecordStorage* storage = PerThread<RecordStorage>::find()) storage->release();
}

bool RecordStorage::finish_command_on_this_thread() noexcept {
  RecordStorage* storage = PerThread<RecordStorage>::find();
  return storage != nullptr && storage->finish_command();
}

std::size_t RecordStorage::bin_bytes() const noexcept {
  return std::apply(
      [](const auto&... bin) {
        return (
            heap_bytes(bin.capacity() * sizeof(typename std::decay_t<decltype(bin)>::value_type)) +
            ...);
      },
      bins_);
}

std::size_t RecordStorage::charged() const noexcept {
  return std::apply(
      [this](const auto&... bin) {
        return list_bytes_ +
               ((bin.size() * 2 * sizeof(typename std::decay_t<decltype(bin)>::value_type)) + ...);
      },
      bins_);
}

template <class T>
void RecordStorage::keep_list(std::vector<T>& list, std::size_t limit) noexcept {
  // A list that grew in this build is less than twice as long as it must be, and one handed from
  // a snapshot a little longer than the one that filled it is not much more: it comes back, or
  // the next build, whose longer snapshot may get it, would only grow a fresh one. A list more
  // than four times as long as its filling was reserved for a first guess that missed, or came
  // from a much larger build, and is given back.
  if (list.capacity() == 0) return;
  const std::size_t bytes = heap_bytes(list.capacity() * sizeof(T));
  if (list.capacity() > 4 * list.size() || charge(list) > limit) {
    count_freed(bytes);
    return;
  }
  list.clear();
  try {
    std::get<Bin<T>>(bins_).push_back(std::move(list));
  } catch (const std::bad_alloc&) {
    return;  // the list stays with the feeds and is freed with them
  }
  list_bytes_ += bytes;
  std::size_t& out = out_[record_kind<T>()];
  out -= std::min<std::size_t>(out, 1);
}

template <class T>
void RecordStorage::trim_bin(Bin<T>& bin, std::size_t limit) noexcept {
  // The front holds the lists that were taken last, so the least likely to be wanted.
  std::size_t over = charged() - std::min(limit, charged());
  std::size_t drop = 0;
  for (; drop < bin.size() && over > 0; ++drop) {
    const std::size_t cost = charge(bin[drop]);
    over -= std::min(over, cost);
    list_bytes_ -= heap_bytes(bin[drop].capacity() * sizeof(T));
    count_freed(heap_bytes(bin[drop].capacity() * sizeof(T)));
  }
  bin.erase(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(drop));
}

template <class T>
void RecordStorage::fit_bin(Bin<T>& bin) noexcept {
  if (heap_bytes(bin.capacity() * sizeof(std::vector<T>)) <=
      2 * bin.size() * sizeof(std::vector<T>))
    return;
  if (bin.empty()) {
    Bin<T>().swap(bin);
    return;
  }
  try {
    bin.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // keeps the larger bin; the next keep tries again
  }
}

std::size_t RecordStorage::limit() const noexcept {
  return std::min(kept_bytes_max_, std::max(command_used_, *std::ranges::max_element(recent_)));
}

void RecordStorage::keep(FeedsMap&& feeds) noexcept {
  // What the build read, as the lists would cost had it grown them itself.
  std::size_t used = 0;
  for (auto& entry : feeds.entries) {
    for_each_list(entry.second, [&used]<class T>(const std::vector<T>& list) {
      if (!list.empty()) used += heap_bytes(2 * list.size() * sizeof(T)) + 2 * sizeof(list);
    });
  }
  command_used_ = std::max(command_used_, used);
  const std::size_t limit = this->limit();

  // Lists are taken from the back, so keeping the last ones first hands the next build its lists
  // in the order it reads them. Past the bound, what earlier builds left untaken (at the front)
  // goes first, then what this build read last; lists left over while room remains stay, for a
  // next build whose stretches do not divide the lists as this one did.
  for (auto& entry : std::views::reverse(feeds.entries))
    for_each_list(entry.second, [this, limit](auto& list) { keep_list(list, limit); });
  std::apply([this, limit](auto&... bin) { (trim_bin(bin, limit), ...); }, bins_);
  std::apply([](auto&... bin) { (fit_bin(bin), ...); }, bins_);
  {
    FeedsMap released = std::move(feeds);
  }
}

bool RecordStorage::finish_command() noexcept {
  recent_[next_recent_] = std::exchange(command_used_, 0);
  next_recent_ = (next_recent_ + 1) % RECENT_COMMANDS;
  const std::size_t limit = this->limit();
  if (charged() > limit) {
    std::apply([this, limit](auto&... bin) { (trim_bin(bin, limit), ...); }, bins_);
    std::apply([](auto&... bin) { (fit_bin(bin), ...); }, bins_);
  }
  // Trimming gives back every free page of every thread's heap, those that the next command of
  // a similar size would fault in again among them: only work that has really shrunk asks for
  // it. Either the bound fell to less than half of what it was, or this command freed more than
  // the store still keeps (lists a build four times as large left, or a bound that fell).
  const std::size_t freed_now = std::exchange(command_freed_, 0);
  const bool halved = freed_now >= GIVE_BACK_TRIM && freed_now > charged();
  if (!halved && limit >= trimmed_limit_ / 2) {
    trimmed_limit_ = std::max(trimmed_limit_, limit);
    return false;
  }
  trimmed_limit_ = limit;
  return std::exchange(freed_, 0) >= GIVE_BACK_TRIM;
}

void RecordStorage::deal(std::span<RecordStorage> stores) noexcept {
  if (noted_.size() != stores.size()) return;
  auto deal_kind = [&]<class T>(Bin<T>& mine) {
    // Where a borrower reads about one snapshot or none, which one it is moves with every
    // boundary that a snapshot crosses, and its fair share (what borrowing gives) fits it better.
    std::size_t noted = 0;
    for (const auto& counts : noted_) noted += counts[record_kind<T>()];
    if (noted < 2 * stores.size()) return;
    for (std::size_t i = 0; i < stores.size() && !mine.empty(); ++i) {
      const std::size_t n = std::min(noted_[i][record_kind<T>()], mine.size());
      if (n == 0) continue;
      Bin<T>& theirs = std::get<Bin<T>>(stores[i].bins_);
      try {
        theirs.reserve(theirs.size() + n);
      } catch (const std::bad_alloc&) {
        return;  // what is not dealt is borrowed as usual
      }
      // The last n are the next n this store would hand out, the very next at the back, where
      // the borrower takes from as well.
      const auto first = mine.end() - static_cast<std::ptrdiff_t>(n);
      for (auto it = first; it != mine.end(); ++it) {
        const std::size_t bytes = heap_bytes(it->capacity() * sizeof(T));
        list_bytes_ -= bytes;
        stores[i].list_bytes_ += bytes;
        theirs.push_back(std::move(*it));
      }
      mine.erase(first, mine.end());
    }
  };
  std::apply([&](auto&... bin) { (deal_kind(bin), ...); }, bins_);
}

void RecordStorage::note_takes(std::span<const RecordStorage> stores) noexcept {
  try {
    noted_.resize(stores.size());
  } catch (const std::bad_alloc&) {
    noted_.clear();
    return;
  }
  for (std::size_t i = 0; i < stores.size(); ++i) noted_[i] = stores[i].out_;
}

void RecordStorage::take_all_of(RecordStorage& from) noexcept {
  // These lists are already empty: the rule of `keep` for lists a build filled does not apply.
  auto move_all = [this]<class T>(Bin<T>& theirs) {
    Bin<T>& mine = std::get<Bin<T>>(bins_);
    for (std::vector<T>& list : theirs) {
      if (charge(list) > kept_bytes_max_ - std::min(kept_bytes_max_, charged())) continue;
      const std::size_t bytes = heap_bytes(list.capacity() * sizeof(T));
      try {
        mine.push_back(std::move(list));
      } catch (const std::bad_alloc&) {
        continue;  // freed with `theirs`
      }
      list_bytes_ += bytes;
    }
    theirs.clear();
  };
  std::apply([&](auto&... bins) { (move_all(bins), ...); }, from.bins_);
  from.list_bytes_ = 0;
}

}  // namespace helmsar
