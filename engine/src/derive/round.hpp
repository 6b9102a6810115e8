// Rounding of stored fact numbers to a grid of 1e-8, so equal inputs give equal JSON everywhere.
#pragma once

namespace helmsar {

/// x / 1e-8, rounded to the nearest integer with halves away from zero, times 1e-8 — a division
/// then a multiplication by the same double, never a multiplication by 1e8.
[[nodiscard]] double round_to_8_decimals(double x);

}  // namespace helmsar
