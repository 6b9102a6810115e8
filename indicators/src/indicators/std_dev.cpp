// StdDev's construction, with the period checks and their messages, and the release of its
// window. The update is inline in the header, so that callers' loops keep it inline.
#include "indicators/std_dev.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "helmsar_support/invariant.hpp"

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
  if (ec != std::errc{}) helmsar_support::die_with_message("integer does not fit its buffer");
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// Shortest digits that read back to the same value, never with an exponent: -3, 0.5, 1e300 as
// a 1 and 300 zeros.
void append_plain_shortest(std::string& out, double value) {
  // Longest case: a sign, "0.", 323 zeros and the digits of the smallest subnormal.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) helmsar_support::die_with_message("double does not fit its plain buffer");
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

StdDev::StdDev(std::uint64_t period)
    // The only allocation this indicator makes; updates never grow the window. Slots are written
    // before they are read, so they are left uninitialised.
    : window_(std::allocator<double>().allocate(static_cast<std::size_t>(period)),
              detail::WindowRelease{static_cast<std::size_t>(period)}),
      period_(static_cast<std::size_t>(period)),
      n_(static_cast<double>(period)) {}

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

void drop_std_dev(StdDev& sd) {
  sd.window_.reset();
  sd.next_ = 0;
}

}  // namespace indicators
