// Building a market context: derive, merge by symbol, rank, and keep a copy on the engine.
#pragma once

#include <compare>
#include <expected>

#include "feeds/feed_snapshot.hpp"
#include "helmsar/engine.hpp"
#include "helmsar/engine_error.hpp"
#include "helmsar/market_context.hpp"

namespace helmsar {

/// Ranking order: magnitude descending by IEEE totalOrder, then kind, symbol bytes and ts
/// ascending. `value` and `human` take no part, so distinct facts may compare equivalent.
[[nodiscard]] std::weak_ordering compare_facts(const Fact& a, const Fact& b);

/// Validates the engine's spec (a failure changes nothing and starts no threads), derives every
/// listed symbol that has a snapshot, ranks the facts and stores a copy as engine.last_context.
[[nodiscard]] std::expected<MarketContext, EngineError> build_market_context(Engine& engine,
                                                                             const FeedsMap& feeds);

}  // namespace helmsar
