// How long the lists of a reading are likely to be, learnt as the reading goes, so that a list
// with no kept capacity is reserved once instead of grown by doubling.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "feeds/feed_snapshot.hpp"

namespace helmsar {

/// What one reading of a text has learnt about the lengths of its lists. A list that starts
/// with no capacity (no earlier build on the thread left one) is reserved up front rather than
/// grown by doubling, which in a fresh process faults in and copies every list about twice: as
/// long as the last list of its kind, or, for the first of its kind, as long as the rest of its
/// snapshot would make it. No guess takes more than half the text left in bytes, and what the
/// first guesses within one snapshot leave unfilled never passes half of that snapshot's text.
class ListGuesses {
 public:
  /// Where the snapshot that holds offset `from` of `text` likely ends, looking no further than
  /// `to`; npos when it sees no end there. It may err either way, at the cost of a worse guess.
  using FindEnd = std::size_t (*)(std::string_view text, std::size_t from, std::size_t to);

  /// No end is looked for: a snapshot is taken to run to the end of the text.
  ListGuesses() = default;
  /// Ends are looked for with `find_end`, over `scan_bytes` of text in all.
  ListGuesses(FindEnd find_end, std::size_t scan_bytes)
      : find_end_(find_end), scan_bytes_(scan_bytes) {}

  /// A new snapshot begins.
  void start_snapshot() noexcept { snapshot_end_ = UNKNOWN; }

  /// The records to reserve for a list of T in `text` whose first element took `element_text`
  /// bytes of text, up to offset `at`. Lists are never nested, so one is open at a time.
  template <class T>
  [[nodiscard]] std::size_t guess(std::string_view text, std::size_t at,
                                  std::size_t element_text) noexcept {
    const std::size_t element = std::max<std::size_t>(element_text, 1);
    const std::size_t left = text.size() - std::min(at, text.size());
    const std::size_t last = last_[record_kind<T>()];
    if (last != 0) return std::min({last, left / element + 1, left / 2 / sizeof(T) + 1});
    if (snapshot_end_ == UNKNOWN) {
      snapshot_end_ = text.size();
      if (find_end_ != nullptr && scan_bytes_ != 0) {
        const std::size_t to = at + std::min(scan_bytes_, left);
        const std::size_t end = find_end_(text, at, to);
        if (end != std::string_view::npos) snapshot_end_ = std::clamp(end, at, text.size());
        scan_bytes_ -= std::min(scan_bytes_, std::min(snapshot_end_, to) - at);
      }
      first_guess_bytes_ = (snapshot_end_ - std::min(at, snapshot_end_)) / 2;
    }
    const std::size_t in_snapshot = snapshot_end_ - std::min(at, snapshot_end_);
    const std::size_t first = std::min(in_snapshot / element + 1, first_guess_bytes_ / sizeof(T));
    first_guess_bytes_ -= first * sizeof(T);
    open_charge_ = first * sizeof(T);
    return first;
  }
  /// The open list of T ended with `length` records.
  template <class T>
  void saw(std::size_t length) noexcept {
    // An empty list tells nothing about the next one, which would otherwise be guessed as the
    // first of its kind again, from the rest of its snapshot.
    if (length != 0) last_[record_kind<T>()] = length;
    // Only what a first guess left unfilled stays charged.
    first_guess_bytes_ += std::min(open_charge_, length * sizeof(T));
    open_charge_ = 0;
  }

 private:
  static constexpr std::size_t UNKNOWN = static_cast<std::size_t>(-1);

  FindEnd find_end_ = nullptr;
  std::size_t scan_bytes_ = 0;                    // what find_end_ may still look through
  std::array<std::size_t, RECORD_KINDS> last_{};  // 0 while no list of the kind was read
  std::size_t snapshot_end_ = UNKNOWN;
  std::size_t first_guess_bytes_ = 0;  // what first guesses may still leave unfilled
  std::size_t open_charge_ = 0;
};

}  // namespace helmsar
