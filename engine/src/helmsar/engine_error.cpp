// EngineError display texts and the texts of the bad spec reasons, each family in one table.
#include "helmsar/engine_error.hpp"

#include <string_view>

#include "helmsar_support/invariant.hpp"

namespace helmsar {

namespace {
// Every kind maps to a label ending in ": ", so format_engine_error can append the message
// straight after it.
std::string_view prefix(EngineErrorKind kind) {
  switch (kind) {
    case EngineErrorKind::Parse:
      return "parse: ";
    case EngineErrorKind::UnknownIndicator:
      return "unknown indicator: ";
    case EngineErrorKind::BadSpec:
      return "bad spec: ";
    case EngineErrorKind::Data:
      return "data: ";
  }
  // Reached only when the value lies outside the enumerators, since each listed case returns.
  helmsar_support::die_with_message("EngineErrorKind out of range");
}

// The reason's text; "{}" marks where the subject goes.
std::string_view bad_spec_template(BadSpecReason reason) {
  switch (reason) {
    case BadSpecReason::MissingMember:
      return "missing \"{}\"";
    case BadSpecReason::MissingStringMember:
      return "missing string \"{}\"";
    case BadSpecReason::UnknownCmd:
      return "unknown cmd: {}";
    case BadSpecReason::NoContextBuilt:
      return "no context built; call build_context first";
    case BadSpecReason::NoSymbols:
      return "at least one symbol is required";
    case BadSpecReason::ZeroLookback:
      return "lookback must be greater than zero";
    case BadSpecReason::NoFactKinds:
      return "at least one fact kind is required";
    case BadSpecReason::DuplicateFactKind:
      return "duplicate fact kind: {}";
  }
  helmsar_support::die_with_message("BadSpecReason out of range");
}
}  // namespace

// This appends rather than replaces, so the display text can be built onto an existing buffer; for
// example, kind Data with message "x" appends "data: x".
void format_engine_error(const EngineError& error, std::string& sink) {
  sink += prefix(error.kind);
  sink += error.message;
}

EngineError bad_spec(BadSpecReason reason, std::string_view subject) {
  constexpr std::string_view HOLE = "{}";
  const std::string_view text = bad_spec_template(reason);
  // Only the first "{}" is filled. A template without one ignores the subject, so ZeroLookback
  // gives its fixed text whatever subject is passed.
  const std::size_t hole = text.find(HOLE);
  if (hole == std::string_view::npos) {
    return EngineError{EngineErrorKind::BadSpec, std::string(text)};
  }
  std::string message;
  // This reserves the exact final length: the template minus the two hole bytes plus the subject.
  // For example, "unknown cmd: {}" (15 bytes) with subject "run" reserves 15 - 2 + 3 = 16, the
  // size of "unknown cmd: run".
  message.reserve(text.size() - HOLE.size() + subject.size());
  message.append(text.substr(0, hole));
  message.append(subject);
  // This is the text after the hole, which is empty for templates that end in "{}".
  message.append(text.substr(hole + HOLE.size()));
  return EngineError{EngineErrorKind::BadSpec, std::move(message)};
}

// The message is the JSON reader's display text, position included when it has one, so the shown
// error reads "parse: " followed by it.
EngineError parse_error_from_json(JsonError error) {
  std::string message;
  format_json_error(error, message);
  return EngineError{EngineErrorKind::Parse, std::move(message)};
}

}  // namespace helmsar
