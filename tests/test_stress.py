"""Stress tests: huge and deeply nested inputs, many symbols, many threads, builds after fork."""

import gc
import json
import multiprocessing
import os
import signal
import sys
import threading

import pytest
from fact_kinds import ALL_KINDS
from tavrel_helmsar import Helmsar

DROPPED_ON_ANOTHER_THREAD = (
    "_tavrel_helmsar::PyHelmsar is unsendable, but is being dropped on another thread"
)
SENT_TO_ANOTHER_THREAD = "_tavrel_helmsar::PyHelmsar is unsendable, but sent to another thread"


def spec_text(symbols: list[str], lookback: int = 3, facts: list[str] | None = None) -> str:
    return json.dumps({"symbols": symbols, "lookback": lookback, "facts": facts or ALL_KINDS})


def snapshot(symbol: str, shift: float = 0.0) -> dict:
    """A snapshot from which every rule derives a fact; `shift` makes symbols differ."""
    closes = [100, 101, 100.5, 99, 103 + shift, 109, 101 + shift]
    return {
        "symbol": symbol,
        "candles": [[i + 1, c, c + 1, c - 1, c, 5] for i, c in enumerate(closes)],
        "orderbook": {"ts": 7, "bids": [[100, 5 + shift], [99, 2]], "asks": [[101, 1]]},
        "funding": [[1, 0.0001], [5, -0.0002 - shift / 1000]],
        "open_interest": [[1, 1000], [7, 1250 + shift]],
        "liquidations": [[6, "long", 100, 3 + shift], [7, "short", 101, 1]],
    }


def build_command(feeds: dict) -> str:
    return json.dumps({"cmd": "build_context", "feeds": feeds})


def query_command(question: str) -> str:
    return json.dumps({"cmd": "query", "question": question})


# --- huge texts ----------------------------------------------------------------------------------

MB = 1_000_000


def test_200_mb_extra_member_is_read_and_ignored():
    command = '{"cmd":"reset","x":"' + "a" * (200 * MB) + '","y":[1]}'
    assert Helmsar("{}").command(command) == '{"ok":true}'


def test_200_mb_feeds_build_like_their_tail():
    # Price moves and volatility read only the last candles, and no rule reads trades, so a build
    # whose feeds carry millions of leading candles and trades must answer like one without them.
    lookback = 20
    closes = [100.0] * (2 * lookback - 1) + [110.0]
    tail = [[1_000_000_000 + i, 100.0, 100.0, 100.0, c, 1.0] for i, c in enumerate(closes)]
    small = {"BTCUSDT": {"symbol": "BTCUSDT", "candles": tail}}
    candle_rows = json.dumps(tail, separators=(",", ":"))[1:-1]
    leading = "[1,100.0,100.0,100.0,100.0,1.0]," * (100 * MB // 32)
    trades = ",".join(["[1,100.0,1.0,true]"] * (100 * MB // 19))
    command = (
        '{"cmd":"build_context","feeds":{"BTCUSDT":{"symbol":"BTCUSDT","candles":['
        + leading
        + candle_rows
        + '],"trades":['
        + trades
        + "]}}}"
    )
    assert len(command) > 200 * MB
    facts = ["price_move", "volatility_spike"]
    expected = Helmsar(spec_text(["BTCUSDT"], lookback, facts)).command(build_command(small))
    assert json.loads(expected)["facts"], "the tail alone must give facts"
    helmsar = Helmsar(spec_text(["BTCUSDT"], lookback, facts))
    del leading, trades
    assert helmsar.command(command) == expected


# --- deep nesting --------------------------------------------------------------------------------

DEPTH = 1_000_000
RESET_PREFIX = '{"cmd":"reset","x":'


@pytest.mark.parametrize(
    "command,column",
    [
        ("[" * DEPTH, 128),
        ("[" * DEPTH + "]" * DEPTH, 128),
        ('{"a":' * DEPTH, 5 * 127 + 1),
        (RESET_PREFIX + "[" * DEPTH + "]" * DEPTH + "}", len(RESET_PREFIX) + 127),
        (RESET_PREFIX + '[{"b":' * (DEPTH // 2), len(RESET_PREFIX) + 127 // 2 * 6 + 1),
    ],
    ids=["arrays-unclosed", "arrays-closed", "objects", "inside-command", "mixed"],
)
def test_million_levels_in_a_command_stop_at_the_limit(command, column):
    response = Helmsar("{}").command(command)
    assert response == (
        '{"error":"parse: recursion limit exceeded at line 1 column '
        + str(column)
        + '","ok":false}'
    )


def deep_member(depth: int) -> str:
    return '[{"x":' * (depth // 2) + "null" + "}]" * (depth // 2)


@pytest.mark.parametrize(
    "member",
    [deep_member(DEPTH), "[" * DEPTH + "]" * DEPTH],
    ids=["mixed", "arrays"],
)
def test_million_levels_in_an_unknown_specification_member_are_skipped(member):
    valid = {"symbols": ["BTCUSDT"], "lookback": 3, "facts": ["price_move"]}
    text = '{"ignored":' + member + "," + json.dumps(valid)[1:]
    helmsar = Helmsar(text)
    reference = Helmsar(json.dumps(valid))
    command = build_command({"BTCUSDT": snapshot("BTCUSDT")})
    assert helmsar.command(command) == reference.command(command)
    assert json.loads(reference.command(command))["facts"]


def test_million_unclosed_levels_in_a_specification_member_fail_at_the_end():
    text = '{"symbols":["A"],"lookback":1,"facts":["oi_change"],"x":' + "[" * DEPTH
    with pytest.raises(ValueError) as raised:
        Helmsar(text)
    assert str(raised.value) == f"parse: EOF while parsing a list at line 1 column {len(text)}"


# --- many symbols --------------------------------------------------------------------------------


def test_100000_symbols_in_one_build():
    count = 100_000
    symbols = [f"S{i:06d}" for i in range(count)]
    # Distinct closes give distinct price moves of 1% and more, each of them a fact, so the
    # ranking order is fully determined.
    feeds = {
        s: {"symbol": s, "candles": [[1, 0, 0, 0, 100.0, 0], [2, 0, 0, 0, 101.0 + i / 1000, 0]]}
        for i, s in enumerate(symbols, start=1)
    }
    helmsar = Helmsar(spec_text(symbols, 2, ["price_move"]))
    context = json.loads(helmsar.command(build_command(feeds)))
    facts = context["facts"]
    assert len(facts) == count
    magnitudes = [f["magnitude"] for f in facts]
    assert magnitudes == sorted(magnitudes, reverse=True)
    assert len(set(magnitudes)) == count

    # The same facts come out of builds over slices of the symbols: nothing is lost, duplicated or
    # mixed up between symbols when the derivation is spread over the workers.
    pieces = []
    for start in range(0, count, 10_000):
        part = symbols[start : start + 10_000]
        slice_build = Helmsar(spec_text(part, 2, ["price_move"]))
        response = slice_build.command(build_command({s: feeds[s] for s in part}))
        pieces.extend(json.loads(response)["facts"])
    by_symbol = sorted(facts, key=lambda f: f["symbol"])
    assert by_symbol == sorted(pieces, key=lambda f: f["symbol"])

    # The stored context answers a query with one call per symbol.
    calls = json.loads(helmsar.command(query_command("price move")))["tool_calls"]
    assert len(calls) == count
    assert calls[0] == {"kind": "price_move", "symbol": "S000000", "tool": "get_fact"}


# --- threads -------------------------------------------------------------------------------------

SYMBOLS = ["BTCUSDT", "ETHUSDT", "SOLUSDT"]
FEEDS = {s: snapshot(s, shift=i) for i, s in enumerate(SYMBOLS)}
SCRIPT = [
    build_command(FEEDS),
    query_command("price move and funding on ETHUSDT"),
    json.dumps({"cmd": "set_spec", "spec": json.loads(spec_text(SYMBOLS[:2], 4))}),
    json.dumps({"cmd": "facts", "feeds": FEEDS}),
    query_command("liquidations"),
    '{"cmd":"reset"}',
    query_command("price"),
    "not json",
]


def run_script() -> list[str]:
    helmsar = Helmsar(spec_text(SYMBOLS))
    return [helmsar.command(command) for command in SCRIPT]


def test_many_threads_each_drive_their_own_object():
    expected = run_script()
    assert json.loads(expected[0])["facts"]
    results: dict[int, list[list[str]]] = {}
    errors: list[BaseException] = []

    def worker(index: int) -> None:
        try:
            results[index] = [run_script() for _ in range(10)]
        except BaseException as error:  # noqa: BLE001 - reported by the test
            errors.append(error)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert len(results) == 16
    for runs in results.values():
        assert runs == [expected] * 10


def test_objects_called_and_dropped_on_a_foreign_thread(monkeypatch):
    gc.collect()
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    made: list[Helmsar] = []
    answers: list[str] = []

    def owner() -> None:
        for _ in range(50):
            helmsar = Helmsar(spec_text(SYMBOLS))
            answers.append(helmsar.command(build_command(FEEDS)))
            made.append(helmsar)

    thread = threading.Thread(target=owner)
    thread.start()
    thread.join()
    assert len(made) == 50
    for index in range(len(made)):
        with pytest.raises(RuntimeError) as raised:
            made[index].command('{"cmd":"version"}')
        assert str(raised.value) == SENT_TO_ANOTHER_THREAD
    del raised
    made.clear()
    assert [str(report.exc_value) for report in reports] == [DROPPED_ON_ANOTHER_THREAD] * 50
    # The process goes on: objects of this thread build as before.
    assert Helmsar(spec_text(SYMBOLS)).command(build_command(FEEDS)) == answers[0]


# --- fork ----------------------------------------------------------------------------------------


def build_in_child(_: int) -> str:
    return Helmsar(spec_text(SYMBOLS)).command(build_command(FEEDS))


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
def test_builds_in_children_forked_after_the_parent_built():
    parent = Helmsar(spec_text(SYMBOLS))
    expected = parent.command(build_command(FEEDS))  # the worker pool is running now
    children = []
    for _ in range(4):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            # A child that hangs dies of the alarm and fails the test instead of blocking it.
            signal.alarm(60)
            status = 0
            try:
                answers = [
                    parent.command(build_command(FEEDS)),
                    build_in_child(0),
                    build_in_child(1),
                ]
                os.write(write_end, json.dumps(answers).encode())
            except BaseException:  # noqa: BLE001 - the parent sees the exit status
                status = 1
            finally:
                os._exit(status)
        os.close(write_end)
        children.append((pid, read_end))
    for pid, read_end in children:
        with os.fdopen(read_end, "rb") as pipe:
            data = pipe.read()
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        assert json.loads(data) == [expected] * 3
    assert parent.command(build_command(FEEDS)) == expected


@pytest.mark.skipif(
    "fork" not in multiprocessing.get_all_start_methods(), reason="needs the fork start method"
)
def test_multiprocessing_fork_pool_builds_after_the_parent_built():
    expected = build_in_child(0)
    context = multiprocessing.get_context("fork")
    with context.Pool(processes=4) as pool:
        # The time-out only keeps a deadlocked child from blocking the run.
        answers = pool.map_async(build_in_child, range(16)).get(timeout=120)
    assert answers == [expected] * 16
    assert build_in_child(0) == expected
