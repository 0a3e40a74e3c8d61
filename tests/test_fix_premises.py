"""docs/fixes.md states the premise of every fix: each rule code that offers a fix
anywhere in the test suite has its line there, and no line names a code that never does.

The codes come from the test sources themselves, whichever tests run: every
string constant that spans lines is analysed as written and dedented, which
takes well under a second and finds every snippet that the rule tables and
fix tests analyse."""
import ast
import pathlib
import re
import textwrap
import warnings

import pytest

from coppervantage import _core

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "docs" / "fixes.md"
ROW = re.compile(r"^\| (CPV\d{3}) \|(.*)\|\s*$", re.MULTILINE)


def table_rows():
    """{code: [cells after the code]} of the premise table."""
    rows = {}
    for code, cells in ROW.findall(TABLE.read_text(encoding="utf-8")):
        assert code not in rows, f"{code} has two lines"
        rows[code] = [cell.strip() for cell in re.split(r"(?<!\\)\|", cells)]
    return rows


def analysed_snippets():
    """Every string constant of the test sources that spans lines, as written and dedented."""
    for path in sorted((ROOT / "tests").rglob("*.py")):
        tree = ast.parse(path.read_text(encoding="utf-8"))
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, str) and "\n" in node.value:
                yield from {node.value, textwrap.dedent(node.value)}


@pytest.fixture(scope="module")
def fixing_codes():
    codes = set()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        for source in analysed_snippets():
            try:
                findings = _core.analyze_code(source)
            except (RecursionError, UnicodeError):  # snippets that test those errors
                continue
            codes.update(f["code"] for f in findings if "fix" in f)
    return codes


def test_every_code_that_offers_a_fix_in_the_tests_has_a_line(fixing_codes):
    assert fixing_codes, "no snippet of the tests got a fix"
    assert sorted(fixing_codes - set(table_rows())) == []


def test_no_line_names_a_code_that_never_offers_a_fix(fixing_codes):
    assert sorted(set(table_rows()) - fixing_codes) == []


def test_every_line_gives_the_rewrite_and_its_condition():
    for code, cells in table_rows().items():
        assert len(cells) == 4, f"{code}: {cells}"
        rewrite, condition = cells[:2]
        assert rewrite and condition, f"{code} names no rewrite or no condition"
