// Market context JSON: the exact text the writer gives, the reader's failure texts and member
// order, the fact kind readers, and a written context read back through the JSON reader.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "context/market_context_json.hpp"
#include "fact_kind/fact_kind_reader.hpp"
#include "json/json_reader.hpp"

namespace helmsar {
namespace {

// Infinity, used for the fact values that have no JSON number.
constexpr double INF = std::numeric_limits<double>::infinity();

auto fields(const Fact& f) {
  // Ties references to all six members, so one == compares a whole Fact. For doubles, == treats
  // -0.0 and 0.0 as equal and NaN as unequal to itself, which is why the round trip checks the
  // sign of zero separately.
  return std::tie(f.kind, f.symbol, f.value, f.magnitude, f.ts, f.human);
}

void expect_same_facts(const std::vector<Fact>& actual, const std::vector<Fact>& expected) {
  // ASSERT stops the comparison before indexing past the shorter vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(fields(actual[i]) == fields(expected[i]));
  }
}

using test_support::check_reads;
using test_support::read_outcome;
using Case = test_support::ReadCase;

Fact fact(FactKind kind, std::string symbol, double value, double magnitude, std::int64_t ts,
          std::string human) {
  // Aggregate initialisation follows Fact's member order: kind, symbol, value, magnitude, ts,
  // human.
  return Fact{kind, std::move(symbol), value, magnitude, ts, std::move(human)};
}

// ---- Writing ----

TEST(WriteContextJson, WholeTexts) {
  struct WriteCase {
    std::string_view name;
    MarketContext context;
    std::string_view text;
  };
  // A MarketContext is braced as facts, symbols, lookback, the same order as the written keys.
  // 4294967295 is the largest u32 lookback. 0.000001 falls below the plain range and is written as
  // 1e-6, while 0.00001 stays plain. NaN and both infinities are written as null. 0.1 + 0.2 needs
  // all 17 digits to read back.
  const WriteCase kCases[] = {
      {"empty", {{}, {}, 5}, R"({"facts":[],"symbols":[],"lookback":5})"},
      {"declaration order",
       {{fact(FactKind::PriceMove, "BTC", 2.5, 100, 7, "up")}, {"BTC", "ETH"}, 4294967295},
       R"({"facts":[{"kind":"price_move","symbol":"BTC","value":2.5,"magnitude":100.0,"ts":7,)"
       R"("human":"up"}],"symbols":["BTC","ETH"],"lookback":4294967295})"},
      {"two facts",
       {{fact(FactKind::OiChange, "a", 0.00001, 0.000001, 0, ""),
         fact(FactKind::VolatilitySpike, "b", 1e16, -0.0, std::numeric_limits<std::int64_t>::min(),
              "h")},
        {},
        0},
       R"({"facts":[{"kind":"oi_change","symbol":"a","value":0.00001,"magnitude":1e-6,"ts":0,)"
       R"("human":""},{"kind":"volatility_spike","symbol":"b","value":1e+16,"magnitude":-0.0,)"
       R"("ts":-9223372036854775808,"human":"h"}],"symbols":[],"lookback":0})"},
      {"not finite",
       {{fact(FactKind::FundingFlip, "x", std::nan(""), INF, 1, "n"),
         fact(FactKind::LiquidationCluster, "y", -INF, 0.1 + 0.2, 2, "m")},
        {"x"},
        1},
       R"({"facts":[{"kind":"funding_flip","symbol":"x","value":null,"magnitude":null,"ts":1,)"
       R"("human":"n"},{"kind":"liquidation_cluster","symbol":"y","value":null,)"
       R"("magnitude":0.30000000000000004,"ts":2,"human":"m"}],"symbols":["x"],"lookback":1})"},
      // A magnitude that is the value without its sign reuses the value's digits.
      {"magnitude of the value",
       {{fact(FactKind::PriceMove, "a", -1.25e-7, 1.25e-7, 1, ""),
         fact(FactKind::OiChange, "b", -0.0, 0.0, 2, ""),
         fact(FactKind::FundingFlip, "c", -0.0, -0.0, 3, ""),
         fact(FactKind::VolatilitySpike, "d", 1234567890123456.7, 1234567890123456.7, 4, "")},
        {},
        1},
       R"({"facts":[{"kind":"price_move","symbol":"a","value":-1.25e-7,"magnitude":1.25e-7,)"
       R"("ts":1,"human":""},{"kind":"oi_change","symbol":"b","value":-0.0,"magnitude":0.0,)"
       R"("ts":2,"human":""},{"kind":"funding_flip","symbol":"c","value":-0.0,"magnitude":-0.0,)"
       R"("ts":3,"human":""},{"kind":"volatility_spike","symbol":"d","value":1234567890123456.8,)"
       R"("magnitude":1234567890123456.8,"ts":4,"human":""}],"symbols":[],"lookback":1})"},
      {"escapes",
       {{fact(FactKind::OrderbookImbalance, "a\"b\\c\td\x01", 0.0, 1.5e-7, 3,
              "caf\xc3\xa9 \x7f/ \x08\x0c\n\r\x1b")},
        {"\xce\xb1\"", ""},
        2},
       "{\"facts\":[{\"kind\":\"orderbook_imbalance\",\"symbol\":\"a\\\"b\\\\c\\td\\u0001\","
       "\"value\":0.0,\"magnitude\":1.5e-7,\"ts\":3,"
       "\"human\":\"caf\xc3\xa9 \x7f/ \\b\\f\\n\\r\\u001b\"}],"
       "\"symbols\":[\"\xce\xb1\\\"\",\"\"],\"lookback\":2}"},
  };
  for (const WriteCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    // write_context_json returns the text rather than appending to a buffer, so the whole string
    // is compared.
    EXPECT_EQ(write_context_json(c.context), c.text);
  }
}

// ---- Reading ----

TEST(ReadMarketContext, Texts) {
  // Each pair is an input text and either "ok" or the exact failure description. Unknown keys such
  // as "ok" are skipped. A present field with a wrong type is reported before a missing one:
  // {"symbols": 1} fails on its type, not on the missing facts. In the array form, elements are
  // checked before the count, so [[], 7] reports the 7 rather than a length of 2. Negative, too
  // large, float and string lookbacks each get their own text.
  const Case kCases[] = {
      {R"({"facts": [], "symbols": [], "lookback": 5})", "ok"},
      {R"({"facts": [], "symbols": [], "lookback": 5, "ok": {"a": [1]}})", "ok"},
      {R"({"facts": [], "symbols": []})", "missing field `lookback`"},
      {R"({"facts": [], "lookback": 1})", "missing field `symbols`"},
      {R"({})", "missing field `facts`"},
      {R"({"symbols": 1})", "invalid type: integer `1`, expected a sequence"},
      {R"({"symbols": [1]})", "invalid type: integer `1`, expected a string"},
      // Byte order of the keys decides: facts, lookback, symbols.
      {R"({"facts": 1, "symbols": 2, "lookback": 3})",
       "invalid type: integer `1`, expected a sequence"},
      {R"({"symbols": 2, "lookback": -1, "facts": []})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"facts": {}, "symbols": [], "lookback": 1})", "invalid type: map, expected a sequence"},
      {R"({"facts": [], "symbols": [], "lookback": 4294967295})", "ok"},
      {R"({"facts": [], "symbols": [], "lookback": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"facts": [], "symbols": [], "lookback": 3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"facts": [], "symbols": [], "lookback": "3"})",
       R"(invalid type: string "3", expected u32)"},
      {R"([[], [], 0])", "ok"},
      {R"([])", "invalid length 0, expected struct MarketContext with 3 elements"},
      {R"([[]])", "invalid length 1, expected struct MarketContext with 3 elements"},
      {R"([[], []])", "invalid length 2, expected struct MarketContext with 3 elements"},
      {R"([[], [], 0, 1])", "invalid length 4, expected fewer elements in array"},
      {R"([[], 7])", "invalid type: integer `7`, expected a sequence"},
      {R"(null)", "invalid type: null, expected struct MarketContext"},
      {R"("ctx")", R"(invalid type: string "ctx", expected struct MarketContext)"},
  };
  check_reads<read_market_context>(kCases);
}

TEST(ReadFacts, Texts) {
  // Variants are listed in declaration order, and only the snake_case names are accepted. The enum
  // spelling PriceMove is therefore unknown.
  constexpr std::string_view UNKNOWN_PRICE_MOVE =
      "unknown variant `PriceMove`, expected one of `price_move`, `orderbook_imbalance`, "
      "`liquidation_cluster`, `funding_flip`, `oi_change`, `volatility_spike`";
  // A positional fact needs exactly six elements: fewer and more give different texts. An unknown
  // kind is reported before the missing fields. Object members are checked in byte order of their
  // keys (human, kind, magnitude, symbol, ts, value), which is why the human and ts cases fail
  // where they do. 9223372036854775808 is one past the largest i64.
  const Case kCases[] = {
      {R"([])", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct Fact"},
      {R"([null])", "invalid type: null, expected struct Fact"},
      {R"([["oi_change", "X", 1.5, 1.5, 7, "h"]])", "ok"},
      {R"([["oi_change", "X", 1.5, 1.5, 7]])",
       "invalid length 5, expected struct Fact with 6 elements"},
      {R"([[]])", "invalid length 0, expected struct Fact with 6 elements"},
      {R"([["oi_change", "X", 1.5, 1.5, 7, "h", 0]])",
       "invalid length 7, expected fewer elements in array"},
      {R"([{"kind": "oi_change", "symbol": "X", "value": 1, "magnitude": 1, "ts": 7}])",
       "missing field `human`"},
      {R"([{"human": "h"}])", "missing field `kind`"},
      {R"([{"kind": "PriceMove"}])", UNKNOWN_PRICE_MOVE},
      {R"([{"kind": {"price_move": 1}}])", "invalid type: integer `1`, expected unit"},
      {R"([{"kind": 5}])", "invalid type: integer `5`, expected string or map"},
      {R"([["oi_change", "X", "3", 1, 7, "h"]])", R"(invalid type: string "3", expected f64)"},
      {R"([["oi_change", "X", null, 1, 7, "h"]])", "invalid type: null, expected f64"},
      {R"([["oi_change", "X", 1, 1, 1.0, "h"]])",
       "invalid type: floating point `1.0`, expected i64"},
      {R"([["oi_change", "X", 1, 1, 9223372036854775808, "h"]])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([["oi_change", 5, 1, 1, 1, "h"]])", "invalid type: integer `5`, expected a string"},
      // "human" is visited first, "value" last.
      {R"([{"value": "v", "kind": "nope", "human": 1}])",
       "invalid type: integer `1`, expected a string"},
      {R"([{"value": "v", "ts": 1.5}])", "invalid type: floating point `1.5`, expected i64"},
      // Only the first bad element is reported.
      {R"([["oi_change", "X", 1, 1, 1, "h"], [1], {"kind": 5}])",
       "invalid type: integer `1`, expected string or map"},
  };
  check_reads<read_facts>(kCases);
}

TEST(ReadFacts, BothFormsAndKindFormsGiveTheSameFact) {
  // The same fact in three forms: positional; keyed with an unknown "extra" member; and keyed in a
  // different order with the kind as a single-key map. An integer magnitude 3 and a float 3.0 both
  // read as the f64 3.0, although a float ts is rejected for i64.
  const std::string_view kTexts[] = {
      R"([["oi_change", "X", 1.5, 3, 7, "h"]])",
      R"([{"kind": "oi_change", "symbol": "X", "value": 1.5, "magnitude": 3, "ts": 7,
           "human": "h", "extra": [null]}])",
      R"([{"human": "h", "ts": 7, "magnitude": 3.0, "value": 1.5, "symbol": "X",
           "kind": {"oi_change": null}}])",
  };
  const std::vector<Fact> expected = {fact(FactKind::OiChange, "X", 1.5, 3.0, 7, "h")};
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(std::string(text));
    // Parsing and reading are separate steps, and each can fail with its own description.
    auto doc = json::parse_json(text);
    ASSERT_TRUE(doc);
    auto facts = read_facts(doc->root());
    ASSERT_TRUE(facts) << facts.error().description;
    expect_same_facts(*facts, expected);
  }
}

// ---- Round trip ----

TEST(ContextJson, WrittenContextReadsBack) {
  MarketContext context;
  // One fact of every kind. The value -x / 3 has no short decimal form. The magnitude is 1e-300
  // for kind 0, while for later kinds the 1e-300 is absorbed and leaves 1e20, 2e20 and so on. ts
  // sits one above the i64 minimum.
  for (std::size_t i = 0; i < FACT_KIND_COUNT; ++i) {
    const auto kind = static_cast<FactKind>(i);
    const double x = static_cast<double>(i);
    context.facts.push_back(fact(kind, "S\"\\\t\x01\xce\xb1" + std::to_string(i), -x / 3.0,
                                 1e20 * x + 1e-300, std::numeric_limits<std::int64_t>::min() + 1,
                                 "human /\x7f " + std::to_string(i)));
  }
  // Negative zero, the smallest subnormal, the i64 maximum and empty strings, all in one fact.
  context.facts.push_back(
      fact(FactKind::PriceMove, "", -0.0, 5e-324, std::numeric_limits<std::int64_t>::max(), ""));
  // Symbols are neither sorted nor unique-checked here. The empty and escaped ones must come back
  // in the same order.
  context.symbols = {"b", "", "a\n"};
  context.lookback = 4294967295;

  const std::string text = write_context_json(context);
  auto doc = json::parse_json(text);
  ASSERT_TRUE(doc) << doc.error().description;
  auto back = read_market_context(doc->root());
  ASSERT_TRUE(back) << back.error().description;
  expect_same_facts(back->facts, context.facts);
  EXPECT_EQ(back->symbols, context.symbols);
  EXPECT_EQ(back->lookback, context.lookback);
  // expect_same_facts compares with ==, which cannot tell -0.0 from 0.0, so the sign bit of the
  // last fact's value is checked directly.
  EXPECT_TRUE(std::signbit(back->facts.back().value));
}

TEST(ContextJson, NonFiniteValueDoesNotReadBack) {
  // An infinite magnitude is written as null, and reading null into an f64 fails. A context with a
  // non-finite number therefore does not survive the round trip.
  const MarketContext context{{fact(FactKind::FundingFlip, "X", 1.0, INF, 1, "h")}, {"X"}, 3};
  const std::string text = write_context_json(context);
  auto doc = json::parse_json(text);
  ASSERT_TRUE(doc);
  auto back = read_market_context(doc->root());
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().description, "invalid type: null, expected f64");
}

// ---- Fact kinds ----

TEST(FactKindReader, NamesVariantsAndTexts) {
  // Every kind's JSON name must read back as that same kind.
  for (FactKind kind : ALL_FACT_KINDS) {
    SCOPED_TRACE(std::string(fact_kind_json_name(kind)));
    EXPECT_EQ(fact_kind_from_name(fact_kind_json_name(kind)), kind);
  }
  const std::pair<FactKind, std::string_view> kVariantNames[] = {
      {FactKind::PriceMove, "PriceMove"},
      {FactKind::OrderbookImbalance, "OrderbookImbalance"},
      {FactKind::LiquidationCluster, "LiquidationCluster"},
      {FactKind::FundingFlip, "FundingFlip"},
      {FactKind::OiChange, "OiChange"},
      {FactKind::VolatilitySpike, "VolatilitySpike"},
  };
  for (const auto& [kind, name] : kVariantNames) {
    // fact_kind_variant_name appends to its sink, so the prefix already in the string must stay in
    // front of the name.
    std::string sink = "duplicate fact kind: ";
    fact_kind_variant_name(kind, sink);
    EXPECT_EQ(sink, "duplicate fact kind: " + std::string(name));
  }
  // Names are matched whole and case-sensitively, and shown unchanged.
  const std::string_view kUnknown[] = {"PriceMove", "price_move ", "price_mov", "",
                                       "price_move\xff`"};
  for (std::string_view name : kUnknown) {
    auto kind = fact_kind_from_name(name);
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().description,
              "unknown variant `" + std::string(name) +
                  "`, expected one of `price_move`, `orderbook_imbalance`, "
                  "`liquidation_cluster`, `funding_flip`, `oi_change`, `volatility_spike`");
  }
}

TEST(FactKindReader, ValueForms) {
  // A kind is either a string or a map with exactly one key whose payload is null. Zero keys and
  // two keys share one text, a non-null payload is rejected as not unit, and an unknown key name
  // gives the unknown-variant text.
  const Case kCases[] = {
      {R"("volatility_spike")", "ok"},
      {R"({"funding_flip": null})", "ok"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"price_move": null, "oi_change": null})",
       "invalid value: map, expected map with a single key"},
      {R"({"price_move": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"PriceMove": 1})",
       "unknown variant `PriceMove`, expected one of `price_move`, `orderbook_imbalance`, "
       "`liquidation_cluster`, `funding_flip`, `oi_change`, `volatility_spike`"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
  };
  check_reads<read_fact_kind>(kCases);

  json::JsonValue null_payload;
  // A default-constructed JsonValue and no payload at all (nullptr) are both accepted as the unit
  // payload.
  EXPECT_EQ(read_fact_kind_variant("oi_change", &null_payload), FactKind::OiChange);
  EXPECT_EQ(read_fact_kind_variant("oi_change", nullptr), FactKind::OiChange);
  const json::JsonValue one = json::JsonValue::u64(1);
  EXPECT_EQ(read_fact_kind_variant("oi_change", &one).error().description,
            "invalid type: integer `1`, expected unit");
}

}  // namespace
}  // namespace helmsar
