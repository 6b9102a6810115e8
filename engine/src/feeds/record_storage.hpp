// RecordStorage: the record lists of a finished build, kept on its thread for the next build.
#pragma once

#include <cstddef>
#include <tuple>
#include <vector>

#include "feeds/feed_snapshot.hpp"

namespace helmsar {

/// Fresh pages cost a large build more than its parsing does (the kernel zeroes and maps each
/// one), and a program that builds repeatedly mostly sends feeds of about the same size. So the
/// lists of a finished build are emptied and kept, up to a bound, and the next build on the same
/// thread fills them again. Taking and keeping are constant time per list.
class RecordStorage {
 public:
  /// What one thread keeps at most, counted in list capacity.
  static constexpr std::size_t KEPT_BYTES_MAX = std::size_t{256} << 20;

  explicit RecordStorage(std::size_t kept_bytes_max = KEPT_BYTES_MAX)
      : kept_bytes_max_(kept_bytes_max) {}

  static RecordStorage& for_this_thread();

  /// An empty list, with the capacity of a kept one when there is one. Lists come back in the
  /// order in which `keep` saw them, so like feeds get like lists.
  template <class T>
  [[nodiscard]] std::vector<T> take() {
    std::vector<std::vector<T>>& bin = std::get<std::vector<std::vector<T>>>(bins_);
    if (bin.empty()) return {};
    std::vector<T> list = std::move(bin.back());
    bin.pop_back();
    kept_bytes_ -= list.capacity() * sizeof(T);
    return list;
  }

  /// Empties the lists of `feeds` into the store while it has room; the rest is freed.
  void keep(FeedsMap&& feeds) noexcept;

  /// Moves `part` of every `whole` kept lists of each kind out of `from`, the ones `from` would
  /// hand out first, in the same order. Stores filled this way one after another get the lists
  /// of successive stretches of the build that kept them, so pieces of a text read on other
  /// threads reuse what their stretch used last time.
  void take_share_of(RecordStorage& from, std::size_t part, std::size_t whole);

  /// Moves every list of `from` into this store while it has room; the rest is freed.
  void take_all_of(RecordStorage& from) noexcept;

 private:
  template <class T>
  void keep_list(std::vector<T>& list) noexcept;

  std::tuple<std::vector<std::vector<Candle>>, std::vector<std::vector<PriceLevel>>,
             std::vector<std::vector<Trade>>, std::vector<std::vector<FundingPoint>>,
             std::vector<std::vector<OiPoint>>, std::vector<std::vector<Liquidation>>>
      bins_;
  std::size_t kept_bytes_max_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace helmsar
