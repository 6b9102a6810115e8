// IndicatorError: the indicator library's error kinds and their texts, and the failure of an
// indicator's construction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace indicators {

/// The library's error kinds, in their fixed order; texts come from `format_indicator_error`.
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

/// An indicator error; `detail` fills the {} of the kinds whose text has one (it is ignored by
/// the others). The detail must outlive the error; every detail used here is a literal.
struct IndicatorError {
  IndicatorErrorKind kind;
  std::string_view detail;
};

/// Appends the kind's text, with the detail in place of {}. Returns false if the sink failed
/// (the text would not fit); the sink is then left as it was.
[[nodiscard]] bool format_indicator_error(const IndicatorError& error, std::string& sink);

/// A failed construction: the indicator's name and the message.
struct IndicatorBuildError {
  std::string indicator;
  std::string message;
};

}  // namespace indicators
