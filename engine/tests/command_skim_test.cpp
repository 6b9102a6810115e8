// The skim of commands that need no tree: it answers exactly where the parsed text would be a
// "reset" or a "version", declines everything else, and through the engine gives the responses
// and the state of the exact road byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/command_skim.hpp"
#include "helmsar/engine.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_reader.hpp"

namespace helmsar {
namespace {

// In these tables OK only ever stands for a parsed reset, so the engine test can read a response
// of OK as a dropped context; a case answering OK for any other command would break that reading.
constexpr std::string_view OK = R"({"ok":true})";
constexpr std::string_view VERSION_RESPONSE = R"({"version":"0.2.0"})";
// The dispatcher gives this one answer whenever the parsed root has no string "cmd": a number,
// null, an absent member, an array root or a bare string all land here, and so does "reset"
// followed by `"cmd":5`, because the later member replaces it.
constexpr std::string_view MISSING_CMD = R"({"error":"bad spec: missing \"cmd\"","ok":false})";

// What the parsed text asks for, as the dispatcher reads it.
std::optional<SkimmedCommand> exact_command(std::string_view text) {
  // Any parse failure yields nullopt, so wherever the skim answers, this full parse must also have
  // succeeded on the same text.
  auto document = json::parse_json(text);
  if (!document) return std::nullopt;
  // The lookup sees only the surviving member, because the parsed object keeps the last of
  // repeated keys; that is why "reset, then version" reads as a version here.
  const json::JsonValue* cmd = document->root().find("cmd");
  if (cmd == nullptr || !cmd->is_string()) return std::nullopt;
  if (cmd->as_string() == "reset") return SkimmedCommand::Reset;
  if (cmd->as_string() == "version") return SkimmedCommand::Version;
  return std::nullopt;
}

// Depth counts arrays only: nested(2) is "[[]]". In `{"cmd":"reset","x":` the prefix is 19 bytes,
// so nested(127) puts the 128th level, the root included, at column 19 + 127 = 146, which is the
// column the refusal reports.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// One row serves both tests: the skim's answer, and the full response apply_command must return
// for the same text.
struct Case {
  std::string name;
  std::string text;
  std::optional<SkimmedCommand> skimmed;
  std::string_view response;  // the exact road's, taken from the dispatcher before the skim
};

// The list is rebuilt on each call, so the two tests each get their own strings.
std::vector<Case> cases() {
  using enum SkimmedCommand;
  // Columns count bytes from 1 and point at the byte where reading stopped. Under "feeds" the
  // object adds a level, so a 28-byte prefix and nested(126) reach level 128 at column 28 + 126 =
  // 154.
  return {
      {"reset", R"({"cmd":"reset"})", Reset, OK},
      {"white space around", "\t{\"cmd\":\"reset\"}\r\n ", Reset, OK},
      {"version", R"({"cmd":"version"})", Version, VERSION_RESPONSE},
      // The parsed object keeps the last of repeated members.
      {"reset, then version", R"({"cmd":"reset","cmd":"version"})", Version, VERSION_RESPONSE},
      {"version, then reset", R"({"cmd":"version","cmd":"reset"})", Reset, OK},
      {"reset, then a number", R"({"cmd":"reset","cmd":5})", std::nullopt, MISSING_CMD},
      // A query ends the skim at once, though a later member names a reset.
      {"query, then reset", R"({"cmd":"query","cmd":"reset"})", std::nullopt, OK},
      {"escaped key and name", R"({"c\u006dd":"\u0072eset"})", Reset, OK},
      {"escaped version", R"({"cmd":"v\u0065rsion"})", Version, VERSION_RESPONSE},
      {"cmd not a string", R"({"cmd":5})", std::nullopt, MISSING_CMD},
      {"cmd null", R"({"cmd":null,"x":1})", std::nullopt, MISSING_CMD},
      {"no cmd", R"({"feeds":{}})", std::nullopt, MISSING_CMD},
      {"empty object", "{}", std::nullopt, MISSING_CMD},
      {"not an object", R"([{"cmd":"reset"}])", std::nullopt, MISSING_CMD},
      {"a bare string", R"("reset")", std::nullopt, MISSING_CMD},
      {"no such command", R"({"cmd":"Reset"})", std::nullopt,
       R"({"error":"bad spec: unknown cmd: Reset","ok":false})"},
      {"error before cmd", R"({"x":tru,"cmd":"reset"})",
       //                            ^ column 9
       std::nullopt, R"({"error":"parse: expected ident at line 1 column 9","ok":false})"},
      {"no colon", R"({"cmd" "reset"})",
       //                  ^ column 8
       std::nullopt, R"({"error":"parse: expected `:` at line 1 column 8","ok":false})"},
      {"trailing comma", R"({"cmd":"reset",})",
       //                                ^ column 16
       std::nullopt, R"({"error":"parse: trailing comma at line 1 column 16","ok":false})"},
      {"error after cmd", R"({"cmd":"reset","x":[1,2,}})",
       //                                           ^ column 25
       std::nullopt, R"({"error":"parse: expected value at line 1 column 25","ok":false})"},
      {"missing comma inside a member", R"({"cmd":"reset","x":{"a":1 "b":2}})", std::nullopt,
       R"({"error":"parse: expected `,` or `}` at line 1 column 27","ok":false})"},
      {"unclosed", R"({"cmd":"reset")", std::nullopt,
       R"({"error":"parse: EOF while parsing an object at line 1 column 14","ok":false})"},
      {"trailing letter", R"({"cmd":"reset"} x)",
       //                                   ^ column 17
       std::nullopt, R"({"error":"parse: trailing characters at line 1 column 17","ok":false})"},
      {"a second document", R"({"cmd":"reset"}{})", std::nullopt,
       R"({"error":"parse: trailing characters at line 1 column 16","ok":false})"},
      // With the root, 127 levels are read and the 128th refused, in a member or deeper.
      {"127 levels in a member", R"({"cmd":"reset","x":)" + nested(126) + "}", Reset, OK},
      {"128 levels in a member", R"({"cmd":"reset","x":)" + nested(127) + "}", std::nullopt,
       R"({"error":"parse: recursion limit exceeded at line 1 column 146","ok":false})"},
      {"127 levels in the feeds", R"({"cmd":"reset","feeds":{"a":)" + nested(125) + "}}", Reset,
       OK},
      {"128 levels in the feeds", R"({"cmd":"reset","feeds":{"a":)" + nested(126) + "}}",
       std::nullopt,
       R"({"error":"parse: recursion limit exceeded at line 1 column 154","ok":false})"},
      {"number out of range in the feeds",
       R"({"cmd":"reset","feeds":{"A":{"candles":[[1,1e400,2,3,4,5]]}}})", std::nullopt,
       R"({"error":"parse: number out of range at line 1 column 48","ok":false})"},
      {"numbers that underflow or leave the 64-bit ranges",
       R"({"cmd":"reset","feeds":{"A":[1e-400,-0]},"n":18446744073709551616,)"
       R"("m":-9223372036854775809})",
       Reset, OK},
      {"lone leading surrogate in the feeds", R"({"cmd":"reset","feeds":{"A":{"s":"\ud800"}}})",
       std::nullopt,
       R"({"error":"parse: unexpected end of hex escape at line 1 column 41","ok":false})"},
      {"lone trailing surrogate in the feeds", R"({"cmd":"reset","feeds":{"A":{"s":"\udc00x"}}})",
       std::nullopt,
       R"({"error":"parse: lone leading surrogate in hex escape at line 1 column 40","ok":false})"},
      {"paired surrogates in a key", R"({"cmd":"reset","feeds":{"\ud83d\ude00":{"s":"\u00e9"}}})",
       Reset, OK},
      {"a control byte in a string", "{\"cmd\":\"reset\",\"s\":\"a\x01b\"}", std::nullopt,
       R"({"error":"parse: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22","ok":false})"},
      {"a leading zero", R"({"cmd":"reset","n":01})", std::nullopt,
       R"({"error":"parse: invalid number at line 1 column 21","ok":false})"},
      // Records written tight: members of numbers are taken a run at a time, checked alike.
      {"a tight run with an escaped key",
       R"({"cmd":"reset","feeds":{"A":{"ts":1,"\u0062":2,"c":-0.5}}})", Reset, OK},
      {"a leading zero in a tight run", R"({"cmd":"reset","feeds":{"A":{"ts":1,"open":01}}})",
       std::nullopt, R"({"error":"parse: invalid number at line 1 column 45","ok":false})"},
      {"out of range in a tight run", R"({"cmd":"reset","feeds":{"A":{"ts":1,"o":-1.5e400}}})",
       std::nullopt, R"({"error":"parse: number out of range at line 1 column 48","ok":false})"},
      {"a point last in a tight run", R"({"cmd":"reset","feeds":{"A":{"ts":1,"b":2.}}})",
       std::nullopt, R"({"error":"parse: invalid number at line 1 column 43","ok":false})"},
      {"a bare minus in a tight run", R"({"cmd":"reset","feeds":{"A":{"ts":1,"b":-}}})",
       std::nullopt, R"({"error":"parse: invalid number at line 1 column 42","ok":false})"},
      {"a misspelt literal after a tight run", R"({"cmd":"reset","feeds":{"A":{"ts":1,"b":tru}}})",
       std::nullopt, R"({"error":"parse: expected ident at line 1 column 44","ok":false})"},
      {"a trailing comma after a tight run", R"({"cmd":"reset","feeds":{"A":{"ts":1,"b":2,}}})",
       std::nullopt, R"({"error":"parse: trailing comma at line 1 column 43","ok":false})"},
  };
}

// Declines are compared too: a text that parses as a reset or a version may still be declined when
// the skim stops early, as with the query that comes first in "query, then reset".
TEST(CommandSkim, AnswersOnlyWhatTheParsedTextAsksFor) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // skim_command takes the raw text and builds no tree; its result is compared only with the
    // table.
    const std::optional<SkimmedCommand> skimmed = skim_command(c.text);
    EXPECT_EQ(skimmed, c.skimmed);
    // Only an answer is checked against the full parse: a wrong decline shows in the comparison
    // above, but a wrong answer would give a response the parsed text never asked for.
    if (skimmed) {
      EXPECT_EQ(skimmed, exact_command(c.text));
    }
  }
}

// Each case needs a stored context, so that a reset visibly drops it and every other outcome
// visibly keeps it. ETH is listed but has no snapshot, which the build accepts.
Engine engine_with_context() {
  Engine engine;
  engine.spec = ContextSpec{{"BTC", "ETH"}, 2, {FactKind::PriceMove}, std::nullopt};
  // The response text is kept only for the failure message below.
  const std::string built = *apply_command(
      engine,
      R"({"cmd":"build_context","feeds":{"BTC":{"symbol":"BTC","candles":[[1,100,100,100,100,1],)"
      R"([2,103,103,103,103,1]]}}})");
  // ADD_FAILURE rather than an assertion, because an assertion cannot stop a function that returns
  // a value; the engine comes back either way and the callers' checks then fail.
  if (!engine.last_context) ADD_FAILURE() << "no context built: " << built;
  return engine;
}

// Every response is compared byte for byte with the table's, whichever road the engine takes
// inside.
TEST(CommandSkim, TheEngineAnswersAndChangesAsOnTheExactRoad) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh engine per case keeps one case's reset from changing what the next case sees.
    Engine engine = engine_with_context();
    EXPECT_EQ(apply_command(engine, c.text), c.response);
    // Only a reset drops the stored context; a failure keeps it.
    EXPECT_EQ(engine.last_context.has_value(), c.response != OK);
  }
}

// Feeds of many snapshots, so that a text of `bytes` or more goes through the parallel feeds road
// first under a spec of two symbols.
std::string large_command(std::string_view cmd, std::size_t bytes, std::string_view last = "") {
  std::string text = R"({"cmd":)" + std::string(cmd) + R"(,"feeds":{)";
  // Each snapshot carries two candles, so the texts hold real feed data and not just filler.
  const std::string candles = R"([1,100.5,101.25,99.75,100.0,12.5],[2,100,103,99,103,7])";
  // The size is checked before each snapshot is appended, so the text ends up to one snapshot past
  // `bytes`, plus `last` and the two closing braces.
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    // A comma goes before every snapshot but the first.
    if (i != 0) text += ',';
    text += "\"S" + std::to_string(i) + R"(":{"symbol":"S)" + std::to_string(i) +
            R"(","candles":[)" + candles + "]}";
  }
  // `last` lands inside the feeds object after the final snapshot, so it must begin with a comma.
  // Placing a fault there puts it far behind the cmd member at the front.
  text += last;
  // Closes the feeds object and then the root.
  text += "}}";
  return text;
}

// The exact road's error response for a text that fails to parse.
std::string parse_error_response(std::string_view text) {
  // The expected failure comes from the same parser, because in a generated text of about 1.5 MiB
  // the failing column depends on the exact length produced.
  auto document = json::parse_json(text);
  // A text that parses here means the case itself is wrong; the empty return then also fails the
  // comparison with the engine's answer.
  if (document) {
    ADD_FAILURE() << "the text parses";
    return {};
  }
  std::string message;
  // format_json_error writes the description followed by its " at line L column C" part, and the
  // wrapper below gives it the shape of the parse errors in the cases table.
  format_json_error(document.error(), message);
  return R"({"error":"parse: )" + message + R"(","ok":false})";
}

TEST(CommandSkim, LargeTextsThroughTheEngine) {
  // MIB + MIB / 2 is 1,572,864 bytes, the target length given to large_command.
  constexpr std::size_t MIB = std::size_t{1} << 20;
  struct Large {
    std::string_view name;
    std::string text;
    bool parses;
    std::string_view response;  // when it parses
  };
  // Three texts parse and two fail only in their last snapshot. A skim that answered as soon as it
  // met the cmd member would wrongly give OK for the two failing texts.
  const Large kLarge[] = {
      {"reset", large_command(R"("reset")", MIB + MIB / 2), true, OK},
      {"version", large_command(R"("version")", MIB + MIB / 2), true, VERSION_RESPONSE},
      {"escaped reset", large_command(R"("\u0072eset")", MIB + MIB / 2), true, OK},
      {"reset, out of range in the last snapshot",
       large_command(R"("reset")", MIB + MIB / 2, R"(,"Z":{"x":[1e999]})"), false, ""},
      {"reset, a lone surrogate in the last snapshot",
       large_command(R"("reset")", MIB + MIB / 2, R"(,"Z":{"x":"\udfff"})"), false, ""},
  };
  for (const Large& c : kLarge) {
    SCOPED_TRACE(c.name);
    Engine engine = engine_with_context();
    // A text that fails to parse always gets the parser's own error, never OK, so the context
    // check below expects it kept.
    const std::string expected = c.parses ? std::string(c.response) : parse_error_response(c.text);
    EXPECT_EQ(apply_command(engine, c.text), expected);
    // A reset (plain or escaped) must drop the context built above, and a version must keep it.
    EXPECT_EQ(engine.last_context.has_value(), expected != OK);
  }
}

}  // namespace
}  // namespace helmsar
