"""The walker's visiting order, recorded by a probe rule of both kinds."""
import pytest

import _probe

ENTER, LEAVE = ("enter_scope", None, None), ("leave_scope", None, None)
BLOCK_IN, BLOCK_OUT = ("enter_block", None, None), ("leave_block", None, None)
HANDLER_IN, HANDLER_OUT = ("enter_handler", None, None), ("leave_handler", None, None)


def s(kind, text):
    return ("check_stmt", kind, text)


def e(kind, text):
    return ("check_expr", kind, text)


def walk(source):
    events = _probe.trace(source)
    assert events[0] == ENTER and events[-1] == LEAVE  # the driver's module scope
    return events[1:-1]


CASES = [
    pytest.param("def f():\n    pass\n", [
        s("FunctionDef", "def f():\n    pass"), ENTER, s("Pass", "pass"), LEAVE,
    ], id="def-body-scope"),
    pytest.param("@d\ndef f(a=g(), *, b: T = h()) -> R:\n    pass\n", [
        s("FunctionDef", "def f(a=g(), *, b: T = h()) -> R:\n    pass"),
        e("Name", "d"), e("Name", "R"), ENTER, s("Pass", "pass"), LEAVE,
    ], id="decorators-and-returns-before-scope-no-parameters"),
    pytest.param("@d\nclass C(B, metaclass=M):\n    x = 1\n", [
        s("ClassDef", "class C(B, metaclass=M):\n    x = 1"),
        e("Name", "d"), e("Name", "B"), e("Name", "M"), ENTER,
        s("Assign", "x = 1"), e("Name", "x"), e("Constant", "1"), LEAVE,
    ], id="class-decorators-bases-keywords"),
    pytest.param("if a: x\nelif b: y\nelse: z\n", [
        s("If", "if a: x\nelif b: y\nelse: z"), e("Name", "a"), BLOCK_IN,
        s("Expr", "x"), e("Name", "x"), BLOCK_OUT,
        s("If", "elif b: y\nelse: z"), e("Name", "b"), BLOCK_IN,
        s("Expr", "y"), e("Name", "y"), BLOCK_OUT,
        s("Expr", "z"), e("Name", "z"),
    ], id="elif-chain"),
    pytest.param("try:\n    a\nexcept (E, F):\n    b\nexcept G as g:\n    c\nelse:\n    d\nfinally:\n    f\n", [
        s("Try", "try:\n    a\nexcept (E, F):\n    b\nexcept G as g:\n    c\nelse:\n    d\nfinally:\n    f"),
        BLOCK_IN, s("Expr", "a"), e("Name", "a"), BLOCK_OUT,
        HANDLER_IN, s("Expr", "b"), e("Name", "b"), HANDLER_OUT,
        HANDLER_IN, s("Expr", "c"), e("Name", "c"), HANDLER_OUT,
        s("Expr", "d"), e("Name", "d"), s("Expr", "f"), e("Name", "f"),
    ], id="try-handlers-else-finally"),
    pytest.param("for x in y:\n    a\nelse:\n    b\n", [
        s("For", "for x in y:\n    a\nelse:\n    b"), e("Name", "x"), e("Name", "y"),
        BLOCK_IN, s("Expr", "a"), e("Name", "a"), BLOCK_OUT, s("Expr", "b"), e("Name", "b"),
    ], id="for-else"),
    pytest.param("while t:\n    a\nelse:\n    b\n", [
        s("While", "while t:\n    a\nelse:\n    b"), e("Name", "t"),
        BLOCK_IN, s("Expr", "a"), e("Name", "a"), BLOCK_OUT, s("Expr", "b"), e("Name", "b"),
    ], id="while-else"),
    pytest.param("with a as b, c:\n    d\n", [
        s("With", "with a as b, c:\n    d"), e("Name", "a"), e("Name", "b"), e("Name", "c"),
        BLOCK_IN, s("Expr", "d"), e("Name", "d"), BLOCK_OUT,
    ], id="with-items"),
    pytest.param("x = {**base, 'k': v}\n", [
        s("Assign", "x = {**base, 'k': v}"), e("Name", "x"), e("Dict", "{**base, 'k': v}"),
        e("Constant", "'k'"), e("Name", "base"), e("Name", "v"),
    ], id="dict-keys-then-values"),
    pytest.param("[e for x in xs if c]\n", [
        s("Expr", "[e for x in xs if c]"), e("ListComp", "[e for x in xs if c]"),
        e("Name", "e"), e("Name", "x"), e("Name", "xs"), e("Name", "c"),
    ], id="comprehension"),
    pytest.param("f(a, *b, k=c, **d)\n", [
        s("Expr", "f(a, *b, k=c, **d)"), e("Call", "f(a, *b, k=c, **d)"), e("Name", "f"),
        e("Name", "a"), e("Starred", "*b"), e("Name", "b"), e("Name", "c"), e("Name", "d"),
    ], id="call-arguments"),
    pytest.param("lambda x=g(): h(x)\n", [
        s("Expr", "lambda x=g(): h(x)"), e("Lambda", "lambda x=g(): h(x)"),
        e("Call", "h(x)"), e("Name", "h"), e("Name", "x"),
    ], id="lambda-body-only"),
    pytest.param("type Alias = list[int]\n", [s("TypeAlias", "type Alias = list[int]")], id="type-alias"),
    pytest.param("match p:\n    case [n] if n > 0:\n        a\n    case _:\n        b\n", [
        s("Match", "match p:\n    case [n] if n > 0:\n        a\n    case _:\n        b"), e("Name", "p"),
        BLOCK_IN, s("Expr", "a"), e("Name", "a"), BLOCK_OUT,
        BLOCK_IN, s("Expr", "b"), e("Name", "b"), BLOCK_OUT,
    ], id="match-cases-no-patterns-or-guards"),
    pytest.param("import a\nfrom b import c\nglobal g\n", [
        s("Import", "import a"), s("ImportFrom", "from b import c"), s("Global", "global g"),
    ], id="names-not-visited"),
    pytest.param("x[1:2:3] = -y\n", [
        s("Assign", "x[1:2:3] = -y"), e("Subscript", "x[1:2:3]"), e("Name", "x"), e("Slice", "1:2:3"),
        e("Constant", "1"), e("Constant", "2"), e("Constant", "3"), e("UnaryOp", "-y"), e("Name", "y"),
    ], id="targets-then-value"),
]


@pytest.mark.parametrize("source, events", CASES)
def test_visiting_order(source, events):
    assert walk(source) == events


def test_fstring_parts_in_order():
    events = [ev for ev in walk("f'{a!r:>{w}} and {b}'\n") if ev[1] in ("Name", "FormattedValue")]
    assert [ev[2] for ev in events if ev[1] == "Name"] == ["a", "w", "b"]


def test_checks_go_only_to_rules_of_their_kind():
    # (statement rule: stmt checks, expr checks; expression rule: the same)
    assert _probe.check_counts("x = f(y)\nif z: pass\n") == (3, 0, 0, 5)


@pytest.mark.parametrize("source, expected", [
    pytest.param("x = f(y)\n", [
        ("a", "check_stmt", "Assign"), ("b", "check_stmt", "Assign"),
        ("a", "check_expr", "Name"), ("b", "check_expr", "Name"),
        ("b", "check_expr", "Call"),
        ("a", "check_expr", "Name"), ("b", "check_expr", "Name"),
        ("a", "check_expr", "Name"), ("b", "check_expr", "Name"),
    ], id="shared-kinds-in-rule-order"),
    pytest.param("return [1]\n", [("b", "check_stmt", "Return")], id="unread-kinds-reach-no-rule"),
    pytest.param("if c:\n    pass\n", [("a", "check_expr", "Name"), ("b", "check_expr", "Name")],
                 id="unread-statement-parts-still-visited"),
])
def test_checks_go_only_to_rules_that_read_the_kind(source, expected):
    # rule a reads Assign and Name, rule b Assign, Return, Call and Name
    assert _probe.trace_dispatch(source) == expected
