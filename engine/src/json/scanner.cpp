// Scanner's slow paths: escaped strings, numbers beyond the fast path, literal errors, skipping.
#include "json/scanner.hpp"

#include <charconv>
#include <system_error>

#include "helmsar_support/invariant.hpp"
#include "json/json_reader.hpp"

namespace helmsar::json {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal exponent of the first significant digit of a checked number literal; its sign
// tells an overflow from an underflow when the conversion reports the value out of range.
std::int64_t leading_decimal_exponent(const char* p, const char* end) {
  if (*p == '-') ++p;
  const char* q = p;
  while (q != end && is_digit(*q)) ++q;
  std::int64_t first = 0;
  if (q - p > 1 || *p != '0') {
    first = (q - p) - 1;
  } else {
    first = -1;
    if (q != end && *q == '.') {
      for (++q; q != end && *q == '0'; ++q) --first;
    }
  }
  while (q != end && *q != 'e' && *q != 'E') ++q;
  if (q == end) return first;
  ++q;
  bool negative = *q == '-';
  if (*q == '+' || *q == '-') ++q;
  std::int64_t exponent = 0;
  for (; q != end; ++q) {
    if (exponent < detail::EXPONENT_CAP) exponent = exponent * 10 + (*q - '0');
  }
  return negative ? first - exponent : first + exponent;
}

// The checked skip's view of the grammar: only the kinds of the open containers, one bit each,
// so any depth costs a bit of memory and no recursion. `Checked` adds what the document reader
// would refuse beyond syntax: a number out of range, an unpaired surrogate, nesting past `limit`.
template <bool Checked>
class Skipper {
 public:
  // The checked skip only tells whether the value reads, so it may take tight members at once.
  static constexpr bool TIGHT_MEMBERS = Checked;

  Skipper(std::vector<std::uint64_t>& kinds, std::size_t limit) : kinds_(kinds), limit_(limit) {}

  std::expected<void, ScanError> open(Scanner& s, bool object) {
    if constexpr (Checked) {
      if (depth_ >= limit_)
        return std::unexpected(s.error_here(JsonErrorCode::RecursionLimitExceeded));
    }
    std::size_t word = depth_ / 64;
    if (word == kinds_.size()) kinds_.push_back(0);
    std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    kinds_[word] = object ? (kinds_[word] | bit) : (kinds_[word] & ~bit);
    ++depth_;
    return {};
  }
  void close() { --depth_; }
  bool nested() const { return depth_ != 0; }
  bool in_object() const {
    std::size_t top = depth_ - 1;
    return ((kinds_[top / 64] >> (top % 64)) & 1) != 0;
  }
  std::expected<void, ScanError> key(Scanner& s) { return string(s); }
  std::expected<void, ScanError> string(Scanner& s) {
    if constexpr (Checked) {
      auto decoded = s.scan_string_view();
      if (!decoded) return std::unexpected(decoded.error());
      return {};
    } else {
      return s.skip_string();
    }
  }
  [[gnu::always_inline]] std::expected<void, ScanError> number(Scanner& s) {
    if constexpr (Checked) {
      return s.check_number();
    } else {
      return s.skip_number();
    }
  }
  std::expected<void, ScanError> literal(Scanner& s) {
    JsonValue ignored;
    return s.scan_literal(ignored);
  }

 private:
  std::vector<std::uint64_t>& kinds_;
  std::size_t limit_;
  std::size_t depth_ = 0;
};

}  // namespace

std::expected<std::string_view, ScanError> Scanner::scan_string_slow(const char* body,
                                                                     const char* p) {
  scratch_.clear();
  if (auto r = string_body<true>(body, p); !r) return std::unexpected(r.error());
  return std::string_view(scratch_);
}

std::expected<void, ScanError> Scanner::skip_string() {
  const char* body = pos_ + 1;
  return string_body<false>(body, bytes::find_string_special(body, end_));
}

template <bool Decode>
std::expected<void, ScanError> Scanner::string_body(const char* run, const char* p) {
  // Four hex digits, looked at in order: a bad digit is reported at its own byte even when the
  // text ends before the fourth, and only an end reached over good digits is the end of the
  // string.
  auto read_hex4 = [this](const char*& at) -> std::expected<std::uint32_t, ScanError> {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i, ++at) {
      if (at == end_) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingString));
      const int digit = hex_digit(*at);
      if (digit < 0)
        return std::unexpected(error_at_byte(JsonErrorCode::InvalidEscape, offset_of(at)));
      unit = (unit << 4) | static_cast<std::uint32_t>(digit);
    }
    return unit;
  };
  for (;;) {
    if (p == end_) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingString));
    if (*p == '"') {
      if constexpr (Decode) scratch_.append(run, p);
      pos_ = p + 1;
      return {};
    }
    if (*p != '\\') {
      return std::unexpected(
          error_at_byte(JsonErrorCode::ControlCharacterWhileParsingString, offset_of(p)));
    }
    if constexpr (Decode) scratch_.append(run, p);
    ++p;
    if (p == end_) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingString));
    char simple = 0;
    switch (*p++) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u': {
        auto unit = read_hex4(p);
        if (!unit) return std::unexpected(unit.error());
        if constexpr (Decode) {
          std::uint32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::unexpected(
                error_after(JsonErrorCode::LoneLeadingSurrogateInHexEscape, offset_of(p)));
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (char expected : {'\\', 'u'}) {
              if (p == end_)
                return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingString));
              if (*p != expected) {
                return std::unexpected(
                    error_at_byte(JsonErrorCode::UnexpectedEndOfHexEscape, offset_of(p)));
              }
              ++p;
            }
            auto low = read_hex4(p);
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) {
              return std::unexpected(
                  error_after(JsonErrorCode::LoneLeadingSurrogateInHexEscape, offset_of(p)));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(cp, scratch_);
        }
        break;
      }
      default:
        return std::unexpected(error_at_byte(JsonErrorCode::InvalidEscape, offset_of(p - 1)));
    }
    if constexpr (Decode) {
      if (simple != 0) scratch_ += simple;
    }
    run = p;
    p = bytes::find_string_special(p, end_);
  }
}

ScanError Scanner::literal_error(const char* word, std::size_t length) const {
  for (std::size_t i = 0; i < length; ++i) {
    if (pos_ + i == end_) return error_at_end(JsonErrorCode::EofWhileParsingValue);
    if (pos_[i] != word[i]) return error_at_byte(JsonErrorCode::ExpectedIdent, offset() + i);
  }
  helmsar_support::die_with_message("literal_error called on a well-formed literal");
}

std::expected<void, ScanError> Scanner::skip_number() {
  // The range of a number is no part of its syntax.
  JsonValue ignored;
  auto r = scan_number(ignored);
  // Two steps, not one `&&`: folded into a single branch, the optimizer reads the error code of a
  // result that holds none, which memory checkers rightly report.
  if (r.has_value()) return {};
  if (r.error().code == JsonErrorCode::NumberOutOfRange) return {};
  return std::unexpected(r.error());
}

std::expected<void, ScanError> Scanner::convert_integer_slow(const char* begin, bool negative,
                                                             JsonValue& out) {
  if (!negative) {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, pos_, value);
    if (ec == std::errc{} && ptr == pos_) {
      out = JsonValue::u64(value);
      return {};
    }
  } else {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, pos_, value);
    if (ec == std::errc{} && ptr == pos_) {
      out = JsonValue::i64(value);
      return {};
    }
  }
  // Beyond both 64-bit ranges an integer literal is the nearest double.
  return convert_float_slow(begin, out);
}

std::expected<void, ScanError> Scanner::convert_float_slow(const char* begin, JsonValue& out) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, pos_, value);
  if (ec == std::errc{} && ptr == pos_) {
    out = JsonValue::f64(value);
    return {};
  }
  if (ec != std::errc::result_out_of_range) {
    helmsar_support::die_with_message("from_chars refused a checked number");
  }
  // The conversion reports overflow and underflow alike and leaves the value unset.
  if (leading_decimal_exponent(begin, pos_) > 0) {
    return std::unexpected(error_after_consumed(JsonErrorCode::NumberOutOfRange));
  }
  out = JsonValue::f64(*begin == '-' ? -0.0 : 0.0);
  return {};
}

std::expected<void, ScanError> Scanner::skip_value() {
  Skipper<false> skipper(kinds_, 0);
  return walk_value(skipper);
}

std::expected<void, ScanError> Scanner::skip_value_checked(std::size_t enclosing) {
  Skipper<true> skipper(kinds_, enclosing < MAX_NESTING ? MAX_NESTING - enclosing : 0);
  return walk_value(skipper);
}

// Each of these error helpers picks between two codes in the same way: the end of text gives the
// Eof code for the construct being read, and any other byte gives the specific code at the current
// position.
ScanError Scanner::value_start_error() const {
  return at_end() ? error_at_end(JsonErrorCode::EofWhileParsingValue)
                  : error_here(JsonErrorCode::ExpectedValue);
}

ScanError Scanner::open_object_error() const {
  return at_end() ? error_at_end(JsonErrorCode::EofWhileParsingObject)
                  : error_here(JsonErrorCode::KeyMustBeAString);
}

ScanError Scanner::after_element_error() const {
  return at_end() ? error_at_end(JsonErrorCode::EofWhileParsingList)
                  : error_here(JsonErrorCode::ExpectedListCommaOrEnd);
}

ScanError Scanner::after_member_error() const {
  return at_end() ? error_at_end(JsonErrorCode::EofWhileParsingObject)
                  : error_here(JsonErrorCode::ExpectedObjectCommaOrEnd);
}

ScanError Scanner::after_comma_in_object_error() const {
  if (at_end()) return error_at_end(JsonErrorCode::EofWhileParsingValue);
  return error_here(peek() == '}' ? JsonErrorCode::TrailingComma : JsonErrorCode::KeyMustBeAString);
}

std::expected<void, ScanError> Scanner::open_variant() {
  ++pos_;
  skip_ws();
  const int c = peek();
  if (c == '"') return {};
  if (c == '}') return std::unexpected(error_here(JsonErrorCode::ExpectedValue));
  if (c == END_OF_TEXT) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingObject));
  return std::unexpected(error_here(JsonErrorCode::KeyMustBeAString));
}

std::expected<void, ScanError> Scanner::close_variant() {
  skip_ws();
  const int c = peek();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c == END_OF_TEXT) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingObject));
  return std::unexpected(error_after_consumed(JsonErrorCode::ExpectedValue));
}

std::expected<void, ScanError> Scanner::close_full_list() {
  skip_ws();
  const int c = peek();
  if (c == ']') {
    ++pos_;
    return {};
  }
  if (c == END_OF_TEXT) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingList));
  if (c == ',') {
    ++pos_;
    skip_ws();
    if (peek() == ']') return std::unexpected(error_here(JsonErrorCode::TrailingComma));
  }
  return std::unexpected(error_here(JsonErrorCode::TrailingCharacters));
}

}  // namespace helmsar::json
