// Building a market context: ranking, merging by symbol, and builds after fork.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "context/build.hpp"
#include "derive/derive.hpp"
#include "derive/worker_pool.hpp"

namespace helmsar {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

double nan_with(std::uint64_t sign_and_payload) {
  return std::bit_cast<double>(0x7FF0000000000000ULL | sign_and_payload);
}

Fact ranked(double magnitude, FactKind kind, std::string symbol, std::int64_t ts) {
  return Fact{kind, std::move(symbol), 0.0, magnitude, ts, "h"};
}

std::string describe(const Fact& f) {
  return std::to_string(std::bit_cast<std::uint64_t>(f.magnitude)) + "/" +
         std::to_string(static_cast<int>(f.kind)) + "/" + f.symbol + "/" + std::to_string(f.ts);
}

TEST(CompareFacts, RanksByTotalOrderThenKindSymbolTs) {
  using K = FactKind;
  const std::uint64_t SIGN = 0x8000000000000000ULL;
  // Already in ranking order.
  const std::vector<Fact> expected = {
      ranked(nan_with(0x8000000000002ULL), K::PriceMove, "A", 0),
      ranked(nan_with(0x8000000000001ULL), K::PriceMove, "A", 0),
      ranked(INF, K::VolatilitySpike, "A", 0),
      ranked(5.0, K::PriceMove, "B", 9),
      ranked(5.0, K::OrderbookImbalance, "A", 0),
      ranked(5.0, K::VolatilitySpike, "A", 1),
      ranked(5.0, K::VolatilitySpike, "A", 2),
      ranked(5.0, K::VolatilitySpike, "AB", -7),
      ranked(5.0, K::VolatilitySpike, "B", -7),
      ranked(5.0, K::VolatilitySpike, "a", -7),
      ranked(5.0, K::VolatilitySpike, "\xC3\xA9", -7),  // bytes above 0x7F sort last
      ranked(0.5, K::PriceMove, "A", 0),
      ranked(0.0, K::PriceMove, "A", 0),
      ranked(-0.0, K::PriceMove, "A", 0),
      ranked(-1.0, K::PriceMove, "A", 0),
      ranked(-2.0, K::PriceMove, "A", 0),
      ranked(-INF, K::PriceMove, "A", 0),
      ranked(nan_with(SIGN | 0x8000000000001ULL), K::PriceMove, "A", 0),
      ranked(nan_with(SIGN | 0x8000000000002ULL), K::PriceMove, "A", 0),
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (std::size_t j = 0; j < expected.size(); ++j) {
      SCOPED_TRACE(describe(expected[i]) + " vs " + describe(expected[j]));
      EXPECT_EQ(compare_facts(expected[i], expected[j]) < 0, i < j);
      EXPECT_EQ(compare_facts(expected[i], expected[j]) == 0, i == j);
    }
  }
}

TEST(CompareFacts, ValueAndSentenceTakeNoPart) {
  const Fact a{FactKind::OiChange, "ETH", 3.0, 3.0, 5, "ETH open interest rose +3.00%"};
  const Fact b{FactKind::OiChange, "ETH", -3.0, 3.0, 5, "something else"};
  EXPECT_EQ(compare_facts(a, b), std::weak_ordering::equivalent);
}

// Two closes make a price move of (last/100 - 1) * 100 percent at ts 2.
FeedSnapshot moving(std::string symbol, double last_close) {
  FeedSnapshot s;
  s.symbol = std::move(symbol);
  s.candles = {{1, 100, 100, 100, 100, 1}, {2, last_close, last_close, last_close, last_close, 1}};
  return s;
}

FeedsMap feeds_of(std::vector<std::pair<std::string, FeedSnapshot>> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return FeedsMap{std::move(entries)};
}

Engine engine_for(std::vector<std::string> symbols, std::vector<FactKind> kinds) {
  Engine engine;
  engine.spec = ContextSpec{std::move(symbols), 2, std::move(kinds), std::nullopt};
  return engine;
}

std::vector<std::string> humans(const MarketContext& context) {
  std::vector<std::string> out;
  for (const Fact& f : context.facts) out.push_back(f.human);
  return out;
}

TEST(BuildMarketContext, RanksAcrossSymbols) {
  Engine engine = engine_for({"ETH", "BTC", "SOL"}, {FactKind::PriceMove, FactKind::OiChange});
  FeedSnapshot btc = moving("BTC", 103);
  btc.open_interest = {{1, 100}, {7, 250}};
  const FeedsMap feeds =
      feeds_of({{"BTC", btc}, {"ETH", moving("ETH", 80)}, {"SOL", moving("SOL", 100)}});

  const auto built = build_market_context(engine, feeds);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(humans(*built), (std::vector<std::string>{
                                "BTC open interest rose +150.00% over the window.",
                                "ETH dropped -20.00% over the last 2 bars.",
                                "BTC rose +3.00% over the last 2 bars.",
                            }));
  EXPECT_EQ(built->symbols, (std::vector<std::string>{"BTC", "ETH", "SOL"}));  // SOL: no fact
  EXPECT_EQ(built->lookback, 2u);
  EXPECT_FALSE(engine.last_context.has_value());  // storing is the dispatcher's last step
}

TEST(BuildMarketContext, RepeatedMissingAndUnlistedSymbols) {
  Engine engine = engine_for({"BTC", "DOGE", "BTC"}, {FactKind::PriceMove});
  const FeedsMap feeds = feeds_of({{"BTC", moving("BTC", 110)}, {"ETH", moving("ETH", 50)}});
  const auto built = build_market_context(engine, feeds);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(humans(*built), std::vector<std::string>{"BTC rose +10.00% over the last 2 bars."});
  EXPECT_EQ(built->symbols, std::vector<std::string>{"BTC"});
}

TEST(BuildMarketContext, SymbolsInByteOrder) {
  Engine engine = engine_for({"btc", "ETHUSD", "\xC3\xA9", "ETH", "BTC"}, {FactKind::PriceMove});
  std::vector<std::pair<std::string, FeedSnapshot>> entries;
  for (const std::string& s : engine.spec.symbols) entries.emplace_back(s, moving(s, 100));
  const auto built = build_market_context(engine, feeds_of(std::move(entries)));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->symbols, (std::vector<std::string>{"BTC", "ETH", "ETHUSD", "btc", "\xC3\xA9"}));
  EXPECT_TRUE(built->facts.empty());
}

TEST(BuildMarketContext, EqualFactsKeepTheOrderOfTheirFeedKeys) {
  // Keys A and B both carry XBT snapshots whose moves tie on magnitude, kind, symbol and ts; the
  // fact under the smaller key comes first whatever the listing order.
  struct Case {
    double a_close;
    double b_close;
  };
  const Case kCases[] = {{105, 95}, {95, 105}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.a_close);
    Engine engine = engine_for({"B", "A"}, {FactKind::PriceMove});
    const FeedsMap feeds =
        feeds_of({{"B", moving("XBT", c.b_close)}, {"A", moving("XBT", c.a_close)}});
    const auto built = build_market_context(engine, feeds);
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->facts.size(), 2u);
    EXPECT_EQ(built->facts[0].value, c.a_close - 100);
    EXPECT_EQ(built->facts[1].value, c.b_close - 100);
    EXPECT_EQ(built->symbols, (std::vector<std::string>{"A", "B"}));
  }
}

TEST(BuildMarketContext, ManyEqualFactsKeepTheOrderOfTheirFeedKeys) {
  // Up to 16 elements the library sorts by insertion, which is stable anyway; this tie is long
  // enough that only a stable sort keeps it. Key i carries an XBT move chosen by the i-th mark:
  // '+' and '-' tie at magnitude 5, '*' moves +20 and must rank ahead of all of them.
  constexpr std::string_view MARKS = "+-+*--++-+*+---+-*++-+--+-*";
  static_assert(MARKS.size() >= 17);
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, FeedSnapshot>> entries;
  std::vector<double> expected_values;
  for (std::size_t i = 0; i < MARKS.size(); ++i) {
    std::string key = (i < 10 ? "K0" : "K") + std::to_string(i);
    const double close = MARKS[i] == '*' ? 120 : MARKS[i] == '+' ? 105 : 95;
    if (MARKS[i] == '*') expected_values.insert(expected_values.begin(), 20.0);
    keys.push_back(key);
    entries.emplace_back(std::move(key), moving("XBT", close));
  }
  for (char mark : MARKS) {
    if (mark != '*') expected_values.push_back(mark == '+' ? 5.0 : -5.0);
  }
  // Listed in reverse so the order of the specification cannot stand in for the order of keys.
  std::reverse(keys.begin(), keys.end());
  Engine engine = engine_for(keys, {FactKind::PriceMove});

  const auto built = build_market_context(engine, feeds_of(std::move(entries)));
  ASSERT_TRUE(built.has_value());
  std::vector<double> values;
  for (const Fact& f : built->facts) values.push_back(f.value);
  EXPECT_EQ(values, expected_values);
}

TEST(BuildMarketContext, ManySymbolsRankAsAStableSortOfTheirFacts) {
  // 300 listed symbols, some twice, some without a snapshot, and open interest on only some, so
  // the facts fill their symbols' places unevenly and the ranking moves them along long cycles.
  // The context must hold what a stable sort of each symbol's own facts, in key order, gives.
  std::vector<std::string> listed;
  std::vector<std::pair<std::string, FeedSnapshot>> entries;
  for (int i = 0; i < 300; ++i) {
    std::string key = "S";
    key += std::to_string(1000 + (i * 7919) % 1000);
    listed.push_back(key);
    if (i % 11 == 0) listed.push_back(key);
    if (i % 13 == 0) continue;
    FeedSnapshot snapshot = moving(key, 80 + (i * 37) % 41);
    if (i % 3 == 0) snapshot.open_interest = {{1, 100}, {7, 100.0 + (i * 53) % 97}};
    entries.emplace_back(key, std::move(snapshot));
  }
  const std::vector<FactKind> kinds = {FactKind::OiChange, FactKind::PriceMove};
  Engine engine = engine_for(listed, kinds);
  const FeedsMap feeds = feeds_of(std::move(entries));

  std::vector<Fact> expected;
  for (const auto& [key, snapshot] : feeds.entries) {
    if (std::find(listed.begin(), listed.end(), key) == listed.end()) continue;
    if (auto one = derive_symbol_facts(engine.spec, feeds, key)) {
      expected.insert(expected.end(), one->facts.begin(), one->facts.end());
    }
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Fact& a, const Fact& b) { return compare_facts(a, b) < 0; });
  ASSERT_GT(expected.size(), 250u);

  const auto built = build_market_context(engine, feeds);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(built->facts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(describe(built->facts[i]), describe(expected[i]));
    EXPECT_EQ(built->facts[i].human, expected[i].human);
  }
}

TEST(BuildMarketContext, NoSnapshotGivesAnEmptyContext) {
  Engine engine = engine_for({"BTC"}, {FactKind::PriceMove});
  const auto built = build_market_context(engine, FeedsMap{});
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->facts.empty());
  EXPECT_TRUE(built->symbols.empty());
  EXPECT_EQ(built->lookback, 2u);
}

TEST(BuildMarketContext, InvalidSpecChangesNothing) {
  struct Case {
    ContextSpec spec;
    const char* message;
  };
  const Case kCases[] = {
      {ContextSpec{}, "at least one symbol is required"},
      {ContextSpec{{"BTC"}, 2, {FactKind::PriceMove, FactKind::PriceMove}, std::nullopt},
       "duplicate fact kind: PriceMove"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    Engine engine;
    engine.spec = c.spec;
    engine.last_context = MarketContext{{}, {"OLD"}, 9};
    const auto built = build_market_context(engine, feeds_of({{"BTC", moving("BTC", 150)}}));
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, EngineErrorKind::BadSpec);
    EXPECT_EQ(built.error().message, c.message);
    ASSERT_TRUE(engine.last_context.has_value());
    EXPECT_EQ(engine.last_context->symbols, std::vector<std::string>{"OLD"});
  }
}

TEST(BuildMarketContext, ForkedChildBuildsOnAFreshPool) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC 12's AddressSanitizer runtime does not hold its own allocator locks across fork(), so
  // the child of a process with running threads can hang inside the runtime rather than in our
  // code. The plain build runs this test, and the Python suite forks after builds as well.
  GTEST_SKIP() << "fork after threads started is not safe under this AddressSanitizer runtime";
#endif
  Engine engine = engine_for({"BTC", "ETH"}, {FactKind::PriceMove});
  const FeedsMap feeds = feeds_of({{"BTC", moving("BTC", 110)}, {"ETH", moving("ETH", 80)}});
  ASSERT_TRUE(build_market_context(engine, feeds).has_value());
  ASSERT_TRUE(WorkerPool::process_pool_exists());

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);  // a hung pool ends the child with SIGALRM rather than hanging the test
    if (WorkerPool::process_pool_exists()) _exit(10);
    Engine bad;
    if (build_market_context(bad, feeds).has_value()) _exit(11);
    if (WorkerPool::process_pool_exists()) _exit(12);  // validation fails before the pool
    const auto again = build_market_context(engine, feeds);
    if (!again || humans(*again) != std::vector<std::string>{
                                        "ETH dropped -20.00% over the last 2 bars.",
                                        "BTC rose +10.00% over the last 2 bars.",
                                    }) {
      _exit(13);
    }
    _exit(WorkerPool::process_pool_exists() ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's pool still serves builds after the fork.
  EXPECT_TRUE(build_market_context(engine, feeds).has_value());
}

}  // namespace
}  // namespace helmsar
