"""StdDev updates per second against a batch C rolling standard deviation, in the same run.

The C++ side is bench/std_dev_bench.cpp (StdDev and a plain running-sum loop, both fed one close at
a time); the peer is bottleneck's ``move_std`` (C, ddof=0) over a numpy array of the same length,
a random walk of the same kind. The two run in turns, several times, and the best of each is
kept, so that noise from other work on the machine falls on both alike.

Build the C++ side first:

    cmake -S . -B build-bench -G Ninja -DHELMSAR_BUILD_BENCH=ON -DHELMSAR_BUILD_TESTS=OFF
    cmake --build build-bench --target helmsar_std_dev_bench

Run: python bench/bench_std_dev.py [--binary PATH] [--periods 20,200,10000] [--trials 3]
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parent.parent
DEFAULT_BINARY = REPO / "build-bench" / "bench" / "helmsar_std_dev_bench"


def run_cpp(binary: Path, periods: list[int], values: int, rounds: int) -> dict:
    """Best ns per update of each side of the C++ bench, by (side, period)."""
    args = [str(binary), "--values", str(values), "--rounds", str(rounds), *map(str, periods)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        if line.startswith("#"):
            continue
        name, *fields = line.split()
        kv = dict(field.split("=", 1) for field in fields)
        found[name, int(kv["period"])] = float(kv["ns"])
    return found


def random_walk(values: int) -> np.ndarray:
    """Closes around 65000 moving by 0.01 either way, as the C++ bench's."""
    steps = np.where(np.random.default_rng(42).integers(0, 2, values) == 1, 0.01, -0.01)
    return 65000.0 + np.cumsum(steps)


def run_peer(move_std, closes: np.ndarray, period: int, rounds: int) -> tuple[float, float]:
    """Best ns per value of one move_std call over the whole array (its output included), and
    the relative error of its last window against numpy's two-pass population value."""
    best = float("inf")
    for _ in range(rounds):
        t0 = time.perf_counter()
        out = move_std(closes, period, ddof=0)
        best = min(best, time.perf_counter() - t0)
    want = float(np.std(closes[-period:]))
    error = abs(out[-1] - want) / want
    # The peer does the same work; its running update drifts over a long walk, but not far.
    assert error < 0.05, (period, out[-1], want)
    return best * 1e9 / len(closes), error


def cell(ns: float) -> str:
    """M updates/s with ns per update, as one table cell."""
    return f"{1e3 / ns:>6.0f} ({ns:4.2f})"


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", type=Path, default=DEFAULT_BINARY)
    ap.add_argument(
        "--baseline",
        type=Path,
        help="this bench built against another StdDev (say, an earlier commit's) to compare with",
    )
    ap.add_argument("--periods", default="20,200,10000")
    ap.add_argument("--values", type=int, default=10_000_000)
    ap.add_argument("--rounds", type=int, default=5, help="timed rounds per side and trial")
    ap.add_argument("--trials", type=int, default=3, help="turns of C++ bench, then peer")
    args = ap.parse_args()
    periods = [int(p) for p in args.periods.split(",")]
    for binary in (args.binary, args.baseline):
        if binary is not None and not binary.exists():
            sys.exit(f"{binary} not found; build helmsar_std_dev_bench (see this file's header)")
    try:
        from bottleneck import move_std
    except ImportError:
        sys.exit("bottleneck is not installed: pip install bottleneck")

    def keep(key: tuple, ns: float) -> None:
        best[key] = min(best.get(key, ns), ns)

    closes = random_walk(args.values)
    best: dict = {}
    errors: dict = {}
    for _ in range(args.trials):
        for key, ns in run_cpp(args.binary, periods, args.values, args.rounds).items():
            keep(key, ns)
        if args.baseline is not None:
            for (name, period), ns in run_cpp(
                args.baseline, periods, args.values, args.rounds
            ).items():
                keep(("before " + name, period), ns)
        for period in periods:
            ns, errors[period] = run_peer(move_std, closes, period, args.rounds)
            keep(("move_std", period), ns)

    print(
        f"{args.values} values, best of {args.trials} trials x {args.rounds} rounds; "
        "M updates/s (ns per update); ratios are StdDev's speed over the other's"
    )
    print(
        f"{'period':>8} {'StdDev':>15} {'running sum':>15} {'move_std':>15}"
        f" {'vs move_std':>11} {'vs running sum':>14}"
    )
    for period in periods:
        sd, rs, bn = (best[side, period] for side in ("std_dev", "running_sum", "move_std"))
        print(f"{period:>8} {cell(sd)} {cell(rs)} {cell(bn)} {bn / sd:>11.2f} {rs / sd:>14.2f}")
    sd_ns = [best["std_dev", p] for p in periods]
    print(f"StdDev slowest over fastest period: {max(sd_ns) / min(sd_ns):.2f}")
    drift = ", ".join(f"{p}: {errors[p]:.1e}" for p in periods)
    print(f"move_std relative error of the last window, by period: {drift}")

    # Fact derivation builds one StdDev per window and feeds it that window alone.
    print("\nA fresh StdDev per window of `period` closes (construction and fill included):")
    print(
        f"{'period':>8} {'StdDev':>15}"
        + (f" {'before':>15} {'vs before':>10}" if args.baseline else "")
    )
    for period in periods:
        w = best["std_dev_windows", period]
        line = f"{period:>8} {cell(w)}"
        if args.baseline is not None:
            b = best["before std_dev_windows", period]
            line += f" {cell(b)} {b / w:>10.2f}"
        print(line)
    if args.baseline is not None:
        print("\nStdDev fed one long series, against the baseline build:")
        print(f"{'period':>8} {'StdDev':>15} {'before':>15} {'vs before':>10}")
        for period in periods:
            sd, b = best["std_dev", period], best["before std_dev", period]
            print(f"{period:>8} {cell(sd)} {cell(b)} {b / sd:>10.2f}")


if __name__ == "__main__":
    main()
