// StdDev: running sums of deviations from an anchor over a ring buffer, re-anchored from two
// fresh passes every `period` accepted values so their drift stays bounded.
#include "indicators/std_dev.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "helmsar_support/invariant.hpp"

// The results are fixed bit for bit: a fused multiply-add would skip the rounding of d*d. The
// build passes -ffp-contract=off; this keeps Clang from contracting even without the flag.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace indicators {
namespace {

constexpr std::string_view INDICATOR_NAME = "StdDev";
constexpr int PERIOD_PARAMETER = 0;
constexpr std::string_view PERIOD_TOO_LARGE =
    "period exceeds the maximum supported window length (see MAX_PERIOD)";
// How far a period may lie from a whole number and still count as one: 2^-52.
constexpr double INTEGER_TOLERANCE = std::numeric_limits<double>::epsilon();
constexpr double TWO_POW_64 = 18446744073709551616.0;

void append_int(std::string& out, int value) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) {
    helmsar_support::die_with_message("indicators: an integer does not fit its buffer");
  }
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// Shortest digits that read back to the same value, never with an exponent: -3, 0.5, 1e300 as
// a 1 and 300 zeros.
void append_plain_shortest(std::string& out, double value) {
  // Longest case: a sign, "0.", 323 zeros and the digits of the smallest subnormal.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) {
    helmsar_support::die_with_message("indicators: a double does not fit its plain buffer");
  }
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// "parameter #<number> <rest>", the shape of the parameter checks' messages.
std::string parameter_message(int parameter, std::string_view rest) {
  constexpr std::string_view LEAD = "parameter #";
  std::string out;
  out.reserve(LEAD.size() + 16 + rest.size());
  out.append(LEAD);
  append_int(out, parameter);
  out.push_back(' ');
  out.append(rest);
  return out;
}

std::unexpected<IndicatorBuildError> build_error(std::string message) {
  return std::unexpected(IndicatorBuildError{std::string(INDICATOR_NAME), std::move(message)});
}

std::unexpected<IndicatorBuildError> build_error(const IndicatorError& error) {
  std::string message;
  if (!format_indicator_error(error, message)) {
    helmsar_support::die_with_message("an indicator error text does not fit a string");
  }
  return build_error(std::move(message));
}

// trunc(value) for a non-negative value, with everything at or above 2^64 mapped to the
// largest integer rather than undefined behaviour.
std::uint64_t saturating_to_u64(double whole) {
  if (whole >= TWO_POW_64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(whole);
}

}  // namespace

StdDev::StdDev(std::uint64_t period) : period_(period) {
  // The only allocation this indicator makes; updates never grow the window.
  window_.reserve(static_cast<std::size_t>(period));
}

std::expected<StdDev, IndicatorBuildError> std_dev_new(double period) {
  if (!std::isfinite(period)) {
    return build_error(parameter_message(PERIOD_PARAMETER, "must be finite"));
  }
  if (period <= 0.0 || std::fabs(period - std::trunc(period)) > INTEGER_TOLERANCE) {
    std::string message = parameter_message(PERIOD_PARAMETER, "must be a positive integer, got ");
    append_plain_shortest(message, period);
    return build_error(std::move(message));
  }
  // A period in (0, 2^-52] passes the integer check yet truncates to zero.
  const std::uint64_t n = saturating_to_u64(std::trunc(period));
  if (n == 0) return build_error(IndicatorError{IndicatorErrorKind::ZeroPeriod, {}});
  if (n > MAX_PERIOD) {
    return build_error(IndicatorError{IndicatorErrorKind::InvalidPeriod, PERIOD_TOO_LARGE});
  }
  return StdDev(n);
}

void StdDev::reanchor() {
  // Oldest first: from head_ to the end, then from the start up to head_. Re-anchoring comes
  // every `period` accepted values, so head_ is back at 0 here; the order stays explicit anyway.
  const std::size_t count = window_.size();
  const double* values = window_.data();
  double total = 0.0;
  for (std::size_t i = head_; i < count; ++i) total += values[i];
  for (std::size_t i = 0; i < head_; ++i) total += values[i];
  const double mean = total / static_cast<double>(count);

  double dev = 0.0;
  double sq_dev = 0.0;
  for (std::size_t i = head_; i < count; ++i) {
    const double d = values[i] - mean;
    dev += d;
    sq_dev += d * d;
  }
  for (std::size_t i = 0; i < head_; ++i) {
    const double d = values[i] - mean;
    dev += d;
    sq_dev += d * d;
  }
  anchor_ = mean;
  sum_dev_ = dev;
  sum_sq_dev_ = sq_dev;
  updates_since_anchor_ = 0;
}

std::optional<double> std_dev_update(StdDev& sd, const IndicatorInput& input) {
  if (sd.dropped_ || input.candle == nullptr) return std::nullopt;
  const double x = input.candle->close;
  // Skipped before anything is touched, so a full window keeps its state and its last value.
  if (!std::isfinite(x)) return std::nullopt;

  if (sd.window_.size() == sd.period_) {
    // Full: the new value takes the oldest one's slot.
    const double d_old = sd.window_[sd.head_] - sd.anchor_;
    sd.sum_dev_ -= d_old;
    sd.sum_sq_dev_ -= d_old * d_old;
    sd.window_[sd.head_] = x;
    ++sd.head_;
    if (sd.head_ == sd.window_.size()) sd.head_ = 0;
  } else {
    if (sd.window_.size() == sd.window_.capacity()) {
      helmsar_support::die_with_message("StdDev window would grow past its reserved storage");
    }
    sd.window_.push_back(x);
  }
  if (!sd.has_anchor_) {
    sd.anchor_ = x;
    sd.has_anchor_ = true;
  }
  const double d = x - sd.anchor_;
  sd.sum_dev_ += d;
  sd.sum_sq_dev_ += d * d;

  // The counter runs while the window fills too, so the first output already comes from
  // fresh two-pass sums.
  ++sd.updates_since_anchor_;
  if (sd.updates_since_anchor_ >= sd.period_) sd.reanchor();

  if (sd.window_.size() < sd.period_) return std::nullopt;
  const double n = static_cast<double>(sd.period_);
  const double m = sd.sum_dev_ / n;
  double var = sd.sum_sq_dev_ / n - m * m;
  // Rounding can push a tiny variance below zero, and overflowed sums can make it NaN.
  if (!(var > 0.0)) var = 0.0;
  const double result = std::sqrt(var);
  sd.last_value_ = result;
  return result;
}

void drop_std_dev(StdDev& sd) {
  std::vector<double>().swap(sd.window_);
  sd.head_ = 0;
  sd.dropped_ = true;
}

}  // namespace indicators
