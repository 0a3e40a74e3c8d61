"""Comprehension rules: list comprehensions handed to aggregating, joining,
counting and collecting calls, list() inside set(), deep comprehensions, dict
comprehensions over zip(), map()/filter() with a lambda and identity
generators."""

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, miss_cases, summary

AGGREGATE, LIST_IN_SET, DEEP, JOIN, DICT_ZIP, MAP_FILTER, IDENTITY, LEN_OF, COLLECTION = (
    "CPV004", "CPV010", "CPV024", "CPV071", "CPV087", "CPV037", "CPV104", "CPV130", "CPV131")
FAMILY = {AGGREGATE, LIST_IN_SET, DEEP, JOIN, DICT_ZIP, MAP_FILTER, IDENTITY, LEN_OF, COLLECTION}

LIST_IN_SET_MESSAGE = "Unnecessary 'list()' call inside 'set()', use 'set(...)' directly"
JOIN_MESSAGE = "Use a generator expression instead of a list comprehension inside 'str.join()'"
DICT_ZIP_MESSAGE = "Use 'dict(zip(...))' instead of a dict comprehension"
LEN_MESSAGE = ("Use 'sum(1 for ...)' instead of 'len([... for ...])' to avoid building a "
               "throwaway list")


def aggregate_message(callee):
    return f"Use a generator expression instead of a list comprehension in '{callee}()'"


def deep_message(count):
    return (f"Deep comprehension with {count} nested 'for' clauses, consider refactoring with "
            "helper loops")


def map_filter_message(callee):
    return f"Use a generator expression instead of '{callee}()' with a lambda"


def identity_message(callee, iterable):
    return f"Use '{callee}({iterable})' instead of '{callee}(x for x in {iterable})'"


def collection_message(callee):
    return (f"Pass a generator to {callee}() instead of a list comprehension to skip the "
            "intermediate list")


def at(source, snippet, message, replacement=None, occurrence=0):
    """A finding over `snippet` on the first line; its fix, if any, replaces it."""
    start = -1
    for _ in range(occurrence + 1):
        start = source.index(snippet, start + 1)
    end = start + len(snippet)
    fix = (start, end, replacement) if replacement is not None else None
    return (message, (0, start, 0, end), fix)


def hits(code, rows):
    """Rows of (id, source, snippet reported, message, replacement or None)."""
    return [pytest.param(code, src, [at(src, snippet, msg, repl)], id=name)
            for name, src, snippet, msg, repl in rows]


def whole(source):
    return source.rstrip("\n")


CASES = [
    # --- Aggregates over a list comprehension.
    *hits(AGGREGATE, [
        ("sum", "sum([x*x for x in xs])\n", "[x*x for x in xs]", aggregate_message("sum"),
         "x*x for x in xs"),
        ("any", "any([x > 0 for x in xs])\n", "[x > 0 for x in xs]", aggregate_message("any"),
         "x > 0 for x in xs"),
        # any() stops at the first true element: p would no longer be called
        # for the rest.
        ("any-call-element-no-fix", "any([p(x) for x in xs])\n", "[p(x) for x in xs]",
         aggregate_message("any"), None),
        # Only the built-in is known to take a generator as it takes the list.
        ("attribute-callee-no-fix", "np.sum([v for v in vs])\n", "[v for v in vs]",
         aggregate_message("sum"), None),
        ("keywords-not-examined", "min([x for x in xs], key=f)\n", "[x for x in xs]",
         aggregate_message("min"), "(x for x in xs)"),
        ("parenthesised-comprehension", "all(([x for x in xs]))\n", "[x for x in xs]",
         aggregate_message("all"), "x for x in xs"),
    ]),
    # The first iterable runs outside the comprehension, so an await there
    # leaves it synchronous.
    pytest.param(AGGREGATE, "async def f():\n    sum([x for x in await g()])\n",
                 [(aggregate_message("sum"), (1, 8, 1, 30), (23, 45, "x for x in await g()"))],
                 id="await-in-first-iterable"),
    # max() given two values compares them: generators there would be compared
    # as objects, so those findings carry no fix.
    pytest.param(AGGREGATE, "max([a for a in xs], [b for b in ys])\n", [
        at("max([a for a in xs], [b for b in ys])", "[a for a in xs]", aggregate_message("max")),
        at("max([a for a in xs], [b for b in ys])", "[b for b in ys]", aggregate_message("max")),
    ], id="two-values-two-findings-without-fix"),
    pytest.param(AGGREGATE, "sum([a for a in xs], [b for b in ys])\n", [
        at("sum([a for a in xs], [b for b in ys])", "[a for a in xs]", aggregate_message("sum"),
           "(a for a in xs)"),
        at("sum([a for a in xs], [b for b in ys])", "[b for b in ys]", aggregate_message("sum")),
    ], id="sum-start-not-iterated"),
    # An async comprehension would become an async generator, which sum() and
    # all() cannot iterate.
    pytest.param(AGGREGATE, "async def f():\n    return all([await ok(x) for x in xs])\n",
                 [(aggregate_message("all"), (1, 15, 1, 40), None)], id="await-element-no-fix"),
    pytest.param(AGGREGATE, "async def f():\n    return sum([x async for x in xs])\n",
                 [(aggregate_message("sum"), (1, 15, 1, 36), None)], id="async-for-no-fix"),
    pytest.param(AGGREGATE, "async def f():\n    return sum([x for y in ys for x in await g(y)])\n",
                 [(aggregate_message("sum"), (1, 15, 1, 50), None)],
                 id="await-in-later-iterable-no-fix"),
    pytest.param(AGGREGATE,
                 "async def f():\n    return sum([len([z async for z in x]) for x in xs])\n",
                 [(aggregate_message("sum"), (1, 15, 1, 54), None)],
                 id="nested-async-comprehension-no-fix"),
    *miss_cases(AGGREGATE, [
        ("generator", "sum(x for x in xs)\n"),
        ("list-call", "sum(list(xs))\n"),
        ("set-comprehension", "sum({x for x in xs})\n"),
        ("other-callee", "total([x for x in xs])\n"),
        ("callee-of-call", "f()([x for x in xs])\n"),
    ]),

    # --- list() inside set().
    *hits(LIST_IN_SET, [
        ("set-list", "set(list(xs))\n", "set(list(xs))", LIST_IN_SET_MESSAGE, None),
        ("further-arguments-not-examined", "set(list(xs), 1)\n", "set(list(xs), 1)",
         LIST_IN_SET_MESSAGE, None),
    ]),
    *miss_cases(LIST_IN_SET, [
        ("list-two-arguments", "set(list(a, b))\n"),
        ("list-without-argument", "set(list())\n"),
        ("frozenset", "frozenset(list(xs))\n"),
        ("attribute-set", "builtins.set(list(xs))\n"),
        ("attribute-list", "set(builtins.list(xs))\n"),
        ("set-without-argument", "set()\n"),
    ]),

    # --- Three or more for-clauses; each comprehension counts its own.
    *hits(DEEP, [
        ("list-three", "[x for a in b for c in d for x in c]\n",
         "[x for a in b for c in d for x in c]", deep_message(3), None),
        ("dict-four", "{k: v for a in b for c in d for e in f for k, v in e}\n",
         "{k: v for a in b for c in d for e in f for k, v in e}", deep_message(4), None),
        ("generator-async-counts", "(x for a in b async for c in d for x in c)\n",
         "(x for a in b async for c in d for x in c)", deep_message(3), None),
        ("set-three", "{x for a in b if a for c in d for x in c}\n",
         "{x for a in b if a for c in d for x in c}", deep_message(3), None),
    ]),
    *miss_cases(DEEP, [
        ("two-clauses", "[x for a in b for c in d]\n"),
        ("nested-two-and-two", "[[y for y in c for z in y] for a in b for c in a]\n"),
    ]),

    # --- str.join over a list comprehension; the fix only where the receiver
    # is shown to be a str or bytes, since another join may take the list's len().
    *hits(JOIN, [
        ("separator", "sep.join([s for s in ss])\nsep = ', '\n", "[s for s in ss]",
         JOIN_MESSAGE, "s for s in ss"),
        ("any-receiver", "os.path.join([p for p in ps])\n", "[p for p in ps]", JOIN_MESSAGE,
         None),
        ("literal-receiver", "', '.join([str(x) for x in xs])\n", "[str(x) for x in xs]",
         JOIN_MESSAGE, "str(x) for x in xs"),
    ]),
    pytest.param(JOIN, "s = ''.join([\n    c  # each\n    for c in cs\n])\n",
                 [(JOIN_MESSAGE, (0, 12, 3, 1), (12, 45, "\n    c  # each\n    for c in cs\n"))],
                 id="multiline-keeps-comment"),
    *miss_cases(JOIN, [
        ("two-arguments", "''.join([s for s in ss], extra)\n"),
        ("generator", "''.join(s for s in ss)\n"),
        ("bare-join", "join([s for s in ss])\n"),
        ("list-display", "''.join([a, b])\n"),
    ]),

    # --- Dict comprehension that only rebuilds zip() pairs.
    *hits(DICT_ZIP, [
        ("pairs", "d = {k: v for k, v in zip(keys, values)}\n",
         "{k: v for k, v in zip(keys, values)}", DICT_ZIP_MESSAGE, "dict(zip(keys, values))"),
        ("parenthesised-target", "{k: v for (k, v) in zip(a, b)}\n",
         "{k: v for (k, v) in zip(a, b)}", DICT_ZIP_MESSAGE, "dict(zip(a, b))"),
        ("zip-arguments-not-examined", "{a: b for a, b in zip(*rows, strict=True)}\n",
         "{a: b for a, b in zip(*rows, strict=True)}", DICT_ZIP_MESSAGE,
         "dict(zip(*rows, strict=True))"),
    ]),
    *miss_cases(DICT_ZIP, [
        ("if-clause", "{k: v for k, v in zip(a, b) if v}\n"),
        ("swapped", "{v: k for k, v in zip(a, b)}\n"),
        ("two-clauses", "{k: v for k, v in zip(a, b) for c in d}\n"),
        ("three-names", "{k: v for k, v, w in zip(a, b, c)}\n"),
        ("starred-name", "{k: v for k, *v in zip(a, b)}\n"),
        ("value-computed", "{k: v + 1 for k, v in zip(a, b)}\n"),
        ("not-zip", "{k: v for k, v in pairs}\n"),
        ("attribute-zip", "{k: v for k, v in it.zip(a, b)}\n"),
        # Both names read the second element here; dict(zip()) would not.
    ]),

    # --- map()/filter() with a one-parameter lambda.
    *hits(MAP_FILTER, [
        ("map", "map(lambda s: s.strip(), lines)\n", "map(lambda s: s.strip(), lines)",
         map_filter_message("map"), "(s.strip() for s in lines)"),
        ("filter", "filter(lambda n: n > 0, nums)\n", "filter(lambda n: n > 0, nums)",
         map_filter_message("filter"), "(n for n in nums if n > 0)"),
        ("positional-only", "map(lambda x, /: x + 1, xs)\n", "map(lambda x, /: x + 1, xs)",
         map_filter_message("map"), "(x + 1 for x in xs)"),
        ("default-not-examined", "map(lambda x=1: x, xs)\n", "map(lambda x=1: x, xs)",
         map_filter_message("map"), "(x for x in xs)"),
        # After `in` and `if` a comprehension takes only an `or` test.
        ("conditional-iterable-bracketed", "map(lambda x: x, a if c else b)\n",
         "map(lambda x: x, a if c else b)", map_filter_message("map"),
         "(x for x in (a if c else b))"),
        ("conditional-condition-bracketed", "filter(lambda x: a if x else b, xs)\n",
         "filter(lambda x: a if x else b, xs)", map_filter_message("filter"),
         "(x for x in xs if (a if x else b))"),
        # A method of that name is some other object's: pool.map() runs the
        # calls elsewhere, so there is no fix.
        ("attribute-callee-no-fix", "pool.map(lambda x: f(x), jobs)\n",
         "pool.map(lambda x: f(x), jobs)", map_filter_message("map"), None),
        # `:=` would bind in the enclosing scope, a starred iterable cannot
        # follow `in`, and `:=` is refused in a comprehension's iterable.
        ("walrus-body-no-fix", "map(lambda x: (y := x), xs)\n", "map(lambda x: (y := x), xs)",
         map_filter_message("map"), None),
        ("starred-iterable-no-fix", "map(lambda x: x, *its)\n", "map(lambda x: x, *its)",
         map_filter_message("map"), None),
        ("walrus-iterable-no-fix", "filter(lambda x: x, (ys := f()))\n",
         "filter(lambda x: x, (ys := f()))", map_filter_message("filter"), None),
    ]),
    *miss_cases(MAP_FILTER, [
        ("no-parameter", "map(lambda: 0, xs)\n"),
        ("two-parameters", "map(lambda a, b: a, xs)\n"),
        ("varargs", "map(lambda *a: a, xs)\n"),
        ("kwargs", "map(lambda **k: k, xs)\n"),
        ("keyword-only", "map(lambda x, *, k=1: x, xs)\n"),
        ("three-arguments", "map(lambda x: x, xs, ys)\n"),
        ("function-not-lambda", "map(str, xs)\n"),
        ("lambda-second", "filter(xs, lambda x: x)\n"),
    ]),

    # --- Generators that pass each element through unchanged.
    *hits(IDENTITY, [
        ("list", "list(v for v in rows)\n", "list(v for v in rows)",
         identity_message("list", "rows"), None),
        ("frozenset-iterable-text", "frozenset(x for x in a.b(c))\n",
         "frozenset(x for x in a.b(c))", identity_message("frozenset", "a.b(c)"), None),
        ("keywords-not-examined", "tuple((x for x in xs), **k)\n", "tuple((x for x in xs), **k)",
         identity_message("tuple", "xs"), None),
    ]),
    *miss_cases(IDENTITY, [
        ("if-clause", "tuple(x for x in xs if x)\n"),
        ("changed-element", "list(x + 1 for x in xs)\n"),
        ("other-name", "set(y for x in xs)\n"),
        ("two-clauses", "list(x for y in ys for x in y)\n"),
        ("tuple-target", "list(x for x, in xs)\n"),
        ("dict-callee", "dict(x for x in xs)\n"),
        ("attribute-callee", "builtins.list(x for x in xs)\n"),
        ("two-arguments", "list((x for x in xs), 1)\n"),
    ]),

    # --- len() of a list comprehension.
    *hits(LEN_OF, [
        ("with-condition", "len([u for u in users if u.active])\n",
         "len([u for u in users if u.active])", LEN_MESSAGE, "sum(1 for u in users if u.active)"),
        ("plain", "n = len([x for x in xs])\n", "len([x for x in xs])", LEN_MESSAGE,
         "sum(1 for x in xs)"),
        # The clauses start after the brackets around the element.
        ("bracketed-element", "len([(x) for x in xs])\n", "len([(x) for x in xs])",
         LEN_MESSAGE, "sum(1 for x in xs)"),
        ("constant-element", "len([0 for a, b in ps])\n", "len([0 for a, b in ps])",
         LEN_MESSAGE, "sum(1 for a, b in ps)"),
        # The fix drops the element, so only a name or a constant may go: an
        # attribute, an operator or a subscript may raise or run code, and
        # calls and bindings must still run.
        ("attribute-sum-element-no-fix", "len([(x.a + 1) for x in xs])\n",
         "len([(x.a + 1) for x in xs])", LEN_MESSAGE, None),
        ("tuple-element-no-fix", "len([(a, b[0]) for a, b in ps])\n",
         "len([(a, b[0]) for a, b in ps])", LEN_MESSAGE, None),
        ("call-element-no-fix", "len([f(x) for x in xs])\n", "len([f(x) for x in xs])",
         LEN_MESSAGE, None),
        ("nested-call-element-no-fix", "len([x.a[g(x)] for x in xs])\n",
         "len([x.a[g(x)] for x in xs])", LEN_MESSAGE, None),
        ("walrus-element-no-fix", "len([(y := x) for x in xs])\n", "len([(y := x) for x in xs])",
         LEN_MESSAGE, None),
    ]),
    pytest.param(LEN_OF, "n = len([x  # each\n         for x in xs])\n",
                 [(LEN_MESSAGE, (0, 4, 1, 22), (4, 41, "sum(1  # each\n         for x in xs)"))],
                 id="multiline-keeps-comment"),
    pytest.param(LEN_OF, "async def f():\n    return len([x for x in xs if await p(x)])\n",
                 [(LEN_MESSAGE, (1, 11, 1, 45), None)], id="await-condition-no-fix"),
    *miss_cases(LEN_OF, [
        ("keyword", "len([x for x in xs], k=1)\n"),
        ("two-arguments", "len([x for x in xs], 1)\n"),
        ("set-comprehension", "len({x for x in xs})\n"),
        ("generator", "len(x for x in xs)\n"),
        ("attribute-len", "o.len([x for x in xs])\n"),
    ]),

    # --- Collections built from a list comprehension.
    *hits(COLLECTION, [
        ("sorted", "sorted([x for x in xs])\n", "[x for x in xs]", collection_message("sorted"),
         "x for x in xs"),
        ("dict", "dict([(k, 1) for k in ks])\n", "[(k, 1) for k in ks]",
         collection_message("dict"), "(k, 1) for k in ks"),
        ("set", "set([x for x in xs])\n", "[x for x in xs]", collection_message("set"),
         "x for x in xs"),
        ("further-arguments-not-examined", "sorted([x for x in xs], key=f)\n", "[x for x in xs]",
         collection_message("sorted"), "(x for x in xs)"),
    ]),
    pytest.param(COLLECTION, "async def f():\n    return set([x async for x in xs])\n",
                 [(collection_message("set"), (1, 15, 1, 36), None)], id="async-no-fix"),
    *miss_cases(COLLECTION, [
        ("list-callee", "list([x for x in xs])\n"),
        ("not-first", "sorted(xs, [x for x in ys])\n"),
        ("attribute-callee", "builtins.set([x for x in xs])\n"),
        ("generator", "set(x for x in xs)\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


def test_call_rule_reports_before_comprehension_rule_at_same_position():
    source = "sum([a for b in c for d in e for f in g])\n"
    got = [(f["code"], f["line"], f["col"]) for f in _core.analyze_code(source)
           if f["code"] in FAMILY]
    assert got == [(AGGREGATE, 0, 4), (DEEP, 0, 4)]


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(AGGREGATE, "t = sum([x*x for x in xs])\n", "t = sum(x*x for x in xs)\n",
                 id="aggregate"),
    pytest.param(AGGREGATE, "t = sum([a for a in xs], [b for b in ys])\n",
                 "t = sum((a for a in xs), [b for b in ys])\n", id="aggregate-sum-start-kept"),
    pytest.param(JOIN, "s = ''.join([\n    c  # each\n    for c in cs\n])\n",
                 "s = ''.join(\n    c  # each\n    for c in cs\n)\n", id="join-multiline"),
    pytest.param(DICT_ZIP, "d = {k: v for k, v in zip(keys, values)}\n",
                 "d = dict(zip(keys, values))\n", id="dict-zip"),
    pytest.param(MAP_FILTER, "ys = list(map(lambda s: s.strip(), lines))\n",
                 "ys = list(s.strip() for s in lines)\n", id="map"),
    pytest.param(MAP_FILTER, "ys = filter(lambda x: a if x else b, c if d else e)\n",
                 "ys = (x for x in (c if d else e) if (a if x else b))\n",
                 id="filter-bracketed-operands"),
    pytest.param(MAP_FILTER, "ys = map(lambda x: x,\n         xs)  # all\n",
                 "ys = (x for x in xs)  # all\n", id="map-multiline"),
    pytest.param(LEN_OF, "n = len([(x) for x in xs if x])\n", "n = sum(1 for x in xs if x)\n",
                 id="len-bracketed-element"),
    pytest.param(LEN_OF, "n = len([x  # each\n         for x in xs])\n",
                 "n = sum(1  # each\n         for x in xs)\n", id="len-multiline"),
    pytest.param(COLLECTION, "d = dict([(k, 1) for k in ks])\n", "d = dict((k, 1) for k in ks)\n",
                 id="collection"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source, changes", [
    pytest.param("r = max([a for a in xs], [b for b in xs[1:]])\n", False, id="max-of-two-lists"),
    pytest.param("r = sum([[a] for a in xs], [b for b in xs])\n", True, id="sum-with-list-start"),
    pytest.param("r = list(filter(lambda x: x if x > 1 else 0, xs))\n", True,
                 id="filter-conditional"),
    pytest.param("r = len([(x) for x in xs if x % 2])\n", True, id="len-bracketed-element"),
    pytest.param("r = {k: v for k, v in zip(xs, xs[::-1])}\n", True, id="dict-zip"),
])
def test_fix_keeps_result(source, changes):
    fixed = fixed_by(FAMILY, source, changes)
    for xs in ([3, 1, 2], [0, 5], []):
        before, after = {"xs": list(xs)}, {"xs": list(xs)}
        exec(source, {}, before)
        exec(fixed, {}, after)
        assert before["r"] == after["r"], (xs, fixed)
