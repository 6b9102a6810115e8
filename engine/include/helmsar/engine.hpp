// The engine of one Helmsar object and the command protocol that drives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "helmsar/context_spec.hpp"
#include "helmsar/engine_error.hpp"
#include "helmsar/market_context.hpp"

namespace helmsar {

inline constexpr std::string_view VERSION = "0.2.0";

struct Engine {
  ContextSpec spec;
  std::optional<MarketContext> last_context;
};

/// Runs one command (UTF-8 JSON text) against the engine and returns the response JSON text.
/// Never fails: every failure comes back as an error response.
[[nodiscard]] std::string apply_command(Engine& engine, std::string_view command_json);

}  // namespace helmsar
