// Tests for query answering: keyword matching, Unicode lower-casing, call order and the JSON form.
#include <gtest/gtest.h>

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

Fact fact(FactKind kind, std::string symbol) {
  return Fact{kind, std::move(symbol), 1.5, 0.5, 1700000000000, "text that is never read"};
}

ToolCall call(FactKind kind, std::string symbol) {
  return ToolCall{"get_fact", std::move(symbol), kind};
}

std::vector<ToolCall> calls_for(std::vector<FactKind> kinds, const std::string& symbol) {
  std::vector<ToolCall> out;
  for (FactKind kind : kinds) out.push_back(call(kind, symbol));
  return out;
}

// One fact of every kind for one symbol, listed in reverse so the result's order is the code's.
std::vector<Fact> every_kind_of(const std::string& symbol) {
  std::vector<Fact> facts;
  for (auto it = ALL_FACT_KINDS.rbegin(); it != ALL_FACT_KINDS.rend(); ++it) {
    facts.push_back(fact(*it, symbol));
  }
  return facts;
}

const std::vector<FactKind> kAllKinds(ALL_FACT_KINDS.begin(), ALL_FACT_KINDS.end());

struct KeywordCase {
  std::string_view question;
  std::vector<FactKind> kinds;
};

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
    EXPECT_EQ(query_tool_calls(c.question, facts), calls_for(c.kinds, "BTCUSDT"));
  }
}

TEST(QueryToolCalls, KeywordAtTheEndOfAMegabytesLongQuestion) {
  std::string question(4 << 20, 'x');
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

TEST(QueryToolCalls, CallsComeInKindThenSymbolByteOrderOncePerPair) {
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

TEST(LowerCaseAscii, LowersOnlyAsciiCapitals) {
  EXPECT_EQ(lower_case_ascii("AZaz@[\u0130\u03A3"), "azaz@[\u0130\u03A3");
}

struct JsonCall {
  std::string_view kind;
  std::string_view symbol;
  std::string_view tool;
};

std::vector<JsonCall> read_back(const json::JsonValue& value) {
  std::vector<JsonCall> out;
  EXPECT_TRUE(value.is_array());
  for (const json::JsonValue& element : value.as_array()) {
    EXPECT_TRUE(element.is_object());
    const auto members = element.as_object();
    EXPECT_EQ(members.size(), 3u);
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

TEST(ToolCallsToJsonValue, OneObjectPerCallWithMembersInKeyOrder) {
  std::vector<ToolCall> calls;
  for (FactKind kind : ALL_FACT_KINDS) calls.push_back(call(kind, "BTC"));
  calls.push_back(call(PriceMove, "\xC3\x89TH\"\\"));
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

TEST(ToolCallsToJsonValue, NoCallsIsAnEmptyArray) {
  json::Arena arena;
  const json::JsonValue value = tool_calls_to_json_value({}, arena);
  ASSERT_TRUE(value.is_array());
  EXPECT_TRUE(value.as_array().empty());
}

}  // namespace
}  // namespace helmsar
