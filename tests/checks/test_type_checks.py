"""Type-check and membership rules: type() comparisons and their or-chains,
startswith/endswith chains, one-type tuples, d.keys() and list displays in
membership tests, and or-chains of equality tests."""

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, hit_cases, miss_cases, summary

TYPE_EQ, KEYS_IN, TYPE_CHAIN, AFFIX_CHAIN = "CPV006", "CPV015", "CPV052", "CPV057"
ONE_TYPE_TUPLE, LIST_IN, EQ_CHAIN = "CPV075", "CPV038", "CPV086"
FAMILY = {TYPE_EQ, KEYS_IN, TYPE_CHAIN, AFFIX_CHAIN, ONE_TYPE_TUPLE, LIST_IN, EQ_CHAIN}

KEYS_MESSAGE = "Use 'k in d' instead of 'k in d.keys()'"


def type_message(subject, type_text):
    return f"Use 'isinstance({subject}, {type_text})' instead of 'type(...) == ...'"


def affix_message(receiver, method):
    return f"Use '{receiver}.{method}((...))' instead of repeated '{method}' calls"


def eq_chain_message(subject):
    return f"Use '{subject} in (...)' instead of repeated '==' with 'or'"


def list_in_message(element, op):
    return f"Use '{element} {op} {{...}}' instead of '{element} {op} [...]' for O(1) membership test"


CASES = [
    # --- type(x) == T and type(x) is T.
    # isinstance() also accepts subclasses: the fix is given only for a class
    # that has none.
    *hit_cases(TYPE_EQ, [
        ("type-eq", "type(x) == int\n", type_message("x", "int")),
        ("type-is-same-message", "type(x) is int\n", type_message("x", "int")),
        ("type-is-type", "type(a) is type(b)\n", type_message("a", "type(b)")),
        ("type-eq-bool", "type(x) == bool\n", type_message("x", "bool"), "isinstance(x, bool)"),
        ("type-is-type-of-none", "type(x) is type(None)\n", type_message("x", "type(None)"),
         "isinstance(x, type(None))"),
        ("type-is-none-type", "type(x) is types.NoneType\n", type_message("x", "types.NoneType"),
         "isinstance(x, types.NoneType)"),
        ("other-none-type", "type(x) is other.NoneType\n", type_message("x", "other.NoneType")),
        ("generator-argument", "type(a for a in b) == bool\n",
         type_message("(a for a in b)", "bool"), "isinstance((a for a in b), bool)"),
    ]),
    *miss_cases(TYPE_EQ, [
        ("not-eq", "type(x) != int\n"),
        ("is-not", "type(x) is not int\n"),
        ("type-on-right", "int == type(x)\n"),
        ("two-arguments", "type(x, y) == z\n"),
        ("no-argument", "type() == int\n"),
        ("qualified-type", "builtins.type(x) == int\n"),
        ("chain", "type(x) == int == y\n"),
    ]),

    # --- k in d.keys(): the fix deletes `.keys()`.
    pytest.param(KEYS_IN, "k in d.keys()\nd: dict\n", [(KEYS_MESSAGE, (0, 0, 0, 13), (6, 13, ""))],
                 id="keys-in"),
    pytest.param(KEYS_IN, "k not in self.cache.keys()\n",
                 [(KEYS_MESSAGE, (0, 0, 0, 26), None)], id="keys-not-in-same-message"),
    pytest.param(KEYS_IN, "k in (a or b).keys()\na: dict\nb: dict\n",
                 [(KEYS_MESSAGE, (0, 0, 0, 20), (13, 20, ""))], id="keys-parenthesized-receiver"),
    *miss_cases(KEYS_IN, [
        ("keys-with-argument", "k in d.keys(1)\n"),
        ("bare-keys-call", "k in keys()\n"),
        ("values", "k in d.values()\n"),
        ("equality", "k == d.keys()\n"),
        ("keys-not-called", "k in d.keys\n"),
        ("chain", "a in b in d.keys()\n"),
    ]),

    # --- type(x) == A or type(x) == B.
    # isinstance also accepts a subclass: the fix only for a final class.
    *hit_cases(TYPE_CHAIN, [
        ("three-types", "type(x) == A or type(x) == B or type(x) == C\n",
         "Use 'isinstance(x, (A, B, C))' instead of multiple 'type()' checks"),
        ("two-types", "type(v) == int or type(v) == float\n",
         "Use 'isinstance(v, (int, float))' instead of multiple 'type()' checks"),
        ("bool-beside-open-class", "type(v) == bool or type(v) == int\n",
         "Use 'isinstance(v, (bool, int))' instead of multiple 'type()' checks"),
        ("final-types", "type(v) == bool or type(v) == bool\n",
         "Use 'isinstance(v, (bool, bool))' instead of multiple 'type()' checks",
         "isinstance(v, (bool, bool))"),
    ]),
    pytest.param(TYPE_CHAIN, "ok = (type(v) == bool or\n      type(v) == bool)\n",
                 [("Use 'isinstance(v, (bool, bool))' instead of multiple 'type()' checks",
                   (0, 6, 1, 21), (6, 46, "isinstance(v, (bool, bool))"))],
                 id="multiline-position"),
    *miss_cases(TYPE_CHAIN, [
        ("different-subjects", "type(x) == A or type(y) == B\n"),
        ("attribute-type", "type(x) == A or type(x) == m.B\n"),
        ("and-chain", "type(x) == A and type(x) == B\n"),
        ("identity", "type(x) is A or type(x) is B\n"),
        ("other-operand", "type(x) == A or y\n"),
    ]),

    # --- s.startswith(a) or s.startswith(b); the fix only where the receiver
    # is shown to be a str or bytes, whose methods take a tuple.
    *hit_cases(AFFIX_CHAIN, [
        ("startswith", "s.startswith('a') or s.startswith('b')\ns: str\n",
         affix_message("s", "startswith"), "s.startswith(('a', 'b'))"),
        ("endswith", "name.endswith('.py') or name.endswith('.pyi')\nname = str(p)\n",
         affix_message("name", "endswith"), "name.endswith(('.py', '.pyi'))"),
        ("tuple-argument-spliced", "s.startswith(('a', 'b')) or s.startswith('c')\ns = b''\n",
         affix_message("s", "startswith"), "s.startswith(('a', 'b', 'c'))"),
        ("parenthesized-receiver", "(a + b).startswith('x') or (a + b).startswith('y')\n"
         "a: str\nb: str\n",
         affix_message("a + b", "startswith"), "(a + b).startswith(('x', 'y'))"),
        ("receiver-of-unknown-type", "s.startswith('a') or s.startswith('b')\n",
         affix_message("s", "startswith")),
    ]),
    *miss_cases(AFFIX_CHAIN, [
        ("mixed-methods", "s.startswith('a') or s.endswith('b')\n"),
        ("different-receivers", "s.startswith('a') or t.startswith('b')\n"),
        ("two-arguments", "s.startswith('a', 1) or s.startswith('b')\n"),
        ("and-chain", "s.startswith('a') and s.startswith('b')\n"),
        ("other-operand", "s.startswith('a') or x\n"),
        ("bare-function", "startswith('a') or startswith('b')\n"),
    ]),

    # --- isinstance(x, (T,)).
    *hit_cases(ONE_TYPE_TUPLE, [
        ("isinstance", "isinstance(x, (int,))\n",
         "Use 'isinstance(x, int)' instead of wrapping a single type in a tuple",
         "isinstance(x, int)"),
        ("issubclass", "issubclass(C, (Base,))\n",
         "Use 'issubclass(C, Base)' instead of wrapping a single type in a tuple",
         "issubclass(C, Base)"),
    ]),
    *miss_cases(ONE_TYPE_TUPLE, [
        ("two-types", "isinstance(x, (int, str))\n"),
        ("bare-type", "isinstance(x, int)\n"),
        ("empty-tuple", "isinstance(x, ())\n"),
        ("one-argument", "isinstance((int,))\n"),
        ("method", "obj.isinstance(x, (int,))\n"),
        ("list-not-tuple", "isinstance(x, [int])\n"),
    ]),

    # --- Membership in a display of constants: reported at the display.
    pytest.param(LIST_IN, "x in [1, 2, 3]\nx: int\n",
                 [(list_in_message("x", "in"), (0, 5, 0, 14), (5, 14, "{1, 2, 3}"))], id="list"),
    pytest.param(LIST_IN, "x not in ('a', 'b')\nx: str\n",
                 [(list_in_message("x", "not in"), (0, 9, 0, 19), (9, 19, "{'a', 'b'}"))],
                 id="tuple-not-in"),
    # `{}` would be a dict.
    pytest.param(LIST_IN, "x in []\n", [(list_in_message("x", "in"), (0, 5, 0, 7), None)],
                 id="empty-list-no-fix"),
    # Each link of a chain compares its display again, as a value.
    pytest.param(LIST_IN, "a in [1] in [2]\na: int\n", [
        (list_in_message("a", "in"), (0, 5, 0, 8), None),
        (list_in_message("a", "in"), (0, 12, 0, 15), None),
    ], id="chain-both-name-left"),
    pytest.param(LIST_IN, "y = x in [\n    1,  # one\n    2,\n]\nx: int\n",
                 [(list_in_message("x", "in"), (0, 9, 3, 1), (9, 33, "{\n    1,  # one\n    2,\n}"))],
                 id="multiline-contents-kept"),
    *miss_cases(LIST_IN, [
        ("name-elements", "x in [a, b]\n"),
        ("call-element", "x in [1, f()]\n"),
        ("negative-number-is-unary", "x in [-1]\n"),
        ("equality", "x == [1]\n"),
        ("set-display", "x in {1, 2}\n"),
    ]),

    # --- x == a or x == b.
    *hit_cases(EQ_CHAIN, [
        ("name", "x == 1 or x == 2\n", eq_chain_message("x"), "x in (1, 2)"),
        ("three-values", "mode == 'r' or mode == 'rb' or mode == 'w'\n",
         eq_chain_message("mode"), "mode in ('r', 'rb', 'w')"),
        ("attribute", "self.mode == 'r' or self.mode == 'w'\n", eq_chain_message("self.mode"),
         "self.mode in ('r', 'w')"),
        ("subscript", "d[k] == 1 or d[k] == 2\n", eq_chain_message("d[k]"), "d[k] in (1, 2)"),
    ]),
    *miss_cases(EQ_CHAIN, [
        ("call-subject", "f() == 1 or f() == 2\n"),
        ("different-subjects", "x == 1 or y == 2\n"),
        ("not-eq", "x == 1 or x != 2\n"),
        ("identity", "x == 1 or x is 2\n"),
        ("and-operand", "x == 1 or x == 2 and y\n"),
        ("and-chain", "x == 1 and x == 2\n"),
        ("literal-subject", "1 == x or 1 == y\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


ORDER_CASES = [  # (source, the family's findings in order as (code, line, col))
    pytest.param("type(x) == A or type(x) == B\n",
                 [(TYPE_CHAIN, 0, 0), (TYPE_EQ, 0, 0), (TYPE_EQ, 0, 16)],
                 id="chain-before-its-comparisons"),
    pytest.param("type(x) == A or type(y) == B\n", [(TYPE_EQ, 0, 0), (TYPE_EQ, 0, 16)],
                 id="no-chain-two-comparisons"),
]


@pytest.mark.parametrize("source, expected", ORDER_CASES)
def test_findings_keep_walk_order(source, expected):
    got = [(f["code"], f["line"], f["col"]) for f in _core.analyze_code(source)
           if f["code"] in FAMILY]
    assert got == expected


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(TYPE_EQ, "if type(obj) == bool:\n    pass\n",
                 "if isinstance(obj, bool):\n    pass\n", id="type-eq"),
    pytest.param(TYPE_EQ, "def g():\n    return type((yield)) is type(None)\n",
                 "def g():\n    return isinstance((yield), type(None))\n",
                 id="type-eq-yield-kept-in-parens"),
    pytest.param(KEYS_IN, "cache = {}\nif k not in cache.keys():\n    pass\n",
                 "cache = {}\nif k not in cache:\n    pass\n", id="keys-not-in"),
    pytest.param(KEYS_IN, "a: dict\nb: dict\nr = k in (a or b).keys()\n",
                 "a: dict\nb: dict\nr = k in (a or b)\n",
                 id="keys-parenthesized-receiver"),
    pytest.param(TYPE_CHAIN, "ok = (type(v) == bool or\n      type(v) == bool)\n",
                 "ok = (isinstance(v, (bool, bool)))\n", id="type-chain-multiline"),
    pytest.param(AFFIX_CHAIN, "name = str(p)\nok = name.endswith('.py') or name.endswith('.pyi')\n",
                 "name = str(p)\nok = name.endswith(('.py', '.pyi'))\n", id="affix-chain"),
    pytest.param(AFFIX_CHAIN, "a: str\nb: str\nok = (a + b).startswith('x') or (a + b).startswith('y')\n",
                 "a: str\nb: str\nok = (a + b).startswith(('x', 'y'))\n",
                 id="affix-parenthesized-receiver"),
    pytest.param(ONE_TYPE_TUPLE, "ok = isinstance(x, (int,))\n", "ok = isinstance(x, int)\n",
                 id="one-type-tuple"),
    pytest.param(LIST_IN, "x: str\nok = x not in ('a', 'b')\n",
                 "x: str\nok = x not in {'a', 'b'}\n",
                 id="tuple-display"),
    pytest.param(LIST_IN, "x: int\ny = x in [\n    1,  # one\n    2,\n]\n",
                 "x: int\ny = x in {\n    1,  # one\n    2,\n}\n", id="multiline-display"),
    pytest.param(EQ_CHAIN, "if mode == 'r' or mode == 'rb':\n    pass\n",
                 "if mode in ('r', 'rb'):\n    pass\n", id="eq-chain"),
    pytest.param(EQ_CHAIN, "if (a\n.b) == 1 or (a\n.b) == 2:\n    pass\n",
                 "if (a\n.b) in (1, 2):\n    pass\n",
                 id="eq-chain-multiline-subject"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source, inputs", [
    pytest.param("s: str\nr = s.startswith(('a', 'b')) or s.startswith('c')\n",
                 [dict(s=s) for s in ("apple", "banana", "cherry", "date")],
                 id="affix-tuple-argument"),
    pytest.param("a: str\nb: str\nr = (a + b).startswith('x') or (a + b).startswith('y')\n",
                 [dict(a=a, b=b) for a in ("", "x", "y") for b in ("", "z")],
                 id="affix-parenthesized-receiver"),
    pytest.param("a: dict\nb: dict\nr = k in (a or b).keys()\n",
                 [dict(k=k, a=a, b=b) for k in (1, 2) for a in ({}, {1: 0}) for b in ({2: 0},)],
                 id="keys-parenthesized-receiver"),
])
def test_fix_keeps_result(source, inputs):
    fixed = fixed_by(FAMILY, source)
    for names in inputs:
        before, after = dict(names), dict(names)
        exec(source, {}, before)
        exec(fixed, {}, after)
        assert before["r"] == after["r"], (names, fixed)
