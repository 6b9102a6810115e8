"""Generates realistic market feeds for the benchmarks: candles, order books and other series."""

from __future__ import annotations

import json
import random

BASE_TS = 1_700_000_000_000


def make_snapshot(rng: random.Random, symbol: str, n_candles: int, levels: int = 50) -> dict:
    price = rng.uniform(0.5, 65000.0)
    candles = []
    ts = BASE_TS
    for _ in range(n_candles):
        open_ = price
        price = max(0.01, price * (1.0 + rng.gauss(0.0, 0.002)))
        high = max(open_, price) * (1.0 + abs(rng.gauss(0.0, 0.0005)))
        low = min(open_, price) * (1.0 - abs(rng.gauss(0.0, 0.0005)))
        candles.append(
            {
                "ts": ts,
                "open": round(open_, 2),
                "high": round(high, 2),
                "low": round(low, 2),
                "close": round(price, 2),
                "volume": round(rng.uniform(0.1, 500.0), 3),
            }
        )
        ts += 60_000
    bids = [
        [round(price * (1 - 0.0001 * (i + 1)), 2), round(rng.uniform(0.01, 20), 4)]
        for i in range(levels)
    ]
    asks = [
        [round(price * (1 + 0.0001 * (i + 1)), 2), round(rng.uniform(0.01, 20), 4)]
        for i in range(levels)
    ]
    n_trades = n_candles // 2
    trades = [
        {
            "ts": BASE_TS + i * 1_000,
            "price": round(price * (1 + rng.gauss(0, 0.001)), 2),
            "qty": round(rng.uniform(0.001, 5), 4),
            "buyer_maker": rng.random() < 0.5,
        }
        for i in range(n_trades)
    ]
    funding = [
        {"ts": BASE_TS + i * 28_800_000, "rate": round(rng.gauss(0.0001, 0.0003), 6)}
        for i in range(max(2, n_candles // 100))
    ]
    oi = [
        {"ts": BASE_TS + i * 300_000, "oi": round(rng.uniform(1e6, 2e6), 1)}
        for i in range(max(2, n_candles // 10))
    ]
    liquidations = [
        {
            "ts": BASE_TS + i * 7_000,
            "side": "long" if rng.random() < 0.5 else "short",
            "price": round(price * (1 + rng.gauss(0, 0.002)), 2),
            "qty": round(rng.uniform(0.01, 3), 3),
        }
        for i in range(max(1, n_candles // 20))
    ]
    return {
        "symbol": symbol,
        "candles": candles,
        "orderbook": {"ts": ts, "bids": bids, "asks": asks},
        "trades": trades,
        "funding": funding,
        "open_interest": oi,
        "liquidations": liquidations,
    }


def symbols(n: int) -> list[str]:
    return [f"SYM{i:04d}USDT" for i in range(n)]


def make_feeds(n_symbols: int, n_candles: int, seed: int = 7) -> dict:
    rng = random.Random(seed)
    return {s: make_snapshot(rng, s, n_candles) for s in symbols(n_symbols)}


def feeds_text(n_symbols: int, n_candles: int, seed: int = 7) -> str:
    return json.dumps(make_feeds(n_symbols, n_candles, seed), separators=(",", ":"))
