"""Property tests: arbitrary and protocol-shaped inputs to `command` and to the constructor."""

import json

import pytest
from fact_kinds import ALL_KINDS
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from tavrel_helmsar import Helmsar

# No deadline: a slow example is no failure here (speed is the benchmarks' matter).
settings.register_profile(
    "properties", deadline=None, suppress_health_check=[HealthCheck.too_slow], max_examples=200
)
PROPERTIES = settings.get_profile("properties")

COMMANDS = ["build_context", "facts", "query", "reset", "version", "set_spec"]
SYMBOLS = ["BTCUSDT", "ETHUSDT", "btcusdt", "", "\u00e9\u03a3"]
KEYWORDS = ["dump", "Funding", "open interest", "ORDER BOOK", "volatil", "move", "surge", "", "x"]
VALID_SPEC = {"symbols": ["BTCUSDT", "ETHUSDT"], "lookback": 3, "facts": ALL_KINDS}
NO_CONTEXT = '{"error":"bad spec: no context built; call build_context first","ok":false}'


def reject_constant(name: str) -> None:
    raise AssertionError(f"response holds the non-JSON constant {name}")


def check_response(text: str) -> dict:
    """Parses a response and checks that it has one of the protocol's shapes."""
    assert isinstance(text, str)
    response = json.loads(text, parse_constant=reject_constant)
    assert isinstance(response, dict)
    keys = list(response)
    if "error" in response:
        assert keys == ["error", "ok"]
        assert response["ok"] is False
        assert response["error"].startswith(("parse: ", "bad spec: "))
    elif keys == ["ok"]:
        assert text == '{"ok":true}'
    elif keys == ["version"]:
        assert text == '{"version":"0.2.0"}'
    elif keys == ["tool_calls"]:
        for call in response["tool_calls"]:
            assert list(call) == ["kind", "symbol", "tool"]
            assert call["kind"] in ALL_KINDS and call["tool"] == "get_fact"
    else:
        assert keys == ["facts", "symbols", "lookback"]
        for fact in response["facts"]:
            assert list(fact) == ["kind", "symbol", "value", "magnitude", "ts", "human"]
            assert fact["kind"] in ALL_KINDS
    return response


# --- arbitrary input -----------------------------------------------------------------------------

json_documents = st.recursive(
    st.none()
    | st.booleans()
    | st.integers()
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(),
    lambda inner: (
        st.lists(inner, max_size=4) | st.dictionaries(st.text(max_size=8), inner, max_size=4)
    ),
    max_leaves=24,
)


def built_engine() -> Helmsar:
    helmsar = Helmsar(json.dumps(VALID_SPEC))
    check_response(helmsar.command(json.dumps({"cmd": "build_context", "feeds": full_feeds()})))
    return helmsar


def full_feeds() -> dict:
    closes = [100, 101, 100.5, 99, 103, 109, 101]
    return {
        "BTCUSDT": {
            "symbol": "BTCUSDT",
            "candles": [[i, c, c + 1, c - 1, c, 5] for i, c in enumerate(closes)],
            "orderbook": {"ts": 7, "bids": [[100, 5], [99, 2]], "asks": [[101, 1]]},
            "funding": [[1, 0.0001], [5, -0.0002]],
            "open_interest": [[1, 1000], [7, 1250]],
            "liquidations": [[6, "long", 100, 3], [7, "short", 101, 1]],
        }
    }


@PROPERTIES
@given(st.text() | st.binary().map(lambda b: b.decode("utf-8", "replace")))
def test_any_text_gets_a_json_response(text):
    check_response(Helmsar("").command(text))
    check_response(built_engine().command(text))


@PROPERTIES
@given(json_documents, st.sampled_from(COMMANDS + ["Reset", ""]))
def test_any_json_document_gets_a_json_response(document, cmd):
    helmsar = built_engine()
    check_response(helmsar.command(json.dumps(document)))
    if isinstance(document, dict):
        # The same document with a command name reaches that command's own reading.
        check_response(helmsar.command(json.dumps({**document, "cmd": cmd})))


def constructor_outcome(text: str) -> str | None:
    """None for a new object, else the ValueError's text; any other exception fails the test."""
    try:
        Helmsar(text)
    except ValueError as error:
        message = str(error)
        assert message.startswith(("parse: ", "bad spec: "))
        return message
    return None


@PROPERTIES
@given(st.text() | json_documents.map(json.dumps))
def test_constructor_raises_only_value_error(text):
    constructor_outcome(text)


# --- protocol-shaped input -----------------------------------------------------------------------


def mostly(good: st.SearchStrategy, wild: st.SearchStrategy, odds: int = 6) -> st.SearchStrategy:
    """Usually a sensible value, one time in `odds` a wild one: a command holds many values, and
    most commands must get past reading and into the rules."""
    # one_of would flatten the branches of a nested one_of and so lose the weighting; the wild
    # pick is no bound of the range, since bounds are drawn far more often than other numbers.
    return st.integers(1, odds).flatmap(lambda pick: wild if pick == 2 else good)


numbers = (
    st.integers(-(2**63), 2**64) | st.floats(allow_nan=False) | st.sampled_from([0, -0.0, 1e16])
)
maybe_wrong = numbers | st.sampled_from([None, "1", True, [], {}])
LEAF = 400
prices = mostly(st.sampled_from([100, 101, 99.5, 103, 109, 0.5, 1e-9]), maybe_wrong, LEAF)
rates = mostly(st.sampled_from([0.0001, -0.0002, 0.01, -0.01, 0.0]), maybe_wrong, LEAF)
timestamps = mostly(st.integers(-5, 20), st.sampled_from([1.0, -1, 2**63, None, "1"]), LEAF)


def record(fields: dict) -> st.SearchStrategy:
    """A record: mostly whole, in its array or object form; sometimes with fields left out, an
    extra member, or an array form of the wrong length."""
    names = list(fields)
    exact_array = st.tuples(*fields.values()).map(list)
    exact_object = st.fixed_dictionaries(fields)
    partial_object = st.fixed_dictionaries(
        {}, optional={name: strategy for name, strategy in fields.items()} | {"extra": maybe_wrong}
    )
    wrong_length = st.lists(
        st.one_of(*fields.values()), min_size=len(names) - 1, max_size=len(names) + 1
    )
    return mostly(exact_array | exact_object, partial_object | wrong_length | maybe_wrong, 60)


candles = record(
    {
        "ts": timestamps,
        "open": prices,
        "high": prices,
        "low": prices,
        "close": prices,
        "volume": prices,
    }
)
levels = st.lists(mostly(st.tuples(prices, prices).map(list), maybe_wrong, LEAF), max_size=12)
orderbooks = st.none() | record({"ts": timestamps, "bids": levels, "asks": levels})
trades = record({"ts": timestamps, "price": prices, "qty": prices, "buyer_maker": st.booleans()})
funding = record({"ts": timestamps, "rate": rates})
open_interest = record({"ts": timestamps, "oi": prices})
liquidations = record(
    {
        "ts": timestamps,
        "side": mostly(st.sampled_from(["long", "short"]), st.sampled_from(["Long", 1]), LEAF),
        "price": prices,
        "qty": prices,
    }
)
snapshots = record(
    {
        "symbol": mostly(st.sampled_from(SYMBOLS), maybe_wrong, LEAF),
        "candles": mostly(st.lists(candles, min_size=2, max_size=12), st.lists(candles)),
        "orderbook": orderbooks,
        "trades": st.lists(trades, max_size=3),
        "funding": st.lists(funding, max_size=5),
        "open_interest": st.lists(open_interest, max_size=4),
        "liquidations": st.lists(liquidations, max_size=4),
    }
)
# The engines under test specify BTCUSDT and ETHUSDT; the other keys are looked up by no build.
feeds = mostly(
    st.fixed_dictionaries(
        {"BTCUSDT": snapshots}, optional={symbol: snapshots for symbol in SYMBOLS[1:]}
    ),
    st.dictionaries(st.sampled_from(SYMBOLS), snapshots, max_size=2) | maybe_wrong,
)

kinds = mostly(
    st.sampled_from(ALL_KINDS) | st.sampled_from(ALL_KINDS).map(lambda k: {k: None}),
    st.sampled_from(
        ["PriceMove", 5, {}, {"price_move": 1}, {"price_move": None, "oi_change": None}]
    ),
)
kind_lists = st.lists(st.sampled_from(ALL_KINDS), min_size=1, max_size=6, unique=True).flatmap(
    lambda names: st.tuples(*[st.just(n) | st.just({n: None}) for n in names]).map(list)
)
specs = record(
    {
        "symbols": mostly(
            st.lists(st.sampled_from(SYMBOLS), min_size=1, max_size=3),
            st.lists(st.sampled_from(SYMBOLS), max_size=3) | maybe_wrong,
        ),
        "lookback": mostly(
            st.integers(1, 8), st.sampled_from([0, 4294967295, 4294967296, -1, 5.0, "3"])
        ),
        "facts": mostly(kind_lists, st.lists(kinds, max_size=7) | maybe_wrong),
        "timeframe": mostly(st.none() | st.text(max_size=4), maybe_wrong),
    }
)
facts = record(
    {
        "kind": kinds,
        "symbol": mostly(st.sampled_from(SYMBOLS), maybe_wrong, LEAF),
        "value": prices,
        "magnitude": prices,
        "ts": timestamps,
        "human": st.text(max_size=6),
    }
)
contexts = record(
    {
        "facts": st.lists(facts, max_size=4),
        "symbols": st.lists(st.sampled_from(SYMBOLS), max_size=3),
        "lookback": mostly(st.integers(0, 5), maybe_wrong, LEAF),
    }
)
questions = st.lists(st.sampled_from(KEYWORDS), max_size=3).map(" ".join) | st.text(max_size=10)


def request(cmd: st.SearchStrategy, members: dict) -> st.SearchStrategy:
    """A request: usually with all its members, sometimes with some left out or one added."""
    whole = st.fixed_dictionaries({"cmd": cmd, **members})
    partial = st.fixed_dictionaries({"cmd": cmd}, optional={**members, "x": maybe_wrong})
    return mostly(whole, partial)


requests = st.one_of(
    request(st.sampled_from(["build_context", "facts"]), {"feeds": feeds}),
    request(st.just("query"), {"question": mostly(questions, maybe_wrong)}),
    request(
        st.just("query"),
        {"question": mostly(questions, maybe_wrong), "context": mostly(contexts, maybe_wrong)},
    ),
    request(st.just("set_spec"), {"spec": mostly(specs, maybe_wrong)}),
    st.fixed_dictionaries({"cmd": st.sampled_from(["reset", "version", "Reset", "versio"])}),
)


def all_pairs(helmsar: Helmsar) -> str:
    """The stored context as seen by a query that asks for every kind."""
    return helmsar.command('{"cmd":"query","question":""}')


@PROPERTIES
@given(st.lists(requests, min_size=1, max_size=6), st.booleans())
def test_protocol_commands_keep_their_contracts(script, start_built):
    helmsar = built_engine() if start_built else Helmsar(json.dumps(VALID_SPEC))
    twin = built_engine() if start_built else Helmsar(json.dumps(VALID_SPEC))
    stored: set | None = None
    if start_built:
        stored = {(c["kind"], c["symbol"]) for c in json.loads(all_pairs(helmsar))["tool_calls"]}
    for request in script:
        before = all_pairs(helmsar)
        # "cmd" goes last, so a reading error in another member has the same position whichever
        # name of a build the twin gets.
        members = {key: value for key, value in request.items() if key != "cmd"}
        text = json.dumps({**members, "cmd": request["cmd"]})
        answer = helmsar.command(text)
        response = check_response(answer)
        # The twin runs the other name of a build; both names must answer alike.
        alias = {"build_context": "facts", "facts": "build_context"}.get(request["cmd"])
        twin_text = json.dumps({**members, "cmd": alias}) if alias else text
        assert twin.command(twin_text) == answer
        failed = "error" in response
        if alias and not failed:
            stored = {(f["kind"], f["symbol"]) for f in response["facts"]}
        elif request["cmd"] == "reset" and not failed:
            stored = None
        else:
            # Every other command, and every failing one, leaves the stored context alone.
            assert all_pairs(helmsar) == before
        after = all_pairs(helmsar)
        if stored is None:
            assert after == NO_CONTEXT
        else:
            calls = json.loads(after)["tool_calls"]
            assert {(c["kind"], c["symbol"]) for c in calls} == stored
            assert len(calls) == len(stored)
        assert all_pairs(twin) == after


@PROPERTIES
@given(specs.filter(lambda s: s != {}))
def test_both_specification_routes_accept_the_same_documents(spec):
    # Without repeated keys and without deep nesting the constructor's text route and set_spec's
    # value route differ only in error texts: they accept the same specifications, and a
    # specification that reads fails validation with the same message on both.
    outcome = constructor_outcome(json.dumps(spec))
    response = check_response(Helmsar("").command(json.dumps({"cmd": "set_spec", "spec": spec})))
    if outcome is None:
        assert response == {"ok": True}
    elif outcome.startswith("bad spec: "):
        assert response == {"error": outcome, "ok": False}
    else:
        assert response["error"].startswith("parse: ")


@pytest.mark.parametrize(
    "spec",
    [VALID_SPEC, [["A", ""], 4294967295, ["oi_change", {"price_move": None}], "1m"]],
    ids=["object", "array"],
)
def test_valid_specifications_agree_on_both_routes(spec):
    assert constructor_outcome(json.dumps(spec)) is None
    command = json.dumps({"cmd": "set_spec", "spec": spec})
    assert Helmsar("").command(command) == '{"ok":true}'
