// Number formatting: exact texts at every notation boundary and bit-exact round trips.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "json/number_format.hpp"

namespace helmsar::json {
namespace {

// Writes into a fresh buffer, so the result is exactly the formatted number.
std::string f64_text(double x) {
  std::string out;
  write_f64(x, out);
  return out;
}

// Both checks are needed: from_chars must succeed and must consume every character, so a text with
// anything after a valid prefix fails. On failure x stays 0.
double read_back(const std::string& text) {
  double x = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  EXPECT_EQ(ec, std::errc()) << text;
  EXPECT_EQ(end, text.data() + text.size()) << text;
  return x;
}

struct Case {
  double value;
  const char* text;
};

// Shared by the exact-text test and the bit-for-bit round trip. Each finite entry must pass both.
const Case kCases[] = {
    // Zeros and the plain range around the units.
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {1.0, "1.0"},
    {-1.0, "-1.0"},
    {100.0, "100.0"},
    {2.5, "2.5"},
    {-2.5, "-2.5"},
    {12.34, "12.34"},
    {123456.789, "123456.789"},
    {0.1 + 0.2, "0.30000000000000004"},
    // Upper boundary: exponent 15 is plain, 16 is not.
    {1e15, "1000000000000000.0"},
    {9999999999999998.0, "9999999999999998.0"},
    {1234567890123456.7, "1234567890123456.8"},
    {1e16, "1e+16"},
    {1.5e16, "1.5e+16"},
    {2.5e20, "2.5e+20"},
    {18446744073709551616.0, "1.8446744073709552e+19"},
    // Lower boundary: exponent -5 is plain, -6 is not.
    {0.00001, "0.00001"},
    {1.5e-5, "0.000015"},
    {9.999999999999999e-5, "0.00009999999999999999"},
    {9.99999e-6, "9.99999e-6"},
    {1e-6, "1e-6"},
    {1.5e-7, "1.5e-7"},
    // Extremes and subnormals.
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
    {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
    {2.225073858507201e-308, "2.225073858507201e-308"},  // the largest subnormal
    {1e-310, "1e-310"},
    // Not representable in JSON.
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
};

TEST(WriteF64, ExactTexts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f64_text(c.value), c.text);
  }
}

TEST(WriteF64, TableRoundTripsBitForBit) {
  for (const Case& c : kCases) {
    // null cannot be parsed back, so NaN and the infinities are left to the exact-text test.
    if (!std::isfinite(c.value)) continue;
    SCOPED_TRACE(c.text);
    // Comparing bit patterns separates -0.0 from 0.0 and catches a difference in the last bit,
    // which == on doubles would miss for zeros.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(f64_text(c.value))),
              std::bit_cast<std::uint64_t>(c.value));
  }
}

TEST(WriteF64, RandomBitPatternsRoundTripAndUseTheRightNotation) {
  // Random 64-bit patterns cover both signs, subnormals and the whole exponent range. Non-finite
  // patterns are skipped without counting, so exactly 200000 finite values are checked.
  std::mt19937_64 rng(20240611);
  int checked = 0;
  while (checked < 200000) {
    const auto bits = rng();
    const double x = std::bit_cast<double>(bits);
    if (!std::isfinite(x)) continue;
    ++checked;
    const std::string text = f64_text(x);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read_back(text)), bits) << text;
    const bool exponent_form = text.find('e') != std::string::npos;
    const double a = std::fabs(x);
    // Shortest digits of values just below 1e-5 or 1e16 may round onto the boundary, so only
    // values clearly inside each range are judged.
    if (a >= 1.0000001e-5 && a < 9.999999e15) {
      ASSERT_FALSE(exponent_form) << text;
    }
    // Zero is excluded because it is written plain as "0.0", although it lies below the lower
    // limit.
    if ((a != 0.0 && a < 9.999999e-6) || a >= 1e16) {
      ASSERT_TRUE(exponent_form) << text;
    }
    if (!exponent_form) {
      // Plain notation always keeps a decimal point, as in "100.0".
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(WriteF64, RandomDecimalsNearTheBoundariesRoundTrip) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> exponent(-8, 18);
  for (int i = 0; i < 50000; ++i) {
    // The first digit is 1 to 9, so the mantissa has exactly n digits. At most 17 digits stays
    // below 1e17, well within uint64.
    std::uint64_t mantissa = 1 + rng() % 9;
    const int n = digits(rng);
    for (int d = 1; d < n; ++d) mantissa = mantissa * 10 + rng() % 10;
    // Scaling by 10^(e - n + 1) puts the leading digit at 10^e. For example, mantissa 123 with n =
    // 3 and e = 16 gives 1.23e16. Exponents from -8 to 18 straddle both notation boundaries.
    const double x = static_cast<double>(mantissa) * std::pow(10.0, exponent(rng) - n + 1);
    const std::string text = f64_text(x);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read_back(text)), std::bit_cast<std::uint64_t>(x))
        << text;
  }
}

TEST(WriteIntegers, FullRanges) {
  struct IntCase {
    std::int64_t value;
    const char* text;
  };
  const IntCase kInts[] = {
      {0, "0"},
      {-1, "-1"},
      {42, "42"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const IntCase& c : kInts) {
    SCOPED_TRACE(c.text);
    // The leading "x" shows write_i64 appends rather than replacing the buffer's content.
    std::string out = "x";
    write_i64(c.value, out);
    EXPECT_EQ(out, std::string("x") + c.text);
  }
  std::string out;
  write_u64(std::numeric_limits<std::uint64_t>::max(), out);
  write_u64(0, out);
  // The two writes concatenate: the u64 maximum 18446744073709551615 followed by 0.
  EXPECT_EQ(out, "184467440737095516150");
}

}  // namespace
}  // namespace helmsar::json
