"""The six fact kinds by their JSON names, in the engine's declaration order."""

ALL_KINDS = [
    "price_move",
    "orderbook_imbalance",
    "liquidation_cluster",
    "funding_flip",
    "oi_change",
    "volatility_spike",
]
