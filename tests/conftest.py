"""Shared fixtures for the tests of the installed tavrel_helmsar package."""

import json
import pathlib

import pytest
import tavrel_helmsar
from tavrel_helmsar import Helmsar

SOURCE_PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "python" / "tavrel_helmsar"

VALID_SPEC = json.dumps({"symbols": ["BTCUSDT"], "lookback": 20, "facts": ["price_move"]})


def pytest_configure(config: pytest.Config) -> None:
    # The tests are about the package as users install it, never the source tree's copy.
    installed = pathlib.Path(tavrel_helmsar.__file__).resolve().parent
    if installed == SOURCE_PACKAGE:
        raise pytest.UsageError(
            f"tavrel_helmsar was imported from the source tree ({installed}); "
            "pip install the package and run pytest from outside the repository"
        )


@pytest.fixture
def helmsar() -> Helmsar:
    """An object with the empty default specification, owned by the test's thread."""
    return Helmsar("{}")
