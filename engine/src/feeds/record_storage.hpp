// RecordStorage: the record lists of a finished build, kept on its thread for the next build.
#pragma once

#include <cstddef>
#include <mutex>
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
  /// A store that, once empty, takes from `lender` under `lock`: the pieces of one text read
  /// on other threads at once reuse the lists of the thread that reads the text.
  RecordStorage(RecordStorage& lender, std::mutex& lock) : lender_(&lender), lender_lock_(&lock) {}

  static RecordStorage& for_this_thread();

  /// An empty list, with the capacity of a kept one when there is one. Lists come back in the
  /// order in which `keep` saw them, so like feeds get like lists.
  template <class T>
  [[nodiscard]] std::vector<T> take() {
    std::vector<std::vector<T>>& bin = std::get<std::vector<std::vector<T>>>(bins_);
    if (bin.empty()) {
      if (lender_ == nullptr) return {};
      std::lock_guard lock(*lender_lock_);
      return lender_->take<T>();
    }
    std::vector<T> list = std::move(bin.back());
    bin.pop_back();
    kept_bytes_ -= list.capacity() * sizeof(T);
    return list;
  }

  /// Empties the lists of `feeds` into the store while it has room; the rest is freed.
  void keep(FeedsMap&& feeds) noexcept;

  /// Moves every list of `from` into this store while it has room; the rest is freed.
  void take_all_of(RecordStorage& from) noexcept;

 private:
  template <class T>
  void keep_list(std::vector<T>& list) noexcept;

  std::tuple<std::vector<std::vector<Candle>>, std::vector<std::vector<PriceLevel>>,
             std::vector<std::vector<Trade>>, std::vector<std::vector<FundingPoint>>,
             std::vector<std::vector<OiPoint>>, std::vector<std::vector<Liquidation>>>
      bins_;
  std::size_t kept_bytes_max_ = KEPT_BYTES_MAX;
  std::size_t kept_bytes_ = 0;
  RecordStorage* lender_ = nullptr;
  std::mutex* lender_lock_ = nullptr;
};

}  // namespace helmsar
