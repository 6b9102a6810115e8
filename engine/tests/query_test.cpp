// Tests for query answering: keyword matching, Unicode lower-casing, call order and the JSON form.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/fact_kind.hpp"
#include "helmsar/market_context.hpp"
#include "json/arena.hpp"
#include "json/json_value.hpp"
#include "query/lower_case.hpp"
#include "query/query.hpp"

namespace helmsar {
namespace {

using enum FactKind;

// Every fact carries the same numbers and text, so the calls a query produces can differ only by
// kind and symbol.
Fact fact(FactKind kind, std::string symbol) {
  return Fact{kind, std::move(symbol), 1.5, 0.5, 1700000000000, "text that is never read"};
}

// The call expected for one requested fact: the tool name is always "get_fact", followed by the
// symbol and the kind.
ToolCall call(FactKind kind, std::string symbol) {
  return ToolCall{"get_fact", std::move(symbol), kind};
}

// Expected calls for one symbol, in the order the kinds are given. The cases list kinds in the
// order of ALL_FACT_KINDS, so each expectation also checks that the result comes in that order.
std::vector<ToolCall> calls_for(std::vector<FactKind> kinds, const std::string& symbol) {
  std::vector<ToolCall> out;
  for (FactKind kind : kinds) out.push_back(call(kind, symbol));
  return out;
}

// One fact of every kind for one symbol, listed in reverse so the result's order is the code's.
std::vector<Fact> every_kind_of(const std::string& symbol) {
  std::vector<Fact> facts;
  // Walking ALL_FACT_KINDS backwards means a result that merely followed the facts' order would
  // come out reversed and fail.
  for (auto it = ALL_FACT_KINDS.rbegin(); it != ALL_FACT_KINDS.rend(); ++it) {
    facts.push_back(fact(*it, symbol));
  }
  return facts;
}

// The expected answer when nothing in the question matches a keyword: every kind is asked for, as
// the empty and "what happened?" cases show.
const std::vector<FactKind> kAllKinds(ALL_FACT_KINDS.begin(), ALL_FACT_KINDS.end());

struct KeywordCase {
  std::string_view question;
  std::vector<FactKind> kinds;
};

// Each question meets one fact of every kind, so the returned calls show exactly which kinds were
// requested. For example, in "leverage cascade, then a pump", leverage gives LiquidationCluster
// and OiChange, cascade gives LiquidationCluster, and pump gives PriceMove and OiChange. Their
// union, in kind order, is PriceMove, LiquidationCluster, OiChange.
TEST(QueryToolCalls, QuestionsAskForTheKindsTheirKeywordsName) {
  const KeywordCase kCases[] = {
      // Every row of the keyword table.
      {"why the dump", {PriceMove, LiquidationCluster}},
      {"a crash today", {PriceMove, LiquidationCluster}},
      {"sell", {PriceMove, LiquidationCluster}},
      {"drop", {PriceMove}},
      {"fall", {PriceMove}},
      {"pump", {PriceMove, OiChange}},
      {"rally", {PriceMove, OiChange}},
      {"moon", {PriceMove, OiChange}},
      {"rise", {PriceMove}},
      {"surge", {PriceMove, VolatilitySpike}},
      {"liquidat", {LiquidationCluster}},
      {"cascade", {LiquidationCluster}},
      {"funding", {FundingFlip}},
      {"open interest", {OiChange}},
      {"leverage", {LiquidationCluster, OiChange}},
      {"order book", {OrderbookImbalance}},
      {"orderbook", {OrderbookImbalance}},
      {"imbalance", {OrderbookImbalance}},
      {"book", {OrderbookImbalance}},
      {"volatil", {VolatilitySpike}},
      {"move", {PriceMove}},
      // Several rows: the union, in kind order whatever the order of the words.
      {"volatility after the funding flip?", {FundingFlip, VolatilitySpike}},
      {"leverage cascade, then a pump", {PriceMove, LiquidationCluster, OiChange}},
      // Inside other words.
      {"facebook", {OrderbookImbalance}},
      {"enterprise", {PriceMove}},
      {"remove", {PriceMove}},
      {"seller", {PriceMove, LiquidationCluster}},
      {"fallback", {PriceMove}},
      {"liquidated", {LiquidationCluster}},
      {"volatile", {VolatilitySpike}},
      // Spacing is exact, and a word alone is not a phrase.
      {"open  interest", kAllKinds},
      {"open-interest", kAllKinds},
      {"interest", kAllKinds},
      {"order  book", {OrderbookImbalance}},  // "book" still matches on its own
      // Case.
      {"FUNDING?", {FundingFlip}},
      {"Open Interest", {OiChange}},
      {"BOO\u212A", {OrderbookImbalance}},  // the Kelvin sign lowers to k
      {"\u0130MBALANCE", kAllKinds},        // i + U+0307 + mbalance is not "imbalance"
      {"\u039F\u0394\u039F\u03A3 BOOK", {OrderbookImbalance}},
      // Nothing to match.
      {"", kAllKinds},
      {"what happened?", kAllKinds},
      {std::string_view("\0book", 5), {OrderbookImbalance}},
  };
  const std::vector<Fact> facts = every_kind_of("BTCUSDT");
  for (const KeywordCase& c : kCases) {
    SCOPED_TRACE(std::string(c.question));
    // Kinds that have a fact are all present here, so the calls equal one per requested kind for
    // BTCUSDT.
    EXPECT_EQ(query_tool_calls(c.question, facts), calls_for(c.kinds, "BTCUSDT"));
  }
}

TEST(QueryToolCalls, KeywordAtTheEndOfAMegabytesLongQuestion) {
  // 4 << 20 is 4194304 bytes of 'x'. The keyword sits only after them, so lower-casing and
  // matching must cover the whole text and not a prefix.
  std::string question(4 << 20, 'x');
  // A space comes before the sigma here, and "BOOK" after it must still lower to "book".
  question.append(" \u03A3 BOOK");
  const std::vector<Fact> facts = every_kind_of("ETH");
  EXPECT_EQ(query_tool_calls(question, facts), calls_for({OrderbookImbalance}, "ETH"));
}

struct OrderCase {
  std::string_view name;
  std::string_view question;
  std::vector<Fact> facts;
  std::vector<ToolCall> expected;
};

// Calls are sorted by kind, then by symbol bytes compared as unsigned. In the second case, "BTC"
// (0x42) comes before "BTCUSDT" because it is a prefix, 'E' (0x45) comes before 'e' (0x65), and
// 0xC3 sorts last.
TEST(QueryToolCalls, CallsComeInKindThenSymbolByteOrderOncePerPair) {
  // The empty question requests every kind, so in these cases only the facts decide which calls
  // appear.
  const OrderCase kCases[] = {
      {"kind order before fact order",
       "",
       {fact(VolatilitySpike, "BTC"), fact(PriceMove, "ETH")},
       {call(PriceMove, "ETH"), call(VolatilitySpike, "BTC")}},
      {"symbol bytes: prefix first, upper case first, high bytes last",
       "move",
       {fact(PriceMove, "eth"), fact(PriceMove, "\xC3\x89TH"), fact(PriceMove, "ETH"),
        fact(PriceMove, "BTCUSDT"), fact(PriceMove, "BTC")},
       {call(PriceMove, "BTC"), call(PriceMove, "BTCUSDT"), call(PriceMove, "ETH"),
        call(PriceMove, "eth"), call(PriceMove, "\xC3\x89TH")}},
      {"repeated pairs give one call",
       "",
       {fact(FundingFlip, "SOL"), fact(PriceMove, "SOL"), fact(FundingFlip, "SOL"),
        fact(PriceMove, "SOL")},
       {call(PriceMove, "SOL"), call(FundingFlip, "SOL")}},
      {"unrequested kinds are left out",
       "funding",
       {fact(PriceMove, "BTC"), fact(FundingFlip, "ETH"), fact(OiChange, "ETH"),
        fact(FundingFlip, "BTC")},
       {call(FundingFlip, "BTC"), call(FundingFlip, "ETH")}},
      {"requested kinds without facts give nothing",
       "funding",
       {fact(PriceMove, "BTC"), fact(VolatilitySpike, "BTC")},
       {}},
      {"no facts", "move", {}, {}},
      {"an empty symbol sorts first",
       "",
       {fact(OiChange, "A"), fact(OiChange, "")},
       {call(OiChange, ""), call(OiChange, "A")}},
  };
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(query_tool_calls(c.question, c.facts), c.expected);
  }
}

// One input to lower_case_utf8 and the exact bytes expected back.
struct LowerCase {
  std::string_view input;
  std::string_view expected;
};

TEST(LowerCaseUtf8, FullMappingsAndTheFinalSigma) {
  const LowerCase kCases[] = {
      {"", ""},
      {"ABC xyz 019", "abc xyz 019"},
      {"\u0130", "i\u0307"},
      {"\u212A", "k"},
      {"\u1E9E", "\u00DF"},  // capital sharp s
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      // Sigma: final after a cased letter when no cased letter follows.
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3",
       "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2"},
      {"\u03A3\u0391", "\u03C3\u03B1"},
      {"\u03A3", "\u03C3"},
      {"\u039F\u03A3.", "\u03BF\u03C2."},
      // Case-ignorable characters are skipped looking forward and back.
      {"\u039F\u03A3'\u0391", "\u03BF\u03C3'\u03B1"},
      {"\u039F'\u03A3", "\u03BF'\u03C2"},
      // Bytes that are not UTF-8 and NUL are carried through.
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (const LowerCase& c : kCases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(lower_case_utf8(c.input), c.expected);
  }
}

// Concatenates piece times times; zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct LongLowerCase {
  std::string input;
  std::string expected;
};

// Every chunk size from the smallest up puts a cut at every place of these texts.
TEST(LowerCaseUtf8, ChunksLowerAsTheWholeText) {
  // Thirty apostrophes, all case-ignorable, are longer than many chunk sizes. The context that
  // decides a sigma's form therefore lies several cuts away from it.
  const std::string apostrophes = repeat("'", 30);
  // Each combining acute is two bytes, so this run is 24 bytes and cuts can fall inside a
  // character.
  const std::string accents = repeat("\u0301", 12);  // combining acute: case-ignorable
  const LongLowerCase kCases[] = {
      // The Kelvin sign at the end of a long question without a space.
      {repeat("X", 40) + "BOO\u212A", repeat("x", 40) + "book"},
      {repeat("\u212A", 20), repeat("k", 20)},
      // Final sigma with its cased neighbours, and the case-ignorable runs between, across cuts.
      {"\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3\u0391",
       "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C3\u03B1"},
      {"\u0391" + apostrophes + "\u03A3" + apostrophes + "\u0391",
       "\u03B1" + apostrophes + "\u03C3" + apostrophes + "\u03B1"},
      {"\u0391" + apostrophes + "\u03A3" + apostrophes + ".",
       "\u03B1" + apostrophes + "\u03C2" + apostrophes + "."},
      {"\u0391" + apostrophes + "\u03A3" + apostrophes,
       "\u03B1" + apostrophes + "\u03C2" + apostrophes},
      {" " + apostrophes + "\u03A3" + apostrophes + "B",
       " " + apostrophes + "\u03C3" + apostrophes + "b"},
      {apostrophes + "\u03A3" + apostrophes, apostrophes + "\u03C3" + apostrophes},
      {"\u0391" + accents + "\u03A3" + accents + "1",
       "\u03B1" + accents + "\u03C2" + accents + "1"},
      {repeat("\u03A3", 15), repeat("\u03C3", 14) + "\u03C2"},
      {repeat("\u03A3'", 15), repeat("\u03C3'", 14) + "\u03C2'"},
      // Characters that grow and characters of every length straddling the cuts.
      {repeat("\u0130", 15), repeat("i\u0307", 15)},
      {repeat("A\u00C9\u20AC\U0001F600\U00010400", 5),
       repeat("a\u00E9\u20AC\U0001F600\U00010428", 5)},
      // Bytes that are not UTF-8 are carried through wherever they fall.
      {repeat("\x80", 9) + "\u03A3" + repeat("\xFF", 9) + "A",
       repeat("\x80", 9) + "\u03C3" + repeat("\xFF", 9) + "a"},
  };
  for (const LongLowerCase& c : kCases) {
    SCOPED_TRACE(c.input);
    ASSERT_EQ(lower_case_utf8(c.input), c.expected);
    // Sizes run from 0 through the whole length. Size k cuts at every multiple of k, so each byte
    // position p is a cut when k equals p.
    for (std::size_t chunk = 0; chunk <= c.input.size(); ++chunk) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk);
      // Every chunked result must match the whole-text result just checked, byte for byte.
      ASSERT_EQ(detail::lower_case_utf8_in_chunks(c.input, chunk), c.expected);
    }
  }
}

// Random texts made of the characters the cuts must respect, against one call on the whole.
TEST(LowerCaseUtf8, ChunksAgreeOnRandomTexts) {
  // U+02B0 is cased and case-ignorable both, U+00AD (soft hyphen) is case-ignorable only.
  const std::string_view kPieces[] = {"A",      "b",      " ",          "'",      ".",
                                      "\u0301", "\u02B0", "\u03A3",     "\u0130", "\u212A",
                                      "\u00C9", "\u00AD", "\U0001F600", "\xFF",   "\x80"};
  // A fixed seed makes the 400 rounds the same on every run.
  std::mt19937 random(12);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Texts of 1 to 40 pieces. Pieces are up to four bytes, so many texts span several chunks of 4
    // to 24 bytes.
    const auto length = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < length; ++i) {
      text +=
          kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
    }
    const std::string whole = lower_case_utf8(text);
    // Here chunk sizes run from 4 to 24 only, unlike the exhaustive test above.
    for (std::size_t chunk = 4; chunk <= 24; ++chunk) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << ": " << text);
      ASSERT_EQ(detail::lower_case_utf8_in_chunks(text, chunk), whole);
    }
  }
}

// Views into strings held by the value that was read back, which must stay alive while these are
// compared.
struct JsonCall {
  std::string_view kind;
  std::string_view symbol;
  std::string_view tool;
};

// Checks each element is an object of exactly three string members keyed kind, symbol, tool in
// that order. It records failures and still collects the well-formed elements.
std::vector<JsonCall> read_back(const json::JsonValue& value) {
  std::vector<JsonCall> out;
  EXPECT_TRUE(value.is_array());
  for (const json::JsonValue& element : value.as_array()) {
    EXPECT_TRUE(element.is_object());
    const auto members = element.as_object();
    EXPECT_EQ(members.size(), 3u);
    // Skipping a wrong-sized object keeps the indexing below within bounds once the failure is
    // recorded.
    if (members.size() != 3) continue;
    EXPECT_EQ(members[0].key.as_string(), "kind");
    EXPECT_EQ(members[1].key.as_string(), "symbol");
    EXPECT_EQ(members[2].key.as_string(), "tool");
    for (const json::JsonMember& m : members) EXPECT_TRUE(m.value.is_string());
    out.push_back(
        {members[0].value.as_string(), members[1].value.as_string(), members[2].value.as_string()});
  }
  return out;
}

// One call per kind gives the snake-case name of each kind. The last symbol holds the bytes of É,
// a quote and a backslash, which must come back unchanged in the value.
TEST(ToolCallsToJsonValue, OneObjectPerCallWithMembersInKeyOrder) {
  std::vector<ToolCall> calls;
  for (FactKind kind : ALL_FACT_KINDS) calls.push_back(call(kind, "BTC"));
  calls.push_back(call(PriceMove, "\xC3\x89TH\"\\"));
  // The JSON value is built in this arena, and read_back's views point into it. The arena
  // therefore lives until the comparisons end.
  json::Arena arena;
  const std::vector<JsonCall> got = read_back(tool_calls_to_json_value(calls, arena));
  const JsonCall kExpected[] = {
      {"price_move", "BTC", "get_fact"},
      {"orderbook_imbalance", "BTC", "get_fact"},
      {"liquidation_cluster", "BTC", "get_fact"},
      {"funding_flip", "BTC", "get_fact"},
      {"oi_change", "BTC", "get_fact"},
      {"volatility_spike", "BTC", "get_fact"},
      {"price_move", "\xC3\x89TH\"\\", "get_fact"},
  };
  ASSERT_EQ(got.size(), std::size(kExpected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, kExpected[i].kind);
    EXPECT_EQ(got[i].symbol, kExpected[i].symbol);
    EXPECT_EQ(got[i].tool, kExpected[i].tool);
  }
}

// An empty call list must still give an array value, with no elements.
TEST(ToolCallsToJsonValue, NoCallsIsAnEmptyArray) {
  json::Arena arena;
  const json::JsonValue value = tool_calls_to_json_value({}, arena);
  ASSERT_TRUE(value.is_array());
  EXPECT_TRUE(value.as_array().empty());
}

}  // namespace
}  // namespace helmsar
