"""The plain-Python reference build of bench/ gives exactly the engine's build_context response.

This keeps the build benchmark honest (both sides compute the same thing) and checks a whole build
end to end: reading, the six rules, rounding, sentences, ranking and the written text.
"""

import copy
import json
import pathlib
import random
import sys

import pytest
from tavrel_helmsar import Helmsar

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "bench"))

import feeds_gen  # noqa: E402
import reference_facts  # noqa: E402

ALL_KINDS = list(reference_facts.KINDS)
LOOKBACK = 20


def spec(symbols: list[str], facts: list[str] = ALL_KINDS, lookback: int = LOOKBACK) -> dict:
    return {"symbols": symbols, "lookback": lookback, "facts": facts}


def with_volatile_tail(snapshot: dict, lookback: int) -> dict:
    """The last `lookback` closes swing widely around the one before, so volatility spikes."""
    snapshot = copy.deepcopy(snapshot)
    candles = snapshot["candles"]
    base = candles[-lookback - 1]["close"]
    for i, candle in enumerate(candles[-lookback:]):
        candle["close"] = round(base * (1.0 + (0.03 if i % 2 else -0.03)), 2)
    return snapshot


def as_arrays(snapshot: dict) -> list:
    """The same snapshot with every record in its array form (fields in declaration order)."""
    book = snapshot["orderbook"]
    return [
        snapshot["symbol"],
        [
            [c["ts"], c["open"], c["high"], c["low"], c["close"], c["volume"]]
            for c in snapshot["candles"]
        ],
        [book["ts"], book["bids"], book["asks"]],
        [[t["ts"], t["price"], t["qty"], t["buyer_maker"]] for t in snapshot["trades"]],
        [[f["ts"], f["rate"]] for f in snapshot["funding"]],
        [[p["ts"], p["oi"]] for p in snapshot["open_interest"]],
        [[q["ts"], {q["side"]: None}, q["price"], q["qty"]] for q in snapshot["liquidations"]],
    ]


def realistic() -> tuple[dict, dict]:
    feeds = feeds_gen.make_feeds(3, 60, seed=11)
    return spec(list(feeds)), feeds


def one_symbol() -> tuple[dict, dict]:
    feeds = feeds_gen.make_feeds(1, 300, seed=5)
    name = next(iter(feeds))
    feeds[name] = with_volatile_tail(feeds[name], LOOKBACK)
    return spec([name]), feeds


def many_symbols_with_spikes() -> tuple[dict, dict]:
    feeds = feeds_gen.make_feeds(64, 45, seed=3)
    for name in list(feeds)[::3]:
        feeds[name] = with_volatile_tail(feeds[name], LOOKBACK)
    return spec(list(feeds)), feeds


def keys_and_symbols_differ() -> tuple[dict, dict]:
    # A key whose snapshot names another symbol; two keys carrying the same snapshot (their facts
    # tie and keep key order); a listed symbol without a snapshot; a snapshot nobody lists; a
    # symbol listed twice; kinds in an order of their own.
    rng = random.Random(9)
    snapshot = with_volatile_tail(feeds_gen.make_snapshot(rng, "XBT", 80), 10)
    feeds = {
        "BTC": snapshot,
        "btc": copy.deepcopy(snapshot),
        "ETHUSD": feeds_gen.make_snapshot(rng, "ETHUSD", 80),
        "ETH": feeds_gen.make_snapshot(rng, "ETH", 3),
        "UNLISTED": feeds_gen.make_snapshot(rng, "UNLISTED", 80),
    }
    kinds = ["oi_change", "volatility_spike", "price_move", "funding_flip", "liquidation_cluster"]
    return spec(["ETHUSD", "btc", "SOL", "BTC", "ETH", "BTC"], kinds, lookback=10), feeds


def array_forms() -> tuple[dict, dict]:
    feeds = feeds_gen.make_feeds(4, 50, seed=21)
    first = next(iter(feeds))
    feeds[first] = with_volatile_tail(feeds[first], LOOKBACK)
    return spec(list(feeds)), {name: as_arrays(s) for name, s in feeds.items()}


def boundary_values() -> tuple[dict, dict]:
    def snapshot(symbol: str, **series) -> dict:
        return {"symbol": symbol, "candles": series.pop("candles", []), **series}

    def candle(ts: int, close: float) -> dict:
        return {"ts": ts, "open": close, "high": close, "low": close, "close": close, "volume": 1}

    feeds = {
        # +2.50% printed from 2.499999999999991; imbalance exactly 0.2 (the 11th bid is ignored);
        # a notional of exactly 1.0 split evenly ("long"); the last of two flips; oi from 0.
        "A": snapshot(
            "A",
            candles=[candle(1, 100), candle(2, 102.5)],
            orderbook={
                "ts": 7,
                "bids": [[1, 3], [1, 3]] + [[1, 0]] * 8 + [[1, 99]],
                "asks": [[2, 4]],
            },
            liquidations=[
                {"ts": 5, "side": "short", "price": 0.5, "qty": 1},
                {"ts": 3, "side": "long", "price": 1, "qty": 0.5},
            ],
            funding=[{"ts": 1, "rate": 0.01}, {"ts": 2, "rate": -0.02}, {"ts": 3, "rate": 0.03}],
            open_interest=[{"ts": 1, "oi": 0}, {"ts": 2, "oi": 5}],
        ),
        # -1.00% dropped; only bids (imbalance +1.00); a flip of size 2e-10 (magnitude 0.0 and
        # value -0.0); open interest falling.
        "B": snapshot(
            "B",
            candles=[candle(1, 100), candle(2, 99)],
            orderbook={"ts": 8, "bids": [[1, 2.5]], "asks": []},
            funding=[{"ts": 4, "rate": 1e-10}, {"ts": 9, "rate": -1e-10}],
            open_interest=[{"ts": 1, "oi": 2e6}, {"ts": 2, "oi": 1.5e6}],
        ),
        # Equal facts under keys that sort the other way round from their symbols.
        "D": snapshot("Z", candles=[candle(1, 50), candle(2, 51)]),
        "E": snapshot("Y", candles=[candle(1, 50), candle(2, 51)]),
        # A name that needs escaping in JSON, and an empty book.
        'C"\\\u00e9\u001b': snapshot(
            'C"\\\u00e9\u001b',
            candles=[candle(1, 1e-3), candle(2, 3e-3)],
            orderbook={"ts": 9, "bids": [], "asks": []},
        ),
    }
    return spec(list(feeds), lookback=2), feeds


CASES = [
    (realistic, set(ALL_KINDS)),
    (one_symbol, set(ALL_KINDS)),
    (many_symbols_with_spikes, set(ALL_KINDS)),
    (
        keys_and_symbols_differ,
        {"price_move", "liquidation_cluster", "oi_change", "volatility_spike"},
    ),
    (array_forms, set(ALL_KINDS) - {"orderbook_imbalance"}),
    (
        boundary_values,
        {"price_move", "orderbook_imbalance", "liquidation_cluster", "funding_flip", "oi_change"},
    ),
]


@pytest.mark.parametrize(("make", "kinds_seen"), CASES, ids=[make.__name__ for make, _ in CASES])
def test_reference_gives_the_engine_response(make, kinds_seen: set[str]) -> None:
    build_spec, feeds = make()
    text = json.dumps({"cmd": "build_context", "feeds": feeds})
    response = Helmsar(json.dumps(build_spec)).command(text)

    assert response == reference_facts.build_context_response(build_spec, text)
    # The case exercises what it is meant to: these kinds of fact were derived.
    assert kinds_seen <= {fact["kind"] for fact in json.loads(response)["facts"]}
