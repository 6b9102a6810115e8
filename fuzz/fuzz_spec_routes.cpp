// Fuzzes the specification's text route (parse_context_spec) against its value route (the text
// parsed into a JsonValue, then read_context_spec). Where both read a specification it must be the
// same one; where both fail, the descriptions must be the same once the text route's position is
// left aside, except where the routes differ by design:
//
//  - The value route reads a value the command parse has already accepted as a whole, so it never
//    runs on a text that does not parse. The text route only checks the syntax of a value under an
//    unknown key: it may accept a text whose parse fails, but only for what that check leaves out
//    (nesting depth, number range and surrogate pairs).
//  - The text route visits the members of an object in the order of the text and refuses a field
//    given twice ("duplicate field"); the value route sees each key once, with its last value, in
//    byte order of the keys. Both orders are compared by rewriting the parsed value as compact
//    text, with its keys in byte order: the text route on that text must agree with the value
//    route. On the input itself, the text route must report what its members in the order of the
//    text give, each read alone.
//  - An array form of five or more elements whose four fields read: "trailing characters" on the
//    text route, "invalid length N, expected fewer elements in array" on the value route.
//  - A kind that is neither a string nor an object with one member: "expected value" on the text
//    route (after reading the first member of an object with several, whose own failure, if any,
//    comes first), the invalid type expecting "string or map" or the invalid value expecting
//    "map with a single key" on the value route. A kind object that repeats its key has several
//    members to the text route and one to the value route, and the first member of a kind object
//    is first in the order of the text, so on the input itself these differences are judged by
//    the text route on the "facts" value as written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "helmsar/context_spec.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "spec/context_spec_value_route.hpp"

namespace {

using helmsar::ContextSpec;
using helmsar::JsonError;
using helmsar::fuzz::fail;
using helmsar::json::JsonValue;
using Outcome = std::expected<ContextSpec, JsonError>;

constexpr std::array<std::string_view, 4> FIELD_NAMES = {"symbols", "lookback", "facts",
                                                         "timeframe"};

std::string show(const Outcome& outcome) {
  std::string out;
  if (!outcome) {
    out = "error: ";
    helmsar::format_json_error(outcome.error(), out);
    return out;
  }
  out = "symbols:";
  for (const std::string& symbol : outcome->symbols) out += " [" + symbol + "]";
  out += "\nlookback: " + std::to_string(outcome->lookback) + "\nfacts:";
  for (const helmsar::FactKind kind : outcome->facts)
    out += ' ' + std::to_string(static_cast<int>(kind));
  out += "\ntimeframe: " + (outcome->timeframe ? "[" + *outcome->timeframe + "]" : "none");
  return out;
}

[[noreturn]] void differ(std::string_view message, std::string_view text, std::string_view a_name,
                         const Outcome& a, std::string_view b_name, const Outcome& b) {
  std::string detail(text);
  detail += "\n-- ";
  detail += a_name;
  detail += ":\n" + show(a) + "\n-- ";
  detail += b_name;
  detail += ":\n" + show(b);
  fail(message, detail);
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error().description == b.error().description;
}

std::string written(const JsonValue& value) {
  std::string out;
  helmsar::json::write_json(value, out);
  return out;
}

// ---- The designed differences between the routes ----

// The first kind of a "facts" list that the value route refuses by its shape alone.
const JsonValue* misshapen_kind(const JsonValue& root) {
  const JsonValue* facts = nullptr;
  if (root.is_object()) {
    facts = root.find("facts");
  } else if (root.is_array() && root.as_array().size() >= 3) {
    facts = &root.as_array()[2];
  }
  if (facts == nullptr || !facts->is_array()) return nullptr;
  for (const JsonValue& kind : facts->as_array()) {
    if (!kind.is_string() && !(kind.is_object() && kind.as_object().size() == 1)) return &kind;
  }
  return nullptr;
}

// What the text route says of a kind the value route refuses by its shape. It reads the first
// member of an object with several and fails on it as on a one-member object, or else at the
// comma with "expected value".
std::string text_route_misshapen_kind(const JsonValue& kind) {
  if (!kind.is_object() || kind.as_object().empty()) return "expected value";
  const helmsar::json::JsonMember& first = kind.as_object().front();
  std::string alone = "[[],0,[{";
  helmsar::json::write_json_string(first.key.as_string(), alone);
  alone += ':';
  helmsar::json::write_json(first.value, alone);
  alone += "}]]";
  const Outcome read = helmsar::parse_context_spec(alone);
  return read ? "expected value" : read.error().description;
}

// Whether two failures on the same value, the text route's on its canonical text, differ only as
// the routes are meant to.
bool designed_difference(const JsonValue& root, std::string_view text_error,
                         std::string_view value_error) {
  if (root.is_array() && root.as_array().size() >= 5) {
    const std::string too_long = "invalid length " + std::to_string(root.as_array().size()) +
                                 ", expected fewer elements in array";
    if (value_error == too_long) return text_error == "trailing characters";
  }
  const JsonValue* kind = misshapen_kind(root);
  if (kind == nullptr) return false;
  const bool value_side = kind->is_object()
                              ? value_error == "invalid value: map, expected map with a single key"
                              : value_error.starts_with("invalid type: ") &&
                                    value_error.ends_with(", expected string or map");
  return value_side && text_error == text_route_misshapen_kind(*kind);
}

// The text reader only checks the syntax of a value under an unknown key; these are the parse
// failures that lie beyond syntax.
bool beyond_syntax(std::string_view parse_error) {
  return parse_error == "recursion limit exceeded" || parse_error == "number out of range" ||
         parse_error == "lone leading surrogate in hex escape" ||
         parse_error == "unexpected end of hex escape";
}

// ---- The text route's member order ----

struct TextPart {
  std::string key;         // decoded; empty for an array element
  std::string_view value;  // as written, white space after it included
};

// The members of an object text, or the elements of an array text, in their order, repeats
// included. The text is known to parse, so only strings and brackets need following.
std::vector<TextPart> parts_in_text_order(std::string_view text) {
  std::vector<TextPart> parts;
  std::size_t at = text.find_first_of("{[");
  const bool object = text[at] == '{';
  ++at;
  auto skip_ws = [&] {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  };
  auto skip_string = [&] {
    for (++at; text[at] != '"'; ++at) {
      if (text[at] == '\\') ++at;
    }
    ++at;
  };
  for (;;) {
    skip_ws();
    if (text[at] == '}' || text[at] == ']') return parts;
    TextPart part;
    if (object) {
      const std::size_t key_begin = at;
      skip_string();
      auto key = helmsar::json::parse_json(text.substr(key_begin, at - key_begin));
      if (!key) fail("a key of a parsed text does not parse", text);
      part.key = key->root().as_string();
      skip_ws();
      ++at;  // the colon
    }
    const std::size_t value_begin = at;
    std::size_t depth = 0;
    while (depth != 0 || (text[at] != ',' && text[at] != '}' && text[at] != ']')) {
      if (text[at] == '"') {
        skip_string();
        continue;
      }
      if (text[at] == '[' || text[at] == '{') ++depth;
      if (text[at] == ']' || text[at] == '}') --depth;
      ++at;
    }
    part.value = text.substr(value_begin, at - value_begin);
    parts.push_back(std::move(part));
    if (text[at] == ',') ++at;
  }
}

// The text route's failure on one field given alone, unless the field reads (and the others are
// then missing).
std::optional<std::string> field_failure(std::string_view name, std::string_view value) {
  std::string alone = "{\"";
  alone += name;
  alone += "\":";
  alone += value;
  alone += '}';
  const Outcome read = helmsar::parse_context_spec(alone);
  if (read || read.error().description.starts_with("missing field `")) return std::nullopt;
  return read.error().description;
}

// The text route's failure on an object text, when a member decides it: the first known member,
// in the order of the text, that repeats a field or fails when read alone.
std::optional<std::string> deciding_member(std::string_view text) {
  std::array<bool, FIELD_NAMES.size()> met{};
  for (const TextPart& member : parts_in_text_order(text)) {
    std::size_t field = 0;
    while (field < FIELD_NAMES.size() && FIELD_NAMES[field] != member.key) ++field;
    if (field == FIELD_NAMES.size()) continue;
    if (met[field]) return "duplicate field `" + member.key + "`";
    met[field] = true;
    if (std::optional<std::string> failure = field_failure(member.key, member.value))
      return failure;
  }
  return std::nullopt;
}

void check_positions(std::string_view text, const Outcome& by_text, const Outcome& by_value) {
  if (!by_text && by_text.error().line == 0) fail("a text-route error without a position", text);
  if (!by_value && by_value.error().line != 0) fail("a value-route error with a position", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome by_text = helmsar::parse_context_spec(text);
  auto document = helmsar::json::parse_json(text);
  if (!document) {
    if (by_text && !beyond_syntax(document.error().description))
      differ("the text route read a text that does not parse", text, "text route", by_text,
             "command parse", std::unexpected(document.error()));
    return 0;
  }
  const JsonValue& root = document->root();
  const Outcome by_value = helmsar::read_context_spec(root);
  check_positions(text, by_text, by_value);

  // The text route on the value written back, keys in byte order and each once, as the value
  // route visits them.
  const std::string canonical = written(root);
  const Outcome by_canonical = helmsar::parse_context_spec(canonical);
  check_positions(canonical, by_canonical, by_value);
  if (!same(by_canonical, by_value) && (by_canonical || by_value ||
                                        !designed_difference(root, by_canonical.error().description,
                                                             by_value.error().description))) {
    differ("the routes differ on one value", canonical, "text route", by_canonical, "value route",
           by_value);
  }

  // The text route on the input itself, where the order of the text counts.
  if (root.is_object()) {
    if (const std::optional<std::string> decided = deciding_member(text)) {
      if (by_text || by_text.error().description != *decided)
        differ("the text route does not fail on its first failing member", text, "text route",
               by_text, "that member alone", std::unexpected(JsonError{*decided}));
      return 0;
    }
    // No member fails and none repeats: what is left is the check for missing fields.
    if (!same(by_text, by_value))
      differ("the routes differ", text, "text route", by_text, "value route", by_value);
    return 0;
  }
  if (same(by_text, by_canonical)) return 0;
  // In the array form only the kinds can tell the order of the text: an object of several
  // members fails on its first, and one that repeats a key is one member to the value route.
  // The fields before "facts" read alike on both texts, or the two would not differ.
  std::optional<std::string> decided;
  if (root.is_array() && root.as_array().size() >= 3)
    decided = field_failure("facts", parts_in_text_order(text)[2].value);
  if (!decided || by_text || by_text.error().description != *decided) {
    differ("the text route differs on the same value written otherwise", text, "text route",
           by_text, "on the value written back", by_canonical);
  }
  return 0;
}
