"""Loop iteration rules: CPV005, CPV008, CPV050, CPV055, CPV059, CPV088,
CPV042, CPV120, CPV127 and CPV135."""

import pytest

from coppervantage import _core
from support import apply_rule_fixes, parses

DICT_KEYS, RANGE_LEN_ENUM, RANGE_LEN_DIRECT, UNUSED_VAR = "CPV005", "CPV008", "CPV050", "CPV055"
WHILE_TRUE, WHILE_LEN, READLINES, MUTATION = "CPV059", "CPV088", "CPV042", "CPV120"
LOOP_ELSE, LIST_RANGE = "CPV127", "CPV135"
FAMILY = {DICT_KEYS, RANGE_LEN_ENUM, RANGE_LEN_DIRECT, UNUSED_VAR, WHILE_TRUE, WHILE_LEN,
          READLINES, MUTATION, LOOP_ELSE, LIST_RANGE}

DICT_KEYS_MESSAGE = "Use 'for k in d:' instead of 'for k in d.keys()'"
ENUMERATE_MESSAGE = "Use 'enumerate()' instead of 'range(len())' for indexed iteration"
WHILE_TRUE_MESSAGE = "'while True:' without 'break' results in an infinite loop"
READLINES_MESSAGE = ("Use 'for line in f:' instead of 'for line in f.readlines()' to avoid "
                     "loading the entire file into memory")
LOOP_ELSE_MESSAGE = ("Loop has 'break' and 'else' clause; 'else' body runs only if no break "
                     "occurs, consider removing if always reached")
LIST_RANGE_MESSAGE = ("Iterate over 'range(...)' directly instead of 'list(range(...))' to "
                      "avoid materializing the list")


def direct(name):
    return f"Iterate directly over '{name}' instead of using 'range(len(...))'"


def unused(name):
    return f"Unused loop variable '{name}', use '_' instead"


def while_len(name):
    return f"Use 'while {name}:' instead of 'while len({name}) > 0:'"


def mutated(name):
    return f"Modifying '{name}' while iterating over it can cause skipped items or runtime errors"


def found(source, codes=FAMILY):
    """The findings of `codes` as (code, message, position, fix)."""
    result = []
    for f in _core.analyze_code(source):
        if f["code"] not in codes:
            continue
        fix = f.get("fix")
        fix = (fix["start"], fix["end"], fix["replacement"]) if fix else None
        position = (f["line"], f["col"], f["end_line"], f["end_col"])
        result.append((f["code"], f["message"], position, fix))
    return result


def miss(source, name):
    return pytest.param(source, [], id=name)


CASES = [  # (source, the family's findings in result order)
    # --- CPV005: the fix removes `.keys()` from the end of the receiver.
    pytest.param("for k in d.keys():\n    use(k)\nd: dict\n",
                 [(DICT_KEYS, DICT_KEYS_MESSAGE, (0, 9, 0, 17), (10, 17, ""))], id="keys"),
    pytest.param("for k in obj.data.keys():\n    use(k)\n",
                 [(DICT_KEYS, DICT_KEYS_MESSAGE, (0, 9, 0, 24), None)],
                 id="keys-of-attribute-not-shown-a-dict"),
    pytest.param("for k in d .keys( ):\n    use(k)\nd: dict\n",
                 [(DICT_KEYS, DICT_KEYS_MESSAGE, (0, 9, 0, 19), (10, 19, ""))],
                 id="keys-blanks-removed-with-call"),
    pytest.param("for k in (a or b).keys():\n    use(k)\na: dict\nb: dict\n",
                 [(DICT_KEYS, DICT_KEYS_MESSAGE, (0, 9, 0, 24), (17, 24, ""))],
                 id="keys-parenthesized-receiver-keeps-its-parenthesis"),
    pytest.param("for k in d.keys(x=1):\n    use(k)\nd: dict\n",
                 [(DICT_KEYS, DICT_KEYS_MESSAGE, (0, 9, 0, 20), (10, 20, ""))],
                 id="keys-keywords-not-examined"),
    pytest.param("async def f():\n    async for k in d.keys():\n        use(k)\nd: dict\n",
                 [(DICT_KEYS, DICT_KEYS_MESSAGE, (1, 19, 1, 27), (35, 42, ""))],
                 id="keys-async-for"),
    miss("for k in d.keys(1):\n    use(k)\n", "keys-with-positional-argument"),
    miss("for k in keys():\n    use(k)\n", "keys-plain-function"),
    miss("for k in d.values():\n    use(k)\n", "keys-other-method"),
    miss("ks = [k for k in d.keys()]\n", "keys-in-comprehension-not-a-loop-statement"),

    # --- CPV050 at the for statement, then CPV008 at range(...).
    pytest.param("for i in range(len(xs)):\n    use(i)\n", [
        (RANGE_LEN_DIRECT, direct("xs"), (0, 0, 1, 10), None),
        (RANGE_LEN_ENUM, ENUMERATE_MESSAGE, (0, 9, 0, 23), None),
    ], id="range-len-both-rules"),
    pytest.param("for i in range(len(\n        a  +  b)):\n    use(i)\n", [
        (RANGE_LEN_DIRECT, direct("a  +  b"), (0, 0, 2, 10), None),
        (RANGE_LEN_ENUM, ENUMERATE_MESSAGE, (0, 9, 1, 17), None),
    ], id="range-len-message-text-as-written"),
    pytest.param("async def f():\n    async for i in range(len(xs)):\n        use(i)\n",
                 [(RANGE_LEN_ENUM, ENUMERATE_MESSAGE, (1, 19, 1, 33), None)],
                 id="range-len-async-for-enumerate-only"),
    miss("for i in range(len(xs), 1):\n    use(i)\n", "range-two-arguments"),
    miss("for i in range(len(a, b)):\n    use(i)\n", "len-two-arguments"),
    miss("for i in range(size(xs)):\n    use(i)\n", "range-of-other-call"),
    miss("for i in range(xs.len()):\n    use(i)\n", "len-method"),

    # --- CPV055: a Name target that the body and the else branch never read.
    pytest.param("for x in xs:\n    pass\n",
                 [(UNUSED_VAR, unused("x"), (0, 4, 0, 5), (4, 5, "_"))], id="unused"),
    pytest.param("for _x in xs:\n    pass\n",
                 [(UNUSED_VAR, unused("_x"), (0, 4, 0, 6), (4, 6, "_"))],
                 id="unused-underscore-prefix"),
    pytest.param("for i in xs:\n    obj.i = 1\n",
                 [(UNUSED_VAR, unused("i"), (0, 4, 0, 5), (4, 5, "_"))],
                 id="unused-attribute-name-is-no-read"),
    pytest.param("for (x) in xs:\n    pass\n",
                 [(UNUSED_VAR, unused("x"), (0, 5, 0, 6), (5, 6, "_"))],
                 id="unused-parenthesized-target"),
    pytest.param("for x in f(x):\n    pass\n",
                 [(UNUSED_VAR, unused("x"), (0, 4, 0, 5), (4, 5, "_"))],
                 id="unused-iter-not-searched"),
    pytest.param("for x in xs:\n    y = [0 for x in z]\n",
                 [(UNUSED_VAR, unused("x"), (0, 4, 0, 5), (4, 5, "_"))],
                 id="unused-comprehension-target-is-no-read"),
    pytest.param("for os in xs:\n    import os.path\n",
                 [(UNUSED_VAR, unused("os"), (0, 4, 0, 6), (4, 6, "_"))],
                 id="unused-dotted-import-compared-whole"),
    pytest.param("for v in vs:\n    match y:\n        case vv.A:\n            pass\n",
                 [(UNUSED_VAR, unused("v"), (0, 4, 0, 5), (4, 5, "_"))],
                 id="unused-pattern-word-must-match-whole"),
    pytest.param("for x in xs:\n    pass\nprint(x)\n",
                 [(UNUSED_VAR, unused("x"), (0, 4, 0, 5), None)],
                 id="unused-read-after-loop-no-fix"),
    pytest.param("while c:\n    print(x)\n    for x in xs:\n        pass\n",
                 [(UNUSED_VAR, unused("x"), (2, 8, 2, 9), None)],
                 id="unused-read-by-outer-loop-no-fix"),
    miss("for _ in xs:\n    pass\n", "unused-underscore-itself"),
    miss("for a, b in pairs:\n    pass\n", "unused-tuple-target"),
    miss("for self.x in xs:\n    pass\n", "unused-attribute-target"),
    miss("for name in names:\n    print(f'hi {name}')\n", "used-in-f-string"),
    miss("for x in xs:\n    pass\nelse:\n    use(x)\n", "used-in-else-branch"),

    # --- CPV059: only a break is a way out; a break of an inner loop counts.
    pytest.param("while True:\n    x()\n",
                 [(WHILE_TRUE, WHILE_TRUE_MESSAGE, (0, 0, 1, 7), None)], id="while-true"),
    pytest.param("def f():\n    while True:\n        return 1\n",
                 [(WHILE_TRUE, WHILE_TRUE_MESSAGE, (1, 4, 2, 16), None)],
                 id="while-true-return-is-no-break"),
    pytest.param("while True:\n    def g():\n        while c:\n            break\n",
                 [(WHILE_TRUE, WHILE_TRUE_MESSAGE, (0, 0, 3, 17), None)],
                 id="while-true-break-in-nested-def-not-counted"),
    miss("while True:\n    for y in ys:\n        use(y)\n        break\n", "while-true-inner-loop-break"),
    miss("while True:\n    if a:\n        x()\n    elif b:\n        break\n", "while-true-break-in-elif"),
    miss("while True:\n    with m:\n        break\n", "while-true-break-in-with"),
    miss("async def f():\n    while True:\n        async with m:\n            break\n",
         "while-true-break-in-async-with"),
    miss("while True:\n    try:\n        x()\n    except E:\n        break\n",
         "while-true-break-in-handler"),
    miss("while True:\n    try:\n        x()\n    finally:\n        y()\n        break\n",
         "while-true-break-in-finally"),
    miss("while True:\n    match c:\n        case 1:\n            break\n", "while-true-break-in-case"),
    miss("while 1:\n    x()\n", "while-one-is-not-true"),
    miss("while x:\n    x()\n", "while-name"),

    # --- CPV088: len(x) against the integer zero; the fix keeps only x.
    pytest.param("while len(q) > 0:\n    q.pop()\nq: list\n",
                 [(WHILE_LEN, while_len("q"), (0, 6, 0, 16), (6, 16, "q"))], id="while-len-gt"),
    pytest.param("while len(q) != 0x0:\n    q.pop()\nq: list\n",
                 [(WHILE_LEN, while_len("q"), (0, 6, 0, 19), (6, 19, "q"))],
                 id="while-len-not-eq-hex-zero"),
    pytest.param("while 0 != len(q):\n    q.pop()\nq: list\n",
                 [(WHILE_LEN, while_len("q"), (0, 6, 0, 17), (6, 17, "q"))],
                 id="while-zero-not-eq-len"),
    pytest.param("while 0 < len(q):\n    q.pop()\nq: list\n",
                 [(WHILE_LEN, while_len("q"), (0, 6, 0, 16), (6, 16, "q"))],
                 id="while-zero-lt-len"),
    pytest.param("while (len(q) > 0):\n    x()\nq: list\n",
                 [(WHILE_LEN, while_len("q"), (0, 7, 0, 17), (7, 17, "q"))],
                 id="while-len-parenthesized-condition"),
    pytest.param("while len(c := list(read())) > 0:\n    x()\n",
                 [(WHILE_LEN, while_len("c := list(read())"), (0, 6, 0, 32),
                   (6, 32, "(c := list(read()))"))],
                 id="while-len-walrus-argument-kept-in-parentheses"),
    pytest.param("while len(a +\n          b) > 0:\n    x()\na: list\nb: list\n",
                 [(WHILE_LEN, while_len("a +\n          b"), (0, 6, 1, 16),
                   (6, 30, "(a +\n          b)"))],
                 id="while-len-multiline-argument-kept-in-parentheses"),
    pytest.param("while len(*qs) > 0:\n    x()\n",
                 [(WHILE_LEN, while_len("*qs"), (0, 6, 0, 18), None)],
                 id="while-len-starred-argument-no-fix"),
    miss("while 0 > len(q):\n    x()\n", "while-zero-gt-len"),
    miss("while len(q) >= 1:\n    x()\n", "while-len-gte-one"),
    miss("while len(q) > 0.0:\n    x()\n", "while-len-float-zero"),
    miss("while len(q) > False:\n    x()\n", "while-len-false"),
    miss("while len(q) < 0:\n    x()\n", "while-len-lt-zero"),
    miss("while 0 != 0:\n    x()\n", "while-zero-both-sides"),
    miss("while len(q) > 0 > n:\n    x()\n", "while-len-chained"),
    miss("while len(a, b) > 0:\n    x()\n", "while-len-two-arguments"),

    # --- CPV042: at the for statement; the fix removes `.readlines()`.
    pytest.param("for line in f.readlines():\n    use(line)\n",
                 [(READLINES, READLINES_MESSAGE, (0, 0, 1, 13), None)], id="readlines-of-module-name"),
    pytest.param("def g(f):\n    for line in f.readlines():\n        use(line)\n",
                 [(READLINES, READLINES_MESSAGE, (1, 4, 2, 17), (27, 39, ""))], id="readlines"),
    pytest.param("for line in (open(p)).readlines():\n    use(line)\n",
                 [(READLINES, READLINES_MESSAGE, (0, 0, 1, 13), (21, 33, ""))],
                 id="readlines-parenthesized-receiver"),
    miss("async def f():\n    async for line in f.readlines():\n        use(line)\n",
         "readlines-async-for"),
    miss("for line in f.readlines(100):\n    use(line)\n", "readlines-with-hint"),
    miss("for line in readlines():\n    use(line)\n", "readlines-plain-function"),

    # --- CPV120: statements directly in the body that change the iterated name.
    pytest.param("for x in items:\n    items.remove(x)\n",
                 [(MUTATION, mutated("items"), (1, 4, 1, 19), None)], id="mutation-remove"),
    pytest.param("for x in items:\n    del items[0], items[1]\n", [
        (UNUSED_VAR, unused("x"), (0, 4, 0, 5), (4, 5, "_")),
        (MUTATION, mutated("items"), (1, 4, 1, 26), None),
        (MUTATION, mutated("items"), (1, 4, 1, 26), None),
    ], id="mutation-del-one-finding-per-item-target"),
    pytest.param("for x in items:\n    del items[x], other[x], items, items.a\n",
                 [(MUTATION, mutated("items"), (1, 4, 1, 42), None)],
                 id="mutation-del-only-item-targets-of-the-name"),
    pytest.param("for x in items:\n    items.pop()\n    use(x)\n    items.append(x)\n", [
        (MUTATION, mutated("items"), (1, 4, 1, 15), None),
        (MUTATION, mutated("items"), (3, 4, 3, 19), None),
    ], id="mutation-each-statement"),
    pytest.param("async def f():\n    async for x in items:\n        items.clear()\n        use(x)\n",
                 [(MUTATION, mutated("items"), (2, 8, 2, 21), None)], id="mutation-async-for"),
    miss("for x in items:\n    if x:\n        items.remove(x)\n", "mutation-nested-not-examined"),
    miss("for x in self.items:\n    self.items.remove(x)\n", "mutation-iter-not-a-name"),
    miss("for x in items:\n    y = items.pop(x)\n", "mutation-call-not-a-statement"),
    miss("for x in items:\n    other.remove(x)\n", "mutation-other-collection"),
    miss("for x in items:\n    items.sort(x)\n", "mutation-other-method"),
    miss("for x in items:\n    use(x)\nelse:\n    items.clear()\n", "mutation-else-not-examined"),

    # --- CPV127: an else branch beside a break that leaves this loop.
    pytest.param("for x in xs:\n    if x:\n        break\nelse:\n    y()\n",
                 [(LOOP_ELSE, LOOP_ELSE_MESSAGE, (0, 0, 4, 7), None)], id="loop-else-for"),
    pytest.param("while c:\n    break\nelse:\n    z()\n",
                 [(LOOP_ELSE, LOOP_ELSE_MESSAGE, (0, 0, 3, 7), None)], id="loop-else-while"),
    pytest.param("while c:\n    try:\n        f()\n    except E:\n        break\nelse:\n    z()\n",
                 [(LOOP_ELSE, LOOP_ELSE_MESSAGE, (0, 0, 6, 7), None)], id="loop-else-break-in-handler"),
    pytest.param("while c:\n    try:\n        f()\n    except E:\n        g()\n    else:\n        break\n"
                 "else:\n    z()\n",
                 [(LOOP_ELSE, LOOP_ELSE_MESSAGE, (0, 0, 8, 7), None)], id="loop-else-break-in-try-else"),
    pytest.param("while c:\n    match c:\n        case 1:\n            break\nelse:\n    z()\n",
                 [(LOOP_ELSE, LOOP_ELSE_MESSAGE, (0, 0, 5, 7), None)], id="loop-else-break-in-case"),
    miss("for x in xs:\n    for y in ys:\n        use(x, y)\n        break\nelse:\n    z()\n",
         "loop-else-inner-loop-break"),
    miss("while c:\n    if c:\n        break\n", "loop-else-no-else"),
    miss("while c:\n    f()\nelse:\n    z()\n", "loop-else-no-break"),

    # --- CPV135: list(range(...)) replaced by the range call.
    pytest.param("for i in list(range(3)):\n    use(i)\n",
                 [(LIST_RANGE, LIST_RANGE_MESSAGE, (0, 9, 0, 23), (9, 23, "range(3)"))],
                 id="list-range"),
    pytest.param("for i in list((range(a,\n                    b))):\n    use(i)\n",
                 [(LIST_RANGE, LIST_RANGE_MESSAGE, (0, 9, 1, 24),
                   (9, 48, "range(a,\n                    b)"))],
                 id="list-range-text-as-written"),
    miss("for i in list(range(3), x):\n    use(i)\n", "list-two-arguments"),
    miss("for i in tuple(range(3)):\n    use(i)\n", "tuple-of-range"),
    miss("for i in list(range):\n    use(i)\n", "list-of-range-not-called"),
    miss("for i in list(*range(3)):\n    use(i)\n", "list-starred-range"),
]


@pytest.mark.parametrize("source, expected", CASES)
def test_findings(source, expected):
    assert found(source) == expected


# Loops over `v` whose bodies read it somewhere: no CPV055.
MENTIONS = [
    pytest.param(body, id=name) for name, body in [
        ("bool-op", "y = a and v"),
        ("walrus-value", "(y := v)"),
        ("unary-in-binary", "y = 1 + -v"),
        ("lambda-body", "g = lambda: v"),
        ("lambda-default", "g = lambda y=v: y"),
        ("conditional", "y = a if v else b"),
        ("dict-key-after-double-star", "y = {**m, v: 1}"),
        ("dict-value", "y = {1: v}"),
        ("set", "y = {v}"),
        ("comprehension-element", "y = [v for z in zs]"),
        ("comprehension-iter", "y = {z for z in v}"),
        ("comprehension-condition", "y = (z for z in zs if v)"),
        ("dict-comprehension-value", "y = {z: v for z in zs}"),
        ("compare", "y = a < b < v"),
        ("called", "v()"),
        ("keyword-value", "f(k=v)"),
        ("double-star-argument", "f(**v)"),
        ("star-argument", "f(*v)"),
        ("format-specifier", "f'{y:{v}}'"),
        ("attribute-receiver", "v.a = 1"),
        ("subscript-slice-step", "y = a[::v]"),
        ("tuple", "y = 1, v"),
        ("starred-in-list", "y = [*v]"),
        ("assigned-target", "v = 1"),
        ("augmented-target", "v += 1"),
        ("annotated-target", "v: int = 1"),
        ("annotation", "y: v = 1"),
        ("deleted", "del v"),
        ("type-alias-value", "type T = list[v]"),
        ("assert-message", "assert y, v"),
        ("raise-cause", "raise E from v"),
        ("import-as", "import m as v"),
        ("from-import", "from m import v"),
        ("nested-loop-iter", "for y in v:\n        use(y)"),
        ("nested-loop-else", "for y in ys:\n        use(y)\n    else:\n        v"),
        ("while-test", "while v:\n        pass"),
        ("elif-test", "if a:\n        pass\n    elif v:\n        pass"),
        ("with-item", "with m(v):\n        pass"),
        ("with-as-target", "with m as v:\n        pass"),
        ("handler-type", "try:\n        pass\n    except v:\n        pass"),
        ("finally-body", "try:\n        pass\n    finally:\n        v"),
        ("match-subject", "match v:\n        case _:\n            pass"),
        ("match-guard", "match y:\n        case 1 if v:\n            pass"),
        ("match-value-pattern", "match y:\n        case v.RED:\n            pass"),
        ("match-class-pattern-second-case",
         "match y:\n        case 1:\n            pass\n        case v():\n            pass"),
        ("match-case-body", "match y:\n        case 1:\n            v"),
        ("function-body", "def g():\n        return v"),
        ("function-decorator", "@v\n    def g():\n        pass"),
        ("parameter-default", "def g(a, *, b=v):\n        pass"),
        ("parameter-annotation", "def g(*a: v):\n        pass"),
        ("return-annotation", "def g() -> v:\n        pass"),
        ("class-keyword", "class C(metaclass=v):\n        pass"),
        ("class-body", "class C:\n        y = v"),
    ]
]


@pytest.mark.parametrize("body", MENTIONS)
def test_read_anywhere_in_body_is_a_use(body):
    source = f"for v in vs:\n    {body}\n"
    assert parses(source)
    assert found(source, {UNUSED_VAR}) == []


@pytest.mark.parametrize("body", [
    pytest.param("return v", id="return"),
    pytest.param("yield v", id="yield"),
    pytest.param("yield from v", id="yield-from"),
    pytest.param("await v", id="await"),
])
def test_read_in_function_statements_is_a_use(body):
    source = f"async def f():\n    for v in vs:\n        {body}\n"
    if "yield from" in body:
        source = source.replace("async def", "def")
    assert found(source, {UNUSED_VAR}) == []


@pytest.mark.parametrize("body", [
    pytest.param("def v():\n        pass", id="def-name"),
    pytest.param("class v:\n        pass", id="class-name"),
    pytest.param("def g(v):\n        pass", id="parameter-name"),
    pytest.param("f(v=1)", id="keyword-name"),
    pytest.param("try:\n        pass\n    except E as v:\n        pass", id="handler-name"),
    pytest.param("y = 'v'  # v", id="string-and-comment"),
])
def test_names_that_are_not_reads(body):
    source = f"for v in vs:\n    {body}\n"
    assert [f[:3] for f in found(source, {UNUSED_VAR})] == [(UNUSED_VAR, unused("v"), (0, 4, 0, 5))]


@pytest.mark.parametrize("source, expected", [
    pytest.param("for x in xs:\n    y = x" + " + a" * 50_000 + "\n", [], id="read-at-the-bottom"),
    pytest.param("for x in xs:\n    y = a" + " + a" * 50_000 + "\n",
                 [(UNUSED_VAR, unused("x"), (0, 4, 0, 5), (4, 5, "_"))], id="no-read"),
    pytest.param("for x in xs:\n    y = [x" + ", a" * 500 + "]\n", [], id="first-of-many-parts"),
    pytest.param("for x in xs:\n" + "    a()\n" * 500 + "    x()\n", [], id="last-of-many-statements"),
])
def test_search_through_large_bodies(source, expected):
    """Deeply nested or wide bodies: the search neither overflows nor loses work."""
    assert found(source, {UNUSED_VAR}) == expected


@pytest.mark.parametrize("source, expected", [
    pytest.param("while True:\n" + "".join("    " * i + "  if a:\n" for i in range(1, 60))
                 + "    " * 60 + "  break\n", [], id="break-deep-in-ifs"),
    pytest.param("while True:\n" + "    if a:\n        a()\n" * 100 + "    break\n", [],
                 id="break-after-many-statements"),
])
def test_break_search_through_large_bodies(source, expected):
    assert parses(source)
    assert found(source, {WHILE_TRUE}) == expected


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(DICT_KEYS, "d = {}\nfor k in d.keys():\n    use(k)\n",
                 "d = {}\nfor k in d:\n    use(k)\n", id="keys"),
    pytest.param(DICT_KEYS, "for k in (a or b).keys():\n    use(k)\na: dict\nb: dict\n",
                 "for k in (a or b):\n    use(k)\na: dict\nb: dict\n",
                 id="keys-parenthesized-receiver"),
    pytest.param(DICT_KEYS, "d: dict\nfor k in (d  # the table\n         ).keys():\n    use(k)\n",
                 "d: dict\nfor k in (d  # the table\n         ):\n    use(k)\n",
                 id="keys-comment-in-parentheses"),
    pytest.param(UNUSED_VAR, "for x in xs:\n    pass\n", "for _ in xs:\n    pass\n", id="unused"),
    pytest.param(UNUSED_VAR, "for x in f(x):\n    pass\n", "for _ in f(x):\n    pass\n",
                 id="unused-name-in-iter"),
    pytest.param(WHILE_LEN, "queue = [1]\nwhile len(queue) > 0:\n    queue.pop()\n",
                 "queue = [1]\nwhile queue:\n    queue.pop()\n", id="while-len"),
    pytest.param(WHILE_LEN, "q: list\nwhile 0 != len(q):\n    q.pop()\n",
                 "q: list\nwhile q:\n    q.pop()\n", id="while-zero-not-eq-len"),
    pytest.param(WHILE_LEN, "while len(c := list(read())) > 0:\n    use(c)\n",
                 "while (c := list(read())):\n    use(c)\n", id="while-len-walrus"),
    pytest.param(WHILE_LEN, "a: list\nb: list\nwhile len(a +\n          b) > 0:\n    x()\n",
                 "a: list\nb: list\nwhile (a +\n          b):\n    x()\n",
                 id="while-len-multiline"),
    pytest.param(READLINES, "def g(f):\n    for line in f.readlines():\n        use(line)\n",
                 "def g(f):\n    for line in f:\n        use(line)\n", id="readlines"),
    pytest.param(READLINES, "for line in (open(p)).readlines():\n    use(line)\n",
                 "for line in (open(p)):\n    use(line)\n", id="readlines-parenthesized"),
    pytest.param(LIST_RANGE, "for i in list(range(3)):\n    use(i)\n",
                 "for i in range(3):\n    use(i)\n", id="list-range"),
    pytest.param(LIST_RANGE, "for i in list((range(a,\n                    b))):\n    use(i)\n",
                 "for i in range(a,\n                    b):\n    use(i)\n", id="list-range-multiline"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected
