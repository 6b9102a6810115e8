// The request-member lookups and the fixed responses of the command protocol.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "helmsar/engine_error.hpp"
#include "json/json_value.hpp"

namespace helmsar {

/// The member's value (any value, null included), or BadSpec `missing "<key>"` when the request is
/// not an object or lacks the member. The value lives as long as the request document.
[[nodiscard]] std::expected<const json::JsonValue*, EngineError> required_field(
    const json::JsonValue& request, std::string_view key);

/// The member's string, or BadSpec `missing string "<key>"` when it is absent or not a string.
[[nodiscard]] std::expected<std::string_view, EngineError> required_str_field(
    const json::JsonValue& request, std::string_view key);

[[nodiscard]] std::string ok_response();

/// `{"error":"<display text>","ok":false}`.
[[nodiscard]] std::string error_response(const EngineError& error);

}  // namespace helmsar
