"""A first look at tavrel_helmsar: create a Helmsar object and drive it with JSON commands."""

import json

from tavrel_helmsar import Helmsar, __version__


def main() -> None:
    print(f"tavrel_helmsar {__version__} (Helmsar.version() = {Helmsar.version()})")

    # A blank specification text gives the empty default; set_spec can replace it later.
    helmsar = Helmsar("{}")

    requests = [
        {"cmd": "version"},
        {"cmd": "reset"},
        {"cmd": "Reset"},  # command names are case-sensitive: this one is an error response
    ]
    for request in requests:
        text = json.dumps(request)
        print(f"> {text}")
        print(f"< {helmsar.command(text)}")

    # Malformed requests are answered too; command only raises for its argument, thread or borrow.
    print("> not json")
    print(f"< {helmsar.command('not json')}")


if __name__ == "__main__":
    main()
