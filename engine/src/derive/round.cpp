// Rounding of stored fact numbers to a grid of 1e-8.
#include "derive/round.hpp"

#include <cmath>

namespace helmsar {

namespace {
// The double nearest to 10^-8; both steps use this same value so results are reproducible.
inline constexpr double EIGHT_DECIMALS_STEP = 1e-8;
}  // namespace

double round_to_8_decimals(double x) {
  // std::round rounds halves away from zero whatever the current rounding mode.
  return std::round(x / EIGHT_DECIMALS_STEP) * EIGHT_DECIMALS_STEP;
}

}  // namespace helmsar
