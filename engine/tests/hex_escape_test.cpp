// The four digits of a u-escape on every reader of text: the command parse, the build commands'
// fast road and the specification text, each where it decodes a string and where it skips one.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "feeds/feeds_text_reader.hpp"
#include "helmsar/context_spec.hpp"
#include "helmsar/engine.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_reader.hpp"

namespace helmsar {
namespace {

struct EscapeCase {
  std::string_view token;  // a JSON string, cut short when `ends_text`
  std::string_view description;
  std::size_t column;  // within the token
  bool ends_text;
};

// A bad digit counts itself, even when the text ends before the fourth digit; only an end reached
// over good digits is the end of the string.
const EscapeCase kCases[] = {
    {R"("\ug000")", "invalid escape", 4, false},
    //     ^
    {R"("\u0g00")", "invalid escape", 5, false},
    //      ^
    {R"("\u00G0")", "invalid escape", 6, false},
    //       ^
    {R"("\u000g")", "invalid escape", 7, false},
    //        ^
    {R"("\u00")", "invalid escape", 6, false},  // the closing quote where a digit is due
    //       ^
    {"\"\\u0\xC3\xA9"
     "00\"",
     "invalid escape", 5, false},  // the first byte of a two-byte character
    {R"("\ud800\ug000")", "invalid escape", 10, false},
    //           ^
    {R"("\uD800\uDCx0")", "invalid escape", 12, false},
    //             ^
    {R"("\ug)", "invalid escape", 4, true},
    //     ^
    {R"("\u00x)", "invalid escape", 6, true},
    //       ^
    {R"("\ud800\ug)", "invalid escape", 10, true},
    //           ^
    {R"("\u)", "EOF while parsing a string", 3, true},
    //    ^
    {R"("\u00)", "EOF while parsing a string", 5, true},
    //      ^
    {R"("\u00e)", "EOF while parsing a string", 6, true},
    //       ^
    {R"("\ud800\udc)", "EOF while parsing a string", 11, true},
    //            ^
};

// A reader's text around the token, and how the reader shows the failure.
struct Embedding {
  std::string_view name;
  std::string_view before;
  std::string_view after;  // left off when the token ends the text
};

std::string text_of(const Embedding& e, const EscapeCase& c) {
  std::string text(e.before);
  text += c.token;
  if (!c.ends_text) text += e.after;
  return text;
}

std::string shown(const EscapeCase& c, std::size_t offset) {
  return std::string(c.description) + " at line 1 column " + std::to_string(offset + c.column);
}

TEST(HexEscapeDigits, CommandParse) {
  const Embedding kEmbeddings[] = {
      {"the whole text", "", ""},
      {"a question", R"({"cmd":"query","question":)", "}"},
      {"a member name", R"({"cmd":"reset",)", R"(:1})"},
  };
  for (const Embedding& e : kEmbeddings) {
    for (const EscapeCase& c : kCases) {
      const std::string text = text_of(e, c);
      SCOPED_TRACE(std::string(e.name) + ": " + text);
      auto doc = json::parse_json(text);
      ASSERT_FALSE(doc.has_value());
      std::string error;
      format_json_error(doc.error(), error);
      EXPECT_EQ(error, shown(c, e.before.size()));
    }
  }
}

TEST(HexEscapeDigits, BuildCommandsFastRoad) {
  const Embedding kEmbeddings[] = {
      {"a snapshot symbol", R"({"cmd":"build_context","feeds":{"BTC":{"symbol":)",
       R"(,"candles":[]}}})"},
      {"a feed key", R"({"cmd":"build_context","feeds":{)", R"(:{"symbol":"BTC","candles":[]}}})"},
      {"a skipped member", R"({"cmd":"build_context","x":)", R"(,"feeds":{}})"},
      {"a skipped record member", R"({"cmd":"build_context","feeds":{"BTC":{"note":)",
       R"(,"symbol":"BTC","candles":[]}}})"},
  };
  for (const Embedding& e : kEmbeddings) {
    for (const EscapeCase& c : kCases) {
      const std::string text = text_of(e, c);
      SCOPED_TRACE(std::string(e.name) + ": " + text);
      EXPECT_FALSE(parse_build_command_feeds(text).has_value());
      Engine engine;
      EXPECT_EQ(apply_command(engine, text),
                R"({"error":"parse: )" + shown(c, e.before.size()) + R"(","ok":false})");
    }
  }
}

TEST(HexEscapeDigits, SpecificationText) {
  const Embedding kEmbeddings[] = {
      {"a symbol", R"({"symbols":[)", R"(],"lookback":1,"facts":["oi_change"]})"},
      {"the timeframe", R"({"symbols":["BTC"],"lookback":1,"facts":["oi_change"],"timeframe":)",
       "}"},
      {"a kind", R"({"symbols":["BTC"],"lookback":1,"facts":[)", "]}"},
      {"a skipped member", R"({"note":)", R"(,"symbols":["BTC"],"lookback":1,"facts":[]})"},
      {"a skipped member name", R"({"symbols":["BTC"],"lookback":1,)", R"(:0,"facts":[]})"},
  };
  for (const Embedding& e : kEmbeddings) {
    for (const EscapeCase& c : kCases) {
      const std::string text = text_of(e, c);
      SCOPED_TRACE(std::string(e.name) + ": " + text);
      auto spec = parse_context_spec(text);
      ASSERT_FALSE(spec.has_value());
      std::string error;
      format_json_error(spec.error(), error);
      EXPECT_EQ(error, shown(c, e.before.size()));
    }
  }
}

}  // namespace
}  // namespace helmsar
