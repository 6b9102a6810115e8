// The engine of one Helmsar object and the command protocol that drives it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "helmsar/context_spec.hpp"
#include "helmsar/engine_error.hpp"
#include "helmsar/market_context.hpp"

namespace helmsar {

inline constexpr std::string_view VERSION = "0.2.0";

struct Engine {
  ContextSpec spec;
  std::optional<MarketContext> last_context;
};

/// What a command changes in its engine. It is held back until the caller has done everything
/// else that can fail, so a command either changes the engine completely or not at all; applying
/// it only moves what it holds and cannot fail.
class EngineChange {
 public:
  /// A command that leaves the engine as it is.
  EngineChange() = default;
  [[nodiscard]] static EngineChange store_context(MarketContext context);
  [[nodiscard]] static EngineChange drop_context();
  [[nodiscard]] static EngineChange replace_spec(ContextSpec spec);

  void apply_to(Engine& engine) && noexcept;

 private:
  struct DropContext {};
  using Change = std::variant<std::monostate, MarketContext, DropContext, ContextSpec>;
  explicit EngineChange(Change change) noexcept : change_(std::move(change)) {}

  Change change_;
};

/// A command that has run to its end without touching the engine: its response JSON text, and
/// the change it makes, which the caller applies once it has taken the response.
struct CommandOutcome {
  std::string response;
  EngineChange change;
};

/// The command could not get the memory it needs; the engine is exactly as it was, and the next
/// command is served as usual.
struct OutOfMemory {
  friend bool operator==(OutOfMemory, OutOfMemory) = default;
};

/// Runs one command (UTF-8 JSON text) against the engine without changing it. Every failure of
/// the command itself is an error response; only exhausted memory is not.
[[nodiscard]] std::expected<CommandOutcome, OutOfMemory> run_command(
    const Engine& engine, std::string_view command_json) noexcept;

/// run_command, then applies the change: the response JSON text, or OutOfMemory with the engine
/// unchanged.
[[nodiscard]] std::expected<std::string, OutOfMemory> apply_command(
    Engine& engine, std::string_view command_json) noexcept;

}  // namespace helmsar
