"""Reset and version answered from a skim of the text: large feeds, errors anywhere in them, and
the state left behind, byte for byte as on the exact road (the whole text parsed)."""

import json

import pytest
from tavrel_helmsar import Helmsar

OK = '{"ok":true}'
VERSION = '{"version":"0.2.0"}'
NO_CONTEXT = '{"error":"bad spec: no context built; call build_context first","ok":false}'
SPECS = {
    "one symbol": {"symbols": ["BTC"], "lookback": 2, "facts": ["price_move"]},
    "two symbols": {"symbols": ["BTC", "ETH"], "lookback": 2, "facts": ["price_move"]},
}
CANDLES = [[1, 100.0, 101.5, 99.25, 100.0, 12.5], [2, 100, 103, 99, 103, 7]]
SMALL_BUILD = json.dumps(
    {"cmd": "build_context", "feeds": {"BTC": {"symbol": "BTC", "candles": CANDLES}}}
)


def feeds_text(snapshots: int, last: str = "") -> str:
    """A feeds object of object-form snapshots, one to a line, then `last` inside it."""
    members = [
        json.dumps(f"S{i}") + ":" + json.dumps({"symbol": f"S{i}", "candles": CANDLES * 8})
        for i in range(snapshots)
    ]
    return "{" + ",\n".join(members) + last + "}"


def command(cmd: str, feeds: str, after: str = "") -> str:
    # The first line holds only the command, so the same request with another "cmd" put in front
    # reports every later error at the same line and column.
    return "{" + cmd + ",\n" + '"feeds":' + feeds + after + "}"


def exact_road(text: str) -> str:
    """The same request behind a leading "cmd" that no skim answers: the parsed text keeps the
    last "cmd", so the exact road runs the same command."""
    return '{"cmd":"-",' + text[1:]


LARGE = 2400  # snapshots: well over 1 MiB, where a build's feeds would be read on the pool
CASES = {
    "reset": command('"cmd":"reset"', feeds_text(LARGE)),
    "version": command('"cmd":"version"', feeds_text(LARGE)),
    "escaped reset": command('"c\\u006dd":"\\u0072eset"', feeds_text(LARGE)),
    "reset, then version after the feeds": command(
        '"cmd":"reset"', feeds_text(LARGE), ',"cmd":"version"'
    ),
    "version, then a number after the feeds": command(
        '"cmd":"version"', feeds_text(LARGE), ',"cmd":5'
    ),
    "out of range in the last snapshot": command(
        '"cmd":"reset"', feeds_text(LARGE, ',\n"Z":{"x":[1,2e400]}')
    ),
    "a lone surrogate in the first snapshot": command(
        '"cmd":"reset"', feeds_text(LARGE).replace('"S0"', '"S0\\ud800"', 1)
    ),
    "128 levels in a snapshot": command(
        '"cmd":"reset"', feeds_text(LARGE, ',\n"Z":' + "[" * 126 + "]" * 126)
    ),
    "127 levels in a snapshot": command(
        '"cmd":"reset"', feeds_text(LARGE, ',\n"Z":' + "[" * 125 + "]" * 125)
    ),
    "a trailing comma in the feeds": command('"cmd":"reset"', feeds_text(LARGE, ",\n")),
    "trailing text": command('"cmd":"reset"', feeds_text(LARGE)) + "\n x",
    "small reset": command('"cmd":"reset"', feeds_text(3)),
    "small error": command('"cmd":"reset"', feeds_text(3, ',\n"Z":[01]')),
}


@pytest.fixture(scope="module")
def exact_answers() -> dict[str, str]:
    helmsar = Helmsar(json.dumps(SPECS["two symbols"]))
    return {name: helmsar.command(exact_road(text)) for name, text in CASES.items()}


def test_the_cases_answer_as_intended(exact_answers: dict[str, str]):
    assert len(CASES["reset"]) > 1 << 20
    answers = exact_answers
    assert answers["reset"] == OK
    assert answers["version"] == VERSION
    assert answers["reset, then version after the feeds"] == VERSION
    assert answers["127 levels in a snapshot"] == OK
    assert answers["version, then a number after the feeds"].startswith('{"error":"bad spec:')
    for name in ("out of range in the last snapshot", "128 levels in a snapshot", "trailing text"):
        assert answers[name].startswith('{"error":"parse: '), name


@pytest.mark.parametrize("spec", SPECS.values(), ids=SPECS.keys())
@pytest.mark.parametrize("name", CASES.keys())
def test_answers_and_state_as_on_the_exact_road(spec: dict, name: str, exact_answers):
    helmsar = Helmsar(json.dumps(spec))
    helmsar.command(SMALL_BUILD)
    query = '{"cmd":"query","question":"price"}'
    stored = helmsar.command(query)
    assert stored.startswith('{"tool_calls":[{')

    answer = helmsar.command(CASES[name])
    assert answer == exact_answers[name]
    # A reset drops the stored context; a version or a failure keeps it.
    assert helmsar.command(query) == (NO_CONTEXT if answer == OK else stored)
