// The readers of a ContextSpec beside parse_context_spec: the one for a parsed request member
// ("set_spec") and the kinds list of the text reader.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "helmsar/context_spec.hpp"
#include "helmsar/fact_kind.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"

namespace helmsar {

namespace json {
class Scanner;
}

inline constexpr std::string_view EXPECTED_CONTEXT_SPEC = "struct ContextSpec";
inline constexpr std::string_view CONTEXT_SPEC_LENGTH_TEXT = "struct ContextSpec with 4 elements";

/// Reads a specification from a parsed value: an object (members in key byte order, other keys
/// passed over) or an array of the four fields. Errors carry no position.
[[nodiscard]] std::expected<ContextSpec, JsonError> read_context_spec(const json::JsonValue& value);

/// Reads the "facts" value of a specification text: the scanner stands before the value (white
/// space allowed) and is left just after it. Repeated kinds are kept. Errors carry positions.
[[nodiscard]] std::expected<std::vector<FactKind>, JsonError> parse_fact_kinds(
    json::Scanner& scanner);

}  // namespace helmsar
