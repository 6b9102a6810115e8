// Shortest round-trip formatting of doubles and decimal formatting of integers.
#include "json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "helmsar_support/invariant.hpp"

namespace helmsar::json {

namespace {

// Decimal exponents of the first digit that are written without an exponent.
inline constexpr int PLAIN_MIN_EXPONENT = -5;
inline constexpr int PLAIN_MAX_EXPONENT = 15;

constexpr bool in_plain_range(int exponent) {
  return exponent >= PLAIN_MIN_EXPONENT && exponent <= PLAIN_MAX_EXPONENT;
}

// Lays out significant digits `digits` (no leading or trailing zeros beyond the first digit)
// whose first digit stands for 10^exponent.
void lay_out(std::string_view digits, int exponent, std::string& out) {
  const auto count = static_cast<int>(digits.size());
  if (in_plain_range(exponent)) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (count <= exponent + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out += ".0";
    } else {
      const auto whole = static_cast<std::size_t>(exponent + 1);
      out += digits.substr(0, whole);
      out += '.';
      out += digits.substr(whole);
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  out.append(buf, end);
}

}  // namespace

void write_f64(double x, std::string& out) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  if (std::signbit(x)) out += '-';
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  // Scientific shortest form: "d", "d.ddd" then "e±XX".
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  if (ec != std::errc()) helmsar_support::die_with_message("number formatting: to_chars failed");
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_at = text.find('e');
  if (e_at == std::string_view::npos || e_at + 2 >= text.size()) {
    helmsar_support::die_with_message("number formatting: unexpected to_chars output");
  }

  char digits[24];
  std::size_t n = 0;
  for (std::size_t i = 0; i < e_at; ++i) {
    if (text[i] != '.') digits[n++] = text[i];
  }
  int exponent = 0;
  const char* exp_begin = text.data() + e_at + 2;
  std::from_chars(exp_begin, text.data() + text.size(), exponent);
  if (text[e_at + 1] == '-') exponent = -exponent;
  lay_out(std::string_view(digits, n), exponent, out);
}

void write_i64(std::int64_t x, std::string& out) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, end);
}

void write_u64(std::uint64_t x, std::string& out) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, end);
}

}  // namespace helmsar::json
