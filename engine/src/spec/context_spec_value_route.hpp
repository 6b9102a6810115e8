// The specification's value route: a ContextSpec read from a parsed request member ("set_spec").
#pragma once

#include <expected>
#include <string_view>

#include "helmsar/context_spec.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"

namespace helmsar {

/// Reads a specification from a parsed value: an object (members in key byte order, other keys
/// passed over) or an array of the four fields. Errors carry no position.
[[nodiscard]] std::expected<ContextSpec, JsonError> read_context_spec(const json::JsonValue& value);

}  // namespace helmsar
