"""Large builds read their feeds on the worker pool: every response, error texts included, is the
one the calling thread alone gives (one worker), under any worker count and after fork.

The worker count is read once per process, so each count runs in its own interpreter.
"""

import json
import os
import random
import subprocess
import sys

import pytest
from fact_kinds import ALL_KINDS

# Above the size from which the engine spreads the reading over the pool.
TEXT_BYTES = 3_000_000
SPEC_SYMBOLS = ["S0", "S1", "S7", "S99", "HUGE"]
SPEC = json.dumps({"symbols": SPEC_SYMBOLS, "lookback": 5, "facts": ALL_KINDS})


def snapshot(rng: random.Random, symbol: str, candles: int) -> dict:
    price = 100.0
    rows = []
    for i in range(candles):
        price = round(price * (1 + rng.uniform(-0.03, 0.03)), 4)
        rows.append([i + 1, price, price + 1, price - 1, price, rng.randint(1, 50)])
    return {
        "symbol": symbol,
        "candles": rows,
        "orderbook": {"ts": 7, "bids": [[price - 1, 5]], "asks": [[price + 1, 2]]},
        "trades": [[candles, price, 1.5, True]],
        "funding": [[1, 0.0001], [2, rng.uniform(-0.01, 0.01)]],
        "open_interest": [[1, 1000], [candles, rng.uniform(900, 1400)]],
        "liquidations": [[candles, "long", price, rng.uniform(1, 9)]],
    }


def member(rng: random.Random, key: str, candles: int, note: str | None = None) -> str:
    body = snapshot(rng, key, candles)
    if note is not None:
        body = {"note": note, **body}
    return json.dumps(key) + ":" + json.dumps(body, separators=(",", ":"))


def command(members: list[str]) -> str:
    return '{"cmd":"build_context","feeds":{' + ",".join(members) + "}}"


def many(rng: random.Random, count: int, candles: int) -> list[str]:
    return [member(rng, f"S{i}", candles) for i in range(count)]


def broken(text: str, snapshot_at: int) -> str:
    """The text with one candle's time made a string, in the snapshot at that place."""
    start = text.index('"candles":[[', snapshot_at) + len('"candles":[[')
    return text[:start] + '"1"' + text[text.index(",", start) :]


def cases() -> dict[str, str]:
    rng = random.Random(5)
    per_symbol = 240  # candles, about 10 kB of text
    count = TEXT_BYTES // 10_000
    regular = command(many(rng, count, per_symbol))
    huge = many(rng, 6, per_symbol)
    huge.insert(3, member(rng, "HUGE", TEXT_BYTES // 40))
    tricky = [
        member(rng, f"S{i}", per_symbol, note)
        for i, note in enumerate(
            ['},"X":{', '}, "S1" : {"symbol":"S1"}', "\\", '"}]', "}" * 50] * (count // 5)
        )
    ]
    repeated = many(rng, count, per_symbol)
    repeated[-1] = repeated[0]
    return {
        "many symbols": regular,
        "one huge symbol": command(huge),
        "strings that look like snapshot boundaries": command(tricky),
        "a key repeated far apart": command(repeated),
        "a failure in the last snapshot": broken(regular, regular.rindex('"symbol"')),
        "a failure in the first snapshot": broken(regular, 0),
    }


CHILD = """
import json, os, sys
from tavrel_helmsar import Helmsar
spec, paths = sys.argv[1], sys.argv[2:]
texts = [open(p, encoding="utf-8").read() for p in paths]
answers = [Helmsar(spec).command(t) for t in texts]
if os.environ.get("FORK_AFTER") == "1":
    # The pool has run in this process; a forked child must start its own and answer alike.
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        os.write(write_end, json.dumps([Helmsar(spec).command(t) for t in texts]).encode())
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        in_child = json.loads(pipe.read())
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    answers = {"parent": answers, "child": in_child}
print(json.dumps(answers))
"""


def run(paths: list[str], workers: int, fork_after: bool = False, spec: str = SPEC):
    env = {
        **os.environ,
        "HELMSAR_NUM_THREADS": str(workers),
        "FORK_AFTER": "1" if fork_after else "",
    }
    out = subprocess.run(
        [sys.executable, "-c", CHILD, spec, *paths],
        env=env,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


@pytest.fixture(scope="module")
def case_files(tmp_path_factory: pytest.TempPathFactory) -> dict[str, str]:
    folder = tmp_path_factory.mktemp("feeds")
    paths = {}
    for i, (name, text) in enumerate(cases().items()):
        assert len(text) >= TEXT_BYTES, name
        path = folder / f"case{i}.json"
        path.write_text(text, encoding="utf-8")
        paths[name] = str(path)
    return paths


@pytest.fixture(scope="module")
def serial_answers(case_files: dict[str, str]) -> dict[str, str]:
    # One worker reads on the calling thread, as every build did before the pool read feeds.
    return dict(zip(case_files, run(list(case_files.values()), 1), strict=True))


def test_the_cases_answer_as_intended(serial_answers: dict[str, str]):
    for name, answer in serial_answers.items():
        fails = "failure" in name
        assert answer.startswith('{"error"') == fails, (name, answer[:200])
    assert "expected i64" in serial_answers["a failure in the last snapshot"]


@pytest.mark.parametrize("workers", [2, 8], ids=["2 workers", "8 workers"])
def test_the_pool_answers_as_the_calling_thread(
    case_files: dict[str, str], serial_answers: dict[str, str], workers: int
):
    answers = dict(zip(case_files, run(list(case_files.values()), workers), strict=True))
    for name in case_files:
        assert answers[name] == serial_answers[name], name


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
def test_a_forked_child_reads_on_its_own_pool(
    case_files: dict[str, str], serial_answers: dict[str, str]
):
    answers = run(list(case_files.values()), 4, fork_after=True)
    expected = list(serial_answers.values())
    assert answers["parent"] == expected
    assert answers["child"] == expected


def test_a_response_of_many_facts_is_written_alike_on_the_pool(tmp_path):
    # Thousands of facts are written in runs on the pool; joined, the runs are the one-pass text.
    rng = random.Random(9)
    symbols = [f"S{i}" for i in range(700)]
    path = tmp_path / "many_facts.json"
    path.write_text(command([member(rng, s, 12) for s in symbols]), encoding="utf-8")
    spec = json.dumps({"symbols": symbols, "lookback": 5, "facts": ALL_KINDS})
    serial = run([str(path)], 1, spec=spec)
    assert len(json.loads(serial[0])["facts"]) > 2000
    assert run([str(path)], 8, spec=spec) == serial
