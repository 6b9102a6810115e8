// IndicatorInput: what an indicator update reads, and the library's candle record.
#pragma once

#include <cstdint>

namespace indicators {

/// The library's own candle record (the same six fields as the engine's).
struct Candle {
  std::int64_t ts;
  double open;
  double high;
  double low;
  double close;
  double volume;
};

/// What an update reads: the current candle, whose close is fed. A null candle is skipped
/// like a non-finite close.
struct IndicatorInput {
  const Candle* candle;
};

}  // namespace indicators
