// StdDev: rolling population standard deviation over the last `period` values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "indicators/indicator_error.hpp"
#include "indicators/indicator_input.hpp"

namespace indicators {

/// The largest period a rolling window accepts (2^24).
inline constexpr std::uint64_t MAX_PERIOD = 16777216;

class StdDev;

/// Builds a StdDev for a whole positive `period` up to MAX_PERIOD; the window storage is
/// reserved here, once, at full size.
[[nodiscard]] std::expected<StdDev, IndicatorBuildError> std_dev_new(double period);
/// Feeds the close of `input.candle`. Returns the population standard deviation of the last
/// `period` accepted values once that many have been accepted, none before. A non-finite close
/// is skipped (none, nothing changes).
std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input);
/// Releases the window storage early; the destructor does the same. A dropped StdDev answers
/// every later update with none and keeps its last value.
void drop_std_dev(StdDev& sd);

class StdDev {
 public:
  [[nodiscard]] std::uint64_t period() const { return period_; }
  /// The last standard deviation produced; none until the window first fills.
  [[nodiscard]] std::optional<double> last_value() const { return last_value_; }
  /// How many accepted values the window holds now (at most `period`).
  [[nodiscard]] std::size_t size() const { return window_.size(); }

 private:
  explicit StdDev(std::uint64_t period);
  friend std::expected<StdDev, IndicatorBuildError> std_dev_new(double period);
  friend std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input);
  friend void drop_std_dev(StdDev& sd);

  void reanchor();

  std::uint64_t period_;
  std::vector<double> window_;  // ring buffer, reserved once at `period_` values
  std::size_t head_ = 0;        // index of the oldest value once the window is full
  double anchor_ = 0.0;
  bool has_anchor_ = false;
  double sum_dev_ = 0.0;
  double sum_sq_dev_ = 0.0;
  std::uint64_t updates_since_anchor_ = 0;
  std::optional<double> last_value_;
  bool dropped_ = false;
};

}  // namespace indicators
