"""Tests of the native module and the Helmsar class, run against the installed package."""

import gc
import importlib.util
import json
import sys
import threading
from collections.abc import Callable

import pytest
import tavrel_helmsar
from conftest import VALID_SPEC
from hypothesis import given
from hypothesis import strategies as st
from tavrel_helmsar import Helmsar, _tavrel_helmsar

SENT_TO_ANOTHER_THREAD = "_tavrel_helmsar::PyHelmsar is unsendable, but sent to another thread"
DROPPED_ON_ANOTHER_THREAD = (
    "_tavrel_helmsar::PyHelmsar is unsendable, but is being dropped on another thread"
)
VERSION_COMMAND = '{"cmd":"version"}'

# Every character with the Unicode White_Space property.
WHITE_SPACE = (
    "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
    "\u200a\u2028\u2029\u202f\u205f\u3000"
)


class Outer:
    class Inner:
        """A nested class, so its qualified name differs from its name."""


class Text(str):
    """A str subclass; arguments accept it like a str."""


def run_in_thread(action: Callable[[], object]) -> tuple[object, BaseException | None]:
    """Runs the action on a new thread and returns its result or the exception it raised."""
    outcome: dict[str, object] = {}

    def target() -> None:
        try:
            outcome["result"] = action()
        except BaseException as error:  # noqa: BLE001 - handed back to the test
            # Without its traceback the error holds no frame, so no reference cycle keeps the
            # action's objects alive until a garbage collection that may run on any thread.
            outcome["error"] = error.with_traceback(None)

    thread = threading.Thread(target=target)
    thread.start()
    thread.join()
    return outcome.get("result"), outcome.get("error")  # type: ignore[return-value]


# --- argument errors -----------------------------------------------------------------------------

NEW = "Helmsar.__new__()"
COMMAND = "Helmsar.command()"

ARGUMENT_ERRORS = [
    # (id, call on an object, exception type, text, notes)
    (
        "new-no-argument",
        lambda h: Helmsar(),
        TypeError,
        f"{NEW} missing 1 required positional argument: 'spec_json'",
        [],
    ),
    (
        "new-two-positional",
        lambda h: Helmsar("{}", "{}"),
        TypeError,
        f"{NEW} takes 1 positional arguments but 2 were given",
        [],
    ),
    (
        "new-too-many-positional-before-keywords",
        lambda h: Helmsar("{}", "{}", "{}", x=1),
        TypeError,
        f"{NEW} takes 1 positional arguments but 3 were given",
        [],
    ),
    (
        "new-unknown-keyword",
        lambda h: Helmsar(spec="{}"),
        TypeError,
        f"{NEW} got an unexpected keyword argument 'spec'",
        [],
    ),
    (
        "new-unknown-keyword-after-argument",
        lambda h: Helmsar(spec_json="{}", x=1),
        TypeError,
        f"{NEW} got an unexpected keyword argument 'x'",
        [],
    ),
    (
        "new-position-and-keyword",
        lambda h: Helmsar("{}", spec_json="{}"),
        TypeError,
        f"{NEW} got multiple values for argument 'spec_json'",
        [],
    ),
    (
        "new-int",
        lambda h: Helmsar(5),
        TypeError,
        "'int' object is not an instance of 'str'",
        ["while processing 'spec_json'"],
    ),
    (
        "new-none-by-keyword",
        lambda h: Helmsar(spec_json=None),
        TypeError,
        "'None' is not an instance of 'str'",
        ["while processing 'spec_json'"],
    ),
    (
        "new-lone-surrogate",
        lambda h: Helmsar("{}\ud800"),
        UnicodeEncodeError,
        "'utf-8' codec can't encode character '\\ud800' in position 2: surrogates not allowed",
        ["while processing 'spec_json'"],
    ),
    (
        "command-no-argument",
        lambda h: h.command(),
        TypeError,
        f"{COMMAND} missing 1 required positional argument: 'cmd_json'",
        [],
    ),
    (
        "command-two-positional",
        lambda h: h.command(VERSION_COMMAND, VERSION_COMMAND),
        TypeError,
        f"{COMMAND} takes 1 positional arguments but 2 were given",
        [],
    ),
    (
        "command-unknown-keyword",
        lambda h: h.command(cmd=VERSION_COMMAND),
        TypeError,
        f"{COMMAND} got an unexpected keyword argument 'cmd'",
        [],
    ),
    (
        "command-unknown-keyword-before-missing",
        lambda h: h.command(x=1),
        TypeError,
        f"{COMMAND} got an unexpected keyword argument 'x'",
        [],
    ),
    (
        "command-position-and-keyword",
        lambda h: h.command(VERSION_COMMAND, cmd_json=VERSION_COMMAND),
        TypeError,
        f"{COMMAND} got multiple values for argument 'cmd_json'",
        [],
    ),
    (
        "command-bytes",
        lambda h: h.command(b'{"cmd":"version"}'),
        TypeError,
        "'bytes' object is not an instance of 'str'",
        ["while processing 'cmd_json'"],
    ),
    (
        "command-none",
        lambda h: h.command(None),
        TypeError,
        "'None' is not an instance of 'str'",
        ["while processing 'cmd_json'"],
    ),
    (
        "command-nested-class-by-keyword",
        lambda h: h.command(cmd_json=Outer.Inner()),
        TypeError,
        "'Outer.Inner' object is not an instance of 'str'",
        ["while processing 'cmd_json'"],
    ),
    (
        "command-lone-surrogate",
        lambda h: h.command("\udfff"),
        UnicodeEncodeError,
        "'utf-8' codec can't encode character '\\udfff' in position 0: surrogates not allowed",
        ["while processing 'cmd_json'"],
    ),
    (
        "version-takes-no-argument",
        lambda h: Helmsar.version(1),
        TypeError,
        "Helmsar.version() takes no arguments (1 given)",
        [],
    ),
]


@pytest.mark.parametrize(
    ("call", "error_type", "text", "notes"),
    [case[1:] for case in ARGUMENT_ERRORS],
    ids=[case[0] for case in ARGUMENT_ERRORS],
)
def test_argument_errors(helmsar, call, error_type, text, notes):
    with pytest.raises(error_type) as caught:
        call(helmsar)
    assert type(caught.value) is error_type
    assert str(caught.value) == text
    assert getattr(caught.value, "__notes__", []) == notes


@pytest.mark.parametrize(
    "bad_argument", [b'{"cmd":"version"}', "\ud800"], ids=["bytes", "lone-surrogate"]
)
def test_refused_argument_leaves_object_usable(helmsar, bad_argument):
    expected = Helmsar("{}").command(VERSION_COMMAND)
    with pytest.raises((TypeError, UnicodeEncodeError)):
        helmsar.command(bad_argument)
    # A borrow left taken would answer "Already borrowed" here.
    assert helmsar.command(VERSION_COMMAND) == expected


def test_str_subclass_is_accepted(helmsar):
    assert isinstance(Helmsar(Text("{}")), Helmsar)
    assert helmsar.command(Text(VERSION_COMMAND)) == helmsar.command(VERSION_COMMAND)


@given(st.text())
def test_command_always_answers_json(text):
    response = Helmsar("").command(text)
    assert isinstance(response, str)
    assert isinstance(json.loads(response), dict)


def test_text_that_is_not_json_gets_error_response(helmsar):
    response = json.loads(helmsar.command("not json"))
    assert response["ok"] is False
    assert response["error"].startswith(("parse: ", "bad spec: "))


# --- constructor ---------------------------------------------------------------------------------

BLANK_SPECS = [
    ("empty", ""),
    ("braces", "{}"),
    ("spaces-and-line-feed", "   \n"),
    ("braces-in-spaces", "  {}  "),
    ("braces-in-ideographic-and-no-break-space", "\u3000{}\u00a0"),
    ("braces-in-every-white-space", WHITE_SPACE + "{}" + WHITE_SPACE),
    ("only-white-space", WHITE_SPACE),
]


@pytest.mark.parametrize("spec_json", [c[1] for c in BLANK_SPECS], ids=[c[0] for c in BLANK_SPECS])
def test_blank_specification_gives_default(spec_json):
    assert isinstance(Helmsar(spec_json), Helmsar)


@given(st.text(alphabet=WHITE_SPACE), st.sampled_from(["", "{}"]), st.text(alphabet=WHITE_SPACE))
def test_any_white_space_around_default_is_trimmed(before, core, after):
    assert isinstance(Helmsar(before + core + after), Helmsar)


NOT_BLANK_SPECS = [
    ("blank-between-braces", "{ }"),
    ("two-objects", "{}{}"),
    ("zero-width-space", "\u200b{}"),
    ("byte-order-mark", "{}\ufeff"),
    ("mongolian-vowel-separator", "\u180e{}"),
    # Python's isspace() holds for U+001C; it has no White_Space property.
    ("file-separator", "\x1c{}"),
    ("next-to-tab-range", "{}\x0e"),
    ("spec-after-no-break-space", "\u00a0" + VALID_SPEC),
]


@pytest.mark.parametrize(
    "spec_json", [c[1] for c in NOT_BLANK_SPECS], ids=[c[0] for c in NOT_BLANK_SPECS]
)
def test_text_that_is_not_blank_is_read_as_specification(spec_json):
    with pytest.raises(ValueError, match=r"^parse: "):
        Helmsar(spec_json)


SPEC_ERRORS = [
    ("blank-between-braces", "{ }", "parse: missing field `symbols` at line 1 column 3"),
    (
        "lookback-zero",
        json.dumps({"symbols": ["BTCUSDT"], "lookback": 0, "facts": ["price_move"]}),
        "bad spec: lookback must be greater than zero",
    ),
]


@pytest.mark.parametrize(
    ("spec_json", "text"), [c[1:] for c in SPEC_ERRORS], ids=[c[0] for c in SPEC_ERRORS]
)
def test_specification_errors(spec_json, text):
    with pytest.raises(ValueError) as caught:
        Helmsar(spec_json)
    assert str(caught.value) == text


def test_valid_specification_by_keyword():
    assert isinstance(Helmsar(spec_json=VALID_SPEC), Helmsar)


@pytest.mark.parametrize("spec_json", [c[1] for c in BLANK_SPECS], ids=[c[0] for c in BLANK_SPECS])
def test_default_specification_is_empty(spec_json):
    helmsar = Helmsar(spec_json)
    assert helmsar.command('{"cmd":"build_context","feeds":{}}') == (
        '{"error":"bad spec: at least one symbol is required","ok":false}'
    )
    context = {"facts": [], "symbols": [], "lookback": 0}
    query = {"cmd": "query", "question": "price?", "context": context}
    assert helmsar.command(json.dumps(query)) == '{"tool_calls":[]}'


# --- commands ------------------------------------------------------------------------------------

PROTOCOL = [
    ("version", VERSION_COMMAND, '{"version":"0.2.0"}'),
    ("reset", '{"cmd":"reset"}', '{"ok":true}'),
    ("unknown", '{"cmd":"Reset"}', '{"error":"bad spec: unknown cmd: Reset","ok":false}'),
    ("empty", "", '{"error":"parse: EOF while parsing a value at line 1 column 0","ok":false}'),
]


@pytest.mark.parametrize(
    ("cmd_json", "response"), [c[1:] for c in PROTOCOL], ids=[c[0] for c in PROTOCOL]
)
def test_command_responses(helmsar, cmd_json, response):
    assert helmsar.command(cmd_json=cmd_json) == response


# --- threads -------------------------------------------------------------------------------------


def test_call_from_another_thread_is_refused(helmsar):
    before = helmsar.command(VERSION_COMMAND)
    _, error = run_in_thread(lambda: helmsar.command(VERSION_COMMAND))
    assert type(error) is RuntimeError
    assert str(error) == SENT_TO_ANOTHER_THREAD
    # Refused before the argument is converted: a bytes argument meets the thread check first.
    _, error = run_in_thread(lambda: helmsar.command(b"{}"))
    assert str(error) == SENT_TO_ANOTHER_THREAD
    # The argument list itself is checked before the thread.
    _, error = run_in_thread(lambda: helmsar.command())
    assert type(error) is TypeError
    assert helmsar.command(VERSION_COMMAND) == before


def test_version_works_on_any_thread(helmsar):
    assert run_in_thread(helmsar.version) == ("0.2.0", None)


@pytest.fixture
def unraisable_reports(monkeypatch) -> list:
    """What sys.unraisablehook receives during the test."""
    # Garbage left by earlier tests could otherwise be collected, and reported, during this one.
    gc.collect()
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    return reports


def test_thread_that_ended_does_not_pass_its_objects_on(unraisable_reports):
    reports = unraisable_reports
    holder, error = run_in_thread(lambda: [Helmsar("{}")])
    assert error is None
    # Thread idents are reused once a thread ends; the owner check must still tell them apart.
    for _ in range(3):
        _, error = run_in_thread(lambda: holder[0].command(VERSION_COMMAND))
        assert str(error) == SENT_TO_ANOTHER_THREAD
    with pytest.raises(RuntimeError, match="sent to another thread"):
        holder[0].command(VERSION_COMMAND)
    holder.clear()
    assert [str(report.exc_value) for report in reports] == [DROPPED_ON_ANOTHER_THREAD]


def test_drop_on_another_thread_is_reported(unraisable_reports):
    reports = unraisable_reports
    holder = [Helmsar("{}")]
    _, error = run_in_thread(holder.clear)
    assert error is None
    assert len(reports) == 1
    assert type(reports[0].exc_value) is RuntimeError
    assert str(reports[0].exc_value) == DROPPED_ON_ANOTHER_THREAD
    assert reports[0].object is None


def test_drop_on_owner_thread_reports_nothing(unraisable_reports):
    reports = unraisable_reports
    holder = [Helmsar("{}")]
    holder.clear()
    assert reports == []


# --- module and class ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "version",
    [
        Helmsar.version(),
        Helmsar("").version(),
        tavrel_helmsar.__version__,
        _tavrel_helmsar.__version__,
    ],
    ids=["class", "instance", "package", "native-module"],
)
def test_version(version):
    assert version == "0.2.0"


def test_version_command_matches_version(helmsar):
    assert json.loads(helmsar.command(VERSION_COMMAND)) == {"version": Helmsar.version()}


def test_public_names():
    assert _tavrel_helmsar.__all__ == ["__version__", "Helmsar"]
    assert tavrel_helmsar.__all__ == ["__version__", "Helmsar"]
    assert tavrel_helmsar.Helmsar is _tavrel_helmsar.Helmsar
    assert _tavrel_helmsar.__doc__ == "The native module (`tavrel_helmsar._tavrel_helmsar`)."


def test_class_names_and_docstrings():
    assert Helmsar.__module__ == "builtins"
    assert Helmsar.__qualname__ == "Helmsar"
    assert Helmsar.__doc__ == (
        "A helmsar instance driven by JSON commands.\n\n"
        "`unsendable`: a handle owns a mutable spec and the last-built context, so it\n"
        "is bound to the thread that created it."
    )
    assert Helmsar.__text_signature__ == "(spec_json)"
    assert Helmsar.command.__doc__ == "Apply a command JSON and return the resulting response JSON."
    assert Helmsar.command.__text_signature__ == "($self, cmd_json)"
    assert Helmsar.version.__doc__ == "The library version."
    assert Helmsar.version.__text_signature__ == "()"


def test_class_cannot_be_subclassed():
    with pytest.raises(TypeError, match="is not an acceptable base type"):

        class Derived(Helmsar):  # noqa: F841 - the definition itself must fail
            pass


def _fresh_native_module(preset_all: object = None):
    """A new module object from the native module's spec, before and after its execution step."""
    spec = importlib.util.find_spec("tavrel_helmsar._tavrel_helmsar")
    module = importlib.util.module_from_spec(spec)
    if preset_all is not None:
        module.__all__ = preset_all
    return spec, module


def test_execution_appends_to_existing_all_and_reuses_class():
    spec, module = _fresh_native_module(["other"])
    spec.loader.exec_module(module)
    assert module.__all__ == ["other", "__version__", "Helmsar"]
    assert module.Helmsar is Helmsar


def test_execution_refuses_all_that_is_not_a_list():
    spec, module = _fresh_native_module(("other",))
    with pytest.raises(TypeError):
        spec.loader.exec_module(module)
    assert not hasattr(module, "__version__")
    assert not hasattr(module, "Helmsar")
