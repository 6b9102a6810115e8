"""A first look at tavrel_helmsar: build a market context from the bundled sample feeds and ask it
a question. The feeds hold BTCUSDT in the object form and ETHUSDT in the array form.

Every request and response is printed as the exact JSON text; the facts and tool calls are then
laid out as tables, with the numbers rounded for reading beside the exact ones."""

import json
import math
from pathlib import Path

from tavrel_helmsar import Helmsar, __version__

SAMPLE_FEEDS = Path(__file__).resolve().parent / "sample_feeds.json"

SPEC = {
    "symbols": ["BTCUSDT", "ETHUSDT"],
    "lookback": 5,
    "facts": [
        "price_move",
        "orderbook_imbalance",
        "liquidation_cluster",
        "funding_flip",
        "oi_change",
        "volatility_spike",
    ],
    "timeframe": "1m",
}

REQUEST_WIDTH = 100


def send(helmsar: Helmsar, request: dict | str) -> str:
    text = request if isinstance(request, str) else json.dumps(request)
    response = helmsar.command(text)
    shown = text if len(text) <= REQUEST_WIDTH else text[: REQUEST_WIDTH - 3] + "..."
    print(f"> {shown}")
    print(f"< {one_fact_a_line(response)}")
    return response


def one_fact_a_line(response: str) -> str:
    """The response with a line break before each fact: only white space is added, so the text
    still reads as the same JSON. The sample's texts hold no '},{' of their own to cut at."""
    head, marker, rest = response.partition('{"facts":[{')
    if head or not marker:
        return response
    facts, tail_marker, tail = rest.rpartition('}],"symbols":')
    if not tail_marker:
        return response
    lines = ("{" + facts + "}").replace('},{"kind"', '},\n    {"kind"')
    return '{"facts":[\n    ' + lines + '\n  ],"symbols":' + tail


def readable(number: float) -> str:
    """Two decimals and thousands separators from 1 up, three significant digits below 1."""
    if number == 0 or not math.isfinite(number):
        return str(number)
    if abs(number) >= 1:
        return f"{number:,.2f}"
    decimals = 2 - math.floor(math.log10(abs(number)))
    return f"{number:.{decimals}f}"


def print_table(headers: list[str], rows: list[list[str]], right: set[int]) -> None:
    """Columns as wide as their widest cell; the columns in `right` are right-aligned."""
    widths = [max(len(cell) for cell in column) for column in zip(headers, *rows, strict=True)]

    def line(cells: list[str]) -> str:
        laid = (
            cell.rjust(width) if index in right else cell.ljust(width)
            for index, (cell, width) in enumerate(zip(cells, widths, strict=True))
        )
        return "  " + "  ".join(laid).rstrip()

    print(line(headers))
    print(line(["-" * width for width in widths]))
    for row in rows:
        print(line(row))


def print_facts(response: str) -> None:
    # The numbers are read twice: as floats to round them, and as the literals the engine wrote.
    facts = json.loads(response)["facts"]
    literals = json.loads(response, parse_float=str, parse_int=str)["facts"]
    rows = [
        [
            str(rank),
            fact["kind"],
            fact["symbol"],
            readable(fact["magnitude"]),
            readable(fact["value"]),
            exact["magnitude"],
            exact["value"],
        ]
        for rank, (fact, exact) in enumerate(zip(facts, literals, strict=True), start=1)
    ]
    print(f"\nRanked facts ({len(facts)}, largest magnitude first):")
    headers = ["#", "kind", "symbol", "magnitude", "value", "exact magnitude", "exact value"]
    print_table(headers, rows, right={0, 3, 4})
    print("\nIn words:")
    for rank, fact in enumerate(facts, start=1):
        print(f"  {rank:>2}. {fact['human']}")
    print()


def print_tool_calls(response: str) -> None:
    answer = json.loads(response)
    if "tool_calls" not in answer:
        return
    rows = [[call["tool"], call["kind"], call["symbol"]] for call in answer["tool_calls"]]
    print_table(["tool", "kind", "symbol"], rows, right=set())
    print()


def main() -> None:
    print(f"tavrel_helmsar {__version__} (Helmsar.version() = {Helmsar.version()})\n")
    helmsar = Helmsar(json.dumps(SPEC))
    send(helmsar, {"cmd": "version"})

    feeds = json.loads(SAMPLE_FEEDS.read_text())
    print_facts(send(helmsar, {"cmd": "build_context", "feeds": feeds}))

    print_tool_calls(
        send(helmsar, {"cmd": "query", "question": "Why did BTC dump? Were longs liquidated?"})
    )
    print_tool_calls(send(helmsar, {"cmd": "query", "question": "What is the funding doing?"}))

    # Failures come back as error responses; command raises only for its argument and thread.
    send(helmsar, {"cmd": "Reset"})
    send(helmsar, "not json")
    send(helmsar, {"cmd": "reset"})
    send(helmsar, {"cmd": "query", "question": "anything"})


if __name__ == "__main__":
    main()
