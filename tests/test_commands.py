"""The command protocol end to end: dispatch, responses and what each command leaves behind."""

import json

import pytest
from tavrel_helmsar import Helmsar

SPEC = '{"symbols":["BTC"],"lookback":3,"facts":["price_move","oi_change"]}'
MISSING_CMD = '{"error":"bad spec: missing \\"cmd\\"","ok":false}'
NO_CONTEXT = '{"error":"bad spec: no context built; call build_context first","ok":false}'

FEEDS = {
    "BTC": {
        "symbol": "BTC",
        "candles": [[1, 1, 1, 1, 100.0, 1], [2, 1, 1, 1, 101.0, 1], [3, 1, 1, 1, 103.0, 1]],
        "open_interest": [{"ts": 1, "oi": 100.0}, {"ts": 9, "oi": 110.0}],
    }
}
BUILD = json.dumps({"cmd": "build_context", "feeds": FEEDS})


def err(text: str) -> str:
    return json.dumps({"error": text, "ok": False}, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize(
    ("command", "response"),
    [
        ("", err("parse: EOF while parsing a value at line 1 column 0")),
        ("[]", MISSING_CMD),
        ('"reset"', MISSING_CMD),
        ("42", MISSING_CMD),
        ("null", MISSING_CMD),
        ("{}", MISSING_CMD),
        ('{"cmd":5}', MISSING_CMD),
        ('{"cmd":"Reset"}', err("bad spec: unknown cmd: Reset")),
        ('{"cmd":""}', err("bad spec: unknown cmd: ")),
        ('{"cmd":"reset"}\n', '{"ok":true}'),
        ('{"cmd":"reset"} x', err("parse: trailing characters at line 1 column 17")),
        ('{"cmd":"version","cmd":"reset"}', '{"ok":true}'),
        ('{"cmd":"\\u0072eset"}', '{"ok":true}'),
        ('{"cmd":"reset","feeds":null,"x":[1,2]}', '{"ok":true}'),
        ('{"cmd":"version"}', '{"version":"0.2.0"}'),
        ('{"cmd":"build_context"}', err('bad spec: missing "feeds"')),
        ('{"cmd":"facts","feeds":null}', err("parse: invalid type: null, expected a map")),
        ('{"cmd":"query"}', err('bad spec: missing string "question"')),
        ('{"cmd":"query","question":5,"context":null}', err('bad spec: missing string "question"')),
        ('{"cmd":"query","question":"x"}', NO_CONTEXT),
        (
            '{"cmd":"query","question":"x","context":null}',
            err("parse: invalid type: null, expected struct MarketContext"),
        ),
        ('{"cmd":"set_spec"}', err('bad spec: missing "spec"')),
        ('{"cmd":"unknown\\"\\\\\\u0001"}', err('bad spec: unknown cmd: unknown"\\\x01')),
    ],
    ids=lambda v: v[:40] if isinstance(v, str) else v,
)
def test_responses_on_a_fresh_object(command: str, response: str) -> None:
    h = Helmsar(SPEC)
    assert h.command(command) == response
    json.loads(h.command(command))  # always valid JSON


def test_build_on_empty_default_spec_fails_and_stores_nothing() -> None:
    h = Helmsar("")
    assert h.command('{"cmd":"build_context","feeds":{}}') == err(
        "bad spec: at least one symbol is required"
    )
    assert h.command('{"cmd":"query","question":"x"}') == NO_CONTEXT
    # a query that brings its own context is answered
    assert (
        h.command('{"cmd":"query","question":"x","context":{"facts":[],"symbols":[],"lookback":1}}')
        == '{"tool_calls":[]}'
    )


def test_facts_and_build_context_are_one_command() -> None:
    a, b = Helmsar(SPEC), Helmsar(SPEC)
    built = a.command(BUILD)
    assert built == b.command(BUILD.replace('"build_context"', '"facts"'))
    assert json.loads(built)["symbols"] == ["BTC"]
    q = '{"cmd":"query","question":"anything"}'
    assert a.command(q) == b.command(q)


def test_query_uses_explicit_context_only_for_that_call() -> None:
    h = Helmsar(SPEC)
    h.command(BUILD)
    stored = h.command('{"cmd":"query","question":"price"}')
    other = {
        "facts": [["funding_flip", "ETH", 1.0, 1.0, 5, "h"]],
        "symbols": ["ETH"],
        "lookback": 1,
    }
    explicit = h.command(json.dumps({"cmd": "query", "question": "x", "context": other}))
    assert explicit == '{"tool_calls":[{"kind":"funding_flip","symbol":"ETH","tool":"get_fact"}]}'
    assert h.command('{"cmd":"query","question":"price"}') == stored


def test_reset_drops_the_stored_context_and_keeps_the_spec() -> None:
    h = Helmsar(SPEC)
    assert h.command('{"cmd":"reset"}') == '{"ok":true}'
    built = h.command(BUILD)
    assert h.command('{"cmd":"reset"}') == '{"ok":true}'
    assert h.command('{"cmd":"query","question":"x"}') == NO_CONTEXT
    assert h.command(BUILD) == built


def test_set_spec_replaces_spec_and_keeps_context() -> None:
    h = Helmsar(SPEC)
    h.command(BUILD)
    before = h.command('{"cmd":"query","question":"x"}')
    bad = '{"cmd":"set_spec","spec":{"symbols":["BTC"],"lookback":0,"facts":["price_move"]}}'
    assert h.command(bad) == err("bad spec: lookback must be greater than zero")
    good = '{"cmd":"set_spec","spec":{"symbols":["ETH"],"lookback":2,"facts":["funding_flip"]}}'
    assert h.command(good) == '{"ok":true}'
    assert h.command('{"cmd":"query","question":"x"}') == before
    # the new specification is in force: ETH has no feed, so the context is empty
    assert h.command(BUILD) == '{"facts":[],"symbols":[],"lookback":2}'


def test_failing_build_leaves_the_engine_untouched() -> None:
    h = Helmsar(SPEC)
    built = h.command(BUILD)
    before = h.command('{"cmd":"query","question":"x"}')
    broken = json.dumps({"cmd": "build_context", "feeds": {"BTC": {"symbol": "BTC"}}})
    assert h.command(broken) == err("parse: missing field `candles`")
    assert h.command('{"cmd":"query","question":"x"}') == before
    assert h.command(BUILD) == built
