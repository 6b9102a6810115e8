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
    liquidations = make_liquidations(rng, price, max(1, n_candles // 20), 7_000, 2, 3)
    return snapshot(
        symbol, candles, {"ts": ts, "bids": bids, "asks": asks}, trades, funding, oi, liquidations
    )


def make_liquidations(
    rng: random.Random, price: float, count: int, spacing: int, price_digits: int, qty_digits: int
) -> list[dict]:
    """`count` liquidations around `price`, one every `spacing` milliseconds."""
    return [
        {
            "ts": BASE_TS + i * spacing,
            "side": "long" if rng.random() < 0.5 else "short",
            "price": round(price * (1 + rng.gauss(0, 0.002)), price_digits),
            "qty": round(rng.uniform(0.01, 3), qty_digits),
        }
        for i in range(count)
    ]


def snapshot(symbol, candles, orderbook, trades, funding, oi, liquidations) -> dict:
    return {
        "symbol": symbol,
        "candles": candles,
        "orderbook": orderbook,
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


def make_dense_snapshot(
    rng: random.Random, symbol: str, n_candles: int, levels: int | None = None, fires: bool = True
) -> dict:
    """A snapshot of another shape: prices with four decimals, volumes with two, as many trades as
    candles, a tenth as many book levels a side (`levels` overrides), a fifth as many open-interest
    points, a twentieth as many liquidations and a hundredth as many funding points.

    With `fires`, every fact kind fires at lookback 20: the last 20 candles climb steeply, the book
    leans to the bids, the funding rate flips, open interest grows and liquidations pile up. Without
    it the walk is calm and flat, the book even and the rate keeps its sign.
    """
    price = rng.uniform(0.5, 65000.0)
    levels = max(1, n_candles // 10) if levels is None else levels
    candles = []
    ts = BASE_TS
    for i in range(n_candles):
        open_ = price
        tail = fires and i >= n_candles - 20
        step = rng.gauss(0.004, 0.01) if tail else rng.gauss(0.0, 0.001)
        price = max(0.01, price * (1.0 + step))
        high = max(open_, price) * (1.0 + abs(rng.gauss(0.0, 0.0005)))
        low = min(open_, price) * (1.0 - abs(rng.gauss(0.0, 0.0005)))
        candles.append(
            {
                "ts": ts,
                "open": round(open_, 4),
                "high": round(high, 4),
                "low": round(low, 4),
                "close": round(price, 4),
                "volume": round(rng.uniform(0.1, 500.0), 2),
            }
        )
        ts += 60_000
    lean = 3.0 if fires else 1.0
    bids = [
        [round(price * (1 - 0.0001 * (i + 1)), 4), round(lean * rng.uniform(0.5, 20), 2)]
        for i in range(levels)
    ]
    asks = [
        [round(price * (1 + 0.0001 * (i + 1)), 4), round(rng.uniform(0.5, 20), 2)]
        for i in range(levels)
    ]
    trades = [
        {
            "ts": BASE_TS + i * 60_000 + rng.randrange(60_000),
            "price": round(price * (1 + rng.gauss(0, 0.001)), 4),
            "qty": round(rng.uniform(0.01, 5), 2),
            "buyer_maker": rng.random() < 0.5,
        }
        for i in range(n_candles)
    ]
    n_funding = max(2, n_candles // 100)
    sign = [1.0] * n_funding
    if fires:
        sign[-1] = -1.0
    funding = [
        {"ts": BASE_TS + i * 28_800_000, "rate": round(s * rng.uniform(0.00005, 0.0004), 6)}
        for i, s in enumerate(sign)
    ]
    n_oi = max(2, n_candles // 5)
    growth = 0.05 if fires else 0.0
    oi = [
        {
            "ts": BASE_TS + i * 300_000,
            "oi": round(1.5e6 * (1 + growth * i / n_oi) * (1 + rng.gauss(0, 0.0005)), 2),
        }
        for i in range(n_oi)
    ]
    liquidations = make_liquidations(rng, price, max(1, n_candles // 20), 1_200_000, 4, 2)
    return snapshot(
        symbol, candles, {"ts": ts, "bids": bids, "asks": asks}, trades, funding, oi, liquidations
    )
