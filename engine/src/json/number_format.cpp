// Shortest round-trip formatting of doubles and decimal formatting of integers, each laid out
// straight into the end of the caller's string.
#include "json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "helmsar_support/invariant.hpp"

namespace helmsar::json {

namespace {

// Decimal exponents of the first digit that are written without an exponent.
inline constexpr int PLAIN_MIN_EXPONENT = -5;
inline constexpr int PLAIN_MAX_EXPONENT = 15;

// The longest text write_f64 lays out: a sign, "0.0000" and 17 digits in the plain range, or a
// sign, 17 digits, a point, "e-" and three exponent digits.
inline constexpr std::size_t MAX_F64_TEXT = 32;
// A sign and the 19 or 20 digits of a 64-bit integer.
inline constexpr std::size_t MAX_INTEGER_TEXT = 24;

constexpr bool in_plain_range(int exponent) {
  return exponent >= PLAIN_MIN_EXPONENT && exponent <= PLAIN_MAX_EXPONENT;
}

char* copy(char* p, const char* from, std::size_t n) {
  std::memcpy(p, from, n);
  return p + n;
}

char* fill(char* p, char c, std::size_t n) {
  std::memset(p, c, n);
  return p + n;
}

// Lays out significant digits `digits` (no leading or trailing zeros beyond the first digit)
// whose first digit stands for 10^exponent, and returns the end of what it wrote.
char* lay_out(const char* digits, std::size_t count, int exponent, char* p) {
  if (in_plain_range(exponent)) {
    if (exponent < 0) {
      p = copy(p, "0.", 2);
      p = fill(p, '0', static_cast<std::size_t>(-exponent - 1));
      return copy(p, digits, count);
    }
    const auto whole = static_cast<std::size_t>(exponent + 1);
    if (count <= whole) {
      p = copy(p, digits, count);
      p = fill(p, '0', whole - count);
      return copy(p, ".0", 2);
    }
    p = copy(p, digits, whole);
    *p++ = '.';
    return copy(p, digits + whole, count - whole);
  }
  *p++ = digits[0];
  if (count > 1) {
    *p++ = '.';
    p = copy(p, digits + 1, count - 1);
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  return std::to_chars(p, p + 4, exponent < 0 ? -exponent : exponent).ptr;
}

// Writes x at p (room for MAX_F64_TEXT bytes) and returns the end of the text.
char* format_f64(double x, char* p) {
  if (!std::isfinite(x)) return copy(p, "null", 4);
  if (std::signbit(x)) *p++ = '-';
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0) return copy(p, "0.0", 3);
  // Scientific shortest form: "d", "d.ddd" then "e±XX".
  char text[MAX_F64_TEXT];
  auto [end, ec] =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  if (ec != std::errc()) helmsar_support::die_with_message("number formatting: to_chars failed");
  const char* e_at =
      static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
  if (e_at == nullptr || e_at + 2 >= end) {
    helmsar_support::die_with_message("number formatting: unexpected to_chars output");
  }
  // The point, when there is one, always follows the first digit: close the gap it leaves.
  char digits[24];
  digits[0] = text[0];
  std::size_t count = 1;
  if (text[1] == '.') {
    const auto rest = static_cast<std::size_t>(e_at - (text + 2));
    std::memcpy(digits + 1, text + 2, rest);
    count += rest;
  }
  int exponent = 0;
  std::from_chars(e_at + 2, end, exponent);
  if (e_at[1] == '-') exponent = -exponent;
  return lay_out(digits, count, exponent, p);
}

// Appends what `write` lays out in at most `room` bytes, written in place at the end of `out`.
template <class Write>
void append_in_place(std::string& out, std::size_t room, Write write) {
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + room, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(write(data + at) - data);
  });
}

}  // namespace

void write_f64(double x, std::string& out) {
  append_in_place(out, MAX_F64_TEXT, [x](char* p) { return format_f64(x, p); });
}

void write_i64(std::int64_t x, std::string& out) {
  append_in_place(out, MAX_INTEGER_TEXT,
                  [x](char* p) { return std::to_chars(p, p + MAX_INTEGER_TEXT, x).ptr; });
}

void write_u64(std::uint64_t x, std::string& out) {
  append_in_place(out, MAX_INTEGER_TEXT,
                  [x](char* p) { return std::to_chars(p, p + MAX_INTEGER_TEXT, x).ptr; });
}

}  // namespace helmsar::json
