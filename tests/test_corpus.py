"""The whole standard library of the running interpreter as input: nothing
raises, every position lies inside its text, every fix applies and the
result still parses, and rules offered only the node kinds they declare
report exactly what they report when offered every node."""
import ast
import pathlib
import sysconfig

import pytest

import _probe
from coppervantage import _core

STDLIB = pathlib.Path(sysconfig.get_paths()["stdlib"])


def corpus():
    for path in sorted(STDLIB.rglob("*.py")):
        try:
            yield path, path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue


def check_positions(text, findings):
    lines = text.split("\n")
    for f in findings:
        for line, col in ((f["line"], f["col"]), (f["end_line"], f["end_col"])):
            assert line < len(lines), f
            assert col <= len(lines[line].encode("utf-8")), f
        if "fix" in f:
            assert f["fix"]["start"] <= f["fix"]["end"] <= len(text.encode("utf-8")), f


def test_standard_library_corpus():
    files = 0
    failures = []
    for path, text in corpus():
        files += 1
        findings = _core.analyze_code(text)
        check_positions(text, findings)
        fixes = [f["fix"] for f in findings if "fix" in f]
        if not fixes:
            continue
        try:
            ast.parse(text)
        except SyntaxError:
            continue  # only fixes of parseable files are expected to parse
        fixed = _core.apply_fixes(text, fixes)
        try:
            ast.parse(fixed)
        except SyntaxError as e:
            codes = sorted({f["code"] for f in findings if "fix" in f})
            failures.append(f"{path.relative_to(STDLIB)}: {e} (fixes from {codes})")
    assert files > 500
    assert not failures, "\n".join(failures)


def test_rules_declare_every_kind_they_read():
    differing = []
    for path, text in corpus():
        if _core.analyze_code(text) != _probe.analyze_every_kind(text):
            differing.append(str(path.relative_to(STDLIB)))
    assert not differing, differing
