// The JSON text reader: error texts and positions, number forms, strings, objects, nesting,
// and the scanner primitives that record readers build on.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "json/json_error_code.hpp"
#include "json/json_reader.hpp"
#include "json/scanner.hpp"

namespace helmsar::json {
namespace {

// One text the reader must refuse, with the exact description and the line and column it reports.
struct ErrorCase {
  std::string_view text;
  std::string_view description;
  std::size_t line;
  std::size_t column;
};

// The caret under each single-line text marks the byte the column counts up to.
const ErrorCase kErrorCases[] = {
    {R"()", "EOF while parsing a value", 1, 0},
    {R"(   )", "EOF while parsing a value", 1, 3},
    //    ^
    {R"({} x)", "trailing characters", 1, 4},
    //     ^
    {R"(1 2)", "trailing characters", 1, 3},
    //    ^
    {R"([1,])", "trailing comma", 1, 4},
    //     ^
    {R"({"a":1,})", "trailing comma", 1, 8},
    //         ^
    {R"({"a":1 , })", "trailing comma", 1, 10},
    //           ^
    {R"([,1])", "expected value", 1, 2},
    //   ^
    {R"([1,,])", "expected value", 1, 4},
    //     ^
    {R"(Null)", "expected value", 1, 1},
    //  ^
    {R"([1 2])", "expected `,` or `]`", 1, 4},
    //     ^
    {R"([1})", "expected `,` or `]`", 1, 3},
    //    ^
    {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
    //         ^
    {R"({"a":1])", "expected `,` or `}`", 1, 7},
    //        ^
    {R"({"a" 1})", "expected `:`", 1, 6},
    //       ^
    {R"({1:2})", "key must be a string", 1, 2},
    //   ^
    {R"({,})", "key must be a string", 1, 2},
    //   ^
    {R"({"a":1,2})", "key must be a string", 1, 8},
    //         ^
    {R"(nul)", "EOF while parsing a value", 1, 3},
    //    ^
    {R"([tr)", "EOF while parsing a value", 1, 3},
    //    ^
    {R"(nulx)", "expected ident", 1, 4},
    //     ^
    {R"(tRue)", "expected ident", 1, 2},
    //   ^
    {R"([fals])", "expected ident", 1, 6},
    //       ^
    {R"(01)", "invalid number", 1, 2},
    //   ^
    {R"(-01)", "invalid number", 1, 3},
    //    ^
    {R"(-a)", "invalid number", 1, 2},
    //   ^
    {R"(-)", "EOF while parsing a value", 1, 1},
    //  ^
    {R"([-)", "EOF while parsing a value", 1, 2},
    //   ^
    {R"(1.)", "EOF while parsing a value", 1, 2},
    //   ^
    {R"(1.x)", "invalid number", 1, 3},
    //    ^
    {R"(1.e5)", "invalid number", 1, 3},
    //    ^
    {R"(1e)", "EOF while parsing a value", 1, 2},
    //   ^
    {R"(1e+)", "EOF while parsing a value", 1, 3},
    //    ^
    {R"(1ex)", "invalid number", 1, 3},
    //    ^
    {R"(1e+x)", "invalid number", 1, 4},
    //     ^
    {R"(.5)", "expected value", 1, 1},
    //  ^
    {R"(+1)", "expected value", 1, 1},
    //  ^
    {R"(1e400)", "number out of range", 1, 5},
    //      ^
    {R"([-1.5e999, 2])", "number out of range", 1, 9},
    //          ^
    {R"("abc)", "EOF while parsing a string", 1, 4},
    //     ^
    {R"("a\)", "EOF while parsing a string", 1, 3},
    //    ^
    {R"("\x")", "invalid escape", 1, 3},
    //    ^
    {R"("\u12)", "EOF while parsing a string", 1, 5},
    //      ^
    {R"("\u12G4")", "invalid escape", 1, 6},
    //       ^
    {R"("\uDC00")", "lone leading surrogate in hex escape", 1, 7},
    //        ^
    {R"("\uD800\u0041")", "lone leading surrogate in hex escape", 1, 13},
    //              ^
    {R"("\uD800x")", "unexpected end of hex escape", 1, 8},
    //         ^
    {R"("\uD800\n")", "unexpected end of hex escape", 1, 9},
    //          ^
    {R"("\uD800)", "EOF while parsing a string", 1, 7},
    //        ^
    {R"("\uD800\)", "EOF while parsing a string", 1, 8},
    //         ^
    {R"("\uD800\u12)", "EOF while parsing a string", 1, 11},
    //            ^
    {R"([)", "EOF while parsing a list", 1, 1},
    //  ^
    {R"([1)", "EOF while parsing a list", 1, 2},
    //   ^
    {R"([1,)", "EOF while parsing a value", 1, 3},
    //    ^
    {R"({)", "EOF while parsing an object", 1, 1},
    //  ^
    {R"({"a")", "EOF while parsing an object", 1, 4},
    //     ^
    {R"({"a":)", "EOF while parsing a value", 1, 5},
    //      ^
    {R"({"a":1)", "EOF while parsing an object", 1, 6},
    //       ^
    {R"({"a":1,)", "EOF while parsing a value", 1, 7},
    //        ^
    {R"({"a":")", "EOF while parsing a string", 1, 6},
    //       ^
    {"\xEF\xBB\xBF{}", "expected value", 1, 1},
    {"\f1", "expected value", 1, 1},
    {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
    {"[1,\n 2,\n x]", "expected value", 3, 2},
    {"[1,\n2", "EOF while parsing a list", 2, 1},
    {"[1,\n", "EOF while parsing a value", 2, 0},
    {"{\"a\":1}\r\n x", "trailing characters", 2, 2},
    {"\r\n\n\t", "EOF while parsing a value", 3, 1},
    {"{\"a\":\n\n  tru", "EOF while parsing a value", 3, 5},
    {"[\"\x7F\xFF\",\n  \"\\q\"]", "invalid escape", 2, 5},
};

// Reads a whole text with skip_value, as a record reader skips an unknown member.
std::expected<void, JsonError> skip_document(std::string_view text) {
  Scanner s(text);
  // skip_value returns a scanner-level failure, which to_json_error turns into the same JsonError
  // shape that parse_json reports, so the shared table can be checked against both.
  if (auto r = s.skip_value(); !r) return std::unexpected(s.to_json_error(r.error()));
  // Whitespace after the value is allowed. Anything else is reported as trailing characters at its
  // first byte, matching parse_json on texts such as 1 2.
  s.skip_ws();
  if (!s.at_end())
    return std::unexpected(s.to_json_error(s.error_here(JsonErrorCode::TrailingCharacters)));
  return {};
}

// The column convention, as the table traces it: a refused byte gives its own 1-based column ({} x
// fails at column 4). An end of text gives the count of bytes on the last line, so three spaces
// give column 3 and the empty text gives column 0. A line feed opens the next line at column 0.
TEST(JsonReader, ErrorTextsAndPositions) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    auto doc = parse_json(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().description, c.description);
    EXPECT_EQ(doc.error().line, c.line);
    EXPECT_EQ(doc.error().column, c.column);
  }
}

TEST(JsonReader, SkippingReportsTheSameSyntaxErrors) {
  for (const ErrorCase& c : kErrorCases) {
    // Range and surrogate pairing are no part of the syntax a skipped value is checked for.
    if (c.description == "number out of range" ||
        c.description == "lone leading surrogate in hex escape" ||
        c.description == "unexpected end of hex escape")
      continue;
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    auto skipped = skip_document(c.text);
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().description, c.description);
    EXPECT_EQ(skipped.error().line, c.line);
    EXPECT_EQ(skipped.error().column, c.column);
  }
  // All three failures left out above sit in this one text, and skipping it must succeed, so
  // skipping accepts these texts outright.
  EXPECT_TRUE(skip_document(R"([1e400, "\uDC00", "\uD800x"])").has_value());
}

TEST(JsonReader, EveryFailureKindHasItsText) {
  EXPECT_EQ(json_error_text(JsonErrorCode::ControlCharacterWhileParsingString),
            "control character (\\u0000-\\u001F) found while parsing a string");
  EXPECT_EQ(json_error_text(JsonErrorCode::RecursionLimitExceeded), "recursion limit exceeded");
  std::string shown;
  format_json_error(json_error_after("[1,\n 2", JsonErrorCode::EofWhileParsingList, 6), shown);
  EXPECT_EQ(shown, "EOF while parsing a list at line 2 column 2");
}

// A code outside the enumeration has no text to fall back on: it is a broken invariant.
TEST(JsonReaderDeathTest, CodeOutOfRangeAborts) {
  // The threadsafe style re-runs the test binary for the child instead of forking the running
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 255 is no enumerator of JsonErrorCode; the death regex only has to match part of what is
  // written to standard error.
  EXPECT_DEATH((void)json_error_text(static_cast<JsonErrorCode>(255)),
               "internal error: JsonErrorCode out of range");
}

// Depth d gives d opening brackets, then d closing ones: depth 2 is [[]].
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, NestingLimit) {
  auto ok = parse_json(nested_arrays(127));
  ASSERT_TRUE(ok.has_value());
  std::size_t depth = 1;
  // Walks the first elements down to the innermost empty array, counting the root as level 1.
  for (const JsonValue* v = &ok->root(); !v->as_array().empty(); v = &v->as_array()[0]) ++depth;
  EXPECT_EQ(depth, 127);

  struct Case {
    std::string text;
    std::size_t column;
  };
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += R"({"a":)";
  // The 128th opening bracket is refused at its own column, even when a million follow, so the
  // reader stops at the limit. Objects count as levels too: 127 five-byte {"a": openings fill the
  // limit, and the next bracket, at column 5 * 127 + 1 = 636, exceeds it.
  const Case cases[] = {
      {std::string(128, '['), 128},
      {nested_arrays(128), 128},
      {std::string(1'000'000, '['), 128},
      {objects + "[]", 5 * 127 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    auto doc = parse_json(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().description, "recursion limit exceeded");
    EXPECT_EQ(doc.error().line, 1);
    EXPECT_EQ(doc.error().column, c.column);
  }
  // A scalar at the bottom adds no level, so 127 objects around the number 1 still parse.
  std::string deepest_objects = objects + "1" + std::string(127, '}');
  EXPECT_TRUE(parse_json(deepest_objects).has_value());
}

TEST(JsonReader, SkipValueHasNoDepthLimit) {
  // Skipping keeps no nesting count, so a million levels must pass and end exactly at the end of
  // the text.
  const std::size_t depth = 1'000'000;
  std::string text = nested_arrays(depth);
  Scanner s(text);
  ASSERT_TRUE(s.skip_value().has_value());
  EXPECT_TRUE(s.at_end());

  std::string objects;
  for (std::size_t i = 0; i < 200'000; ++i) objects += R"({"k":[)";
  objects += "null";
  for (std::size_t i = 0; i < 200'000; ++i) objects += "]}";
  objects += " tail";
  Scanner t(objects);
  ASSERT_TRUE(t.skip_value().has_value());
  // The nested objects and arrays close just before the space of the five-byte tail; skipping
  // stops there without consuming that space.
  EXPECT_EQ(t.offset(), objects.size() - 5);

  // The outermost array is closed by a brace, which is the text's last byte, so the error column
  // equals the text's size.
  std::string broken = std::string(depth, '[') + std::string(depth - 1, ']') + "}";
  Scanner b(broken);
  auto r = b.skip_value();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(b.to_json_error(r.error()).description, "expected `,` or `]`");
  EXPECT_EQ(b.to_json_error(r.error()).column, broken.size());
}

// Comparing bit patterns tells -0.0 from 0.0, which == would treat as equal.
std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

TEST(JsonReader, NumberForms) {
  struct Case {
    std::string_view text;
    JsonType type;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
  };
  // Integers that fit stay U64 or I64. Both 2^64 and -2^63 - 1 fall out of integer range and
  // become F64, and -0 becomes F64 because no integer type holds a negative zero. Values below the
  // smallest subnormal round to a signed zero rather than failing.
  const Case cases[] = {
      {"0", JsonType::U64, 0},
      {"7", JsonType::U64, 7},
      {"18446744073709551615", JsonType::U64, std::numeric_limits<std::uint64_t>::max()},
      {"9223372036854775808", JsonType::U64, std::uint64_t{1} << 63},
      {"18446744073709551616", JsonType::F64, 0, 0, 18446744073709551616.0},
      {"-1", JsonType::I64, 0, -1},
      {"-9223372036854775808", JsonType::I64, 0, std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", JsonType::F64, 0, 0, -9223372036854775808.0},
      {"-0", JsonType::F64, 0, 0, -0.0},
      {"-0.0", JsonType::F64, 0, 0, -0.0},
      {"0e7", JsonType::F64, 0, 0, 0.0},
      {"1.0", JsonType::F64, 0, 0, 1.0},
      {"1e3", JsonType::F64, 0, 0, 1000.0},
      {"1E+2", JsonType::F64, 0, 0, 100.0},
      {"25e-1", JsonType::F64, 0, 0, 2.5},
      {"0.1", JsonType::F64, 0, 0, 0.1},
      {"-42000.25", JsonType::F64, 0, 0, -42000.25},
      {"123456.789", JsonType::F64, 0, 0, 123456.789},
      {"1e22", JsonType::F64, 0, 0, 1e22},
      {"1e23", JsonType::F64, 0, 0, 1e23},
      {"1e-22", JsonType::F64, 0, 0, 1e-22},
      {"1e-23", JsonType::F64, 0, 0, 1e-23},
      // Past 2^53 the fast path would round twice; this one is a tie that goes to even.
      {"9007199254740993.0", JsonType::F64, 0, 0, 9007199254740992.0},
      {"3.141592653589793238462643383279", JsonType::F64, 0, 0, 3.141592653589793},
      {"0.000000000000000000001", JsonType::F64, 0, 0, 1e-21},
      {"1000000000000000000000000000000", JsonType::F64, 0, 0, 1e30},
      {"5e-324", JsonType::F64, 0, 0, 5e-324},
      {"2.2250738585072014e-308", JsonType::F64, 0, 0, 2.2250738585072014e-308},
      {"1.7976931348623157e308", JsonType::F64, 0, 0, 1.7976931348623157e308},
      {"1e-400", JsonType::F64, 0, 0, 0.0},
      {"-1e-400", JsonType::F64, 0, 0, -0.0},
      {"0.0000001e-99999999999999999999", JsonType::F64, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_json(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().description;
    const JsonValue& v = doc->root();
    ASSERT_EQ(v.type(), c.type);
    switch (c.type) {
      case JsonType::U64:
        EXPECT_EQ(v.as_u64(), c.u64);
        break;
      case JsonType::I64:
        EXPECT_EQ(v.as_i64(), c.i64);
        break;
      case JsonType::F64:
        EXPECT_EQ(bits(v.as_f64()), bits(c.f64)) << v.as_f64();
        break;
      case JsonType::Null:
      case JsonType::Bool:
      case JsonType::String:
      case JsonType::Array:
      case JsonType::Object:
        // The type was already asserted equal to the case's type, and every case in the table is
        // numeric, so these branches are reached only if a non-numeric case is added.
        FAIL();
    }
  }
}

TEST(JsonReader, FloatsTooLargeAreOutOfRange) {
  // Too large is an error, unlike too small: each text fails at its last byte, so its column
  // equals its length.
  const std::string_view texts[] = {"1e400",       "-1e400",    "1.8e308",
                                    "123.456e307", "0.001e312", "1e99999999999999999999"};
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    auto doc = parse_json(text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().description, "number out of range");
    EXPECT_EQ(doc.error().column, text.size());
  }
  // A 1 followed by 400 zeros is 10^400, far past the largest double, written as an integer with
  // no fraction or exponent.
  std::string huge_integer(401, '0');
  huge_integer[0] = '1';
  auto doc = parse_json(huge_integer);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().description, "number out of range");
  EXPECT_EQ(doc.error().column, huge_integer.size());
}

TEST(JsonReader, StringsDecodeEscapesAndKeepOtherBytes) {
  struct Case {
    std::string_view text;
    std::string_view decoded;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0041\u00e9\u20AC")", "aA\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00!")", "\xF0\x9F\x98\x80!"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"\x7F\xC3\xA9\xFF\xC0\"", "\x7F\xC3\xA9\xFF\xC0"},  // invalid UTF-8 stands as it is
      {R"("long run of plain text before \n and after the escape")",
       "long run of plain text before \n and after the escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_json(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().description;
    ASSERT_TRUE(doc->root().is_string());
    EXPECT_EQ(doc->root().as_string(), c.decoded);
  }
}

TEST(JsonReader, UnescapedStringsViewTheText) {
  std::string text = R"(["abcdefghijklmnop", "esc\n"])";
  auto doc = parse_json(text);
  ASSERT_TRUE(doc.has_value());
  auto items = doc->root().as_array();
  ASSERT_EQ(items.size(), 2);
  // A string with no escape is a view into the caller's text, starting after the bracket and quote
  // at offset 2, so it is valid only while text lives. An escaped string is decoded into storage
  // outside the text.
  EXPECT_EQ(items[0].as_string().data(), text.data() + 2);
  EXPECT_EQ(items[1].as_string(), "esc\n");
  EXPECT_FALSE(items[1].as_string().data() >= text.data() &&
               items[1].as_string().data() < text.data() + text.size());
}

TEST(JsonReader, ObjectsAreSortedByUnsignedBytesAndKeepTheLastRepeat) {
  struct Case {
    std::string_view text;
    std::string_view members;
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"b":1,"a":2})", "a=2 b=1 "},
      {R"({"\u00e9":1,"z":2,"ab":3,"a":4,"A":5})", "A=5 a=4 ab=3 z=2 \xC3\xA9=1 "},
      {R"({"k":1,"j":0,"k":2})", "j=0 k=2 "},
      {R"({"k":1,"k":2,"k":3})", "k=3 "},
      {R"({"k":[1,{"x":1}],"k":9})", "k=9 "},
      {R"({"a\u0000b":1,"a":2})", std::string_view("a=2 a\0b=1 ", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_json(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().description;
    EXPECT_EQ(test_support::members_text(doc->root()), c.members);
  }
}

TEST(JsonReader, LargeObjectsSortTheSameWay) {
  // Keys k99 .. k0 in falling order, each given twice: first with 0, then with its number.
  std::string text = "{";
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 99; i >= 0; --i) {
      if (text.size() > 1) text += ',';
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(pass == 0 ? 0 : i);
    }
  }
  text += "}";
  auto doc = parse_json(text);
  ASSERT_TRUE(doc.has_value());
  auto members = doc->root().as_object();
  ASSERT_EQ(members.size(), 100);
  // Strict < between neighbours proves no repeat survived, and the comparison is bytewise, so k19
  // comes right before k2.
  for (std::size_t i = 1; i < members.size(); ++i)
    EXPECT_LT(members[i - 1].key.as_string(), members[i].key.as_string());
  // Each key's number equals its value, so the second pass, not the zeros, won every repeat.
  for (const JsonMember& m : members)
    EXPECT_EQ(m.key.as_string().substr(1), std::to_string(m.value.as_u64()));
  const JsonValue* k42 = doc->root().find("k42");
  ASSERT_NE(k42, nullptr);
  EXPECT_EQ(k42->as_u64(), 42);
  // find needs an exact match: k100 was never written, and k is only a prefix of every key.
  EXPECT_EQ(doc->root().find("k100"), nullptr);
  EXPECT_EQ(doc->root().find("k"), nullptr);
}

TEST(JsonReader, DocumentsShapeAndMove) {
  std::string text = " {\"cmd\":\"r\\u0065set\",\"x\":[true,false,null,-2,{}]}\r\n\t";
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value());
  // The root is taken only after the move, so the moved-to document must carry every value.
  JsonDocument doc = std::move(*parsed);
  const JsonValue& root = doc.root();
  ASSERT_TRUE(root.is_object());
  ASSERT_NE(root.find("cmd"), nullptr);
  EXPECT_EQ(root.find("cmd")->as_string(), "reset");
  auto x = root.find("x")->as_array();
  ASSERT_EQ(x.size(), 5);
  EXPECT_TRUE(x[0].is_bool() && x[0].as_bool());
  EXPECT_TRUE(x[1].is_bool() && !x[1].as_bool());
  EXPECT_TRUE(x[2].is_null());
  EXPECT_EQ(x[3].as_i64(), -2);
  EXPECT_TRUE(x[4].is_object() && x[4].as_object().empty());
  // find on a value that is not an object returns null rather than failing.
  EXPECT_EQ(JsonValue::null().find("cmd"), nullptr);
}

// Walks the scanner as a record reader would, one token at a time, checking where each call leaves
// the offset.
TEST(Scanner, TokensAndPositionsForRecordReaders) {
  std::string text = "{ \"sym\\u0062ols\" : [\"BTC\"], \"lookback\": 5 , \"x\": nul";
  Scanner s(text);
  ASSERT_EQ(s.peek(), '{');
  s.advance();
  s.skip_ws();
  // scan_string_view decodes the escape inside the key, so symbols comes back whole.
  auto key = s.scan_string_view();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, "symbols");
  s.skip_ws();
  ASSERT_EQ(s.peek(), ':');
  s.advance();
  // skip_value passes the space before the bracket and stops right after the closing bracket, not
  // at the comma.
  ASSERT_TRUE(s.skip_value().has_value());
  EXPECT_EQ(text.substr(s.offset(), 2), ", ");
  s.advance();
  s.skip_ws();
  auto lookback_key = s.scan_string_view();
  ASSERT_TRUE(lookback_key.has_value());
  EXPECT_EQ(*lookback_key, "lookback");
  // The closing quote is consumed, so the offset minus the 8 key bytes and the quote is the key's
  // first byte: the unescaped key is a view into text.
  EXPECT_EQ(lookback_key->data(), text.data() + s.offset() - 9);  // a view into the text
  s.advance();                                                    // ':'
  s.skip_ws();
  auto number = s.scan_number();
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(number->as_u64(), 5);
  // A record reader's own failure, placed just after the value it refused.
  JsonError refused = s.json_error_after_consumed("invalid value: integer `5`, expected u32");
  EXPECT_EQ(refused.line, 1);
  // The 0-based index of the space after 5 is the 1-based column of the 5, the last byte consumed.
  EXPECT_EQ(refused.column, text.find(" , "));
  s.skip_ws();
  s.advance();  // ','
  s.skip_ws();
  ASSERT_TRUE(s.skip_string().has_value());
  s.advance();  // ':'
  s.skip_ws();
  // Only nul is left, so scan_literal meets the end of the text, and the error column is the
  // text's length.
  auto literal = s.scan_literal();
  ASSERT_FALSE(literal.has_value());
  JsonError eof = s.to_json_error(literal.error());
  EXPECT_EQ(eof.description, "EOF while parsing a value");
  EXPECT_EQ(eof.column, text.size());
  // A failed literal leaves the offset at the literal's first byte.
  EXPECT_EQ(s.peek(), 'n');
  // seek can move straight to the end, where peek gives END_OF_TEXT.
  s.seek(text.size());
  EXPECT_EQ(s.peek(), END_OF_TEXT);
}

}  // namespace
}  // namespace helmsar::json
