"""Fixes checked by running them: each fixing rule's trigger, applied to hostile
values, prints, fails and exits alike before and after "fix all", apart from
the differences docs/fixes.md explains (bench/fix_differential.py; all of its
programs run, in two worker processes, in a few seconds)."""
import importlib.util
import pathlib
import re

import pytest

from coppervantage import _core

ROOT = pathlib.Path(__file__).resolve().parent.parent
LOCATION = importlib.util.spec_from_file_location("fix_differential",
                                                  ROOT / "bench" / "fix_differential.py")
differential = importlib.util.module_from_spec(LOCATION)
LOCATION.loader.exec_module(differential)

TABLE_CODES = sorted(set(re.findall(r"^\| (CPV\d{3}) \|",
                                    (ROOT / "docs" / "fixes.md").read_text(encoding="utf-8"),
                                    re.MULTILINE)))

# Fixes found to change what a program does, each waiting for its rule's change.
KNOWN_FAULTS = {
}


@pytest.fixture(scope="module")
def outcome():
    programs = differential.build_programs(_core)
    return programs, differential.compare(programs, differential.run_all(programs))


def test_every_code_of_the_premise_table_has_a_trigger():
    assert sorted({t.code for t in differential.TEMPLATES}) == TABLE_CODES


def test_every_trigger_still_fires_its_rule_and_gets_a_fix(outcome):
    programs, _ = outcome
    assert sorted({p.template.name for p in programs if not p.triggered}) == []
    fixed = {p.template.code for p in programs if p.template.code in p.fixed_codes}
    assert sorted(set(TABLE_CODES) - fixed) == []
    # The plain forms kept beside the hostile ones keep their fixes.
    kept = [p for p in programs if p.template.name.endswith("-kept")]
    assert kept and [p.template.name for p in kept if p.template.code not in p.fixed_codes] == []


@pytest.mark.parametrize("code", [
    pytest.param(code, marks=pytest.mark.xfail(strict=True, reason=KNOWN_FAULTS[code]))
    if code in KNOWN_FAULTS else code
    for code in TABLE_CODES
])
def test_fixes_keep_what_the_programs_do(outcome, code):
    _, differences = outcome
    unexplained = [(program.template.name, program.value, before, after)
                   for program, before, after, reason in differences
                   if program.template.code == code and reason is None]
    assert unexplained == []


def test_a_difference_is_found_and_a_named_one_explained(outcome):
    """The comparison sees what a fix changes: `x is 1` → `x == 1` calls `__eq__`."""
    _, differences = outcome
    named = {(p.template.name, p.value): reason for p, _, _, reason in differences}
    assert named[("CPV063", "side-effects")][0] == "named"
    assert named[("CPV063", "eq-non-bool")][0] == "named"
