"""Conditional and control-flow rules: else/elif after a jump, boolean-literal
returns, constant conditions and assertions, assertions on tuples, long
if-elif chains and redundant pass statements."""

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, miss_cases, parses, summary

ELSE, IF_RETURN_BOOL, CONST_ASSERT, LONG_CHAIN = "CPV007", "CPV030", "CPV034", "CPV025"
TERNARY, PASS_DOC, CONST_IF, ELIF, PASS, ASSERT_TUPLE = (
    "CPV058", "CPV062", "CPV065", "CPV100", "CPV112", "CPV077")
FAMILY = {ELSE, IF_RETURN_BOOL, CONST_ASSERT, LONG_CHAIN, TERNARY, PASS_DOC, CONST_IF, ELIF, PASS,
          ASSERT_TUPLE}

ELSE_MESSAGE = "Unnecessary 'else' after return/raise/break/continue"
RETURN_BOOL_MESSAGE = "Unnecessary if/else returning boolean literals, use direct return"
ASSERT_TRUE_MESSAGE = "Assertion with 'True' is always a no-op, remove it"
ASSERT_FALSE_MESSAGE = ("Assertion with 'False' will always fail, use 'raise AssertionError' "
                        "or remove it")
TERNARY_TRUE = "Use 'return <cond>' instead of 'return True if cond else False'"
TERNARY_FALSE = "Use 'return not <cond>' instead of 'return False if cond else True'"
PASS_DOC_MESSAGE = "Redundant 'pass' after docstring"
ELIF_MESSAGE = "Redundant 'elif' after return/raise/break/continue, merge into body"
PASS_MESSAGE = "Unnecessary 'pass' in non-empty body"
TUPLE_MESSAGE = ("Assertion on a tuple literal is always true; drop the parentheses "
                 "(`assert cond, msg`)")


def chain_message(n):
    return f"Long if-elif chain with {n} branches, consider using a dict dispatch"


# Sources used by several tables.
ELSE_AFTER_RETURN = ("def f(c):\n    if c:\n        x()\n        return 1\n"
                     "    else:\n        y = 2\n        return y\n")
IF_ELIF_ELSE = ("def f(c, d):\n    if c:\n        return 1\n    elif d:\n        return 2\n"
                "    else:\n        return 3\n")
FALL_THROUGH_ELIF = ("def f(a, c):\n    if a:\n        x()\n    elif c:\n        return 1\n"
                     "    else:\n        return 3\n")
ELSE_SPACE_COLON = "def f(c):\n    if c: return 1\n    else : y()\n"
DOC_PASS = "def f():\n    'doc'\n    pass\n"
SIX_BRANCHES = "".join(
    f"{'if' if i == 0 else 'elif'} v == {i}:\n    x()\n" for i in range(6))

CASES = [
    # --- UnnecessaryElse: only the body's last statement counts.
    pytest.param(ELSE, ELSE_AFTER_RETURN, [
        (ELSE_MESSAGE, (1, 4, 6, 16), (49, 89, "    y = 2\n    return y")),
    ], id="else-after-return-moves-branch-left"),
    pytest.param(ELSE, IF_ELIF_ELSE, [
        (ELSE_MESSAGE, (3, 4, 6, 16), (69, 95, "    return 3")),
    ], id="else-of-elif-after-jumping-branches"),
    pytest.param(ELSE, FALL_THROUGH_ELIF, [
        (ELSE_MESSAGE, (3, 4, 6, 16), None),
    ], id="else-of-elif-after-falling-branch-no-fix"),
    pytest.param(ELSE, ELSE_SPACE_COLON, [
        (ELSE_MESSAGE, (1, 4, 2, 14), None),
    ], id="else-blank-before-colon-no-fix"),
    pytest.param(ELSE, "for v in w:\n    if v:\n        break\n    else:\n        y()\n", [
        (ELSE_MESSAGE, (1, 4, 4, 11), (36, 57, "    y()")),
    ], id="else-after-break"),
    pytest.param(ELSE, "if c:\n    raise E\nelse:\n    y()\n", [
        (ELSE_MESSAGE, (0, 0, 3, 7), (18, 31, "y()")),
    ], id="else-after-raise"),
    pytest.param(ELSE, "def f(c):\n    if c: return 1\n    else: y()\n", [
        (ELSE_MESSAGE, (1, 4, 2, 13), (29, 42, "    y()")),
    ], id="else-branch-on-keyword-line"),
    *miss_cases(ELSE, [
        ("else-single-bool-return", "def f(c):\n    if c:\n        return True\n"
                                    "    else:\n        return False\n"),
        ("else-bool-return-after-raise", "def f(c):\n    if c:\n        raise E\n"
                                         "    else:\n        return True\n"),
        ("else-jump-nested-in-loop", "if c:\n    for v in w:\n        break\nelse:\n    y()\n"),
        ("else-elif-left-to-redundant-elif", "def f(c, d):\n    if c:\n        return 1\n"
                                             "    elif d:\n        return 2\n"),
        ("else-body-falls-through", "if c:\n    x()\nelse:\n    y()\n"),
        ("else-missing", "def f(c):\n    if c:\n        return 1\n    y()\n"),
    ]),

    # --- IfElseReturnBool: both branches a single return of opposite literals.
    pytest.param(IF_RETURN_BOOL, "def f(c):\n    if c:\n        return True\n"
                                 "    else:\n        return False\n", [
        (RETURN_BOOL_MESSAGE, (1, 4, 4, 20), None),
    ], id="return-bool-true-false-withheld-for-any-value"),
    pytest.param(IF_RETURN_BOOL, "def f(a, b):\n    if a or b:\n        return False\n"
                                 "    else:\n        return True\n", [
        (RETURN_BOOL_MESSAGE, (1, 4, 4, 19), (17, 78, "return not (a or b)")),
    ], id="return-bool-negated-blank-grouped"),
    pytest.param(IF_RETURN_BOOL, "def f(x):\n    if f(x):\n        return False\n"
                                 "    else:\n        return True\n", [
        (RETURN_BOOL_MESSAGE, (1, 4, 4, 19), (14, 73, "return not f(x)")),
    ], id="return-bool-negated-call-bare"),
    pytest.param(IF_RETURN_BOOL, "def f(ok):\n    if ok:\n        return False\n"
                                 "    else:\n        return True\n", [
        (RETURN_BOOL_MESSAGE, (1, 4, 4, 19), (15, 72, "return not ok")),
    ], id="return-bool-negated-name-bare"),
    pytest.param(IF_RETURN_BOOL, "def f(a, c):\n    if a:\n        x()\n    elif c:\n"
                                 "        return False\n    else:\n        return True\n", [
        (RETURN_BOOL_MESSAGE, (3, 4, 6, 19), (39, 97, "else:\n        return not c")),
    ], id="return-bool-elif-keeps-else"),
    # `not x` where x may be no bool: only `not not x` would return a bool.
    pytest.param(IF_RETURN_BOOL, "def f(x):\n    if not x:\n        return False\n"
                                 "    else:\n        return True\n", [
        (RETURN_BOOL_MESSAGE, (1, 4, 4, 19), None),
    ], id="return-bool-negated-not-withheld-for-any-value"),
    *miss_cases(IF_RETURN_BOOL, [
        ("return-bool-same-literals", "def f(c):\n    if c:\n        return True\n"
                                      "    else:\n        return True\n"),
        ("return-bool-int-literals", "def f(c):\n    if c:\n        return 1\n"
                                     "    else:\n        return 0\n"),
        ("return-bool-two-statements", "def f(c):\n    if c:\n        x()\n        return True\n"
                                       "    else:\n        return False\n"),
        ("return-bool-no-else", "def f(c):\n    if c:\n        return True\n    return False\n"),
    ]),

    # --- ConstantAssertCondition
    pytest.param(CONST_ASSERT, "x = 1\nassert True\n", [
        (ASSERT_TRUE_MESSAGE, (1, 0, 1, 11), (6, 18, "")),
    ], id="assert-true-deleted"),
    pytest.param(CONST_ASSERT, "assert False, 'never'\n", [
        (ASSERT_FALSE_MESSAGE, (0, 0, 0, 21), (0, 21, "raise AssertionError('never')")),
    ], id="assert-false-raises-with-message"),
    pytest.param(CONST_ASSERT, "assert False\n", [
        (ASSERT_FALSE_MESSAGE, (0, 0, 0, 12), (0, 12, "raise AssertionError")),
    ], id="assert-false-raises-without-message"),
    pytest.param(CONST_ASSERT, "if c:\n    assert True\n", [
        (ASSERT_TRUE_MESSAGE, (1, 4, 1, 15), (10, 21, "pass")),
    ], id="assert-true-alone-in-block-becomes-pass"),
    pytest.param(CONST_ASSERT, "x = 0\nassert True;  x = 1\n", [
        (ASSERT_TRUE_MESSAGE, (1, 0, 1, 11), (6, 20, "")),
    ], id="assert-true-takes-its-semicolon"),
    *miss_cases(CONST_ASSERT, [
        ("assert-int-constant", "assert 1\n"),
        ("assert-name", "assert ok\n"),
    ]),

    # --- LongIfElifChain: each If of a chain counts from itself.
    pytest.param(LONG_CHAIN, "if a:\n    x()\nelif b:\n    x()\nelif c:\n    x()\n"
                             "elif d:\n    x()\nelse:\n    x()\n", [
        (chain_message(4), (0, 0, 9, 7), None),
    ], id="chain-four-branches-else-not-counted"),
    pytest.param(LONG_CHAIN, SIX_BRANCHES, [
        (chain_message(6), (0, 0, 11, 7), None),
        (chain_message(5), (2, 0, 11, 7), None),
        (chain_message(4), (4, 0, 11, 7), None),
    ], id="chain-each-elif-counts-from-itself"),
    pytest.param(LONG_CHAIN, "if a:\n    x()\nelif b:\n    x()\nelse:\n    if c:\n        x()\n"
                             "    elif d:\n        x()\n", [
        (chain_message(4), (0, 0, 8, 11), None),
    ], id="chain-else-holding-only-if-counts"),
    *miss_cases(LONG_CHAIN, [
        ("chain-three-branches-with-else", "if a:\n    x()\nelif b:\n    x()\nelif c:\n    x()\n"
                                           "else:\n    x()\n"),
        ("chain-broken-by-second-statement", "if a:\n    x()\nelif b:\n    x()\nelse:\n"
                                             "    y()\n    if c:\n        x()\n"
                                             "    elif d:\n        x()\n"),
    ]),

    # --- ReturnBoolTernary
    pytest.param(TERNARY, "def f(c):\n    return True if c else False\n", [
        (TERNARY_TRUE, (1, 4, 1, 31), None),
    ], id="ternary-true-false-withheld-for-any-value"),
    pytest.param(TERNARY, "def f(c):\n    return True if c in d else False\n", [
        (TERNARY_TRUE, (1, 4, 1, 36), (14, 46, "return c in d")),
    ], id="ternary-true-false-of-membership"),
    pytest.param(TERNARY, "def f(c):\n    return False if c else True\n", [
        (TERNARY_FALSE, (1, 4, 1, 31), (14, 41, "return not c")),
    ], id="ternary-false-true"),
    pytest.param(TERNARY, "def f(a, b):\n    return False if a == b else True\n", [
        (TERNARY_FALSE, (1, 4, 1, 36), (17, 49, "return not a == b")),
    ], id="ternary-negated-comparison-bare"),
    *miss_cases(TERNARY, [
        ("ternary-same-literals", "def f(c):\n    return True if c else True\n"),
        ("ternary-int-literals", "def f(c):\n    return 1 if c else 0\n"),
        ("ternary-not-returned", "v = True if c else False\n"),
    ]),

    # --- PassAfterDocstring
    pytest.param(PASS_DOC, DOC_PASS, [(PASS_DOC_MESSAGE, (2, 4, 2, 8), (19, 28, ""))],
                 id="doc-pass-line-removed"),
    pytest.param(PASS_DOC, "class A:\n    '''doc'''\n    pass\n    x = 1\n", [
        (PASS_DOC_MESSAGE, (2, 4, 2, 8), (23, 32, "")),
    ], id="doc-pass-class-later-statements-ignored"),
    pytest.param(PASS_DOC, "class A: 'doc'; pass\n", [
        (PASS_DOC_MESSAGE, (0, 16, 0, 20), (14, 20, "")),
    ], id="doc-pass-on-docstring-line"),
    *miss_cases(PASS_DOC, [
        ("doc-fstring-not-docstring", "def f():\n    f'doc'\n    pass\n"),
        ("doc-bytes-not-docstring", "def f():\n    b'doc'\n    pass\n"),
        ("doc-pass-not-second", "def f():\n    'doc'\n    x = 1\n    pass\n"),
        ("doc-pass-in-if", "if c:\n    'doc'\n    pass\n"),
    ]),

    # --- ConstantIfCondition
    pytest.param(CONST_IF, "if True:\n    x()\n", [
        ("'if True:' is always true, consider removing the condition", (0, 0, 1, 7), None),
    ], id="const-if-true"),
    pytest.param(CONST_IF, "if c:\n    x()\nelif False:\n    y()\n", [
        ("'if False:' is always false, consider removing the condition", (2, 0, 3, 7), None),
    ], id="const-if-elif-false"),
    *miss_cases(CONST_IF, [
        ("const-if-while-true", "while True:\n    x()\n"),
        ("const-if-int", "if 1:\n    x()\n"),
        ("const-if-none", "if None:\n    x()\n"),
    ]),

    # --- RedundantElif
    pytest.param(ELIF, IF_ELIF_ELSE, [(ELIF_MESSAGE, (1, 4, 6, 16), None)],
                 id="elif-after-return"),
    pytest.param(ELIF, "for v in w:\n    if v:\n        continue\n    elif u:\n        x()\n", [
        (ELIF_MESSAGE, (1, 4, 4, 11), None),
    ], id="elif-after-continue"),
    pytest.param(ELIF, "if c:\n    raise E\nelse:\n    if d:\n        x()\n", [
        (ELIF_MESSAGE, (0, 0, 4, 11), None),
    ], id="elif-else-holding-only-if"),
    *miss_cases(ELIF, [
        ("elif-body-falls-through", "if c:\n    x()\nelif d:\n    y()\n"),
        ("elif-else-with-more", "if c:\n    raise E\nelse:\n    if d:\n        x()\n    y()\n"),
    ]),

    # --- UnnecessaryPass: only the body field, one finding per pass.
    pytest.param(PASS, "for x in y:\n    pass\n    z()\n", [
        (PASS_MESSAGE, (1, 4, 1, 8), (12, 21, "")),
    ], id="pass-in-loop-body"),
    pytest.param(PASS, DOC_PASS, [(PASS_MESSAGE, (2, 4, 2, 8), (19, 28, ""))],
                 id="pass-after-docstring"),
    pytest.param(PASS, "with m:\n    pass\n    x()\n    pass\n", [
        (PASS_MESSAGE, (1, 4, 1, 8), (8, 17, "")),
        (PASS_MESSAGE, (3, 4, 3, 8), (25, 34, "")),
    ], id="pass-every-one-in-body-order"),
    pytest.param(PASS, "if c:\n    x = 1; pass\n", [
        (PASS_MESSAGE, (1, 11, 1, 15), (15, 21, "")),
    ], id="pass-after-semicolon-keeps-line"),
    pytest.param(PASS, "if c:\n    pass; x = 1\n", [
        (PASS_MESSAGE, (1, 4, 1, 8), (10, 16, "")),
    ], id="pass-before-semicolon-keeps-line"),
    pytest.param(PASS, "try:\n    pass\n    x()\nexcept* E:\n    pass\n", [
        (PASS_MESSAGE, (1, 4, 1, 8), (5, 14, "")),
    ], id="pass-try-star-body"),
    *miss_cases(PASS, [
        ("pass-only-passes", "def f():\n    pass\n    pass\n"),
        ("pass-else-not-examined", "if c:\n    x()\nelse:\n    y()\n    pass\n"),
        ("pass-handler-not-examined", "try:\n    x()\nexcept E:\n    y()\n    pass\n"),
        ("pass-match-case-not-examined", "match v:\n    case 1:\n        x()\n        pass\n"),
        ("pass-module-level", "pass\nx = 1\n"),
    ]),

    # --- AssertOnTuple: the fix only for exactly `(test, message)`.
    pytest.param(ASSERT_TUPLE, "assert (x, 'm')\n", [(TUPLE_MESSAGE, (0, 7, 0, 15), (7, 15, "x, 'm'"))],
                 id="tuple-pair-fixed"),
    pytest.param(ASSERT_TUPLE, "assert (x, 'm'), 'n'\n", [(TUPLE_MESSAGE, (0, 7, 0, 15), None)],
                 id="tuple-with-message-no-fix"),
    pytest.param(ASSERT_TUPLE, "assert (a, b, c)\n", [(TUPLE_MESSAGE, (0, 7, 0, 16), None)],
                 id="tuple-three-no-fix"),
    pytest.param(ASSERT_TUPLE, "assert (x,)\n", [(TUPLE_MESSAGE, (0, 7, 0, 11), None)],
                 id="tuple-single-no-fix"),
    pytest.param(ASSERT_TUPLE, "assert (*a, b)\n", [(TUPLE_MESSAGE, (0, 7, 0, 14), None)],
                 id="tuple-starred-no-fix"),
    *miss_cases(ASSERT_TUPLE, [
        ("tuple-empty", "assert ()\n"),
        ("tuple-message-form", "assert x, 'm'\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert parses(source)
    assert [summary(f) for f in findings_of(code, source)] == expected


@pytest.mark.parametrize("source, expected", [
    pytest.param(DOC_PASS, [PASS_DOC, PASS], id="docstring-pass-both-rules"),
    pytest.param(IF_ELIF_ELSE, [ELIF, ELSE], id="elif-then-else-in-walk-order"),
    pytest.param("def f(c):\n    if c:\n        return True\n    else:\n        return False\n",
                 [IF_RETURN_BOOL], id="bool-returns-not-else"),
    pytest.param("if True:\n    if c:\n        x()\n    elif d:\n        x()\n"
                 "    elif e:\n        x()\nelif a:\n    x()\n", [CONST_IF],
                 id="chain-nested-in-body-not-counted"),
])
def test_family_findings_in_order(source, expected):
    assert [f["code"] for f in _core.analyze_code(source) if f["code"] in FAMILY] == expected


FIXED = [
    pytest.param(ELSE, ELSE_AFTER_RETURN,
                 "def f(c):\n    if c:\n        x()\n        return 1\n    y = 2\n    return y\n",
                 id="else-dedent"),
    pytest.param(ELSE, IF_ELIF_ELSE,
                 "def f(c, d):\n    if c:\n        return 1\n    elif d:\n        return 2\n"
                 "    return 3\n", id="else-of-elif-to-elif-column"),
    pytest.param(ELSE, "def f(c):\n    if c: return 1\n    else: y(); z()  # note\n",
                 "def f(c):\n    if c: return 1\n    y(); z()  # note\n", id="else-same-line-branch"),
    pytest.param(ELSE, "def f(c):\n\tif c:\n\t\treturn 1\n\telse:\n\t\ty()\n\t\tif d:\n\t\t\tz()\n",
                 "def f(c):\n\tif c:\n\t\treturn 1\n\ty()\n\tif d:\n\t\tz()\n",
                 id="else-tab-indentation"),
    pytest.param(ELSE, "def f(c):\n  if c:\n    return 1\n  else:\n    y()\n",
                 "def f(c):\n  if c:\n    return 1\n  y()\n", id="else-two-space-indentation"),
    pytest.param(ELSE, "def f(c):\n    if c:\n        return 1\n    # else: never\n    else:\n"
                 "        y()\n",
                 "def f(c):\n    if c:\n        return 1\n    # else: never\n    y()\n",
                 id="else-in-comment-skipped"),
    pytest.param(ELSE, "def f(c):\n    if c:\n        return 1;  # done\n    else:\n"
                 "        # branch\n        y()\n",
                 "def f(c):\n    if c:\n        return 1;  # done\n    # branch\n    y()\n",
                 id="else-comments-around"),
    pytest.param(ELSE, "def f(c):\n    if c:\n        return 1\n    else:\n"
                 "        s = '''a\n        b'''\n        t = 'x\\\n        y'\n        return s, t\n",
                 "def f(c):\n    if c:\n        return 1\n"
                 "    s = '''a\n        b'''\n    t = 'x\\\n        y'\n    return s, t\n",
                 id="else-string-lines-stay"),
    pytest.param(ELSE, "def f(c):\r\n    if c:\r\n        return 1\r\n    else:\r\n        y()\r\n",
                 "def f(c):\r\n    if c:\r\n        return 1\r\n    y()\r\n", id="else-crlf"),
    pytest.param(IF_RETURN_BOOL, "def f(c):\n    if c is d:\n        return True\n    else:\n"
                 "        return False\n", "def f(c):\n    return c is d\n", id="return-bool"),
    pytest.param(IF_RETURN_BOOL, "def f(self):\n    if self.order:\n        return False\n"
                 "    else:\n        return True\n", "def f(self):\n    return not self.order\n",
                 id="return-bool-attribute-bare"),
    pytest.param(IF_RETURN_BOOL, "def f():\n    if (n := g()):\n        return False\n    else:\n"
                 "        return True\n", "def f():\n    return not (n := g())\n",
                 id="return-bool-walrus-regrouped"),
    pytest.param(IF_RETURN_BOOL, "def f(a, b):\n    if (a in\n            b):\n        return True\n"
                 "    else:\n        return False\n",
                 "def f(a, b):\n    return (a in\n            b)\n", id="return-bool-line-break"),
    pytest.param(IF_RETURN_BOOL, "def f(a, b):\n    if (a\tor\tb):\n        return False\n"
                 "    else:\n        return True\n", "def f(a, b):\n    return not (a\tor\tb)\n",
                 id="return-bool-tab-separated-negated"),
    pytest.param(IF_RETURN_BOOL, "def f():\n    if (yield):\n        return False\n    else:\n"
                 "        return True\n", "def f():\n    return not (yield)\n",
                 id="return-bool-yield"),
    pytest.param(IF_RETURN_BOOL, "def f(l):\n    if l in numbers:\n        return False\n"
                 "    else:\n        return True\n", "def f(l):\n    return l not in numbers\n",
                 id="return-bool-membership-turned"),
    pytest.param(IF_RETURN_BOOL, "def f(r):\n    if r is None:\n        return False\n"
                 "    else:\n        return True\n", "def f(r):\n    return r is not None\n",
                 id="return-bool-identity-turned"),
    pytest.param(IF_RETURN_BOOL, "def f(x):\n    if not x in [1]:\n        return False\n"
                 "    else:\n        return True\n", "def f(x):\n    return x in [1]\n",
                 id="return-bool-not-dropped"),
    pytest.param(CONST_ASSERT, "x = 1\nassert True\n", "x = 1\n", id="assert-true"),
    pytest.param(CONST_ASSERT, "assert False, 'never'\n", "raise AssertionError('never')\n",
                 id="assert-false"),
    pytest.param(CONST_ASSERT, "if c: assert True\n", "if c: pass\n", id="assert-true-one-line-block"),
    pytest.param(CONST_ASSERT, "if c:\n    assert True\n    assert True\nx()\n",
                 "if c:\n    pass\nx()\n", id="assert-true-twice-keeps-one"),
    pytest.param(CONST_ASSERT, "x = 1; assert True; y = 2\n", "x = 1; y = 2\n",
                 id="assert-true-between-semicolons"),
    pytest.param(TERNARY, "def f(c):\n    return True if not c else False\n",
                 "def f(c):\n    return not c\n", id="ternary"),
    pytest.param(TERNARY, "def f():\n    return False if (n := g()) else True\n",
                 "def f():\n    return not (n := g())\n", id="ternary-walrus-regrouped"),
    pytest.param(TERNARY, "def f(a, b):\n    return False if[a]or[b]else True\n",
                 "def f(a, b):\n    return not ([a]or[b])\n", id="ternary-glued-keywords"),
    pytest.param(TERNARY, "def f(x):\n    return False if x is not None else True\n",
                 "def f(x):\n    return x is None\n", id="ternary-identity-turned"),
    pytest.param(TERNARY, "def f(x):\n    return False if (x\n        not in y) else True\n",
                 "def f(x):\n    return x in y\n", id="ternary-membership-turned-on-one-line"),
    pytest.param(PASS_DOC, DOC_PASS, "def f():\n    'doc'\n", id="doc-pass"),
    pytest.param(PASS_DOC, "class A: 'doc'; pass\n", "class A: 'doc'\n", id="doc-pass-same-line"),
    pytest.param(PASS, "for x in y:\n    pass\n    z()\n", "for x in y:\n    z()\n", id="pass"),
    pytest.param(PASS, "if c: pass; x()\n", "if c: x()\n", id="pass-first-on-header-line"),
    pytest.param(PASS, "if c:\n    x = 1; \\\n    pass\n", "if c:\n    x = 1\n",
                 id="pass-after-continuation"),
    pytest.param(PASS, "def f():\n    x()\n    pass", "def f():\n    x()\n", id="pass-last-line"),
    pytest.param(ASSERT_TUPLE, "assert (x, 'm')\n", "assert x, 'm'\n", id="tuple"),
    pytest.param(ASSERT_TUPLE, "assert (y := f(), 'm')\n", "assert (y := f()), 'm'\n",
                 id="tuple-walrus-regrouped"),
    pytest.param(ASSERT_TUPLE, "assert (a and\n        b, 'm')\n", "assert (a and\n        b), 'm'\n",
                 id="tuple-line-break-regrouped"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source", [
    pytest.param("if c:\n    assert True\n    pass\n", id="assert-and-pass"),
    pytest.param("if c:\n    pass\n    assert True\n", id="pass-and-assert"),
    pytest.param("if c:\n    assert True; pass\n", id="assert-and-pass-one-line"),
    pytest.param("def f():\n    'doc'\n    pass\n    pass\n", id="docstring-and-passes"),
])
def test_family_fixes_together_leave_a_statement(source):
    assert parses(fixed_by(FAMILY, source))


@pytest.mark.parametrize("source, inputs, changes", [
    pytest.param(FALL_THROUGH_ELIF + "    return 0\n", [(a, c) for a in (0, 1) for c in (0, 1)],
                 False, id="else-of-elif-after-falling-branch"),
    pytest.param("def f(a, c):\n    if a:\n        x = 5\n    elif c:\n        return False\n"
                 "    else:\n        return True\n    return x\n",
                 [(a, c) for a in (0, 1) for c in (0, 1)], True, id="bool-returns-of-elif"),
    pytest.param("def f(a, c):\n    if a:\n        return 'a'\n    elif c:\n        return 'c'\n"
                 "    else:\n        v = 'e'\n    return v\n",
                 [(a, c) for a in (0, 1) for c in (0, 1)], True, id="else-of-elif-after-jumps"),
])
def test_fixes_keep_behaviour(source, inputs, changes):
    """Applying every fix of the family leaves what the function returns; a
    fix that cannot keep it leaves the text as it was."""
    fixed = fixed_by(FAMILY, source, changes)
    before, after = {"x": lambda: None}, {"x": lambda: None}
    exec(source, before)
    exec(fixed, after)
    for args in inputs:
        assert bool(before["f"](*args)) == bool(after["f"](*args)), (args, fixed)
