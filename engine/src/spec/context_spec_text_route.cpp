// The specification's text route: read straight from the constructor's JSON text, every failure
// placed at the line and column where reading stopped.
//
// The record logic walks the text with the shared scanner and judges each field value with the
// same scalar readers as the value route, so the two routes cannot drift apart in their texts;
// only where a failure is placed is decided here.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "fact_kind/fact_kind_reader.hpp"
#include "helmsar/context_spec.hpp"
#include "helmsar_support/invariant.hpp"
#include "json/arena.hpp"
#include "json/json_error_code.hpp"
#include "json/scanner.hpp"
#include "read/describe.hpp"
#include "read/value_reader.hpp"
#include "spec/context_spec_text_route.hpp"
#include "spec/context_spec_value_route.hpp"

namespace helmsar {

namespace {

using json::JsonErrorCode;
using json::JsonValue;
using json::Scanner;

template <class T>
using Parsed = std::expected<T, JsonError>;

// Field order is declaration order: the array form's order and the order of missing fields.
enum class SpecField : std::uint8_t { Symbols, Lookback, Facts, Timeframe };
inline constexpr std::size_t SPEC_FIELD_COUNT = 4;
inline constexpr std::array<std::string_view, SPEC_FIELD_COUNT> SPEC_FIELD_NAMES = {
    "symbols", "lookback", "facts", "timeframe"};

std::optional<SpecField> spec_field_named(std::string_view key) {
  for (std::size_t i = 0; i < SPEC_FIELD_COUNT; ++i) {
    if (SPEC_FIELD_NAMES[i] == key) return static_cast<SpecField>(i);
  }
  return std::nullopt;
}

std::unexpected<JsonError> fail(const Scanner& scanner, json::ScanError error) {
  return std::unexpected(scanner.to_json_error(error));
}

// A record-level failure found once everything up to the cursor was read.
std::unexpected<JsonError> fail_here(const Scanner& scanner, JsonError error) {
  return std::unexpected(scanner.json_error_after_consumed(std::move(error.description)));
}

// What stands where a value is due. A scalar is scanned whole (its own syntax errors win); an
// array or object is only seen, the cursor left on its bracket, so that refusing it places the
// failure just before the bracket.
struct Found {
  enum class Shape : std::uint8_t { Scalar, Array, Object };
  Shape shape;
  JsonValue scalar;
};

Parsed<Found> scan_value_start(Scanner& scanner, json::Arena& arena) {
  const auto start = scanner.value_start();
  if (!start) return fail(scanner, start.error());
  Found found{Found::Shape::Scalar, JsonValue::null()};
  std::expected<void, json::ScanError> scanned;
  switch (*start) {
    case json::ValueStart::Array:
      found.shape = Found::Shape::Array;
      break;
    case json::ValueStart::Object:
      found.shape = Found::Shape::Object;
      break;
    case json::ValueStart::String:
      scanned = scanner.scan_string(arena, found.scalar);
      break;
    case json::ValueStart::Number:
      scanned = scanner.scan_number(found.scalar);
      break;
    case json::ValueStart::Literal:
      scanned = scanner.scan_literal(found.scalar);
      break;
  }
  if (!scanned) return fail(scanner, scanned.error());
  return found;
}

// The invalid-type failure for a value of the wrong kind.
std::unexpected<JsonError> refuse(const Scanner& scanner, const Found& found,
                                  std::string_view expected) {
  switch (found.shape) {
    case Found::Shape::Scalar:
      return fail_here(scanner, read::invalid_type(found.scalar, expected));
    case Found::Shape::Array:
      return fail_here(scanner, read::invalid_type_described(
                                    read::read_text(read::ReadText::FoundSequence), expected));
    case Found::Shape::Object:
      return fail_here(scanner, read::invalid_type_described(
                                    read::read_text(read::ReadText::FoundMap), expected));
  }
  helmsar_support::die_with_message("a found value of no known shape");
}

// A scalar field: scanned, then judged by the value route's reader of its kind. `expected` is
// that reader's expected text, for an array or object found instead.
template <auto Reader>
Parsed<read::ReadType<Reader>> parse_scalar(Scanner& scanner, json::Arena& arena,
                                            std::string_view expected) {
  Parsed<Found> found = scan_value_start(scanner, arena);
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->shape != Found::Shape::Scalar) return refuse(scanner, *found, expected);
  auto value = Reader(found->scalar);
  if (!value) return fail_here(scanner, std::move(value.error()));
  return std::move(*value);
}

// A JSON array, each element read by `element` (which skips its own leading white space).
template <class ReadElement>
Parsed<void> parse_list(Scanner& scanner, json::Arena& arena, ReadElement&& element) {
  scanner.skip_ws();
  if (scanner.peek() != '[') {
    Parsed<Found> found = scan_value_start(scanner, arena);
    if (!found) return std::unexpected(std::move(found.error()));
    return refuse(scanner, *found, read::read_text(read::ReadText::Sequence));
  }
  auto more = scanner.open_list();
  for (; more && *more; more = scanner.next_element()) {
    if (Parsed<void> read = element(scanner); !read) return read;
  }
  if (!more) return fail(scanner, more.error());
  return {};
}

Parsed<FactKind> name_to_kind(const Scanner& scanner, std::string_view name) {
  read::Read<FactKind> kind = fact_kind_from_name(name);
  if (!kind) return fail_here(scanner, std::move(kind.error()));
  return *kind;
}

// One element of "facts": a name, or an object whose one member names the kind and holds null.
Parsed<FactKind> parse_fact_kind(Scanner& scanner, json::Arena& arena) {
  const auto start = scanner.value_start();
  if (!start) return fail(scanner, start.error());
  if (*start == json::ValueStart::String) {
    auto name = scanner.scan_string_view();
    if (!name) return fail(scanner, name.error());
    return name_to_kind(scanner, *name);
  }
  // Any other value where a kind is due is refused at its first byte.
  if (*start != json::ValueStart::Object)
    return fail(scanner, scanner.error_here(JsonErrorCode::ExpectedValue));

  if (auto opened = scanner.open_variant(); !opened) return fail(scanner, opened.error());
  auto name = scanner.scan_string_view();
  if (!name) return fail(scanner, name.error());
  // The name is judged before the colon, and before a payload scan could reuse its buffer.
  Parsed<FactKind> kind = name_to_kind(scanner, *name);
  if (!kind) return kind;

  if (auto colon = scanner.member_colon(); !colon) return fail(scanner, colon.error());

  Parsed<Found> payload = scan_value_start(scanner, arena);
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (payload->shape != Found::Shape::Scalar || !payload->scalar.is_null()) {
    return refuse(scanner, *payload, read::read_text(read::ReadText::Unit));
  }

  if (auto closed = scanner.close_variant(); !closed) return fail(scanner, closed.error());
  return kind;
}

Parsed<std::vector<FactKind>> parse_fact_kinds_with(Scanner& scanner, json::Arena& arena) {
  std::vector<FactKind> kinds;
  Parsed<void> read = parse_list(scanner, arena, [&](Scanner& s) -> Parsed<void> {
    Parsed<FactKind> kind = parse_fact_kind(s, arena);
    if (!kind) return std::unexpected(std::move(kind.error()));
    kinds.push_back(*kind);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return kinds;
}

class SpecTextReader {
 public:
  explicit SpecTextReader(std::string_view text) : scanner_(text) {}

  Parsed<ContextSpec> read() {
    scanner_.skip_ws();
    Parsed<void> read;
    if (scanner_.peek() == '{') {
      read = read_object_form();
    } else if (scanner_.peek() == '[') {
      read = read_array_form();
    } else {
      Parsed<Found> found = scan_value_start(scanner_, arena_);
      if (!found) return std::unexpected(std::move(found.error()));
      return refuse(scanner_, *found, read::read_text(read::ReadText::ContextSpec));
    }
    if (!read) return std::unexpected(std::move(read.error()));
    scanner_.skip_ws();
    if (!scanner_.at_end()) {
      return fail(scanner_, scanner_.error_here(JsonErrorCode::TrailingCharacters));
    }
    return std::move(spec_);
  }

 private:
  Parsed<void> read_field(SpecField field) {
    switch (field) {
      case SpecField::Symbols: {
        spec_.symbols.clear();
        return parse_list(scanner_, arena_, [this](Scanner& s) -> Parsed<void> {
          Parsed<std::string> symbol =
              parse_scalar<read::read_string>(s, arena_, read::read_text(read::ReadText::String));
          if (!symbol) return std::unexpected(std::move(symbol.error()));
          spec_.symbols.push_back(std::move(*symbol));
          return {};
        });
      }
      case SpecField::Lookback: {
        Parsed<std::uint32_t> lookback =
            parse_scalar<read::read_u32>(scanner_, arena_, read::read_text(read::ReadText::U32));
        if (!lookback) return std::unexpected(std::move(lookback.error()));
        spec_.lookback = *lookback;
        return {};
      }
      case SpecField::Facts: {
        Parsed<std::vector<FactKind>> facts = parse_fact_kinds_with(scanner_, arena_);
        if (!facts) return std::unexpected(std::move(facts.error()));
        spec_.facts = std::move(*facts);
        return {};
      }
      case SpecField::Timeframe: {
        Parsed<std::optional<std::string>> timeframe =
            parse_scalar<read::read_optional<read::read_string>>(
                scanner_, arena_, read::read_text(read::ReadText::String));
        if (!timeframe) return std::unexpected(std::move(timeframe.error()));
        spec_.timeframe = std::move(*timeframe);
        return {};
      }
    }
    helmsar_support::die_with_message("a specification field of no known kind");
  }

  // Members in the order of the text; the cursor is on the opening brace.
  Parsed<void> read_object_form() {
    std::array<bool, SPEC_FIELD_COUNT> met{};
    auto more = scanner_.open_object();
    for (; more && *more; more = scanner_.next_member()) {
      auto key = scanner_.scan_string_view();
      if (!key) return fail(scanner_, key.error());
      const std::optional<SpecField> field = spec_field_named(*key);
      if (field && met[static_cast<std::size_t>(*field)]) {
        scanner_.skip_ws();
        return fail_here(scanner_,
                         read::duplicate_field(SPEC_FIELD_NAMES[static_cast<std::size_t>(*field)]));
      }
      if (auto colon = scanner_.member_colon(); !colon) return fail(scanner_, colon.error());
      if (field) {
        if (Parsed<void> read = read_field(*field); !read) return read;
        met[static_cast<std::size_t>(*field)] = true;
      } else if (auto skipped = scanner_.skip_value(); !skipped) {
        // Any depth and any length: the scanner skips without recursion.
        return fail(scanner_, skipped.error());
      }
    }
    if (!more) return fail(scanner_, more.error());
    for (std::size_t i = 0; i < SPEC_FIELD_COUNT; ++i) {
      if (static_cast<SpecField>(i) == SpecField::Timeframe) continue;
      if (!met[i]) return fail_here(scanner_, read::missing_field(SPEC_FIELD_NAMES[i]));
    }
    return {};
  }

  // The fields by position; the cursor is on the opening bracket.
  Parsed<void> read_array_form() {
    for (std::size_t i = 0; i < SPEC_FIELD_COUNT; ++i) {
      auto more = i == 0 ? scanner_.open_list() : scanner_.next_element();
      if (!more) return fail(scanner_, more.error());
      if (!*more) {
        if (static_cast<SpecField>(i) == SpecField::Timeframe) return {};
        return fail_here(
            scanner_, read::invalid_length(i, read::read_text(read::ReadText::ContextSpecLength)));
      }
      if (Parsed<void> read = read_field(static_cast<SpecField>(i)); !read) return read;
    }
    if (auto closed = scanner_.close_full_list(); !closed) return fail(scanner_, closed.error());
    return {};
  }

  Scanner scanner_;
  json::Arena arena_;  // decoded strings, held only while they are judged
  ContextSpec spec_;
};

}  // namespace

std::expected<std::vector<FactKind>, JsonError> parse_fact_kinds(json::Scanner& scanner) {
  json::Arena arena;
  return parse_fact_kinds_with(scanner, arena);
}

std::expected<ContextSpec, JsonError> parse_context_spec(std::string_view text) {
  SpecTextReader reader(text);
  return reader.read();
}

}  // namespace helmsar
