// Fact rules, their number handling, and the per-symbol derivation with its parallel split.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "derive/derive.hpp"
#include "derive/round.hpp"
#include "derive/rules.hpp"
#include "derive/sentence_format.hpp"
#include "derive/window_std_dev.hpp"
#include "derive/worker_pool.hpp"

namespace helmsar {
namespace {

// Named non-finite inputs for the rounding, formatting and rule cases that must reject NaN and
// infinity or pass them through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Compares doubles by their bit pattern, so tests can tell -0.0 from 0.0 and demand the exact
// double rather than a near one.
std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// Candles whose ts counts from 1 and whose other prices equal the close.
std::vector<Candle> candles_from_closes(const std::vector<double>& closes) {
  std::vector<Candle> out;
  // Starting at 1 makes the last candle's ts equal to the number of closes, and that is the ts the
  // expected price and volatility facts carry, e.g. 2 for two closes.
  std::int64_t ts = 1;
  for (double c : closes) out.push_back(Candle{ts++, c, c, c, c, 1.0});
  return out;
}

FeedSnapshot with_closes(const std::vector<double>& closes) {
  FeedSnapshot s;
  s.symbol = "BTC";
  s.candles = candles_from_closes(closes);
  return s;
}

FeedSnapshot with_book(const std::vector<double>& bid_qty, const std::vector<double>& ask_qty) {
  FeedSnapshot s;
  s.symbol = "BTC";
  // The 42 given first is what the imbalance facts report as their ts.
  OrderbookL2 book{42, {}, {}};
  // Bids step down from 100 and asks continue from where the bids stopped. The expected imbalances
  // follow from quantities alone, e.g. bids 1, 2, 3 against ask 4 give (6 - 4) / 10 = 0.2.
  double price = 100.0;
  for (double q : bid_qty) book.bids.push_back(PriceLevel{price--, q});
  for (double q : ask_qty) book.asks.push_back(PriceLevel{price++, q});
  s.orderbook = book;
  return s;
}

FeedSnapshot with_liquidations(const std::vector<Liquidation>& liquidations) {
  FeedSnapshot s;
  s.symbol = "BTC";
  s.liquidations = liquidations;
  return s;
}

FeedSnapshot with_funding(const std::vector<double>& rates) {
  FeedSnapshot s;
  s.symbol = "BTC";
  // Points are stamped 1, 2, 3 and so on, so a flip between the second and third rate reports ts
  // 3.
  std::int64_t ts = 1;
  for (double r : rates) s.funding.push_back(FundingPoint{ts++, r});
  return s;
}

FeedSnapshot with_oi(const std::vector<double>& values) {
  FeedSnapshot s;
  s.symbol = "BTC";
  // Stamped from 1 like the funding points, so the last point's ts is the series length.
  std::int64_t ts = 1;
  for (double v : values) s.open_interest.push_back(OiPoint{ts++, v});
  return s;
}

void expect_same_fact(const Fact& actual, const Fact& expected) {
  EXPECT_EQ(actual.kind, expected.kind);
  EXPECT_EQ(actual.symbol, expected.symbol);
  // Bitwise comparison lets the tiny-flip case insist on a value of -0.0 and the rounding cases
  // insist on the exact double the arithmetic produces.
  EXPECT_EQ(bits(actual.value), bits(expected.value)) << actual.value << " vs " << expected.value;
  EXPECT_EQ(bits(actual.magnitude), bits(expected.magnitude))
      << actual.magnitude << " vs " << expected.magnitude;
  EXPECT_EQ(actual.ts, expected.ts);
  EXPECT_EQ(actual.human, expected.human);
}

TEST(RoundTo8Decimals, DividesRoundsHalfAwayAndMultiplies) {
  struct Case {
    double input;
    double expected;
  };
  // Each input is divided by 1e-8, rounded half away from zero and multiplied back. 2.5e-8 becomes
  // 2.5, then 3, then 3e-8. 0.03 comes back as 0.030000000000000002 because 3e6 * 1e-8 is not
  // exactly 0.03. -1e-10 rounds to -0.0 and keeps its sign. 1e301 / 1e-8 exceeds the double range
  // and stays infinite.
  const Case kCases[] = {
      {2.5e-8, 3.0 * 1e-8},
      {-2.5e-8, -3.0 * 1e-8},
      {2.499999999999991, 2.5},
      {-1.0000000000000009, -1.0},
      {0.03, 0.030000000000000002},
      {0.05, 0.05},
      {-1e-10, -0.0},
      {1e-10, 0.0},
      {0.0, 0.0},
      {-0.0, -0.0},
      {1e301, INF},  // the quotient overflows
      {-INF, -INF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(bits(round_to_8_decimals(c.input)), bits(c.expected));
  }
  // NaN has no single bit pattern to compare against, so only its NaN-ness is checked.
  EXPECT_TRUE(std::isnan(round_to_8_decimals(NaN)));
}

TEST(AppendFixed, ExactDigitsTiesToEven) {
  struct Case {
    double input;
    int decimals;
    SignStyle sign;
    const char* expected;
  };
  // Digits come from the exact binary value with ties to even, so 0.125 gives 0.12 and 0.375 gives
  // 0.38, while 2.675 is stored slightly below the tie and gives 2.67. Always adds a plus to
  // non-negatives, and it keeps the minus of -0.0 and of values that round to zero, such as
  // -0.00001 to four places.
  const Case kCases[] = {
      {2.499999999999991, 2, SignStyle::Always, "+2.50"},
      {-1.0000000000000009, 2, SignStyle::Always, "-1.00"},
      {0.03, 4, SignStyle::Always, "+0.0300"},
      {-0.00001, 4, SignStyle::Always, "-0.0000"},
      {0.125, 2, SignStyle::MinusOnly, "0.12"},
      {0.375, 2, SignStyle::MinusOnly, "0.38"},
      {2.675, 2, SignStyle::MinusOnly, "2.67"},  // just below the tie in binary
      {0.0, 2, SignStyle::Always, "+0.00"},
      {-0.0, 2, SignStyle::Always, "-0.00"},
      {1e20, 2, SignStyle::MinusOnly, "100000000000000000000.00"},
      {1e-7, 2, SignStyle::Always, "+0.00"},
      {-0.125, 2, SignStyle::MinusOnly, "-0.12"},
      {2.5, 0, SignStyle::MinusOnly, "2"},
      {3.5, 0, SignStyle::Always, "+4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    // Starting from a non-empty string checks that append_fixed adds to what is already there
    // rather than replacing it.
    std::string out = "x";
    append_fixed(out, c.input, c.decimals, c.sign);
    EXPECT_EQ(out, std::string("x") + c.expected);
  }
}

// Up to four decimals and below 2^40 the digits come from an exact integer road; the general
// formatter is the oracle on both sides of those limits, at exact binary ties and subnormals.
TEST(AppendFixed, IntegerRoadMatchesTheGeneralFormatter) {
  // 5e-324 is the smallest subnormal. 1099511627776 is 2^40, so the three values around it
  // straddle the integer-road limit. 0.5, 1.5, 2.5, 0.125 and 0.375 are exact binary ties at some
  // decimal count.
  std::vector<double> inputs = {5e-324,
                                0.5,
                                1.5,
                                2.5,
                                0.125,
                                0.375,
                                0.00005,
                                0.00015,
                                1e-5,
                                1099511627775.995,
                                1099511627776.0,
                                1099511627776.5,
                                123456.78125};
  // m / 2^shift for shifts up to 30 gives values that binary holds exactly, and many of them sit
  // on ties or need more than four decimals.
  for (int shift = 0; shift <= 30; ++shift) {
    for (double m : {1.0, 3.0, 5.0, 99999.0, 12345.0}) inputs.push_back(std::ldexp(m, -shift));
  }
  // The loop runs over a copy because push_back into inputs while iterating it would invalidate
  // the loop's iterators. Afterwards every value is present with both signs.
  for (double x : std::vector<double>(inputs)) inputs.push_back(-x);
  for (double x : inputs) {
    for (int decimals = 0; decimals <= 5; ++decimals) {
      SCOPED_TRACE(testing::Message() << x << " to " << decimals);
      // std::to_chars with a precision prints the correctly rounded fixed digits of the exact
      // value. 400 chars is far beyond the longest rendering here, so ptr marks the end.
      char expected[400];
      char* end =
          std::to_chars(expected, expected + sizeof expected, x, std::chars_format::fixed, decimals)
              .ptr;
      std::string out;
      // MinusOnly is used because to_chars never emits a plus sign.
      append_fixed(out, x, decimals, SignStyle::MinusOnly);
      EXPECT_EQ(out, std::string(expected, end));
    }
  }
}

TEST(WindowStdDev, PopulationDeviationOfTheWholeWindow) {
  // The mean is 5 and the squared deviations sum to 32. Dividing by the count 8 rather than 7
  // gives variance 4 and deviation 2.
  const std::vector<Candle> candles = candles_from_closes({2, 4, 4, 4, 5, 5, 7, 9});
  EXPECT_EQ(window_std_dev(candles, 8), std::optional<double>(2.0));
  EXPECT_EQ(window_std_dev(candles, 9), std::nullopt);  // fewer candles than the period
  // A single candle has zero spread about its own mean.
  EXPECT_EQ(window_std_dev(std::span(candles).first(1), 1), std::optional<double>(0.0));
  EXPECT_EQ(window_std_dev({}, 0), std::nullopt);  // no StdDev of period 0 exists
}

// One rule check: which kind to run on which snapshot with which lookback, and the fact expected,
// or nullopt when the rule must not fire.
struct RuleCase {
  const char* name;
  FeedSnapshot snapshot;
  std::uint32_t lookback;
  FactKind kind;
  std::optional<Fact> expected;
};

// The symbol is fixed to BTC because every snapshot helper sets that symbol, and the facts copy
// it.
Fact fact(FactKind kind, double value, double magnitude, std::int64_t ts, std::string human) {
  return Fact{kind, "BTC", value, magnitude, ts, std::move(human)};
}

TEST(Rules, WorkedExamples) {
  using K = FactKind;
  // Price move reads from the close lookback candles before the end to the last close, as a
  // percentage of that first close used as is, and fires from 1% either way. With closes 1, 100,
  // 1, 150 and lookback 3 it reads 100 to 150, which is +50%. With fewer candles it starts at the
  // first one, yet the text still names the lookback. Imbalance is (bids - asks) / (bids + asks)
  // over at most ten levels a side and fires from 0.2 in size, so eleven bids count only 10
  // against 6, giving 0.25.
  const RuleCase kCases[] = {
      // price_move
      {"price rise shows unrounded change", with_closes({100, 102.5}), 2, K::PriceMove,
       fact(K::PriceMove, 2.5, 2.5, 2, "BTC rose +2.50% over the last 2 bars.")},
      {"price drop", with_closes({100, 99}), 2, K::PriceMove,
       fact(K::PriceMove, -1.0, 1.0, 2, "BTC dropped -1.00% over the last 2 bars.")},
      {"short history still names the lookback", with_closes({100, 1, 1, 1, 150}), 20, K::PriceMove,
       fact(K::PriceMove, 50.0, 50.0, 5, "BTC rose +50.00% over the last 20 bars.")},
      {"window starts lookback candles back", with_closes({1, 100, 1, 150}), 3, K::PriceMove,
       fact(K::PriceMove, 50.0, 50.0, 4, "BTC rose +50.00% over the last 3 bars.")},
      {"negative first close used as is", with_closes({-100, -150}), 2, K::PriceMove,
       fact(K::PriceMove, 50.0, 50.0, 2, "BTC rose +50.00% over the last 2 bars.")},
      {"just over one percent", with_closes({100, 101}), 2, K::PriceMove,
       fact(K::PriceMove, 1.0, 1.0, 2, "BTC rose +1.00% over the last 2 bars.")},
      {"under one percent", with_closes({100, 100.99}), 2, K::PriceMove, std::nullopt},
      {"lookback 1 never fires", with_closes({100, 200}), 1, K::PriceMove, std::nullopt},
      {"one candle", with_closes({100}), 5, K::PriceMove, std::nullopt},
      {"zero first close", with_closes({0, 100}), 2, K::PriceMove, std::nullopt},
      {"negative zero first close", with_closes({-0.0, 100}), 2, K::PriceMove, std::nullopt},
      {"non-finite change", with_closes({100, NaN}), 2, K::PriceMove, std::nullopt},
      {"infinite change", with_closes({1e-300, 1e300}), 2, K::PriceMove, std::nullopt},
      // orderbook_imbalance
      {"imbalance exactly at the threshold", with_book({1, 2, 3}, {4}), 1, K::OrderbookImbalance,
       fact(K::OrderbookImbalance, 0.2, 0.2, 42, "BTC order book is bid-heavy (imbalance +0.20).")},
      {"eleventh level ignored", with_book({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1000}, {6}), 1,
       K::OrderbookImbalance,
       fact(K::OrderbookImbalance, 0.25, 0.25, 42,
            "BTC order book is bid-heavy (imbalance +0.25).")},
      {"bids only", with_book({1}, {}), 1, K::OrderbookImbalance,
       fact(K::OrderbookImbalance, 1.0, 1.0, 42, "BTC order book is bid-heavy (imbalance +1.00).")},
      {"ask heavy", with_book({1}, {3}), 1, K::OrderbookImbalance,
       fact(K::OrderbookImbalance, -0.5, 0.5, 42,
            "BTC order book is ask-heavy (imbalance -0.50).")},
      {"balanced enough", with_book({5.5}, {4.5}), 1, K::OrderbookImbalance, std::nullopt},
      {"both sides empty", with_book({}, {}), 1, K::OrderbookImbalance, std::nullopt},
      {"negative total", with_book({-5}, {1}), 1, K::OrderbookImbalance, std::nullopt},
      {"no book", with_closes({1, 2}), 1, K::OrderbookImbalance, std::nullopt},
      // liquidation_cluster
      {"notional exactly 1, sides equal",
       with_liquidations({{7, Side::Long, 0.5, 1.0}, {3, Side::Short, 0.25, 2.0}}), 1,
       K::LiquidationCluster,
       fact(K::LiquidationCluster, 0.0, 1.0, 7,
            "BTC saw 1.00 notional liquidated (long-dominated).")},
      {"short dominated, latest ts",
       with_liquidations({{5, Side::Long, 10, 1}, {9, Side::Short, 20, 2}, {-4, Side::Long, 0, 0}}),
       1, K::LiquidationCluster,
       fact(K::LiquidationCluster, -30.0, 50.0, 9,
            "BTC saw 50.00 notional liquidated (short-dominated).")},
      {"below one", with_liquidations({{1, Side::Long, 0.99, 1}}), 1, K::LiquidationCluster,
       std::nullopt},
      {"none at all", with_liquidations({}), 1, K::LiquidationCluster, std::nullopt},
      {"infinite notional", with_liquidations({{1, Side::Long, 1e300, 1e300}}), 1,
       K::LiquidationCluster, std::nullopt},
      // funding_flip
      {"last of two flips", with_funding({0.01, -0.02, 0.03}), 1, K::FundingFlip,
       fact(K::FundingFlip, 0.030000000000000002, 0.05, 3,
            "BTC funding flipped to positive (+0.0300).")},
      {"tiny flip rounds to zero", with_funding({1e-10, -1e-10}), 1, K::FundingFlip,
       fact(K::FundingFlip, -0.0, 0.0, 2, "BTC funding flipped to negative (-0.0000).")},
      {"zero rate is no flip", with_funding({0.0001, 0, -0.0001}), 1, K::FundingFlip, std::nullopt},
      {"underflowing product is no flip", with_funding({1e-200, -1e-200}), 1, K::FundingFlip,
       std::nullopt},
      {"NaN product is no flip", with_funding({0.01, NaN, -0.01}), 1, K::FundingFlip, std::nullopt},
      {"infinite delta", with_funding({-1e308, 1.7e308}), 1, K::FundingFlip, std::nullopt},
      {"single point", with_funding({0.01}), 1, K::FundingFlip, std::nullopt},
      // oi_change
      {"whole series whatever the lookback", with_oi({200, 150, 300}), 2, K::OiChange,
       fact(K::OiChange, 50.0, 50.0, 3, "BTC open interest rose +50.00% over the window.")},
      {"oi falls", with_oi({200, 100}), 1, K::OiChange,
       fact(K::OiChange, -50.0, 50.0, 2, "BTC open interest fell -50.00% over the window.")},
      {"zero first oi", with_oi({0, 100}), 1, K::OiChange, std::nullopt},
      {"small oi change", with_oi({1000, 1005}), 1, K::OiChange, std::nullopt},
      {"single oi point", with_oi({100}), 1, K::OiChange, std::nullopt},
      // volatility_spike
      {"recent window against the one before it", with_closes({10, 11, 10, 10, 20, 10}), 3,
       K::VolatilitySpike,
       fact(K::VolatilitySpike, 10.0, 10.0, 6, "BTC volatility spiked to 10.00x its baseline.")},
      {"older candles play no part", with_closes({1000, -50, 10, 11, 10, 10, 20, 10}), 3,
       K::VolatilitySpike,
       fact(K::VolatilitySpike, 10.0, 10.0, 8, "BTC volatility spiked to 10.00x its baseline.")},
      {"equal spreads", with_closes({10, 11, 10, 11, 10, 11}), 3, K::VolatilitySpike, std::nullopt},
      {"flat baseline", with_closes({10, 10, 10, 10, 20, 10}), 3, K::VolatilitySpike, std::nullopt},
      {"fewer than twice the lookback", with_closes({11, 10, 10, 20, 10}), 3, K::VolatilitySpike,
       std::nullopt},
      {"lookback 1 spreads are zero", with_closes({1, 100}), 1, K::VolatilitySpike, std::nullopt},
  };
  // Each liquidation's notional is the product of its last two fields. 10 * 1 long and 20 * 2
  // short total 50, with value 10 - 40 = -30 and the latest ts 9; a tie is long-dominated. Funding
  // reports the last consecutive pair with a negative product, giving the new rate and the
  // absolute step rounded to eight decimals. 0.01, -0.02, 0.03 give 0.03 and 0.05 at ts 3, while a
  // zero, NaN or underflowing product is no flip.
  for (const RuleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Volatility compares the deviation of the last lookback closes with that of the lookback
    // closes before them, and older closes play no part. Baseline 10, 11, 10 against recent 10,
    // 20, 10 scales every deviation by 10, so the ratio is 10. Open interest spans the whole
    // series whatever the lookback, so 200, 150, 300 gives +50%.
    const std::optional<Fact> got = derive_fact(c.kind, c.snapshot, c.lookback);
    // A mismatch in presence ends the test here, before *c.expected could be read from an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) expect_same_fact(*got, *c.expected);
  }
}

TEST(Rules, SpikeJustAtTheRatioThresholdQualifies) {
  // Baseline closes 0, 2 (deviation 1), recent 0, 3 (deviation 1.5): a ratio of exactly 1.5.
  const std::optional<Fact> got = derive_volatility_spike(with_closes({0, 2, 0, 3}), 2);
  ASSERT_TRUE(got.has_value());
  // Exact equality holds because the closes 0, 3 have deviation exactly 1.5 and dividing by 1
  // needs no rounding.
  EXPECT_EQ(got->magnitude, 1.5);
  EXPECT_EQ(got->human, "BTC volatility spiked to 1.50x its baseline.");
}

ContextSpec spec_of(std::vector<std::string> symbols, std::vector<FactKind> kinds,
                    std::uint32_t lookback) {
  // Builds a spec for the given symbols, kinds and lookback, leaving its last member empty.
  return ContextSpec{std::move(symbols), lookback, std::move(kinds), std::nullopt};
}

// A snapshot with a price move and an oi change, and a symbol field that may differ from its key.
FeedSnapshot busy_snapshot(std::string symbol, double last_close) {
  // Closes 100 then last_close give a price move of last_close - 100 percent, and open interest
  // 100 to 150 gives +50%, so both rules can fire.
  FeedSnapshot s = with_closes({100, last_close});
  s.symbol = std::move(symbol);
  s.open_interest = {{1, 100}, {2, 150}};
  return s;
}

TEST(DeriveSymbolFacts, MissingKeyGivesNothing) {
  FeedsMap feeds;
  const ContextSpec spec = spec_of({"BTC"}, {FactKind::PriceMove}, 2);
  // An empty map has no snapshot for any key, so the call gives no result at all, not an empty
  // one.
  EXPECT_FALSE(derive_symbol_facts(spec, feeds, "BTC").has_value());
  feeds.entries.emplace_back("BTC", busy_snapshot("BTC", 110));
  EXPECT_FALSE(derive_symbol_facts(spec, feeds, "btc").has_value());  // keys are case-sensitive
}

TEST(DeriveSymbolFacts, FactsFollowSpecOrderAndCarryTheSnapshotSymbol) {
  FeedsMap feeds;
  feeds.entries.emplace_back("BTC", busy_snapshot("XBT", 110));
  const ContextSpec spec =
      spec_of({"BTC"}, {FactKind::OiChange, FactKind::FundingFlip, FactKind::PriceMove}, 2);
  const std::optional<SymbolFacts> got = derive_symbol_facts(spec, feeds, "BTC");
  ASSERT_TRUE(got.has_value());
  // The result is named by the lookup key, while each fact copies the snapshot's own symbol field.
  EXPECT_EQ(got->symbol, "BTC");
  ASSERT_EQ(got->facts.size(), 2u);
  EXPECT_EQ(got->facts[0].kind, FactKind::OiChange);
  EXPECT_EQ(got->facts[1].kind, FactKind::PriceMove);
  EXPECT_EQ(got->facts[0].symbol, "XBT");
  EXPECT_EQ(got->facts[1].human, "XBT rose +10.00% over the last 2 bars.");
}

TEST(DeriveSymbolFacts, SnapshotWithoutFactsStillReported) {
  FeedsMap feeds;
  // A snapshot with no points offers nothing to any rule, yet a found key still yields a result
  // with an empty fact list.
  feeds.entries.emplace_back("ETH", with_funding({}));
  const std::optional<SymbolFacts> got =
      derive_symbol_facts(spec_of({"ETH"}, {FactKind::PriceMove}, 2), feeds, "ETH");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->symbol, "ETH");  // the snapshot itself says BTC
  EXPECT_TRUE(got->facts.empty());
}

// The symbols of `derived` that had a snapshot, each with its facts, in list order.
std::vector<SymbolFacts> by_symbol(const ContextSpec& spec, const DerivedFacts& derived) {
  std::vector<SymbolFacts> out;
  for (std::size_t i = 0; i < spec.symbols.size(); ++i) {
    // found[i] is zero for listed symbols without a snapshot. Skipping them mirrors
    // derive_symbol_facts returning nothing.
    if (derived.found[i] == 0) continue;
    // Slots hold per_symbol entries for each listed symbol in list order, and count[i] says how
    // many of them are filled. A symbol listed twice therefore gets two separate blocks.
    const auto first = derived.slots.begin() + static_cast<std::ptrdiff_t>(i * derived.per_symbol);
    out.push_back({spec.symbols[i], std::vector<Fact>(first, first + derived.count[i])});
  }
  return out;
}

void expect_same_results(const std::vector<SymbolFacts>& actual,
                         const std::vector<SymbolFacts>& expected) {
  // Sizes are asserted before indexing, so a short result stops the comparison instead of reading
  // past the end.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].symbol, expected[i].symbol);
    ASSERT_EQ(actual[i].facts.size(), expected[i].facts.size());
    for (std::size_t j = 0; j < actual[i].facts.size(); ++j) {
      expect_same_fact(actual[i].facts[j], expected[i].facts[j]);
    }
  }
}

TEST(DeriveFactsBySymbol, SameOrderedResultForAnyWorkerCount) {
  // 500 listed symbols: every seventh has no snapshot, some are listed twice, the rest vary.
  FeedsMap feeds;
  std::vector<std::string> listed;
  // Names run from S1000 to S1499. Last closes cycle through 90 to 119, so most snapshots give a
  // price move and those ending at 100 give none.
  for (int i = 0; i < 500; ++i) {
    std::string name = "S";
    name += std::to_string(1000 + i);
    listed.push_back(name);
    if (i % 50 == 0) listed.push_back(name);
    if (i % 7 == 0) continue;
    feeds.entries.emplace_back(name, busy_snapshot(name, 90.0 + i % 30));
  }
  const ContextSpec spec =
      spec_of(listed, {FactKind::VolatilitySpike, FactKind::PriceMove, FactKind::OiChange}, 2);

  // The sequential loop over the listed names, repeats included, is the reference order the pooled
  // results must match.
  std::vector<SymbolFacts> sequential;
  for (const std::string& symbol : listed) {
    if (auto one = derive_symbol_facts(spec, feeds, symbol)) sequential.push_back(*one);
  }
  // Of the values 0 to 499, 72 are multiples of 7 and 10 are multiples of 50, and 0 and 350 are
  // both, leaving 436 results.
  ASSERT_EQ(sequential.size(), 500u - 72u + 10u - 2u);  // repeats of S1000 and S1350 lack feeds

  for (std::size_t workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(workers);
    // Each worker count gets a fresh pool, so its completed task count reflects this derivation
    // alone.
    WorkerPool pool(workers);
    ASSERT_EQ(pool.worker_count(), workers);
    expect_same_results(
        by_symbol(spec, derive_facts_by_symbol(spec, feeds, pool.worker_count(), pool)),
        sequential);
    // A positive count shows the work went through the pool, even with one worker, rather than
    // staying on the caller.
    EXPECT_GT(pool.completed_task_count(), 0u);
  }
}

TEST(DeriveFactsBySymbol, OneSymbolStaysOnTheCallingThread) {
  FeedsMap feeds;
  feeds.entries.emplace_back("BTC", busy_snapshot("BTC", 110));
  feeds.entries.emplace_back("ETH", busy_snapshot("ETH", 120));
  WorkerPool pool(2);

  const ContextSpec one_spec = spec_of({"BTC"}, {FactKind::PriceMove}, 2);
  const auto one = by_symbol(one_spec, derive_facts_by_symbol(one_spec, feeds, 2, pool));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].facts.at(0).human, "BTC rose +10.00% over the last 2 bars.");
  // With a single listed symbol the count stays at 0, so the derivation ran without submitting
  // tasks.
  EXPECT_EQ(pool.completed_task_count(), 0u);

  const ContextSpec two_spec = spec_of({"ETH", "BTC"}, {FactKind::PriceMove}, 2);
  // Results follow the spec's order, ETH before BTC, not the order in which the snapshots were
  // added.
  const auto two = by_symbol(two_spec, derive_facts_by_symbol(two_spec, feeds, 2, pool));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].symbol, "ETH");
  EXPECT_EQ(two[1].symbol, "BTC");
  // Two listed symbols are enough for tasks to run on the pool.
  EXPECT_GT(pool.completed_task_count(), 0u);
}

}  // namespace
}  // namespace helmsar

namespace helmsar {
namespace {

// The pool is woken for derivations with enough work in them, counted from what the rules of the
// listed kinds visit, and never for one symbol however large.
TEST(DerivationPaysForPool, CountsTheWorkOfTheListedKinds) {
  FeedsMap feeds;
  for (const char* name : {"A", "B"}) {
    FeedSnapshot snapshot = busy_snapshot(name, 100);
    // Only listing LiquidationCluster makes these 50,000 entries count as work, as the assertions
    // below show.
    snapshot.liquidations.assign(50'000, Liquidation{1, Side::Long, 1.0, 1.0});
    feeds.entries.emplace_back(name, std::move(snapshot));
  }
  EXPECT_TRUE(
      derivation_pays_for_pool(spec_of({"A", "B"}, {FactKind::LiquidationCluster}, 2), feeds));
  // The same two snapshots under PriceMove alone fall short, so the liquidation entries count only
  // when their kind is listed.
  EXPECT_FALSE(derivation_pays_for_pool(spec_of({"A", "B"}, {FactKind::PriceMove}, 2), feeds));
  EXPECT_FALSE(derivation_pays_for_pool(spec_of({"A"}, {FactKind::LiquidationCluster}, 2), feeds));
  // Listed symbols without a snapshot cost nothing.
  EXPECT_FALSE(derivation_pays_for_pool(
      spec_of({"A", "X", "Y", "Z"}, {FactKind::PriceMove, FactKind::OiChange}, 2), feeds));
  // Repeating B and mixing kinds still counts the liquidation work, with more than one symbol to
  // split.
  EXPECT_TRUE(derivation_pays_for_pool(
      spec_of({"B", "A", "B"}, {FactKind::VolatilitySpike, FactKind::LiquidationCluster}, 2),
      feeds));
}

}  // namespace
}  // namespace helmsar
