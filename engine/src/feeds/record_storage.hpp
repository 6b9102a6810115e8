// RecordStorage: the record lists of a finished build, kept on its thread for the next build.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

#include "feeds/feed_snapshot.hpp"

namespace helmsar {

/// Fresh pages cost a large build more than its parsing does (the kernel zeroes and maps each
/// one), and a program that builds repeatedly mostly sends feeds of about the same size. So the
/// lists of a finished build are emptied and kept, up to a bound, and the next build on the same
/// thread fills them again. Taking and keeping are constant time per list.
///
/// What is kept is counted in the bytes the heap spends on it: each list's block as the allocator
/// rounds it, and the store's own lists of lists. It never passes the bound, nor what the largest
/// of the last RECENT_COMMANDS commands read would cost in lists twice as long as its own. Every
/// command counts, a command that read no records as one that needs none, so a thread whose
/// commands shrink gives back what a large build left once RECENT_COMMANDS of them have run.
class RecordStorage {
 public:
  /// What one thread keeps at most, in heap bytes.
  static constexpr std::size_t KEPT_BYTES_MAX = std::size_t{256} << 20;
  /// How many recent commands decide how much is kept.
  static constexpr std::size_t RECENT_COMMANDS = 4;
  /// Giving back at least this much is worth a walk over the heap.
  static constexpr std::size_t GIVE_BACK_TRIM = std::size_t{1} << 20;

  explicit RecordStorage(std::size_t kept_bytes_max = KEPT_BYTES_MAX)
      : kept_bytes_max_(kept_bytes_max) {}
  /// A store that, once empty, takes from `lender` under `lock`: the pieces of one text read
  /// on other threads at once reuse the lists of the thread that reads the text. `borrowers`
  /// stores borrow from it at the same time, and each takes about its share at a time.
  RecordStorage(RecordStorage& lender, std::mutex& lock, std::size_t borrowers = 1)
      : lender_(&lender), lender_lock_(&lock), borrowers_(std::max<std::size_t>(borrowers, 1)) {}

  /// This thread's store, made on its first use. Throws std::bad_alloc when it cannot be made.
  static RecordStorage& for_this_thread();
  /// Frees the lists this thread's store keeps, if it has a store.
  static void release_for_this_thread() noexcept;
  /// `finish_command` on this thread's store; false when the thread has made none.
  [[nodiscard]] static bool finish_command_on_this_thread() noexcept;

  /// `take` on this thread's store, for readers that ask for their lists one at a time.
  template <class T>
  [[nodiscard]] static std::vector<T> take_for_this_thread() {
    return for_this_thread().take<T>();
  }

  /// An empty list, with the capacity of a kept one when there is one. Lists come back in the
  /// order in which `keep` saw them, so like feeds get like lists.
  template <class T>
  [[nodiscard]] std::vector<T> take() {
    Bin<T>& bin = std::get<Bin<T>>(bins_);
    ++out_[record_kind<T>()];
    if (bin.empty() && !borrow(bin)) return {};
    std::vector<T> list = std::move(bin.back());
    bin.pop_back();
    list_bytes_ -= heap_bytes(list.capacity() * sizeof(T));
    return list;
  }

  /// Hands `stores`, the borrowers of one reading in the order of its text, the lists this store
  /// would hand out first: to each as many of each kind as the borrower in its place took and
  /// kept in the last reading noted, when that had as many borrowers. A text much like the last
  /// one then gives each stretch the lists of the snapshots it read the last time, their lengths.
  void deal(std::span<RecordStorage> stores) noexcept;
  /// Notes how many lists of each kind each of `stores` has taken and not given back.
  void note_takes(std::span<const RecordStorage> stores) noexcept;

  /// Empties the lists of `feeds` into the store while it has room; the rest is freed.
  void keep(FeedsMap&& feeds) noexcept;

  /// Ends a command of this store's thread: it counts as one of the recent commands, with the
  /// most that one of its `keep` calls read (none, when it made none). Lists past the bound that
  /// leaves are freed. True once the work has shrunk, with lists of at least GIVE_BACK_TRIM freed
  /// since this last said so: the bound has fallen to less than half of what it was then, or the
  /// command freed more than the store still keeps. Freed heap memory stays with the process
  /// until the caller trims the heap.
  [[nodiscard]] bool finish_command() noexcept;

  /// Frees every kept list.
  void release() noexcept {
    bins_ = {};
    list_bytes_ = 0;
  }

  /// Moves every list of `from` into this store while it has room; the rest is freed.
  void take_all_of(RecordStorage& from) noexcept;

  /// The heap bytes held now: the kept lists and the store's lists of them.
  [[nodiscard]] std::size_t kept_bytes() const noexcept { return list_bytes_ + bin_bytes(); }

  /// What a heap block asked for `bytes` takes: glibc's malloc adds a word and rounds to 16 bytes
  /// with a 32-byte least chunk, and maps large blocks in whole pages.
  static constexpr std::size_t heap_bytes(std::size_t bytes) noexcept {
    if (bytes == 0) return 0;
    std::size_t chunk = (bytes + sizeof(std::size_t) + 15) / 16 * 16;
    if (chunk < 32) chunk = 32;
    if (chunk >= MMAP_THRESHOLD) chunk = (chunk + 16 + PAGE - 1) / PAGE * PAGE;
    return chunk;
  }

 private:
  static constexpr std::size_t MMAP_THRESHOLD = std::size_t{128} << 10;
  static constexpr std::size_t PAGE = 4096;

  template <class T>
  using Bin = std::vector<std::vector<T>>;

  // Lists move from a lender a batch at a time: the stretches of a text of many small snapshots
  // would otherwise queue on its lock for every list they read. A batch is never more than a
  // borrower's share of what the lender holds, or the first stretches of a text of few snapshots
  // per stretch would take every list and leave the others to make fresh ones.
  static constexpr std::size_t BORROW_BATCH = 32;

  template <class T>
  static constexpr unsigned kind_bit() {
    return 1u << record_kind<T>();
  }

  // Fills the empty `bin` from the lender's lists of its kind, the ones it would hand out first
  // on top; false when there is no lender or it has none left.
  template <class T>
  bool borrow(Bin<T>& bin) {
    if (lender_ == nullptr || (lender_dry_ & kind_bit<T>()) != 0) return false;
    std::lock_guard lock(*lender_lock_);
    Bin<T>& theirs = std::get<Bin<T>>(lender_->bins_);
    if (theirs.empty()) {
      lender_dry_ |= kind_bit<T>();
      return false;
    }
    const std::size_t share = (theirs.size() + borrowers_ - 1) / borrowers_;
    const std::size_t n = std::min(share, BORROW_BATCH);
    bin.reserve(n);
    const auto first = theirs.end() - static_cast<std::ptrdiff_t>(n);
    for (auto it = first; it != theirs.end(); ++it) {
      const std::size_t bytes = heap_bytes(it->capacity() * sizeof(T));
      lender_->list_bytes_ -= bytes;
      list_bytes_ += bytes;
      bin.push_back(std::move(*it));
    }
    theirs.erase(first, theirs.end());
    return true;
  }

  // What keeping a list costs at most: its block, and two places in a bin, which grows by
  // doubling and is shrunk when less than half full.
  template <class T>
  static std::size_t charge(const std::vector<T>& list) noexcept {
    return heap_bytes(list.capacity() * sizeof(T)) + 2 * sizeof(std::vector<T>);
  }
  [[nodiscard]] std::size_t charged() const noexcept;
  // The bound that the recent commands and the running one leave.
  [[nodiscard]] std::size_t limit() const noexcept;
  // Counts the block of a list that is freed instead of kept.
  void count_freed(std::size_t bytes) noexcept {
    freed_ += bytes;
    command_freed_ += bytes;
  }
  template <class T>
  void keep_list(std::vector<T>& list, std::size_t limit) noexcept;
  template <class T>
  void trim_bin(Bin<T>& bin, std::size_t limit) noexcept;
  template <class T>
  static void fit_bin(Bin<T>& bin) noexcept;
  [[nodiscard]] std::size_t bin_bytes() const noexcept;

  std::tuple<Bin<Candle>, Bin<PriceLevel>, Bin<Trade>, Bin<FundingPoint>, Bin<OiPoint>,
             Bin<Liquidation>>
      bins_;
  std::size_t kept_bytes_max_ = KEPT_BYTES_MAX;
  std::size_t list_bytes_ = 0;     // the kept lists' blocks, without the bins
  std::size_t freed_ = 0;          // heap bytes of lists freed since finish_command last said so
  std::size_t command_freed_ = 0;  // of them, those the running command freed
  std::array<std::size_t, RECENT_COMMANDS> recent_{};
  std::size_t next_recent_ = 0;
  std::size_t command_used_ = 0;   // the most one keep of the running command read
  std::size_t trimmed_limit_ = 0;  // the highest bound since finish_command last said so
  RecordStorage* lender_ = nullptr;
  std::mutex* lender_lock_ = nullptr;
  std::size_t borrowers_ = 1;
  unsigned lender_dry_ = 0;                      // the kinds the lender has run out of
  std::array<std::size_t, RECORD_KINDS> out_{};  // lists of each kind taken and not kept again
  // What a borrower of each place took and kept in the last reading noted, for `deal`.
  std::vector<std::array<std::size_t, RECORD_KINDS>> noted_;
};

}  // namespace helmsar
