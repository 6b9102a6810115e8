// Compact JSON writing: string escapes (fast and slow paths alike), containers and numbers.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "json/json_writer.hpp"

namespace helmsar::json {
namespace {

// Writes into a fresh, empty buffer, so the result is exactly what write_json_string appended,
// opening and closing quotes included.
std::string string_text(std::string_view s) {
  std::string out;
  write_json_string(s, out);
  return out;
}

// Byte-at-a-time escaping, the behaviour the word-at-a-time scan must match.
std::string reference_string_text(std::string_view s) {
  // Opens and closes the quotes itself, so its whole result compares directly with string_text's.
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          // '/', 0x7F and every byte of a multi-byte UTF-8 sequence are copied unchanged.
          out += ch;
        }
    }
  }
  return out + "\"";
}

TEST(WriteJsonString, ExactEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  using namespace std::string_view_literals;
  // The sv literals keep embedded NULs, so "\0x" is two bytes here where a const char* would end
  // at the first. In "\x7f/ \x20" the \x20 is a space, hence the two spaces in the expected text.
  const Case kCases[] = {
      {""sv, R"("")"sv},
      {"plain"sv, R"("plain")"sv},
      {"a\"b\\c"sv, R"("a\"b\\c")"sv},
      {"\b\t\n\f\r"sv, R"("\b\t\n\f\r")"sv},
      {"\x01\x1b\x1f"sv, R"("\u0001\u001b\u001f")"sv},
      {"\0x"sv, R"("\u0000x")"sv},
      {"\x7f/ \x20"sv, "\"\x7f/  \""sv},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"sv,
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""sv},
      // Escapes at either end of an eight-byte word, and in the tail after the last word.
      {"\"bcdefgh\"ijklmno\"pq\\"sv, R"("\"bcdefgh\"ijklmno\"pq\\")"sv},
      {"symbol\"\\\t\x01"sv, R"("symbol\"\\\t\u0001")"sv},
  };
  for (const Case& c : kCases) {
    // Names the expected text, so a failing case can be told apart in the log.
    SCOPED_TRACE(std::string(c.out));
    EXPECT_EQ(string_text(c.in), c.out);
  }
}

TEST(WriteJsonString, AppendsToWhatIsThere) {
  std::string out = "{";
  // The writer appends after the existing "{" rather than replacing the buffer's content.
  write_json_string("k", out);
  EXPECT_EQ(out, R"({"k")");
}

TEST(WriteJsonString, WordScanMatchesByteScanOnRandomText) {
  // Bytes on both sides of each escaping rule: below/at 0x20, around '"' and '\\', 0x7F, high
  // bytes.
  const unsigned char alphabet[] = {0x00, 0x08, 0x0A, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x41,
                                    0x5B, 0x5C, 0x5D, 0x7F, 0x80, 0xA2, 0xDC, 0xE2, 0xFF};
  // A fixed seed gives the same 5000 strings on every run, so the "case" index in a failure
  // message reproduces it.
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> sparse(0, 15);
  for (int i = 0; i < 5000; ++i) {
    // Lengths cycle through 0 to 40: empty, shorter than one eight-byte word, and several words
    // followed by a tail.
    std::string s(static_cast<std::size_t>(i % 41), 'a');
    for (char& ch : s) {
      // On even cases every byte is drawn from the alphabet, so escapes are dense. On odd cases
      // about one byte in sixteen is drawn (sparse yields 0 with chance 1/16), leaving runs of
      // plain 'a' between escapes. The || short-circuits, so sparse only consumes random numbers
      // on odd cases.
      if (i % 2 == 0 || sparse(rng) == 0) ch = static_cast<char>(alphabet[pick(rng)]);
    }
    ASSERT_EQ(string_text(s), reference_string_text(s)) << "case " << i;
  }
}

using Builder = test_support::ValueBuilder;

// Counterpart of string_text for whole values: a fresh buffer holds exactly what write_json
// produced.
std::string json_text(const JsonValue& v) {
  std::string out;
  write_json(v, out);
  return out;
}

TEST(WriteJson, CompactTexts) {
  Builder b;
  struct Case {
    JsonValue value;
    const char* text;
  };
  // i64 minimum is spelled -9223372036854775807LL - 1 because 9223372036854775808 does not fit in
  // a signed 64-bit literal. The f64 cases show a kept ".0", the switch to exponent form at 1e16,
  // and a kept sign on negative zero.
  const Case kCases[] = {
      {JsonValue::null(), "null"},
      {JsonValue::boolean(true), "true"},
      {JsonValue::boolean(false), "false"},
      {JsonValue::u64(18446744073709551615ULL), "18446744073709551615"},
      {JsonValue::i64(-9223372036854775807LL - 1), "-9223372036854775808"},
      {JsonValue::f64(100.0), "100.0"},
      {JsonValue::f64(1e16), "1e+16"},
      {JsonValue::f64(-0.0), "-0.0"},
      {b.str("a\"/"), R"("a\"/")"},
      {b.arr({}), "[]"},
      {b.obj({}), "{}"},
      {b.arr({b.arr({}), b.obj({}), b.arr({JsonValue::null()})}), "[[],{},[null]]"},
      {b.obj({{"error", b.str("bad spec: missing \"cmd\"")}, {"ok", JsonValue::boolean(false)}}),
       R"({"error":"bad spec: missing \"cmd\"","ok":false})"},
      {b.obj({{"a", b.arr({JsonValue::u64(1), JsonValue::i64(-2), JsonValue::f64(2.5)})},
              {"b", b.obj({{"c\n", JsonValue::null()}})},
              {"d", b.obj({})}}),
       R"({"a":[1,-2,2.5],"b":{"c\n":null},"d":{}})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_text(c.value), c.text);
  }
}

TEST(WriteJson, DeepNestingUsesNoCallStack) {
  Builder b;
  // With 200000 levels, a writer that recursed once per container would need that many stack
  // frames.
  constexpr int DEPTH = 200000;
  JsonValue v = JsonValue::u64(7);
  // Each turn wraps the previous value, so the last wrapper is outermost. Even turns make arrays
  // and odd turns make objects, so the outermost is an object. With a depth of 4: 7 → [7] →
  // {"k":[7]} → [{"k":[7]}] → {"k":[{"k":[7]}]}.
  for (int i = 0; i < DEPTH; ++i) v = (i % 2 == 0) ? b.arr({v}) : b.obj({{"k", v}});
  std::string expected;
  // Each array-and-object pair opens as {"k":[ and closes as ]}. The pattern repeats DEPTH / 2
  // times on each side of the 7.
  for (int i = 0; i < DEPTH / 2; ++i) expected += R"({"k":[)";
  expected += '7';
  for (int i = 0; i < DEPTH / 2; ++i) expected += "]}";
  EXPECT_EQ(json_text(v), expected);
}

// A record is written field by field in declaration order, empty containers and values written
// whole among them; commas stand only between members and elements, and only a value's keys are
// escaped (the writer's own are checked when compiled).
TEST(JsonWriter, TokensInTheOrderGiven) {
  Builder b;
  // The leading "x" shows the writer appends after what the buffer already holds.
  std::string out = "x";
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("z");
  writer.begin_array();
  writer.end_array();
  writer.key("a");
  writer.begin_object();
  writer.key("k");
  writer.begin_array();
  writer.u64(1);
  writer.i64(-2);
  // A whole JsonValue counts as one element, with commas on both sides like the scalar elements
  // around it.
  writer.value(b.arr({JsonValue::null(), b.obj({})}));
  writer.f64(0.5);
  writer.end_array();
  writer.end_object();
  writer.key("m");
  writer.boolean(true);
  writer.key("v");
  // The key "b\n" belongs to a value, so it is escaped. The keys passed to key() are written as
  // given.
  writer.value(b.obj({{"b\n", b.str("q")}}));
  writer.end_object();
  EXPECT_EQ(out, R"(x{"z":[],"a":{"k":[1,-2,[null,{}],0.5]},"m":true,"v":{"b\n":"q"}})");
}

}  // namespace
}  // namespace helmsar::json
