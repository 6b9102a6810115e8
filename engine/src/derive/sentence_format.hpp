// Fixed-point numbers for the fact sentences, independent of any locale.
#pragma once

#include <string>

namespace helmsar {

enum class SignStyle : unsigned char { MinusOnly, Always };

/// Appends x in fixed-point notation with exactly `decimals` digits after the point, rounded from
/// the exact binary value with ties to even. With SignStyle::Always a non-negative x gets a '+'.
void append_fixed(std::string& out, double x, int decimals, SignStyle sign);

}  // namespace helmsar
