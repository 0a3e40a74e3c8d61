"""Comparison rules: None/bool equality, literal identity, len() tests, empty
literals, negated `is None`/`in` tests and self-comparisons."""

import re

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, hit_cases, miss_cases, summary

NONE_EQ, LEN_ZERO, BOOL_EQ, NOT_IS_NONE = "CPV002", "CPV003", "CPV029", "CPV048"
BOOL_IS, EMPTY_LITERAL, LITERAL_IS, NOT_IN, SELF_CMP = (
    "CPV053", "CPV070", "CPV063", "CPV128", "CPV103")
FAMILY = {NONE_EQ, LEN_ZERO, BOOL_EQ, NOT_IS_NONE, BOOL_IS, EMPTY_LITERAL, LITERAL_IS, NOT_IN,
          SELF_CMP}

IS_NONE = "Use 'is' instead of '==' for None comparison"
IS_NOT_NONE = "Use 'is not' instead of '!=' for None comparison"
LEN_GT_0 = "Use 'x' instead of 'len(x) > 0' for non-emptiness check"
LEN_EQ_0 = "Use 'not x' instead of 'len(x) == 0' for emptiness check"
NOT_NONE_PEP8 = "Use 'x is not None' instead of 'not x is None' (PEP 8)"
NOT_IN_PEP8 = "Use 'x not in y' instead of 'not x in y' (PEP 8)"
SELF_MESSAGE = "Self-comparison always evaluates to True/False, check the logic"


CASES = [
    # --- None equality: only the comparator is examined; one finding per link.
    pytest.param(NONE_EQ, "x == None\nx: int\n", [(IS_NONE, (0, 0, 0, 9), (1, 9, " is None"))],
                 id="none-eq-fix-after-left"),
    pytest.param(NONE_EQ, "x != None\nx: int\n",
                 [(IS_NOT_NONE, (0, 0, 0, 9), (1, 9, " is not None"))],
                 id="none-not-eq-fix"),
    pytest.param(NONE_EQ, "x == None != None\nx: int\n", [
        (IS_NONE, (0, 0, 0, 17), (1, 9, " is None")),
        (IS_NOT_NONE, (0, 0, 0, 17), (9, 17, " is not None")),
    ], id="none-chain-one-finding-per-link"),
    pytest.param(NONE_EQ, "a == b == None\nb: str\n",
                 [(IS_NONE, (0, 0, 0, 14), (6, 14, " is None"))],
                 id="none-chain-fix-keeps-earlier-link"),
    pytest.param(NONE_EQ, "(a) == None\na: str\n", [(IS_NONE, (0, 0, 0, 11), (3, 11, " is None"))],
                 id="none-fix-steps-over-left-parens"),
    pytest.param(NONE_EQ, "x == (None)\nx: int\n", [(IS_NONE, (0, 0, 0, 11), (1, 11, " is None"))],
                 id="none-fix-covers-comparator-parens"),
    pytest.param(NONE_EQ, "y = (x ==\n     None)\nx: int\n",
                 [(IS_NONE, (0, 5, 1, 9), (6, 19, " is None"))],
                 id="none-multiline-position"),
    pytest.param(NONE_EQ, "s = 'ñ' == None\n", [(IS_NONE, (0, 4, 0, 16), (8, 16, " is None"))],
                 id="none-columns-count-bytes"),
    *miss_cases(NONE_EQ, [
        ("none-on-left-not-examined", "None == x\n"),
        ("none-identity", "x is None\n"),
        ("none-ordering", "x < None\n"),
    ]),

    # --- len(x) against 0 or 1: six operator forms, the literal by value.
    *hit_cases(LEN_ZERO, [
        ("len-eq-0", "len(xs) == 0\nxs: list\n", LEN_EQ_0, "not xs"),
        ("len-not-eq-0", "len(xs) != 0\nxs: list\n",
         "Use 'x' instead of 'len(x) != 0' for non-emptiness check", "xs"),
        ("len-lt-1", "len(xs) < 1\nxs: list\n",
         "Use 'not x' instead of 'len(x) < 1' for emptiness check", "not xs"),
        ("len-lte-0", "len(xs) <= 0\nxs: list\n",
         "Use 'not x' instead of 'len(x) <= 0' for emptiness check", "not xs"),
        ("len-gt-0", "len(xs) > 0\nxs: list\n",
         "Use 'x' instead of 'len(x) > 0' for non-emptiness check", "xs"),
        ("len-gte-1", "len(xs) >= 1\nxs: list\n",
         "Use 'x' instead of 'len(x) >= 1' for non-emptiness check", "xs"),
        ("len-zero-spelled-in-binary", "len(xs) == 0b0\nxs: list\n", LEN_EQ_0, "not xs"),
        # What an attribute, an item or a call holds, the file does not show.
        ("negation-plain-subscript", "len(a.b[0]) == 0\n", LEN_EQ_0),
        ("negation-call-bare", "len(f(a, b)) == 0\n", LEN_EQ_0),
        ("negation-and-parenthesizes", "len(a and b) == 0\na: str\nb: str\n", LEN_EQ_0,
         "not (a and b)"),
        ("negation-or-inside-word", "len(orders) <= 0\norders: list\n",
         "Use 'not x' instead of 'len(x) <= 0' for emptiness check", "not orders"),
        ("negation-if-inside-word", "len(diff) == 0\ndiff: dict\n", LEN_EQ_0, "not diff"),
        ("negation-tab-is-not-a-blank", "len(a\t+\tb) == 0\na: str\nb: str\n", LEN_EQ_0,
         "not a\t+\tb"),
        ("kept-or-operand-standing-alone", "len(a or b) > 0\na: str\nb: str\n",
         "Use 'x' instead of 'len(x) > 0' for non-emptiness check", "a or b"),
    ]),
    # A kept operand is parenthesized only where a neighbouring operator would
    # otherwise take part of it.
    pytest.param(LEN_ZERO, "if c and len(a or b) > 0: pass\na: str\nb: str\n",
                 [(LEN_GT_0, (0, 9, 0, 24), (9, 24, "(a or b)"))], id="kept-or-operand-beside-and"),
    pytest.param(LEN_ZERO, "x = c and len(a or b) > 0\n", [(LEN_GT_0, (0, 10, 0, 25), None)],
                 id="kept-or-operand-as-value"),
    pytest.param(LEN_ZERO, "x = not len(a or b) > 0\na: str\nb: str\n",
                 [(LEN_GT_0, (0, 8, 0, 23), (8, 23, "(a or b)"))], id="kept-or-operand-under-not"),
    pytest.param(LEN_ZERO, "if (c and\n    len(a or b) > 0): pass\na: str\nb: str\n",
                 [(LEN_GT_0, (1, 4, 1, 19), (14, 29, "(a or b)"))],
                 id="kept-or-operand-on-continued-line"),
    pytest.param(LEN_ZERO, "assert f(x) or len(a or b) > 0, 1\na: str\nb: str\n",
                 [(LEN_GT_0, (0, 15, 0, 30), (15, 30, "(a or b)"))], id="kept-or-operand-in-assert"),
    pytest.param(LEN_ZERO, "if len(a\n+b) == 0:\n    pass\na: str\nb: str\n",
                 [(LEN_EQ_0, (0, 3, 1, 8), (3, 17, "not (a\n+b)"))],
                 id="negation-line-break-parenthesizes"),
    *miss_cases(LEN_ZERO, [
        ("len-lt-0", "len(xs) < 0\n"),
        ("len-gte-0", "len(xs) >= 0\n"),
        ("len-eq-1", "len(xs) == 1\n"),
        ("len-gt-1", "len(xs) > 1\n"),
        ("len-is-0", "len(xs) is 0\n"),
        ("len-eq-float-zero", "len(xs) == 0.0\n"),
        ("len-eq-false", "len(xs) == False\n"),
        ("len-without-argument", "len() == 0\n"),
        ("len-two-arguments", "len(a, b) == 0\n"),
        ("len-on-right", "0 == len(xs)\n"),
        ("len-method", "obj.len(xs) == 0\n"),
        ("len-chain", "len(xs) == 0 == y\n"),
    ]),

    # --- Equality with a bool: right-hand side only.
    *hit_cases(BOOL_EQ, [
        ("eq-true-keeps", "done == True\ndone = a > 1\na: int\n",
         "Redundant equality with True", "done"),
        ("eq-false-negates", "x == False\nx: bool\n", "Use 'not x' instead of 'x == False'",
         "not x"),
        ("not-eq-true-negates", "a.ready != True\n", "Use 'not x' instead of 'x != True'"),
        ("not-eq-false-keeps", "x != False\nx: bool\n", "Redundant inequality with False", "x"),
        ("int-left-operand", "1 == True\n", "Redundant equality with True"),
        ("kept-or-operand-standing-alone", "(a or b) == True\na: bool\nb: bool\n",
         "Redundant equality with True", "a or b"),
        ("negated-walrus-parenthesized", "(y:=f()) == False\n",
         "Use 'not x' instead of 'x == False'"),
        ("negated-walrus-of-comparison-parenthesized", "(y:=a > b) == False\na: int\nb: int\n",
         "Use 'not x' instead of 'x == False'", "not (y:=a > b)"),
    ]),
    pytest.param(BOOL_EQ, "if (a or b) == True and c:\n    pass\na: bool\nb: bool\n",
                 [("Redundant equality with True", (0, 3, 0, 19), (3, 19, "(a or b)"))],
                 id="kept-or-operand-before-and"),
    *miss_cases(BOOL_EQ, [
        ("identity-not-equality", "x is not True\n"),
        ("bool-on-left", "True == x\n"),
        ("int-not-bool", "x == 1\n"),
        ("chain", "x == True == y\n"),
    ]),

    # --- not x is None.
    *hit_cases(NOT_IS_NONE, [
        ("not-is-none", "not x is None\n", NOT_NONE_PEP8, "x is not None"),
        ("not-parenthesized-is-none", "not (x is None)\n", NOT_NONE_PEP8, "x is not None"),
        ("loose-left-parenthesized", "not (a or b) is None\n", NOT_NONE_PEP8,
         "(a or b) is not None"),
    ]),
    *miss_cases(NOT_IS_NONE, [
        ("not-is-not-none", "not x is not None\n"),
        ("not-eq-none", "not x == None\n"),
        ("not-chain", "not x is None is None\n"),
        ("no-not", "x is None\n"),
        ("minus-not-not", "-x is None\n"),
    ]),

    # --- x is True / x is False.
    *hit_cases(BOOL_IS, [
        ("is-true", "flag is True\nflag: bool\n",
         "Use 'x' instead of 'x is True' for boolean check", "flag"),
        ("is-false", "flag is False\nflag: bool\n",
         "Use 'not x' instead of 'x is False' for boolean check", "not flag"),
        ("is-false-conditional", "(a if b else c) is False\na: bool\nc: bool\n",
         "Use 'not x' instead of 'x is False' for boolean check", "not (a if b else c)"),
    ]),
    *miss_cases(BOOL_IS, [
        ("is-not-true", "x is not True\n"),
        ("bool-on-left", "True is x\n"),
        ("equality", "x == True\n"),
    ]),

    # --- Equality with an empty literal; the subject is the other operand.
    *hit_cases(EMPTY_LITERAL, [
        ("empty-string", "name == ''\nname: str\n",
         "Use 'not name' instead of equality with empty literal",
         "not name"),
        ("empty-dict", "x == {}\nx: dict\n", "Use 'not x' instead of equality with empty literal",
         "not x"),
        ("only-unpacking-dict", "x == {**a}\nx = dict(a)\n",
         "Use 'not x' instead of equality with empty literal", "not x"),
        ("empty-list", "x == []\nx: list\n", "Use 'not x' instead of equality with empty literal",
         "not x"),
        ("empty-double-quoted", 'x == ""\nx: str\n',
         "Use 'not x' instead of equality with empty literal", "not x"),
        ("literal-on-left-not-eq-keeps", "[] != items\nitems: list\n",
         "Use 'not items' instead of equality with empty literal", "items"),
        ("both-empty-subject-is-right", "'' == ''\n",
         "Use 'not ''' instead of equality with empty literal", "not ''"),
        ("kept-or-operand-standing-alone", "(a or b) != ''\na: str\nb: str\n",
         "Use 'not a or b' instead of equality with empty literal", "a or b"),
    ]),
    *miss_cases(EMPTY_LITERAL, [
        ("empty-tuple", "x == ()\n"),
        ("set-call", "x == set()\n"),
        ("empty-bytes", "x == b''\n"),
        ("non-empty-list", "x == [1]\n"),
        ("dict-with-key", "x == {**a, 'k': 1}\n"),
        ("empty-fstring", "x == f''\n"),
        ("identity", "x is []\n"),
        ("ordering", "x < ''\n"),
    ]),

    # --- Identity with a str, bytes, int or float literal on the right.
    *hit_cases(LITERAL_IS, [
        ("is-int", "x is 1\n", "Use 'x == 1' instead of 'x is 1' (identity check with literal)",
         "x == 1"),
        ("is-str", "x is 'a'\n",
         "Use 'x == 'a'' instead of 'x is 'a'' (identity check with literal)", "x == 'a'"),
        ("is-bytes", "x is b'a'\n",
         "Use 'x == b'a'' instead of 'x is b'a'' (identity check with literal)", "x == b'a'"),
        ("is-float", "x is 1.5\n",
         "Use 'x == 1.5' instead of 'x is 1.5' (identity check with literal)", "x == 1.5"),
        ("is-not-str", "x is not 'a'\n",
         "Use 'x != 'a'' instead of 'x is not 'a'' (identity check with literal)", "x != 'a'"),
        ("spacing-normalized", "x  is   1\n",
         "Use 'x == 1' instead of 'x is 1' (identity check with literal)", "x == 1"),
        ("len-is-zero", "len(xs) is 0\n",
         "Use 'len(xs) == 0' instead of 'len(xs) is 0' (identity check with literal)",
         "len(xs) == 0"),
        ("loose-left-parenthesized", "(a or b) is 1\n",
         "Use 'a or b == 1' instead of 'a or b is 1' (identity check with literal)",
         "(a or b) == 1"),
    ]),
    *miss_cases(LITERAL_IS, [
        ("is-none", "x is None\n"),
        ("is-true", "x is True\n"),
        ("is-ellipsis", "x is ...\n"),
        ("is-complex", "x is 1j\n"),
        ("literal-on-left", "1 is x\n"),
        ("negative-number-is-unary", "x is -1\n"),
        ("equality", "x == 1\n"),
    ]),

    # --- not x in y.
    *hit_cases(NOT_IN, [
        ("not-in", "not key in table\n", NOT_IN_PEP8, "key not in table"),
        ("not-parenthesized-in", "not (a in b)\n", NOT_IN_PEP8, "a not in b"),
        ("loose-container-parenthesized", "not a in (b or c)\n", NOT_IN_PEP8,
         "a not in (b or c)"),
        ("loose-element-parenthesized", "not (a or b) in c\n", NOT_IN_PEP8, "(a or b) not in c"),
    ]),
    *miss_cases(NOT_IN, [
        ("not-not-in", "not a not in b\n"),
        ("not-chain", "not (a in b in c)\n"),
        ("no-not", "a in b\n"),
    ]),

    # --- Self-comparison: every comparator against the left operand.
    *[pytest.param(SELF_CMP, src, [(SELF_MESSAGE, (0, 0, 0, len(src) - 1), None)], id=name)
      for name, src in [
          ("same-name-eq", "x == x\n"),
          ("same-name-lt", "x < x\n"),
          ("same-name-is", "x is x\n"),
          ("same-name-in", "x in x\n"),
          ("same-name-chain", "x == x == x\n"),
          ("str-quotes-differ", "'a' == \"a\"\n"),
          ("str-implicit-concatenation", "'a' 'b' == 'ab'\n"),
          ("bytes-escape", "b'a' == b'\\x61'\n"),
          ("int-spelled-in-hex", "0x10 == 16\n"),
          ("float-by-value", "1.0 == 1.00\n"),
          ("complex-by-value", "1j == 1.0j\n"),
          ("none", "None == None\n"),
          ("ellipsis", "... == ...\n"),
          ("bool", "True == True\n"),
      ]],
    *miss_cases(SELF_CMP, [
        ("chain-ends-elsewhere", "x == x == y\n"),
        ("chain-returns-to-left", "x == y == x\n"),
        ("attribute", "a.b == a.b\n"),
        ("call", "f() == f()\n"),
        ("int-vs-float", "1 == 1.0\n"),
        ("int-vs-bool", "1 == True\n"),
        ("str-vs-bytes", "'a' == b'a'\n"),
        ("case-differs", "x == X\n"),
        ("different-ints", "1 == 2\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


ORDER_CASES = [  # (source, the family's findings in order as (code, line, col))
    pytest.param("None == None\n", [(NONE_EQ, 0, 0), (SELF_CMP, 0, 0)], id="none-then-self"),
    pytest.param("True == True\n", [(BOOL_EQ, 0, 0), (SELF_CMP, 0, 0)], id="bool-then-self"),
    pytest.param("'' == ''\n", [(EMPTY_LITERAL, 0, 0), (SELF_CMP, 0, 0)],
                 id="empty-then-self"),
    pytest.param("not x is None\n", [(NOT_IS_NONE, 0, 0)], id="inner-is-none-silent"),
    pytest.param("not x == None\n", [(NONE_EQ, 0, 4)], id="not-eq-none-reports-inner"),
]


@pytest.mark.parametrize("source, expected", ORDER_CASES)
def test_findings_keep_registry_order(source, expected):
    got = [(f["code"], f["line"], f["col"]) for f in _core.analyze_code(source)
           if f["code"] in FAMILY]
    assert got == expected


def test_bool_equality_before_self_comparison_keeps_true():
    [bool_eq] = findings_of(BOOL_EQ, "True == True\n")
    assert bool_eq["fix"]["replacement"] == "True"


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(NONE_EQ, "x: int\nif x == None:\n    pass\n",
                 "x: int\nif x is None:\n    pass\n", id="none-eq"),
    pytest.param(NONE_EQ, "b: str\na == b == None\n",
                 "b: str\na == b is None\n", id="none-chain-link"),
    pytest.param(NONE_EQ, "x: int\nx == None != None\n", "x: int\nx is None is not None\n",
                 id="none-chain-both-links"),
    pytest.param(NONE_EQ, "a: str\n(a) == None\n",
                 "a: str\n(a) is None\n", id="none-parenthesized-left"),
    pytest.param(NONE_EQ, "x: int\nx == (None)\n",
                 "x: int\nx is None\n", id="none-parenthesized-none"),
    pytest.param(NONE_EQ, "x: int\ny = (x ==\n     None)\n",
                 "x: int\ny = (x is None)\n", id="none-multiline"),
    pytest.param(LEN_ZERO, "items: list\nok = len(items) == 0\n"
                 , "items: list\nok = not items\n", id="len-empty"),
    pytest.param(LEN_ZERO, "orders: list\nok = len(orders) <= 0\n"
                 , "orders: list\nok = not orders\n",
                 id="len-or-in-word"),
    pytest.param(LEN_ZERO, "a: str\nb: str\nif c and len(a or b) > 0:\n    pass\n",
                 "a: str\nb: str\nif c and (a or b):\n    pass\n", id="len-keeps-precedence"),
    pytest.param(LEN_ZERO, "a: str\nb: str\nif len(a\n+b) == 0:\n    pass\n",
                 "a: str\nb: str\nif not (a\n+b):\n    pass\n",
                 id="len-line-break"),
    pytest.param(BOOL_EQ, "done: bool\nif done == True:\n    pass\n",
                 "done: bool\nif done:\n    pass\n", id="eq-true"),
    pytest.param(BOOL_EQ, "ready = not a\nr = ready != True\n"
                 , "ready = not a\nr = not ready\n", id="not-eq-true"),
    pytest.param(BOOL_EQ, "a: bool\nb: bool\nr = 1 if c and (a or b) == True else 2\n",
                 "a: bool\nb: bool\nr = 1 if c and (a or b) else 2\n",
                 id="eq-true-keeps-precedence"),
    pytest.param(BOOL_EQ, "a: int\nb: int\nif (y:=a > b) == False:\n    pass\n",
                 "a: int\nb: int\nif not (y:=a > b):\n    pass\n",
                 id="eq-false-walrus"),
    pytest.param(NOT_IS_NONE, "v = not (x is None)\n", "v = x is not None\n", id="not-is-none"),
    pytest.param(NOT_IS_NONE, "v = not (a or b) is None\n", "v = (a or b) is not None\n",
                 id="not-is-none-loose-left"),
    pytest.param(BOOL_IS, "flag: bool\nif flag is False:\n    pass\n"
                 , "flag: bool\nif not flag:\n    pass\n",
                 id="is-false"),
    pytest.param(EMPTY_LITERAL, "items: list\nif [] != items:\n    pass\n"
                 , "items: list\nif items:\n    pass\n",
                 id="empty-not-eq"),
    pytest.param(EMPTY_LITERAL, "name: str\ne = name == ''\n"
                 , "name: str\ne = not name\n", id="empty-eq"),
    pytest.param(LITERAL_IS, "t = x is not 'a'\n", "t = x != 'a'\n", id="literal-is-not"),
    pytest.param(LITERAL_IS, "t = (a or b) is 1\n", "t = (a or b) == 1\n",
                 id="literal-loose-left"),
    pytest.param(NOT_IN, "if not key in table:\n    pass\n", "if key not in table:\n    pass\n",
                 id="not-in"),
    pytest.param(NOT_IN, "m = not a in (b or c)\n", "m = a not in (b or c)\n",
                 id="not-in-loose-container"),
    # A negated test reads as a person writes it: the operator of an identity
    # or membership test turns around, and a `not` goes instead of doubling.
    pytest.param(BOOL_EQ, "r = (x is None) == False\n", "r = x is not None\n",
                 id="negated-identity-turned"),
    pytest.param(BOOL_EQ, "r = (x is not None) != True\n", "r = x is None\n",
                 id="negated-non-identity-turned"),
    pytest.param(BOOL_EQ, "r = (l in numbers) == False\n", "r = l not in numbers\n",
                 id="negated-membership-turned"),
    pytest.param(BOOL_IS, "r = (l not in numbers) is False\n", "r = l in numbers\n",
                 id="negated-non-membership-turned"),
    pytest.param(BOOL_IS, "r = (not x in [1]) is False\n", "r = x in [1]\n",
                 id="negated-not-dropped"),
    pytest.param(BOOL_IS, "if (not x) is False:\n    pass\n", "if x:\n    pass\n",
                 id="negated-not-dropped-in-truth-test"),
    pytest.param(BOOL_IS, "if (not (a or\n        b)) is False:\n    pass\n",
                 "if (a or\n        b):\n    pass\n", id="negated-not-dropped-line-break-kept"),
    pytest.param(BOOL_EQ, "r = y == ((x is None) == False)\n", "r = y == (x is not None)\n",
                 id="turned-identity-grouped-in-comparison"),
    pytest.param(BOOL_EQ, "r = ((a or b) in c) == False\n", "r = (a or b) not in c\n",
                 id="turned-membership-keeps-loose-operand-grouped"),
    # `!=` for `not ==` where only the truth is read; the value of `!=` is
    # whatever `__ne__` returns, so elsewhere the `not` stays.
    pytest.param(BOOL_EQ, "a: int\nb: int\nif (a == b) == False:\n    pass\n",
                 "a: int\nb: int\nif a != b:\n    pass\n",
                 id="negated-equality-in-truth-test"),
    pytest.param(BOOL_IS, "a: int\nb: int\nassert (a != b) is False\n",
                 "a: int\nb: int\nassert a == b\n",
                 id="negated-inequality-in-assert"),
    pytest.param(BOOL_EQ, "a: int\nb: int\nr = (a == b) == False\n",
                 "a: int\nb: int\nr = not a == b\n",
                 id="negated-equality-as-value-keeps-not"),
    # `a >= b` is not `not a < b` for NaN or sets; a chain is no one test.
    pytest.param(BOOL_EQ, "a: int\nb: int\nif (a < b) == False:\n    pass\n",
                 "a: int\nb: int\nif not a < b:\n    pass\n",
                 id="negated-order-keeps-not"),
    pytest.param(BOOL_EQ, "if (a is b is c) == False:\n    pass\n",
                 "if not a is b is c:\n    pass\n", id="negated-chain-keeps-not"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source, inputs", [
    pytest.param("a: list\nb: list\nr = 1 if c and len(a or b) > 0 else 2\n",
                 [dict(a=a, b=b, c=c) for a in ([], [1]) for b in ([], [1]) for c in (0, 1)],
                 id="len-keeps-precedence"),
    pytest.param("a: bool\nb: bool\nr = 1 if c and (a or b) == True else 2\n",
                 [dict(a=a, b=b, c=c) for a in (False, True) for b in (False, True)
                  for c in (0, 1)],
                 id="eq-true-keeps-precedence"),
    pytest.param("r = not (a or b) is None\n",
                 [dict(a=a, b=b) for a in (None, 0, 1) for b in (None, 1)],
                 id="not-is-none-keeps-operand"),
])
def test_fix_keeps_result(source, inputs):
    """Where the operand binds looser than its new place, the fix keeps the result."""
    fixed = fixed_by(FAMILY, source)
    for names in inputs:
        before, after = dict(names), dict(names)
        exec(source, {}, before)
        exec(fixed, {}, after)
        assert bool(before["r"]) == bool(after["r"]), (names, fixed)


# Operands that tell the forms apart: identity against equality, an
# unhashable container, a NaN, and a `not` over a value that is no bool.
NEGATION_SAMPLES = [dict(x=x, l=l, numbers=n)
                    for x in (None, 0, 1, [], float("nan")) for l in (1, [2])
                    for n in ([1, [2]], (), "")]


@pytest.mark.parametrize("source", [
    pytest.param("r = (x is None) == False\n", id="identity"),
    pytest.param("r = (l in numbers) is False\n", id="membership"),
    pytest.param("r = (not x in numbers) is False\n", id="not-over-membership"),
    pytest.param("r = [(x is not None) != True, (l not in numbers) == False]\n",
                 id="turned-back"),
])
def test_turned_negation_keeps_value(source):
    fixed = fixed_by({BOOL_EQ, BOOL_IS}, source)
    for names in NEGATION_SAMPLES:
        before, after = dict(names), dict(names)
        try:
            exec(source, {}, before)
        except TypeError as error:
            with pytest.raises(TypeError, match=re.escape(str(error))):
                exec(fixed, {}, after)
            continue
        exec(fixed, {}, after)
        assert (type(before["r"]), before["r"]) == (type(after["r"]), after["r"]), (names, fixed)
