// Population standard deviation of a window of candle closes, through the indicator library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "feeds/market_records.hpp"

namespace helmsar {

/// The last finite output of a fresh StdDev of `period` fed the closes of `window`, oldest first.
/// None when the window holds fewer than `period` candles or no StdDev of that period can be built.
[[nodiscard]] std::optional<double> window_std_dev(std::span<const Candle> window,
                                                   std::uint64_t period);

}  // namespace helmsar
