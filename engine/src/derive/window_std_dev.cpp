// Population standard deviation of a window of candle closes, through the indicator library.
#include "derive/window_std_dev.hpp"

#include <cmath>

#include "indicators/std_dev.hpp"

namespace helmsar {

std::optional<double> window_std_dev(std::span<const Candle> window, std::uint64_t period) {
  if (window.size() < period) return std::nullopt;
  auto built = indicators::std_dev_new(static_cast<double>(period));
  // A period the library refuses simply means this window has no value.
  if (!built) return std::nullopt;
  indicators::StdDev& sd = *built;
  std::optional<double> held;
  for (const Candle& candle : window) {
    const indicators::Candle input_candle{candle.ts,  candle.open,  candle.high,
                                          candle.low, candle.close, candle.volume};
    std::optional<double> out =
        indicators::std_dev_update(sd, indicators::IndicatorInput{&input_candle});
    if (out && std::isfinite(*out)) held = out;
  }
  indicators::drop_std_dev(sd);
  return held;
}

}  // namespace helmsar
