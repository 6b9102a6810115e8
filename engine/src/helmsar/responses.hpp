// The request-member lookups and the responses of the command protocol but a build's.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/engine_error.hpp"
#include "json/json_value.hpp"
#include "query/query.hpp"

namespace helmsar {

/// The member's value (any value, null included), or BadSpec `missing "<key>"` when the request is
/// not an object or lacks the member. The value lives as long as the request document.
[[nodiscard]] std::expected<const json::JsonValue*, EngineError> required_field(
    const json::JsonValue& request, std::string_view key);

/// The member's string, or BadSpec `missing string "<key>"` when it is absent or not a string.
[[nodiscard]] std::expected<std::string_view, EngineError> required_str_field(
    const json::JsonValue& request, std::string_view key);

/// `{"ok":true}`.
[[nodiscard]] std::string ok_response();

/// `{"version":"<VERSION>"}`.
[[nodiscard]] std::string version_response();

/// `{"tool_calls":[...]}`, the calls as tool_calls_to_json_value gives them.
[[nodiscard]] std::string tool_calls_response(const std::vector<ToolCall>& calls);

/// `{"error":"<display text>","ok":false}`.
[[nodiscard]] std::string error_response(const EngineError& error);

}  // namespace helmsar
