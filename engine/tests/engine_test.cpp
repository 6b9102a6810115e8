// The command dispatcher: every command's responses, success and failure, byte for byte, and what
// each command leaves in the engine for the commands after it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "helmsar/engine.hpp"

namespace helmsar {
namespace {

// BTC: a +3% move and open interest up 150%; ETH: a -20% move.
const std::string FEEDS =
    R"({"BTC":{"symbol":"BTC","candles":[[1,100,100,100,100,1],[2,103,103,103,103,1]],)"
    R"("open_interest":[[1,100],[7,250]]},)"
    R"("ETH":{"symbol":"ETH","candles":[[1,100,100,100,100,1],[2,80,80,80,80,1]]}})";

// The exact response to BUILD on the BtcAndEth spec. ETH closes 100 then 80, so (80 - 100) / 100 =
// -20% with magnitude 20; BTC goes from 100 to 103, +3%; BTC open interest goes from 100 to 250,
// +150%, stamped with the last point's ts of 7. Here the facts come largest magnitude first, and
// every float is written with a decimal point.
constexpr std::string_view CONTEXT =
    R"({"facts":[)"
    R"({"kind":"oi_change","symbol":"BTC","value":150.0,"magnitude":150.0,"ts":7,)"
    R"("human":"BTC open interest rose +150.00% over the window."},)"
    R"({"kind":"price_move","symbol":"ETH","value":-20.0,"magnitude":20.0,"ts":2,)"
    R"("human":"ETH dropped -20.00% over the last 2 bars."},)"
    R"({"kind":"price_move","symbol":"BTC","value":3.0,"magnitude":3.0,"ts":2,)"
    R"("human":"BTC rose +3.00% over the last 2 bars."}],)"
    R"("symbols":["BTC","ETH"],"lookback":2})";

// A question without keywords asks for every kind: one call per kind and symbol, kinds in order.
constexpr std::string_view ALL_CALLS =
    R"({"tool_calls":[{"kind":"price_move","symbol":"BTC","tool":"get_fact"},)"
    R"({"kind":"price_move","symbol":"ETH","tool":"get_fact"},)"
    R"({"kind":"oi_change","symbol":"BTC","tool":"get_fact"}]})";

// Every response object writes its keys in byte order: "error" before "ok", and in a tool call
// "kind", "symbol", "tool".
constexpr std::string_view OK = R"({"ok":true})";
constexpr std::string_view VERSION_RESPONSE = R"({"version":"0.2.0"})";
constexpr std::string_view MISSING_CMD = R"({"error":"bad spec: missing \"cmd\"","ok":false})";
constexpr std::string_view NO_CONTEXT =
    R"({"error":"bad spec: no context built; call build_context first","ok":false})";

// BUILD and FACTS wrap the same FEEDS, so both must answer with CONTEXT.
const std::string BUILD = R"({"cmd":"build_context","feeds":)" + FEEDS + "}";
const std::string FACTS = R"({"cmd":"facts","feeds":)" + FEEDS + "}";
const std::string QUERY = R"({"cmd":"query","question":"why?"})";

// The spec text is spliced in unquoted, so it may be any JSON value, null included, and the reader
// alone judges it.
std::string set_spec(std::string_view spec) {
  return R"({"cmd":"set_spec","spec":)" + std::string(spec) + "}";
}

// EmptySpec is a default-constructed Engine; a build on it fails because its spec has no symbols.
enum class Start : std::uint8_t { BtcAndEth, EmptySpec };

// One request and the exact bytes expected back; each response view refers to a literal or one of
// the constants above, which outlive the test.
struct Step {
  std::string command;
  std::string_view response;
};

// Steps run in order on one engine, so each step sees the spec and stored context that the earlier
// steps left behind.
struct Case {
  const char* name;
  Start start;
  std::vector<Step> steps;
};

// BtcAndEth gives symbols BTC then ETH, lookback 2, and price moves then open interest changes;
// lookback 2 is what yields the "over the last 2 bars" texts in CONTEXT.
Engine engine_for(Start start) {
  Engine engine;
  switch (start) {
    case Start::BtcAndEth:
      engine.spec = ContextSpec{
          {"BTC", "ETH"}, 2, {FactKind::PriceMove, FactKind::OiChange}, std::string("1m")};
      break;
    case Start::EmptySpec:
      break;
  }
  return engine;
}

// Parse errors give line and column as the reader counts them. The empty text reports column 0,
// and the x after `{"cmd":"reset"} ` sits at column 17, one past the object's 15 bytes and the
// space. The whole request is parsed before dispatch, so a broken member that the command never
// reads still fails it. Only an object whose cmd is a string reaches the command names.
TEST(ApplyCommand, ResponsesOfEachCommandInTurn) {
  const Case kCases[] = {
      // Finding the command.
      {"empty text",
       Start::BtcAndEth,
       {{"", R"({"error":"parse: EOF while parsing a value at line 1 column 0","ok":false})"}}},
      {"trailing characters",
       Start::BtcAndEth,
       {{R"({"cmd":"reset"} x)",
         //                 ^ column 17
         R"({"error":"parse: trailing characters at line 1 column 17","ok":false})"}}},
      {"syntax error in a member no command reads",
       Start::BtcAndEth,
       {{R"({"cmd":"reset","x":[1,})",
         //                       ^ column 23
         R"({"error":"parse: expected value at line 1 column 23","ok":false})"}}},
      {"requests that are not objects with a string cmd",
       Start::BtcAndEth,
       {{"[]", MISSING_CMD},
        {R"("reset")", MISSING_CMD},
        {"42", MISSING_CMD},
        {"null", MISSING_CMD},
        {"{}", MISSING_CMD},
        {R"({"cmd":5})", MISSING_CMD}}},
      {"unknown names, as received and escaped in the response",
       Start::BtcAndEth,
       {{R"({"cmd":"Reset"})", R"({"error":"bad spec: unknown cmd: Reset","ok":false})"},
        {R"({"cmd":""})", R"({"error":"bad spec: unknown cmd: ","ok":false})"},
        {R"({"cmd":"a\"b\\c\u0001"})",
         R"({"error":"bad spec: unknown cmd: a\"b\\c\u0001","ok":false})"}}},
      {"the name as the reader decodes it, the last cmd counting",
       Start::BtcAndEth,
       {{"{\"cmd\":\"reset\"}\n", OK},
        {R"({"cmd":"\u0072eset"})", OK},
        {R"({"cmd":"version","cmd":"reset"})", OK},
        {R"({"cmd":"reset","feeds":null,"x":[1]})", OK}}},

      // version and reset.
      {"version whatever the state",
       Start::EmptySpec,
       {{R"({"cmd":"version"})", VERSION_RESPONSE},
        {R"({"cmd":"version","feeds":null})", VERSION_RESPONSE}}},
      {"reset drops the stored context",
       Start::BtcAndEth,
       {{R"({"cmd":"reset"})", OK},
        {BUILD, CONTEXT},
        {R"({"cmd":"reset"})", OK},
        {QUERY, NO_CONTEXT}}},

      // build_context and facts.
      {"build, then query the stored context",
       Start::BtcAndEth,
       {{BUILD, CONTEXT}, {QUERY, ALL_CALLS}}},
      {"facts is build_context by another name",
       Start::BtcAndEth,
       {{FACTS, CONTEXT}, {QUERY, ALL_CALLS}}},
      {"build errors leave the stored context",
       Start::BtcAndEth,
       {{BUILD, CONTEXT},
        {R"({"cmd":"build_context"})", R"({"error":"bad spec: missing \"feeds\"","ok":false})"},
        {R"({"cmd":"facts","feeds":null})",
         R"({"error":"parse: invalid type: null, expected a map","ok":false})"},
        {R"({"cmd":"facts","feeds":{"BTC":5}})",
         R"({"error":"parse: invalid type: integer `5`, expected struct FeedSnapshot","ok":false})"},
        {QUERY, ALL_CALLS}}},
      {"build on the empty specification",
       Start::EmptySpec,
       {{R"({"cmd":"facts"})", R"({"error":"bad spec: missing \"feeds\"","ok":false})"},
        {BUILD, R"({"error":"bad spec: at least one symbol is required","ok":false})"},
        {QUERY, NO_CONTEXT}}},

      // query.
      {"query errors",
       Start::BtcAndEth,
       {{QUERY, NO_CONTEXT},
        {R"({"cmd":"query","context":null})",
         R"({"error":"bad spec: missing string \"question\"","ok":false})"},
        {R"({"cmd":"query","question":5})",
         R"({"error":"bad spec: missing string \"question\"","ok":false})"},
        {BUILD, CONTEXT},
        {R"({"cmd":"query","question":"why?","context":null})",
         R"({"error":"parse: invalid type: null, expected struct MarketContext","ok":false})"}}},
      {"an explicit context serves one query and leaves the stored one",
       Start::BtcAndEth,
       {{R"({"cmd":"query","question":"why?","context":{"facts":[{"kind":"funding_flip",)"
         R"("symbol":"SOL","value":0.1,"magnitude":0.2,"ts":5,"human":"x"}],)"
         R"("symbols":["SOL"],"lookback":3}})",
         R"({"tool_calls":[{"kind":"funding_flip","symbol":"SOL","tool":"get_fact"}]})"},
        {QUERY, NO_CONTEXT},
        {BUILD, CONTEXT},
        {R"({"cmd":"query","question":"why?","context":{"facts":[],"symbols":[],"lookback":1}})",
         R"({"tool_calls":[]})"},
        {QUERY, ALL_CALLS}}},

      // set_spec.
      {"set_spec errors keep the specification in force",
       Start::BtcAndEth,
       {{R"({"cmd":"set_spec"})", R"({"error":"bad spec: missing \"spec\"","ok":false})"},
        {set_spec("null"),
         R"({"error":"parse: invalid type: null, expected struct ContextSpec","ok":false})"},
        {set_spec("{}"), R"({"error":"parse: missing field `symbols`","ok":false})"},
        {set_spec(R"({"symbols":[],"lookback":2,"facts":["price_move"]})"),
         R"({"error":"bad spec: at least one symbol is required","ok":false})"},
        {set_spec(R"({"symbols":["BTC"],"lookback":0,"facts":["price_move"]})"),
         R"({"error":"bad spec: lookback must be greater than zero","ok":false})"},
        {set_spec(R"({"symbols":["BTC"],"lookback":2,"facts":[]})"),
         R"({"error":"bad spec: at least one fact kind is required","ok":false})"},
        {set_spec(
             R"({"symbols":["BTC"],"lookback":2,"facts":["oi_change","price_move","oi_change"]})"),
         R"({"error":"bad spec: duplicate fact kind: OiChange","ok":false})"},
        {BUILD, CONTEXT}}},
      {"set_spec keeps the stored context and rules the next build",
       Start::BtcAndEth,
       {{BUILD, CONTEXT},
        {set_spec(R"({"symbols":["ETH"],"lookback":2,"facts":["price_move"]})"), OK},
        {QUERY, ALL_CALLS},
        {BUILD,
         R"({"facts":[{"kind":"price_move","symbol":"ETH","value":-20.0,"magnitude":20.0,"ts":2,)"
         R"("human":"ETH dropped -20.00% over the last 2 bars."}],"symbols":["ETH"],"lookback":2})"},
        {QUERY, R"({"tool_calls":[{"kind":"price_move","symbol":"ETH","tool":"get_fact"}]})"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh engine per case keeps one case's stored context or spec out of the next case.
    Engine engine = engine_for(c.start);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.command);
      // apply_command returns the whole response text and updates the engine in place; the
      // comparison is byte for byte.
      EXPECT_EQ(apply_command(engine, step.command), step.response);
    }
  }
}

}  // namespace
}  // namespace helmsar
