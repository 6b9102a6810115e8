// Building a market context: derive, merge by symbol and rank.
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

/// Validates the engine's spec (a failure starts no threads), derives every listed symbol that
/// has a snapshot and ranks the facts. The engine is only read: the caller stores the context
/// once nothing else of its command can fail. Exhausted memory throws std::bad_alloc, also when
/// a worker ran out of it.
[[nodiscard]] std::expected<MarketContext, EngineError> build_market_context(const Engine& engine,
                                                                             const FeedsMap& feeds);

}  // namespace helmsar
