"""Node ranges and fields of the syntax tree, seen through the walk."""
import sys
import textwrap

import pytest

import _probe
from coppervantage import _core


def checked(source):
    """(kind, text) of every node the walk checks, in visiting order."""
    return [(kind, text) for event, kind, text in _probe.trace(source) if kind]


@pytest.mark.parametrize("source, node", [
    pytest.param("@dec\ndef f(): pass\n", ("FunctionDef", "def f(): pass"), id="decorated-def-starts-at-def"),
    pytest.param("async def g(): pass\n", ("AsyncFunctionDef", "async def g(): pass"), id="async-def"),
    pytest.param("@d\nclass C:\n    x = 1\n", ("ClassDef", "class C:\n    x = 1"), id="class-ends-at-body"),
    pytest.param("x = (a)\n", ("Name", "a"), id="parentheses-outside-name"),
    pytest.param("x = (1, 2)\n", ("Tuple", "(1, 2)"), id="parenthesized-tuple"),
    pytest.param("for a, b in c: pass\n", ("Tuple", "a, b"), id="bare-tuple-starts-at-element"),
    pytest.param("x = 'ab' 'cd'\n", ("Constant", "'ab' 'cd'"), id="implicit-concatenation"),
    pytest.param("x = f'{name!r:>10}'\n", ("Name", "name"), id="fstring-field"),
    pytest.param("try:\n    a\nexcept E:\n    b\nfinally:\n    c\n",
                 ("Try", "try:\n    a\nexcept E:\n    b\nfinally:\n    c"), id="try-ends-at-finally"),
    pytest.param("if a: x\nelif b: y\n", ("If", "elif b: y"), id="elif-starts-at-elif"),
    pytest.param("x = 1  # note\n", ("Assign", "x = 1"), id="comment-outside"),
    pytest.param("x = 1;\n", ("Assign", "x = 1"), id="semicolon-outside"),
    pytest.param("x = [\n  1,  # c\n]\n", ("List", "[\n  1,  # c\n]"), id="multiline-keeps-comment"),
])
def test_node_ranges(source, node):
    assert node in checked(source)


def test_elif_chain_shares_its_end():
    nodes = checked("if a: x\nelif b: y\n")
    ifs = [text for kind, text in nodes if kind == "If"]
    assert ifs == ["if a: x\nelif b: y", "elif b: y"]


@pytest.mark.parametrize("source, line_col", [
    pytest.param("a = 1\r\nb = 2\n", (1, 0), id="crlf"),
    pytest.param("a = 1\rb = 2\n", (0, 6), id="lone-cr-is-no-line-start"),
    pytest.param("é = 1\nb = 2\n", (1, 0), id="after-multibyte-line"),
])
def test_second_statement_position(source, line_col):
    findings = _probe.probe_findings(source)
    names = [f for f in findings if f["code"] == "CPV901"]
    last = names[-1]
    assert (last["line"], last["col"]) == line_col


def test_columns_count_bytes():
    findings = [f for f in _probe.probe_findings("é = b\n") if f["code"] == "CPV901"]
    assert [(f["message"], f["col"], f["end_col"]) for f in findings] == [("name é", 0, 2), ("name b", 5, 6)]


def test_each_parameter_carries_its_own_default():
    params = _probe.parameters("def f(a, b=1, /, c=2, *d, e, f=3, g: int = 4, **h): pass\n")
    assert params == [[
        ("posonly", "a", "a", None),
        ("posonly", "b", "b", "1"),
        ("arg", "c", "c", "2"),
        ("kwonly", "e", "e", None),
        ("kwonly", "f", "f", "3"),
        ("kwonly", "g", "g: int", "4"),
        ("vararg", "d", "d", None),
        ("kwarg", "h", "h", None),
    ]]


def test_defaults_align_to_the_right_of_positional_parameters():
    params = _probe.parameters("def f(a, /, b, c=1): pass\n")
    assert [(p[1], p[3]) for p in params[0]] == [("a", None), ("b", None), ("c", "1")]


@pytest.mark.parametrize("source, expected", [
    pytest.param("from . import *\n", [(None, 1, [("*", None, "*")])], id="relative-star"),
    pytest.param("import a.b as c, d\n", [(None, 0, [("a.b", "c", "a.b as c"), ("d", None, "d")])],
                 id="dotted-alias"),
    pytest.param("from ..m import (x as y)\n", [("m", 2, [("x", "y", "x as y")])], id="level-two"),
])
def test_import_aliases(source, expected):
    assert _probe.imports(source) == expected


@pytest.mark.parametrize("literal, expected", [
    ("0", ["0"]),
    ("0x10", ["16"]),
    ("1_000", ["1000"]),
    ("2**64", ["2", "64"]),
    (str(2**64 - 1), [str(2**64 - 1)]),
    (str(2**64), [str(2**64)]),
    # Far beyond the interpreter's 4300-digit limit for int-to-str.
    (hex(3**20000), None),
])
def test_integers_render_in_decimal_at_any_size(literal, expected):
    texts = _probe.int_texts(f"x = {literal}\n")
    if expected is None:
        import sys
        old = sys.get_int_max_str_digits()
        sys.set_int_max_str_digits(0)
        try:
            expected = [str(3**20000)]
        finally:
            sys.set_int_max_str_digits(old)
    assert texts == expected


def test_coding_cookie_does_not_change_the_byte_offsets():
    source = "# -*- coding: latin-1 -*-\nx = 'é'; y\n"
    names = [(f["message"], f["line"], f["col"]) for f in _probe.probe_findings(source) if f["code"] == "CPV901"]
    assert names == [("name x", 1, 0), ("name y", 1, 10)]


# The interpreter's node classes changed by the program: the tree must read
# each field as attribute lookup would. Each case runs in a fresh interpreter,
# since a changed class stays changed for the process.
FIELD_SOURCE = "def f():\n    x = y = ''\n    return len(y) == 0\n"
AS_PARSED = [
    ("Public function 'f' is missing a return type hint", None),
    ("Variable 'x' is assigned but never used", None),
    ("Use 'not x' instead of 'len(x) == 0' for emptiness check",
     {"start": 35, "end": 46, "replacement": "not y"}),
]
# Every name read upper-cased: `LEN(y)` is no longer the builtin.
AS_UPPER_CASED = [
    ("Public function 'f' is missing a return type hint", None),
    ("Variable 'X' is assigned but never used", None),
]
UPPER_NAME_ID = """
def _get(self): return self.__dict__["id"].upper()
def _set(self, value): self.__dict__["id"] = value
ast.Name.id = property(_get, _set)
"""

# The module's own class changed: its body is read by attribute lookup, and
# the code that runs then may change the other node classes and the tree.
MODULE_BODY_CHANGES_NAME = """
def _body(self):
    ast.Name.id = property(lambda node: node.__dict__["id"].upper())
    return self.__dict__["body"]
ast.Module.body = property(_body, lambda self, value: self.__dict__.__setitem__("body", value))
"""
MODULE_BODY_EMPTIES_LIST = """
def _body(self):
    body = self.__dict__["body"]
    inner = body[0].__dict__["body"]
    for node in [n for n in ast.walk(body[0]) if type(n) is ast.Name]:
        node.__dict__["_id"] = node.__dict__.pop("id")
    def _missing(node, attribute):
        inner.clear()
        return node.__dict__["_id"].upper()
    ast.Name.__getattr__ = _missing
    return body
ast.Module.body = property(_body, lambda self, value: self.__dict__.__setitem__("body", value))
"""


@pytest.mark.parametrize("patch, analyze_first, expected", [
    pytest.param("ast.Name.note = 1", True, AS_PARSED, id="attribute-added-to-node-class"),
    pytest.param("ast.AST.note = 1", True, AS_PARSED, id="attribute-added-to-base-class"),
    pytest.param(UPPER_NAME_ID, True, AS_UPPER_CASED, id="field-descriptor-added-after-first-use"),
    pytest.param(UPPER_NAME_ID, False, AS_UPPER_CASED, id="field-descriptor-present-at-first-use"),
    pytest.param(MODULE_BODY_CHANGES_NAME, True, AS_UPPER_CASED, id="module-body-changes-node-class"),
    pytest.param(MODULE_BODY_EMPTIES_LIST, True, AS_UPPER_CASED, id="module-body-lookup-empties-list"),
])
def test_fields_read_as_attribute_lookup_gives_them(run_python, patch, analyze_first, expected):
    code = "\n".join([
        "import ast",
        "from coppervantage import _core",
        f"source = {FIELD_SOURCE!r}",
        "_core.analyze_code(source)" if analyze_first else "",
        textwrap.dedent(patch),
        "print([(f['message'], f.get('fix')) for f in _core.analyze_code(source)])",
    ])
    run = run_python(code, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr(expected)


# The program rebound names of `ast` before the import: the parser still
# makes nodes of its own types, and those are the ones the tree reads.
@pytest.mark.parametrize("rebind", [
    pytest.param("class Name(ast.Name): pass\nast.Name = Name", id="subclass-in-its-place"),
    pytest.param("ast.Name = ast.Constant = None", id="not-a-type"),
])
def test_names_rebound_in_ast_before_the_import(run_python, rebind):
    code = "\n".join([
        "import ast",
        rebind,
        "from coppervantage import _core",
        f"print([(f['message'], f.get('fix')) for f in _core.analyze_code({FIELD_SOURCE!r})])",
    ])
    run = run_python(code, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr(AS_PARSED)


def part(kind, text):
    return (kind, False, text)


def loop_target(kind, text):
    return (kind, True, text)


# The one child listing behind every subtree search: each node's direct
# children, absent optional parts left out, loop targets marked.
@pytest.mark.parametrize("source, expected", [
    pytest.param("@d\ndef f(a: int = 1, *b: str, c=2, **k: bool) -> r:\n    x\n",
                 [part("Name", "d"), part("Constant", "1"), part("Name", "int"), part("Constant", "2"),
                  part("Name", "str"), part("Name", "bool"), part("Name", "r"), part("Expr", "x")],
                 id="def-decorators-parameters-returns-body"),
    pytest.param("class C(B, metaclass=M):\n    x\n",
                 [part("Name", "B"), part("Name", "M"), part("Expr", "x")], id="class-bases-keywords"),
    pytest.param("for a, b in c:\n    d\nelse:\n    e\n",
                 [loop_target("Tuple", "a, b"), part("Name", "c"), part("Expr", "d"), part("Expr", "e")],
                 id="for-target-marked"),
    pytest.param("[x for x in y if z]\n",
                 [part("Name", "x"), loop_target("Name", "x"), part("Name", "y"), part("Name", "z")],
                 id="comprehension-target-marked"),
    pytest.param("try:\n    a\nexcept E as e:\n    b\nelse:\n    c\nfinally:\n    d\n",
                 [part("Expr", "a"), part("Name", "E"), part("Expr", "b"), part("Expr", "c"),
                  part("Expr", "d")], id="try-handler-type-and-bodies"),
    pytest.param("match s:\n    case 1 if g:\n        a\n    case _:\n        b\n",
                 [part("Name", "s"), part("Name", "g"), part("Expr", "a"), part("Expr", "b")],
                 id="match-guards-no-patterns"),
    pytest.param("with a as b, c:\n    d\n",
                 [part("Name", "a"), part("Name", "b"), part("Name", "c"), part("Expr", "d")],
                 id="with-optional-vars"),
    pytest.param("type T = int\n", [part("Name", "T"), part("Name", "int")], id="type-alias"),
    pytest.param("import os\n", [], id="import-has-none"),
    pytest.param("f(a, *b, k=c, **d)\n",
                 [part("Name", "f"), part("Name", "a"), part("Starred", "*b"), part("Name", "c"),
                  part("Name", "d")], id="call-keyword-values"),
    pytest.param("{**a, b: c}\n", [part("Name", "b"), part("Name", "a"), part("Name", "c")],
                 id="dict-double-star-has-no-key"),
    pytest.param("lambda a=1, *, b=2: a\n",
                 [part("Constant", "1"), part("Constant", "2"), part("Name", "a")], id="lambda-defaults"),
    pytest.param("x[a:b:]\n", [part("Name", "x"), part("Slice", "a:b:")], id="subscript"),
    pytest.param("(y := 1)\n", [part("Name", "y"), part("Constant", "1")], id="walrus-target-included"),
])
def test_children(source, expected):
    assert _probe.children(source) == expected


# A changed node class whose field no longer has the parser's shape: the
# analysis ends with InternalFailure, never reads past what it was given.
@pytest.mark.parametrize("field, value, source, failure", [
    pytest.param("ast.Call.keywords", "5", "f(x)\n", "syntax node list is not a list",
                 id="list-field-not-a-list"),
    pytest.param("ast.arguments.kw_defaults", "[]", "def f(*, a): pass\n",
                 "keyword-only defaults do not match", id="keyword-defaults-short"),
    pytest.param("ast.arguments.defaults", "[ast.Constant(1)] * 3", "def f(a): pass\n",
                 "more defaults than parameters", id="defaults-long"),
    pytest.param("ast.Compare.ops", "[]", "a < b\n", "comparison operands do not match",
                 id="comparison-operators-short"),
    pytest.param("ast.Name.ctx", "ast.Add()", "x\n", "unexpected syntax node 'Add'",
                 id="context-of-another-type"),
    pytest.param("ast.MatchMapping.keys", "[]", "match v:\n    case {1: x}: pass\n",
                 "mapping pattern keys do not match", id="mapping-pattern-keys-short"),
    pytest.param("ast.MatchAs.pattern", "ast.Name('x')", "match v:\n    case 1 as y: pass\n",
                 "unexpected syntax node 'Name'", id="pattern-of-another-type"),
    pytest.param("ast.ClassDef.type_params", "[ast.Name('T')]", "class C[T]: pass\n",
                 "unexpected syntax node 'Name'", id="type-parameter-of-another-type"),
])
def test_fields_out_of_shape_end_in_internal_failure(run_python, field, value, source, failure):
    code = "\n".join([
        "import ast",
        "from coppervantage import _core",
        f"{field} = property(lambda self: {value}, lambda self, value: None)",
        "try:",
        f"    _core.analyze_code({source!r})",
        "except BaseException as e:",
        "    print(type(e).__name__, e)",
    ])
    run = run_python(code, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == f"InternalFailure {failure}"


# A `__setattr__` on the node base class, installed before the import, is
# called by the parser for every field and may store values of its own. The
# Python code such a value runs while the tree is read (here: emptying every
# statement list, which frees the entries a reader may still be holding)
# must free nothing in use, and the values must read as attribute lookup
# gives them.
HOSTILE_SETATTR = """
import ast
bodies = []
def empty_bodies():
    for body in bodies:
        body.clear()
def _setattr(node, name, value):
    if type(value) is list and value and isinstance(value[0], ast.stmt):
        bodies.append(value)
    store(node, name, value)
ast.AST.__setattr__ = _setattr
"""
HOSTILE_SOURCE = "def f():\n    x = 1\n    return g(key=len(y) == 0)\n"
INDEX_EMPTIES_BODIES = """
class Index:
    def __init__(self, value): self.value = value
    def __index__(self):
        empty_bodies()
        return self.value
def store(node, name, value):
    if name == "lineno" and type(node) is ast.Name:
        value = Index(value)
    object.__setattr__(node, name, value)
"""
KEY_EQ_EMPTIES_BODIES = """
class Key(str):
    __hash__ = str.__hash__
    def __eq__(self, other):
        empty_bodies()
        return str.__eq__(self, other)
def store(node, name, value):
    if name == "lineno" and type(node) is ast.Name:
        node.__dict__[Key(name)] = value
    else:
        object.__setattr__(node, name, value)
"""
IMPOSTOR_KEYWORD_EMPTIES_BODIES = """
class Impostor:
    def __init__(self, node): self.node = node
    def __getattr__(self, name):
        empty_bodies()
        return getattr(self.node, name)
def store(node, name, value):
    if name == "keywords":
        value = [Impostor(keyword) for keyword in value]
    object.__setattr__(node, name, value)
"""
# The class default of a field the instance lacks turns into a descriptor
# after the import, which leaves the node class as it was checked.
DEFAULT_TURNS_DESCRIPTOR = """
class Default: pass
ast.Name.ctx = Default()
def store(node, name, value):
    if name == "ctx" and type(node) is ast.Name:
        name = "_ctx"
    object.__setattr__(node, name, value)
"""
DEFAULT_GETS_GET = """
def _get(default, node, owner):
    empty_bodies()
    return node._ctx
Default.__get__ = _get
"""


@pytest.mark.parametrize("store, after_import", [
    pytest.param(INDEX_EMPTIES_BODIES, "", id="position-index"),
    pytest.param(KEY_EQ_EMPTIES_BODIES, "", id="field-key-str-subclass-eq"),
    pytest.param(IMPOSTOR_KEYWORD_EMPTIES_BODIES, "", id="keyword-of-another-class"),
    pytest.param(DEFAULT_TURNS_DESCRIPTOR, DEFAULT_GETS_GET, id="missing-field-class-default-descriptor"),
])
def test_python_code_run_by_stored_values_frees_nothing_in_use(run_python, store, after_import):
    code = "\n".join([
        textwrap.dedent(HOSTILE_SETATTR),
        textwrap.dedent(store),
        "from coppervantage import _core",
        textwrap.dedent(after_import),
        f"print(_core.analyze_code({HOSTILE_SOURCE!r}))",
    ])
    run = run_python(code, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr(_core.analyze_code(HOSTILE_SOURCE))
