"""A bad u-escape digit is reported at its own column, by commands and by the constructor."""

import pytest
from tavrel_helmsar import Helmsar

# (string token, cut short where the text ends, description, column within the token)
ESCAPES = [
    ('"\\ug000"', False, "invalid escape", 4),
    ('"\\u0g00"', False, "invalid escape", 5),
    ('"\\u000g"', False, "invalid escape", 7),
    ('"\\u00"', False, "invalid escape", 6),
    ('"\\u0\u00e900"', False, "invalid escape", 5),
    ('"\\ud800\\ug000"', False, "invalid escape", 10),
    ('"\\ug', True, "invalid escape", 4),
    ('"\\ud800\\ug', True, "invalid escape", 10),
    ('"\\u00', True, "EOF while parsing a string", 5),
    ('"\\ud800\\udc', True, "EOF while parsing a string", 11),
]
ESCAPE_IDS = [token for token, *_ in ESCAPES]

# (name, text before the token, text after it)
COMMANDS = [
    ("question", '{"cmd":"query","question":', "}"),
    ("symbol", '{"cmd":"build_context","feeds":{"BTC":{"symbol":', ',"candles":[]}}}'),
    ("skipped", '{"cmd":"build_context","x":', ',"feeds":{}}'),
]
SPECS = [
    ("symbol", '{"symbols":[', '],"lookback":1,"facts":["oi_change"]}'),
    ("skipped", '{"note":', ',"symbols":["BTC"],"lookback":1,"facts":["oi_change"]}'),
]


def place(before: str, token: str, ends_text: bool, after: str) -> str:
    return before + token + ("" if ends_text else after)


@pytest.mark.parametrize(("name", "before", "after"), COMMANDS, ids=[c[0] for c in COMMANDS])
@pytest.mark.parametrize(("token", "ends_text", "description", "column"), ESCAPES, ids=ESCAPE_IDS)
def test_command(
    name: str, before: str, after: str, token: str, ends_text: bool, description: str, column: int
) -> None:
    h = Helmsar("{}")
    text = place(before, token, ends_text, after)
    where = len(before.encode()) + column
    expected = f"parse: {description} at line 1 column {where}"
    assert h.command(text) == '{"error":"' + expected + '","ok":false}'


@pytest.mark.parametrize(("name", "before", "after"), SPECS, ids=[s[0] for s in SPECS])
@pytest.mark.parametrize(("token", "ends_text", "description", "column"), ESCAPES, ids=ESCAPE_IDS)
def test_constructor(
    name: str, before: str, after: str, token: str, ends_text: bool, description: str, column: int
) -> None:
    with pytest.raises(ValueError) as raised:
        Helmsar(place(before, token, ends_text, after))
    where = len(before.encode()) + column
    assert str(raised.value) == f"parse: {description} at line 1 column {where}"


def test_the_issue_texts_in_full() -> None:
    h = Helmsar("{}")
    assert (
        h.command('"\\ug000"') == '{"error":"parse: invalid escape at line 1 column 4","ok":false}'
    )
    with pytest.raises(ValueError) as raised:
        Helmsar('{"symbols":["\\u0g00"]}')
    assert str(raised.value) == "parse: invalid escape at line 1 column 17"
