"""End-to-end cost of a "build_context" command on generated feeds, against orjson.loads of the same
text and a plain-Python computation of the same facts (reference_facts.py), all in one run.

Reports times and their ratios, peak memory growth, how the cost grows with the text's size, and
builds under 1, 2, 4 and 8 workers (each in a subprocess, as the pool reads its worker count once
per process) for the symbol counts and sizes of --worker-symbols and --worker-mb. See
bench/README.md. Run: python bench/bench_build.py [--quick]
"""

from __future__ import annotations

import argparse
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import feeds_gen  # noqa: E402
import memory  # noqa: E402
import orjson  # noqa: E402
import reference_facts  # noqa: E402
from tavrel_helmsar import Helmsar  # noqa: E402

ALL_KINDS = list(reference_facts.KINDS)
ORJSON_TARGET = 3.0
REFERENCE_TARGET = 10.0
# A pool run may be this much slower than the one-worker run before it counts as slower (noise).
WORKER_TOLERANCE = 1.05
# Generated snapshots are reused round-robin across symbols beyond this many candles in total, so
# making a 200 MB text stays quick; every symbol still gets its own name.
GENERATED_CANDLES_CAP = 600_000
MAX_DISTINCT_SNAPSHOTS = 64
# The small-build case: enough symbols that per-symbol costs show, a text of about 1.4 MB.
SMALL_SYMBOLS = 512
SMALL_LOOKBACK = 5
SMALL_LEVELS = 30
SMALL_ORJSON_TARGET = 5.0
# The small build of the dense shape: 512 symbols of 13 to 40 candles and one book level a side at
# lookback 20, about 1.6 MB.
DENSE_SMALL_CANDLES = (13, 40)
DENSE_SMALL_LOOKBACK = 20
DENSE_SMALL_LEVELS = 1


def make_body(
    rng: random.Random, shape: str, n_candles: int, levels: int | None, index: int
) -> dict:
    """One generated snapshot of `shape`: "bench" (feeds_gen.make_snapshot) or "dense"
    (feeds_gen.make_dense_snapshot, every other one firing every kind)."""
    if shape == "dense":
        return feeds_gen.make_dense_snapshot(rng, "", n_candles, levels, fires=index % 2 == 0)
    return feeds_gen.make_snapshot(rng, "", n_candles, 50 if levels is None else levels)


def spec_for(n_symbols: int, lookback: int) -> dict:
    return {
        "symbols": feeds_gen.symbols(n_symbols),
        "lookback": lookback,
        "facts": ALL_KINDS,
        "timeframe": "1m",
    }


def bytes_per_candle(shape: str = "bench") -> float:
    """Text bytes a snapshot takes per candle, its other series included (they scale with it)."""
    small = make_body(random.Random(1), shape, 1000, None, 0)
    large = make_body(random.Random(1), shape, 3000, None, 0)
    size = [len(json.dumps(s, separators=(",", ":"))) for s in (small, large)]
    return (size[1] - size[0]) / 2000


def command_text(
    n_symbols: int,
    n_candles: int | tuple[int, int],
    seed: int = 7,
    levels: int | None = None,
    shape: str = "bench",
) -> str:
    """A build_context command over n_symbols snapshots of n_candles candles each (or a count drawn
    from the inclusive range), their order books `levels` deep on each side (by default 50 for the
    bench's shape, a tenth of the candles for the dense one)."""
    rng = random.Random(seed)
    most = n_candles if isinstance(n_candles, int) else n_candles[1]
    distinct = min(n_symbols, MAX_DISTINCT_SNAPSHOTS, max(1, GENERATED_CANDLES_CAP // most))
    if shape == "dense":  # one firing and one calm snapshot at least
        distinct = min(n_symbols, max(2, distinct))
    bodies = []
    for index in range(distinct):
        count = n_candles if isinstance(n_candles, int) else rng.randint(*n_candles)
        snapshot = make_body(rng, shape, count, levels, index)
        del snapshot["symbol"]
        bodies.append(json.dumps(snapshot, separators=(",", ":"))[1:])  # without its "{"
    members = ",".join(
        f'{json.dumps(symbol)}:{{"symbol":{json.dumps(symbol)},{bodies[i % distinct]}'
        for i, symbol in enumerate(feeds_gen.symbols(n_symbols))
    )
    return '{"cmd":"build_context","feeds":{' + members + "}}"


def timed(fn: Callable[[], object], repeat: int, min_total: float) -> list[float]:
    """At least `repeat` runs, more while the total stays under min_total seconds (small texts)."""
    times: list[float] = []
    while len(times) < repeat or (sum(times) < min_total and len(times) < 1000):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return times


def measure(fn: Callable[[], object], repeat: int, min_total: float) -> dict:
    fn()  # warm-up
    times = timed(fn, repeat, min_total)
    return {"best": min(times), "median": statistics.median(times)}


def sides(spec: dict, text: str) -> dict[str, Callable[[], object]]:
    """The three things compared, each a call on the same command text."""
    helmsar = Helmsar(json.dumps(spec))
    return {
        "build": lambda: helmsar.command(text),
        "orjson": lambda: orjson.loads(text),
        "reference": lambda: reference_facts.build_context_response(spec, text),
    }


def run_child(mode: str, path: str, n_symbols: int, args: argparse.Namespace, **env: str) -> dict:
    """Runs this script on the text in `path` in a fresh process and returns what it printed."""
    command = [sys.executable, __file__, "--child", mode, "--text", path]
    command += ["--child-symbols", str(n_symbols), "--lookback", str(args.lookback)]
    command += ["--repeat", str(args.repeat), "--min-time", str(args.min_time)]
    out = subprocess.run(command, env={**os.environ, **env}, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"the {mode} run failed:\n{out.stderr}")
    return json.loads(out.stdout)


def child(mode: str, path: str, n_symbols: int, args: argparse.Namespace) -> None:
    """The subprocess side: "memory-<side>" measures one call's peak, "workers" times the build.

    A fresh process for memory, because freed memory that a process keeps would hide a later peak;
    for the pool, because its worker count is read once per process.
    """
    text = Path(path).read_text()
    spec = spec_for(n_symbols, args.lookback)
    calls = sides(spec, text)
    if mode.startswith("memory-"):
        print(json.dumps({"peak": memory.peak_growth_bytes(calls[mode.removeprefix("memory-")])}))
        return
    response = calls["build"]()
    times = timed(calls["build"], args.repeat, args.min_time)
    print(
        json.dumps({"best": min(times), "median": statistics.median(times), "response": response})
    )


def text_file(text: str) -> str:
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        f.write(text)
    return f.name


def first_difference(a: str, b: str) -> str:
    pairs = enumerate(zip(a, b, strict=False))
    at = next((i for i, (x, y) in pairs if x != y), min(len(a), len(b)))
    lo = max(0, at - 40)
    return f"at {at}: engine {a[lo : at + 80]!r} / reference {b[lo : at + 80]!r}"


def run_case(
    n_symbols: int,
    n_candles: int | tuple[int, int],
    args: argparse.Namespace,
    levels: int | None = None,
) -> dict:
    text = command_text(n_symbols, n_candles, levels=levels, shape=args.shape)
    spec = spec_for(n_symbols, args.lookback)
    calls = sides(spec, text)
    response = calls["build"]()
    if response.startswith('{"error"'):
        sys.exit(f"the engine refused the build: {response}")
    reference = calls["reference"]()
    agrees = response == reference
    if not agrees:
        print("  MISMATCH " + first_difference(response, reference))
    result = {
        "symbols": n_symbols,
        "candles": n_candles,
        "bytes": len(text.encode()),
        "facts": len(json.loads(response)["facts"]),
        "agrees": agrees,
    }
    path = text_file(text)
    try:
        for name, fn in calls.items():
            result[name] = measure(fn, args.repeat, args.min_time)
            result[name]["peak"] = run_child(f"memory-{name}", path, n_symbols, args)["peak"]
    finally:
        os.unlink(path)
    return result


def print_case(r: dict) -> None:
    mb = r["bytes"] / 1e6
    build, orj, ref = r["build"]["best"], r["orjson"]["best"], r["reference"]["best"]

    def peak(name: str) -> str:
        return f"{r[name]['peak'] / 1e6:7.1f} ({r[name]['peak'] / r['bytes']:4.1f}x)"

    # The dense small build gives each symbol a count of its own from a range.
    candles = r["candles"]
    candles = f"{candles[0]}-{candles[1]}" if isinstance(candles, tuple) else str(candles)
    print(
        f"{r['symbols']:4d} {mb:7.1f} {candles:>8} {r['facts']:5d}"
        f" {build * 1e3:9.1f} {mb / build:7.0f} {orj * 1e3:9.1f} {ref * 1e3:9.1f}"
        f" {orj / build:6.2f}x {ref / build:6.2f}x  {peak('build')} {peak('orjson')}"
        f" {peak('reference')}  {'yes' if r['agrees'] else 'NO'}",
        flush=True,
    )


def print_growth(results: list[dict]) -> None:
    print("\ncost against size (build; exponent 1.0 is linear, from the smallest to the largest)")
    for n in sorted({r["symbols"] for r in results}):
        rows = sorted((r for r in results if r["symbols"] == n), key=lambda r: r["bytes"])
        per_byte = "  ".join(
            f"{r['bytes'] / 1e6:.0f} MB: {r['build']['best'] * 1e9 / r['bytes']:.2f} ns/B"
            for r in rows
        )
        if len(rows) >= 2 and rows[-1]["bytes"] > rows[0]["bytes"]:
            a, b = rows[0], rows[-1]
            k = math.log(b["build"]["best"] / a["build"]["best"]) / math.log(
                b["bytes"] / a["bytes"]
            )
            per_byte += f"  exponent {k:.2f}"
        print(f"  {n:4d} symbols  {per_byte}")


def print_targets(results: list[dict]) -> None:
    worst_orjson = min(r["orjson"]["best"] / r["build"]["best"] for r in results)
    worst_ref = min(r["reference"]["best"] / r["build"]["best"] for r in results)
    big = [r for r in results if r["bytes"] >= 10e6] or results
    big_orjson = min(r["orjson"]["best"] / r["build"]["best"] for r in big)
    big_ref = min(r["reference"]["best"] / r["build"]["best"] for r in big)

    def verdict(x: float, target: float) -> str:
        return "met" if x >= target else "MISSED"

    print("\ntargets (lowest ratio over the cases; texts of 10 MB and more in brackets)")
    print(
        f"  orjson.loads / build >= {ORJSON_TARGET:.0f}x: {worst_orjson:.2f}x"
        f" ({big_orjson:.2f}x) {verdict(worst_orjson, ORJSON_TARGET)}"
    )
    print(
        f"  reference / build >= {REFERENCE_TARGET:.0f}x: {worst_ref:.2f}x"
        f" ({big_ref:.2f}x) {verdict(worst_ref, REFERENCE_TARGET)}"
    )
    if not all(r["agrees"] for r in results):
        print("  the engine and the reference DISAGREE on some case (see MISMATCH above)")


def run_workers(n_symbols: int, n_candles: int, args: argparse.Namespace) -> None:
    text = command_text(n_symbols, n_candles, shape=args.shape)
    print(
        f"\n{n_symbols} symbols x {n_candles} candles ({len(text) / 1e6:.1f} MB) by worker count"
        " (HELMSAR_NUM_THREADS, one process each)"
    )
    orjson_best = measure(lambda: orjson.loads(text), args.repeat, args.min_time)["best"]
    path = text_file(text)
    try:
        runs = {
            workers: run_child("workers", path, n_symbols, args, HELMSAR_NUM_THREADS=str(workers))
            for workers in args.workers
        }
    finally:
        os.unlink(path)
    base_workers = min(runs)
    base = runs[base_workers]["best"]
    for workers, r in runs.items():
        note = "slower than one worker" if r["best"] > base * WORKER_TOLERANCE else "ok"
        print(
            f"  {workers:2d} workers: best {r['best'] * 1e3:8.1f} ms  median"
            f" {r['median'] * 1e3:8.1f} ms  speed-up {base / r['best']:5.2f}x"
            f" over {base_workers}  orjson.loads / build {orjson_best / r['best']:6.2f}x  {note}"
        )
    same = len({r["response"] for r in runs.values()}) == 1
    print(f"  same response under every worker count: {'yes' if same else 'NO'}")


def run_small_build(args: argparse.Namespace) -> None:
    """Many symbols in a small text, where fixed costs per symbol and per fact decide the time:
    512 symbols of 2 x SMALL_LOOKBACK candles and order books SMALL_LEVELS deep, about 1.4 MB; of
    the dense shape, 13 to 40 candles and one level at lookback 20, about 1.6 MB."""
    if args.shape == "dense":
        lookback, candles, levels = DENSE_SMALL_LOOKBACK, DENSE_SMALL_CANDLES, DENSE_SMALL_LEVELS
        told = f"{candles[0]}-{candles[1]}"
    else:
        lookback, candles, levels = SMALL_LOOKBACK, 2 * SMALL_LOOKBACK, SMALL_LEVELS
        told = str(candles)
    small = argparse.Namespace(**{**vars(args), "lookback": lookback})
    result = run_case(SMALL_SYMBOLS, candles, small, levels=levels)
    print(
        f"\nsmall build: {SMALL_SYMBOLS} symbols, lookback {lookback},"
        f" {told} candles and {levels} book levels a side per symbol"
    )
    print_case(result)
    ratio = result["orjson"]["best"] / result["build"]["best"]
    verdict = "met" if ratio >= SMALL_ORJSON_TARGET else "MISSED"
    print(f"  orjson.loads / build >= {SMALL_ORJSON_TARGET:.0f}x: {ratio:.2f}x {verdict}")


def add_shape_argument(ap: argparse.ArgumentParser) -> None:
    """--shape, shared with bench_memory.py."""
    ap.add_argument(
        "--shape",
        choices=("bench", "dense"),
        default="bench",
        help="the feeds: the bench's own, or dense ones (4-decimal prices, a trade per candle)",
    )


def parse_list(text: str) -> list[float]:
    return [float(x) for x in text.split(",") if x]


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="a smoke run: small texts, few repeats")
    ap.add_argument("--symbols", default="1,8,64,512", help="symbol counts, comma-separated")
    ap.add_argument("--sizes", default="1,10,50,200", help="text sizes in MB, comma-separated")
    ap.add_argument("--repeat", type=int, default=3, help="timed runs per measurement (at least)")
    ap.add_argument("--min-time", type=float, default=1.0, help="seconds of runs to reach (small)")
    ap.add_argument("--lookback", type=int, default=20)
    ap.add_argument("--workers", default="1,2,4,8", help="worker counts for the pool runs")
    ap.add_argument(
        "--worker-symbols", default="512", help="symbol counts of the pool runs, comma-separated"
    )
    ap.add_argument(
        "--worker-mb", default=None, help="text sizes of the pool runs in MB (default: the largest)"
    )
    ap.add_argument(
        "--small-build-only", action="store_true", help="only the 512-symbol 1.4 MB case"
    )
    add_shape_argument(ap)
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--text", help=argparse.SUPPRESS)
    ap.add_argument("--child-symbols", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.child:
        child(args.child, args.text, args.child_symbols, args)
        return
    if args.quick:
        args.sizes, args.repeat, args.min_time = "1,4", 2, 0.2
    if args.small_build_only:
        run_small_build(args)
        return
    symbol_counts = [int(x) for x in parse_list(args.symbols)]
    sizes = parse_list(args.sizes)
    args.workers = [int(x) for x in parse_list(args.workers)]
    worker_symbols = [int(x) for x in parse_list(args.worker_symbols)]
    worker_sizes = (
        parse_list(args.worker_mb) if args.worker_mb is not None else [max(sizes)] if sizes else []
    )

    per_candle = bytes_per_candle(args.shape)
    # Both windows of the volatility rule need 2L candles; smaller texts are raised to that.
    min_candles = 2 * args.lookback

    def candles_for(n_symbols: int, mb: float) -> int:
        return max(min_candles, round(mb * 1e6 / (n_symbols * per_candle)))

    print(
        f"build_context on generated feeds: all six fact kinds, lookback {args.lookback};"
        f" default worker pool ({os.cpu_count()} processors)"
    )
    print(
        "times are the best of the runs; peak is the RSS growth of one call in a fresh process,"
        " in MB (and as a multiple of the text)"
    )
    print(
        f"{'sym':>4} {'MB':>7} {'candles':>8} {'facts':>5} {'build ms':>9} {'MB/s':>7}"
        f" {'orjson ms':>9} {'ref ms':>9} {'orj/bld':>7} {'ref/bld':>7}  {'peak build':>15}"
        f" {'peak orjson':>15} {'peak ref':>15}  agree"
    )
    results = []
    for n in symbol_counts:
        seen = set()
        for mb in sizes:
            n_candles = candles_for(n, mb)
            if n_candles in seen:
                continue
            seen.add(n_candles)
            result = run_case(n, n_candles, args)
            print_case(result)
            results.append(result)
    if results:
        print_growth(results)
        print_targets(results)
    run_small_build(args)
    if args.workers:
        for n in worker_symbols:
            for mb in worker_sizes:
                run_workers(n, candles_for(n, mb), args)


if __name__ == "__main__":
    main()
