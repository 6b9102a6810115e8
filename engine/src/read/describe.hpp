// The texts of the value layer's reading failures: what was found, and the failure templates that
// name it beside what was expected.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"

namespace helmsar::read {

/// Appends the found part for `value`: "null", "boolean `true`", "integer `-5`",
/// "floating point `1.0`", "string \"...\"", "sequence" or "map".
void describe_value(const json::JsonValue& value, std::string& out);

/// Appends "string " and `text` quoted for display: backslash before '"' and '\\'; tab, CR, LF and
/// NUL as \t \r \n \0; other non-printable characters as \u{hex}; a byte that is not part of valid
/// UTF-8 as \x{hh}.
void describe_string(std::string_view text, std::string& out);

/// "invalid type: {found}, expected {expected}".
[[nodiscard]] JsonError invalid_type(const json::JsonValue& found, std::string_view expected);
/// The same with the found part already written (for texts that are not a whole value).
[[nodiscard]] JsonError invalid_type_described(std::string_view found, std::string_view expected);

/// "invalid value: {found}, expected {expected}".
[[nodiscard]] JsonError invalid_value(const json::JsonValue& found, std::string_view expected);
[[nodiscard]] JsonError invalid_value_described(std::string_view found, std::string_view expected);

/// "invalid length {length}, expected {expected}".
[[nodiscard]] JsonError invalid_length(std::size_t length, std::string_view expected);

/// "missing field `{name}`".
[[nodiscard]] JsonError missing_field(std::string_view name);

/// "duplicate field `{name}`".
[[nodiscard]] JsonError duplicate_field(std::string_view name);

/// "unknown variant `{name}`, expected {list}": the name unchanged; the list is "`a` or `b`" for
/// two variants and "one of `a`, `b`, `c`" for three or more.
[[nodiscard]] JsonError unknown_variant(std::string_view name,
                                        std::span<const std::string_view> variants);

}  // namespace helmsar::read
