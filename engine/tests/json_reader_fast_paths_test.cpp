// The reader's fast paths: digit runs read eight at a time, and the key order remembered from the
// last object of each size, under which following objects must still come out sorted.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"

namespace helmsar::json {
namespace {

// Each run holds eight digits or more, so at least one whole eight-byte word is read. The
// bracketed texts put a non-digit byte right after the run; the bare ones end the text with it.
// The expected type follows the value's range: 18446744073709551615 is the largest U64 and
// -9223372036854775808 still fits I64. The 20-digit 98765432109876543210 is past both, so it comes
// out F64.
TEST(JsonReaderFastPaths, LongDigitRunsKeepEveryDigit) {
  struct Case {
    std::string_view text;
    JsonType type;
    std::uint64_t u64;
    std::int64_t i64;
    double f64;
  };
  const Case cases[] = {
      {"12345678", JsonType::U64, 12345678, 0, 0},
      {"99999999", JsonType::U64, 99999999, 0, 0},
      {"987654321", JsonType::U64, 987654321, 0, 0},
      {"[1700000000000]", JsonType::U64, 1700000000000, 0, 0},
      {"[9876543210987654]", JsonType::U64, 9876543210987654, 0, 0},
      {"1234567890123456789", JsonType::U64, 1234567890123456789, 0, 0},
      {"18446744073709551615", JsonType::U64, 18446744073709551615ULL, 0, 0},
      {"[-987654321987654321]", JsonType::I64, 0, -987654321987654321, 0},
      {"-9223372036854775808", JsonType::I64, 0, INT64_MIN, 0},
      {"98765432109876543210", JsonType::F64, 0, 0, 98765432109876543210.0},
      {"[36512.34,0]", JsonType::F64, 0, 0, 36512.34},
      {"[0.98765432101]", JsonType::F64, 0, 0, 0.98765432101},
      {"[123456789.87654321e-3]", JsonType::F64, 0, 0, 123456789.87654321e-3},
      {"[8765432187654321.5]", JsonType::F64, 0, 0, 8765432187654321.5},
      {"[12345678e12]", JsonType::F64, 0, 0, 12345678e12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_json(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().description;
    // Bracketed texts hold the number as the array's first element; bare texts make it the root.
    const JsonValue& v = doc->root().is_array() ? doc->root().as_array()[0] : doc->root();
    ASSERT_EQ(v.type(), c.type);
    if (c.type == JsonType::U64) {
      EXPECT_EQ(v.as_u64(), c.u64);
    } else if (c.type == JsonType::I64) {
      EXPECT_EQ(v.as_i64(), c.i64);
    } else {
      // Exact equality: the reader's double must match the compiler's rounding of the same
      // literal, so no digit may be lost where one word ends and the next begins.
      EXPECT_EQ(v.as_f64(), c.f64);
    }
  }
}

// Every split of a run into whole words and a short tail, each tail length ended by each kind of
// byte that may follow a number, and by the end of the text (no word to look into there).
TEST(JsonReaderFastPaths, RunsOfEveryLengthEndWhereTheirDigitsEnd) {
  // Nineteen digits, so every integer part taken from the front fits in U64 (9876543210123456789
  // is below 2^64).
  const std::string_view digits = "9876543210123456789";
  for (std::size_t int_length = 1; int_length <= 19; ++int_length) {
    for (std::size_t fraction_length = 0; fraction_length <= 17; ++fraction_length) {
      std::string number(digits.substr(0, int_length));
      if (fraction_length > 0) {
        number += '.';
        // The fraction takes the last digits: with int_length 3 and fraction_length 2 the number
        // is 987.89.
        number += digits.substr(19 - fraction_length);
      }
      // An empty tail leaves the number alone as the whole text, with no bracket around it; every
      // other tail wraps it in an array.
      for (std::string_view after : {"]", ",0]", " ]", "e0]", ""}) {
        std::string text = number;
        if (!after.empty()) {
          text.insert(0, 1, '[');
          text += after;
        }
        SCOPED_TRACE(text);
        auto doc = parse_json(text);
        ASSERT_TRUE(doc.has_value()) << doc.error().description;
        const JsonValue& v = after.empty() ? doc->root() : doc->root().as_array()[0];
        // Only a number with neither a fraction nor the appended e0 stays an integer. Since e0
        // leaves the value unchanged, std::stod of the bare digits is still the reference.
        if (fraction_length == 0 && after.substr(0, 1) != "e") {
          ASSERT_EQ(v.type(), JsonType::U64);
          EXPECT_EQ(v.as_u64(), std::stoull(number));
        } else {
          ASSERT_EQ(v.type(), JsonType::F64);
          EXPECT_EQ(v.as_f64(), std::stod(number));
        }
      }
    }
  }
}

// Columns are the 1-based positions of the refused byte. In [12345678/] the slash is the tenth
// byte; in [12345678.] the closing bracket after the dot is the eleventh. A text that ends right
// after the dot reports EOF at its last byte, column 9.
TEST(JsonReaderFastPaths, ABadByteAfterEightDigitsIsFoundWhereItStands) {
  struct Case {
    std::string_view text;
    std::string_view description;
    std::size_t column;
  };
  const Case cases[] = {
      {"[12345678/]", "expected `,` or `]`", 10},
      {"[123456789012345:]", "expected `,` or `]`", 17},
      {"[1.23456789x]", "expected `,` or `]`", 12},
      {"[12345678.]", "invalid number", 11},
      {"12345678.", "EOF while parsing a value", 9},
      {"[1234567890123e]", "invalid number", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_json(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().description, c.description);
    EXPECT_EQ(doc.error().line, 1);
    EXPECT_EQ(doc.error().column, c.column);
  }
}

// Each byte that ends a plain run (and bytes from 0x7F up, which do not) at every offset of a
// string body, so it falls inside, at the edge of and past each block the scanner tests at once.
TEST(JsonReaderFastPaths, StringBodiesStopAtTheirFirstSpecialByte) {
  // Offsets 0 to 39 move the special byte across every position within and between the scanner's
  // blocks, and the tail length at % 7 varies what follows it.
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string head(at, 'a');
    const std::string tail(at % 7, 'b');
    struct Case {
      std::string body;
      std::string decoded;  // empty when the text fails
      std::string_view description;
    };
    // The first three bodies must decode, with bytes 0x7F, 0x80 and 0xFF passing through
    // untouched. The last two hold a raw control byte, 0x1F or NUL, and must fail.
    const Case cases[] = {
        {head + "\\\"" + tail, head + "\"" + tail, ""},
        {head + "\\n" + tail, head + "\n" + tail, ""},
        {head + "\x7F\x80\xFF" + tail, head + "\x7F\x80\xFF" + tail, ""},
        {head + "\x1F" + tail, "",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {head + '\0' + tail, "",
         "control character (\\u0000-\\u001F) found while parsing a string"},
    };
    for (const Case& c : cases) {
      const std::string text = "[\"" + c.body + "\"]";
      SCOPED_TRACE(text);
      auto doc = parse_json(text);
      if (c.description.empty()) {
        ASSERT_TRUE(doc.has_value()) << doc.error().description;
        EXPECT_EQ(doc->root().as_array()[0].as_string(), c.decoded);
      } else {
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().description, c.description);
        // The text opens with a bracket and a quote, so the bad byte is byte at + 3: for at 0 it
        // is the third byte, column 3.
        EXPECT_EQ(doc.error().column, at + 3);
      }
    }
  }
  // Texts that end inside a plain string, at and around the block sizes.
  for (std::size_t length : {7u, 8u, 15u, 16u, 17u, 31u, 32u, 37u}) {
    SCOPED_TRACE(length);
    std::string text = "\"";
    text.append(length, 'a');
    auto doc = parse_json(text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().description, "EOF while parsing a string");
    EXPECT_EQ(doc.error().column, length + 1);
  }
}

// Parses an array of objects and renders each element with members_text. On a failed parse it
// records the failure and returns an empty list, so the caller's comparison fails instead of
// reading an error as a document.
std::vector<std::string> members_of_each(std::string_view text) {
  std::vector<std::string> out;
  auto doc = parse_json(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().description;
  if (!doc) return out;
  for (const JsonValue& element : doc->root().as_array())
    out.push_back(test_support::members_text(element));
  return out;
}

// Each list repeats an object size, so a later object meets the key order kept from an earlier
// one. The expected strings show each object sorted on its own keys, with a repeated key keeping
// only its last value (a=4) and an escaped key landing where its decoded bytes sort.
TEST(JsonReaderFastPaths, FollowingObjectsAreSortedOnTheirOwnKeys) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"same keys, another order",
       R"([{"ts":1,"open":2,"close":3},{"close":4,"ts":5,"open":6},{"ts":7,"open":8,"close":9}])",
       {"close=3 open=2 ts=1 ", "close=4 open=6 ts=5 ", "close=9 open=8 ts=7 "}},
      {"same size, one key differs",
       R"([{"ts":1,"open":2},{"ts":3,"opem":4},{"ts":5,"open":6}])",
       {"open=2 ts=1 ", "opem=4 ts=3 ", "open=6 ts=5 "}},
      {"same size, a repeated key",
       R"([{"a":1,"b":2},{"a":3,"a":4},{"b":5,"a":6}])",
       {"a=1 b=2 ", "a=4 ", "a=6 b=5 "}},
      {"a repeat first, then distinct keys",
       R"([{"k":1,"k":2},{"k":3,"j":4},{"k":5,"k":6}])",
       {"k=2 ", "j=4 k=3 ", "k=6 "}},
      {"an escaped key equal to a plain one",
       R"([{"a":1,"b":2},{"\u0061":3,"b":4},{"b":5,"\u0062":6}])",
       {"a=1 b=2 ", "a=3 b=4 ", "b=6 "}},
      {"keys differing only in their last byte, past eight bytes",
       R"([{"abcdefghij":1,"abcdefghik":2},{"abcdefghik":3,"abcdefghij":4},)"
       R"({"abcdefghik":5,"abcdefghil":6}])",
       {"abcdefghij=1 abcdefghik=2 ", "abcdefghij=4 abcdefghik=3 ", "abcdefghik=5 abcdefghil=6 "}},
      {"a prefix and its extension",
       R"([{"ab":1,"a":2},{"a":3,"ab":4},{"a":5,"abc":6}])",
       {"a=2 ab=1 ", "a=3 ab=4 ", "a=5 abc=6 "}},
      {"bytes above 0x7F sort after ASCII",
       R"([{"\u00e9":1,"z":2},{"z":3,"\u00e9":4}])",
       {"z=2 \xC3\xA9=1 ", "z=3 \xC3\xA9=4 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(members_of_each(c.text), c.members);
  }
}

// Random lists of records whose keys come from a small pool of near-identical names (every
// length up to 18, each differing from its neighbour in one byte), some repeated within a
// record, checked against an ordered map.
TEST(JsonReaderFastPaths, RandomRecordListsMatchAnOrderedMap) {
  // Lengths 0 to 18 each give an all-k base plus variants with j at offsets 0, 3, 6 and so on;
  // length 4, for example, gives kkkk, jkkk and kkkj. The pool holds 82 distinct keys, the empty
  // key among them.
  std::vector<std::string> pool;
  for (std::size_t length = 0; length <= 18; ++length) {
    std::string base(length, 'k');
    pool.push_back(base);
    for (std::size_t at = 0; at < length; at += 3) {
      std::string variant = base;
      variant[at] = 'j';
      pool.push_back(variant);
    }
  }
  // A fixed seed builds the same 200 lists on every run, so a failure can be replayed from its
  // traced text.
  std::mt19937 rng(20240611);
  // Returns a value uniform over 0 to n - 1; every caller passes a positive n.
  auto pick = [&rng](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  for (int list = 0; list < 200; ++list) {
    // The shape is one to eleven keys drawn with repetition and shared by all six records, so most
    // objects have the size and keys of the one before.
    const std::size_t size = 1 + pick(11);
    std::vector<std::string> shape;
    for (std::size_t i = 0; i < size; ++i) shape.push_back(pool[pick(pool.size())]);
    std::string text = "[";
    std::vector<std::string> expected;
    std::uint64_t id = 0;
    for (int record = 0; record < 6; ++record) {
      std::vector<std::string> keys = shape;
      // About one record in three swaps a key for another pool key, and one in three shuffles its
      // keys, breaking the order remembered from the previous object.
      if (pick(3) == 0) keys[pick(keys.size())] = pool[pick(pool.size())];
      if (pick(3) == 0) std::shuffle(keys.begin(), keys.end(), rng);
      // std::map sorts keys bytewise and keeps the last value assigned to a key, the two rules the
      // reader's objects must follow.
      std::map<std::string, std::uint64_t> model;
      text += record == 0 ? "{" : ",{";
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // Ids rise across the whole list, so each value shows exactly which repeat of a key
        // survived.
        text += (i == 0 ? "\"" : ",\"") + keys[i] + "\":" + std::to_string(++id);
        model[keys[i]] = id;
      }
      text += "}";
      std::string rendered;
      for (const auto& [key, value] : model) rendered += key + "=" + std::to_string(value) + " ";
      expected.push_back(rendered);
    }
    text += "]";
    SCOPED_TRACE(text);
    ASSERT_EQ(members_of_each(text), expected);
  }
}

}  // namespace
}  // namespace helmsar::json
