// Fixed-point numbers for the fact sentences, written with std::to_chars so no locale can change
// the decimal point, the grouping or the rounding.
#include "derive/sentence_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "helmsar_support/invariant.hpp"

namespace helmsar {

namespace {
// The largest finite double has 309 integral digits; a sign, a point and the decimals fit easily.
inline constexpr std::size_t FIXED_BUFFER_SIZE = 400;
inline constexpr int MAX_FIXED_DECIMALS = 16;
}  // namespace

void append_fixed(std::string& out, double x, int decimals, SignStyle sign) {
  if (decimals < 0 || decimals > MAX_FIXED_DECIMALS) {
    helmsar_support::die_with_message("unsupported fixed-point precision");
  }
  std::array<char, FIXED_BUFFER_SIZE> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc{}) {
    helmsar_support::die_with_message("fixed-point buffer too small");
  }
  switch (sign) {
    case SignStyle::MinusOnly:
      break;
    case SignStyle::Always:
      if (!std::signbit(x)) out.push_back('+');
      break;
  }
  out.append(buffer.data(), end);
}

}  // namespace helmsar
