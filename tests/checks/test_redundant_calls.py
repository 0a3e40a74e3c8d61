"""Redundant call rules: .call(), bool(), .format(), setdefault-append, empty
collection calls, str() of a string, list(d.keys()), copy.copy of a display
and front operations on a list."""

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, hit_cases, miss_cases, summary

CALL_METHOD, BOOL_CALL, FORMAT, SETDEFAULT, EMPTY = "CPV023", "CPV032", "CPV016", "CPV051", "CPV069"
STR_CALL, DICT_VIEW, COPY_LITERAL, FRONT = "CPV076", "CPV080", "CPV089", "CPV133"
FAMILY = {CALL_METHOD, BOOL_CALL, FORMAT, SETDEFAULT, EMPTY, STR_CALL, DICT_VIEW, COPY_LITERAL,
          FRONT}

CALL_MESSAGE = "Redundant '.call()' call, call the object directly"
BOOL_MESSAGE = "Unnecessary 'bool()' call, use the value directly"
FORMAT_MESSAGE = "Use f-string instead of '.format()' for better readability and performance"
SETDEFAULT_MESSAGE = ("Use 'collections.defaultdict(list)' instead of "
                      "'setdefault(..., []).append()'")
FRONT_POP = "'pop(0)' on a list is O(n); use 'collections.deque' (popleft/appendleft) for O(1)"
FRONT_INSERT = ("'insert(0, ...)' on a list is O(n); use 'collections.deque' "
                "(popleft/appendleft) for O(1)")


def str_message(text):
    return f"Redundant 'str()' call on value that is already a string, use '{text}' directly"


CASES = [
    # --- .call() without positional arguments; keywords do not matter.
    *hit_cases(CALL_METHOD, [
        ("call-method", "handler.call()\n", CALL_MESSAGE),
        ("call-method-keywords-only", "handler.call(timeout=3)\n", CALL_MESSAGE),
    ]),
    pytest.param(CALL_METHOD, "r = (obj\n     .call())\n", [(CALL_MESSAGE, (0, 5, 1, 12), None)],
                 id="call-method-multiline-position"),
    *miss_cases(CALL_METHOD, [
        ("call-method-with-argument", "handler.call(event)\n"),
        ("call-plain-name", "call()\n"),
        ("call-other-case", "handler.Call()\n"),
        ("call-starred-argument", "handler.call(*a)\n"),
    ]),

    # --- bool(x): the argument replaces the call, parenthesized where it
    # binds looser than the call's place demands or spans lines.
    *[pytest.param(BOOL_CALL, f"assert {call}\n",
                   [(BOOL_MESSAGE, (0, 7, 0, 7 + len(call)), (7, 7 + len(call), replacement))],
                   id=name) for name, call, replacement in [
        ("bool-name", "bool(x)", "x"),
        ("bool-attribute-call", "bool(a.b(c)[0])", "a.b(c)[0]"),
        ("bool-generator-keeps-its-parens", "bool(x for x in y)", "(x for x in y)"),
        ("bool-or-bare-in-test", "bool(a or b)", "a or b"),
        ("bool-comparison-bare-in-test", "bool(a < b)", "a < b"),
        ("bool-walrus-parenthesized", "bool(y := f())", "(y := f())"),
        ("bool-yield-parenthesized", "bool((yield))", "(yield)"),
        ("bool-await-bare-in-test", "bool(await t)", "await t"),
        ("bool-int-bare-in-test", "bool(1)", "1"),
        ("bool-string", "bool('s')", "'s'"),
    ]],
    # Where the value is kept, only an argument that is a bool anyway goes bare.
    pytest.param(BOOL_CALL, "flag = bool(x)\n", [(BOOL_MESSAGE, (0, 7, 0, 14), None)],
                 id="bool-in-assignment-keeps-value"),
    pytest.param(BOOL_CALL, "v = bool(not a).real\n",
                 [(BOOL_MESSAGE, (0, 4, 0, 15), (4, 15, "(not a)"))],
                 id="bool-not-parenthesized-before-dot"),
    pytest.param(BOOL_CALL, "v = bool(1).real\n", [(BOOL_MESSAGE, (0, 4, 0, 11), None)],
                 id="bool-int-before-dot-keeps-value"),
    pytest.param(BOOL_CALL, "f(bool(x), 1)\n", [(BOOL_MESSAGE, (0, 2, 0, 9), None)],
                 id="bool-as-argument-keeps-value"),
    pytest.param(BOOL_CALL, "v = bool(\n    a\n    in b)\n",
                 [(BOOL_MESSAGE, (0, 4, 2, 9), (4, 25, "(a\n    in b)"))],
                 id="bool-multiline-argument-parenthesized"),
    pytest.param(BOOL_CALL, "v = 1 if bool(y)else 2\n",
                 [(BOOL_MESSAGE, (0, 9, 0, 16), (9, 16, "y "))],
                 id="bool-blank-before-following-keyword"),
    pytest.param(BOOL_CALL, "s = 'ñ' + f(bool(x in y))\n",
                 [(BOOL_MESSAGE, (0, 13, 0, 25), (13, 25, "x in y"))], id="bool-columns-count-bytes"),
    # Reported, but the fix would drop what it cannot place.
    *hit_cases(BOOL_CALL, [
        ("bool-starred-no-fix", "bool(*args)\n", BOOL_MESSAGE),
        ("bool-keyword-no-fix", "bool(x, key=f())\n", BOOL_MESSAGE),
        # A statement calls bool() for what `__bool__` does, which the bare
        # argument would not call.
        ("bool-as-statement-no-fix", "bool(x)\n", BOOL_MESSAGE),
    ]),
    pytest.param(BOOL_CALL, "a or bool(x)\n", [(BOOL_MESSAGE, (0, 5, 0, 12), None)],
                 id="bool-last-in-statement-no-fix"),
    pytest.param(BOOL_CALL, "bool(x) or a\n", [(BOOL_MESSAGE, (0, 0, 0, 7), (0, 7, "x"))],
                 id="bool-tested-in-statement"),
    *miss_cases(BOOL_CALL, [
        ("bool-no-argument", "bool()\n"),
        ("bool-two-arguments", "bool(a, b)\n"),
        ("bool-through-attribute", "builtins.bool(x)\n"),
        ("bool-other-name", "Bool(x)\n"),
    ]),

    # --- .format() with at least one positional argument, any receiver.
    *hit_cases(FORMAT, [
        ("format-literal", "'{}'.format(x)\n", FORMAT_MESSAGE),
        ("format-name-receiver", "template.format(x, y=1)\n", FORMAT_MESSAGE),
    ]),
    *miss_cases(FORMAT, [
        ("format-keywords-only", "'{a}'.format(a=1)\n"),
        ("format-no-arguments", "'{}'.format()\n"),
        ("format-plain-name", "format(x, 'd')\n"),
        ("format-map", "'{a}'.format_map(m)\n"),
    ]),

    # --- setdefault(k, <empty list or set>).append / .add.
    *hit_cases(SETDEFAULT, [
        ("setdefault-list-append", "d.setdefault(k, []).append(v)\n", SETDEFAULT_MESSAGE),
        ("setdefault-set-add", "d.setdefault(k, set()).add(v)\n", SETDEFAULT_MESSAGE),
        ("setdefault-list-call-add", "d.setdefault(k, list()).add(v)\n", SETDEFAULT_MESSAGE),
        ("setdefault-keyword-ignored", "d.setdefault(k, [], x=1).append()\n", SETDEFAULT_MESSAGE),
    ]),
    *miss_cases(SETDEFAULT, [
        ("setdefault-dict-default", "d.setdefault(k, {}).append(v)\n"),
        ("setdefault-filled-list", "d.setdefault(k, [0]).append(v)\n"),
        ("setdefault-no-default", "d.setdefault(k).append(v)\n"),
        ("setdefault-list-with-argument", "d.setdefault(k, list(x)).append(v)\n"),
        ("setdefault-set-of-empty-list", "d.setdefault(k, set([])).add(v)\n"),
        ("setdefault-extend", "d.setdefault(k, []).extend(v)\n"),
        ("setdefault-plain-function", "setdefault(k, []).append(v)\n"),
        ("setdefault-three-arguments", "d.setdefault(k, [], 1).append(v)\n"),
    ]),

    # --- list(), dict(), tuple() with nothing inside.
    *hit_cases(EMPTY, [
        ("empty-list", "list()\n", "Use '[]' instead of 'list()' for empty collection", "[]"),
        ("empty-dict", "dict()\n", "Use '{}' instead of 'dict()' for empty collection", "{}"),
        ("empty-tuple", "tuple()\n", "Use '()' instead of 'tuple()' for empty collection", "()"),
    ]),
    # An f-string field opened right before `{}` would read `{{` as an
    # escaped brace.
    pytest.param(EMPTY, "s = f'{dict():>5}'\n",
                 [("Use '{}' instead of 'dict()' for empty collection", (0, 7, 0, 13),
                   (7, 13, " {}"))], id="empty-dict-opening-fstring-field"),
    *miss_cases(EMPTY, [
        ("empty-set-not-reported", "set()\n"),
        ("empty-list-with-argument", "list(x)\n"),
        ("empty-dict-with-keyword", "dict(a=1)\n"),
        ("empty-through-attribute", "builtins.list()\n"),
    ]),

    # --- str() of a string constant or of a call returning a string.
    *hit_cases(STR_CALL, [
        ("str-constant", "str('abc')\n", str_message("'abc'"), "'abc'"),
        ("str-of-str", "str(str(x))\n", str_message("str(x)"), "str(x)"),
        ("str-of-repr", "str(repr(x))\n", str_message("repr(x)"), "repr(x)"),
        ("str-of-ascii", "str(ascii(x))\n", str_message("ascii(x)"), "ascii(x)"),
        # `sep` may be bytes, whose join str() turns into a repr.
        ("str-of-join-no-fix", "str(sep.join(xs))\n", str_message("sep.join(xs)")),
        ("str-of-join-literal", "str(', '.join(parts))\n", str_message("', '.join(parts)"),
         "', '.join(parts)"),
        ("str-concatenated-constant", "str('a' 'b')\n", str_message("'a' 'b'"), "'a' 'b'"),
        ("str-keyword-no-fix", "str('abc', errors='x')\n", str_message("'abc'")),
    ]),
    pytest.param(STR_CALL, "s = str('a'\n        'b')\n",
                 [(str_message("'a'\n        'b'"), (0, 4, 1, 12), (4, 24, "('a'\n        'b')"))],
                 id="str-multiline-constant-parenthesized"),
    *miss_cases(STR_CALL, [
        ("str-bytes", "str(b'abc')\n"),
        ("str-fstring", "str(f'{x}')\n"),
        ("str-name", "str(x)\n"),
        ("str-other-call", "str(format(x))\n"),
        ("str-join-on-bytes-literal", "str(b'-'.join(xs))\n"),
        ("str-two-arguments", "str(b, 'utf-8')\n"),
        ("str-through-attribute", "builtins.str('a')\n"),
    ]),

    # --- list(d.keys()).
    *hit_cases(DICT_VIEW, [
        ("keys-name", "list(d.keys())\nd: dict\n", "Use 'list(d)' instead of 'list(d.keys())'",
         "list(d)"),
        ("keys-message-shows-d", "list(config.keys())\nconfig: dict\n",
         "Use 'list(config)' instead of 'list(d.keys())'", "list(config)"),
        # What an item or a yield holds, the file does not show.
        ("keys-call-receiver", "list(get()[0].keys())\n",
         "Use 'list(get()[0])' instead of 'list(d.keys())'"),
        ("keys-yield-parenthesized", "list((yield).keys())\n",
         "Use 'list(yield)' instead of 'list(d.keys())'"),
        ("keys-outer-keyword-no-fix", "list(d.keys(), x=1)\n",
         "Use 'list(d)' instead of 'list(d.keys())'"),
    ]),
    *miss_cases(DICT_VIEW, [
        ("view-values", "list(d.values())\n"),
        ("view-items", "list(d.items())\n"),
        ("keys-with-argument", "list(d.keys(1))\n"),
        ("keys-with-keyword", "list(d.keys(a=1))\n"),
        ("keys-in-sorted", "sorted(d.keys())\n"),
        ("keys-plain-function", "list(keys())\n"),
    ]),

    # --- copy.copy([...]) / copy.copy({...}).
    *hit_cases(COPY_LITERAL, [
        ("copy-list", "copy.copy([1, 2])\n", "Use '[1, 2].copy()' instead of 'copy.copy([1, 2])'",
         "[1, 2].copy()"),
        ("copy-dict", "copy.copy({'a': 1})\n",
         "Use '{'a': 1}.copy()' instead of 'copy.copy({'a': 1})'", "{'a': 1}.copy()"),
        ("copy-keyword-no-fix", "copy.copy([], x=1)\n", "Use '[].copy()' instead of 'copy.copy([])'"),
    ]),
    pytest.param(COPY_LITERAL, "s = f'{copy.copy({})}'\n",
                 [("Use '{}.copy()' instead of 'copy.copy({})'", (0, 7, 0, 20),
                   (7, 20, " {}.copy()"))], id="copy-dict-opening-fstring-field"),
    *miss_cases(COPY_LITERAL, [
        ("copy-tuple", "copy.copy((1, 2))\n"),
        ("copy-deepcopy", "copy.deepcopy([1])\n"),
        ("copy-bare-name", "copy([1])\n"),
        ("copy-other-module", "shutil.copy([1])\n"),
        ("copy-list-call", "copy.copy(list(x))\n"),
        ("copy-set-display", "copy.copy({1})\n"),
    ]),

    # --- pop(0) / insert(0, ...), any receiver.
    *hit_cases(FRONT, [
        ("front-pop", "items.pop(0)\n", FRONT_POP),
        ("front-insert", "items.insert(0, x)\n", FRONT_INSERT),
        ("front-insert-only-index", "items.insert(0)\n", FRONT_INSERT),
        ("front-pop-dict-alike", "self.cache.pop(0)\n", FRONT_POP),
        ("front-pop-zero-in-hex", "items.pop(0x0)\n", FRONT_POP),
    ]),
    *miss_cases(FRONT, [
        ("front-pop-last", "items.pop()\n"),
        ("front-pop-negative", "items.pop(-1)\n"),
        ("front-pop-with-default", "items.pop(0, None)\n"),
        ("front-insert-one", "items.insert(1, x)\n"),
        ("front-pop-false", "items.pop(False)\n"),
        ("front-pop-float-zero", "items.pop(0.0)\n"),
        ("front-plain-pop", "pop(0)\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


def test_nested_calls_report_outer_first():
    got = [(f["code"], f["col"]) for f in _core.analyze_code("y = str(str(bool(x)))\n")
           if f["code"] in FAMILY]
    assert got == [(STR_CALL, 4), (BOOL_CALL, 12)]


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(BOOL_CALL, "flag = bool(x is y)\n", "flag = x is y\n", id="bool-assignment"),
    pytest.param(BOOL_CALL, "if not bool(a or b):\n    pass\n", "if not (a or b):\n    pass\n",
                 id="bool-under-not"),
    pytest.param(BOOL_CALL, "v = bool(\n    a\n    in b)\n", "v = (a\n    in b)\n",
                 id="bool-multiline"),
    pytest.param(BOOL_CALL, "v = 1 if bool(y)else 2\n", "v = 1 if y else 2\n",
                 id="bool-before-keyword"),
    pytest.param(BOOL_CALL, "async def f():\n    if bool(await t):\n        pass\n",
                 "async def f():\n    if await t:\n        pass\n", id="bool-await"),
    pytest.param(EMPTY, "x = list(), dict(), tuple()\n", "x = [], {}, ()\n", id="empty-all"),
    pytest.param(EMPTY, "s = f'{dict():>5}'\n", "s = f'{ {}:>5}'\n", id="empty-in-fstring"),
    pytest.param(STR_CALL, "s = str(', '.join(parts))\n", "s = ', '.join(parts)\n",
                 id="str-join"),
    pytest.param(STR_CALL, "s = str('a'\n        'b')\n", "s = ('a'\n        'b')\n",
                 id="str-multiline"),
    pytest.param(DICT_VIEW, "config = {}\nkeys = list(config.keys())\n",
                 "config = {}\nkeys = list(config)\n", id="dict-view"),
    pytest.param(DICT_VIEW, "def g(**d):\n    list((d).keys())\n",
                 "def g(**d):\n    list(d)\n", id="dict-view-parenthesized"),
    pytest.param(COPY_LITERAL, "c = copy.copy([1, 2])\n", "c = [1, 2].copy()\n", id="copy-list"),
    pytest.param(COPY_LITERAL, "copy.copy({'a': 1})\n", "{'a': 1}.copy()\n",
                 id="copy-dict-statement"),
    pytest.param(COPY_LITERAL, "s = f'{copy.copy({})}'\n", "s = f'{ {}.copy()}'\n",
                 id="copy-in-fstring"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source, inputs", [
    pytest.param("r = not bool(a or b)\n",
                 [dict(a=a, b=b) for a in (0, 1) for b in (0, 1)], id="bool-or-under-not"),
    pytest.param("r = bool(a is b) + 1\n",
                 [dict(a=a, b=b) for a in (0, 1) for b in (0, 1)], id="bool-comparison-in-sum"),
    pytest.param("r = str('-'.join(xs)) * 2\n", [dict(xs=["a", "b"])], id="str-join-repeated"),
])
def test_fix_keeps_result(source, inputs):
    """An argument that binds looser than a call keeps its grouping in the fix."""
    fixed = fixed_by(FAMILY, source)
    for names in inputs:
        before, after = dict(names), dict(names)
        exec(source, before)
        exec(fixed, after)
        assert after["r"] == before["r"]
