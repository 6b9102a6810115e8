// StdDev: rolling population standard deviation over the last `period` values.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "indicators/indicator_error.hpp"
#include "indicators/indicator_input.hpp"

namespace indicators {

/// The largest period a rolling window accepts (2^24).
inline constexpr std::uint64_t MAX_PERIOD = 16777216;

namespace detail {

// Two doubles that move through one register, so that the deviation sum and the squared one cost
// one subtraction, one addition and one division instead of two each. Every lane is still the
// one IEEE operation on that lane, so the bits are those of the scalar steps.
#if defined(__GNUC__)
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));
#else
struct DoublePair {
  double lane[2];
  double operator[](int i) const { return lane[i]; }
  friend DoublePair operator+(DoublePair a, DoublePair b) {
    return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}};
  }
  friend DoublePair operator-(DoublePair a, DoublePair b) {
    return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}};
  }
  friend DoublePair operator/(DoublePair a, double b) { return {{a.lane[0] / b, a.lane[1] / b}}; }
};
#endif

// Hands a window's storage back to std::allocator, which gave it: the scalar allocation
// functions, as a std::vector of the same values would use.
struct WindowRelease {
  std::size_t count = 0;
  void operator()(double* values) const { std::allocator<double>().deallocate(values, count); }
};

}  // namespace detail

class StdDev;

/// Builds a StdDev for a whole positive `period` up to MAX_PERIOD; the window storage is
/// reserved here, once, at full size.
[[nodiscard]] std::expected<StdDev, IndicatorBuildError> std_dev_new(double period);
/// Feeds the close of `input.candle`. Returns the population standard deviation of the last
/// `period` accepted values once that many have been accepted, none before. A non-finite close
/// is skipped (none, nothing changes).
inline std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input);
/// Releases the window storage early; the destructor does the same. A dropped StdDev answers
/// every later update with none and keeps its last value.
void drop_std_dev(StdDev& sd);

/// The window owns its storage, so a StdDev moves but is not copied.
class StdDev {
 public:
  StdDev(StdDev&&) noexcept = default;
  StdDev& operator=(StdDev&&) noexcept = default;
  StdDev(const StdDev&) = delete;
  StdDev& operator=(const StdDev&) = delete;
  ~StdDev() = default;

  [[nodiscard]] std::uint64_t period() const { return period_; }
  /// The last standard deviation produced; none until the window first fills.
  [[nodiscard]] std::optional<double> last_value() const {
    return full_ ? std::optional<double>(last_value_) : std::nullopt;
  }
  /// How many accepted values the window holds now (at most `period`).
  [[nodiscard]] std::size_t size() const {
    if (!window_) return 0;
    return full_ ? static_cast<std::size_t>(period_) : next_;
  }

 private:
  explicit StdDev(std::uint64_t period);
  friend std::expected<StdDev, IndicatorBuildError> std_dev_new(double period);
  friend std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input);
  friend void drop_std_dev(StdDev& sd);

  // Takes the value that completes a round of `period` slots: the window is full, and the sums
  // are recomputed from it around its fresh mean (the re-anchoring) before the output.
  void complete_round(double x);
  std::optional<double> output();

  // Re-anchoring comes every `period` accepted values, the first at the `period`-th one, and the
  // window is written slot by slot from 0, so each re-anchoring falls exactly where the write
  // position wraps and finds the window oldest first from slot 0. One position therefore serves
  // as the ring's head, the fill count and the count of updates since the anchor.
  std::unique_ptr<double[], detail::WindowRelease> window_;  // `period_` slots; null once dropped
  std::size_t next_ = 0;  // the slot the next value goes to (the oldest once full)
  std::size_t period_;
  double n_;  // `period_` as a double, the divisor of every output
  double anchor_ = 0.0;
  // The values written since the last re-anchoring, added in that order from 0.0: at the next
  // re-anchoring they are exactly the window oldest first, so this is the sum its mean needs.
  double total_ = 0.0;
  // sum_dev and sum_sq_dev, relative to `anchor_`. Before the first re-anchoring and in the
  // update that re-anchors they would be replaced unread, so they are only kept between.
  detail::DoublePair sums_{0.0, 0.0};
  // Whether the window has filled; it never empties again, and from then on every accepted value
  // has an output, so this also says whether `last_value_` holds one (a drop keeps it).
  bool full_ = false;
  double last_value_ = 0.0;
};

// The whole update lives here so that callers feeding long series inline it, the once-a-round
// pass included: an opaque call in their loop would cost them every floating-point register.
// The results are fixed bit for bit, and a fused multiply-add would skip the rounding of d*d:
// the library's targets pass -ffp-contract=off to whoever includes this, and each function
// below also keeps Clang from contracting without the flag.
inline void StdDev::complete_round(double x) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
  double* const values = window_.get();
  values[next_] = x;
  // The window is now full with its oldest value in slot 0 (see next_), and total_ has added its
  // values in that order.
  const double mean = (total_ + x) / n_;
  // One value at a time: a load of two slots together would wait on the stores of the last few
  // updates, which the store buffer cannot forward to a wider load.
  detail::DoublePair acc{0.0, 0.0};
  for (std::size_t i = 0; i < period_; ++i) {
    const double d = values[i] - mean;
    acc = acc + detail::DoublePair{d, d * d};
  }
  next_ = 0;
  full_ = true;
  anchor_ = mean;
  sums_ = acc;
  total_ = 0.0;
}

inline std::optional<double> StdDev::output() {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
  const detail::DoublePair means = sums_ / n_;
  const double m = means[0];
  const double var = means[1] - m * m;
  // Rounding can push a tiny variance below zero, and overflowed sums can make it NaN; both
  // give 0. The comparison keeps NaN out, so the square root never sees a negative.
  const double clamped = var > 0.0 ? var : 0.0;
#if defined(__SSE2__)
  // The instruction alone: std::sqrt adds a test and a call for negative input that cannot come.
  const __m128d lane = _mm_set_sd(clamped);
  const double result = _mm_cvtsd_f64(_mm_sqrt_sd(lane, lane));
#else
  const double result = std::sqrt(clamped);
#endif
  last_value_ = result;
  return std::optional<double>(result);
}

inline std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
  if (input.candle == nullptr) return std::nullopt;
  const double x = input.candle->close;
  // Skipped before anything is touched, so a full window keeps its state and its last value.
  if (!std::isfinite(x)) return std::nullopt;
  double* const window = sd.window_.get();
  if (window == nullptr) return std::nullopt;

  const std::size_t slot = sd.next_;
  const std::size_t next = slot + 1;
  if (next == sd.period_) [[unlikely]] {
    sd.complete_round(x);
    return sd.output();
  }
  sd.next_ = next;
  if (!sd.full_) [[unlikely]] {
    window[slot] = x;
    sd.total_ += x;
    return std::nullopt;
  }
  // The oldest value leaves, then the new one enters, each sum in its own lane.
  const double d_old = window[slot] - sd.anchor_;
  const double d = x - sd.anchor_;
  window[slot] = x;
  sd.total_ += x;
  sd.sums_ = (sd.sums_ - detail::DoublePair{d_old, d_old * d_old}) + detail::DoublePair{d, d * d};
  return sd.output();
}

}  // namespace indicators
