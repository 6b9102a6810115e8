"""Running out of memory: the command raises MemoryError, and the object goes on as it was.

Each case runs in a child process whose address space is limited (RLIMIT_AS) to what it has
mapped already plus a margin, so one command too large for that margin meets exhausted memory at
one point of its way: reading the text, deriving on the workers, lower-casing a question, writing
the response, or making the response `str`. The child then checks, under the same limit, that the
stored context and the specification are those from before and that the next commands are
answered. The margins are relative to the child's own VmSize, because the interpreter, the
thread stacks and glibc's per-thread arenas have reserved address space long before.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest
from tavrel_helmsar import Helmsar

MB = 1 << 20

# What every child starts from: a Helmsar object with a specification, a stored context and the
# answers to a build and a query made before the limit, to compare with those made after it.
PRELUDE = r"""
import json
import resource

from tavrel_helmsar import Helmsar

MB = 1 << 20


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no {field} in /proc/self/status")


def vm_size():
    return status_bytes("VmSize")


def limit_to(margin):
    # Only the soft limit, so that the child can lift it again.
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + margin, hard))


def unlimit():
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))


def snapshot(symbol, last_close):
    return {
        "symbol": symbol,
        "candles": [[1, 100, 100, 100, 100, 1], [2, 100, 100, 100, last_close, 1]],
        "orderbook": {"ts": 3, "bids": [[1, 10]], "asks": [[1, 2]]},
        "trades": [],
        "funding": [],
        "open_interest": [[1, 100], [2, 120]],
        "liquidations": [],
    }


def build(feeds):
    return json.dumps({"cmd": "build_context", "feeds": feeds})


def spec(symbols):
    return {"symbols": symbols, "lookback": 2, "facts": ["price_move", "orderbook_imbalance"]}


def expect_memory_error(h, command):
    try:
        h.command(command)
    except MemoryError:
        return
    raise AssertionError("the command was answered within the limit")


QUERY = json.dumps({"cmd": "query", "question": "what moved, and the book?"})
"""

# Each case: the specification's symbols, the command too large for the margin (made before the
# limit is set, as `big`), and the margin in bytes. A command that changes nothing may also be run
# once before the limit ("warm up"), to leave behind what the thread keeps for the next command.
CASES = {
    # A document of ten million values; the parsed tree needs hundreds of megabytes.
    "reading the command text": (
        '["BTC", "ETH"]',
        """'{"cmd":"query","question":"x","pad":[' + "0," * 10_000_000 + '0]}'""",
        64 * MB,
        False,
    ),
    # The feeds reader that reads straight from the text, four million candles.
    "reading the feeds": (
        '["BTC", "ETH"]',
        """'{"cmd":"build_context","feeds":{"BTC":{"symbol":"BTC","candles":['"""
        """ + "[1,2,3,4,5,6]," * 4_000_000 + '[1,2,3,4,5,6]]}}}'""",
        64 * MB,
        False,
    ),
    # "cmd" given twice turns that reader away at once: the feeds go through the parsed tree.
    "reading the feeds through the parsed tree": (
        '["BTC", "ETH"]',
        """'{"cmd":"query","cmd":"build_context","feeds":{"BTC":{"symbol":"BTC","candles":['"""
        """ + "[1,2,3,4,5,6]," * 4_000_000 + '[1,2,3,4,5,6]]}}}'""",
        64 * MB,
        False,
    ),
    "reading a specification": (
        '["BTC", "ETH"]',
        """json.dumps({"cmd": "set_spec", "spec": spec([f"Z{i}" for i in range(3_000_000)])})""",
        64 * MB,
        False,
    ),
    # Every listed "B" is derived on its own, on the workers, and each fact copies the
    # snapshot's 64 KiB symbol twice (as its symbol and in its sentence): gigabytes in all,
    # from a small text.
    "deriving on the workers": (
        '["B"] * 20_000',
        """build({"B": snapshot("S" * 65536, 130)})""",
        64 * MB,
        False,
    ),
    # Lower-casing copies the question. Asked once before the limit, the question leaves its
    # parser block with the thread for the next text of its size, so that reading it again
    # takes no new memory and lower-casing is the first step to want some.
    "lower-casing a question": (
        '["BTC", "ETH"]',
        """json.dumps({"cmd": "query", "question": "Q" * (48 * MB)})""",
        32 * MB,
        True,
    ),
    # Each control character of the symbol is written as six bytes, in the symbol and again in
    # the sentence of each of the two facts: the context (96 MiB) fits the margin, its 384 MiB
    # of text do not.
    "writing the response": (
        '["B"]',
        """build({"B": snapshot("\\x01" * (16 * MB), 130)})""",
        192 * MB,
        False,
    ),
    # The same for a 4 MiB symbol with an emoji at its end: the engine's 96 MiB of response fit,
    # but the `str` holds each character in four bytes, 384 MiB.
    "making the response str": (
        '["B"]',
        """build({"B": snapshot("\\x01" * (4 * MB) + "\\U0001F600", 130)})""",
        448 * MB,
        False,
    ),
}

CHECK = r"""
h = Helmsar(json.dumps(spec(SYMBOLS)))
SMALL = build({"BTC": snapshot("BTC", 130), "ETH": snapshot("ETH", 80), "B": snapshot("B", 90)})
built = h.command(SMALL)
asked = h.command(QUERY)
assert json.loads(asked)["tool_calls"], asked
big = BIG
if WARM_UP:
    h.command(big)
limit_to(MARGIN)
expect_memory_error(h, big)
# Under the same limit: the stored context is the one from before, the specification is the one
# in force before, and the object answers as usual.
assert h.command(QUERY) == asked
assert h.command(SMALL) == built
assert h.command(QUERY) == asked
# The failure did not stay behind either: the same command fails the same way.
expect_memory_error(h, big)
assert h.command(SMALL) == built
"""


def run_child(source: str, threads: int) -> None:
    # One malloc arena for all threads: a worker's own arena would keep the address space it
    # reserved after its memory is freed, and the calling thread could not use it under the limit.
    env = dict(os.environ, HELMSAR_NUM_THREADS=str(threads), MALLOC_ARENA_MAX="1")
    child = subprocess.run(
        [sys.executable, "-c", source],
        env=env,
        capture_output=True,
        text=True,
        timeout=300,
        check=False,
    )
    assert child.returncode == 0, f"child exited with {child.returncode}:\n{child.stderr}"


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_a_command_out_of_memory_raises_and_changes_nothing(
    case: tuple[str, str, int, bool],
) -> None:
    symbols, big, margin, warm_up = case
    source = PRELUDE + CHECK.replace("SYMBOLS", symbols).replace("BIG", big)
    source = source.replace("MARGIN", str(margin)).replace("WARM_UP", str(warm_up))
    run_child(source, threads=2)


def test_a_pool_that_cannot_start_leaves_the_build_to_the_calling_thread() -> None:
    spec = {"symbols": ["BTC", "ETH"], "lookback": 2, "facts": ["price_move"]}
    feeds = {
        "BTC": {"symbol": "BTC", "candles": [[1, 1, 1, 1, 100, 1], [2, 1, 1, 1, 130, 1]]},
        "ETH": {"symbol": "ETH", "candles": [[1, 1, 1, 1, 100, 1], [2, 1, 1, 1, 80, 1]]},
    }
    command = json.dumps({"cmd": "build_context", "feeds": feeds})
    usual = Helmsar(json.dumps(spec)).command(command)
    assert json.loads(usual)["facts"], usual
    # Too little room for a single worker's stack: the first build of the child cannot start the
    # pool. Once the limit is lifted, a later build starts it.
    source = PRELUDE + textwrap.dedent(
        f"""
        h = Helmsar({json.dumps(spec)!r})
        limit_to(2 * MB)
        assert h.command({command!r}) == {usual!r}
        unlimit()
        assert h.command({command!r}) == {usual!r}
        """
    )
    run_child(source, threads=8)


def test_a_constructor_out_of_memory_raises_and_the_next_one_works() -> None:
    source = PRELUDE + textwrap.dedent(
        """
        big = json.dumps(spec([f"Z{i}" for i in range(3_000_000)]))
        small = json.dumps(spec(["BTC"]))
        command = build({"BTC": snapshot("BTC", 130)})
        usual = Helmsar(small).command(command)
        assert json.loads(usual)["facts"], usual
        limit_to(64 * MB)
        try:
            Helmsar(big)
        except MemoryError:
            pass
        else:
            raise AssertionError("the specification was read within the limit")
        assert Helmsar(small).command(command) == usual
        """
    )
    run_child(source, threads=2)


# A build of 2.3 MB over 16 symbols: its feeds are read, and its facts derived, on the pool.
POOL_PRELUDE = r"""
import json
import resource
import sys

from tavrel_helmsar import Helmsar


def snapshot(symbol, count):
    closes = [100.0 + (i * 37) % 11 for i in range(count)]
    return {
        "symbol": symbol,
        "candles": [[1_700_000_000_000 + i * 60_000, c, c + 1.0, c - 1.5, c, 1.5]
                    for i, c in enumerate(closes)],
        "orderbook": {"ts": 1, "bids": [[1.0, 2.0]], "asks": [[1.1, 1.0]]},
        "trades": [[i, 100.0, 0.1, i % 2 == 0] for i in range(count // 2)],
        "open_interest": [[1, 100.0], [2, 120.0]],
    }


SYMBOLS = [f"S{i}" for i in range(16)]
SPEC = json.dumps({"symbols": SYMBOLS, "lookback": 20,
                   "facts": ["price_move", "orderbook_imbalance", "oi_change", "volatility_spike"]})
POOL_BUILD = json.dumps({"cmd": "build_context",
                         "feeds": {s: snapshot(s, 2400) for s in SYMBOLS}})
"""

SHORT_BEFORE_THE_FIRST_BUILD = r"""
MB = 1 << 20
with open("/proc/self/status") as status:
    vm_size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
h = Helmsar(SPEC)
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
resource.setrlimit(resource.RLIMIT_AS, (vm_size + int(sys.argv[1]) * MB, hard))
answers = []
for _ in range(4):
    try:
        answers.append(h.command(POOL_BUILD))
    except MemoryError:
        answers.append(None)
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
usual = h.command(POOL_BUILD)
assert all(answer in (None, usual) for answer in answers)
"""


def test_memory_short_before_the_first_build_never_ends_the_process() -> None:
    # With this little room the pool's threads start, or some of them do, and then find no
    # memory for what a thread needs: each child must answer or raise MemoryError, never die.
    source = POOL_PRELUDE + SHORT_BEFORE_THE_FIRST_BUILD
    margins = [*range(56, 81)] * 2
    children = [
        subprocess.Popen(
            [sys.executable, "-c", source, str(margin)],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for margin in margins
    ]
    failures = []
    for margin, child in zip(margins, children, strict=True):
        _, stderr = child.communicate(timeout=300)
        if child.returncode != 0:
            failures.append(f"+{margin} MiB: exit {child.returncode}: {stderr.strip()[-300:]}")
    assert not failures, "\n".join(failures)


FAIL_ALLOC_SOURCE = pathlib.Path(__file__).resolve().parent / "fail_alloc" / "fail_alloc.c"


@pytest.fixture(scope="module")
def fail_alloc(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler for the allocation-failure library")
    library = tmp_path_factory.mktemp("fail_alloc") / "fail_alloc.so"
    subprocess.run(
        [compiler, "-O2", "-shared", "-fPIC", "-o", str(library), str(FAIL_ALLOC_SOURCE)],
        check=True,
    )
    return library


# Each try runs on a thread of its own, so that whatever a thread sets up on its first command
# is set up while allocations fail. The child counts the allocations of one untroubled run (or is
# told the count), then makes allocations fail at steps spread over them: one alone, a burst,
# every one from there on, and a random quarter.
FAILING_ALLOCATIONS = r"""
import ctypes
import threading

shim = ctypes.CDLL(None)
shim.fail_alloc_arm.argtypes = [ctypes.c_ulong] * 3
shim.fail_alloc_disarm.restype = ctypes.c_ulong
shim.fail_alloc_calls.restype = ctypes.c_ulong

EXACT_BUILD = POOL_BUILD.replace('"cmd": ', '"cmd": "query", "cmd": ', 1)
QUERY = json.dumps({"cmd": "query", "question": "Did it move, or the book?"})
RESET = json.dumps({"cmd": "reset", "pad": [1.5] * 300_000})
SMALL = json.dumps({"cmd": "build_context", "feeds": {s: snapshot(s, 60) for s in SYMBOLS[:3]}})
CASE, STEPS, ONLY_STEP, CALLS = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
COMMAND = {"pool": POOL_BUILD, "exact": EXACT_BUILD, "query": QUERY, "reset": RESET}.get(CASE)
answers = []


def attempt(first, count, seed):
    h = Helmsar(SPEC)
    before = h.command(SMALL)
    queried = h.command(QUERY)
    shim.fail_alloc_arm(first, count, seed)
    try:
        answer = Helmsar(SPEC).command(SMALL) if CASE == "constructor" else h.command(COMMAND)
    except MemoryError:
        answer = None
    calls = shim.fail_alloc_calls()
    shim.fail_alloc_disarm()
    if answer is None:
        # Nothing changed by the failure: the stored context answers as before.
        assert h.command(QUERY) == queried, (first, count, seed)
    elif CASE == "constructor":
        assert answer == before, (first, count, seed)
    else:
        answers.append((answer, first, count, seed))
    return calls


def on_a_new_thread(*arguments):
    result = []
    thread = threading.Thread(target=lambda: result.append(attempt(*arguments)))
    thread.start()
    thread.join()
    assert result, "the try raised"
    return result[0]


calls = CALLS or on_a_new_thread(1 << 62, 1, 0)
assert calls > 0
MODES = ((1, 0), (16, 0), (0, 0), (4, 1))
for step in range(STEPS) if ONLY_STEP < 0 else [ONLY_STEP]:
    first = 1 + calls * step // STEPS
    # A child told its step makes one try, in a mode of its own.
    for count, seed in MODES if ONLY_STEP < 0 else [MODES[step % len(MODES)]]:
        on_a_new_thread(first, count, seed and seed + step)
# The answers given while allocations failed elsewhere are the usual ones.
reference = Helmsar(SPEC)
reference.command(SMALL)
usual = reference.command(COMMAND) if COMMAND else None
for answer, *where in answers:
    assert CASE == "reset" or answer == usual, where
print(calls)
"""

FAILING_ALLOCATION_CASES = {
    "the feeds read on the pool": "pool",
    "the feeds read through the parsed tree": "exact",
    "a query": "query",
    "a reset answered from a skim": "reset",
    "the constructor": "constructor",
}


def run_failing_allocations(
    fail_alloc: pathlib.Path, case: str, steps: int, only_step: int = -1, calls: int = 0
) -> int:
    child = subprocess.run(
        [sys.executable, "-c", POOL_PRELUDE + FAILING_ALLOCATIONS]
        + [case, str(steps), str(only_step), str(calls)],
        # The interpreter's own small objects from its pools, as usual (the leak check runs the
        # suite with PYTHONMALLOC=malloc): the failures are meant for the module, not for the
        # interpreter's bookkeeping between the tries.
        env=dict(
            os.environ,
            LD_PRELOAD=str(fail_alloc),
            HELMSAR_NUM_THREADS="4",
            PYTHONMALLOC="pymalloc",
        ),
        capture_output=True,
        text=True,
        timeout=600,
        check=False,
    )
    assert child.returncode == 0, f"child exited with {child.returncode}:\n{child.stderr}"
    return int(child.stdout.split()[-1])


@pytest.mark.parametrize(
    "case", FAILING_ALLOCATION_CASES.values(), ids=FAILING_ALLOCATION_CASES.keys()
)
def test_failing_allocations_on_a_new_thread_raise_memory_error(
    fail_alloc: pathlib.Path, case: str
) -> None:
    run_failing_allocations(fail_alloc, case, steps=40)


def test_failing_allocations_while_the_pool_starts_raise_memory_error(
    fail_alloc: pathlib.Path,
) -> None:
    # Each child's first build starts the pool, and fails at a step of its own.
    steps = 16
    calls = run_failing_allocations(fail_alloc, "pool", steps, only_step=0, calls=1 << 40)
    for step in range(steps):
        run_failing_allocations(fail_alloc, "pool", steps, only_step=step, calls=calls)


# ---- Memory kept between commands ----
#
# Each case runs in a child of its own, whose resident memory and page faults are those of the
# commands it is given alone.

KEPT_PRELUDE = (
    PRELUDE
    + r"""
import random


def rss():
    return status_bytes("VmRSS")


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def symbols(n):
    return [f"S{i:03d}" for i in range(n)]


def build_text(seed, n, candles, twice=False):
    # Each symbol lists about as many records in every text (within 5 %), half of them only
    # candles and a book: the shape of a program that builds over the same markets again.
    rng = random.Random(seed)
    feeds = {}
    for i, symbol in enumerate(symbols(n)):
        count = round(candles * (1 + i % 7 / 3) * rng.uniform(0.95, 1.05))
        price = rng.uniform(1, 1000)
        snapshot = {
            "symbol": symbol,
            "candles": [
                [t, price, price * 1.01, price * 0.99, round(price * rng.uniform(0.98, 1.02), 4),
                 round(rng.uniform(1, 500), 2)]
                for t in range(count)
            ],
            "orderbook": {"ts": count, "bids": [[price - k, 1.5] for k in range(20)],
                          "asks": [[price + k, 2.5] for k in range(20)]},
        }
        if i % 2 == 0:
            snapshot["trades"] = [[t, price, 0.25, t % 3 == 0] for t in range(count)]
            snapshot["funding"] = [[t, 0.0001] for t in range(count // 100 + 2)]
            snapshot["open_interest"] = [[t, 1000.0 + t] for t in range(count // 5 + 2)]
            snapshot["liquidations"] = [[t, "long", price, 1.0] for t in range(count // 20 + 1)]
        feeds[symbol] = snapshot
    # "cmd" given twice turns the feeds readers away: the parsed tree reads the feeds.
    head = '{"cmd":"build_context",' + ('"cmd":"build_context",' if twice else "")
    return head + '"feeds":' + json.dumps(feeds, separators=(",", ":")) + "}"


def spec_text(n):
    kinds = ["price_move", "volatility_spike", "orderbook_imbalance", "funding_flip",
             "oi_change", "liquidation_cluster"]
    return json.dumps({"symbols": symbols(n), "lookback": 20, "facts": kinds})
"""
)

# The parser's block that one large parsed query leaves (a dense array of numbers fills four
# times its text) is given back once four commands of any road have followed it; before that it
# stays, for a next query of that size.
GIVE_BACK = r"""
h = Helmsar(spec_text(4))
small_build = build_text(1, 4, 200)
later = {"builds": small_build, "versions": '{"cmd":"version"}',
         "resets": small_build.replace('"build_context"', '"reset"', 1)}[LATER]
# Each road once before: what its first command leaves is in the start. The build comes last,
# for the query to have a context.
for text in (later, small_build):
    assert not h.command(text).startswith('{"error"')
query = '{"cmd":"query","question":"what moved","pad":[' + "1.5," * 6_000_000 + "1.5]}"
start = rss()
assert json.loads(h.command(query))["tool_calls"] is not None
assert rss() - start > 64 << 20, (rss() - start) >> 20
for n in range(1, 5):
    assert not h.command(later).startswith('{"error"')
    grown = rss() - start
    if n < 4:
        assert grown > 64 << 20, (n, grown >> 20)
    else:
        assert grown < 16 << 20, (n, grown >> 20)
"""


@pytest.mark.parametrize("later", ["builds", "versions", "resets"])
def test_four_commands_of_any_road_give_back_what_a_large_parse_kept(later: str) -> None:
    run_child(KEPT_PRELUDE + GIVE_BACK.replace("LATER", repr(later)), threads=2)


# Warm builds of a similar size, four texts in turn: from the fifth build on, the pages a build
# touches are those the builds before it used, not fresh ones (at most 2 % of the text's pages,
# against a third to all of them when kept memory goes back after every build).
WARM_BUILDS = r"""
import statistics

h = Helmsar(spec_text(64))
texts = [build_text(seed, 64, 300, twice=TWICE) for seed in range(4)]
faults = []
for i in range(32):
    before = minor_faults()
    response = h.command(texts[i % 4])
    faults.append(minor_faults() - before)
    assert response.startswith('{"facts"'), response[:200]
    del response
pages = len(texts[0]) / resource.getpagesize()
assert statistics.mean(faults[4:]) <= 0.02 * pages, (faults, int(pages))
"""

WARM_ROADS = {
    "pool": (False, 4),
    "one worker": (False, 1),
    "parsed tree": (True, 4),
}


@pytest.mark.parametrize("road", WARM_ROADS.values(), ids=WARM_ROADS.keys())
def test_warm_builds_of_a_similar_size_touch_no_fresh_pages(road: tuple[bool, int]) -> None:
    twice, threads = road
    source = KEPT_PRELUDE + WARM_BUILDS.replace("TWICE", str(twice))
    env = dict(os.environ, HELMSAR_NUM_THREADS=str(threads))
    child = subprocess.run(
        [sys.executable, "-c", source], env=env, capture_output=True, text=True, timeout=300
    )
    assert child.returncode == 0, f"child exited with {child.returncode}:\n{child.stderr}"
