// JsonError: the first failure met while reading JSON text or a JSON value.
#pragma once

#include <cstddef>
#include <string>

namespace helmsar {

/// A reading failure. `line` is 0 when the failure comes from reading a JsonValue (no position);
/// errors found in JSON text carry a line (1-based) and a column (bytes of that line).
struct JsonError {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;
};

/// Appends the display text: "{description} at line {line} column {column}", or the description
/// alone when the error carries no position.
void format_json_error(const JsonError& error, std::string& sink);

}  // namespace helmsar
