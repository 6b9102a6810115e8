// Feed readers: every record's failure texts, the order in which members and feed keys are
// judged, both record forms, and the snapshot's optional and defaulted fields.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "feeds/feeds_reader.hpp"
#include "feeds/market_records_reader.hpp"
#include "feeds/record_storage.hpp"
#include "feeds/series_records_reader.hpp"
#include "json/json_reader.hpp"

namespace helmsar {
namespace {

// Parses `text` and hands its root to `Reader`: the value, or nullopt after a test failure.
template <auto Reader>
auto read_text(std::string_view text) -> std::optional<
    typename decltype(Reader(std::declval<const json::JsonValue&>()))::value_type> {
  // Reader is a function that takes a JsonValue and returns a result that tests as a bool, offers
  // error().description and names its value type. A text that does not parse, or a read that
  // fails, records a non-fatal failure and yields nullopt, so callers must ASSERT_TRUE before
  // using the value.
  auto doc = json::parse_json(text);
  if (!doc) {
    ADD_FAILURE() << "test text does not parse: " << text;
    return std::nullopt;
  }
  auto result = Reader(doc->root());
  if (!result) {
    ADD_FAILURE() << text << " failed: " << result.error().description;
    return std::nullopt;
  }
  return std::move(*result);
}

using test_support::check_reads;
using test_support::read_outcome;
using Case = test_support::ReadCase;

// ---- Candles ----

TEST(Candles, Texts) {
  // Array-form candles are ts, open, high, low, close, volume. Elements are read before the length
  // is judged, so [1.5, 10] fails on its ts rather than on having two elements. ts must be an
  // integer: 1.0, 1e3 and -0 count as floating point and are echoed as 1.0, 1000.0 and -0.0. 2^63
  // still reads as an integer but lies outside i64, so it is an invalid value, while 2^64 lies
  // past the integer range and becomes the float 1.8446744073709552e+19.
  const Case kCases[] = {
      {R"([])", "ok"},
      {R"([[1, 10, 12, 9, 11, 100]])", "ok"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct Candle"},
      {R"([null])", "invalid type: null, expected struct Candle"},
      {R"([[]])", "invalid length 0, expected struct Candle with 6 elements"},
      {R"([[1, 10, 12]])", "invalid length 3, expected struct Candle with 6 elements"},
      {R"([[1, 2, 3, 4, 5, 6, 7]])", "invalid length 7, expected fewer elements in array"},
      {R"([[1.5, 10]])", "invalid type: floating point `1.5`, expected i64"},
      {R"([[1, 10, 12, 9, "11"]])", R"(invalid type: string "11", expected f64)"},
      {R"([{"ts": 1, "open": 1, "high": 1, "low": 1, "close": 1}])", "missing field `volume`"},
      {R"([{"TS": 1, "open": 1, "high": 1, "low": 1, "close": 1, "volume": 1}])",
       "missing field `ts`"},
      {R"([{}])", "missing field `ts`"},
      // "close" sorts before "open" and "ts": a failing member beats a missing one.
      {R"([{"ts": 1.5, "close": true}])", "invalid type: boolean `true`, expected f64"},
      {R"([{"open": "a", "close": "b"}])", R"(invalid type: string "b", expected f64)"},
      {R"([{"ts": 1.5}])", "invalid type: floating point `1.5`, expected i64"},
      {R"([[9223372036854775807, 1, 1, 1, 1, 1]])", "ok"},
      {R"([[-9223372036854775808, 1, 1, 1, 1, 1]])", "ok"},
      {R"([[9223372036854775808, 1, 1, 1, 1, 1]])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([[18446744073709551616, 1, 1, 1, 1, 1]])",
       "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {R"([[1.0, 1, 1, 1, 1, 1]])", "invalid type: floating point `1.0`, expected i64"},
      {R"([[1e3, 1, 1, 1, 1, 1]])", "invalid type: floating point `1000.0`, expected i64"},
      {R"([[-0, 1, 1, 1, 1, 1]])", "invalid type: floating point `-0.0`, expected i64"},
      {R"([["1", 1, 1, 1, 1, 1]])", R"(invalid type: string "1", expected i64)"},
      // Only the first bad element counts, with the text it would have alone.
      {R"([[1, 1, 1, 1, 1, 1], [1, 2], 5])",
       "invalid length 2, expected struct Candle with 6 elements"},
  };
  // check_reads feeds each text to read_candles and expects either "ok" or the failure's exact
  // text.
  check_reads<read_candles>(kCases);
}

TEST(Candles, BothFormsGiveTheSameCandle) {
  // The object form ignores members it does not know, such as price here, and whole-number values
  // become doubles.
  const auto from_object = read_text<read_candles>(
      R"([{"ts": 1, "open": 10, "high": 12, "low": 9, "close": 11, "volume": 100, "price": 5}])");
  const auto from_array = read_text<read_candles>(R"([[1, 10, 12, 9, 11, 100]])");
  ASSERT_TRUE(from_object && from_array);
  const std::vector<Candle> expected = {{1, 10.0, 12.0, 9.0, 11.0, 100.0}};
  EXPECT_EQ(*from_object, expected);
  EXPECT_EQ(*from_array, expected);
}

TEST(Candles, ValuesStayAsGivenInOrder) {
  // Descending time, a high below its low and negative numbers pass unchanged; 2^53 + 1 becomes
  // the nearest float.
  const auto candles = read_text<read_candles>(
      R"([[5, -1, 1, 2, 0.5, 9007199254740993], [-9223372036854775808, 1, 1, 1, 1, -7]])");
  ASSERT_TRUE(candles);
  // 9007199254740993 lies halfway between the doubles 9007199254740992 and 9007199254740994, and
  // the read keeps the first.
  const std::vector<Candle> expected = {
      {5, -1.0, 1.0, 2.0, 0.5, 9007199254740992.0},
      {std::numeric_limits<std::int64_t>::min(), 1.0, 1.0, 1.0, 1.0, -7.0}};
  EXPECT_EQ(*candles, expected);
}

// ---- Order book and levels ----

TEST(Orderbook, Texts) {
  // The array form of a book is [ts, bids, asks]. With fewer elements the length is reported; with
  // more, "fewer elements" is reported.
  const Case kCases[] = {
      {R"({"ts": 1, "bids": [], "asks": []})", "ok"},
      {R"(false)", "invalid type: boolean `false`, expected struct OrderbookL2"},
      {R"(5)", "invalid type: integer `5`, expected struct OrderbookL2"},
      {R"({})", "missing field `ts`"},
      {R"({"ts": 1, "asks": []})", "missing field `bids`"},
      {R"({"ts": 1, "bids": []})", "missing field `asks`"},
      {R"([])", "invalid length 0, expected struct OrderbookL2 with 3 elements"},
      {R"([1, []])", "invalid length 2, expected struct OrderbookL2 with 3 elements"},
      {R"([1, [], [], 0])", "invalid length 4, expected fewer elements in array"},
      {R"({"ts": 1, "bids": 5, "asks": []})", "invalid type: integer `5`, expected a sequence"},
      // "asks" is visited before "bids" and "ts".
      {R"({"ts": 1.0, "bids": 5, "asks": null})", "invalid type: null, expected a sequence"},
  };
  check_reads<read_orderbook>(kCases);
}

TEST(Orderbook, NullIsNoBookAndFormsAgree) {
  // read_orderbook yields an optional book: null reads successfully as no book, so the outer
  // optional holds a value and the inner one is empty.
  auto none = read_text<read_orderbook>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // Levels keep the given order, and a negative quantity passes unchanged; in the object form, the
  // order of the members does not matter.
  const OrderbookL2 expected{7, {{101.0, 2.0}, {100.5, -1.0}}, {{99.0, 3.5}}};
  const auto object = read_text<read_orderbook>(
      R"({"asks": [[99, 3.5]], "bids": [[101, 2], [100.5, -1]], "ts": 7})");
  const auto array = read_text<read_orderbook>(R"([7, [[101, 2], [100.5, -1]], [[99, 3.5]]])");
  ASSERT_TRUE(object && array);
  // The first * opens read_text's optional, and the second opens the book's.
  EXPECT_EQ(**object, expected);
  EXPECT_EQ(**array, expected);
}

TEST(PriceLevels, Texts) {
  // A level is read only as a two-element array [price, qty]: unlike candles or trades, an object
  // is rejected as a map.
  const Case kCases[] = {
      {R"([[100.5, 2]])", "ok"},
      {R"([])", "ok"},
      {R"(5)", "invalid type: integer `5`, expected a sequence"},
      {R"([[]])", "invalid length 0, expected an array of length 2"},
      {R"([[100.5]])", "invalid length 1, expected an array of length 2"},
      {R"([[100.5, 2, 3]])", "invalid length 3, expected fewer elements in array"},
      {R"([["100.5", 2]])", R"(invalid type: string "100.5", expected f64)"},
      {R"([[100.5, null]])", "invalid type: null, expected f64"},
      // The price is read before the missing quantity is noticed.
      {R"([["x"]])", R"(invalid type: string "x", expected f64)"},
      {R"([{"price": 100.5, "qty": 2}])", "invalid type: map, expected an array of length 2"},
      {R"([null])", "invalid type: null, expected an array of length 2"},
  };
  check_reads<read_price_levels>(kCases);
}

TEST(PriceLevels, LongSideGrowsPastItsReservation) {
  // One more level than the side reserves up front.
  constexpr std::size_t COUNT = 65537;
  // COUNT copies of [1,2] followed by [3,4] give COUNT + 1 levels, so the front and back checks
  // show that the first and last levels both survive the growth.
  std::string text = "[";
  for (std::size_t i = 0; i < COUNT; ++i) text += i == 0 ? "[1,2]" : ",[1,2]";
  text += ",[3,4]]";
  const auto levels = read_text<read_price_levels>(text);
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->size(), COUNT + 1);
  EXPECT_EQ(levels->front(), (PriceLevel{1.0, 2.0}));
  EXPECT_EQ(levels->back(), (PriceLevel{3.0, 4.0}));
}

// ---- Trades ----

TEST(Trades, Texts) {
  // buyer_maker takes only JSON true or false; 1, "true" and null are each rejected as not a
  // boolean. The array form is [ts, price, qty, buyer_maker].
  const Case kCases[] = {
      {R"([{"ts": 1, "price": 100.5, "qty": 2, "buyer_maker": true}])", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([true])", "invalid type: boolean `true`, expected struct Trade"},
      {R"([{"ts": 1, "price": 100.5, "qty": 2, "buyer_maker": 1}])",
       "invalid type: integer `1`, expected a boolean"},
      {R"([{"ts": 1, "price": 100.5, "qty": 2, "buyer_maker": "true"}])",
       R"(invalid type: string "true", expected a boolean)"},
      {R"([{"ts": 1, "price": 100.5, "qty": 2, "buyer_maker": null}])",
       "invalid type: null, expected a boolean"},
      {R"([{"ts": 1, "price": 100.5, "qty": 2}])", "missing field `buyer_maker`"},
      {R"([{"buyer_maker": false}])", "missing field `ts`"},
      {R"([[1, 100.5, 2]])", "invalid length 3, expected struct Trade with 4 elements"},
      {R"([[1, 100.5, 2, false, 9]])", "invalid length 5, expected fewer elements in array"},
      // "buyer_maker" is visited first, "ts" last.
      {R"([{"ts": "x", "qty": "y", "buyer_maker": 0}])",
       "invalid type: integer `0`, expected a boolean"},
  };
  check_reads<read_trades>(kCases);
}

TEST(Trades, BothFormsGiveTheSameTrade) {
  // Unknown members such as id are ignored, whatever their value.
  const auto object = read_text<read_trades>(
      R"([{"ts": 1, "price": 100.5, "qty": 2, "buyer_maker": true, "id": [1]}])");
  const auto array = read_text<read_trades>(R"([[1, 100.5, 2, true]])");
  ASSERT_TRUE(object && array);
  const std::vector<Trade> expected = {{1, 100.5, 2.0, true}};
  EXPECT_EQ(*object, expected);
  EXPECT_EQ(*array, expected);
}

// ---- Funding, open interest, liquidations ----

TEST(Funding, Texts) {
  // The last case fails on the second element's missing rate: the first element is fine and the
  // trailing 5 is never reached. In {"ts": 1.5, "rate": true}, rate is judged first, so its
  // boolean is reported rather than the float ts.
  const Case kCases[] = {
      {R"([])", "ok"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"({"ts": 1})", "invalid type: map, expected a sequence"},
      {R"(3)", "invalid type: integer `3`, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct FundingPoint"},
      {R"([[]])", "invalid length 0, expected struct FundingPoint with 2 elements"},
      {R"([[1]])", "invalid length 1, expected struct FundingPoint with 2 elements"},
      {R"([[1, 0.5, 7]])", "invalid length 3, expected fewer elements in array"},
      {R"([[1.5]])", "invalid type: floating point `1.5`, expected i64"},
      {R"([{"rate": 0.1}])", "missing field `ts`"},
      {R"([{}])", "missing field `ts`"},
      {R"([{"ts": 1}])", "missing field `rate`"},
      {R"([{"ts": 1.5, "rate": true}])", "invalid type: boolean `true`, expected f64"},
      {R"([{"ts": true}])", "invalid type: boolean `true`, expected i64"},
      {R"([[1, 0.1], {"ts": 1}, 5])", "missing field `rate`"},
  };
  check_reads<read_funding>(kCases);
}

TEST(Funding, BothFormsGiveTheSamePoint) {
  // note is ignored, and the integer -7 reads as -7.0.
  const auto object = read_text<read_funding>(R"([{"ts": 1, "rate": 0.0001, "note": "x"}])");
  const auto array = read_text<read_funding>(R"([[1, 0.0001], [2, -7]])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, (std::vector<FundingPoint>{{1, 0.0001}}));
  EXPECT_EQ(*array, (std::vector<FundingPoint>{{1, 0.0001}, {2, -7.0}}));
}

TEST(OpenInterest, Texts) {
  const Case kCases[] = {
      {R"([[1, 7]])", "ok"},
      {R"("x")", R"(invalid type: string "x", expected a sequence)"},
      {R"([null])", "invalid type: null, expected struct OiPoint"},
      {R"([[1]])", "invalid length 1, expected struct OiPoint with 2 elements"},
      {R"([[1, 2, 3]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"ts": 1}])", "missing field `oi`"},
      // "oi" is visited before "ts".
      {R"([{"ts": 1.5, "oi": null}])", "invalid type: null, expected f64"},
  };
  check_reads<read_open_interest>(kCases);
}

TEST(OpenInterest, BothFormsGiveTheSamePoint) {
  // Member names are case-sensitive, so OI is just an unknown member and is ignored; member order
  // does not matter.
  const auto object = read_text<read_open_interest>(R"([{"oi": -7, "ts": 3, "OI": "x"}])");
  const auto array = read_text<read_open_interest>(R"([[3, -7]])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, (std::vector<OiPoint>{{3, -7.0}}));
  EXPECT_EQ(*array, *object);
}

TEST(Liquidations, Texts) {
  // The array form is [ts, side, price, qty]. A side that is neither a string nor a map fails
  // before the missing members are noticed, and a name must match long or short exactly.
  const Case kCases[] = {
      {R"([[1, "short", 100.0, 2]])", "ok"},
      {R"([null])", "invalid type: null, expected struct Liquidation"},
      {R"([[1, "short", 100.0]])", "invalid length 3, expected struct Liquidation with 4 elements"},
      {R"([[1, "short", 100.0, 2, 0]])", "invalid length 5, expected fewer elements in array"},
      {R"([{"ts": 1, "side": "long"}])", "missing field `price`"},
      {R"([{"ts": 1, "side": "long", "price": 1}])", "missing field `qty`"},
      {R"([{"price": 1, "qty": 1}])", "missing field `ts`"},
      {R"([{"price": 1, "qty": 1, "ts": 1}])", "missing field `side`"},
      // "side" is visited before "ts".
      {R"([{"ts": 1.0, "side": 0}])", "invalid type: integer `0`, expected string or map"},
      {R"([[1, "Long", 1, 1]])", "unknown variant `Long`, expected `long` or `short`"},
  };
  check_reads<read_liquidations>(kCases);
}

TEST(Liquidations, BothFormsGiveTheSameLiquidation) {
  // The object form accepts the side as a one-key map with a null value, and it ignores venue.
  const auto object = read_text<read_liquidations>(
      R"([{"ts": 1, "side": {"short": null}, "price": 100.0, "qty": 2, "venue": null}])");
  const auto array = read_text<read_liquidations>(R"([[1, "short", 100.0, 2]])");
  ASSERT_TRUE(object && array);
  const std::vector<Liquidation> expected = {{1, Side::Short, 100.0, 2.0}};
  EXPECT_EQ(*object, expected);
  EXPECT_EQ(*array, expected);
}

TEST(Side, Texts) {
  // A side is either the exact lower-case name or a map with exactly one such key whose value is
  // null. A leading space or a capital letter makes an unknown variant, and a non-null value is
  // reported as not a unit.
  const Case kCases[] = {
      {R"("Long")", "unknown variant `Long`, expected `long` or `short`"},
      {R"(" long")", "unknown variant ` long`, expected `long` or `short`"},
      {R"({"Long": 5})", "unknown variant `Long`, expected `long` or `short`"},
      {R"({"long": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"long": []})", "invalid type: sequence, expected unit"},
      {R"({"long": {}})", "invalid type: map, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"long": null, "short": null})", "invalid value: map, expected map with a single key"},
      {R"(0)", "invalid type: integer `0`, expected string or map"},
      {R"(true)", "invalid type: boolean `true`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["long"])", "invalid type: sequence, expected string or map"},
  };
  check_reads<read_side>(kCases);
}

TEST(Side, NamesAndObjectsGiveTheSide) {
  const std::pair<std::string_view, Side> kCases[] = {
      {R"("long")", Side::Long},
      {R"({"long": null})", Side::Long},
      {R"("short")", Side::Short},
      {R"({"short": null})", Side::Short},
  };
  for (const auto& [text, side] : kCases) {
    SCOPED_TRACE(std::string(text));
    // read_text returns an optional Side, which compares equal to a Side only when it holds that
    // value.
    EXPECT_EQ(read_text<read_side>(text), side);
  }
}

// ---- Snapshots ----

TEST(FeedSnapshot, Texts) {
  // An object needs symbol and candles, and the other members may be absent. A present trades list
  // may not be null, but a present orderbook may be anything read_orderbook takes, null included.
  // The array form is symbol, candles, orderbook, trades, funding, open_interest, liquidations.
  // The first two are required and the rest default when the array ends early. Each element's type
  // is judged before the length, so [5] names the string it wanted, and an eighth element is
  // reported only once the first seven have been read.
  const Case kCases[] = {
      {R"({"symbol": "BTC", "candles": []})", "ok"},
      {R"({"symbol": "BTC"})", "missing field `candles`"},
      {R"({"candles": []})", "missing field `symbol`"},
      {R"({})", "missing field `symbol`"},
      {R"({"Symbol": "BTC", "candles": []})", "missing field `symbol`"},
      // "candles" sorts before "symbol".
      {R"({"symbol": 5, "candles": 7})", "invalid type: integer `7`, expected a sequence"},
      {R"({"symbol": "a", "candles": [], "trades": null})",
       "invalid type: null, expected a sequence"},
      {R"({"symbol": "a", "candles": [], "orderbook": false})",
       "invalid type: boolean `false`, expected struct OrderbookL2"},
      // A failing member beats a missing one, and "liquidations" sorts before "orderbook".
      {R"({"orderbook": 1, "liquidations": 2})", "invalid type: integer `2`, expected a sequence"},
      {R"(5)", "invalid type: integer `5`, expected struct FeedSnapshot"},
      {R"(null)", "invalid type: null, expected struct FeedSnapshot"},
      // The array form: empty, then the symbol's type, then the lone symbol.
      {R"([])", "invalid length 0, expected struct FeedSnapshot with 7 elements"},
      {R"([5])", "invalid type: integer `5`, expected a string"},
      {R"([null, 5])", "invalid type: null, expected a string"},
      {R"(["BTC"])", "invalid length 1, expected struct FeedSnapshot with 7 elements"},
      {R"(["BTC", null])", "invalid type: null, expected a sequence"},
      {R"(["BTC", [], null])", "ok"},
      {R"(["BTC", [], null, null])", "invalid type: null, expected a sequence"},
      {R"(["BTC", [], null, [], [], [], []])", "ok"},
      {R"(["BTC", [], null, [], [], [], [], "anything"])",
       "invalid length 8, expected fewer elements in array"},
      // The fields are read before the length is judged.
      {R"(["BTC", [], null, [], [], [], 5, 0])", "invalid type: integer `5`, expected a sequence"},
  };
  check_reads<read_feed_snapshot>(kCases);
}

TEST(FeedSnapshot, DefaultsAndBothForms) {
  // Unknown members are skipped; an empty symbol with no candles equals a default FeedSnapshot,
  // with no book and empty lists.
  const auto bare =
      read_text<read_feed_snapshot>(R"({"symbol": "", "candles": [], "x": {"y": 1}})");
  const auto null_book =
      read_text<read_feed_snapshot>(R"({"symbol": "", "candles": [], "orderbook": null})");
  const auto short_array = read_text<read_feed_snapshot>(R"(["", []])");
  ASSERT_TRUE(bare && null_book && short_array);
  EXPECT_EQ(*bare, FeedSnapshot{});
  EXPECT_EQ(*null_book, FeedSnapshot{});
  EXPECT_EQ(*short_array, FeedSnapshot{});

  // Both texts must give this one snapshot. The array text writes its liquidation in the object
  // form with its members in another order, so each list element may take either form.
  const FeedSnapshot full{
      "ETH",
      {{1, 10.0, 12.0, 9.0, 11.0, 100.0}},
      OrderbookL2{2, {{10.0, 1.0}}, {{11.0, 2.0}}},
      {{3, 10.5, 0.5, false}},
      {{4, 0.001}},
      {{5, 1000.0}},
      {{6, Side::Long, 10.0, 3.0}},
  };
  const auto object = read_text<read_feed_snapshot>(R"({
    "symbol": "ETH", "candles": [[1, 10, 12, 9, 11, 100]],
    "orderbook": {"ts": 2, "bids": [[10, 1]], "asks": [[11, 2]]},
    "trades": [[3, 10.5, 0.5, false]], "funding": [[4, 0.001]],
    "open_interest": [{"ts": 5, "oi": 1000}], "liquidations": [[6, "long", 10, 3]]})");
  const auto array = read_text<read_feed_snapshot>(R"(["ETH", [[1, 10, 12, 9, 11, 100]],
    [2, [[10, 1]], [[11, 2]]], [[3, 10.5, 0.5, false]], [[4, 0.001]], [[5, 1000]],
    [{"side": "long", "ts": 6, "price": 10, "qty": 3}]])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, full);
  EXPECT_EQ(*array, full);
}

// ---- The feeds map ----

TEST(Feeds, Texts) {
  const Case kCases[] = {
      {R"({})", "ok"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"(null)", "invalid type: null, expected a map"},
      {R"({"BTC": 5})", "invalid type: integer `5`, expected struct FeedSnapshot"},
      // The first failing key in byte order decides: "B" sorts before "a".
      {R"({"a": 5, "B": null})", "invalid type: null, expected struct FeedSnapshot"},
      {R"({"B": 5, "a": null})", "invalid type: integer `5`, expected struct FeedSnapshot"},
      // Bytes compare unsigned: "z" sorts before a key starting with a non-ASCII letter.
      {R"({"\u00e9": 5, "z": {"symbol": "z"}})", "missing field `candles`"},
      // A prefix sorts first.
      {R"({"ab": {"candles": []}, "a": {"symbol": "a"}})", "missing field `candles`"},
      {R"({"ok": {"symbol": "x", "candles": []}, "zz": []})",
       "invalid length 0, expected struct FeedSnapshot with 7 elements"},
  };
  check_reads<read_feeds>(kCases);
}

TEST(Feeds, KeysAreIndependentOfSymbols) {
  // Keys come back sorted as bytes, with the empty key first. A repeated key keeps one entry,
  // holding its last value. find looks up keys, never the symbols inside, so "BTC" finds nothing.
  const auto feeds = read_text<read_feeds>(R"({
    "b": {"symbol": "BTC", "candles": [[1, 1, 1, 1, 1, 1]]},
    "": ["", []],
    "a": {"symbol": "b", "candles": []},
    "a": {"symbol": "last", "candles": []}})");
  ASSERT_TRUE(feeds);
  ASSERT_EQ(feeds->entries.size(), 3u);
  EXPECT_EQ(feeds->entries[0].first, "");
  EXPECT_EQ(feeds->entries[1].first, "a");
  EXPECT_EQ(feeds->entries[2].first, "b");
  ASSERT_NE(feeds->find("a"), nullptr);
  EXPECT_EQ(feeds->find("a")->symbol, "last");
  ASSERT_NE(feeds->find("b"), nullptr);
  EXPECT_EQ(feeds->find("b")->symbol, "BTC");
  EXPECT_EQ(feeds->find("b")->candles.size(), 1u);
  EXPECT_EQ(feeds->find("BTC"), nullptr);
}

// The parsed tree's road fills the lists a build on the same thread kept, as the text road does;
// an empty list takes none.
TEST(Feeds, ListsComeFromThoseTheThreadKept) {
  // A fresh thread has its own RecordStorage, so what this test keeps stays on this thread.
  std::thread([] {
    FeedsMap kept;
    FeedSnapshot snapshot;
    snapshot.candles.resize(500);
    snapshot.trades.resize(300);
    kept.entries.emplace_back("a", std::move(snapshot));
    // keep hands the map's lists to this thread's storage: a candle list with 500 slots and a
    // trade list with 300.
    RecordStorage::for_this_thread().keep(std::move(kept));
    const auto feeds = read_text<read_feeds>(R"({"a": {"symbol": "a", "trades": [],
        "candles": [[1, 1, 1, 1, 1, 1], [2, 2, 2, 2, 2, 2]]}})");
    ASSERT_TRUE(feeds);
    EXPECT_EQ(feeds->entries[0].second.candles.size(), 2u);
    // The two candles land in the kept list, which keeps its capacity of 500 rather than getting a
    // fresh allocation sized for 2.
    EXPECT_EQ(feeds->entries[0].second.candles.capacity(), 500u);
    // trades is empty in the text, so it takes no kept list and stays at capacity 0; the list with
    // 300 slots is still there for take<Trade>.
    EXPECT_EQ(feeds->entries[0].second.trades.capacity(), 0u);
    EXPECT_EQ(RecordStorage::for_this_thread().take<Trade>().capacity(), 300u);
  }).join();
}

}  // namespace
}  // namespace helmsar
