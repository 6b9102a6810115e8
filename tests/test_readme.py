"""The README's samples run and answer what the README shows.

Python blocks run in one namespace, top to bottom; each `print(...)` line ends in a comment
holding the exact line it prints. JSON blocks carry a marker comment above them:
`<!-- sample: spec -->` (one specification a line, all of them the same specification),
`<!-- sample: request -->` (one command, sent to an object made from the last spec block) and
`<!-- sample: response -->` (the exact answer to the request before it, give or take white space
between tokens). The keyword table of the query section is checked against the engine."""

from __future__ import annotations

import contextlib
import io
import json
import pathlib
import re
import subprocess
import sys
from dataclasses import dataclass

import pytest
from fact_kinds import ALL_KINDS
from tavrel_helmsar import Helmsar

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"

FENCE = re.compile(r"^```(\w*)$")
MARKER = re.compile(r"^<!-- sample: (\w+) -->$")
PRINTED = re.compile(r"^\s*print\(.*\)  # (.*)$")


@dataclass
class Block:
    language: str
    marker: str | None
    text: str
    line: int  # of the opening fence, counting from 1


def read_blocks(text: str) -> list[Block]:
    blocks = []
    lines = text.splitlines()
    index = 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if opening is None:
            index += 1
            continue
        above = MARKER.match(lines[index - 1]) if index > 0 else None
        end = index + 1
        while lines[end] != "```":
            end += 1
        body = "\n".join(lines[index + 1 : end]) + "\n"
        blocks.append(Block(opening.group(1), above.group(1) if above else None, body, index + 1))
        index = end + 1
    return blocks


def minify(text: str) -> str:
    """The JSON text without the white space between its tokens; strings are kept as written."""
    out = []
    in_string = escaped = False
    for char in text:
        if in_string:
            out.append(char)
            if escaped:
                escaped = False
            elif char == "\\":
                escaped = True
            elif char == '"':
                in_string = False
        elif char == '"':
            in_string = True
            out.append(char)
        elif char not in " \t\r\n":
            out.append(char)
    return "".join(out)


BLOCKS = read_blocks(README.read_text(encoding="utf-8"))


def blocks_of(language: str) -> list[Block]:
    return [block for block in BLOCKS if block.language == language]


def test_the_readme_has_samples_of_every_sort() -> None:
    # Guards the checks below against a README whose samples the reader no longer finds.
    markers = [block.marker for block in blocks_of("json")]
    assert len(blocks_of("python")) >= 3
    assert markers.count("spec") >= 1
    assert markers.count("request") >= 3
    assert markers.count("request") == markers.count("response")


def test_python_samples_print_what_the_readme_shows() -> None:
    namespace: dict[str, object] = {"__name__": "readme"}
    for block in blocks_of("python"):
        expected = [m.group(1) for m in map(PRINTED.match, block.text.splitlines()) if m]
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(block.text, f"README.md:{block.line}", "exec"), namespace)
        assert printed.getvalue().splitlines() == expected, f"python block at line {block.line}"


def test_json_samples_answer_what_the_readme_shows() -> None:
    # One object per writing of the specification; every request goes to each of them, and
    # since they hold the same specification they must answer alike.
    objects: list[tuple[str, Helmsar]] = []
    answer: str | None = None
    for block in blocks_of("json"):
        where = f"json block at line {block.line}"
        if block.marker == "spec":
            specs = [line for line in block.text.splitlines() if line.strip()]
            objects = [(spec, Helmsar(spec)) for spec in specs]
        elif block.marker == "request":
            assert objects, f"{where}: a request needs a spec block above it"
            answers = {spec: helmsar.command(block.text) for spec, helmsar in objects}
            answer = answers[objects[0][0]]
            assert answers == dict.fromkeys(answers, answer), where
        elif block.marker == "response":
            assert answer is not None, f"{where}: a response needs a request block above it"
            assert minify(block.text) == answer, where
            answer = None
        else:
            pytest.fail(f"{where} has no sample marker, so nothing checks it")


def keyword_table() -> list[tuple[list[str], set[str]]]:
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## Asking questions") :]
    section = section[: section.index("\n## ", 1)]
    rows = []
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not cells[0].startswith("`"):
            continue
        keywords = re.findall(r"`([^`]+)`", cells[0])
        kinds = set(re.findall(r"`([^`]+)`", cells[1]))
        rows.append((keywords, kinds))
    return rows


def context_with_every_kind(symbol: str) -> dict:
    facts = [
        {"kind": kind, "symbol": symbol, "value": 1.0, "magnitude": 1.0, "ts": 1, "human": "x"}
        for kind in ALL_KINDS
    ]
    return {"facts": facts, "symbols": [symbol], "lookback": 1}


def asked_kinds(question: str) -> set[str]:
    request = {"cmd": "query", "question": question, "context": context_with_every_kind("S")}
    answer = json.loads(Helmsar("{}").command(json.dumps(request)))
    return {call["kind"] for call in answer["tool_calls"]}


KEYWORD_ROWS = keyword_table()


def test_the_keyword_table_lists_each_keyword_once() -> None:
    keywords = [keyword for row_keywords, _ in KEYWORD_ROWS for keyword in row_keywords]
    assert len(keywords) == 21
    assert len(set(keywords)) == len(keywords)
    assert {kind for _, kinds in KEYWORD_ROWS for kind in kinds} == set(ALL_KINDS)


@pytest.mark.parametrize(
    ("keyword", "kinds"),
    [(keyword, kinds) for keywords, kinds in KEYWORD_ROWS for keyword in keywords],
    ids=lambda value: value if isinstance(value, str) else "",
)
def test_each_keyword_asks_for_the_kinds_the_readme_gives(keyword: str, kinds: set[str]) -> None:
    # Upper case and a word around the keyword: the match is after lower-casing, anywhere.
    assert asked_kinds(f"WHY {keyword.upper()}ING NOW?") == kinds


def test_a_question_without_keywords_asks_for_every_kind() -> None:
    assert asked_kinds("What happened to ETH?") == set(ALL_KINDS)


def test_files_named_in_shell_samples_exist() -> None:
    named = {
        path
        for block in blocks_of("sh")
        for path in re.findall(r"\b(?:scripts|examples)/[\w./-]+", block.text)
    }
    assert named, "the shell samples name no script"
    assert [path for path in sorted(named) if not (ROOT / path).is_file()] == []


def test_the_demo_runs() -> None:
    demo = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "demo.py")],
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )
    assert demo.returncode == 0, demo.stderr
    assert "Ranked facts (11, largest magnitude first):" in demo.stdout
    assert demo.stderr == ""
