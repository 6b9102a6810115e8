// ContextSpec: what a market context covers, with its readers and its checks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/engine_error.hpp"
#include "helmsar/fact_kind.hpp"
#include "helmsar/json_error.hpp"

namespace helmsar {

struct ContextSpec {
  std::vector<std::string> symbols;
  std::uint32_t lookback = 0;
  std::vector<FactKind> facts;
  std::optional<std::string> timeframe;

  friend bool operator==(const ContextSpec&, const ContextSpec&) = default;
};

/// Reads a specification straight from JSON text (the constructor's text route); errors carry
/// positions.
[[nodiscard]] std::expected<ContextSpec, JsonError> parse_context_spec(std::string_view text);

/// The four checks of a specification, in order; the first failure is a BadSpec error.
[[nodiscard]] std::expected<void, EngineError> validate_spec(const ContextSpec& spec);

}  // namespace helmsar
