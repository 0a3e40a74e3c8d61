"""Complexity and size metrics: CPV101 (cyclomatic), CPV017 (statements), CPV102 (cognitive).

Each weight row measures one construct exactly: the construct is padded with
`assert x` lines (one point each for both complexity measures) until the
function sits one point over the threshold, then one point under it.
"""

import textwrap

import pytest

from coppervantage import _core

CYCLOMATIC = "CPV101"
STATEMENTS = "CPV017"
COGNITIVE = "CPV102"
FAMILY = {CYCLOMATIC, STATEMENTS, COGNITIVE}


def found(source, codes=FAMILY):
    return [
        (f["code"], (f["line"], f["col"], f["end_line"], f["end_col"]), f["message"])
        for f in _core.analyze_code(source)
        if f["code"] in codes
    ]


def cyclomatic_message(n):
    return f"Cyclomatic complexity is {n} (threshold: 10), consider simplifying"


def statements_message(n):
    return f"Function contains {n} statements (threshold: 30), consider refactoring"


def cognitive_message(n):
    return f"Cognitive complexity is {n} (threshold: 15), consider simplifying"


def lines(text, count, indent=4):
    return textwrap.indent(text * count, " " * indent)


def padded_function(snippet, asserts):
    """`async def f(x):` holding `snippet` and then `asserts` assert lines."""
    body = textwrap.indent(textwrap.dedent(snippet), "    ") + lines("assert x\n", asserts)
    return "async def f(x):\n" + body


# (snippet, points it adds to the cyclomatic count of the function around it)
CYCLOMATIC_WEIGHTS = [
    pytest.param("if a:\n    pass\n", 1, id="if"),
    pytest.param(
        "if a:\n    pass\nelif b:\n    pass\nelif c:\n    pass\nelse:\n    pass\n",
        3,
        id="elif-chain-counts-each-if",
    ),
    pytest.param("for y in a:\n    pass\nelse:\n    pass\n", 1, id="for-else"),
    pytest.param("async for y in a:\n    pass\n", 1, id="async-for"),
    pytest.param("while a:\n    pass\n", 1, id="while"),
    pytest.param("with a:\n    pass\n", 1, id="with"),
    pytest.param("async with a:\n    pass\n", 1, id="async-with"),
    pytest.param(
        "match a:\n    case 1:\n        pass\n    case 2:\n        pass\n    case _:\n        pass\n",
        3,
        id="match-counts-cases",
    ),
    pytest.param(
        "try:\n    g()\nexcept A:\n    pass\nexcept B:\n    pass\nelse:\n    pass\nfinally:\n    pass\n",
        2,
        id="try-counts-handlers",
    ),
    pytest.param("try:\n    g()\nexcept* A:\n    pass\nexcept* B:\n    pass\n", 0, id="try-star-adds-nothing"),
    pytest.param("y = a and b and c\n", 2, id="bool-op-operands"),
    pytest.param("y = a and b or c\n", 2, id="two-bool-ops"),
    pytest.param("g = lambda: a or b\n", 1, id="lambda-body-counts-here"),
    pytest.param("y = [z for z in a if z and b]\n", 1, id="comprehension-counts-here"),
    pytest.param("def g(p=a or b or c):\n    pass\n", 0, id="parameter-default-never-counts"),
    pytest.param("@d(a or b)\ndef g() -> (c or e):\n    pass\n", 2, id="decorator-and-annotation-count-here"),
    pytest.param("def g():\n" + lines("if a:\n    pass\n", 9), 0, id="nested-def-counts-apart"),
    pytest.param("class C:\n" + lines("if a:\n    pass\n", 9), 0, id="nested-class-counts-apart"),
    pytest.param("return a\nraise b\n", 0, id="plain-statements"),
]


@pytest.mark.parametrize("snippet, weight", CYCLOMATIC_WEIGHTS)
def test_cyclomatic_weight(snippet, weight):
    over = padded_function(snippet, 10 - weight)  # 1 + weight + padding == 11
    assert found(over, {CYCLOMATIC}) == [(CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11))]
    under = padded_function(snippet, 9 - weight)
    assert found(under, {CYCLOMATIC}) == []


# (snippet, points it adds to the cognitive complexity of the function around it)
COGNITIVE_WEIGHTS = [
    pytest.param("if a:\n    pass\n", 1, id="if"),
    pytest.param(
        "if a:\n    pass\nelif b:\n    pass\nelif c:\n    pass\nelse:\n    pass\n",
        3,
        id="elif-chain-at-top",
    ),
    pytest.param(
        "for y in a:\n    if a:\n        pass\n    elif b:\n        pass\n    elif c:\n        pass\n",
        7,
        id="elif-shares-the-if-nesting",
    ),
    pytest.param(
        "for y in a:\n    if b:\n        while c:\n            pass\n",
        6,
        id="for-if-while-nest",
    ),
    pytest.param("with a:\n    with b:\n        pass\n", 3, id="nested-with"),
    pytest.param("async for y in a:\n    async with b:\n        pass\n", 3, id="async-loop-and-with"),
    pytest.param(
        "if a:\n    match b:\n        case 1:\n            pass\n        case 2:\n            pass\n"
        "        case _:\n            pass\n",
        6,
        id="match-pays-nesting-per-case",
    ),
    pytest.param(
        "for y in a:\n    try:\n        g()\n    except A:\n        pass\n    except B:\n        pass\n",
        5,
        id="try-pays-nesting-per-handler",
    ),
    pytest.param("try:\n    g()\nexcept A:\n    pass\nexcept B:\n    pass\n", 1, id="try-at-top"),
    pytest.param("try:\n    if a:\n        pass\nexcept A:\n    pass\n", 3, id="try-body-is-nested"),
    pytest.param("try:\n    g()\nexcept A:\n    if a:\n        pass\n", 2, id="handler-body-not-nested"),
    pytest.param("try:\n    g()\nfinally:\n    if a:\n        pass\n", 2, id="finally-body-not-nested"),
    pytest.param("for y in a:\n    pass\nelse:\n    if a:\n        pass\n", 2, id="else-body-not-nested"),
    pytest.param("try:\n    g()\nexcept* A:\n    pass\n", 0, id="try-star-adds-nothing"),
    pytest.param("for y in a:\n    z = b and c and d\n", 3, id="bool-op-ignores-nesting"),
    pytest.param("for y in a:\n    assert b\n", 2, id="assert-ignores-nesting"),
    pytest.param(
        "for y in a:\n    def g():\n        if b:\n            pass\n",
        1,
        id="nested-def-counts-apart",
    ),
    pytest.param("g = lambda: a and b\n", 1, id="lambda-body-counts-here"),
]


@pytest.mark.parametrize("snippet, weight", COGNITIVE_WEIGHTS)
def test_cognitive_weight(snippet, weight):
    over = padded_function(snippet, 15 - weight)  # 1 + weight + padding == 16
    assert found(over, {COGNITIVE}) == [(COGNITIVE, (0, 0, 0, 0), cognitive_message(16))]
    under = padded_function(snippet, 14 - weight)
    assert found(under, {COGNITIVE}) == []


def test_nested_depth_drives_cognitive_threshold():
    four = "def f(x):\n    for a in x:\n        if a:\n            while a:\n                if a:\n                    pass\n"
    assert found(four, {COGNITIVE}) == []  # 1 + 1 + 2 + 3 + 4
    five = four.replace("pass\n", "for b in a:\n                        pass\n")
    assert found(five, {COGNITIVE}) == [(COGNITIVE, (0, 0, 0, 0), cognitive_message(16))]


# (body, statements it holds)
STATEMENT_COUNTS = [
    pytest.param("y = 1\n", 1, id="simple"),
    pytest.param("if x:\n    y = 1\n", 2, id="if-counts-itself-and-body"),
    pytest.param(
        "for y in x:\n    pass\nelse:\n    pass\nwhile x:\n    break\n", 5, id="loops-and-else-bodies"
    ),
    pytest.param(
        "try:\n    g()\nexcept E:\n    pass\nelse:\n    pass\nfinally:\n    pass\n", 5, id="try-and-all-bodies"
    ),
    pytest.param("match x:\n    case 1:\n        pass\n    case _:\n        pass\n", 3, id="match-cases"),
    pytest.param("def g():\n" + lines("y = 1\n", 30), 0, id="nested-def-counts-apart"),
    pytest.param("class C:\n" + lines("y = 1\n", 30), 0, id="nested-class-counts-apart"),
]


@pytest.mark.parametrize("snippet, count", STATEMENT_COUNTS)
def test_statement_count(snippet, count):
    body = textwrap.indent(snippet, "    ")
    over = "def f(x):\n" + body + lines("y = 2\n", 31 - count)
    assert found(over, {STATEMENTS}) == [(STATEMENTS, (0, 0, 0, 0), statements_message(31))]
    under = "def f(x):\n" + body + lines("y = 2\n", 30 - count)
    assert found(under, {STATEMENTS}) == []


TEN_IFS = lines("if x:\n    pass\n", 10)
NINE_IFS = lines("if x:\n    pass\n", 9)

# Where scope-end findings land: start and end are the same stored position.
PLACEMENT = [
    pytest.param(
        "@decorator\ndef f(x):\n" + TEN_IFS,
        [(CYCLOMATIC, (1, 0, 1, 0), cyclomatic_message(11))],
        id="decorated-def-at-def-keyword",
    ),
    pytest.param(
        "class C:\n    async def m(self, x):\n" + lines(TEN_IFS, 1, 4),
        [(CYCLOMATIC, (1, 4, 1, 4), cyclomatic_message(11))],
        id="async-method-at-async-keyword",
    ),
    pytest.param(
        "def f(x):\n" + NINE_IFS + "def g(x):\n" + TEN_IFS,
        [(CYCLOMATIC, (19, 0, 19, 0), cyclomatic_message(11))],
        id="second-of-two-functions",
    ),
    pytest.param(
        "def f(x):\n" + TEN_IFS + "def g(x):\n" + TEN_IFS,
        [
            (CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11)),
            (CYCLOMATIC, (21, 0, 21, 0), cyclomatic_message(11)),
        ],
        id="each-function-at-its-own-def",
    ),
    pytest.param(
        "def outer(x):\n    def inner(x):\n" + lines(TEN_IFS, 1, 4) + lines("while x:\n    pass\n", 10),
        [
            (CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11)),
            (CYCLOMATIC, (1, 4, 1, 4), cyclomatic_message(11)),
        ],
        id="nested-functions-each-at-own-def",
    ),
    pytest.param(
        "import os\n\n" + "if x:\n    pass\n" * 10,
        [(CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11))],
        id="module-scope-at-origin",
    ),
    pytest.param("if x:\n    pass\n" * 9, [], id="module-scope-under-threshold"),
    pytest.param(
        "import os\n\nclass C:\n" + TEN_IFS,
        [(CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11))],
        id="module-level-class-at-origin",
    ),
    pytest.param(
        "import os\n\n" + "y = 1\n" * 40,
        [],
        id="module-never-counts-statements",
    ),
    pytest.param(
        "import os\n\nclass C:\n" + lines("y = 1\n", 31),
        [(STATEMENTS, (0, 0, 0, 0), statements_message(31))],
        id="class-body-counts-statements",
    ),
    pytest.param(
        "import os\ndef outer():\n    class C:\n" + lines("y = 1\n", 32, 8) + lines("z = 2\n", 31),
        [
            (STATEMENTS, (0, 0, 0, 0), statements_message(32)),
            (STATEMENTS, (1, 0, 1, 0), statements_message(31)),
        ],
        id="class-in-function-keeps-function-position",
    ),
    pytest.param(
        "import os\ndef outer():\n    class C:\n        pass\n" + lines("z = 2\n", 31),
        [(STATEMENTS, (1, 0, 1, 0), statements_message(31))],
        id="small-class-in-function-keeps-function-position",
    ),
]


@pytest.mark.parametrize("source, expected", PLACEMENT)
def test_scope_end_placement(source, expected):
    assert found(source) == expected


def test_one_scope_over_every_threshold_reports_in_registry_order():
    source = "def f(x):\n" + lines("if x:\n    pass\n", 31)
    assert found(source) == [
        (CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(32)),
        (STATEMENTS, (0, 0, 0, 0), statements_message(62)),
        (COGNITIVE, (0, 0, 0, 0), cognitive_message(32)),
    ]


def test_inner_scope_reports_before_enclosing_scope_at_same_position():
    # The function at line 0 closes before the module; both land on (0, 0).
    source = "def f(x):\n" + TEN_IFS + "if x:\n    pass\n" * 11
    assert found(source, {CYCLOMATIC}) == [
        (CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11)),
        (CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(12)),
    ]


def test_body_finding_precedes_scope_end_finding_at_same_position():
    # The bare raise is reported while walking, the module only when it closes,
    # so it comes first although its rule sits later in the registry.
    source = "raise\n" + "if x:\n    pass\n" * 10
    assert found(source, FAMILY | {"CPV084"}) == [
        ("CPV084", (0, 0, 0, 5), "Bare 'raise' outside an 'except' block raises RuntimeError (no active exception)"),
        (CYCLOMATIC, (0, 0, 0, 0), cyclomatic_message(11)),
    ]


def test_unparsable_source_reports_nothing():
    assert found("def f(:\n" + TEN_IFS) == []
