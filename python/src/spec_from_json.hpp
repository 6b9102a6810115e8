// The constructor's reading of its specification text into the first ContextSpec of an object.
#pragma once

#include <expected>
#include <string_view>

#include "helmsar/context_spec.hpp"
#include "helmsar/engine_error.hpp"

namespace helmsar::binding {

/// A blank text, or "{}" with only white space around it, is the empty default specification and
/// is not checked; any other text is read as it was given (untrimmed) and must pass the checks.
[[nodiscard]] std::expected<ContextSpec, EngineError> spec_from_json(std::string_view text);

}  // namespace helmsar::binding
