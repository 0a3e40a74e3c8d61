"""Sorting idioms: list()/tuple() before sorted()/reversed(), sorted()[0] and
[-1], sorted().sort(), reversed(sorted()) and a sliced full sort."""

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, miss_cases, summary

CONVERSION, SORTED_MIN, SORTED_MAX, SORT_AGAIN, REVERSED_SORTED, SORTED_SLICE = (
    "CPV026", "CPV046", "CPV047", "CPV060", "CPV085", "CPV134")
FAMILY = {CONVERSION, SORTED_MIN, SORTED_MAX, SORT_AGAIN, REVERSED_SORTED, SORTED_SLICE}

MIN_MESSAGE = "Use 'min(...)' instead of 'sorted(...)[0]' for O(n) minimum"
MAX_MESSAGE = "Use 'max(...)' instead of 'sorted(...)[-1]' for O(n) maximum"
REVERSED_MESSAGE = "Use 'sorted(x, reverse=True)' instead of 'reversed(sorted(x))'"
SMALLEST = ("Slicing a full sort is O(n log n); use 'heapq.nsmallest(k, x)' for an O(n log k) "
            "partial sort")
LARGEST = ("Slicing a full sort is O(n log n); use 'heapq.nlargest(k, x)' for an O(n log k) "
           "partial sort")


def conversion_message(inner, outer, argument):
    return f"Remove redundant {inner}() call: use '{outer}({argument})' instead"


def sort_again_message(replacement):
    return f"Use '{replacement}' instead of 'sorted(...).sort()'"


def at(source, snippet, message, replacement=None):
    """One finding over `snippet` on the first line; its fix, if any, replaces it."""
    start = source.index(snippet)
    end = start + len(snippet)
    fix = (start, end, replacement) if replacement is not None else None
    return [(message, (0, start, 0, end), fix)]


def hits(code, rows):
    """Rows of (id, source, message, replacement or None) over the whole line."""
    return [pytest.param(code, src, at(src, src.rstrip("\n"), msg, repl), id=name)
            for name, src, msg, repl in rows]


CASES = [
    # --- list()/tuple() inside sorted()/reversed().
    *hits(CONVERSION, [
        ("sorted-list", "sorted(list(items))\n", conversion_message("list", "sorted", "items"),
         "sorted(items)"),
        ("sorted-tuple-expression", "sorted(tuple(a + b))\n",
         conversion_message("tuple", "sorted", "a + b"), "sorted(a + b)"),
        ("sorted-list-of-generator", "sorted(list(x for x in y))\n",
         conversion_message("list", "sorted", "(x for x in y)"), "sorted((x for x in y))"),
        ("inner-keywords-not-examined", "sorted(list(xs, **k))\n",
         conversion_message("list", "sorted", "xs"), "sorted(xs)"),
        # The order-deciding arguments of the outer call are kept.
        ("outer-key-kept", "sorted(list(a), key=f)\n", conversion_message("list", "sorted", "a"),
         "sorted(a, key=f)"),
        ("outer-arguments-kept-past-parens", "sorted((list(a)), key=f, reverse=True)\n",
         conversion_message("list", "sorted", "a"), "sorted(a, key=f, reverse=True)"),
        # reversed() needs a sequence: reversed(re.finditer(...)) would raise.
        ("reversed-reported-without-fix", "reversed(tuple(xs))\n",
         conversion_message("tuple", "reversed", "xs"), None),
    ]),
    pytest.param(CONVERSION, "def g():\n    return sorted(list((yield)))\n",
                 [(conversion_message("list", "sorted", "(yield)"), (1, 11, 1, 32),
                   (20, 41, "sorted((yield))"))], id="yield-argument-keeps-brackets"),
    pytest.param(CONVERSION, "y = sorted(list(\n    items))\n",
                 [(conversion_message("list", "sorted", "items"), (0, 4, 1, 11),
                   (4, 28, "sorted(items)"))], id="multiline-position"),
    *miss_cases(CONVERSION, [
        ("list-without-argument", "sorted(list())\n"),
        ("list-two-arguments", "sorted(list(a, b))\n"),
        ("set-is-not-a-copy", "sorted(set(xs))\n"),
        ("attribute-outer", "builtins.sorted(list(xs))\n"),
        ("attribute-inner", "sorted(builtins.list(xs))\n"),
        ("conversion-not-first", "sorted(xs, list(ys))\n"),
        ("other-outer", "min(list(xs))\n"),
    ]),

    # --- sorted(...)[0] and sorted(...)[-1].
    *hits(SORTED_MIN, [
        ("min-keeps-arguments", "sorted(xs, key=f)[0]\n", MIN_MESSAGE, "min(xs, key=f)"),
        ("min-no-arguments", "sorted()[0]\n", MIN_MESSAGE, "min()"),
        ("min-zero-in-hex", "sorted(xs)[0x0]\n", MIN_MESSAGE, "min(xs)"),
        ("min-renames-callee-only", "sorted(sorted_items)[0]\n", MIN_MESSAGE,
         "min(sorted_items)"),
        ("min-bracketed-callee", "(sorted)(xs)[0]\n", MIN_MESSAGE, "(min)(xs)"),
    ]),
    pytest.param(SORTED_MIN, "m = sorted(\n    xs,  # all\n)[0]\n",
                 [(MIN_MESSAGE, (0, 4, 2, 4), (4, 31, "min(\n    xs,  # all\n)"))],
                 id="min-multiline-keeps-comment"),
    pytest.param(SORTED_MIN, "s = f'{sorted(xs)[0]}'\n",
                 [(MIN_MESSAGE, (0, 7, 0, 20), (7, 20, "min(xs)"))], id="min-inside-fstring"),
    *hits(SORTED_MAX, [
        ("max", "sorted(xs)[-1]\n", MAX_MESSAGE, "max(xs)"),
        # Of items with equal keys [-1] takes the last, max() the first.
        ("max-with-key-no-fix", "sorted(d.items(), key=lambda kv: kv[1])[-1]\n", MAX_MESSAGE,
         None),
    ]),
    *miss_cases(SORTED_MIN, [
        ("reverse-true", "sorted(xs, reverse=True)[0]\n"),
        ("reverse-false-still-counts", "sorted(xs, reverse=False)[0]\n"),
        ("index-one", "sorted(xs)[1]\n"),
        ("bool-index", "sorted(xs)[False]\n"),
        ("float-index", "sorted(xs)[0.0]\n"),
        ("attribute-callee", "builtins.sorted(xs)[0]\n"),
    ]),
    *miss_cases(SORTED_MAX, [
        ("reverse-false", "sorted(xs, reverse=False)[-1]\n"),
        ("minus-zero", "sorted(xs)[-0]\n"),
        ("plus-one", "sorted(xs)[+1]\n"),
        ("minus-two", "sorted(xs)[-2]\n"),
        ("attribute-callee", "self.sorted(xs)[-1]\n"),
    ]),

    # --- sorted(x).sort(). Only the plain form gets a fix: arguments on
    # either call would be dropped or move onto the caller's list.
    # Only a list has the sort() that sorted() stood for.
    pytest.param(SORT_AGAIN, "sorted(items).sort()\nitems: list\n",
                 at("sorted(items).sort()\n", "sorted(items).sort()",
                    sort_again_message("items.sort()"), "items.sort()"), id="plain-name"),
    pytest.param(SORT_AGAIN, "sorted((items)).sort()\nitems = []\n",
                 at("sorted((items)).sort()\n", "sorted((items)).sort()",
                    sort_again_message("items.sort()"), "items.sort()"), id="bracketed-name"),
    *hits(SORT_AGAIN, [
        ("name-of-unknown-type", "sorted(items).sort()\n", sort_again_message("items.sort()"),
         None),
        ("keyword-shown-no-fix", "sorted(items, key=len).sort()\n",
         sort_again_message("items.sort(key=len)"), None),
        ("unpacked-keywords-shown-no-fix", "sorted(xs, **opts).sort()\n",
         sort_again_message("xs.sort(**opts)"), None),
        ("outer-arguments-not-read-no-fix", "sorted(xs).sort(reverse=True)\n",
         sort_again_message("xs.sort()"), None),
        ("keyword-spacing-normalised", "sorted(xs, key = f).sort()\n",
         sort_again_message("xs.sort(key=f)"), None),
        ("further-positional-not-shown", "sorted(xs, None, key=f).sort()\n",
         sort_again_message("xs.sort(key=f)"), None),
        # The receiver must bind tighter than `.sort`.
        ("loose-receiver-bracketed", "sorted(a + b).sort()\n",
         sort_again_message("(a + b).sort()"), None),
        ("walrus-keyword-bracketed", "sorted(xs, key=(k := f)).sort()\n",
         sort_again_message("xs.sort(key=(k := f))"), None),
    ]),
    pytest.param(SORT_AGAIN, "sorted(a\n       .b).sort()\n",
                 [(sort_again_message("(a\n       .b).sort()"), (0, 0, 1, 17), None)],
                 id="multiline-receiver-bracketed"),
    *miss_cases(SORT_AGAIN, [
        ("reverse-keyword", "sorted(xs, reverse=True).sort()\n"),
        ("no-positional", "sorted().sort()\n"),
        ("attribute-sorted", "builtins.sorted(xs).sort()\n"),
        ("other-method", "sorted(xs).copy()\n"),
        ("plain-sort", "xs.sort()\n"),
    ]),

    # --- reversed(sorted(x)).
    *hits(REVERSED_SORTED, [
        ("plain", "reversed(sorted(xs))\n", REVERSED_MESSAGE, "sorted(xs, reverse=True)"),
        # reversed() turns items with equal keys round; reverse=True does not.
        ("key-no-fix", "reversed(sorted(xs, key=f))\n", REVERSED_MESSAGE, None),
        ("generator-argument", "reversed(sorted(x for x in y))\n", REVERSED_MESSAGE,
         "sorted((x for x in y), reverse=True)"),
        # `**more` may hold a reverse of its own; reversed() takes no keyword,
        # so its keywords make the call raise and cannot be dropped.
        ("unpacked-keywords-no-fix", "reversed(sorted(xs, key = f, **more))\n",
         REVERSED_MESSAGE, None),
        ("outer-keywords-not-examined-no-fix", "reversed(sorted(xs), k=1)\n", REVERSED_MESSAGE,
         None),
    ]),
    *miss_cases(REVERSED_SORTED, [
        ("reverse-true", "reversed(sorted(xs, reverse=True))\n"),
        ("reverse-false", "reversed(sorted(xs, reverse=False))\n"),
        ("two-arguments", "reversed(sorted(xs), 1)\n"),
        ("sorted-without-argument", "reversed(sorted())\n"),
        ("attribute-sorted", "reversed(builtins.sorted(xs))\n"),
        ("attribute-reversed", "r.reversed(sorted(xs))\n"),
    ]),

    # --- Sliced full sort; the reverse keyword changes nothing.
    *hits(SORTED_SLICE, [
        ("upper-bound", "sorted(xs)[:3]\n", SMALLEST, None),
        ("lower-bound", "sorted(xs)[1:]\n", LARGEST, None),
        ("reverse-not-examined", "sorted(xs, reverse=True)[:k]\n", SMALLEST, None),
    ]),
    *miss_cases(SORTED_SLICE, [
        ("both-bounds", "sorted(xs)[2:5]\n"),
        ("no-bounds", "sorted(xs)[:]\n"),
        ("step", "sorted(xs)[:5:1]\n"),
        ("only-step", "sorted(xs)[::2]\n"),
        ("index", "sorted(xs)[0]\n"),
        ("attribute-callee", "builtins.sorted(xs)[:3]\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


def test_nested_rules_report_in_walk_order():
    source = "sorted(list(xs))[0]\n"
    got = [summary(f) for f in _core.analyze_code(source) if f["code"] in FAMILY]
    assert got == [
        (MIN_MESSAGE, (0, 0, 0, 19), (0, 19, "min(list(xs))")),
        (conversion_message("list", "sorted", "xs"), (0, 0, 0, 16), (0, 16, "sorted(xs)")),
    ]


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(CONVERSION, "for x in sorted(list(items)):\n    pass\n",
                 "for x in sorted(items):\n    pass\n", id="conversion"),
    pytest.param(CONVERSION, "r = sorted(tuple(a), key=f, reverse=True)\n",
                 "r = sorted(a, key=f, reverse=True)\n", id="conversion-keeps-key"),
    pytest.param(CONVERSION, "def g():\n    return sorted(list((yield)))\n",
                 "def g():\n    return sorted((yield))\n", id="conversion-yield"),
    pytest.param(SORTED_MIN, "lo = sorted(xs, key=f)[0]\n", "lo = min(xs, key=f)\n", id="min"),
    pytest.param(SORTED_MIN, "m = sorted(\n    xs,  # all\n)[0]\n", "m = min(\n    xs,  # all\n)\n",
                 id="min-multiline"),
    pytest.param(SORTED_MAX, "hi = -sorted(xs)[-1] ** 2\n", "hi = -max(xs) ** 2\n", id="max"),
    pytest.param(SORT_AGAIN, "items = list(r)\nif c:\n    sorted(items).sort()\n",
                 "items = list(r)\nif c:\n    items.sort()\n", id="sort-again"),
    pytest.param(REVERSED_SORTED, "for x in reversed(sorted(xs)):\n    pass\n",
                 "for x in sorted(xs, reverse=True):\n    pass\n", id="reversed-sorted"),
    pytest.param(REVERSED_SORTED, "r = reversed(sorted(\n    xs,\n    ))\n",
                 "r = sorted(xs, reverse=True)\n", id="reversed-sorted-multiline"),
    pytest.param(REVERSED_SORTED, "def g():\n    return reversed(sorted((yield)))\n",
                 "def g():\n    return sorted((yield), reverse=True)\n",
                 id="reversed-sorted-yield-argument"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source", [
    pytest.param("r = sorted(list(xs), key=lambda v: -v)\n", id="conversion-keeps-order"),
    pytest.param("r = sorted(xs, key=lambda v: v % 2)[0]\n", id="min-first-of-equals"),
    pytest.param("r = list(reversed(sorted(xs)))\n", id="reversed-sorted"),
])
def test_fix_keeps_result(source):
    fixed = fixed_by(FAMILY, source)
    for xs in ([3, -1, 2, 5, -4], [7], [-2, 2, 9]):
        before, after = {"xs": list(xs)}, {"xs": list(xs)}
        exec(source, {}, before)
        exec(fixed, {}, after)
        assert before["r"] == after["r"], (xs, fixed)
