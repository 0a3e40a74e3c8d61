"""Loop body and assignment rules: string +=, double dict lookups, manual
append loops, open() outside with, non-augmented assignments, `if not`
defaults, nested with, functions defined in loops and list concatenation in
loops."""


import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, miss_cases, summary

STR_CONCAT, DICT_LOOKUP, APPEND_LOOP, OPEN_CALL = "CPV009", "CPV031", "CPV043", "CPV045"
AUGMENT, OR_DEFAULT, NESTED_WITH, DEF_IN_LOOP, LIST_CONCAT = (
    "CPV049", "CPV054", "CPV056", "CPV066", "CPV132")

STR_CONCAT_MESSAGE = "Use 'str.join()' instead of string concatenation in a loop"
APPEND_LOOP_MESSAGE = "Use a comprehension instead of a manual for loop with .append()"
OPEN_MESSAGE = "Use 'with open(...) as f:' to ensure the file is properly closed"
NESTED_WITH_MESSAGE = (
    "Nested 'with' statements can be combined into a single 'with A() as a, B() as b:'")


def lookup_message(d, k):
    return f"Use '{d}.get({k})' instead of '{d}[{k}]' to avoid a double dict lookup"


def augment_message(t):
    return f"Use '{t}+=' instead of '{t} = {t}' for augmented assignment"


def default_message(a, w):
    return f"Use '{a} = {a} or {w}' instead of 'if not {a}: {a} = {w}'"


def def_message(name):
    return f"Function '{name}' defined inside a loop, consider moving it outside"


def concat_message(t):
    return f"'{t} = {t} + [...]' in a loop is O(n^2); use '{t}.append()' / '{t}.extend()'"


CASES = [  # (code, source, expected [(message, position, fix or None)])
    # --- s += name / s += str(x), wherever it stands and whatever the types.
    pytest.param(STR_CONCAT, "s += name\n", [(STR_CONCAT_MESSAGE, (0, 0, 0, 9), None)],
                 id="str-concat-name-at-module-level"),
    pytest.param(STR_CONCAT, "for x in xs:\n    s += x\n",
                 [(STR_CONCAT_MESSAGE, (1, 4, 1, 10), None)], id="str-concat-in-loop"),
    pytest.param(STR_CONCAT, "total += n\n", [(STR_CONCAT_MESSAGE, (0, 0, 0, 10), None)],
                 id="str-concat-types-play-no-part"),
    pytest.param(STR_CONCAT, "s += str(n, 'ascii')\n",
                 [(STR_CONCAT_MESSAGE, (0, 0, 0, 20), None)], id="str-concat-str-call"),
    *miss_cases(STR_CONCAT, [
        ("str-concat-constant", "s += 'x'\n"),
        ("str-concat-other-call", "s += f(x)\n"),
        ("str-concat-attribute-str", "s += builtins.str(x)\n"),
        ("str-concat-attribute-value", "s += x.y\n"),
        ("str-concat-other-operator", "s -= n\n"),
        ("str-concat-plain-assignment", "s = s + n\n"),
    ]),

    # --- if k in d: return d[k] / v = d[k]; the key compared as written.
    pytest.param(DICT_LOOKUP, "def f(k, **d):\n    if k in d:\n        return d[k]\n",
                 [(lookup_message("d", "k"), (2, 15, 2, 19), (45, 49, "d.get(k)"))],
                 id="lookup-return"),
    pytest.param(DICT_LOOKUP, "if k in d:\n    v = d[k]\nd = {}\n",
                 [(lookup_message("d", "k"), (1, 8, 1, 12), (19, 23, "d.get(k)"))],
                 id="lookup-assign"),
    pytest.param(DICT_LOOKUP, "if key(x) in d:\n    v = d[key(x)]\nd = dict()\n",
                 [(lookup_message("d", "key(x)"), (1, 8, 1, 17), (24, 33, "d.get(key(x))"))],
                 id="lookup-call-key"),
    pytest.param(DICT_LOOKUP, "if (k) in d:\n    v = d[ k ]\nd = {}\n",
                 [(lookup_message("d", "k"), (1, 8, 1, 14), (21, 27, "d.get(k)"))],
                 id="lookup-brackets-and-blanks-outside-key"),
    # `yield` needs its own parentheses as a call argument.
    pytest.param(DICT_LOOKUP, "def f(**d):\n    if (yield) in d:\n        return d[(yield)]\n",
                 [(lookup_message("d", "yield"), (2, 15, 2, 25), (48, 58, "d.get((yield))"))],
                 id="lookup-yield-key-keeps-parentheses"),
    *miss_cases(DICT_LOOKUP, [
        ("lookup-else-present", "if k in d:\n    v = d[k]\nelse:\n    v = 0\n"),
        ("lookup-not-in", "def f(k, d):\n    if k not in d:\n        return d[k]\n"),
        ("lookup-container-not-a-name",
         "def f(k):\n    if k in self.d:\n        return self.d[k]\n"),
        ("lookup-other-key", "if k in d:\n    v = d[j]\n"),
        ("lookup-key-spelled-differently", "if k+1 in d:\n    v = d[k + 1]\n"),
        ("lookup-other-dict", "if k in d:\n    v = e[k]\n"),
        ("lookup-two-statements", "if k in d:\n    v = d[k]\n    w = 1\n"),
        ("lookup-annotated-assign", "if k in d:\n    v: int = d[k]\n"),
        ("lookup-lookup-inside-call", "if k in d:\n    v = f(d[k])\n"),
        ("lookup-chained-compare", "if k in d in e:\n    v = d[k]\n"),
    ]),

    # --- out = [] then a for loop that only appends/extends out.
    pytest.param(APPEND_LOOP, "out = []\nfor x in xs:\n    out.append(f(x))\n",
                 [(APPEND_LOOP_MESSAGE, (1, 0, 2, 20), None)], id="append-loop"),
    pytest.param(APPEND_LOOP, "out = []\nfor x in xs:\n    out.append(x)\n    out.extend(x)\n",
                 [(APPEND_LOOP_MESSAGE, (1, 0, 3, 17), None)], id="append-loop-mixed-extend"),
    pytest.param(APPEND_LOOP,
                 "def g(xs):\n    out = []\n    for x in xs:\n        out.append(x)\n"
                 "    return out\n",
                 [(APPEND_LOOP_MESSAGE, (2, 4, 3, 21), None)], id="append-loop-in-function"),
    pytest.param(APPEND_LOOP, "out = []\nout = None\nfor x in xs:\n    out.append(x)\n",
                 [(APPEND_LOOP_MESSAGE, (2, 0, 3, 17), None)],
                 id="append-loop-later-rebinding-keeps-name"),
    pytest.param(APPEND_LOOP, "def g():\n    out = []\nfor x in xs:\n    out.append(x)\n",
                 [(APPEND_LOOP_MESSAGE, (2, 0, 3, 17), None)],
                 id="append-loop-name-from-function-body-stays"),
    *miss_cases(APPEND_LOOP, [
        ("append-loop-body-is-if", "out = []\nfor x in xs:\n    if x:\n        out.append(x)\n"),
        ("append-loop-def-empties-names",
         "out = []\ndef g(): pass\nfor x in xs:\n    out.append(x)\n"),
        ("append-loop-class-empties-names",
         "out = []\nclass K:\n    pass\nfor x in xs:\n    out.append(x)\n"),
        ("append-loop-else-branch", "out = []\nfor x in xs:\n    out.append(x)\nelse:\n    pass\n"),
        ("append-loop-async-for",
         "async def g():\n    out = []\n    async for x in xs:\n        out.append(x)\n"),
        ("append-loop-while", "out = []\nwhile c:\n    out.append(x)\n"),
        ("append-loop-other-name", "out = []\nfor x in xs:\n    other.append(x)\n"),
        ("append-loop-two-lists",
         "a = []\nb = []\nfor x in xs:\n    a.append(x)\n    b.append(x)\n"),
        ("append-loop-not-empty-list", "out = [0]\nfor x in xs:\n    out.append(x)\n"),
        ("append-loop-list-call", "out = list()\nfor x in xs:\n    out.append(x)\n"),
        ("append-loop-two-targets", "out = acc = []\nfor x in xs:\n    out.append(x)\n"),
        ("append-loop-other-method", "out = []\nfor x in xs:\n    out.add(x)\n"),
        ("append-loop-attribute-receiver", "out = []\nfor x in xs:\n    self.out.append(x)\n"),
        ("append-loop-no-list-recorded", "for x in xs:\n    out.append(x)\n"),
    ]),

    # --- open() as an assigned value or a bare statement.
    pytest.param(OPEN_CALL, "f = open(p)\n", [(OPEN_MESSAGE, (0, 4, 0, 11), None)],
                 id="open-assigned"),
    pytest.param(OPEN_CALL, "open(p, 'w')\n", [(OPEN_MESSAGE, (0, 0, 0, 12), None)],
                 id="open-bare-statement"),
    pytest.param(OPEN_CALL, "a = b = open(p)\n", [(OPEN_MESSAGE, (0, 8, 0, 15), None)],
                 id="open-any-targets"),
    *miss_cases(OPEN_CALL, [
        ("open-inside-expression", "data = open(p).read()\n"),
        ("open-in-with", "with open(p) as f:\n    pass\n"),
        ("open-annotated-assign", "f: IO = open(p)\n"),
        ("open-returned", "def g(p):\n    return open(p)\n"),
        ("open-attribute-call", "f = io.open(p)\n"),
    ]),

    # --- x = x <op> y with the target as the left operand.
    pytest.param(AUGMENT, "x = x + 1\n", [(augment_message("x"), (0, 0, 0, 9), (0, 9, "x += 1"))],
                 id="augment-add"),
    pytest.param(AUGMENT, "x = x - 1\n", [(augment_message("x"), (0, 0, 0, 9), (0, 9, "x -= 1"))],
                 id="augment-message-says-plus-for-every-operator"),
    pytest.param(AUGMENT, "x = x + y * 2\ny: int\n",
                 [(augment_message("x"), (0, 0, 0, 13), (0, 13, "x += y * 2"))],
                 id="augment-tighter-right-operand"),
    pytest.param(AUGMENT, "x = x - (a - b)\na: int\nb: int\n",
                 [(augment_message("x"), (0, 0, 0, 15), (0, 15, "x -= a - b"))],
                 id="augment-right-operand-taken-whole"),
    # The right operand leaves the brackets that allowed its line break, and
    # `+=` refuses a bare `:=`.
    pytest.param(AUGMENT, "x = x + (a +\n     b)\na: int\nb: int\n",
                 [(augment_message("x"), (0, 0, 1, 7), (0, 20, "x += (a +\n     b)"))],
                 id="augment-multiline-operand-keeps-parentheses"),
    pytest.param(AUGMENT, "x = x + (y := 2)\n",
                 [(augment_message("x"), (0, 0, 0, 16), (0, 16, "x += (y := 2)"))],
                 id="augment-walrus-operand-keeps-parentheses"),
    pytest.param(AUGMENT, "def f():\n    n = n + (yield)\n",
                 [(augment_message("n"), (1, 4, 1, 19), None)],
                 id="augment-yield-operand-of-unknown-type"),
    *miss_cases(AUGMENT, [
        ("augment-target-on-right", "x = 1 + x\n"),
        ("augment-attribute-target", "self.x = self.x + 1\n"),
        ("augment-two-targets", "x = y = x + 1\n"),
        ("augment-matmul", "x = x @ m\n"),
        ("augment-other-left", "x = y + 1\n"),
        ("augment-left-is-binop", "x = x * 2 + 1\n"),
        ("augment-already-augmented", "x += 1\n"),
        ("augment-annotated", "x: int = x + 1\n"),
    ]),

    # --- if not A: A = W, with A compared as written.
    pytest.param(OR_DEFAULT, "if not x:\n    x = 5\n",
                 [(default_message("x", "5"), (0, 0, 1, 9), (0, 19, "x = x or 5"))],
                 id="default-name"),
    pytest.param(OR_DEFAULT, "if not self.cache:\n    self.cache = {}\n",
                 [(default_message("self.cache", "{}"), (0, 0, 1, 19), None)],
                 id="default-attribute-no-fix"),
    pytest.param(OR_DEFAULT, "if not d[k]:\n    d[k] = []\n",
                 [(default_message("d[k]", "[]"), (0, 0, 1, 13), None)], id="default-subscript-no-fix"),
    # An elif must stay in its chain: outside it the default would always run.
    pytest.param(OR_DEFAULT, "if a:\n    pass\nelif not x:\n    x = 5\n",
                 [(default_message("x", "5"), (2, 0, 3, 9), (15, 36, "else:\n    x = x or 5"))],
                 id="default-elif-becomes-else"),
    # The value lands after `or`: forms that bind looser keep their meaning in
    # parentheses, and so does a line break.
    pytest.param(OR_DEFAULT, "if not x:\n    x = a if c else b\n",
                 [(default_message("x", "a if c else b"), (0, 0, 1, 21),
                   (0, 31, "x = x or (a if c else b)"))], id="default-conditional-value"),
    pytest.param(OR_DEFAULT, "if not f:\n    f = lambda: 0\n",
                 [(default_message("f", "lambda: 0"), (0, 0, 1, 17),
                   (0, 27, "f = f or (lambda: 0)"))], id="default-lambda-value"),
    pytest.param(OR_DEFAULT, "if not t:\n    t = 1, 2\n",
                 [(default_message("t", "1, 2"), (0, 0, 1, 12), (0, 22, "t = t or (1, 2)"))],
                 id="default-bare-tuple-value"),
    pytest.param(OR_DEFAULT, "if not x:\n    x = (a +\n         b)\n",
                 [(default_message("x", "a +\n         b"), (0, 0, 2, 11),
                   (0, 34, "x = x or (a +\n         b)"))], id="default-multiline-value"),
    pytest.param(OR_DEFAULT, "if not x:\n    x = a and b\n",
                 [(default_message("x", "a and b"), (0, 0, 1, 15), (0, 25, "x = x or a and b"))],
                 id="default-and-value-stays-bare"),
    *miss_cases(OR_DEFAULT, [
        ("default-other-target", "if not x:\n    y = 5\n"),
        ("default-else-present", "if not x:\n    x = 5\nelse:\n    x = 6\n"),
        ("default-two-statements", "if not x:\n    x = 5\n    y = 1\n"),
        ("default-test-not-negated", "if x:\n    x = 5\n"),
        ("default-augmented", "if not x:\n    x += 5\n"),
        ("default-two-targets", "if not x:\n    x = y = 5\n"),
        ("default-spelled-differently", "if not d[ k ]:\n    d[k] = 1\n"),
        ("default-negated-call", "if not f(x):\n    x = 5\n"),
    ]),

    # --- a with whose whole body is another with.
    pytest.param(NESTED_WITH, "with a:\n    with b:\n        pass\n",
                 [(NESTED_WITH_MESSAGE, (0, 0, 2, 12), None)], id="nested-with"),
    pytest.param(NESTED_WITH, "with a:\n    with b:\n        with c:\n            pass\n",
                 [(NESTED_WITH_MESSAGE, (0, 0, 3, 16), None),
                  (NESTED_WITH_MESSAGE, (1, 4, 3, 16), None)], id="nested-with-three-levels"),
    *miss_cases(NESTED_WITH, [
        ("nested-with-two-statements", "with a:\n    with b:\n        pass\n    x()\n"),
        ("nested-with-async-inner",
         "async def f():\n    with a:\n        async with b:\n            pass\n"),
        ("nested-with-async-outer",
         "async def f():\n    async with a:\n        with b:\n            pass\n"),
        ("nested-with-if-between", "with a:\n    if c:\n        with b:\n            pass\n"),
        ("nested-with-combined", "with a, b:\n    pass\n"),
    ]),

    # --- function definitions found in a loop's bodies.
    pytest.param(DEF_IN_LOOP, "for x in xs:\n    def f(): pass\n",
                 [(def_message("f"), (1, 4, 1, 17), None)], id="def-in-for"),
    pytest.param(DEF_IN_LOOP, "while c:\n    async def g(): pass\n",
                 [(def_message("g"), (1, 4, 1, 23), None)], id="async-def-in-while"),
    pytest.param(DEF_IN_LOOP, "for x in xs:\n    @dec\n    def f(): pass\n",
                 [(def_message("f"), (2, 4, 2, 17), None)], id="def-decorated-starts-at-def"),
    pytest.param(DEF_IN_LOOP, "for x in xs:\n    for y in ys:\n        def f(): pass\n",
                 [(def_message("f"), (2, 8, 2, 21), None)], id="def-reported-by-innermost-loop"),
    pytest.param(DEF_IN_LOOP, "for x in xs:\n    pass\nelse:\n    def f(): pass\n",
                 [(def_message("f"), (3, 4, 3, 17), None)], id="def-in-else-branch"),
    pytest.param(DEF_IN_LOOP, "for x in xs:\n    def f():\n        def g(): pass\n",
                 [(def_message("f"), (1, 4, 2, 21), None)], id="def-body-not-searched"),
    pytest.param(DEF_IN_LOOP,
                 "for x in xs:\n    if c:\n        def a(): pass\n"
                 "    else:\n        def b(): pass\n"
                 "    with m:\n        def c(): pass\n    def d(): pass\n",
                 [(def_message("a"), (2, 8, 2, 21), None), (def_message("b"), (4, 8, 4, 21), None),
                  (def_message("c"), (6, 8, 6, 21), None), (def_message("d"), (7, 4, 7, 17), None)],
                 id="def-search-order-through-if-and-with"),
    pytest.param(DEF_IN_LOOP,
                 "while c:\n    try:\n        def a(): pass\n    except E:\n        def b(): pass\n"
                 "    except F:\n        def c(): pass\n    else:\n        def d(): pass\n"
                 "    finally:\n        def e(): pass\n",
                 [(def_message(n), (2 * i + 2, 8, 2 * i + 2, 21), None)
                  for i, n in enumerate("abcde")], id="def-search-order-through-try"),
    # Also searched: async with, try* and match case bodies.
    pytest.param(DEF_IN_LOOP,
                 "async def g():\n    async for x in xs:\n        async with m:\n"
                 "            def f(): pass\n",
                 [(def_message("f"), (3, 12, 3, 25), None)], id="def-in-async-with"),
    pytest.param(DEF_IN_LOOP,
                 "for x in xs:\n    try:\n        pass\n    except* E:\n        def f(): pass\n",
                 [(def_message("f"), (4, 8, 4, 21), None)], id="def-in-try-star"),
    pytest.param(DEF_IN_LOOP,
                 "for x in xs:\n    match x:\n        case 1:\n            def f(): pass\n",
                 [(def_message("f"), (3, 12, 3, 25), None)], id="def-in-match-case"),
    *miss_cases(DEF_IN_LOOP, [
        ("def-class-not-searched", "while c:\n    class K:\n        def m(self): pass\n"),
        ("def-outside-loop", "def f(): pass\nfor x in xs:\n    f()\n"),
        ("def-lambda-is-not-a-def", "for x in xs:\n    f = lambda: x\n"),
    ]),

    # --- T = T + [...] found in a loop body.
    pytest.param(LIST_CONCAT, "def f():\n    for x in xs:\n        items = items + [x]\n",
                 [(concat_message("items"), (2, 8, 2, 27), (34, 53, "items.append(x)"))],
                 id="concat-one-element-appends"),
    pytest.param(LIST_CONCAT,
                 "def f():\n    for x in xs:\n        items = items + []\n        use(x)\n",
                 [(concat_message("items"), (2, 8, 2, 26), (34, 52, "items.extend([])"))],
                 id="concat-empty-list-extends"),
    pytest.param(LIST_CONCAT, "def f():\n    while c:\n        items = items + [a, b]\n",
                 [(concat_message("items"), (2, 8, 2, 30), (30, 52, "items.extend([a, b])"))],
                 id="concat-two-elements-extend"),
    # A starred element adds any number of items; `yield` needs its brackets.
    pytest.param(LIST_CONCAT, "def f():\n    for x in xs:\n        items = items + [*x]\n",
                 [(concat_message("items"), (2, 8, 2, 28), (34, 54, "items.extend([*x])"))],
                 id="concat-starred-element-extends"),
    pytest.param(LIST_CONCAT, "def g(xs):\n    for x in xs:\n        r = r + [(yield)]\n",
                 [(concat_message("r"), (2, 8, 2, 25), (36, 53, "r.append((yield))"))],
                 id="concat-yield-element-keeps-parentheses"),
    pytest.param(LIST_CONCAT,
                 "def f():\n    for x in xs:\n        items = items + [f(x,\n                          y)]\n",
                 [(concat_message("items"), (2, 8, 3, 29),
                   (34, 85, "items.append(f(x,\n                          y))"))],
                 id="concat-multiline-element"),
    pytest.param(LIST_CONCAT,
                 "def f():\n    for x in xs:\n        if x:\n            a = a + [x]\n        else:\n"
                 "            b = b + [x]\n        with m:\n            c = c + [x]\n",
                 [(concat_message("a"), (3, 12, 3, 23), (52, 63, "a.append(x)")),
                  (concat_message("b"), (5, 12, 5, 23), (90, 101, "b.append(x)")),
                  (concat_message("c"), (7, 12, 7, 23), (130, 141, "c.append(x)"))],
                 id="concat-search-order-through-if-and-with"),
    pytest.param(LIST_CONCAT,
                 "def f():\n    for x in xs:\n        for y in ys:\n            items = items + [y]\n",
                 [(concat_message("items"), (3, 12, 3, 31), (59, 78, "items.append(y)"))],
                 id="concat-reported-by-innermost-loop"),
    *miss_cases(LIST_CONCAT, [
        ("concat-outside-loop", "items = items + [x]\n"),
        ("concat-else-branch-not-searched",
         "for x in xs:\n    pass\nelse:\n    items = items + [x]\n"),
        ("concat-in-def-not-searched", "for x in xs:\n    def f():\n        items = items + [x]\n"),
        ("concat-other-left", "for x in xs:\n    items = other + [x]\n"),
        ("concat-list-on-left", "for x in xs:\n    items = [x] + items\n"),
        ("concat-tuple", "for x in xs:\n    items = items + (x,)\n"),
        ("concat-comprehension", "for x in xs:\n    items = items + [y for y in x]\n"),
        ("concat-augmented", "for x in xs:\n    items += [x]\n"),
        ("concat-attribute-target", "for x in xs:\n    self.items = self.items + [x]\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


OPERATORS = ["+", "-", "*", "/", "%", "**", "<<", ">>", "|", "^", "&", "//"]


@pytest.mark.parametrize("op", OPERATORS)
def test_augment_every_operator(op):
    statement = f"n = n {op} k"
    [finding] = findings_of(AUGMENT, f"{statement}\nk: int\n")
    assert finding["message"] == augment_message("n")
    assert finding["fix"] == {"start": 0, "end": len(statement), "replacement": f"n {op}= k"}


def test_concatenation_in_loop_also_matches_augment_on_the_same_range():
    source = "def f():\n    for x in xs:\n        items = items + [x]\n"
    [augment] = findings_of(AUGMENT, source)
    [concat] = findings_of(LIST_CONCAT, source)
    assert summary(augment)[1] == summary(concat)[1] == (2, 8, 2, 27)
    assert (augment["fix"]["start"], augment["fix"]["end"]) == (34, 53)
    assert augment["fix"]["replacement"] == "items += [x]"
    assert (concat["fix"]["start"], concat["fix"]["end"]) == (34, 53)
    # The loop's finding is pushed while the loop is checked, before the walk
    # reaches the assignment, so it comes first and its fix is the one applied.
    codes = [f["code"] for f in _core.analyze_code(source) if f["code"] in (AUGMENT, LIST_CONCAT)]
    assert codes == [LIST_CONCAT, AUGMENT]
    fixes = [f["fix"] for f in _core.analyze_code(source) if f["code"] in (AUGMENT, LIST_CONCAT)]
    assert _core.apply_fixes(source,
                             fixes) == "def f():\n    for x in xs:\n        items.append(x)\n"


@pytest.mark.parametrize("code", [DEF_IN_LOOP, LIST_CONCAT])
def test_search_survives_deep_nesting(code):
    # Each level leaves its else body pending while the search goes down the
    # if body, so the work list grows past what it keeps inline and drains in
    # order: the innermost statement first, then the loop's own tail.
    depth = 40
    lines = ["for x in xs:"]
    lines += ["    " * level + "if c:" for level in range(1, depth + 1)]
    inner = "    " * (depth + 1)
    lines += [inner + "def f(): pass", inner + "items = items + [x]"]
    for level in range(depth, 0, -1):
        lines += ["    " * level + "else:", "    " * (level + 1) + "pass"]
    lines += ["    def g(): pass", "    other = other + [x]"]
    source = "\n".join(lines) + "\n"
    shift = 1 if code == LIST_CONCAT else 0
    found = [(f["line"], f["col"]) for f in findings_of(code, source)]
    assert found == [(depth + 1 + shift, 4 * (depth + 1)), (3 * depth + 3 + shift, 4)]


def test_append_names_are_kept_per_analysis():
    # A name recorded by one call is not seen by the next.
    _core.analyze_code("out = []\n")
    assert findings_of(APPEND_LOOP, "for x in xs:\n    out.append(x)\n") == []


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(DICT_LOOKUP, "def f(k, **d):\n    if k in d:\n        return d[k]\n",
                 "def f(k, **d):\n    if k in d:\n        return d.get(k)\n", id="lookup"),
    pytest.param(DICT_LOOKUP, "def f(**d):\n    if (yield) in d:\n        return d[(yield)]\n",
                 "def f(**d):\n    if (yield) in d:\n        return d.get((yield))\n",
                 id="lookup-yield-key"),
    pytest.param(AUGMENT, "x = x ** 2\n", "x **= 2\n", id="augment-power"),
    pytest.param(AUGMENT, "x = x + (a +\n     b)  # total\na: int\nb: int\n",
                 "x += (a +\n     b)  # total\na: int\nb: int\n",
                 id="augment-multiline"),
    pytest.param(AUGMENT, "x = x + (y := 2); z = 1\n", "x += (y := 2); z = 1\n",
                 id="augment-walrus"),
    # Only a line break outside the operand's own brackets and strings needs
    # the parentheses back.
    pytest.param(AUGMENT, "x = x + int(a,\n            b)\n", "x += int(a,\n            b)\n",
                 id="augment-break-inside-call-stays-bare"),
    pytest.param(AUGMENT, 'x = x + """a\nb"""\n', 'x += """a\nb"""\n',
                 id="augment-break-inside-string-stays-bare"),
    pytest.param(AUGMENT, "x = x + (a  # note\n         + b)\na: int\nb: int\n",
                 "x += (a  # note\n         + b)\na: int\nb: int\n",
                 id="augment-comment-keeps-parentheses"),
    pytest.param(AUGMENT, "x = x + (a \\\n         + b)\na: int\nb: int\n",
                 "x += a \\\n         + b\na: int\nb: int\n",
                 id="augment-continuation-stays-bare"),
    pytest.param(AUGMENT, "x = x + (a + f'{b}'\n         + c)\na: str\nb: str\nc: str\n",
                 "x += (a + f'{b}'\n         + c)\na: str\nb: str\nc: str\n",
                 id="augment-fstring-line-break-wraps"),
    pytest.param(AUGMENT, "x = x + (a + '('\n         + c)\na: str\nb: str\nc: str\n",
                 "x += (a + '('\n         + c)\na: str\nb: str\nc: str\n",
                 id="augment-bracket-in-string"),
    pytest.param(AUGMENT, "x = x + ('a\\')' +\n         b)\na: str\nb: str\nc: str\n",
                 "x += ('a\\')' +\n         b)\na: str\nb: str\nc: str\n",
                 id="augment-escaped-quote-in-string"),
    pytest.param(AUGMENT, "x = x + ('''(''' +\n         b)\na: str\nb: str\nc: str\n",
                 "x += ('''(''' +\n         b)\na: str\nb: str\nc: str\n",
                 id="augment-triple-quoted-bracket"),
    pytest.param(OR_DEFAULT, "if not cache:\n    cache = {}\n", "cache = cache or {}\n",
                 id="default"),
    pytest.param(OR_DEFAULT, "if a:\n    pass\nelif not x:\n    x = 5\nprint(x)\n",
                 "if a:\n    pass\nelse:\n    x = x or 5\nprint(x)\n", id="default-elif"),
    pytest.param(OR_DEFAULT, "def f(x):\n    if not x:\n        x = lambda: 0\n    return x\n",
                 "def f(x):\n    x = x or (lambda: 0)\n    return x\n", id="default-lambda"),
    pytest.param(OR_DEFAULT, "if not x:\n    x = a if c else b\n", "x = x or (a if c else b)\n",
                 id="default-conditional"),
    pytest.param(OR_DEFAULT, "if not t:\n    t = 1, 2\n", "t = t or (1, 2)\n",
                 id="default-tuple"),
    pytest.param(OR_DEFAULT, "if not x:\n    x = (a +\n         b)\n",
                 "x = x or (a +\n         b)\n", id="default-multiline"),
    pytest.param(OR_DEFAULT, "if not t:\n    t = (1, 2)\n", "t = t or (1, 2)\n",
                 id="default-parenthesized-tuple-stays"),
    pytest.param(OR_DEFAULT, "if not t:\n    t = (a), (b)\n", "t = t or ((a), (b))\n",
                 id="default-bare-tuple-of-parenthesized-items"),
    pytest.param(OR_DEFAULT, "if not t:\n    t = a, f(b)\n", "t = t or (a, f(b))\n",
                 id="default-bare-tuple-ending-in-call"),
    pytest.param(OR_DEFAULT, "if not x:\n    x = f(a,\n          b)\n",
                 "x = x or f(a,\n          b)\n", id="default-break-inside-call"),
    pytest.param(LIST_CONCAT, "def f():\n    for x in xs:\n        items = items + [x]\n",
                 "def f():\n    for x in xs:\n        items.append(x)\n", id="concat-append"),
    pytest.param(LIST_CONCAT, "def f():\n    for x in xs:\n        items = items + [a, b]\n",
                 "def f():\n    for x in xs:\n        items.extend([a, b])\n", id="concat-extend"),
    pytest.param(LIST_CONCAT, "def f():\n    for x in xs:\n        items = items + [*x]\n",
                 "def f():\n    for x in xs:\n        items.extend([*x])\n", id="concat-starred"),
    pytest.param(LIST_CONCAT, "def g(xs):\n    for x in xs:\n        r = r + [(yield)]\n",
                 "def g(xs):\n    for x in xs:\n        r.append((yield))\n", id="concat-yield"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


@pytest.mark.parametrize("source, namespace, name, expected", [
    pytest.param("x = None\nif not x:\n    x = 1 if c else 2\n", {"c": False}, "x", 2,
                 id="conditional-value"),
    pytest.param("x = 3\nif a:\n    pass\nelif not x:\n    x = 5\n", {"a": True}, "x", 3,
                 id="elif-keeps-its-branch"),
    pytest.param("t = ()\nif not t:\n    t = 1, 2\n", {}, "t", (1, 2), id="tuple-value"),
])
def test_default_fix_keeps_result(source, namespace, name, expected):
    before, after = dict(namespace), dict(namespace)
    exec(source, before)
    exec(fixed_by(OR_DEFAULT, source), after)
    assert before[name] == after[name] == expected
