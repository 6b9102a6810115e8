// Numbers at the edges of the scanner's inline path: each text gives the same form, value and
// cursor whether the short path or the general one decides it.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/scanner.hpp"

namespace helmsar::json {
namespace {

struct Case {
  std::string_view text;  // the number, then one byte that ends it
  JsonType type;
  std::uint64_t bits;  // the u64, the i64's two's complement, or the double's bits
};

double nearest(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::uint64_t bits_of(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

TEST(ScannerNumber, FormsAndValuesAtTheInlinePathsLimits) {
  const Case kCases[] = {
      {"0,", JsonType::U64, 0},
      {"-0,", JsonType::F64, bits_of(-0.0)},
      {"7]", JsonType::U64, 7},
      {"1700000000000,", JsonType::U64, 1700000000000},
      {"9999999999999999999,", JsonType::U64, 9999999999999999999ULL},  // 19 digits
      {"18446744073709551615,", JsonType::U64, 18446744073709551615ULL},
      {"-999999999999999999,", JsonType::I64,
       static_cast<std::uint64_t>(-999999999999999999LL)},  // 18 digits
      {"-9223372036854775808,", JsonType::I64,
       static_cast<std::uint64_t>(INT64_MIN)},  // 19 digits: the general path
      {"0.5}", JsonType::F64, bits_of(0.5)},
      {"-0.0,", JsonType::F64, bits_of(-0.0)},
      {"21049.47,", JsonType::F64, bits_of(nearest("21049.47"))},
      {"0.30000000000000004,", JsonType::F64, bits_of(nearest("0.30000000000000004"))},
      {"9007199254740992.5,", JsonType::F64, bits_of(nearest("9007199254740992.5"))},
      {"9007199254740993.0,", JsonType::F64, bits_of(nearest("9007199254740993.0"))},
      {"0.1234567890123456789,", JsonType::F64, bits_of(nearest("0.1234567890123456789"))},
      {"0.0000000000000000000001,", JsonType::F64,
       bits_of(nearest("0.0000000000000000000001"))},  // 22 fraction digits
      {"0.00000000000000000000001,", JsonType::F64,
       bits_of(nearest("0.00000000000000000000001"))},  // 23
      {"1.5e3,", JsonType::F64, bits_of(1500.0)},
      {"25E-1,", JsonType::F64, bits_of(2.5)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Scanner scanner(c.text);
    JsonValue value;
    ASSERT_TRUE(scanner.scan_number(value).has_value());
    EXPECT_EQ(scanner.offset(), c.text.size() - 1);
    ASSERT_EQ(value.type(), c.type);
    std::uint64_t bits = 0;
    if (c.type == JsonType::U64) {
      bits = value.as_u64();
    } else if (c.type == JsonType::I64) {
      bits = static_cast<std::uint64_t>(value.as_i64());
    } else {
      bits = bits_of(value.as_f64());
    }
    EXPECT_EQ(bits, c.bits);
  }
}

TEST(ScannerNumber, MalformedNumbersFailWhereTheyBreak) {
  struct Bad {
    std::string_view text;
    JsonErrorCode code;
    std::size_t consumed_end;
  };
  const Bad kCases[] = {
      {"01", JsonErrorCode::InvalidNumber, 2},     {"-", JsonErrorCode::EofWhileParsingValue, 1},
      {"-x", JsonErrorCode::InvalidNumber, 2},     {"1.", JsonErrorCode::EofWhileParsingValue, 2},
      {"1.x", JsonErrorCode::InvalidNumber, 3},    {"1e", JsonErrorCode::EofWhileParsingValue, 2},
      {"2.5e+]", JsonErrorCode::InvalidNumber, 6},
  };
  for (const Bad& c : kCases) {
    SCOPED_TRACE(c.text);
    Scanner scanner(c.text);
    JsonValue value;
    auto result = scanner.scan_number(value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().consumed_end, c.consumed_end);
  }
}

// The checked skip's number step against the converting scan: the same outcome, error and cursor
// on every shape, the ones it decides by grammar alone and the ones it hands on.
TEST(ScannerNumber, CheckingAgreesWithScanning) {
  const std::string digits308 = std::string(1, '1').append(307, '9');
  const std::string digits309 = std::string(1, '1').append(308, '0');
  const std::string digits310 = std::string(1, '2').append(309, '0');
  const std::string kTexts[] = {
      "0,",
      "-0]",
      "7",
      "1700000000000,",
      "21049.47}",
      "-12.5 ",
      "0.000001,",
      "18446744073709551616,",
      "-9223372036854775809,",
      digits308 + ",",
      digits308 + ".5,",
      "-" + digits308 + ".25",
      digits309 + ",",  // 1e308: still below the largest double, decided by the scan
      digits310 + ",",  // 2e309: out of range
      "-" + digits310 + ".0,",
      "0." + std::string(400, '0') + "1,",  // underflows to zero
      "1e308,",
      "1e309,",
      "1E-400,",
      "2.5e+3]",
      "12345678901234567890123.5,",
      "01",
      "-",
      "-x",
      "1.",
      "1.x",
      "1e",
      "2.5e+]",
      "00.5",
      "-01",
      "1.5.3,",
      "1..5,",
      "0.5,",
      "-0.5,",
      "123456789012345.,",
      "12345678901234.5,",
      "123456789012345,",
      "1234567890123456,",
      "123456789012345.6,",
      "1.5e3,",
      "15E3,",
      "0e0,",
  };
  // Sixteen bytes or more from the first digit take the wide path, fewer the narrow one: every
  // shape goes both ways.
  std::vector<std::string> texts;
  for (const std::string& text : kTexts) {
    texts.push_back(text);
    texts.push_back(text);
    texts.back().append(16, ' ');
    texts.push_back(text);
    texts.back().append(1, ']').append(16, '9');
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Scanner scanned(text);
    JsonValue value;
    const auto scan = scanned.scan_number(value);
    Scanner checked(text);
    const auto check = checked.check_number();
    ASSERT_EQ(check.has_value(), scan.has_value());
    if (scan) {
      EXPECT_EQ(checked.offset(), scanned.offset());
    } else {
      EXPECT_EQ(check.error().code, scan.error().code);
      EXPECT_EQ(check.error().consumed_end, scan.error().consumed_end);
    }
  }
}

}  // namespace
}  // namespace helmsar::json
