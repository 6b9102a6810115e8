// The specification readers (from text with positions, from a parsed value without) and the
// checks a specification must pass, all by their exact texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/context_spec.hpp"
#include "json/json_reader.hpp"
#include "json/scanner.hpp"
#include "spec/context_spec_text_route.hpp"
#include "spec/context_spec_value_route.hpp"

namespace helmsar {
namespace {

using namespace std::string_literals;

// The list of accepted names follows the order of ALL_FACT_KINDS, and unknown-variant messages on
// both routes end with it; the text route then appends its position.
constexpr std::string_view ALL_KINDS_EXPECTED =
    "expected one of `price_move`, `orderbook_imbalance`, `liquidation_cluster`, "
    "`funding_flip`, `oi_change`, `volatility_spike`";

// The display text of a failed read ("... at line L column C" on the text route), or "ok".
std::string text_outcome(std::string_view text) {
  // The text route reads straight from the characters, so every failure carries the position where
  // reading stopped.
  auto spec = parse_context_spec(text);
  if (spec) return "ok";
  EXPECT_GE(spec.error().line, 1u);
  std::string shown;
  // format_json_error appends " at line L column C" to the description, and the tables are written
  // in that form.
  format_json_error(spec.error(), shown);
  return shown;
}

// Two steps: the general reader builds a tree first, then read_context_spec reads the
// specification from its root, so a syntax error can never reach the second step.
std::expected<ContextSpec, JsonError> read_from_value(std::string_view text) {
  auto document = json::parse_json(text);
  // The value route takes only texts that parse, so a case that does not parse is a mistake in the
  // table; the error is still returned, which also fails the outcome comparison.
  if (!document) {
    ADD_FAILURE() << "test text is not JSON: " << text;
    return std::unexpected(document.error());
  }
  return read_context_spec(document->root());
}

// Value-route failures have no position: line and column must both be zero, and only the bare
// description is compared.
std::string value_outcome(std::string_view text) {
  auto spec = read_from_value(text);
  if (spec) return "ok";
  EXPECT_EQ(spec.error().line, 0u);
  EXPECT_EQ(spec.error().column, 0u);
  return spec.error().description;
}

// One row of expected results: a text and its shown failure, or "ok". The same type serves the
// text, value and validation tables.
struct Case {
  std::string text;
  std::string outcome;  // the shown failure, or "ok"
};

// ---- Text route ----

const std::string SPEC_HEAD = R"({"symbols":[],"lookback":5,"facts":)";

// Columns count bytes from 1 and name the last byte read before the failure. For
// `{"lookback":1,"facts":["oi_change"]}` the closing brace is byte 36, hence "column 36"; for
// `"[[],5,[],5]"` the wrong 5 is byte 10.
const Case kTextCases[] = {
    // Missing fields are reported at the closing brace, in declaration order.
    {R"({"lookback":1,"facts":["oi_change"]})", "missing field `symbols` at line 1 column 36"},
    {"{ }", "missing field `symbols` at line 1 column 3"},
    {"{\n\"lookback\":1\n}", "missing field `symbols` at line 3 column 1"},
    {R"({"symbols":[],"facts":[]})", "missing field `lookback` at line 1 column 25"},
    {R"({"symbols":[],"lookback":1})", "missing field `facts` at line 1 column 27"},
    {R"({"facts":[],"lookback":1,"symbols":[],"timeframe":null})", "ok"},
    // A repeated known key fails before its value, after the key and the white space behind it.
    {R"({"facts":["oi_change"],"facts":[]})", "duplicate field `facts` at line 1 column 30"},
    {R"({"timeframe":null,"timeframe" :"1h"})", "duplicate field `timeframe` at line 1 column 30"},
    {R"({"symbols":[],"symbols":5})", "duplicate field `symbols` at line 1 column 23"},
    {R"({"x":1,"x":[{}],"symbols":[],"lookback":5,"facts":[]})", "ok"},
    // Array form.
    {"[]", "invalid length 0, expected struct ContextSpec with 4 elements at line 1 column 2"},
    {"[[]]", "invalid length 1, expected struct ContextSpec with 4 elements at line 1 column 4"},
    {"[[],5]", "invalid length 2, expected struct ContextSpec with 4 elements at line 1 column 6"},
    {"[[],5,[]]", "ok"},
    {"[[],5,[],null]", "ok"},
    {R"([[],5,[],"1h"])", "ok"},
    {"[[],5,[],null,1]", "trailing characters at line 1 column 15"},
    {"[[],5,[],null,]", "trailing comma at line 1 column 15"},
    {"[[],5,[],null 1]", "trailing characters at line 1 column 15"},
    {"[[],5,[],null,", "trailing characters at line 1 column 14"},
    {"[[],5,[],null", "EOF while parsing a list at line 1 column 13"},
    {"[[],5,[],]", "trailing comma at line 1 column 10"},
    {"[[],5,[] 1]", "expected `,` or `]` at line 1 column 10"},
    {"[[],5", "EOF while parsing a list at line 1 column 5"},
    {"[", "EOF while parsing a list at line 1 column 1"},
    {"[[],5,[],5]", "invalid type: integer `5`, expected a string at line 1 column 10"},
    // Only white space may follow.
    {SPEC_HEAD + "[]} x", "trailing characters at line 1 column 40"},
    {SPEC_HEAD + "[]} \t\r\n \n", "ok"},
    // Lookback.
    {R"({"symbols":[],"lookback":5.0,"facts":[]})",
     "invalid type: floating point `5.0`, expected u32 at line 1 column 28"},
    {R"({"symbols":[],"lookback":-1,"facts":[]})",
     "invalid value: integer `-1`, expected u32 at line 1 column 27"},
    {R"({"symbols":[],"lookback":4294967296,"facts":[]})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
    {R"({"symbols":[],"lookback":4294967295,"facts":[]})", "ok"},
    {R"({"symbols":[],"lookback":-0,"facts":[]})",
     "invalid type: floating point `-0.0`, expected u32 at line 1 column 27"},
    {R"({"symbols":[],"lookback":"5","facts":[]})",
     "invalid type: string \"5\", expected u32 at line 1 column 28"},
    // An array or object found where another kind is due counts up to the byte before it.
    {R"({"symbols":[],"lookback":[5],"facts":[]})",
     "invalid type: sequence, expected u32 at line 1 column 25"},
    {R"({"symbols":{},"lookback":5,"facts":[]})",
     "invalid type: map, expected a sequence at line 1 column 11"},
    {R"({"symbols":["a",["b"]]})", "invalid type: sequence, expected a string at line 1 column 16"},
    {R"({"symbols":[],"lookback":5,"facts":[],"timeframe":{}})",
     "invalid type: map, expected a string at line 1 column 50"},
    {R"({"symbols":[],"lookback":5,"facts":[],"timeframe":7})",
     "invalid type: integer `7`, expected a string at line 1 column 51"},
    // The first wrong member in the order of the text decides.
    {R"({"symbols":5,"lookback":-1,"facts":[]})",
     "invalid type: integer `5`, expected a sequence at line 1 column 12"},
    {R"({"symbols":null})", "invalid type: null, expected a sequence at line 1 column 15"},
    {R"({"symbols":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 17"},
    // Kinds.
    {SPEC_HEAD + R"(["PriceMove"]})",
     "unknown variant `PriceMove`, "s + std::string(ALL_KINDS_EXPECTED) + " at line 1 column 47"},
    {SPEC_HEAD + "[5]}", "expected value at line 1 column 37"},
    {SPEC_HEAD + "[{}]}", "expected value at line 1 column 38"},
    {SPEC_HEAD + R"([{"price_move":null,"oi_change":null}]})",
     "expected value at line 1 column 54"},
    {SPEC_HEAD + R"([{"price_move":1}]})",
     "invalid type: integer `1`, expected unit at line 1 column 51"},
    {SPEC_HEAD + R"([{"price_move":[]}]})",
     "invalid type: sequence, expected unit at line 1 column 50"},
    {SPEC_HEAD + R"([{"price_move":nul}]})", "expected ident at line 1 column 54"},
    {SPEC_HEAD + R"([{"price_move"null}]})", "expected `:` at line 1 column 50"},
    {SPEC_HEAD + R"([{"PriceMove":1}]})",
     "unknown variant `PriceMove`, "s + std::string(ALL_KINDS_EXPECTED) + " at line 1 column 48"},
    {SPEC_HEAD + R"([{5:null}]})", "key must be a string at line 1 column 38"},
    {SPEC_HEAD + R"(["price_move",{"oi_change":null}]})", "ok"},
    {SPEC_HEAD + R"(["price_move",]})", "trailing comma at line 1 column 50"},
    {SPEC_HEAD + R"(["price_move" "oi_change"]})", "expected `,` or `]` at line 1 column 50"},
    {SPEC_HEAD + "null}", "invalid type: null, expected a sequence at line 1 column 39"},
    {SPEC_HEAD + "[\"price_move\",{", "EOF while parsing an object at line 1 column 50"},
    {SPEC_HEAD + "[\"price_move\",", "EOF while parsing a value at line 1 column 49"},
    {SPEC_HEAD + "[", "EOF while parsing a list at line 1 column 36"},
    // The top level.
    {"5", "invalid type: integer `5`, expected struct ContextSpec at line 1 column 1"},
    {R"( "abc" )", "invalid type: string \"abc\", expected struct ContextSpec at line 1 column 6"},
    {"null", "invalid type: null, expected struct ContextSpec at line 1 column 4"},
    {"", "EOF while parsing a value at line 1 column 0"},
    {"\xC2\xA0{}", "expected value at line 1 column 1"},
    {"x", "expected value at line 1 column 1"},
    {"{", "EOF while parsing an object at line 1 column 1"},
    {"{5}", "key must be a string at line 1 column 2"},
    {R"({"symbols" 5})", "expected `:` at line 1 column 12"},
    {R"({"symbols":[],})", "trailing comma at line 1 column 15"},
    {R"({"symbols":[] "lookback":1})", "expected `,` or `}` at line 1 column 15"},
    {R"({"symbols":[],)", "EOF while parsing a value at line 1 column 14"},
    // A member under another key is read for its syntax only, at any depth.
    {R"({"other":[1,{"a":tru}]})", "expected ident at line 1 column 21"},
    {R"({"other":1e999,"symbols":[],"lookback":5,"facts":[]})", "ok"},
    // Later members are not looked at once a field has failed.
    {R"({"lookback":-1,"other":[)",
     "invalid value: integer `-1`, expected u32 at line 1 column 14"},
};

// Only the text route is checked here; the value route has its own table further down.
TEST(ParseContextSpec, Texts) {
  for (const Case& c : kTextCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_outcome(c.text), c.outcome);
  }
}

TEST(ParseContextSpec, ReadsTheFieldsAsGiven) {
  auto spec = parse_context_spec(
      "\n {\"timeframe\":\"1\\u0068\",\"symbols\":[\"B\\\"TC\",\"\",\"B\\\"TC\"],"
      "\"skip\":{\"deep\":[[[]]]},\"lookback\":4294967295,"
      "\"facts\":[\"oi_change\",{\"price_move\" : null},\"oi_change\"]}\r\n");
  ASSERT_TRUE(spec) << spec.error().description;
  // The two spellings of a kind, the bare string and the single-key map with a null value, must
  // read as the same FactKind, and the repeated OiChange stays in the list.
  const ContextSpec expected{{"B\"TC", "", "B\"TC"},
                             4294967295u,
                             {FactKind::OiChange, FactKind::PriceMove, FactKind::OiChange},
                             "1h"};
  // Duplicates pass here; only validate_spec rejects a repeated kind.
  EXPECT_EQ(*spec, expected);

  // In the array form the order is fixed: symbols, lookback, facts, then an optional timeframe,
  // where null reads as no timeframe.
  auto array = parse_context_spec(R"([["ETH"],3,["volatility_spike"],null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (ContextSpec{{"ETH"}, 3, {FactKind::VolatilitySpike}, std::nullopt}));
}

// A million levels is far beyond the 128-level refusal that json::parse_json gives in the skim
// tests, so this passes only if skipping an unknown member keeps no such depth limit.
TEST(ParseContextSpec, SkipsAMemberNestedAMillionLevelsDeep) {
  constexpr std::size_t DEPTH = 1'000'000;
  std::string text = R"({"deep":)";
  // Arrays alternate with single-key objects, so both kinds of bracket are skipped at depth. Even
  // i opens "[" and odd i opens `{"k":`.
  for (std::size_t i = 0; i < DEPTH; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += "0";
  // Counting i back down closes the levels in the reverse order of opening, so each bracket
  // matches its opener.
  for (std::size_t i = DEPTH; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
  text += R"(,"symbols":["a"],"lookback":1,"facts":["oi_change"]})";
  auto spec = parse_context_spec(text);
  ASSERT_TRUE(spec) << spec.error().description;
  EXPECT_EQ(spec->symbols, std::vector<std::string>{"a"});
}

// The 256 MiB string and the array holding one integer of 2^20 digits are both unknown members.
// They are read for syntax only, so the integer's size is never checked, and the repeated "blob"
// key raises no duplicate error because only known fields are tracked.
TEST(ParseContextSpec, SkipsAVeryLongMember) {
  std::string text = R"({"blob":")";
  text.append(std::size_t{256} << 20, 'x');
  text += R"(","symbols":["a"],"lookback":1,"facts":["oi_change"],"blob":[)";
  text.append(std::size_t{1} << 20, '1');
  text += "]}";
  auto spec = parse_context_spec(text);
  ASSERT_TRUE(spec) << spec.error().description;
  EXPECT_EQ(spec->lookback, 1u);
}

// parse_fact_kinds works on a shared Scanner and not on a whole text, so it must stop exactly
// after the list and leave the rest for its caller.
TEST(ParseFactKinds, LeavesTheScannerJustAfterTheList) {
  const std::string text = R"( ["funding_flip" , {"liquidation_cluster":null}] ,"rest")";
  json::Scanner scanner(text);
  auto kinds = parse_fact_kinds(scanner);
  ASSERT_TRUE(kinds) << kinds.error().description;
  EXPECT_EQ(*kinds, (std::vector<FactKind>{FactKind::FundingFlip, FactKind::LiquidationCluster}));
  // The text holds a single ']', so the expected offset is the byte just after the list, before
  // the white space and comma that follow it.
  EXPECT_EQ(scanner.offset(), text.find(']') + 1);
}

// The six names in ALL_FACT_KINDS order must read as exactly that sequence, which ties each text
// name to its enum value.
TEST(ParseFactKinds, NamesEveryKindInValueOrder) {
  json::Scanner scanner(
      R"(["price_move","orderbook_imbalance","liquidation_cluster","funding_flip","oi_change",)"
      R"("volatility_spike"])");
  auto kinds = parse_fact_kinds(scanner);
  ASSERT_TRUE(kinds);
  EXPECT_EQ(*kinds, std::vector<FactKind>(ALL_FACT_KINDS.begin(), ALL_FACT_KINDS.end()));
}

// ---- Value route ----

const Case kValueCases[] = {
    {R"({"lookback":1,"facts":["oi_change"]})", "missing field `symbols`"},
    {R"({"symbols":[],"facts":[]})", "missing field `lookback`"},
    {R"({"symbols":[],"lookback":1})", "missing field `facts`"},
    {R"({"symbols":[],"lookback":5.0,"facts":[]})",
     "invalid type: floating point `5.0`, expected u32"},
    {R"({"symbols":[],"lookback":4294967296,"facts":[]})",
     "invalid value: integer `4294967296`, expected u32"},
    {R"({"symbols":[],"lookback":4294967295,"facts":[]})", "ok"},
    {SPEC_HEAD + R"(["PriceMove"]})",
     "unknown variant `PriceMove`, "s + std::string(ALL_KINDS_EXPECTED)},
    // Members are visited in key byte order: "facts", "lookback", "symbols", "timeframe".
    {R"({"symbols":5,"lookback":-1,"facts":[]})", "invalid value: integer `-1`, expected u32"},
    {R"({"timeframe":1,"symbols":5})", "invalid type: integer `5`, expected a sequence"},
    {R"({"timeframe":1,"facts":[5],"lookback":-1})",
     "invalid type: integer `5`, expected string or map"},
    {R"({"symbols":[],"lookback":5,"facts":[],"timeframe":1})",
     "invalid type: integer `1`, expected a string"},
    {R"({"symbols":[],"lookback":5,"facts":[],"timeframe":null})", "ok"},
    {R"({"symbols":5,"symbols":[],"lookback":5,"facts":[],"facts":[]})", "ok"},
    // Array form.
    {"[[],5,[],null,1]", "invalid length 5, expected fewer elements in array"},
    {"[[],5,[],5,1]", "invalid type: integer `5`, expected a string"},
    {"[[],5]", "invalid length 2, expected struct ContextSpec with 4 elements"},
    {"[]", "invalid length 0, expected struct ContextSpec with 4 elements"},
    {"[[],5,[]]", "ok"},
    // Kinds.
    {SPEC_HEAD + "[5]}", "invalid type: integer `5`, expected string or map"},
    {SPEC_HEAD + "[null]}", "invalid type: null, expected string or map"},
    {SPEC_HEAD + "[{}]}", "invalid value: map, expected map with a single key"},
    {SPEC_HEAD + R"([{"price_move":null,"oi_change":null}]})",
     "invalid value: map, expected map with a single key"},
    {SPEC_HEAD + R"([{"price_move":1}]})", "invalid type: integer `1`, expected unit"},
    {SPEC_HEAD + R"([{"PriceMove":1}]})",
     "unknown variant `PriceMove`, "s + std::string(ALL_KINDS_EXPECTED)},
    {SPEC_HEAD + R"([{"price_move":null}]})", "ok"},
    {SPEC_HEAD + "{}}", "invalid type: map, expected a sequence"},
    // The top level.
    {"5", "invalid type: integer `5`, expected struct ContextSpec"},
    {"null", "invalid type: null, expected struct ContextSpec"},
    {R"("spec")", "invalid type: string \"spec\", expected struct ContextSpec"},
};

// Each text is first parsed whole and then read from the tree; see read_from_value.
TEST(ReadContextSpec, Texts) {
  for (const Case& c : kValueCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_outcome(c.text), c.outcome);
  }
}

// The tree keeps the last of repeated keys, so the value route raises no duplicate error and reads
// the second symbols and facts. The text route instead fails at the second key.
TEST(ReadContextSpec, ARepeatedKeyKeepsItsLastValue) {
  auto spec =
      read_from_value(R"({"symbols":["a"],"facts":["price_move"],"lookback":2,"symbols":["b","c"],)"
                      R"("facts":[{"oi_change":null}]})");
  ASSERT_TRUE(spec) << spec.error().description;
  EXPECT_EQ(*spec, (ContextSpec{{"b", "c"}, 2, {FactKind::OiChange}, std::nullopt}));
}

// ---- Where the routes differ ----

struct RoutePair {
  // The text-route outcome, with its position.
  std::string text;
  std::string text_route;
  // The value-route outcome, without a position.
  std::string value_route;
};

// The text route reads members in the order of the text and stops at the first problem, even a
// purely syntactic one inside facts. The value route sees only a finished tree, visits members in
// key byte order, and phrases shape errors in terms of values.
const RoutePair kRouteDifferences[] = {
    {R"({"facts":[],"facts":[]})", "duplicate field `facts` at line 1 column 19",
     "missing field `symbols`"},
    {R"({"symbols":5,"lookback":-1,"facts":[]})",
     "invalid type: integer `5`, expected a sequence at line 1 column 12",
     "invalid value: integer `-1`, expected u32"},
    {"[[],5,[],null,1]", "trailing characters at line 1 column 15",
     "invalid length 5, expected fewer elements in array"},
    {SPEC_HEAD + "[5]}", "expected value at line 1 column 37",
     "invalid type: integer `5`, expected string or map"},
    {SPEC_HEAD + "[{}]}", "expected value at line 1 column 38",
     "invalid value: map, expected map with a single key"},
    {"[[],5]", "invalid length 2, expected struct ContextSpec with 4 elements at line 1 column 6",
     "invalid length 2, expected struct ContextSpec with 4 elements"},
};

// Both routes read every text here successfully as JSON, so each difference comes from how the
// specification is read and not from the syntax.
TEST(ContextSpecRoutes, DifferWhereTheyMust) {
  for (const RoutePair& c : kRouteDifferences) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_outcome(c.text), c.text_route);
    EXPECT_EQ(value_outcome(c.text), c.value_route);
  }
}

// Every order of the four members, each with an unknown member before it, and the array form:
// both routes read the same specification.
TEST(ContextSpecRoutes, AgreeOnEveryMemberOrder) {
  // These member texts and the expected value are shared by all 24 orders and by the array form
  // below.
  const std::array<std::string, 4> members = {R"("symbols":["BTC","","BTC"])", R"("lookback":7)",
                                              R"("facts":["funding_flip",{"oi_change":null}])",
                                              R"("timeframe":"4h")"};
  const ContextSpec expected{
      {"BTC", "", "BTC"}, 7, {FactKind::FundingFlip, FactKind::OiChange}, "4h"};
  // Starting from the sorted order, next_permutation visits all 24 orders before returning false.
  std::array<std::size_t, 4> order = {0, 1, 2, 3};
  do {
    for (bool with_unknown : {false, true}) {
      std::string text = "{";
      for (std::size_t i : order) {
        // The decoy holds a nested "symbols" key and a differently cased "Symbols", so only an
        // exact top-level key may fill a field.
        if (with_unknown) text += R"("zz":[{"symbols":1}],"Symbols":null,)";
        text += members[i] + ",";
      }
      // The trailing comma left by the loop becomes the closing brace.
      text.back() = '}';
      SCOPED_TRACE(text);
      auto from_text = parse_context_spec(text);
      auto from_value = read_from_value(text);
      ASSERT_TRUE(from_text) << from_text.error().description;
      ASSERT_TRUE(from_value) << from_value.error().description;
      EXPECT_EQ(*from_text, expected);
      EXPECT_EQ(*from_value, expected);
    }
  } while (std::next_permutation(order.begin(), order.end()));
  // The array form lists the same four values by position and must give the same specification on
  // both routes.
  const std::string array = R"([["BTC","","BTC"],7,["funding_flip",{"oi_change":null}],"4h"])";
  EXPECT_EQ(parse_context_spec(array).value(), expected);
  EXPECT_EQ(read_from_value(array).value(), expected);
}

// ---- Validation ----

const Case kValidationCases[] = {
    {R"({"symbols":[],"lookback":0,"facts":[]})", "at least one symbol is required"},
    {R"({"symbols":[""],"lookback":0,"facts":["oi_change"]})",
     "lookback must be greater than zero"},
    {R"({"symbols":[""],"lookback":1,"facts":[]})", "at least one fact kind is required"},
    {R"({"symbols":["a"],"lookback":1,"facts":["oi_change","price_move","oi_change","price_move"]})",
     "duplicate fact kind: OiChange"},
    {R"({"symbols":["a"],"lookback":1,"facts":["price_move",{"price_move":null}]})",
     "duplicate fact kind: PriceMove"},
    {R"({"symbols":["a"],"lookback":1,"facts":["volatility_spike","oi_change","funding_flip",)"
     R"("liquidation_cluster","orderbook_imbalance","price_move"]})",
     "ok"},
    {R"({"symbols":["a"],"lookback":1,"facts":["volatility_spike","oi_change","funding_flip",)"
     R"("liquidation_cluster","orderbook_imbalance","price_move","liquidation_cluster"]})",
     "duplicate fact kind: LiquidationCluster"},
    {R"({"symbols":["",""],"lookback":4294967295,"facts":["funding_flip"],"timeframe":""})", "ok"},
};

// Both routes must read each text, so any failure below comes from validate_spec. Checks run in a
// fixed order (symbols, lookback, facts, then repeats), so the first case reports symbols although
// its lookback is also 0. Kinds are named by enum name, and the first kind met a second time is
// the one reported.
TEST(ValidateSpec, Messages) {
  for (const Case& c : kValidationCases) {
    SCOPED_TRACE(c.text);
    // Both reads are collected before checking, so each case runs once through each route.
    for (auto spec : {parse_context_spec(c.text), read_from_value(c.text)}) {
      ASSERT_TRUE(spec) << spec.error().description;
      auto checked = validate_spec(*spec);
      if (c.outcome == "ok") {
        // A passing spec may still have empty or repeated symbols, an empty timeframe and the
        // largest lookback.
        EXPECT_TRUE(checked) << checked.error().message;
      } else {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().kind, EngineErrorKind::BadSpec);
        EXPECT_EQ(checked.error().message, c.outcome);
      }
    }
  }
}

// A default ContextSpec has no symbols, and that check runs first, so its message is the one
// reported.
TEST(ValidateSpec, TheEmptySpecificationFailsItsFirstCheck) {
  auto checked = validate_spec(ContextSpec{});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "at least one symbol is required");
}

}  // namespace
}  // namespace helmsar
