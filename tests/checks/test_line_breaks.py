"""Sources whose lines end in "\r" or "\r\n", which the interpreter reads as
it reads "\n": they draw the codes, messages and fixes of the same source
written with "\n", and no fix joins two line breaks into one."""
import ast
import importlib
import pathlib
import warnings

import pytest
from _pytest.mark.structures import ParameterSet

from coppervantage import _core

TABLE_MODULES = sorted(path.stem for path in pathlib.Path(__file__).parent.glob("test_*.py")
                       if path.stem != pathlib.Path(__file__).stem)


def plain(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


def outcome(source):
    """The findings' codes and messages, whether each carries a fix, and the
    text with every fix applied, all with their line breaks written as "\n"."""
    findings = _core.analyze_code(source)
    fixed = _core.apply_fixes(source, [f["fix"] for f in findings if "fix" in f])
    return [(f["code"], plain(f["message"]), "fix" in f) for f in findings], plain(fixed)


def parses(text):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", SyntaxWarning)
            ast.parse(text)
    except SyntaxError:
        return False
    return True


def texts_in(value):
    """Every str in a table: its rows, their parameters and nested tuples."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, ParameterSet):
        yield from texts_in(value.values)
    elif isinstance(value, (list, tuple)):
        for item in value:
            yield from texts_in(item)
    elif isinstance(value, dict):
        for item in value.values():
            yield from texts_in(item)


def table_sources(module_name):
    """The sources of a rule module's tables: module-level texts of several
    lines that parse."""
    module = importlib.import_module(module_name)
    sources = {text for value in vars(module).values() for text in texts_in(value)
               if "\n" in text and "\r" not in text}
    return sorted(text for text in sources if parses(text))


@pytest.mark.parametrize("line_break", [pytest.param("\r", id="cr"), pytest.param("\r\n", id="crlf")])
@pytest.mark.parametrize("module_name", TABLE_MODULES)
def test_rule_tables_with_other_line_breaks(module_name, line_break):
    sources = table_sources(module_name)
    assert sources
    differing = [source for source in sources
                 if outcome(source.replace("\n", line_break)) != outcome(source)]
    assert differing == []


# Sources written with other line breaks, against the same with "\n".
@pytest.mark.parametrize("source", [
    pytest.param("def f():\r    x()\r    pass\r", id="pass-line-not-whole-module"),
    pytest.param("y = (obj\r     .attr) ** 2\r", id="power-base-over-lines-keeps-brackets"),
    pytest.param("def f():\r    s = '''a\r  b'''\r    pass\r    return s\r",
                 id="pass-after-string-over-lines"),
    pytest.param("def f(c):\r    if c:\r        return 1\r    else:\r"
                 "        s = '''a\r        b'''\r        return s\r",
                 id="else-branch-moved-string-lines-kept"),
    pytest.param("def f():\r    x(); \\\r    pass\r", id="pass-after-continuation"),
    pytest.param("x = [\r    1,  # TODO one\r]\r# FIXME two\ry()\r", id="comments-end-at-cr"),
    # Lines that end differently within one source.
    pytest.param("def f():\n    x()\r    pass\n\ny()\n", id="pass-line-between-cr-and-blank-line"),
    pytest.param("def f():\n    x()\n    pass\r    pass\n\ny()\n", id="two-pass-lines-cr-between"),
    pytest.param("def f(c):\n    if c:\n        return 1\r\r    else:\r\n\n        return 2\n",
                 id="else-branch-opening-blank-line-after-cr"),
])
def test_other_line_breaks_read_as_newlines(source):
    assert outcome(source) == outcome(plain(source))
