// The texts of the indicator library's error kinds, kept together in one table.
#include "indicators/indicator_error.hpp"

#include "helmsar_support/invariant.hpp"

namespace indicators {
namespace {

// The kind's text; "{}" marks where the detail goes.
std::string_view message_template(IndicatorErrorKind kind) {
  // Each kind returns a literal with static storage, so the view stays valid for the program's
  // life; at most one "{}" per text is expected by the caller.
  switch (kind) {
    case IndicatorErrorKind::ZeroPeriod:
      return "period must be greater than zero";
    case IndicatorErrorKind::InvalidPeriod:
      return "invalid period: {}";
    case IndicatorErrorKind::NonFiniteInput:
      return "input value must be finite (got NaN or infinity)";
    case IndicatorErrorKind::InvalidCandle:
      return "invalid candle: {}";
    case IndicatorErrorKind::InvalidTick:
      return "invalid tick: {}";
    case IndicatorErrorKind::ZeroMultiplier:
      return "multiplier must be greater than zero";
    case IndicatorErrorKind::InvalidOrderBook:
      return "invalid order book: {}";
    case IndicatorErrorKind::InvalidTrade:
      return "invalid trade: {}";
    case IndicatorErrorKind::InvalidDerivativesTick:
      return "invalid derivatives tick: {}";
    case IndicatorErrorKind::InvalidCrossSection:
      return "invalid cross-section: {}";
    case IndicatorErrorKind::InvalidParameter:
      return "invalid parameter: {}";
  }
  // Reached only when `kind` holds a value no case names, such as one cast from an out-of-range
  // integer.
  helmsar_support::die_with_message("IndicatorErrorKind out of range");
}

}  // namespace

bool format_indicator_error(const IndicatorError& error, std::string& sink) {
  constexpr std::string_view HOLE = "{}";
  const std::string_view text = message_template(error.kind);
  // Only the first "{}" is replaced; for kinds without one the detail is never read.
  const std::size_t hole = text.find(HOLE);
  if (hole == std::string_view::npos) {
    // Comparing against the room left avoids the wrap that `sink.size() + text.size()` could give;
    // on false nothing is appended.
    if (text.size() > sink.max_size() - sink.size()) return false;
    sink.append(text);
    return true;
  }
  // For "invalid tick: {}" (16 chars) and detail "nan" (3), length is 16 - 2 + 3 = 17.
  const std::size_t length = text.size() - HOLE.size() + error.detail.size();
  if (error.detail.size() > sink.max_size() || length > sink.max_size() - sink.size()) {
    return false;
  }
  // All three appends come after the size check, so the sink never holds a partial text.
  sink.append(text.substr(0, hole));
  sink.append(error.detail);
  sink.append(text.substr(hole + HOLE.size()));
  return true;
}

}  // namespace indicators
