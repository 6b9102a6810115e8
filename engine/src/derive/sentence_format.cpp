// Fixed-point numbers for the fact sentences, written without a locale so nothing can change the
// decimal point, the grouping or the rounding.
#include "derive/sentence_format.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "helmsar_support/invariant.hpp"

namespace helmsar {

namespace {
// The largest finite double has 309 integral digits; a sign, a point and the decimals fit easily.
inline constexpr std::size_t FIXED_BUFFER_SIZE = 400;
inline constexpr int MAX_FIXED_DECIMALS = 16;

// The integer road below scales the 53-bit significand by 5^decimals, which stays below 2^63 up
// to four decimals; it takes magnitudes below 2^40, so the scaled value keeps under 2^54.
inline constexpr int MAX_INTEGER_ROAD_DECIMALS = 4;
inline constexpr double INTEGER_ROAD_LIMIT = 1099511627776.0;  // 2^40
inline constexpr std::uint64_t POWERS_OF_FIVE[] = {1, 5, 25, 125, 625};

// |x| * 10^decimals rounded to an integer with ties to even, computed exactly: |x| is m / 2^k
// for its significand m, so the product is m * 5^d / 2^(k - d).
std::uint64_t scaled_magnitude(double x, int decimals) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int k = 1074;  // subnormals: m / 2^1074
  if (biased_exponent != 0) {
    m |= std::uint64_t{1} << 52;
    k = 1075 - biased_exponent;
  }
  const std::uint64_t n = m * POWERS_OF_FIVE[decimals];
  const int shift = k - decimals;
  if (shift <= 0) return n << -shift;
  // n < 2^63, so beyond 63 places the quotient is below one half.
  if (shift > 63) return 0;
  const std::uint64_t quotient = n >> shift;
  const std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return quotient + ((rest > half || (rest == half && (quotient & 1) != 0)) ? 1 : 0);
}

// Writes the digits of `scaled` with a point before its last `decimals` digits, at least one
// digit before the point; returns the end.
char* lay_out_fixed(std::uint64_t scaled, int decimals, char* p) {
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, scaled).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  const auto places = static_cast<std::size_t>(decimals);
  if (places == 0) {
    std::memcpy(p, digits, count);
    return p + count;
  }
  if (count <= places) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', places - count);
    p += places - count;
    std::memcpy(p, digits, count);
    return p + count;
  }
  std::memcpy(p, digits, count - places);
  p += count - places;
  *p++ = '.';
  std::memcpy(p, digits + count - places, places);
  return p + places;
}

}  // namespace

void append_fixed(std::string& out, double x, int decimals, SignStyle sign) {
  if (decimals < 0 || decimals > MAX_FIXED_DECIMALS) {
    helmsar_support::die_with_message("unsupported fixed-point precision");
  }
  switch (sign) {
    case SignStyle::MinusOnly:
      break;
    case SignStyle::Always:
      if (!std::signbit(x)) out.push_back('+');
      break;
  }
  // Sentence numbers are small and have few decimals: most never need the general formatter.
  if (decimals <= MAX_INTEGER_ROAD_DECIMALS && std::fabs(x) < INTEGER_ROAD_LIMIT) {
    std::array<char, 48> buffer;
    char* p = buffer.data();
    if (std::signbit(x)) *p++ = '-';
    p = lay_out_fixed(scaled_magnitude(x, decimals), decimals, p);
    out.append(buffer.data(), p);
    return;
  }
  std::array<char, FIXED_BUFFER_SIZE> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc{}) {
    helmsar_support::die_with_message("fixed-point buffer too small");
  }
  out.append(buffer.data(), end);
}

}  // namespace helmsar
