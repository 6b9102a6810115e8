// Reading the constructor's specification text, with its blank-text default.
#include "spec_from_json.hpp"

#include "white_space.hpp"

namespace helmsar::binding {

std::expected<ContextSpec, EngineError> spec_from_json(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed == "{}") return ContextSpec{};
  // The reader sees the text as given, so its error positions match what the caller passed.
  std::expected<ContextSpec, JsonError> spec = parse_context_spec(text);
  if (!spec) return std::unexpected(parse_error_from_json(std::move(spec.error())));
  if (auto checked = validate_spec(*spec); !checked) return std::unexpected(checked.error());
  return std::move(*spec);
}

}  // namespace helmsar::binding
