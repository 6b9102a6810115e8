// Compact JSON writing: a whole JsonValue, or single strings and numbers appended to a response
// that is being written one field at a time.
#pragma once

#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "json/number_format.hpp"

namespace helmsar::json {

/// Appends `text` as a JSON string: the quotation mark, the backslash, \b \t \n \f \r escaped by
/// two characters, other bytes below 0x20 as \u00xx (lower-case hex), all other bytes as they are.
void write_json_string(std::string_view text, std::string& out);

/// Appends `value` compactly: no white space, members in their stored (sorted) order, floats by
/// write_f64. Nesting depth costs heap, not stack.
void write_json(const JsonValue& value, std::string& out);

}  // namespace helmsar::json
