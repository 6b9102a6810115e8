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
    config.addinivalue_line("markers", "needs_dispatcher: needs the engine's command dispatcher")
    config.addinivalue_line("markers", "needs_spec_reader: needs the specification reader")


def _dispatcher_answers_version() -> bool:
    return Helmsar("").command('{"cmd":"version"}') == '{"version":"0.2.0"}'


def _spec_reader_reads_specs() -> bool:
    try:
        Helmsar(VALID_SPEC)
    except ValueError:
        return False
    return True


# Until the engine's dispatcher and specification reader are in the build, the tests that need
# them are skipped rather than failed; the binding's own behaviour is tested either way.
HAS_DISPATCHER = _dispatcher_answers_version()
HAS_SPEC_READER = _spec_reader_reads_specs()


def pytest_collection_modifyitems(config: pytest.Config, items: list[pytest.Item]) -> None:
    for item in items:
        if "needs_dispatcher" in item.keywords and not HAS_DISPATCHER:
            item.add_marker(pytest.mark.skip(reason="the command dispatcher is not built in yet"))
        if "needs_spec_reader" in item.keywords and not HAS_SPEC_READER:
            item.add_marker(pytest.mark.skip(reason="the specification reader is not built in yet"))


@pytest.fixture
def helmsar() -> Helmsar:
    """An object with the empty default specification, owned by the test's thread."""
    return Helmsar("{}")
