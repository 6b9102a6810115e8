// Numbers as this system writes them: integers in decimal, floats as their shortest round-trip
// digits in plain or exponent notation.
#pragma once

#include <cstdint>
#include <string>

namespace helmsar::json {

/// Appends the shortest digits that read back to `x`: plain notation when the decimal exponent of
/// the first digit lies in [-5, 15] (whole numbers end in ".0"), else `d[.ddd]e±X`. Negative zero
/// is "-0.0"; NaN and the infinities are "null".
void write_f64(double x, std::string& out);

/// Appends `x` in decimal, with a leading '-' when negative.
void write_i64(std::int64_t x, std::string& out);

/// Appends `x` in decimal.
void write_u64(std::uint64_t x, std::string& out);

}  // namespace helmsar::json
