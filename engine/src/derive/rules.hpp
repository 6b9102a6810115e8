// The six fact rules: each reads one snapshot and yields one fact or nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "feeds/feed_snapshot.hpp"
#include "helmsar/fact_kind.hpp"
#include "helmsar/market_context.hpp"

namespace helmsar {

/// Minimum sizes a move must reach to be reported; every threshold is inclusive.
inline constexpr double PRICE_MOVE_MIN_PERCENT = 1.0;
inline constexpr double ORDERBOOK_IMBALANCE_MIN = 0.2;
inline constexpr double LIQUIDATION_MIN_NOTIONAL = 1.0;
inline constexpr double OI_CHANGE_MIN_PERCENT = 1.0;
inline constexpr double VOLATILITY_SPIKE_MIN_RATIO = 1.5;
/// Book levels per side that count towards the imbalance.
inline constexpr std::size_t ORDERBOOK_DEPTH = 10;

[[nodiscard]] std::optional<Fact> derive_price_move(const FeedSnapshot& snapshot,
                                                    std::uint32_t lookback);
[[nodiscard]] std::optional<Fact> derive_orderbook_imbalance(const FeedSnapshot& snapshot,
                                                             std::uint32_t lookback);
[[nodiscard]] std::optional<Fact> derive_liquidation_cluster(const FeedSnapshot& snapshot,
                                                             std::uint32_t lookback);
[[nodiscard]] std::optional<Fact> derive_funding_flip(const FeedSnapshot& snapshot,
                                                      std::uint32_t lookback);
[[nodiscard]] std::optional<Fact> derive_oi_change(const FeedSnapshot& snapshot,
                                                   std::uint32_t lookback);
/// Compares the spread of the last `lookback` closes with that of the `lookback` closes before
/// them, so it needs at least twice `lookback` candles.
[[nodiscard]] std::optional<Fact> derive_volatility_spike(const FeedSnapshot& snapshot,
                                                          std::uint32_t lookback);

/// Runs the rule of `kind`.
[[nodiscard]] std::optional<Fact> derive_fact(FactKind kind, const FeedSnapshot& snapshot,
                                              std::uint32_t lookback);

}  // namespace helmsar
