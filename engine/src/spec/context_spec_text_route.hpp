// The specification's text route beyond parse_context_spec: the pieces a test can drive alone.
#pragma once

#include <expected>
#include <vector>

#include "helmsar/fact_kind.hpp"
#include "helmsar/json_error.hpp"
#include "json/scanner.hpp"

namespace helmsar {

/// Reads the "facts" value of a specification text: the scanner stands before the value (white
/// space allowed) and is left just after it. Repeated kinds are kept. Errors carry positions.
[[nodiscard]] std::expected<std::vector<FactKind>, JsonError> parse_fact_kinds(
    json::Scanner& scanner);

}  // namespace helmsar
