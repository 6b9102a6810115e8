"""A plain-Python market context build: the facts, rounding, sentences, ranking and JSON text that
tavrel_helmsar gives, computed with json.loads and ordinary Python, as a user would without it.

The build benchmark times it against the engine, and the tests check that both give the same text.
Only what derivation reads is looked at; the records are not validated the way the engine does.
"""

from __future__ import annotations

import json
import math
import struct

KINDS = (
    "price_move",
    "orderbook_imbalance",
    "liquidation_cluster",
    "funding_flip",
    "oi_change",
    "volatility_spike",
)
KIND_ORDER = {kind: position for position, kind in enumerate(KINDS)}

PRICE_MOVE_MIN_PERCENT = 1.0
ORDERBOOK_DEPTH = 10
ORDERBOOK_IMBALANCE_MIN = 0.2
LIQUIDATION_MIN_NOTIONAL = 1.0
OI_CHANGE_MIN_PERCENT = 1.0
VOLATILITY_SPIKE_MIN_RATIO = 1.5

# Field positions of the records' array form (their declaration order).
SNAPSHOT_FIELDS = (
    "symbol",
    "candles",
    "orderbook",
    "trades",
    "funding",
    "open_interest",
    "liquidations",
)
CANDLE_TS, CANDLE_CLOSE = 0, 4


# --- reading -------------------------------------------------------------------------------------


def field(record, name: str, index: int):
    """A record's field, given either as an object with named keys or as an array of fields."""
    return record[name] if isinstance(record, dict) else record[index]


def snapshot_field(snapshot, name: str, default=None):
    if isinstance(snapshot, dict):
        return snapshot.get(name, default)
    index = SNAPSHOT_FIELDS.index(name)
    return snapshot[index] if index < len(snapshot) else default


def side_name(side) -> str:
    # A side is its name, or an object whose only key is the name.
    return side if isinstance(side, str) else next(iter(side))


def add_up(values) -> float:
    # Left to right from 0.0: sum() compensates float rounding on newer Pythons, the engine doesn't.
    total = 0.0
    for value in values:
        total += value
    return total


# --- numbers -------------------------------------------------------------------------------------


def round_to_8_decimals(x: float) -> float:
    """x / 1e-8 rounded to a whole number (halves away from zero), times 1e-8."""
    fraction, whole = math.modf(x / 1e-8)
    if abs(fraction) >= 0.5:
        whole += math.copysign(1.0, whole)
    return whole * 1e-8


def format_number(x: float) -> str:
    """Shortest round-trip digits; plain notation for decimal exponents -5 to 15, else d.ddde+N."""
    if not math.isfinite(x):
        return "null"
    if x == 0.0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign = "-" if x < 0 else ""
    mantissa, _, exponent_text = repr(abs(x)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    # The decimal exponent of the first significant digit.
    exponent = len(whole) + int(exponent_text or 0) - (len(whole + fraction) - len(digits)) - 1
    digits = digits.rstrip("0")
    if not -5 <= exponent <= 15:
        tail = "." + digits[1:] if len(digits) > 1 else ""
        return f"{sign}{digits[0]}{tail}e{'+' if exponent >= 0 else '-'}{abs(exponent)}"
    if exponent < 0:
        return f"{sign}0.{'0' * (-exponent - 1)}{digits}"
    if len(digits) <= exponent + 1:
        return f"{sign}{digits}{'0' * (exponent + 1 - len(digits))}.0"
    return f"{sign}{digits[: exponent + 1]}.{digits[exponent + 1 :]}"


def population_std_dev(closes: list[float]) -> float | None:
    """Two-pass population standard deviation, with the mean's residual taken out."""
    n = len(closes)
    mean = add_up(closes) / n
    deviations = [c - mean for c in closes]
    m = add_up(deviations) / n
    variance = add_up(d * d for d in deviations) / n - m * m
    sd = math.sqrt(variance) if variance > 0.0 else 0.0
    return sd if math.isfinite(sd) else None


# --- the six rules -------------------------------------------------------------------------------


def make_fact(kind: str, symbol: str, value: float, magnitude: float, ts: int, human: str) -> dict:
    return {
        "kind": kind,
        "symbol": symbol,
        "value": round_to_8_decimals(value),
        "magnitude": round_to_8_decimals(magnitude),
        "ts": ts,
        "human": human,
    }


def price_move(snapshot, lookback: int) -> dict | None:
    candles = snapshot_field(snapshot, "candles")
    window = min(len(candles), lookback)
    if window < 2:
        return None
    first = float(field(candles[-window], "close", CANDLE_CLOSE))
    if first == 0.0:
        return None
    last = candles[-1]
    change = (float(field(last, "close", CANDLE_CLOSE)) / first - 1.0) * 100.0
    if not math.isfinite(change) or abs(change) < PRICE_MOVE_MIN_PERCENT:
        return None
    symbol = snapshot_field(snapshot, "symbol")
    word = "rose" if change > 0 else "dropped"
    human = f"{symbol} {word} {change:+.2f}% over the last {lookback} bars."
    return make_fact("price_move", symbol, change, abs(change), field(last, "ts", CANDLE_TS), human)


def orderbook_imbalance(snapshot, lookback: int) -> dict | None:
    book = snapshot_field(snapshot, "orderbook")
    if book is None:
        return None
    bid = -0.0
    for level in field(book, "bids", 1)[:ORDERBOOK_DEPTH]:
        bid += float(level[1])
    ask = -0.0
    for level in field(book, "asks", 2)[:ORDERBOOK_DEPTH]:
        ask += float(level[1])
    total = bid + ask
    if total <= 0.0:
        return None
    imbalance = (bid - ask) / total
    if not math.isfinite(imbalance) or abs(imbalance) < ORDERBOOK_IMBALANCE_MIN:
        return None
    symbol = snapshot_field(snapshot, "symbol")
    heavy = "bid" if imbalance > 0 else "ask"
    human = f"{symbol} order book is {heavy}-heavy (imbalance {imbalance:+.2f})."
    ts = field(book, "ts", 0)
    return make_fact("orderbook_imbalance", symbol, imbalance, abs(imbalance), ts, human)


def liquidation_cluster(snapshot, lookback: int) -> dict | None:
    liquidations = snapshot_field(snapshot, "liquidations", [])
    if not liquidations:
        return None
    long_notional = 0.0
    short_notional = 0.0
    latest = None
    for liq in liquidations:
        notional = float(field(liq, "price", 2)) * float(field(liq, "qty", 3))
        if side_name(field(liq, "side", 1)) == "long":
            long_notional += notional
        else:
            short_notional += notional
        ts = field(liq, "ts", 0)
        latest = ts if latest is None else max(latest, ts)
    total = long_notional + short_notional
    net = long_notional - short_notional
    if total < LIQUIDATION_MIN_NOTIONAL or not math.isfinite(net) or not math.isfinite(total):
        return None
    symbol = snapshot_field(snapshot, "symbol")
    dominant = "long" if long_notional >= short_notional else "short"
    human = f"{symbol} saw {total:.2f} notional liquidated ({dominant}-dominated)."
    return make_fact("liquidation_cluster", symbol, net, total, latest, human)


def funding_flip(snapshot, lookback: int) -> dict | None:
    points = snapshot_field(snapshot, "funding", [])
    rates = [float(field(p, "rate", 1)) for p in points]
    flips = [i for i in range(1, len(rates)) if rates[i - 1] * rates[i] < 0.0]
    if not flips:
        return None
    last = flips[-1]
    current = rates[last]
    delta = current - rates[last - 1]
    if not math.isfinite(current) or not math.isfinite(delta):
        return None
    symbol = snapshot_field(snapshot, "symbol")
    direction = "positive" if current > 0 else "negative"
    human = f"{symbol} funding flipped to {direction} ({current:+.4f})."
    ts = field(points[last], "ts", 0)
    return make_fact("funding_flip", symbol, current, abs(delta), ts, human)


def oi_change(snapshot, lookback: int) -> dict | None:
    points = snapshot_field(snapshot, "open_interest", [])
    if len(points) < 2:
        return None
    first = float(field(points[0], "oi", 1))
    if first == 0.0:
        return None
    change = (float(field(points[-1], "oi", 1)) / first - 1.0) * 100.0
    if not math.isfinite(change) or abs(change) < OI_CHANGE_MIN_PERCENT:
        return None
    symbol = snapshot_field(snapshot, "symbol")
    word = "rose" if change > 0 else "fell"
    human = f"{symbol} open interest {word} {change:+.2f}% over the window."
    ts = field(points[-1], "ts", 0)
    return make_fact("oi_change", symbol, change, abs(change), ts, human)


def volatility_spike(snapshot, lookback: int) -> dict | None:
    # Recent: the last L closes; baseline: the L closes just before them.
    candles = snapshot_field(snapshot, "candles")
    if len(candles) < 2 * lookback:
        return None
    closes = [float(field(c, "close", CANDLE_CLOSE)) for c in candles[-2 * lookback :]]
    recent = population_std_dev(closes[lookback:])
    baseline = population_std_dev(closes[:lookback])
    if recent is None or baseline is None or baseline <= 0.0:
        return None
    ratio = recent / baseline
    if ratio < VOLATILITY_SPIKE_MIN_RATIO or not math.isfinite(ratio):
        return None
    symbol = snapshot_field(snapshot, "symbol")
    human = f"{symbol} volatility spiked to {ratio:.2f}x its baseline."
    ts = field(candles[-1], "ts", CANDLE_TS)
    return make_fact("volatility_spike", symbol, ratio, ratio, ts, human)


RULES = {
    "price_move": price_move,
    "orderbook_imbalance": orderbook_imbalance,
    "liquidation_cluster": liquidation_cluster,
    "funding_flip": funding_flip,
    "oi_change": oi_change,
    "volatility_spike": volatility_spike,
}


# --- ranking and writing -------------------------------------------------------------------------


def total_order_key(x: float) -> int:
    """An integer that sorts doubles by IEEE 754 totalOrder (-NaN < -inf < ... < +inf < +NaN)."""
    bits = struct.unpack("<q", struct.pack("<d", x))[0]
    return bits ^ 0x7FFF_FFFF_FFFF_FFFF if bits < 0 else bits


def rank_key(fact: dict):
    return (
        -total_order_key(fact["magnitude"]),
        KIND_ORDER[fact["kind"]],
        fact["symbol"].encode(),
        fact["ts"],
    )


def json_string(text: str) -> str:
    return json.dumps(text, ensure_ascii=False)


def fact_json(fact: dict) -> str:
    return (
        f'{{"kind":"{fact["kind"]}","symbol":{json_string(fact["symbol"])},'
        f'"value":{format_number(fact["value"])},"magnitude":{format_number(fact["magnitude"])},'
        f'"ts":{fact["ts"]},"human":{json_string(fact["human"])}}}'
    )


def build_context(spec: dict, feeds: dict) -> dict:
    """The market context of parsed feeds: facts of every specified symbol that has a snapshot."""
    lookback = spec["lookback"]
    by_symbol = {}
    for symbol in spec["symbols"]:
        snapshot = feeds.get(symbol)
        if snapshot is None:
            continue
        facts = (RULES[kind](snapshot, lookback) for kind in spec["facts"])
        by_symbol[symbol] = [fact for fact in facts if fact is not None]
    symbols = sorted(by_symbol, key=str.encode)
    facts = [fact for symbol in symbols for fact in by_symbol[symbol]]
    facts.sort(key=rank_key)
    return {"facts": facts, "symbols": symbols, "lookback": lookback}


def context_json(context: dict) -> str:
    facts = ",".join(fact_json(fact) for fact in context["facts"])
    symbols = ",".join(json_string(symbol) for symbol in context["symbols"])
    return f'{{"facts":[{facts}],"symbols":[{symbols}],"lookback":{context["lookback"]}}}'


def build_context_response(spec: dict, command_text: str | bytes) -> str:
    """The response text to a "build_context" command text, from parsing to writing."""
    request = json.loads(command_text)
    return context_json(build_context(spec, request["feeds"]))
