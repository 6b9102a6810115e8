"""The context specification as Python users meet it: the constructor's text and "set_spec"."""

import json

import pytest
from fact_kinds import ALL_KINDS
from hypothesis import given, settings
from hypothesis import strategies as st
from tavrel_helmsar import Helmsar

ALL_KINDS_EXPECTED = "expected one of " + ", ".join(f"`{name}`" for name in ALL_KINDS)
HEAD = '{"symbols":[],"lookback":5,"facts":'
OK = '{"ok":true}'


def error_response(text: str) -> str:
    return json.dumps({"error": text, "ok": False}, separators=(",", ":"), ensure_ascii=False)


def set_spec(helmsar: Helmsar, spec_json: str) -> str:
    return helmsar.command('{"cmd":"set_spec","spec":' + spec_json + "}")


def feeds_for(symbols: list[str]) -> str:
    """Feeds in which every symbol's close rises ten percent a bar, so builds show facts."""
    candles = [[1000 + i, 100.0, 200.0, 50.0, 100.0 * 1.1**i, 10.0] for i in range(6)]
    feeds = {symbol: {"symbol": symbol, "candles": candles} for symbol in symbols}
    return json.dumps({"cmd": "build_context", "feeds": feeds})


# ---- The constructor ----

CONSTRUCTOR_FAILURES = [
    ('{"lookback":1,"facts":["oi_change"]}', "parse: missing field `symbols` at line 1 column 36"),
    ("{ }", "parse: missing field `symbols` at line 1 column 3"),
    ('{\n"lookback":1\n}', "parse: missing field `symbols` at line 3 column 1"),
    ('{"facts":["oi_change"],"facts":[]}', "parse: duplicate field `facts` at line 1 column 30"),
    (
        '{"timeframe":null,"symbols":["a"],"timeframe":"1h"}',
        "parse: duplicate field `timeframe` at line 1 column 45",
    ),
    (
        "[[],5]",
        "parse: invalid length 2, expected struct ContextSpec with 4 elements at line 1 column 6",
    ),
    ("[[],5,[]]", "bad spec: at least one symbol is required"),
    ("[[],5,[],null,1]", "parse: trailing characters at line 1 column 15"),
    (HEAD + "[]} x", "parse: trailing characters at line 1 column 40"),
    (HEAD + "[]} \t\r\n", "bad spec: at least one symbol is required"),
    (
        '{"symbols":[],"lookback":5.0,"facts":[]}',
        "parse: invalid type: floating point `5.0`, expected u32 at line 1 column 28",
    ),
    (
        '{"symbols":[],"lookback":-1,"facts":[]}',
        "parse: invalid value: integer `-1`, expected u32 at line 1 column 27",
    ),
    (
        '{"symbols":[],"lookback":4294967296,"facts":[]}',
        "parse: invalid value: integer `4294967296`, expected u32 at line 1 column 35",
    ),
    (
        '{"symbols":[],"lookback":4294967295,"facts":[]}',
        "bad spec: at least one symbol is required",
    ),
    (
        '{"symbols":5,"lookback":-1,"facts":[]}',
        "parse: invalid type: integer `5`, expected a sequence at line 1 column 12",
    ),
    (
        HEAD + '["PriceMove"]}',
        f"parse: unknown variant `PriceMove`, {ALL_KINDS_EXPECTED} at line 1 column 47",
    ),
    (HEAD + "[5]}", "parse: expected value at line 1 column 37"),
    (HEAD + "[{}]}", "parse: expected value at line 1 column 38"),
    (
        HEAD + '[{"price_move":null,"oi_change":null}]}',
        "parse: expected value at line 1 column 54",
    ),
    (
        HEAD + '[{"price_move":1}]}',
        "parse: invalid type: integer `1`, expected unit at line 1 column 51",
    ),
    ("5", "parse: invalid type: integer `5`, expected struct ContextSpec at line 1 column 1"),
    ("\u00a0" + HEAD + "[]}", "parse: expected value at line 1 column 1"),
    (
        '{"symbols":["a"],"lookback":0,"facts":["oi_change"]}',
        "bad spec: lookback must be greater than zero",
    ),
    ('{"symbols":[""],"lookback":1,"facts":[]}', "bad spec: at least one fact kind is required"),
    (
        '{"symbols":["a"],"lookback":1,"facts":["oi_change","price_move","oi_change","price_move"]}',
        "bad spec: duplicate fact kind: OiChange",
    ),
    (
        '{"symbols":["a"],"lookback":1,"facts":["price_move",{"price_move":null}]}',
        "bad spec: duplicate fact kind: PriceMove",
    ),
]


@pytest.mark.parametrize(
    ("spec_json", "message"), CONSTRUCTOR_FAILURES, ids=[m for _, m in CONSTRUCTOR_FAILURES]
)
def test_constructor_refuses_with_the_exact_message(spec_json: str, message: str) -> None:
    with pytest.raises(ValueError) as raised:
        Helmsar(spec_json)
    assert str(raised.value) == message


CONSTRUCTOR_ACCEPTS = [
    '{"symbols":["a"],"lookback":1,"facts":["price_move",{"oi_change":null}]}',
    '[["a"],1,["oi_change"],"1h"]',
    '{"symbols":["",""],"lookback":4294967295,"facts":["funding_flip"],"timeframe":""}',
    '{"x":1,"x":[{}],"symbols":["a"],"lookback":1,"facts":["oi_change"]} \n',
    '{"symbols":["a"],"lookback":1,"facts":' + json.dumps(ALL_KINDS) + "}",
]


@pytest.mark.parametrize("spec_json", CONSTRUCTOR_ACCEPTS)
def test_constructor_accepts(spec_json: str) -> None:
    Helmsar(spec_json)


# ---- "set_spec" ----

SET_SPEC_FAILURES = [
    ('{"lookback":1,"facts":["oi_change"]}', "parse: missing field `symbols`"),
    (
        '{"symbols":[],"lookback":5.0,"facts":[]}',
        "parse: invalid type: floating point `5.0`, expected u32",
    ),
    (HEAD + '["PriceMove"]}', f"parse: unknown variant `PriceMove`, {ALL_KINDS_EXPECTED}"),
    ('{"symbols":5,"lookback":-1,"facts":[]}', "parse: invalid value: integer `-1`, expected u32"),
    ("[[],5,[],null,1]", "parse: invalid length 5, expected fewer elements in array"),
    ("[[],5]", "parse: invalid length 2, expected struct ContextSpec with 4 elements"),
    (HEAD + "[5]}", "parse: invalid type: integer `5`, expected string or map"),
    (HEAD + "[{}]}", "parse: invalid value: map, expected map with a single key"),
    (
        HEAD + '[{"price_move":null,"oi_change":null}]}',
        "parse: invalid value: map, expected map with a single key",
    ),
    (HEAD + '[{"price_move":1}]}', "parse: invalid type: integer `1`, expected unit"),
    (HEAD + '[{"PriceMove":1}]}', f"parse: unknown variant `PriceMove`, {ALL_KINDS_EXPECTED}"),
    ("5", "parse: invalid type: integer `5`, expected struct ContextSpec"),
    ("null", "parse: invalid type: null, expected struct ContextSpec"),
    ('{"symbols":[],"lookback":0,"facts":[]}', "bad spec: at least one symbol is required"),
    (
        '{"symbols":[""],"lookback":0,"facts":["oi_change"]}',
        "bad spec: lookback must be greater than zero",
    ),
    ('{"symbols":[""],"lookback":1,"facts":[]}', "bad spec: at least one fact kind is required"),
    (
        '{"symbols":["a"],"lookback":1,"facts":["price_move",{"price_move":null}]}',
        "bad spec: duplicate fact kind: PriceMove",
    ),
]


@pytest.mark.parametrize(
    ("spec_json", "message"), SET_SPEC_FAILURES, ids=[m for _, m in SET_SPEC_FAILURES]
)
def test_set_spec_refuses_with_the_exact_message(spec_json: str, message: str) -> None:
    assert set_spec(Helmsar(""), spec_json) == error_response(message)


def test_set_spec_without_a_spec_member() -> None:
    assert (
        Helmsar("").command('{"cmd":"set_spec"}')
        == r'{"error":"bad spec: missing \"spec\"","ok":false}'
    )


def test_set_spec_replaces_the_spec_only_when_it_reads_and_passes() -> None:
    old = '{"symbols":["A"],"lookback":3,"facts":["price_move"]}'
    new = '{"symbols":["B"],"lookback":4,"facts":["price_move"],"symbols":["C"]}'
    build = feeds_for(["A", "B", "C"])
    helmsar = Helmsar(old)
    under_old = helmsar.command(build)
    assert '"symbol":"A"' in under_old
    for refused in ['{"symbols":["B"],"lookback":0,"facts":["price_move"]}', '{"symbols":["B"]}']:
        assert set_spec(helmsar, refused) != OK
        assert helmsar.command(build) == under_old
    assert set_spec(helmsar, new) == OK
    # A repeated key keeps its last value on this route.
    assert helmsar.command(build) == Helmsar(new.replace('"symbols":["B"],', "")).command(build)


# ---- Both routes read the same specification ----

SPEC_FIELDS = ("symbols", "lookback", "facts", "timeframe")

json_scalars = (
    st.none()
    | st.booleans()
    | st.integers(-(10**300), 10**300)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text()
)
# Shallow enough for the command parse's nesting limit.
json_values = st.recursive(
    json_scalars,
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(st.text(), inner, max_size=3),
    max_leaves=8,
)
symbol_texts = st.text(st.characters(blacklist_categories=("Cs",)), max_size=6)


@st.composite
def spec_variants(draw: st.DrawFn) -> tuple[dict, str]:
    """A valid specification and one way of writing it: an object in any member order with
    unknown members among them, or the array form."""
    kinds = draw(st.permutations(ALL_KINDS))[: draw(st.integers(1, len(ALL_KINDS)))]
    spec = {
        "symbols": draw(st.lists(symbol_texts, min_size=1, max_size=3)),
        "lookback": draw(st.integers(1, 2**32 - 1) | st.integers(1, 8)),
        "facts": kinds,
    }
    timeframe = draw(st.sampled_from(["absent", "null", "text"]))
    if timeframe == "text":
        spec["timeframe"] = draw(st.text(max_size=4))
    written_kinds = [draw(st.sampled_from([name, {name: None}])) for name in kinds]
    values = dict(spec, facts=written_kinds)
    if timeframe == "null":
        values["timeframe"] = None
    ascii_only = draw(st.booleans())

    def dump(value: object) -> str:
        return json.dumps(value, ensure_ascii=ascii_only)

    if draw(st.booleans()):
        fields = [values.get(name) for name in SPEC_FIELDS]
        if "timeframe" not in values:
            fields.pop()
        return spec, dump(fields)
    members = [f"{dump(name)}:{dump(value)}" for name, value in values.items()]
    unknown_keys = st.text(max_size=5).filter(lambda key: key not in SPEC_FIELDS)
    for _ in range(draw(st.integers(0, 3))):
        members.append(f"{dump(draw(unknown_keys))}:{dump(draw(json_values))}")
    members = draw(st.permutations(members))
    space = draw(st.sampled_from(["", " ", "\n\t"]))
    return spec, "{" + space + ("," + space).join(members) + space + "}"


@settings(max_examples=150, deadline=None)
@given(spec_variants())
def test_both_routes_read_every_writing_alike(variant: tuple[dict, str]) -> None:
    spec, written = variant
    build = feeds_for(spec["symbols"])
    reference = Helmsar(json.dumps(spec)).command(build)
    from_text = Helmsar(written)
    from_value = Helmsar("")
    assert set_spec(from_value, written) == OK
    assert from_text.command(build) == reference
    assert from_value.command(build) == reference
    # The kinds were read as the kinds they name: repeating the first one is refused by name.
    duplicated = json.dumps(dict(spec, facts=[*spec["facts"], spec["facts"][0]]))
    variant_name = "".join(part.capitalize() for part in spec["facts"][0].split("_"))
    message = f"bad spec: duplicate fact kind: {variant_name}"
    assert set_spec(from_value, duplicated) == error_response(message)
    with pytest.raises(ValueError, match=f"^{message}$"):
        Helmsar(duplicated)
