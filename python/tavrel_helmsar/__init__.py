"""Ranked market-context facts and tool calls from raw market data, driven by JSON commands."""

from tavrel_helmsar._tavrel_helmsar import Helmsar, __version__

__all__ = ["__version__", "Helmsar"]
