"""Unused names and return consistency: CPV001, CPV096 and CPV105.

All three report when a scope closes. CPV001 and CPV096 span the binding's
name (an import's whole alias; a handler's name from its `except` keyword);
CPV105 stands at the function's `def` (or `async`) keyword with its end equal
to its start. None has a fix.
"""

import pytest

from coppervantage import _core

UNUSED_VARIABLE = "CPV001"
UNUSED_IMPORT = "CPV096"
INCONSISTENT_RETURN = "CPV105"
INCONSISTENT_RETURN_MESSAGE = (
    "Inconsistent return statements: mix of bare 'return' and 'return <value>' "
    "in the same function"
)


def found(source, codes):
    """(code, line, col, end_line, end_col, message) of each finding of `codes`, in order."""
    rows = []
    for finding in _core.analyze_code(source):
        if finding["code"] not in codes:
            continue
        assert "fix" not in finding, finding
        rows.append((finding["code"], finding["line"], finding["col"],
                     finding["end_line"], finding["end_col"], finding["message"]))
    return rows


def variable(name, line, col, end=None):
    """A finding that ends where `name` ends on its line unless `end` is given."""
    end_line, end_col = end or (line, col + len(name.encode()))
    return (UNUSED_VARIABLE, line, col, end_line, end_col,
            f"Variable '{name}' is assigned but never used")


def unused_import(name, line, col, end=None):
    end_line, end_col = end or (line, col + len(name.encode()))
    return (UNUSED_IMPORT, line, col, end_line, end_col, f"Import '{name}' is unused")


def inconsistent(line, col):
    return (INCONSISTENT_RETURN, line, col, line, col, INCONSISTENT_RETURN_MESSAGE)


UNUSED_VARIABLE_CASES = [
    pytest.param("x = 1\n", [variable("x", 0, 0)], id="module-binding-never-read"),
    pytest.param("x = 1\nprint(x)\n", [], id="binding-read"),
    pytest.param("x = 1\nx = 2\n", [variable("x", 0, 0), variable("x", 1, 0)],
                 id="bound-twice-reported-twice"),
    pytest.param("_cache = compute()\n", [], id="underscore-name-exempt"),
    pytest.param("x = 1\ndef f():\n    return x\n", [], id="read-in-nested-function-counts"),
    pytest.param("".join(f"n{i} = {i}\n" for i in range(60)) + "unread = 0\n"
                 "def f():\n    return [" + ", ".join(f"n{i}" for i in range(60)) + "]\n",
                 [variable("unread", 60, 0)], id="many-reads-handed-up-from-nested-function"),
    pytest.param("x = 0\nx += 1\n", [], id="augmented-assignment-reads-its-target"),
    pytest.param("s = 'é'; t = 1\nprint(s)\n", [variable("t", 0, 10)], id="column-counts-bytes"),
    pytest.param("for i in range(3):\n    pass\n", [variable("i", 0, 4)], id="for-target"),
    pytest.param("a, *rest = f()\n[b, (c, d)] = g()\nprint(a, b, d)\n",
                 [variable("rest", 0, 4), variable("c", 1, 5)],
                 id="starred-and-nested-targets-at-the-name"),
    pytest.param("obj.attr = 1\nitems[0] = 2\n", [], id="attribute-and-subscript-bind-nothing"),
    pytest.param("with open(p) as fh:\n    pass\n", [variable("fh", 0, 16)], id="with-target"),
    pytest.param("async def f():\n    async for item in aiter():\n        pass\n"
                 "    async with lock() as held:\n        pass\n",
                 [variable("item", 1, 14), variable("held", 3, 25)],
                 id="async-for-and-with-targets"),
    pytest.param("try:\n    pass\nexcept OSError as err:\n    pass\n",
                 [variable("err", 2, 0, end=(2, 21))], id="handler-name-from-except-keyword"),
    pytest.param("try:\n    pass\nexcept* OSError as group:\n    print(group)\n"
                 "except* ValueError as unread:\n    pass\n",
                 [variable("unread", 4, 0, end=(4, 28))], id="try-star-handler-name"),
    pytest.param("import os.path\n", [variable("os", 0, 7, end=(0, 14))],
                 id="import-binds-first-component"),
    pytest.param("from m import name as alias\n", [variable("alias", 0, 14, end=(0, 27))],
                 id="from-import-binds-as-name"),
    pytest.param("from __future__ import annotations\nfrom m import *\n", [],
                 id="future-and-star-imports-bind-nothing"),
    pytest.param("def f(a, b):\n    return a\n", [variable("b", 0, 9)],
                 id="parameter-never-read"),
    pytest.param("def f(p, /, q: int = 1, *args, k, **kw):\n    pass\n",
                 [variable("p", 0, 6), variable("q", 0, 12), variable("args", 0, 25),
                  variable("k", 0, 31), variable("kw", 0, 36)],
                 id="every-parameter-kind"),
    pytest.param("def f(x):\n    pass\nprint(x)\n", [],
                 id="parameter-judged-against-enclosing-reads"),
    pytest.param("lambda_ = lambda unused: 0\nsquares = [v * v for v in range(3)]\n"
                 "print(lambda_, squares)\n", [], id="lambda-and-comprehension-names-not-bound"),
    pytest.param("class C:\n    def m(self, unused):\n        return 1\n"
                 "    @classmethod\n    def k(cls):\n        return 2\n",
                 [variable("unused", 1, 16)], id="method-parameter-reported-self-cls-exempt"),
    pytest.param("class C:\n    x = 1\n    y: int\n    z: int = 2\n", [],
                 id="class-attributes-not-bound"),
    pytest.param("def f():\n    y: int = 1\n    z: str\n",
                 [variable("y", 1, 4), variable("z", 2, 4)], id="annotated-bindings-in-function"),
    pytest.param("class P:\n    def m(self):\n        z: int = 1\n", [variable("z", 2, 8)],
                 id="annotation-in-plain-class-method"),
    pytest.param("@dataclass\nclass P:\n    def m(self):\n        z: int = 1\n", [],
                 id="annotation-in-dataclass-method-not-bound"),
    pytest.param("def outer():\n    def inner():\n        v = 1\n    return inner\n",
                 [variable("v", 2, 8)], id="nested-function-binding"),
    pytest.param("def f():\n    class K:\n        def m(self, arg):\n            pass\n    return K\n",
                 [variable("arg", 2, 20)], id="class-inside-function-method-parameter"),
    pytest.param("def f():\n    class K:\n        attr = 1\n        def m(self, arg):\n"
                 "            return arg\n    return K\n", [], id="class-inside-function-all-read"),
    pytest.param("__all__ = ['VERSION']\nVERSION = '1.0'\nx = 1\n", [variable("x", 2, 0)],
                 id="all-list-exports-names"),
    pytest.param("__all__ = []\n__all__.extend(['a'])\n__all__.append('b')\n__all__ += ['c']\n"
                 "a = b = c = 1\n", [], id="all-extend-append-augmented"),
    pytest.param("def setup():\n    global ready, other\n    ready = True\n    other = 1\n"
                 "    local = 2\ndef check():\n    return ready, local\n",
                 [variable("local", 4, 4)],
                 id="global-binding-is-module-state-local-beside-it-is-not"),
    pytest.param("def outer():\n    count = 1\n    def reset():\n        nonlocal count\n"
                 "        count = 0\n        spare = 0\n    reset()\n    return count\n",
                 [variable("spare", 5, 8)], id="nonlocal-binding-read-by-enclosing-function"),
    pytest.param("def f():\n    global x\n    def g(x):\n        pass\n    return g\n"
                 "x = 0\nprint(x)\n", [variable("x", 2, 10)],
                 id="parameter-of-nested-function-not-moved-by-global"),
    pytest.param("x = 1\ndel x\ny = 2\n", [variable("y", 2, 0)], id="del-reads-its-name"),
    # `nonlocal` names the nearest function around that binds the name, past
    # functions that only read it and past class bodies.
    pytest.param("def outer():\n    done = False\n    def mid():\n        def inner():\n"
                 "            nonlocal done\n            done = True\n        inner()\n"
                 "    mid()\n    return done\n", [],
                 id="nonlocal-two-functions-deep-read-by-owner"),
    pytest.param("def outer():\n    done = False\n    def mid():\n        def inner():\n"
                 "            nonlocal done\n            done = True\n        inner()\n"
                 "    mid()\n", [variable("done", 1, 4), variable("done", 5, 12)],
                 id="nonlocal-two-functions-deep-never-read"),
    pytest.param("def outer():\n    done = False\n    def mid():\n        done = 0\n"
                 "        def inner():\n            nonlocal done\n            done = True\n"
                 "        inner()\n    mid()\n    return done\n",
                 [variable("done", 3, 8), variable("done", 6, 12)],
                 id="nonlocal-owned-by-the-nearer-binding-function"),
    pytest.param("def check(test, cls):\n    done = False\n    def wrapper():\n"
                 "        class A(cls):\n            def __del__(self):\n"
                 "                nonlocal done\n                done = True\n"
                 "        return A()\n    wrapper()\n    test.assertTrue(done)\n", [],
                 id="nonlocal-through-function-and-class-body"),
    pytest.param("def outer(done):\n    def mid():\n        def inner():\n"
                 "            nonlocal done\n            done = True\n        inner()\n"
                 "    mid()\n    return done\n", [],
                 id="nonlocal-owned-by-a-parameter"),
]


@pytest.mark.parametrize("source, expected", UNUSED_VARIABLE_CASES)
def test_unused_variable(source, expected):
    assert found(source, {UNUSED_VARIABLE}) == expected


UNUSED_IMPORT_CASES = [
    pytest.param("import os\n", [unused_import("os", 0, 7)], id="module-import-never-read"),
    pytest.param("import os\nos.getcwd()\n", [], id="import-read"),
    pytest.param("import os.path\nos.path.join('a')\n", [], id="dotted-import-read-through-attribute"),
    pytest.param("import os.path\n", [unused_import("os", 0, 7, end=(0, 14))],
                 id="dotted-import-binds-first-component"),
    pytest.param("import a.b as c\n", [unused_import("c", 0, 7, end=(0, 15))], id="import-as"),
    pytest.param("from m import a, b\nprint(a)\n", [unused_import("b", 0, 17)],
                 id="from-import-one-of-two-read"),
    pytest.param("from m import name as alias\n", [unused_import("alias", 0, 14, end=(0, 27))],
                 id="from-import-as-name"),
    pytest.param("from m import name as alias\nalias()\n", [], id="from-import-as-name-read"),
    pytest.param("from . import sibling\n", [unused_import("sibling", 0, 14)], id="relative-import"),
    pytest.param("import _thread\n", [unused_import("_thread", 0, 7)], id="underscore-not-exempt"),
    pytest.param("from __future__ import annotations\nfrom m import *\n", [],
                 id="future-and-star-imports-ignored"),
    pytest.param("class C:\n    import json\n", [unused_import("json", 1, 11)],
                 id="import-in-class-body"),
    pytest.param("def f():\n    import json\n    def g():\n        return json\n    return g\n", [],
                 id="local-import-read-in-nested-function"),
    pytest.param("def f():\n    import json\ndef g():\n    return json\n",
                 [unused_import("json", 1, 11)], id="read-in-sibling-scope-does-not-count"),
    pytest.param("import typing\ndef f() -> typing.Any:\n    pass\n", [],
                 id="return-annotation-is-a-read"),
    pytest.param("import os\n__all__ = ['os']\n", [], id="exported-through-all"),
]


@pytest.mark.parametrize("source, expected", UNUSED_IMPORT_CASES)
def test_unused_import(source, expected):
    assert found(source, {UNUSED_IMPORT}) == expected


# Names read where the walk offers no expression to the rules. Every source
# imports names that it reads only in the place the row names, beside names it
# reads nowhere (or only in a way that is no read), which both rules still
# report.
READ_PLACE_CASES = [
    pytest.param("from m import Z, N\ndef f(p: Z):\n    return p\n", ["N"],
                 id="parameter-annotation"),
    pytest.param("from m import A, B, C, N\ndef f(*a: A, k: B, **kw: C):\n    return a, k, kw\n",
                 ["N"], id="star-keyword-only-and-double-star-annotations"),
    pytest.param("from m import Z, N\ndef f(p=Z, /, *, k=Z.k):\n    return p, k\n", ["N"],
                 id="parameter-defaults"),
    pytest.param("from m import Z\ndef f(p='Z'):\n    return p\n", ["Z"],
                 id="string-default-is-no-read"),
    pytest.param("from m import Z, N\ng = lambda p=Z: p\nprint(g)\n", ["N"], id="lambda-default"),
    pytest.param("from m import Z, N\ndef f(p=lambda q=Z: q):\n    return p\n", ["N"],
                 id="default-of-lambda-inside-default"),
    pytest.param("from m import Z, N\ntry:\n    pass\nexcept Z:\n    pass\n", ["N"],
                 id="handler-type"),
    pytest.param("from m import A, B, N\ntry:\n    pass\nexcept* (A, B.C):\n    pass\n", ["N"],
                 id="star-handler-type-tuple"),
    pytest.param("import os, sys\nmatch v:\n    case os.sep:\n        pass\n", ["sys"],
                 id="value-pattern"),
    pytest.param("import os\nmatch v:\n    case os:\n        pass\n", ["os"],
                 id="capture-pattern-is-no-read"),
    pytest.param("from m import Point, N\nmatch v:\n    case Point(x=0):\n        pass\n", ["N"],
                 id="class-pattern"),
    pytest.param("from m import Point, x\nmatch v:\n    case Point(x=0):\n        pass\n", ["x"],
                 id="class-pattern-keyword-is-no-read"),
    pytest.param("from m import A, B, C, D, E, N\nmatch v:\n    case [A(), *_] | {B.k: C()}:\n"
                 "        pass\n    case E(D.v as w, q=[1]):\n        print(w)\n",
                 ["N"], id="patterns-inside-sequence-mapping-or-class-as"),
    pytest.param("from m import Z, N\nmatch v:\n    case _ if Z:\n        pass\n", ["N"],
                 id="match-guard"),
    pytest.param("from m import Z, N\ndef f[T: Z](p: T):\n    return p\n", ["N"],
                 id="function-type-parameter-bound"),
    pytest.param("from m import A, B, N\nclass K[T: (A, B), *Ts, **P]:\n    pass\n", ["N"],
                 id="class-type-parameter-constraints"),
    pytest.param("from m import Z, N\ntype Alias = list[Z]\n", ["N"], id="type-statement-value"),
    pytest.param("from m import Z, N\ntype Alias[T: Z] = list[T]\n", ["N"],
                 id="type-statement-parameter-bound"),
    pytest.param("from m import Z, N\ndef f(p: 'Z'):\n    return p\n", ["N"],
                 id="string-parameter-annotation"),
    pytest.param("from m import Z, Y, N\nx: 'list[Z]' = []\ny: list['Y'] = []\nprint(x, y)\n",
                 ["N"], id="string-annotations-whole-and-nested"),
    pytest.param("from m import Z, N\ndef f() -> 'Z | None':\n    pass\n", ["N"],
                 id="string-return-annotation"),
    pytest.param("from m import Z, N\nclass C:\n    x: 'Z'\n", ["N"],
                 id="string-annotation-in-class-body"),
    pytest.param("from m import Z, N\ndef f[T: 'Z']():\n    pass\ntype A = 'N'\n", [],
                 id="string-bound-and-string-type-value"),
    pytest.param("from m import Z, sep\ndef f(p: 'Z.sep'):\n    return p\n", ["sep"],
                 id="attribute-in-string-annotation-is-no-read"),
    pytest.param("from m import Z\nprint('Z')\n", ["Z"], id="string-outside-annotation-is-no-read"),
]


# Ways a file uses or exports a name other than reading it in an expression.
# Every source imports names so used beside names it never uses, which both
# rules still report (in order of position).
USED_BY_THE_FILE_CASES = [
    pytest.param("from m import A, N\n__all__ = ['A']\n", ["N"], id="all-list"),
    pytest.param("from m import A, N\n__all__ = ('A',)\n", ["N"], id="all-tuple"),
    pytest.param("from m import A, N\n__all__ = []\n__all__ += ('A',)\n", ["N"],
                 id="all-augmented-with-tuple"),
    pytest.param("from m import A, N\n__all__ = []\n__all__.extend(('A',))\n", ["N"],
                 id="all-extended-with-tuple"),
    pytest.param("from m import A, B, C, D, N\n__all__ = ['A'] + ['B'] + (('C',) + ('D',))\n",
                 ["N"], id="all-concatenated-displays"),
    pytest.param("from m import A, N\n__all__: list[str] = ['A']\n", ["N"], id="all-annotated"),
    pytest.param("from m import A, N\n__all__ = ['A'.lower()] + other\n", ["A", "N"],
                 id="all-entry-computed-is-no-export"),
    pytest.param("def setup():\n    global zlib, N\n    import zlib, N\ndef use():\n"
                 "    return zlib.compress(b'')\n", [], id="global-import-is-module-state"),
    pytest.param("def setup():\n    global cfg\n    from m import cfg\nsetup()\nprint(cfg)\n", [],
                 id="global-import-read-at-module-level"),
    pytest.param("def setup():\n    global zlib\n    import zlib, gzip\ndef use():\n"
                 "    return zlib, gzip\n", ["gzip"], id="local-import-beside-global-declaration"),
    pytest.param("def outer():\n    from m import A, N\n    def load():\n        nonlocal A, N\n"
                 "        from m import A, N\n    load()\n    return A\n", ["N", "N"],
                 id="nonlocal-import-read-by-enclosing-function"),
    pytest.param("def outer():\n    from m import A\n    class K:\n        def load(self):\n"
                 "            nonlocal A\n            from m import A\n    return A, K\n", [],
                 id="nonlocal-passes-class-body"),
    pytest.param("try:\n    import lzma, N\n    del lzma\nexcept ImportError:\n    pass\n", ["N"],
                 id="del-of-import"),
    pytest.param("import a as a, b as c\nfrom m import y as y, z\nfrom m import deque as dq\n",
                 ["c", "z", "dq"], id="redundant-alias-re-exports"),
    pytest.param("from m import A, B, N\nx = cast('A', 'N')\ny = typing.cast('list[B]', v)\n"
                 "print(x, y)\n", ["N"], id="cast-type-string"),
    pytest.param("from m import C, D, E, N\nT = TypeVar('N', bound='C')\n"
                 "U = typing.TypeVar('U', 'D', 'list[E]')\nprint(T, U)\n", ["N"],
                 id="type-var-bound-and-constraint-strings"),
    pytest.param("from m import A, B, C, N\nPair: TypeAlias = Union['A', list['B']]\n"
                 "Map: typing.TypeAlias = dict['C', int]\nOther = Union['N']\n"
                 "print(Pair, Map, Other)\n", ["N"], id="type-alias-subscript-strings"),
    pytest.param("import counter, N\ncounter += 1\n", ["N"], id="augmented-assignment-of-import"),
]


@pytest.mark.parametrize("source, unused", READ_PLACE_CASES + USED_BY_THE_FILE_CASES)
def test_names_used_other_than_by_a_walked_read(source, unused):
    for code in (UNUSED_VARIABLE, UNUSED_IMPORT):
        reported = [message.split("'")[1] for *_, message in found(source, {code})]
        assert reported == unused, code


def test_local_variable_read_only_in_a_nested_default_and_handler_type():
    source = ("def f():\n    limit = 3\n    error = OSError\n    unread = 0\n"
              "    def g(n=limit):\n        try:\n            return n\n"
              "        except error:\n            pass\n    return g\n")
    assert found(source, {UNUSED_VARIABLE}) == [variable("unread", 3, 4)]


# The finding covers the bound name as written; columns count bytes.
END_POSITION_CASES = [
    pytest.param("ñame = 1\n", [variable("ñame", 0, 0, end=(0, 5))], id="name-target-bytes"),
    pytest.param("def f(ﬁle, q: int = 1):\n    pass\n",
                 [variable("file", 0, 6, end=(0, 11)), variable("q", 0, 13, end=(0, 14))],
                 id="parameter-name-as-written-not-its-annotation"),
    pytest.param("try:\n    pass\nexcept (A,  # as x\n        B) as err:\n    pass\n",
                 [variable("err", 2, 0, end=(3, 17))], id="handler-name-after-parenthesized-type"),
    pytest.param("from m import (\n    name\n    as alias)\n",
                 [variable("alias", 1, 4, end=(2, 12)), unused_import("alias", 1, 4, end=(2, 12))],
                 id="alias-over-lines"),
]


@pytest.mark.parametrize("source, expected", END_POSITION_CASES)
def test_findings_span_the_bound_name(source, expected):
    assert found(source, {UNUSED_VARIABLE, UNUSED_IMPORT}) == expected


INCONSISTENT_RETURN_CASES = [
    pytest.param("def f(x):\n    if x:\n        return\n    return 1\n", [inconsistent(0, 0)],
                 id="bare-and-valued-return"),
    pytest.param("def f(x):\n    if x:\n        return None\n    return\n", [inconsistent(0, 0)],
                 id="return-none-counts-as-value"),
    pytest.param("def f(x):\n    if x:\n        return\n    print(x)\n", [], id="only-bare-returns"),
    pytest.param("def f(x):\n    if x:\n        return 0\n    return 1\n", [], id="only-valued-returns"),
    pytest.param("@dec\ndef f(x):\n    if x:\n        return\n    return 1\n", [inconsistent(1, 0)],
                 id="decorated-function-at-def-keyword"),
    pytest.param("class C:\n    async def m(self, x):\n        if x:\n            return\n"
                 "        return 1\n", [inconsistent(1, 4)], id="async-method-at-async-keyword"),
    pytest.param("def f(xs):\n    for x in xs:\n        try:\n            return x\n"
                 "        except E:\n            return\n", [inconsistent(0, 0)],
                 id="returns-inside-loop-and-handler"),
    pytest.param("def outer():\n    def inner():\n        return\n    return 1\n", [],
                 id="nested-functions-judged-apart"),
    pytest.param("def outer():\n    def inner(x):\n        if x:\n            return\n"
                 "        return 1\n    return inner\n", [inconsistent(1, 4)],
                 id="inner-function-inconsistent"),
    pytest.param("def outer(x):\n    def helper():\n        return 1\n    if x:\n        return\n"
                 "    return helper()\n", [inconsistent(0, 0)],
                 id="outer-function-reported-at-its-own-def-after-nested-def"),
    pytest.param("def f():\n    class K:\n        def m(self, x):\n            if x:\n"
                 "                return 1\n            return\n    return K\n",
                 [inconsistent(2, 8)], id="method-of-class-inside-function"),
]


@pytest.mark.parametrize("source, expected", INCONSISTENT_RETURN_CASES)
def test_inconsistent_return(source, expected):
    assert found(source, {INCONSISTENT_RETURN}) == expected


def test_unused_variable_comes_before_unused_import_at_the_same_alias():
    codes = {UNUSED_VARIABLE, UNUSED_IMPORT}
    assert found("import os\n", codes) == [variable("os", 0, 7), unused_import("os", 0, 7)]


def test_findings_of_every_scope_come_out_by_position():
    # The function's findings are appended when its body closes, the module's
    # (its imports and the function's parameter) after the whole walk.
    source = "import json; import os\ndef f(a):\n    import re\n    return 1\n"
    codes = {UNUSED_VARIABLE, UNUSED_IMPORT}
    assert found(source, codes) == [
        variable("json", 0, 7), unused_import("json", 0, 7),
        variable("os", 0, 20), unused_import("os", 0, 20),
        variable("a", 1, 6),
        variable("re", 2, 11), unused_import("re", 2, 11),
    ]


# Another rule reports during the walk at the very position one of ours reports
# at scope end: the body's finding stays first although its rule comes later in
# the registry.
SAME_POSITION_CASES = [
    pytest.param("list = [1]\n", "CPV067", (0, 0), UNUSED_VARIABLE, id="builtin-shadowing"),
    pytest.param("def f(xs):\n    for x in xs:\n        pass\n", "CPV055", (1, 8), UNUSED_VARIABLE,
                 id="unused-loop-variable"),
]


@pytest.mark.parametrize("source, body_code, position, scope_end_code", SAME_POSITION_CASES)
def test_scope_end_findings_follow_body_findings_at_the_same_position(
        source, body_code, position, scope_end_code):
    at_position = [f["code"] for f in _core.analyze_code(source)
                   if (f["line"], f["col"]) == position]
    if body_code not in at_position:
        pytest.skip(f"{body_code} is not registered in this build")
    assert at_position.index(body_code) < at_position.index(scope_end_code)

