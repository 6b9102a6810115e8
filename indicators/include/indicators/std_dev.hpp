// StdDev: rolling population standard deviation over the last `period` values, with the
// indicator library's error kinds and texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace indicators {

/// The largest period a rolling window accepts (2^24).
inline constexpr std::uint64_t MAX_PERIOD = 16777216;

enum class IndicatorErrorKind : std::uint8_t {
  ZeroPeriod,
  InvalidPeriod,
  NonFiniteInput,
  InvalidCandle,
  InvalidTick,
  ZeroMultiplier,
  InvalidOrderBook,
  InvalidTrade,
  InvalidDerivativesTick,
  InvalidCrossSection,
  InvalidParameter,
};

/// An indicator error; `detail` fills the {} of the kinds whose text has one.
struct IndicatorError {
  IndicatorErrorKind kind;
  std::string_view detail;
};

/// Appends the kind's text, with the detail in place of {}. Returns false if the sink failed.
bool format_indicator_error(const IndicatorError& error, std::string& sink);

/// A failed construction: the indicator's name and the message.
struct IndicatorBuildError {
  std::string indicator;
  std::string message;
};

/// The library's own candle record (the same six fields as the engine's).
struct Candle {
  std::int64_t ts;
  double open;
  double high;
  double low;
  double close;
  double volume;
};

/// What an update reads: the current candle, whose close is fed.
struct IndicatorInput {
  const Candle* candle;
};

class StdDev;

[[nodiscard]] std::expected<StdDev, IndicatorBuildError> std_dev_new(double period);
std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input);
/// Releases the window storage early; the destructor does the same.
void drop_std_dev(StdDev& sd);

class StdDev {
 public:
  std::uint64_t period() const { return period_; }
  std::optional<double> last_value() const { return last_value_; }

 private:
  explicit StdDev(std::uint64_t period);
  friend std::expected<StdDev, IndicatorBuildError> std_dev_new(double period);
  friend std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input);
  friend void drop_std_dev(StdDev& sd);

  std::uint64_t period_;
  std::vector<double> window_;  // ring buffer, reserved once at `period_` values
  std::size_t head_ = 0;        // index of the oldest value once the window is full
  double anchor_ = 0.0;
  bool has_anchor_ = false;
  double sum_dev_ = 0.0;
  double sum_sq_dev_ = 0.0;
  std::uint64_t updates_since_anchor_ = 0;
  std::optional<double> last_value_;
};

}  // namespace indicators
