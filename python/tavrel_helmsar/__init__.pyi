# Type stubs for the tavrel_helmsar package and its native Helmsar class.
from typing import Final, final

__all__ = ["__version__", "Helmsar"]

__version__: Final[str]

@final
class Helmsar:
    """A helmsar instance driven by JSON commands.

    `unsendable`: a handle owns a mutable spec and the last-built context, so it
    is bound to the thread that created it.
    """

    def __new__(cls, spec_json: str) -> Helmsar: ...
    def command(self, cmd_json: str) -> str:
        """Apply a command JSON and return the resulting response JSON."""

    @staticmethod
    def version() -> str:
        """The library version."""
