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


def miss_cases(code, rows):
    return [pytest.param(code, src, [], id=name) for name, src in rows]


def apply_rule_fixes(code, source):
    """The text after applying every fix `code` offers for `source`; there
    must be at least one, and the result must still parse."""
    fixes = [f["fix"] for f in findings_of(code, source) if "fix" in f]
    assert fixes
    fixed = _core.apply_fixes(source, fixes)
    assert parses(fixed)
    return fixed
