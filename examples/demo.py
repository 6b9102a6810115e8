"""A first look at tavrel_helmsar: build a market context from the bundled sample feeds and ask it
a question. The feeds hold BTCUSDT in the object form and ETHUSDT in the array form."""

import json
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


def send(helmsar: Helmsar, request: dict | str) -> str:
    text = request if isinstance(request, str) else json.dumps(request)
    response = helmsar.command(text)
    print(f"> {text[:100]}{'...' if len(text) > 100 else ''}")
    print(f"< {response}")
    return response


def main() -> None:
    print(f"tavrel_helmsar {__version__} (Helmsar.version() = {Helmsar.version()})")
    helmsar = Helmsar(json.dumps(SPEC))
    send(helmsar, {"cmd": "version"})

    feeds = json.loads(SAMPLE_FEEDS.read_text())
    context = json.loads(send(helmsar, {"cmd": "build_context", "feeds": feeds}))
    print("\nRanked facts:")
    for fact in context["facts"]:
        print(f"  {fact['magnitude']:>10} {fact['kind']:<20} {fact['human']}")
    print()

    send(helmsar, {"cmd": "query", "question": "Why did BTC dump? Were longs liquidated?"})
    send(helmsar, {"cmd": "query", "question": "What is the funding doing?"})

    # Failures come back as error responses; command raises only for its argument and thread.
    send(helmsar, {"cmd": "Reset"})
    send(helmsar, "not json")
    send(helmsar, {"cmd": "reset"})
    send(helmsar, {"cmd": "query", "question": "anything"})


if __name__ == "__main__":
    main()
