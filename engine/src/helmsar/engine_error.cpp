// EngineError display texts.
#include "helmsar/engine_error.hpp"

#include <string_view>

#include "helmsar_support/invariant.hpp"

namespace helmsar {

namespace {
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
  helmsar_support::die_with_message("EngineErrorKind out of range");
}
}  // namespace

void format_engine_error(const EngineError& error, std::string& sink) {
  sink += prefix(error.kind);
  sink += error.message;
}

EngineError parse_error_from_json(JsonError error) {
  std::string message;
  format_json_error(error, message);
  return EngineError{EngineErrorKind::Parse, std::move(message)};
}

}  // namespace helmsar
