// EngineError: every failure of a command, shown to users as "<prefix>: <message>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

/// Why a request or a specification is refused; each reason has one text.
enum class BadSpecReason : std::uint8_t {
  MissingMember,        // missing "<subject>"
  MissingStringMember,  // missing string "<subject>"
  UnknownCmd,           // unknown cmd: <subject>
  NoContextBuilt,
  NoSymbols,
  ZeroLookback,
  NoFactKinds,
  DuplicateFactKind,  // duplicate fact kind: <subject>
};

/// A BadSpec error with the reason's text; `subject` names what the reasons above mark as
/// <subject> (the others ignore it).
[[nodiscard]] EngineError bad_spec(BadSpecReason reason, std::string_view subject = {});

}  // namespace helmsar
