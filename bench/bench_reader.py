"""Throughput of the JSON reader through the public API, against json, orjson and pysimdjson.

A "reset" command carrying realistic feeds as an extra member is parsed whole and discarded, so the
time is the reader's (plus dispatch of "reset"). Run: python bench/bench_reader.py [--candles N]
"""

from __future__ import annotations

import argparse
import json
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import feeds_gen  # noqa: E402
import memory  # noqa: E402
from tavrel_helmsar import Helmsar  # noqa: E402


def best_of(fn, repeat: int) -> float:
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times), statistics.median(times)


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--symbols", type=int, default=20)
    ap.add_argument("--candles", type=int, default=7000)
    ap.add_argument("--repeat", type=int, default=7)
    args = ap.parse_args()

    feeds = feeds_gen.feeds_text(args.symbols, args.candles)
    text = '{"cmd":"reset","feeds":' + feeds + "}"
    data = text.encode()
    mb = len(data) / 1e6
    h = Helmsar("")
    # Measured first: later parses reuse the memory the first one took from the system.
    growth = memory.peak_growth_bytes(lambda: h.command(text))
    assert h.command(text) == '{"ok":true}'

    rows = {"helmsar command": lambda: h.command(text), "json.loads": lambda: json.loads(text)}
    try:
        import orjson

        rows["orjson.loads"] = lambda: orjson.loads(data)
    except ImportError:
        print("orjson not installed; skipped")
    try:
        import simdjson

        parser = simdjson.Parser()
        rows["simdjson parse"] = lambda: parser.parse(data)
    except ImportError:
        print("pysimdjson not installed; skipped")

    print(f"text: {mb:.1f} MB ({args.symbols} symbols x {args.candles} candles and other series)")
    results = {}
    for name, fn in rows.items():
        best, med = best_of(fn, args.repeat)
        results[name] = best
        print(
            f"{name:18s} best {best * 1e3:8.1f} ms  median {med * 1e3:8.1f} ms"
            f"  {mb / best:7.0f} MB/s"
        )
    ours = results["helmsar command"]
    for name, t in results.items():
        if name != "helmsar command":
            print(f"ratio {name} / helmsar: {t / ours:.2f}x")
    print(
        f"peak memory growth while parsing: {growth / 1e6:.1f} MB = {growth / len(data):.2f}x text"
    )


if __name__ == "__main__":
    main()
