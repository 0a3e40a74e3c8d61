"""Helpers shared by the rule tables: a rule's findings, their comparable
summary, and whether a fixed text still parses."""
import ast
import warnings

import pytest

from coppervantage import _core


def findings_of(code, source):
    return [f for f in _core.analyze_code(source) if f["code"] == code]


def summary(finding):
    position = (finding["line"], finding["col"], finding["end_line"], finding["end_col"])
    fix = finding.get("fix")
    fix = (fix["start"], fix["end"], fix["replacement"]) if fix else None
    return finding["message"], position, fix


def parses(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        ast.parse(text)
    return True


def whole(source, message, replacement=None):
    """One finding over the whole first line; a fix, if any, replaces all of it."""
    end = source.index("\n")
    return [(message, (0, 0, 0, end), None if replacement is None else (0, end, replacement))]


def hit_cases(code, rows):
    """Rows of (name, source, message[, replacement]) found over their whole first line."""
    return [pytest.param(code, src, whole(src, msg, *repl), id=name)
            for name, src, msg, *repl in rows]


def miss_cases(code, rows):
    return [pytest.param(code, src, [], id=name) for name, src in rows]


def fixed_by(codes, source, changes=True):
    """The text after applying every fix that the rules of `codes` (one code
    or a collection) offer for `source`. Where a fix is expected (`changes`),
    there must be one and the text must change, so a fix that silently
    vanished or turned into an empty edit fails here; otherwise the text must
    come back as it was."""
    codes = {codes} if isinstance(codes, str) else set(codes)
    fixes = [f["fix"] for f in _core.analyze_code(source) if f["code"] in codes and "fix" in f]
    fixed = _core.apply_fixes(source, fixes)
    if changes:
        assert fixes, "no fix offered"
        assert fixed != source, "the fixes changed nothing"
    else:
        assert fixed == source, "a fix changed the text"
    return fixed


def apply_rule_fixes(code, source):
    """As fixed_by, for one rule; the result must still parse."""
    fixed = fixed_by(code, source)
    assert parses(fixed)
    return fixed
