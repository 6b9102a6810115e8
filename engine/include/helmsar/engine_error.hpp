// EngineError: every failure of a command, shown to users as "<prefix>: <message>".
#pragma once

#include <cstdint>
#include <string>

#include "helmsar/json_error.hpp"

namespace helmsar {

enum class EngineErrorKind : std::uint8_t { Parse, UnknownIndicator, BadSpec, Data };

struct EngineError {
  EngineErrorKind kind;
  std::string message;
};

/// Writes the display text, e.g. "bad spec: missing \"cmd\"", into the sink.
void format_engine_error(const EngineError& error, std::string& sink);

/// A Parse error whose message is the JsonError's display text.
[[nodiscard]] EngineError parse_error_from_json(JsonError error);

[[nodiscard]] inline EngineError bad_spec(std::string message) {
  return EngineError{EngineErrorKind::BadSpec, std::move(message)};
}

}  // namespace helmsar
