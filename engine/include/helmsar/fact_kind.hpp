// FactKind: the six kinds of fact, in ranking order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace helmsar {

enum class FactKind : std::uint8_t {
  PriceMove,
  OrderbookImbalance,
  LiquidationCluster,
  FundingFlip,
  OiChange,
  VolatilitySpike,
};

inline constexpr std::size_t FACT_KIND_COUNT = 6;

inline constexpr std::array<FactKind, FACT_KIND_COUNT> ALL_FACT_KINDS = {
    FactKind::PriceMove,   FactKind::OrderbookImbalance, FactKind::LiquidationCluster,
    FactKind::FundingFlip, FactKind::OiChange,           FactKind::VolatilitySpike,
};

/// The JSON names, indexed by the kind's value.
inline constexpr std::array<std::string_view, FACT_KIND_COUNT> FACT_KIND_JSON_NAMES = {
    "price_move",   "orderbook_imbalance", "liquidation_cluster",
    "funding_flip", "oi_change",           "volatility_spike",
};

/// The names messages show, indexed by the kind's value.
inline constexpr std::array<std::string_view, FACT_KIND_COUNT> FACT_KIND_VARIANT_NAMES = {
    "PriceMove",   "OrderbookImbalance", "LiquidationCluster",
    "FundingFlip", "OiChange",           "VolatilitySpike",
};

constexpr std::string_view fact_kind_json_name(FactKind kind) {
  return FACT_KIND_JSON_NAMES[static_cast<std::size_t>(kind)];
}

}  // namespace helmsar
