// The build commands' fast road: on generated feeds it gives exactly the feeds of the exact road,
// and on every irregular text it declines, so the response is still the exact road's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/feeds_reader.hpp"
#include "feeds/feeds_text_reader.hpp"
#include "feeds/record_storage.hpp"
#include "feeds_dump.hpp"
#include "helmsar/engine.hpp"
#include "json/json_reader.hpp"

namespace helmsar {
namespace {

using feeds_dump::dump;

// ---- Generated feeds texts ----

// Writes feeds in every form the exact road reads without failure: both record forms, members in
// any order, unknown members with nested junk, optional and defaulted fields left out, escaped
// keys and strings, integers where floats are due, extreme numbers and odd white space.
class FeedsWriter {
 public:
  explicit FeedsWriter(std::uint32_t seed) : rng_(seed) {}

  std::string feeds() {
    out_.clear();
    static const std::vector<std::string> KEYS = {"BTC",     "ETH",       "SOL",
                                                  "B",       "BT",        "",
                                                  "\\u00e9", "\xC3\xA9x", "\\ud83d\\ude00",
                                                  "a\\nb",   "\\\"q\\\"", "\\u0000",
                                                  "\x80",    "Z\\/"};
    std::vector<std::string> keys = KEYS;
    std::shuffle(keys.begin(), keys.end(), rng_);
    keys.resize(pick(6));
    out_ += '{';
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i != 0) comma();
      ws();
      out_ += '"' + keys[i] + '"';
      colon();
      snapshot();
    }
    ws();
    out_ += '}';
    return out_;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng_); }
  bool coin() { return pick(1) == 0; }

  void ws() {
    static const char* const SPACES[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    out_ += SPACES[pick(6)];
  }
  void comma() {
    ws();
    out_ += ',';
  }
  void colon() {
    ws();
    out_ += ':';
    ws();
  }

  void ts() {
    static const char* const TS[] = {
        "0", "1", "-5", "1700000000000", "9223372036854775807", "-9223372036854775808", "42"};
    out_ += TS[pick(6)];
  }
  void f64() {
    static const char* const F64[] = {"1",
                                      "-7",
                                      "2.5",
                                      "1e3",
                                      "1E-3",
                                      "-0",
                                      "-0.0",
                                      "0.1",
                                      "5e-324",
                                      "1e-400",
                                      "-1e-400",
                                      "18446744073709551615",
                                      "18446744073709551616",
                                      "9007199254740993",
                                      "123456789012345678901234567890",
                                      "1.7976931348623157e308",
                                      "-9223372036854775808",
                                      "0.30000000000000004",
                                      "6.02214076E+23",
                                      "100.25"};
    if (pick(3) == 0) {
      out_ += F64[pick(19)];
    } else {
      out_ += std::to_string(std::uniform_int_distribution<int>(-100000, 100000)(rng_));
      out_ += '.';
      out_ += std::to_string(pick(99));
    }
  }
  void junk() {
    static const char* const JUNK[] = {"null",
                                       "true",
                                       "[]",
                                       "{}",
                                       "\"\\ud83d\\ude00 \\t\"",
                                       "-0.5e+2",
                                       "{\"ts\":1.5,\"a\":[1,{\"b\":[null,false]}],\"c\":\"\\\\\"}",
                                       "[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]",
                                       "{\"x\":{\"x\":{\"x\":{\"x\":\"y\"}}}}",
                                       "[1e308, 1e-400, 18446744073709551616]"};
    out_ += JUNK[pick(9)];
  }
  void key(std::string_view name) {
    out_ += '"';
    // Now and then spell a field's name with an escape: it still names the field.
    if (!name.empty() && pick(7) == 0) {
      out_ += "\\u00";
      static const char HEX[] = "0123456789abcdef";
      out_ += HEX[static_cast<unsigned char>(name[0]) >> 4];
      out_ += HEX[static_cast<unsigned char>(name[0]) & 15];
      name.remove_prefix(1);
    }
    out_ += name;
    out_ += '"';
  }

  struct Member {
    std::string_view name;
    void (FeedsWriter::*write)();
    bool may_leave_out;
  };

  // A record in the object form (members shuffled, unknown ones mixed in, those that may be left
  // out sometimes left out) or the array form (those at the end that may be left out sometimes).
  void record(std::vector<Member> members, bool object_allowed = true) {
    if (object_allowed && coin()) {
      std::shuffle(members.begin(), members.end(), rng_);
      static const char* const UNKNOWN[] = {"note", "TS", "x", "ts ", "\\u0074s2"};
      out_ += '{';
      bool first = true;
      auto begin_member = [&] {
        if (!first) comma();
        first = false;
        ws();
      };
      for (const Member& m : members) {
        if (pick(5) == 0) {
          begin_member();
          out_ += '"' + std::string(UNKNOWN[pick(4)]) + '"';
          colon();
          junk();
        }
        if (m.may_leave_out && coin()) continue;
        begin_member();
        key(m.name);
        colon();
        (this->*m.write)();
      }
      ws();
      out_ += '}';
      return;
    }
    std::size_t count = members.size();
    while (count > 0 && members[count - 1].may_leave_out && coin()) --count;
    out_ += '[';
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) comma();
      ws();
      (this->*members[i].write)();
    }
    ws();
    out_ += ']';
  }
  void list(void (FeedsWriter::*element)(), std::size_t most) {
    out_ += '[';
    const std::size_t n = pick(most);
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) comma();
      ws();
      (this->*element)();
    }
    ws();
    out_ += ']';
  }

  void side() {
    static const char* const SIDES[] = {"\"long\"", "\"short\"", "{\"long\":null}",
                                        "{ \"short\" : null }", "\"\\u006cong\""};
    out_ += SIDES[pick(4)];
  }
  void boolean() { out_ += coin() ? "true" : "false"; }
  void symbol() {
    static const char* const SYMBOLS[] = {"\"BTC\"", "\"\"", "\"\\u00e9\\ud83d\\ude00\"",
                                          "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\xE2\x82\xAC\""};
    out_ += SYMBOLS[pick(4)];
  }

  void candle() {
    record({{"ts", &FeedsWriter::ts, false},
            {"open", &FeedsWriter::f64, false},
            {"high", &FeedsWriter::f64, false},
            {"low", &FeedsWriter::f64, false},
            {"close", &FeedsWriter::f64, false},
            {"volume", &FeedsWriter::f64, false}});
  }
  void level() {
    record({{"price", &FeedsWriter::f64, false}, {"qty", &FeedsWriter::f64, false}}, false);
  }
  void levels() { list(&FeedsWriter::level, 4); }
  void trade() {
    record({{"ts", &FeedsWriter::ts, false},
            {"price", &FeedsWriter::f64, false},
            {"qty", &FeedsWriter::f64, false},
            {"buyer_maker", &FeedsWriter::boolean, false}});
  }
  void funding_point() {
    record({{"ts", &FeedsWriter::ts, false}, {"rate", &FeedsWriter::f64, false}});
  }
  void oi_point() { record({{"ts", &FeedsWriter::ts, false}, {"oi", &FeedsWriter::f64, false}}); }
  void liquidation() {
    record({{"ts", &FeedsWriter::ts, false},
            {"side", &FeedsWriter::side, false},
            {"price", &FeedsWriter::f64, false},
            {"qty", &FeedsWriter::f64, false}});
  }
  void orderbook() {
    if (pick(3) == 0) {
      out_ += "null";
      return;
    }
    record({{"ts", &FeedsWriter::ts, false},
            {"bids", &FeedsWriter::levels, false},
            {"asks", &FeedsWriter::levels, false}});
  }
  void candles() { list(&FeedsWriter::candle, 5); }
  void trades() { list(&FeedsWriter::trade, 3); }
  void funding() { list(&FeedsWriter::funding_point, 3); }
  void open_interest() { list(&FeedsWriter::oi_point, 3); }
  void liquidations() { list(&FeedsWriter::liquidation, 3); }
  void snapshot() {
    record({{"symbol", &FeedsWriter::symbol, false},
            {"candles", &FeedsWriter::candles, false},
            {"orderbook", &FeedsWriter::orderbook, true},
            {"trades", &FeedsWriter::trades, true},
            {"funding", &FeedsWriter::funding, true},
            {"open_interest", &FeedsWriter::open_interest, true},
            {"liquidations", &FeedsWriter::liquidations, true}});
  }

  std::mt19937 rng_;
  std::string out_;
};

std::string build_command(const std::string& feeds, std::string_view cmd, std::string_view extra) {
  return "{\"x\":[1,{\"y\":\"\\ud83d\\ude00\"}], \"cmd\":\"" + std::string(cmd) + "\",\n" +
         std::string(extra) + "\"feeds\": " + feeds + ", \"z\": -0.0e-7}\n";
}

TEST(FeedsTextReader, GeneratedFeedsReadAsTheExactRoadReadsThem) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const std::string feeds = FeedsWriter(seed).feeds();
    const std::string text = build_command(feeds, seed % 2 == 0 ? "facts" : "build_context", "");
    SCOPED_TRACE(text);
    auto document = json::parse_json(text);
    ASSERT_TRUE(document.has_value()) << document.error().description << " "
                                      << document.error().line << ":" << document.error().column;
    auto exact = read_feeds(*document->root().find("feeds"));
    ASSERT_TRUE(exact.has_value()) << exact.error().description;
    std::optional<FeedsMap> fast = parse_build_command_feeds(text);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(dump(*fast), dump(*exact));
  }
}

// ---- Lists reserved from guesses ----

// A snapshot's end as a test places it.
std::size_t g_snapshot_end = 0;
std::size_t fixed_end(std::string_view, std::size_t, std::size_t to) {
  return g_snapshot_end < to ? g_snapshot_end : std::string_view::npos;
}

TEST(ListGuesses, FirstListsAreBoundedByTheirSnapshotAndLaterOnesFollowTheLast) {
  const std::string text(10000, ' ');
  ListGuesses guesses;
  guesses.start_snapshot();
  // The text left could hold 900 elements of 10 bytes, but a first guess may leave at most half
  // of the 9000 bytes unfilled.
  const std::size_t candles = guesses.guess<Candle>(text, 1000, 10);
  EXPECT_EQ(candles, 4500 / sizeof(Candle));
  guesses.saw<Candle>(10);
  // What the candles left unfilled stays charged to this snapshot's other first guesses.
  EXPECT_EQ(guesses.guess<Trade>(text, 1500, 10),
            (4500 - (candles - 10) * sizeof(Candle)) / sizeof(Trade));
  guesses.saw<Trade>(0);
  // A later list of a kind is guessed as long as the last one.
  guesses.start_snapshot();
  EXPECT_EQ(guesses.guess<Candle>(text, 2000, 10), 10u);
  guesses.saw<Candle>(700);
  // A hint is still held to half the text left in bytes, and to what the text could hold.
  EXPECT_EQ(guesses.guess<Candle>(text, 9000, 2), 1000 / 2 / sizeof(Candle) + 1);
  EXPECT_EQ(guesses.guess<Candle>(text, 8000, 100), 2000 / 100 + 1);
  EXPECT_EQ(guesses.guess<Candle>(text, text.size(), 10), 1u);
}

TEST(ListGuesses, AnEmptyListLeavesTheGuessForItsKindAsItWas) {
  // Half the snapshots list no trades: the list after an empty one is still guessed as long as
  // the last one that held records, not as a first one, from the rest of its snapshot.
  const std::string text(1000000, ' ');
  ListGuesses guesses;
  guesses.start_snapshot();
  guesses.saw<Trade>(300);
  guesses.start_snapshot();
  guesses.saw<Trade>(0);
  guesses.start_snapshot();
  EXPECT_EQ(guesses.guess<Trade>(text, 1000, 10), 300u);
}

TEST(ListGuesses, EndsAreLookedForWithinTheirScanBound) {
  const std::string text(100000, ' ');
  ListGuesses guesses(&fixed_end, 5000);
  g_snapshot_end = 3000;
  guesses.start_snapshot();
  // 2000 bytes of snapshot left after the first element: 200 elements of 10 bytes, within the
  // thousand bytes that half of it allows.
  EXPECT_EQ(guesses.guess<PriceLevel>(text, 1000, 10), 1000 / sizeof(PriceLevel));
  guesses.saw<PriceLevel>(62);
  guesses.start_snapshot();
  g_snapshot_end = 3400;
  EXPECT_EQ(guesses.guess<OiPoint>(text, 3100, 50), 300 / 50 + 1);
  guesses.saw<OiPoint>(7);
  // The scans have looked through 2300 bytes; the next may look through 2700 more, and finding
  // no end there, takes the snapshot to run to the end of the text.
  guesses.start_snapshot();
  g_snapshot_end = 50000;
  EXPECT_EQ(guesses.guess<Trade>(text, 10000, 1000), 90000 / 1000 + 1);
  guesses.saw<Trade>(3);
  // With the scan bound spent, no end is looked for.
  guesses.start_snapshot();
  g_snapshot_end = 20100;
  EXPECT_EQ(guesses.guess<FundingPoint>(text, 20000, 1000), 80000 / 1000 + 1);
}

std::string candle_list(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    out += i == 0 ? "[" : ",[";
    out += std::to_string(i);
    out += ",1.5,2,1,1.75,3]";
  }
  out += ']';
  return out;
}
std::string trade_list(std::size_t count, bool short_form) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += short_form ? "[" : R"({"ts":)";
    out += std::to_string(i);
    out += short_form ? ",1,1,true]" : R"(,"price":1.25,"qty":0.5,"buyer_maker":false})";
  }
  out += ']';
  return out;
}

// Lists that start with no capacity, each far longer or far shorter than its guess (the one
// before it, or the text left after a first element unlike the rest), still read as the exact
// road reads them.
TEST(FeedsTextReader, ListsReservedFromWrongGuessesReadAsTheExactRoad) {
  struct Shape {
    std::size_t candles;
    std::size_t trades;
  };
  const std::vector<Shape> kShapes[] = {
      {{3000, 2}, {1, 0}, {2, 900}, {4000, 1}},
      {{1, 1}, {5000, 3000}, {2, 2}},
      {{0, 0}, {1, 700}, {700, 1}, {0, 0}, {3, 3}},
  };
  for (const auto& shapes : kShapes) {
    std::string feeds = "{";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (i != 0) feeds += ',';
      std::string key = "S";
      key += std::to_string(i);
      // A long first trade makes the text left look short of trades, a short one long of them.
      feeds += "\"" + key + "\":{\"symbol\":\"" + key + "\",\"candles\":";
      feeds += candle_list(shapes[i].candles);
      feeds += ",\"trades\":";
      feeds += trade_list(shapes[i].trades, i % 2 == 0);
      feeds += '}';
    }
    feeds += "}";
    const std::string text = build_command(feeds, "build_context", "");
    SCOPED_TRACE(text.substr(0, 200));
    auto document = json::parse_json(text);
    ASSERT_TRUE(document.has_value());
    auto exact = read_feeds(*document->root().find("feeds"));
    ASSERT_TRUE(exact.has_value());
    for (int round = 0; round < 2; ++round) {
      // Fresh lists first, then the lists that read left.
      if (round == 0) RecordStorage::for_this_thread().release();
      std::optional<FeedsMap> fast = parse_build_command_feeds(text);
      ASSERT_TRUE(fast.has_value());
      EXPECT_EQ(dump(*fast), dump(*exact));
      RecordStorage::for_this_thread().keep(std::move(*fast));
    }
  }
}

Engine test_engine() {
  Engine engine;
  engine.spec = ContextSpec{{"BTC", "ETH", "\xC3\xA9x"},
                            2,
                            {ALL_FACT_KINDS.begin(), ALL_FACT_KINDS.end()},
                            std::string("1m")};
  return engine;
}

// A repeated "cmd" keeps the later one on the exact road and sends the fast road away, so the two
// texts below are answered by different roads; they must answer alike.
TEST(FeedsTextReader, BuildsAnswerAsOnTheExactRoad) {
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    const std::string feeds = FeedsWriter(seed).feeds();
    const std::string fast_text = build_command(feeds, "build_context", "");
    const std::string exact_text = build_command(feeds, "query", "\"cmd\":\"facts\",");
    SCOPED_TRACE(fast_text);
    ASSERT_TRUE(parse_build_command_feeds(fast_text).has_value());
    ASSERT_FALSE(parse_build_command_feeds(exact_text).has_value());
    Engine fast_engine = test_engine();
    Engine exact_engine = test_engine();
    EXPECT_EQ(apply_command(fast_engine, fast_text), apply_command(exact_engine, exact_text));
    EXPECT_EQ(fast_engine.last_context.has_value(), exact_engine.last_context.has_value());
  }
}

// ---- Texts the fast road must leave to the exact road ----

struct Case {
  std::string_view name;
  std::string text;
  std::string_view response;
};

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

const std::string CANDLE = R"([1,2,3,4,5,6])";
const std::string GOOD = R"({"BTC":{"symbol":"BTC","candles":[)" + CANDLE + "]}}";
// What a build of GOOD answers: one snapshot with one candle gives no fact.
constexpr std::string_view GOOD_RESPONSE = R"({"facts":[],"symbols":["BTC"],"lookback":2})";

std::string command(std::string_view members) {
  return "{\"cmd\":\"build_context\"," + std::string(members) + "}";
}
std::string with_candle(std::string_view candle) {
  return command(R"("feeds":{"BTC":{"symbol":"BTC","candles":[)" + std::string(candle) + "]}}");
}
std::string with_snapshot(std::string_view snapshot) {
  return command(R"("feeds":{"BTC":)" + std::string(snapshot) + "}");
}

TEST(FeedsTextReader, DeclinesAndTheExactRoadAnswers) {
  const Case kCases[] = {
      // Repeated keys: the later value counts, whichever way that turns out.
      {"two feeds, the later good", command(R"("feeds":5,"feeds":)" + GOOD), GOOD_RESPONSE},
      {"two feeds, the later bad", command(R"("feeds":)" + GOOD + R"(,"feeds":null)"),
       R"({"error":"parse: invalid type: null, expected a map","ok":false})"},
      {"two cmds", R"({"cmd":"version","feeds":)" + GOOD + R"(,"cmd":"facts"})", GOOD_RESPONSE},
      {"cmd not a build", R"({"feeds":)" + GOOD + R"(,"cmd":"version"})", R"({"version":"0.2.0"})"},
      {"cmd not a string", R"({"feeds":)" + GOOD + R"(,"cmd":5})",
       R"({"error":"bad spec: missing \"cmd\"","ok":false})"},
      {"no feeds", R"({"cmd":"facts"})", R"({"error":"bad spec: missing \"feeds\"","ok":false})"},
      {"a feed key twice, the later good",
       command(R"("feeds":{"BTC":5,"BTC":{"symbol":"BTC","candles":[]}})"), GOOD_RESPONSE},
      {"a feed key twice, the later bad",
       command(R"("feeds":{"BTC":{"symbol":"BTC","candles":[]},"BTC":5})"),
       R"({"error":"parse: invalid type: integer `5`, expected struct FeedSnapshot","ok":false})"},
      {"a field twice, the later good",
       with_candle(R"({"ts":1.5,"open":1,"high":1,"low":1,"close":1,"volume":1,"ts":1})"),
       GOOD_RESPONSE},
      {"a field twice, the later bad",
       with_candle(R"({"ts":1,"open":1,"high":1,"low":1,"close":1,"volume":1,"ts":"1"})"),
       R"({"error":"parse: invalid type: string \"1\", expected i64","ok":false})"},
      {"an order book, then null",
       with_snapshot(R"({"symbol":"BTC","candles":[],"orderbook":[1,[],[]],"orderbook":null})"),
       GOOD_RESPONSE},
      {"a snapshot field twice", with_snapshot(R"({"symbol":5,"candles":[],"symbol":"BTC"})"),
       GOOD_RESPONSE},
      // JSON text errors anywhere beat the feeds, with their positions.
      {"syntax error after feeds", command(R"("feeds":)" + GOOD + R"(,"x":tru})"),
       R"({"error":"parse: expected ident at line 1 column 90","ok":false})"},
      {"syntax error after bad feeds", command(R"("feeds":null,"x":[1,])"),
       R"({"error":"parse: trailing comma at line 1 column 44","ok":false})"},
      {"trailing characters", command(R"("feeds":)" + GOOD) + " x",
       R"({"error":"parse: trailing characters at line 1 column 84","ok":false})"},
      {"1e400 in a skipped member", command(R"("x":1e400,"feeds":)" + GOOD),
       R"({"error":"parse: number out of range at line 1 column 32","ok":false})"},
      {"1e400 in an unknown record member",
       with_candle(R"({"ts":1,"open":1,"high":1,"low":1,"close":1,"volume":1,"n":[1e400]})"),
       R"({"error":"parse: number out of range at line 1 column 130","ok":false})"},
      {"lone surrogate in a skipped member", command(R"("x":"\udc00","feeds":)" + GOOD),
       R"({"error":"parse: lone leading surrogate in hex escape at line 1 column 34","ok":false})"},
      {"broken surrogate pair in a skipped member", command(R"("x":"\ud800x","feeds":)" + GOOD),
       R"({"error":"parse: unexpected end of hex escape at line 1 column 35","ok":false})"},
      {"surrogate in an unknown snapshot member",
       with_snapshot(R"({"symbol":"BTC","candles":[],"n":"\ud800\u0041"})"),
       R"({"error":"parse: lone leading surrogate in hex escape at line 1 column 84","ok":false})"},
      {"128 levels in a skipped member", command("\"x\":" + nested(127) + ",\"feeds\":" + GOOD),
       R"({"error":"parse: recursion limit exceeded at line 1 column 154","ok":false})"},
      {"128 levels in an unknown candle member",
       with_candle(R"({"ts":1,"open":1,"high":1,"low":1,"close":1,"volume":1,"n":)" + nested(123) +
                   "}"),
       R"({"error":"parse: recursion limit exceeded at line 1 column 247","ok":false})"},
      // Reading errors: the first failing member in byte order decides, not the first in the text.
      {"feeds null", command(R"("feeds":null)"),
       R"({"error":"parse: invalid type: null, expected a map","ok":false})"},
      {"two bad snapshots", command(R"("feeds":{"B":{"symbol":"B"},"A":[]})"),
       R"({"error":"parse: invalid length 0, expected struct FeedSnapshot with 7 elements","ok":false})"},
      {"two bad snapshot members", with_snapshot(R"({"symbol":5,"candles":7})"),
       R"({"error":"parse: invalid type: integer `7`, expected a sequence","ok":false})"},
      {"two bad candle members", with_candle(R"({"open":"a","close":"b"})"),
       R"({"error":"parse: invalid type: string \"b\", expected f64","ok":false})"},
      {"missing symbol", with_snapshot(R"({"candles":[]})"),
       R"({"error":"parse: missing field `symbol`","ok":false})"},
      {"snapshot of eight elements", with_snapshot(R"(["BTC",[],null,[],[],[],[],0])"),
       R"({"error":"parse: invalid length 8, expected fewer elements in array","ok":false})"},
      {"trades null in the array form", with_snapshot(R"(["BTC",[],null,null])"),
       R"({"error":"parse: invalid type: null, expected a sequence","ok":false})"},
      {"orderbook false", with_snapshot(R"({"symbol":"BTC","candles":[],"orderbook":false})"),
       R"({"error":"parse: invalid type: boolean `false`, expected struct OrderbookL2","ok":false})"},
      {"level of three",
       with_snapshot(R"({"symbol":"BTC","candles":[],"orderbook":[1,[[1,2,3]],[]]})"),
       R"({"error":"parse: invalid length 3, expected fewer elements in array","ok":false})"},
      {"level as an object",
       with_snapshot(R"({"symbol":"BTC","candles":[],"orderbook":[1,[],[{"price":1,"qty":2}]]})"),
       R"({"error":"parse: invalid type: map, expected an array of length 2","ok":false})"},
      {"ts 1.0", with_candle("[1.0,1,1,1,1,1]"),
       R"({"error":"parse: invalid type: floating point `1.0`, expected i64","ok":false})"},
      {"ts 2^63", with_candle("[9223372036854775808,1,1,1,1,1]"),
       R"({"error":"parse: invalid value: integer `9223372036854775808`, expected i64","ok":false})"},
      {"short candle", with_candle("[1,2,3]"),
       R"({"error":"parse: invalid length 3, expected struct Candle with 6 elements","ok":false})"},
      {"buyer_maker 1", with_snapshot(R"({"symbol":"BTC","candles":[],"trades":[[1,1,1,1]]})"),
       R"({"error":"parse: invalid type: integer `1`, expected a boolean","ok":false})"},
      {"side Long",
       with_snapshot(R"({"symbol":"BTC","candles":[],"liquidations":[[1,"Long",1,1]]})"),
       R"({"error":"parse: unknown variant `Long`, expected `long` or `short`","ok":false})"},
      {"side with a payload",
       with_snapshot(R"({"symbol":"BTC","candles":[],"liquidations":[[1,{"long":1},1,1]]})"),
       R"({"error":"parse: invalid type: integer `1`, expected unit","ok":false})"},
      {"side of two members",
       with_snapshot(
           R"({"symbol":"BTC","candles":[],"liquidations":[[1,{"long":null,"short":null},1,1]]})"),
       R"({"error":"parse: invalid value: map, expected map with a single key","ok":false})"},
      {"unknown side with a payload",
       with_snapshot(R"({"symbol":"BTC","candles":[],"liquidations":[[1,{"Long":5},1,1]]})"),
       R"({"error":"parse: unknown variant `Long`, expected `long` or `short`","ok":false})"},
      {"funding of three", with_snapshot(R"({"symbol":"BTC","candles":[],"funding":[[1,0.5,7]]})"),
       R"({"error":"parse: invalid length 3, expected fewer elements in array","ok":false})"},
      {"a key not quoted in the command", R"({"cmd":"build_context",x"feeds":)" + GOOD + "}",
       R"({"error":"parse: key must be a string at line 1 column 24","ok":false})"},
      {"a key not quoted in the feeds", command(R"("feeds":{"A":{"symbol":"A","candles":[]},5})"),
       R"({"error":"parse: key must be a string at line 1 column 65","ok":false})"},
      {"trailing comma in a record",
       with_candle(R"({"ts":1,"open":1,"high":1,"low":1,"close":1,"volume":1,})"),
       R"({"error":"parse: trailing comma at line 1 column 121","ok":false})"},
      {"trailing comma in a list", with_candle(CANDLE + ","),
       R"({"error":"parse: trailing comma at line 1 column 80","ok":false})"},
      {"not an object", R"([{"cmd":"facts"}])",
       R"({"error":"bad spec: missing \"cmd\"","ok":false})"},
      {"empty text", "",
       R"({"error":"parse: EOF while parsing a value at line 1 column 0","ok":false})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_FALSE(parse_build_command_feeds(c.text).has_value());
    Engine engine = test_engine();
    EXPECT_EQ(apply_command(engine, c.text), c.response);
  }
}

// The regular command, and values nested right up to the limit, go the fast road and answer as
// the declining variants above do.
TEST(FeedsTextReader, ReadsRegularCommands) {
  const std::string kTexts[] = {
      command(R"("feeds":)" + GOOD),
      command("\"x\":" + nested(126) + ",\"feeds\":" + GOOD),
      with_candle(R"({"ts":1,"open":2,"high":3,"low":4,"close":5,"volume":6,"n":)" + nested(122) +
                  "}"),
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    std::optional<FeedsMap> feeds = parse_build_command_feeds(text);
    ASSERT_TRUE(feeds.has_value());
    ASSERT_EQ(feeds->entries.size(), 1u);
    EXPECT_EQ(feeds->entries[0].first, "BTC");
    EXPECT_EQ(feeds->entries[0].second.candles,
              (std::vector<Candle>{{1, 2.0, 3.0, 4.0, 5.0, 6.0}}));
    Engine engine = test_engine();
    EXPECT_EQ(apply_command(engine, text), GOOD_RESPONSE);
  }
}

}  // namespace
}  // namespace helmsar
