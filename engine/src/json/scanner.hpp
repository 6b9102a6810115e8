// Scanner: the one JSON lexer of the engine — a byte cursor over JSON text with the token
// readers, the grammar walk and the positioned errors shared by every reader of text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/byte_scan.hpp"
#include "helmsar/json_error.hpp"
#include "json/arena.hpp"
#include "json/json_error_code.hpp"
#include "json/json_value.hpp"

namespace helmsar::json {

/// What `Scanner::peek` gives at the end of the text.
inline constexpr int END_OF_TEXT = -1;

/// A failure found while scanning, with its consumed end already resolved (see the two error
/// sites of `Scanner`); turned into a `JsonError` only when it is reported.
struct ScanError {
  JsonErrorCode code;
  std::size_t consumed_end;
};

/// What a value begins with.
enum class ValueStart : std::uint8_t { String, Number, Array, Object, Literal };

class Scanner {
 public:
  /// The text must outlive the scanner and every view it hands out.
  explicit Scanner(std::string_view text)
      : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // ---- cursor ----
  std::string_view text() const { return {begin_, size()}; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }
  void seek(std::size_t offset) { pos_ = begin_ + offset; }
  bool at_end() const { return pos_ == end_; }
  /// The byte under the cursor as 0..255, or END_OF_TEXT.
  [[gnu::always_inline]] int peek() const {
    return pos_ != end_ ? static_cast<unsigned char>(*pos_) : END_OF_TEXT;
  }
  [[gnu::always_inline]] void advance(std::size_t n = 1) { pos_ += n; }
  /// Skips space, tab, line feed and carriage return, and nothing else.
  [[gnu::always_inline]] void skip_ws() {
    while (pos_ != end_ && is_ws(static_cast<unsigned char>(*pos_))) ++pos_;
  }

  // ---- error sites ----
  /// A failure found at the byte `offset` (that byte counts itself).
  ScanError error_at_byte(JsonErrorCode code, std::size_t offset) const {
    return {code, consumed_end_at_byte(text(), offset)};
  }
  /// A failure found at the byte under the cursor.
  ScanError error_here(JsonErrorCode code) const { return error_at_byte(code, offset()); }
  /// A failure found after text[0, consumed_end) was read.
  ScanError error_after(JsonErrorCode code, std::size_t consumed_end) const {
    return {code, consumed_end};
  }
  /// A failure found after everything up to the cursor was read.
  ScanError error_after_consumed(JsonErrorCode code) const { return {code, offset()}; }
  /// A failure found at the end of the text.
  ScanError error_at_end(JsonErrorCode code) const { return {code, size()}; }

  JsonError to_json_error(ScanError error) const {
    return json_error_after(text(), error.code, error.consumed_end);
  }
  /// An error of any description placed after everything up to the cursor (record readers).
  JsonError json_error_after_consumed(std::string description) const {
    return positioned_json_error(text(), std::move(description), offset());
  }

  // ---- tokens ----
  /// Cursor on the opening quote. Gives the decoded text: a view into the text when the string
  /// has no escape, else a view into this scanner's buffer, valid until the next string scan.
  /// The cursor ends after the closing quote.
  [[nodiscard]] std::expected<std::string_view, ScanError> scan_string_view() {
    const char* body = pos_ + 1;
    const char* p = bytes::find_string_special(body, end_);
    if (p != end_ && *p == '"') {
      pos_ = p + 1;
      return std::string_view(body, static_cast<std::size_t>(p - body));
    }
    return scan_string_slow(body, p);
  }
  /// As scan_string_view, giving a string value; decoded strings are copied into `arena`.
  /// The `out` forms write the value in place, which keeps the reader's hot loop free of
  /// stores that a wider load of the same value must wait for.
  [[nodiscard]] std::expected<void, ScanError> scan_string(Arena& arena, JsonValue& out) {
    const char* body = pos_ + 1;
    const char* p = bytes::find_string_special(body, end_);
    if (p != end_ && *p == '"') {
      pos_ = p + 1;
      out = JsonValue::string({body, static_cast<std::size_t>(p - body)}, arena);
      return {};
    }
    auto decoded = scan_string_slow(body, p);
    if (!decoded) return std::unexpected(decoded.error());
    out = JsonValue::string(arena.copy(*decoded), arena);
    return {};
  }
  [[nodiscard]] std::expected<JsonValue, ScanError> scan_string(Arena& arena) {
    JsonValue v;
    if (auto r = scan_string(arena, v); !r) return std::unexpected(r.error());
    return v;
  }
  /// Cursor on the opening quote: checks the string's syntax (escapes, control bytes) without
  /// decoding it or pairing its surrogates.
  [[nodiscard]] std::expected<void, ScanError> skip_string();

  /// Cursor on '-' or a digit. Gives the number in its form (U64, I64 or F64).
  /// Short plain numbers are decided inline; exponents, long mantissas and errors go to
  /// scan_number_general, which reads the number again from its first byte.
  [[nodiscard, gnu::always_inline]] inline std::expected<void, ScanError> scan_number(
      JsonValue& out);
  [[nodiscard]] std::expected<JsonValue, ScanError> scan_number() {
    JsonValue v;
    if (auto r = scan_number(v); !r) return std::unexpected(r.error());
    return v;
  }
  /// Cursor on '-' or a digit: checks the number grammar only (no range check).
  [[nodiscard]] std::expected<void, ScanError> skip_number();
  /// Cursor on '-' or a digit: accepts and refuses exactly what scan_number does, at the same
  /// place, without converting the numbers that cannot be out of range.
  [[nodiscard, gnu::always_inline]] inline std::expected<void, ScanError> check_number();

  /// Cursor on 'n', 't' or 'f'. Gives null, true or false.
  [[nodiscard]] std::expected<void, ScanError> scan_literal(JsonValue& out) {
    const char* word = *pos_ == 'n' ? "null" : *pos_ == 't' ? "true" : "false";
    std::size_t length = *pos_ == 'f' ? 5 : 4;
    if (static_cast<std::size_t>(end_ - pos_) < length || !starts_literal(pos_, word, length)) {
      return std::unexpected(literal_error(word, length));
    }
    pos_ += length;
    out = word[0] == 'n' ? JsonValue::null() : JsonValue::boolean(word[0] == 't');
    return {};
  }
  [[nodiscard]] std::expected<JsonValue, ScanError> scan_literal() {
    JsonValue v;
    if (auto r = scan_literal(v); !r) return std::unexpected(r.error());
    return v;
  }

  /// Skips white space to where a value is due: what begins there, or the error for a byte that
  /// begins no value (the end of the text included). The cursor stays on the first byte.
  [[nodiscard, gnu::always_inline]] std::expected<ValueStart, ScanError> value_start() {
    skip_ws();
    const int c = peek();
    if (c == '"') return ValueStart::String;
    if (c == '-' || (c >= '0' && c <= '9')) return ValueStart::Number;
    if (c == '[') return ValueStart::Array;
    if (c == '{') return ValueStart::Object;
    if (c == 'n' || c == 't' || c == 'f') return ValueStart::Literal;
    return std::unexpected(value_start_error());
  }

  // ---- punctuation ----
  // Every reader of text takes its commas, colons and brackets through these steps, so a
  // misplaced byte gives the same error at the same place whichever reader meets it. A step that
  // gives true leaves the cursor on what comes next (an element's first byte, or a key's quote);
  // one that gives false has consumed the closing bracket.

  /// Cursor on '[': whether the list holds an element.
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> open_list() {
    ++pos_;
    skip_ws();
    const int c = peek();
    if (c == ']') {
      ++pos_;
      return false;
    }
    if (c == END_OF_TEXT) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingList));
    return true;
  }
  /// Cursor on '{': whether the object holds a member, the cursor then on its key.
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> open_object() {
    ++pos_;
    skip_ws();
    const int c = peek();
    if (c == '"') return true;
    if (c == '}') {
      ++pos_;
      return false;
    }
    return std::unexpected(open_object_error());
  }
  /// After an element: whether another follows, the cursor then past the comma and the white
  /// space after it, where the next element must stand. What stands there is not checked here:
  /// next_element checks it for readers that report, while a reader that takes only some values
  /// refuses a closing bracket as it refuses any other.
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> after_element() {
    return after_value<']'>();
  }
  /// after_element, then no closing bracket where the next element must stand.
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> next_element() {
    auto more = after_element();
    if (more && *more && peek() == ']')
      return std::unexpected(error_here(JsonErrorCode::TrailingComma));
    return more;
  }
  /// After a member's value: whether another member follows, the cursor then past the comma and
  /// the white space after it, where the next key must stand. The key's quote is not checked
  /// here: next_member checks it for readers that report, while a reader that only matches keys
  /// refuses anything else by matching.
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> after_member() {
    return after_value<'}'>();
  }
  /// after_member, then the next key's quote: whether another member follows, the cursor then on
  /// its key.
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> next_member() {
    auto more = after_member();
    if (more && *more && peek() != '"') return std::unexpected(after_comma_in_object_error());
    return more;
  }
  /// After a key: the colon, consumed.
  [[nodiscard, gnu::always_inline]] std::expected<void, ScanError> member_colon() {
    skip_ws();
    const int c = peek();
    if (c == ':') {
      ++pos_;
      return {};
    }
    return std::unexpected(c == END_OF_TEXT ? error_at_end(JsonErrorCode::EofWhileParsingObject)
                                            : error_here(JsonErrorCode::ExpectedColon));
  }
  /// Cursor on the '{' of an enumeration's object form: its one member's key follows.
  [[nodiscard]] std::expected<void, ScanError> open_variant();
  /// After the value of that one member: the closing brace, consumed. A second member, or
  /// anything else, is refused just before the byte that stands there.
  [[nodiscard]] std::expected<void, ScanError> close_variant();
  /// After the last element a fixed-length list can hold: only its closing bracket, consumed.
  /// Anything more is trailing text, though a comma before the bracket is still named as such.
  [[nodiscard]] std::expected<void, ScanError> close_full_list();

  /// Skips white space, then checks the syntax of one value of any depth (no nesting limit, no
  /// number range check), leaving the cursor after it. Linear in the value's size.
  [[nodiscard]] std::expected<void, ScanError> skip_value();
  /// As skip_value, with the document reader's checks as well: numbers in range, surrogates
  /// paired, and the nesting limit counted from the `enclosing` containers around the value.
  /// Fails exactly where the document reader would.
  [[nodiscard]] std::expected<void, ScanError> skip_value_checked(std::size_t enclosing);

  /// Drives the grammar of one value (white space first) over `handler`, which sees its tokens:
  ///   open(Scanner&, bool object) -> expected<void, ScanError>  cursor on the bracket
  ///   close()                                                    after the closing bracket
  ///   nested() -> bool, in_object() -> bool                      the innermost open container
  ///   key(Scanner&), string(Scanner&) -> expected<void, ...>     cursor on the quote
  ///   number(Scanner&), literal(Scanner&) -> expected<void, ...> cursor on the first byte
  template <class Handler>
  [[nodiscard]] std::expected<void, ScanError> walk_value(Handler& handler);

 private:
  [[gnu::always_inline]] static constexpr bool is_ws(unsigned c) {
    return c <= ' ' && ((std::uint64_t{1} << c) & ((std::uint64_t{1} << ' ') | (1u << '\t') |
                                                   (1u << '\n') | (1u << '\r'))) != 0;
  }
  static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Appends the digits at p to `mantissa` (wrapping past 19 digits, which the caller detects
  // from the count). Eight bytes are looked at together: the first non-digit among them ends the
  // run without a branch per digit, since a loop exit that varies from number to number is
  // mispredicted far more often than it is cheap.
  [[gnu::always_inline]] const char* read_digits(const char* p, std::uint64_t& mantissa) const {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t ZEROS = 0x3030303030303030ULL;
      constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
      while (end_ - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t d = w - ZEROS;
        // Borrows run upward only, so the lowest flagged byte is exactly the first non-digit.
        const std::uint64_t non_digits = (d | (d + 0x7676767676767676ULL)) & HIGHS;
        if (non_digits == 0) {
          mantissa = mantissa * 100'000'000 + eight_digits(d);
          p += 8;
          continue;
        }
        const unsigned count = static_cast<unsigned>(std::countr_zero(non_digits)) >> 3;
        if (count == 0) return p;
        // The run moved to the top of the word; the zero bytes shifted in below it read as
        // leading zeros.
        mantissa = mantissa * DIGIT_SCALE[count] + eight_digits(d << (64 - 8 * count));
        return p + count;
      }
    }
    for (; p != end_ && is_digit(*p); ++p)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    return p;
  }
  // The end of the digit run at p, found as read_digits finds it; the unread value costs
  // nothing once inlined.
  [[gnu::always_inline]] const char* skip_digits(const char* p) const {
    std::uint64_t unused = 0;
    return read_digits(p, unused);
  }
  static constexpr std::uint64_t DIGIT_SCALE[8] = {1,      10,      100,       1000,
                                                   10'000, 100'000, 1'000'000, 10'000'000};
  // Eight digit values, the first in the lowest byte, as one number: pairs, then quads, then all.
  [[gnu::always_inline]] static std::uint64_t eight_digits(std::uint64_t d) {
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFULL;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFULL;
    return (d * 10000 + (d >> 32)) & 0xFFFFFFFFULL;
  }

  std::size_t offset_of(const char* p) const { return static_cast<std::size_t>(p - begin_); }

  // Whether the `length` (4 or 5) bytes at p, all in the text, spell `word`: one word compare
  // instead of a call to memcmp, which a literal in every trade made a few percent of a skim.
  [[gnu::always_inline]] static bool starts_literal(const char* p, const char* word,
                                                    std::size_t length) {
    std::uint32_t have;
    std::uint32_t want;
    std::memcpy(&have, p, 4);
    std::memcpy(&want, word, 4);
    return have == want && (length == 4 || p[4] == word[4]);
  }

  // A member written tight whose value is a number, its key's quote at `key`: the cursor moves
  // to the number and true is given. Anything else (white space, an escape in the key, another
  // kind of value) gives false with the cursor where it was, for the general steps to take.
  [[nodiscard, gnu::always_inline]] bool tight_number_member(const char* key) {
    if (key == end_ || *key != '"') return false;
    const char* q = bytes::find_string_special(key + 1, end_);
    if (end_ - q < 3 || q[0] != '"' || q[1] != ':') return false;
    const char c = q[2];
    if (c != '-' && !is_digit(c)) return false;
    pos_ = q + 2;
    return true;
  }

  // A comma, or the container's closing bracket (consumed).
  template <char Close>
  [[nodiscard, gnu::always_inline]] std::expected<bool, ScanError> after_value() {
    skip_ws();
    const int c = peek();
    if (c == ',') {
      ++pos_;
      skip_ws();
      return true;
    }
    if (c == Close) {
      ++pos_;
      return false;
    }
    return std::unexpected(Close == ']' ? after_element_error() : after_member_error());
  }

  // The failures of the punctuation steps, out of their callers' hot loops.
  [[gnu::cold, gnu::noinline]] ScanError value_start_error() const;
  [[gnu::cold, gnu::noinline]] ScanError open_object_error() const;
  [[gnu::cold, gnu::noinline]] ScanError after_element_error() const;
  [[gnu::cold, gnu::noinline]] ScanError after_member_error() const;
  [[gnu::cold, gnu::noinline]] ScanError after_comma_in_object_error() const;

  // `p` is the first special byte of the string body starting at `body` (or the end).
  std::expected<std::string_view, ScanError> scan_string_slow(const char* body, const char* p);
  template <bool Decode>
  std::expected<void, ScanError> string_body(const char* run, const char* p);
  ScanError literal_error(const char* word, std::size_t length) const;
  std::expected<void, ScanError> convert_integer_slow(const char* begin, bool negative,
                                                      JsonValue& out);
  std::expected<void, ScanError> convert_float_slow(const char* begin, JsonValue& out);
  [[gnu::cold]] std::expected<void, ScanError> scan_number_general(JsonValue& out);

  const char* begin_;
  const char* pos_;
  const char* end_;
  std::string scratch_;               // decoded text of the last escaped string
  std::vector<std::uint64_t> kinds_;  // skip_value: one bit per open container, 1 = object
};

namespace detail {
inline constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Exponent digits beyond this cannot change the outcome; saturating keeps the sum finite.
inline constexpr std::int64_t EXPONENT_CAP = 1'000'000'000;
}  // namespace detail

inline std::expected<void, ScanError> Scanner::scan_number(JsonValue& out) {
  const char* p = pos_;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  // A leading zero followed by a digit is an error, which the general path places.
  if (p == end_ || !is_digit(*p) || (*p == '0' && p + 1 != end_ && is_digit(p[1])))
    return scan_number_general(out);
  std::uint64_t mantissa = 0;
  const char* const int_begin = p;
  p = read_digits(p, mantissa);
  std::size_t digits = static_cast<std::size_t>(p - int_begin);
  std::size_t fraction_digits = 0;
  if (p != end_ && *p == '.') {
    ++p;
    if (p == end_ || !is_digit(*p)) return scan_number_general(out);
    const char* fraction_begin = p;
    p = read_digits(p, mantissa);
    fraction_digits = static_cast<std::size_t>(p - fraction_begin);
    digits += fraction_digits;
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) return scan_number_general(out);
  // Up to 19 digits the mantissa did not wrap.
  if (fraction_digits == 0) {
    if (negative ? digits > 18 : digits > 19) return scan_number_general(out);
    pos_ = p;
    if (!negative) {
      out = JsonValue::u64(mantissa);
    } else {
      out = mantissa == 0 ? JsonValue::f64(-0.0)
                          : JsonValue::i64(-static_cast<std::int64_t>(mantissa));
    }
    return {};
  }
  // Both operands exact and one correctly rounded division: the result is the nearest double.
  if (digits > 19 || mantissa > (std::uint64_t{1} << 53) || fraction_digits > 22)
    return scan_number_general(out);
  pos_ = p;
  const double value = static_cast<double>(mantissa) / detail::EXACT_POWERS_OF_TEN[fraction_digits];
  out = JsonValue::f64(negative ? -value : value);
  return {};
}

inline std::expected<void, ScanError> Scanner::check_number() {
  const char* p = pos_;
  p += *p == '-' ? 1 : 0;
#if defined(__SSE2__)
  // Most numbers of a feed are a short run of digits with at most one point, and sixteen bytes
  // tell that at once: one well-predicted test in place of a branch at each end of each part.
  if (end_ - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
    const auto points =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const auto length = static_cast<unsigned>(std::countr_one(digits | points));
    const unsigned run_points = points & ((1u << length) - 1);
    // A digit first and no zero before another digit; at most one point, and not last; fewer
    // than sixteen bytes, so the byte after them was loaded, and no exponent there.
    const bool plain = (digits & 1) != 0 && !(*p == '0' && (digits & 2) != 0) && length < 16 &&
                       (run_points & (run_points - 1)) == 0 &&
                       ((run_points >> (length - 1)) & 1) == 0 && (p[length] | 0x20) != 'e';
    if (plain) {
      pos_ = p + length;
      return {};
    }
  }
#endif
  // Without an exponent and with at most 308 integer digits a number lies below 10^308 in
  // magnitude, so only its grammar can fail; every other shape, and every error, is scan_number's.
  if (p != end_ && is_digit(*p) && !(*p == '0' && p + 1 != end_ && is_digit(p[1]))) {
    const char* const int_begin = p;
    p = skip_digits(p);
    bool plain = p - int_begin <= 308;
    if (plain && p != end_ && *p == '.') {
      ++p;
      plain = p != end_ && is_digit(*p);
      if (plain) p = skip_digits(p);
    }
    if (plain && (p == end_ || (*p != 'e' && *p != 'E'))) {
      pos_ = p;
      return {};
    }
  }
  JsonValue ignored;
  return scan_number(ignored);
}

inline std::expected<void, ScanError> Scanner::scan_number_general(JsonValue& out) {
  const char* const begin = pos_;
  const char* p = begin;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  if (p == end_) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingValue));
  std::uint64_t mantissa = 0;
  const char* const int_begin = p;
  if (*p == '0') {
    ++p;
    if (p != end_ && is_digit(*p))
      return std::unexpected(error_at_byte(JsonErrorCode::InvalidNumber, offset_of(p)));
  } else if (is_digit(*p)) {
    p = read_digits(p, mantissa);
  } else {
    return std::unexpected(error_at_byte(JsonErrorCode::InvalidNumber, offset_of(p)));
  }
  std::size_t digits = static_cast<std::size_t>(p - int_begin);
  std::size_t fraction_digits = 0;
  std::int64_t exponent = 0;
  bool integer = true;
  if (p != end_ && *p == '.') {
    ++p;
    if (p == end_) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingValue));
    if (!is_digit(*p))
      return std::unexpected(error_at_byte(JsonErrorCode::InvalidNumber, offset_of(p)));
    const char* fraction_begin = p;
    p = read_digits(p, mantissa);
    fraction_digits = static_cast<std::size_t>(p - fraction_begin);
    digits += fraction_digits;
    integer = false;
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p != end_ && (*p == '+' || *p == '-')) {
      exponent_negative = *p == '-';
      ++p;
    }
    if (p == end_) return std::unexpected(error_at_end(JsonErrorCode::EofWhileParsingValue));
    if (!is_digit(*p))
      return std::unexpected(error_at_byte(JsonErrorCode::InvalidNumber, offset_of(p)));
    do {
      if (exponent < detail::EXPONENT_CAP) exponent = exponent * 10 + (*p - '0');
      ++p;
    } while (p != end_ && is_digit(*p));
    if (exponent_negative) exponent = -exponent;
    integer = false;
  }
  pos_ = p;
  // Up to 19 digits the mantissa did not wrap.
  if (integer) {
    if (!negative) {
      if (digits <= 19) {
        out = JsonValue::u64(mantissa);
        return {};
      }
    } else if (digits <= 18) {
      out = mantissa == 0 ? JsonValue::f64(-0.0)
                          : JsonValue::i64(-static_cast<std::int64_t>(mantissa));
      return {};
    }
    return convert_integer_slow(begin, negative, out);
  }
  // Both operands exact and one correctly rounded operation: the result is the nearest double.
  if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53)) {
    std::int64_t exp10 = exponent - static_cast<std::int64_t>(fraction_digits);
    if (exp10 >= -22 && exp10 <= 22) {
      auto value = static_cast<double>(mantissa);
      value = exp10 < 0 ? value / detail::EXACT_POWERS_OF_TEN[-exp10]
                        : value * detail::EXACT_POWERS_OF_TEN[exp10];
      out = JsonValue::f64(negative ? -value : value);
      return {};
    }
  }
  return convert_float_slow(begin, out);
}

// Whether a walk's handler lets it take tight number members at once (see walk_value).
template <class Handler>
constexpr bool takes_tight_members() {
  if constexpr (requires { Handler::TIGHT_MEMBERS; }) {
    return Handler::TIGHT_MEMBERS;
  } else {
    return false;
  }
}

template <class Handler>
std::expected<void, ScanError> Scanner::walk_value(Handler& handler) {
  enum class Step : std::uint8_t { Value, Key, AfterValue };
  Step step = Step::Value;
  for (;;) {
    switch (step) {
      case Step::Value: {
        // value_start's tests, repeated here: in this loop branching on the byte itself beats
        // branching again on the start it gives. The failure is value_start's.
        skip_ws();
        const int c = peek();
        if (c == '"') {
          if (auto r = handler.string(*this); !r) return r;
          step = Step::AfterValue;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
          if (auto r = handler.number(*this); !r) return r;
          step = Step::AfterValue;
        } else if (c == '[' || c == '{') {
          const bool object = c == '{';
          if (auto r = handler.open(*this, object); !r) return r;
          auto filled = object ? open_object() : open_list();
          if (!filled) return std::unexpected(filled.error());
          if (!*filled) {
            handler.close();
            step = Step::AfterValue;
          } else {
            step = object ? Step::Key : Step::Value;
          }
        } else if (c == 'n' || c == 't' || c == 'f') {
          if (auto r = handler.literal(*this); !r) return r;
          step = Step::AfterValue;
        } else {
          return std::unexpected(value_start_error());
        }
        break;
      }
      case Step::Key: {
        // Members of records are mostly `"name":number` written tight; the steps they would
        // take one by one are taken at once, with the same checks in the same order.
        if constexpr (takes_tight_members<Handler>()) {
          if (tight_number_member(pos_)) {
            if (auto r = handler.number(*this); !r) return r;
            while (end_ - pos_ >= 2 && *pos_ == ',' && tight_number_member(pos_ + 1)) {
              if (auto r = handler.number(*this); !r) return r;
            }
            step = Step::AfterValue;
            break;
          }
        }
        if (auto r = handler.key(*this); !r) return r;
        if (auto r = member_colon(); !r) return r;
        step = Step::Value;
        break;
      }
      case Step::AfterValue: {
        if (!handler.nested()) return {};
        const bool object = handler.in_object();
        if constexpr (takes_tight_members<Handler>()) {
          if (object) {
            while (end_ - pos_ >= 2 && *pos_ == ',' && tight_number_member(pos_ + 1)) {
              if (auto r = handler.number(*this); !r) return r;
            }
          }
        }
        auto more = object ? next_member() : next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          handler.close();
        } else {
          step = object ? Step::Key : Step::Value;
        }
        break;
      }
    }
  }
}

}  // namespace helmsar::json
