"""Memory between commands: the exact road of large texts, the first build of a process against
warm ones, what a thread keeps after builds of shrinking size, the fresh pages of warm builds,
what a large parsed command leaves to the commands after it, and the peak of a build.

Every case runs in a fresh process (the text goes through a temporary file), so that a first call
is really the first and memory kept by earlier cases does not blur the figures. See
bench/README.md. Run: python bench/bench_memory.py [--quick]
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bench_build  # noqa: E402
import memory  # noqa: E402

RESET_SPEED_TARGET = 0.90  # the largest reset's MB/s against the smallest one's
RESET_ORJSON_TARGET = 6.0  # orjson.loads / reset of the smallest reset text
PEAK_TARGET = 1.5  # a build's peak RSS growth as a multiple of its text
MB = 1e6


# The feeds of every text: the bench's own or the dense ones (--shape).
SHAPE = {"name": "bench"}


def reset_text(n_symbols: int, mb: float) -> str:
    """Object-form feeds under "reset": the whole text is checked, then dropped."""
    text = command_text(n_symbols, mb)
    return text.replace('"build_context"', '"reset"', 1)


def command_text(n_symbols: int, mb: float) -> str:
    shape = SHAPE["name"]
    per_candle = bench_build.bytes_per_candle(shape)
    n_candles = max(40, round(mb * MB / (n_symbols * per_candle)))
    return bench_build.command_text(n_symbols, n_candles, shape=shape)


def one_candle_text(n_snapshots: int) -> str:
    """A build of many snapshots holding one candle each: many short lists."""
    candle = "1.5,2.5,1.0,2.0,3.0"
    members = ",".join(
        f'"S{i:07d}":{{"symbol":"S{i:07d}","candles":[[{1_700_000_000_000 + i},{candle}]]}}'
        for i in range(n_snapshots)
    )
    return '{"cmd":"build_context","feeds":{' + members + "}}"


def rss_bytes() -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("VmRSS not in /proc/self/status")


def largest_anonymous_rss() -> int:
    """The resident bytes of the largest anonymous mapping: the parser's kept block, once a large
    text has been parsed."""
    largest = 0
    anonymous = False
    with open("/proc/self/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields[0].split("-")) == 2 and ":" not in fields[0]:
                anonymous = len(fields) == 5
            elif fields[0] == "Rss:" and anonymous:
                largest = max(largest, int(fields[1]) * 1024)
    return largest


def best_of(fn: Callable[[], object], repeat: int) -> float:
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def first_and_warm(fn: Callable[[], object], repeat: int) -> dict:
    t0 = time.perf_counter()
    fn()
    first = time.perf_counter() - t0
    return {"first": first, "warm": best_of(fn, repeat)}


def exact_road(text: str) -> str:
    """The same build with "cmd" given twice: the feeds readers decline it, the parsed tree
    reads it (the later "cmd" counts, so the response is the same)."""
    return text.replace(
        '{"cmd":"build_context",', '{"cmd":"build_context","cmd":"build_context",', 1
    )


def minor_faults() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def run_child(
    mode: str, paths: list[str], args: argparse.Namespace, n_symbols: int = 8, **env: str
) -> dict:
    command = [sys.executable, __file__, "--child", mode, "--repeat", str(args.repeat)]
    command += ["--child-symbols", str(n_symbols)]
    command += ["--texts", *paths]
    out = subprocess.run(command, capture_output=True, text=True, env={**os.environ, **env})
    if out.returncode != 0:
        sys.exit(f"the {mode} run failed:\n{out.stderr}")
    return json.loads(out.stdout)


def child(mode: str, paths: list[str], n_symbols: int, repeat: int) -> None:
    from tavrel_helmsar import Helmsar

    texts = [Path(p).read_text() for p in paths]
    spec = bench_build.spec_for(n_symbols, 20)
    helmsar = Helmsar(json.dumps(spec))
    if mode == "reset":
        import orjson

        (text,) = texts
        result = first_and_warm(lambda: helmsar.command(text), repeat)
        result["orjson"] = best_of(lambda: orjson.loads(text), repeat)
    elif mode == "build":
        (text,) = texts
        result = first_and_warm(lambda: helmsar.command(text), repeat)
    elif mode == "peak":
        (text,) = texts
        result = {"peak": memory.peak_growth_bytes(lambda: helmsar.command(text))}
    elif mode == "threads":  # each thread builds the large text, then the small one
        import threading

        large, small = texts
        start = rss_bytes()
        barrier = threading.Barrier(repeat)
        kept = []

        def work(index: int) -> None:
            own = Helmsar(json.dumps(spec))  # an object belongs to the thread that made it
            for text in (large, small):
                own.command(text)
                barrier.wait()
                if index == 0:
                    kept.append(rss_bytes() - start)
                barrier.wait()

        threads = [threading.Thread(target=work, args=(i,)) for i in range(repeat)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        result = {"kept": kept}
    elif mode == "faults":  # the texts in turn, `repeat` builds: minor faults and RSS of each
        faults, rss = [], []
        for i in range(repeat):
            before = minor_faults()
            response = helmsar.command(texts[i % len(texts)])
            faults.append(minor_faults() - before)
            if not response.startswith('{"facts"'):
                sys.exit(f"the engine refused a build: {response[:200]}")
            del response
            rss.append(rss_bytes())
        result = {"faults": faults, "rss": rss}
    elif mode == "fill":  # one parsed text: the resident bytes of the largest anonymous mapping
        (text,) = texts
        helmsar.command(text)
        result = {"block": largest_anonymous_rss()}
    elif mode == "parsed":  # after a first build, the others in turn: the RSS above the start
        helmsar.command(texts[0])
        start = rss_bytes()
        result = {"kept": []}
        for text in texts[1:]:
            response = helmsar.command(text)
            if response.startswith('{"error"'):
                sys.exit(f"the engine refused a command: {response[:200]}")
            del response
            result["kept"].append(rss_bytes() - start)
    else:  # "kept": the commands in turn, the RSS above the start after each
        helmsar.command('{"cmd":"reset"}')
        start = rss_bytes()
        result = {"kept": []}
        for text in texts:
            response = helmsar.command(text)
            if response.startswith('{"error"'):
                sys.exit(f"the engine refused a command: {response[:200]}")
            del response
            result["kept"].append(rss_bytes() - start)
    print(json.dumps(result))


class Texts:
    """Writes texts to temporary files once and removes them at the end."""

    def __init__(self) -> None:
        self.paths: dict[str, str] = {}

    def path(self, name: str, make: Callable[[], str]) -> str:
        if name not in self.paths:
            with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
                f.write(make())
            self.paths[name] = f.name
        return self.paths[name]

    def remove(self) -> None:
        for path in self.paths.values():
            os.unlink(path)


def run_resets(texts: Texts, args: argparse.Namespace) -> None:
    print(f"\nreset of object-form feeds ({args.reset_symbols} symbols): first call, then warm")
    print(f"{'MB':>7} {'first ms':>9} {'warm ms':>9} {'MB/s':>6} {'first/warm':>10}", end="")
    print(f" {'orjson/reset':>12}")
    speeds = {}
    ratios = {}
    for mb in args.reset_sizes:
        path = texts.path(f"reset{mb:g}", lambda mb=mb: reset_text(args.reset_symbols, mb))
        r = run_child("reset", [path], args, args.reset_symbols)
        size = os.path.getsize(path) / MB
        speeds[mb] = size / r["warm"]
        ratios[mb] = r["orjson"] / r["warm"]
        print(
            f"{size:7.1f} {r['first'] * 1e3:9.1f} {r['warm'] * 1e3:9.1f} {speeds[mb]:6.0f}"
            f" {r['first'] / r['warm']:9.2f}x {ratios[mb]:11.2f}x"
        )
    small, large = min(args.reset_sizes), max(args.reset_sizes)
    if small != large:
        speed = speeds[large] / speeds[small]
        verdict = "met" if speed >= RESET_SPEED_TARGET else "MISSED"
        print(
            f"  {large:g} MB reads at {speed:.2f}x the speed of {small:g} MB (>= 0.90: {verdict})"
        )
    verdict = "met" if ratios[small] >= RESET_ORJSON_TARGET else "MISSED"
    print(f"  orjson.loads / reset at {small:g} MB: {ratios[small]:.2f}x (>= 6: {verdict})")


def run_first_builds(texts: Texts, args: argparse.Namespace) -> None:
    print("\nbuild_context: the first build of a process against warm ones")
    print(f"{'sym':>4} {'MB':>7} {'first ms':>9} {'warm ms':>9} {'first/warm':>10}")
    for case in args.first_cases:
        n, mb = (float(x) for x in case.split("x"))
        path = texts.path(f"build{n:g}x{mb:g}", lambda n=n, mb=mb: command_text(int(n), mb))
        r = run_child("build", [path], args, int(n))
        print(
            f"{int(n):4d} {os.path.getsize(path) / MB:7.1f} {r['first'] * 1e3:9.1f}"
            f" {r['warm'] * 1e3:9.1f} {r['first'] / r['warm']:9.2f}x"
        )


def run_kept(texts: Texts, args: argparse.Namespace) -> None:
    print("\nkept memory: RSS growth of one process after each command, commands of shrinking size")
    small_build = texts.path("build8x1", lambda: command_text(8, 1))
    small_reset = texts.path("reset1", lambda: reset_text(args.reset_symbols, 1))
    sequences = {
        "builds (8 symbols)": [
            texts.path(f"build8x{mb:g}", lambda mb=mb: command_text(8, mb))
            for mb in args.kept_sizes
        ]
        + [small_build] * args.small_builds,
        f"a build of {args.many:,} one-candle snapshots": [
            texts.path("many", lambda: one_candle_text(args.many))
        ]
        + [small_build] * args.small_builds,
        f"resets ({args.reset_symbols} symbols)": [
            texts.path(f"reset{mb:g}", lambda mb=mb: reset_text(args.reset_symbols, mb))
            for mb in args.kept_sizes
        ]
        + [small_reset] * args.small_builds,
    }
    for name, paths in sequences.items():
        kept = run_child("kept", paths, args)["kept"]
        steps = "  ".join(
            f"{os.path.getsize(p) / MB:.0f} MB: {k / MB:.0f}"
            for p, k in zip(paths, kept, strict=True)
        )
        print(f"  {name}, then {args.small_builds} of 1 MB (MB kept after each): {steps}")
    large = max(args.kept_sizes)
    path = texts.path(f"build8x{large:g}", lambda: command_text(8, large))
    threads = argparse.Namespace(**{**vars(args), "repeat": args.threads})
    kept = run_child("threads", [path, small_build], threads)["kept"]
    print(
        f"  {args.threads} threads that each built {os.path.getsize(path) / MB:.0f} MB: "
        f"{kept[0] / MB:.0f} MB kept, {kept[1] / MB:.0f} MB after one 1 MB build each"
    )


def run_faults(texts: Texts, args: argparse.Namespace) -> None:
    n, mb = args.fault_symbols, args.fault_mb
    print(
        f"\nfresh pages of warm builds: {args.fault_builds} builds cycling four texts of"
        f" {mb:g} MB over {n} symbols (other seeds), minor faults per build from the fifth on"
    )
    per_candle = bench_build.bytes_per_candle()
    n_candles = max(40, round(mb * MB / (n * per_candle)))
    fast = [
        texts.path(f"fault{seed}", lambda seed=seed: bench_build.command_text(n, n_candles, seed))
        for seed in range(4)
    ]
    exact = [
        texts.path(f"fault{i}exact", lambda p=p: exact_road(Path(p).read_text()))
        for i, p in enumerate(fast)
    ]
    roads = {
        "pool (default workers)": (fast, {}),
        "HELMSAR_NUM_THREADS=1": (fast, {"HELMSAR_NUM_THREADS": "1"}),
        "exact road (parsed tree)": (exact, {}),
    }
    size = sum(os.path.getsize(p) for p in fast) / len(fast)
    header = f"  {'road':26} {'mean':>6} {'median':>6} {'max':>6} {'% text':>7}"
    print(header + "  RSS MB (5th, middle, last)")
    builds = argparse.Namespace(**{**vars(args), "repeat": args.fault_builds})
    for road, (paths, env) in roads.items():
        r = run_child("faults", paths, builds, n, **env)
        warm = sorted(r["faults"][4:])
        mean = sum(warm) / len(warm)
        rss = r["rss"]
        print(
            f"  {road:26} {mean:6.0f} {warm[len(warm) // 2]:6d} {warm[-1]:6d}"
            f" {mean * resource.getpagesize() / size * 100:6.2f}%"
            f"  {rss[4] / MB:.0f}, {rss[len(rss) // 2] / MB:.0f}, {rss[-1] / MB:.0f}"
        )


# Values take 16 bytes in their container and members 32, against a few bytes of text each:
# the densest texts of each kind of value, as a query's "pad" member.
FILL_SHAPES = {
    "one-digit numbers [0,0,...]": ("[", "0,", "0]"),
    "two-digit numbers [12,...]": ("[", "12,", "0]"),
    "decimals [1.5,...]": ("[", "1.5,", "0]"),
    'empty strings ["",...]': ("[", '"",', "0]"),
    'escaped strings ["\\n",...]': ("[", '"\\n",', "0]"),
    "empty arrays [[],...]": ("[", "[],", "0]"),
    "nested arrays [[[0]],...]": ("[", "[[0]],", "0]"),
    'objects [{"":0},...]': ("[", '{"":0},', "0]"),
    'one object {"":0,"":0,...}': ("{", '"":0,', '"":0}'),
}


def run_fill(texts: Texts, args: argparse.Namespace) -> None:
    mb = args.fill_mb
    print(f"\nthe parser's kept block after one parsed text of {mb:g} MB, against the text")
    for name, (head, unit, tail) in FILL_SHAPES.items():
        path = texts.path(
            f"fill-{unit}",
            lambda head=head, unit=unit, tail=tail: (
                '{"cmd":"query","question":"x","pad":'
                + head
                + unit * round(mb * MB / len(unit))
                + tail
                + "}"
            ),
        )
        block = run_child("fill", [path], args)["block"]
        size = os.path.getsize(path)
        print(f"  {name:30} {block / MB:7.1f} MB = {block / size:.2f}x text")
    fast = texts.path(f"build8x{mb:g}", lambda: command_text(8, mb))
    exact = texts.path(f"build8x{mb:g}exact", lambda: exact_road(Path(fast).read_text()))
    block = run_child("fill", [exact], args)["block"]
    size = os.path.getsize(exact)
    print(f"  {'a build through the tree':30} {block / MB:7.1f} MB = {block / size:.2f}x text")


def run_parsed(texts: Texts, args: argparse.Namespace) -> None:
    mb = args.parsed_mb
    print(
        f"\nafter a parsed query of {mb:g} MB (a dense array of numbers), RSS growth after each"
        " later command: builds on the feeds road, versions, resets (skimmed)"
    )
    big = texts.path(
        f"parsed{mb:g}",
        lambda: (
            '{"cmd":"query","question":"what moved","pad":[' + "1.5," * round(mb * MB / 4) + "1.5]}"
        ),
    )
    small_build = texts.path("build8x1", lambda: command_text(8, 1))
    version = texts.path("version", lambda: '{"cmd":"version"}')
    reset = texts.path("reset8x2", lambda: reset_text(8, 2))
    later = [small_build] * 6 + [version] * 6 + [reset] * 6
    kept = run_child("parsed", [small_build, big, *later], args)["kept"]
    print(f"  after the query: {kept[0] / MB:.0f} MB")
    for name, steps in (("builds", kept[1:7]), ("versions", kept[7:13]), ("resets", kept[13:19])):
        print(f"  after each of six {name}: " + ", ".join(f"{k / MB:.0f}" for k in steps))


def run_peak(texts: Texts, args: argparse.Namespace) -> None:
    print("\npeak memory of one build (RSS growth in a fresh process)")
    for case in args.peak_cases:
        n, mb = (float(x) for x in case.split("x"))
        path = texts.path(f"build{n:g}x{mb:g}", lambda n=n, mb=mb: command_text(int(n), mb))
        peak = run_child("peak", [path], args, int(n))["peak"]
        size = os.path.getsize(path)
        verdict = "met" if peak <= PEAK_TARGET * size else "MISSED"
        print(
            f"  {int(n)} symbols, {size / MB:.1f} MB: {peak / MB:.1f} MB ="
            f" {peak / size:.2f}x text (<= {PEAK_TARGET}: {verdict})"
        )


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="a smoke run: small texts")
    ap.add_argument("--repeat", type=int, default=5, help="warm runs per case (the best counts)")
    ap.add_argument("--reset-sizes", default="20,200", help="reset text sizes in MB")
    ap.add_argument("--reset-symbols", type=int, default=64)
    ap.add_argument("--first-cases", default="8x200,64x50,512x10,512x200", help="SYMBOLSxMB")
    ap.add_argument("--kept-sizes", default="200,50,10", help="MB of the shrinking commands")
    ap.add_argument("--small-builds", type=int, default=4, help="1 MB commands after them")
    ap.add_argument("--many", type=int, default=1_000_000, help="one-candle snapshots")
    ap.add_argument("--threads", type=int, default=8, help="threads of the kept-memory case")
    ap.add_argument("--peak-cases", default="8x200,512x200", help="SYMBOLSxMB")
    ap.add_argument("--fault-symbols", type=int, default=64, help="symbols of the fault case")
    ap.add_argument("--fault-mb", type=float, default=15, help="MB of each text of the fault case")
    ap.add_argument("--fault-builds", type=int, default=100, help="builds of the fault case")
    ap.add_argument("--parsed-mb", type=float, default=100, help="MB of the large parsed query")
    ap.add_argument("--fill-mb", type=float, default=20, help="MB of the texts of the fill case")
    ap.add_argument(
        "--only", default="reset,first,kept,faults,parsed,fill,peak", help="the sections to run"
    )
    bench_build.add_shape_argument(ap)
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--texts", nargs="*", help=argparse.SUPPRESS)
    ap.add_argument("--child-symbols", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        child(args.child, args.texts, args.child_symbols, args.repeat)
        return
    SHAPE["name"] = args.shape
    if args.quick:
        args.reset_sizes, args.first_cases, args.kept_sizes = "2,20", "8x20,512x5", "20,5"
        args.many, args.peak_cases, args.repeat = 50_000, "8x20", 2
        args.fault_mb, args.fault_builds, args.parsed_mb, args.fill_mb = 4, 20, 20, 4
    args.reset_sizes = [float(x) for x in args.reset_sizes.split(",")]
    args.first_cases = args.first_cases.split(",")
    args.kept_sizes = [float(x) for x in args.kept_sizes.split(",")]
    args.peak_cases = args.peak_cases.split(",")

    texts = Texts()
    try:
        sections = {
            "reset": run_resets,
            "first": run_first_builds,
            "kept": run_kept,
            "faults": run_faults,
            "parsed": run_parsed,
            "fill": run_fill,
            "peak": run_peak,
        }
        for name in args.only.split(","):
            sections[name](texts, args)
    finally:
        texts.remove()


if __name__ == "__main__":
    main()
