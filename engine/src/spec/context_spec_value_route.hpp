// The specification's value route: a ContextSpec read from a parsed request member ("set_spec"),
// with the texts both routes name it by.
#pragma once

#include <expected>
#include <string_view>

#include "helmsar/context_spec.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"

namespace helmsar {

inline constexpr std::string_view EXPECTED_CONTEXT_SPEC = "struct ContextSpec";
inline constexpr std::string_view CONTEXT_SPEC_LENGTH_TEXT = "struct ContextSpec with 4 elements";

/// Reads a specification from a parsed value: an object (members in key byte order, other keys
/// passed over) or an array of the four fields. Errors carry no position.
[[nodiscard]] std::expected<ContextSpec, JsonError> read_context_spec(const json::JsonValue& value);

}  // namespace helmsar
