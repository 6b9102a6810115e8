"""Drives every command, success and failure, through the installed module for the leak check.

Run under valgrind by scripts/reliability.sh. With --drop-on-foreign-thread it also drops a built
object on another thread, whose engine is then deliberately never released: the leak check must
report that run, which proves it can see a leak at all.
"""

import json
import sys
import threading

from tavrel_helmsar import Helmsar

KINDS = [
    "price_move",
    "orderbook_imbalance",
    "liquidation_cluster",
    "funding_flip",
    "oi_change",
    "volatility_spike",
]
SPEC = {"symbols": ["BTCUSDT", "ETHUSDT"], "lookback": 3, "facts": KINDS, "timeframe": "1m"}
CLOSES = [100, 101, 100.5, 99, 103, 109, 101]
FEEDS = {
    "BTCUSDT": {
        "symbol": "BTCUSDT",
        "candles": [[i, c, c + 1, c - 1, c, 5] for i, c in enumerate(CLOSES)],
        "orderbook": {"ts": 7, "bids": [[100, 5], [99, 2]], "asks": [[101, 1]]},
        "trades": [{"ts": 7, "price": 101, "qty": 1, "buyer_maker": True}],
        "funding": [{"ts": 1, "rate": 0.0001}, {"ts": 5, "rate": -0.0002}],
        "open_interest": [[1, 1000], [7, 1250]],
        "liquidations": [{"ts": 6, "side": "long", "price": 100, "qty": 3}, [7, "short", 101, 1]],
    },
    "ETHUSDT": ["ETHUSDT", [[1, 10, 10, 10, 10, 1], [2, 10, 11, 9, 10.5, 1]], None, [], [[1, -1]]],
}

# Commands whose failures stop at different depths: the text, the shape, each member's reader.
COMMANDS = [
    "",
    "not json",
    "[" * 200,
    '{"cmd":"reset"} x',
    "[]",
    '{"cmd":5}',
    '{"cmd":"Reset"}',
    '{"cmd":"\\u0072eset","x":[1,{"a":"\\ud83d\\ude00"}]}',
    '{"cmd":"version"}',
    '{"cmd":"query","question":"price"}',
    '{"cmd":"build_context"}',
    '{"cmd":"build_context","feeds":null}',
    '{"cmd":"build_context","feeds":{"A":{"symbol":"A","candles":[[1,2,3]]}}}',
    '{"cmd":"build_context","feeds":{"A":{"symbol":5,"candles":7},"B":["B",[],null,null]}}',
    json.dumps({"cmd": "build_context", "feeds": FEEDS}),
    json.dumps({"cmd": "facts", "feeds": FEEDS}),
    '{"cmd":"query","question":"What moved? FUNDING, open interest, liquidations, \u0130"}',
    '{"cmd":"query","question":5}',
    '{"cmd":"query","question":"x","context":null}',
    '{"cmd":"query","question":"x","context":{"facts":[{"kind":"oi_change"}]}}',
    json.dumps(
        {
            "cmd": "query",
            "question": "book",
            "context": {
                "facts": [
                    ["orderbook_imbalance", "X", 0.5, 0.5, 1, "X book"],
                    {
                        "kind": "price_move",
                        "symbol": "Y",
                        "value": None,
                        "magnitude": 1.0,
                        "ts": 2,
                        "human": "Y moved",
                    },
                ],
                "symbols": ["X", "Y"],
                "lookback": 3,
            },
        }
    ),
    '{"cmd":"set_spec"}',
    '{"cmd":"set_spec","spec":{"symbols":["A"],"lookback":0,"facts":["oi_change"]}}',
    '{"cmd":"set_spec","spec":{"symbols":["A"],"lookback":1,"facts":[{"PriceMove":1}]}}',
    '{"cmd":"set_spec","spec":[["A"],1,["oi_change","oi_change"]]}',
    '{"cmd":"set_spec","spec":[["A"],1,["oi_change"],null,5]}',
    json.dumps({"cmd": "set_spec", "spec": SPEC}),
    '{"cmd":"reset"}',
    '{"cmd":"query","question":"price"}',
]

BAD_SPECS = [
    "{ }",
    "5",
    '{"symbols":["A"],"lookback":1,"facts":["oi_change"],"facts":[]}',
    '{"symbols":["A"],"lookback":0,"facts":["oi_change"]}',
    '{"symbols":["A"],"lookback":1,"facts":[{"price_move":null,"oi_change":null}]}',
    '[["A"],1,["oi_change"],null,1]',
    '{"symbols":["A"],"lookback":1,"facts":["oi_change"],"x":' + "[" * 1000 + "]" * 999,
    "\u00a0" + json.dumps(SPEC),
]


def drive(rounds: int) -> None:
    for _ in range(rounds):
        helmsar = Helmsar(json.dumps(SPEC))
        answers = [json.loads(helmsar.command(c)) for c in COMMANDS]
        built = answers[COMMANDS.index(json.dumps({"cmd": "build_context", "feeds": FEEDS}))]
        if not built.get("facts"):
            raise SystemExit(f"the driver's build gave no facts: {built}")
        for text in BAD_SPECS:
            try:
                Helmsar(text)
            except ValueError:
                pass
            else:
                raise SystemExit(f"the constructor accepted {text[:60]!r}")
        Helmsar("").command('{"cmd":"build_context","feeds":{}}')
        refuse_arguments(helmsar)


def refuse_arguments(helmsar: Helmsar) -> None:
    """The argument errors of both entry points, each of which must release what it took."""
    for call in (
        lambda: helmsar.command(b"{}"),
        lambda: helmsar.command("\ud800"),
        lambda: helmsar.command(),
        lambda: helmsar.command("{}", cmd_json="{}"),
        lambda: Helmsar(None),
    ):
        try:
            call()
        except (TypeError, UnicodeEncodeError):
            pass


def main() -> None:
    drive(3)
    threads = [threading.Thread(target=drive, args=(2,)) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if "--drop-on-foreign-thread" in sys.argv:
        holder = [Helmsar(json.dumps(SPEC))]
        holder[0].command(json.dumps({"cmd": "build_context", "feeds": FEEDS}))
        thread = threading.Thread(target=holder.clear)
        thread.start()
        thread.join()
    print("leak driver: done")


if __name__ == "__main__":
    main()
