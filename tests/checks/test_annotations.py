"""Typing and annotation rules: signatures (mutable defaults, parameter count,
missing annotations, defaults that do not fit), unannotated class attributes
and module variables, typing's old generics, Optional/Union and Any."""

import ast
import typing

import pytest

from support import apply_rule_fixes, findings_of, fixed_by, miss_cases, parses, summary

MUTABLE_DEFAULT, TOO_MANY, NO_RETURN_HINT, LEGACY_GENERIC = "CPV011", "CPV018", "CPV022", "CPV039"
PEP604, PARAM_ANNOTATION, PRIVATE_RETURN = "CPV044", "CPV090", "CPV091"
CLASS_ATTR, MODULE_VAR, ANY, DEFAULT_MISMATCH = "CPV092", "CPV093", "CPV094", "CPV095"

MUTABLE = "Mutable default argument, use 'None' instead and initialize inside the function"
ANY_MESSAGE = "Use of 'Any' type annotation, prefer a more specific type"


def too_many(name, count):
    return f"Function '{name}' has {count} parameters (threshold: 6), consider refactoring"


def generic(replacement, name):
    return f"Use '{replacement}[...]' instead of '{name}[...]' (Python 3.9+)"


def optional(inner):
    return f"Use '{inner} | None' instead of 'Optional[{inner}]' (Python 3.10+)"


def union(replacement, shown):
    return f"Use '{replacement}' instead of 'Union{shown}' (Python 3.10+)"


def param(name, function):
    return f"Parameter '{name}' of public function '{function}' is missing type annotation"


def mismatch(default, annotation):
    return f"Default value '{default}' may be incompatible with type annotation '{annotation}'"


CASES = [
    # --- Mutable defaults: list, set and dict displays, in parameter order.
    pytest.param(MUTABLE_DEFAULT, "def f(a=[], b={}, c=set(), d=(), e={1}): pass\n", [
        (MUTABLE, (0, 8, 0, 10), None),
        (MUTABLE, (0, 14, 0, 16), None),
        (MUTABLE, (0, 35, 0, 38), None),
    ], id="displays-only"),
    pytest.param(MUTABLE_DEFAULT, "def f(a=[], /, b={}, *, c={1}): pass\n", [
        (MUTABLE, (0, 8, 0, 10), None),
        (MUTABLE, (0, 17, 0, 19), None),
        (MUTABLE, (0, 26, 0, 29), None),
    ], id="positional-only-regular-keyword-only"),
    pytest.param(MUTABLE_DEFAULT, "async def f(\n    a={},\n):\n    pass\n",
                 [(MUTABLE, (1, 6, 1, 8), None)], id="async-def-multiline"),
    *miss_cases(MUTABLE_DEFAULT, [
        ("lambda-defaults-not-examined", "f = lambda a=[]: a\n"),
        ("comprehension-call-tuple-none",
         "def f(a=[x for x in y], b=list(), c=(), d=None): pass\n"),
    ]),

    # --- Parameter count: the three named lists, never *args or **kwargs.
    pytest.param(TOO_MANY, "def f(self, a, b, c, d, e, g): pass\n",
                 [(too_many("f", 7), (0, 0, 0, 0), None)], id="seven-counting-self"),
    pytest.param(TOO_MANY, "@dec\nasync def g(a, b, c, /, d, e, *, h, i): pass\n",
                 [(too_many("g", 7), (1, 0, 1, 0), None)], id="point-at-async-after-decorator"),
    *miss_cases(TOO_MANY, [
        ("six", "def f(a, b, c, d, e, g): pass\n"),
        ("variadics-not-counted", "def f(a, b, c, d, e, *args, g, **kw): pass\n"),
        ("lambda", "f = lambda a, b, c, d, e, g, h: 0\n"),
    ]),

    # --- Public def without a return annotation: the whole def.
    pytest.param(NO_RETURN_HINT, "def run(self, x): pass\n",
                 [("Public function 'run' is missing a return type hint", (0, 0, 0, 22), None)],
                 id="public"),
    pytest.param(NO_RETURN_HINT, "@dec\nasync def fetch():\n    return 1\n",
                 [("Public function 'fetch' is missing a return type hint", (1, 0, 2, 12), None)],
                 id="decorated-async-from-async-to-body-end"),
    *miss_cases(NO_RETURN_HINT, [
        ("private", "def _helper(x): pass\n"),
        ("dunder", "def __init__(self): pass\n"),
        ("annotated", "def f() -> None: pass\n"),
    ]),

    # --- typing's capitalised generics, at the name; the fix renames it.
    pytest.param(LEGACY_GENERIC, "x: List[int] = []\nfrom typing import List\n",
                 [(generic("list", "List"), (0, 3, 0, 7), (3, 7, "list"))], id="list"),
    pytest.param(LEGACY_GENERIC, "def f() -> Dict[str, Set[int]]: pass\nfrom typing import Dict, Set\n", [
        (generic("dict", "Dict"), (0, 11, 0, 15), (11, 15, "dict")),
        (generic("set", "Set"), (0, 21, 0, 24), (21, 24, "set")),
    ], id="return-annotation-and-nested"),
    pytest.param(LEGACY_GENERIC, "y = cast(FrozenSet[int], v)\nfrom typing import FrozenSet\n",
                 [(generic("frozenset", "FrozenSet"), (0, 9, 0, 18), (9, 18, "frozenset"))],
                 id="frozenset-in-call-argument"),
    pytest.param(LEGACY_GENERIC, "z: Tuple[int, ...]\nfrom typing import Tuple\n",
                 [(generic("tuple", "Tuple"), (0, 3, 0, 8), (3, 8, "tuple"))], id="tuple"),
    pytest.param(LEGACY_GENERIC, "t: Type[C]\nfrom typing import Type\n",
                 [(generic("type", "Type"), (0, 3, 0, 7), (3, 7, "type"))], id="type"),
    *miss_cases(LEGACY_GENERIC, [
        ("parameter-annotation-not-visited", "def f(x: List[int]) -> None: pass\n"),
        ("through-attribute", "x: typing.List[int]\n"),
        ("not-subscripted", "x = List\n"),
        ("builtin-already", "x: list[int]\n"),
        ("other-name", "x: MyList[int]\n"),
        ("case-matters", "x: LIST[int]\n"),
    ]),

    # --- Optional[...] and Union[...] as an annotation, over the subscript.
    pytest.param(PEP604, "x: Optional[int] = None\n",
                 [(optional("int"), (0, 3, 0, 16), (3, 16, "int | None"))], id="optional"),
    pytest.param(PEP604, "def f(x: Union[int, str]) -> Optional[str]: pass\n", [
        (union("int | str", "[int, str]"), (0, 9, 0, 24), (9, 24, "int | str")),
        (optional("str"), (0, 29, 0, 42), (29, 42, "str | None")),
    ], id="parameter-and-return"),
    pytest.param(PEP604, "def f(*, key: Optional[Dict[str, int]] = None) -> None: pass\n"
                 "from typing import Dict\n",
                 [(optional("Dict[str, int]"), (0, 14, 0, 38),
                   (14, 38, "Dict[str, int] | None"))], id="keyword-only-parameter"),
    pytest.param(PEP604, "y: Union[int]\n",
                 [(union("int", "[int]"), (0, 3, 0, 13), (3, 13, "int"))], id="union-of-one"),
    pytest.param(PEP604, "y: Union[int,str]\n",
                 [(union("int | str", "[int, str]"), (0, 3, 0, 17), (3, 17, "int | str"))],
                 id="shown-form-rebuilt-from-elements"),
    pytest.param(PEP604, "y: Union[int, str, None] = None\n",
                 [(union("int | str | None", "[int, str, None]"), (0, 3, 0, 24),
                   (3, 24, "int | str | None"))], id="union-with-none"),
    # No `|` form exists or it would raise when evaluated: the finding stays,
    # without a fix.
    pytest.param(PEP604, "y: Union[()]\n", [(union("", "[]"), (0, 3, 0, 12), None)],
                 id="empty-union-no-fix"),
    pytest.param(PEP604, "x: Optional['Foo'] = None\n",
                 [(optional("'Foo'"), (0, 3, 0, 18), None)], id="forward-reference-no-fix"),
    pytest.param(PEP604, "x: Union[int, 'Foo']\n",
                 [(union("int | 'Foo'", "[int, 'Foo']"), (0, 3, 0, 20), None)],
                 id="forward-reference-element-no-fix"),
    pytest.param(PEP604, "x: Optional[*Ts]\n", [(optional("*Ts"), (0, 3, 0, 16), None)],
                 id="starred-no-fix"),
    pytest.param(PEP604, "x: Optional[None]\n", [(optional("None"), (0, 3, 0, 17), None)],
                 id="none-or-none-no-fix"),
    pytest.param(PEP604, "x: Union[None, None]\n",
                 [(union("None | None", "[None, None]"), (0, 3, 0, 20), None)],
                 id="union-of-nones-no-fix"),
    pytest.param(PEP604, "x: Optional[int, str]\n", [(optional("int, str"), (0, 3, 0, 21), None)],
                 id="tuple-no-fix"),
    # Operands that `|` would split are parenthesized in the fix only.
    pytest.param(PEP604, "x: Optional[int or str]\n",
                 [(optional("int or str"), (0, 3, 0, 23), (3, 23, "(int or str) | None"))],
                 id="loose-operand-parenthesized"),
    pytest.param(PEP604, "x: Union[int if d else str, None]\n",
                 [(union("int if d else str | None", "[int if d else str, None]"), (0, 3, 0, 33),
                   (3, 33, "(int if d else str) | None"))], id="loose-element-parenthesized"),
    pytest.param(PEP604, "x: Optional[typing.\n  List[int]] = None\nimport typing\n",
                 [(optional("typing.\n  List[int]"), (0, 3, 1, 12),
                   (3, 32, "(typing.\n  List[int]) | None"))], id="line-break-parenthesized"),
    *miss_cases(PEP604, [
        ("nested-not-examined", "x: List[Optional[int]]\n"),
        ("through-attribute", "x: typing.Optional[int]\n"),
        ("bare-optional", "x: Optional\n"),
        ("plain-assignment", "y = Optional[int]\n"),
        ("string-annotation", "x: 'Optional[int]'\n"),
        ("varargs-not-examined", "def f(*args: Optional[int], **kw: Union[a, b]) -> int: pass\n"),
    ]),

    # --- Missing annotations: parameters of public defs, return of private ones.
    pytest.param(PARAM_ANNOTATION, "def run(self, x): pass\n",
                 [(param("x", "run"), (0, 14, 0, 15), None)], id="self-skipped"),
    pytest.param(PARAM_ANNOTATION, "def f(a, /, cls, b: int, *args, self, c, **kw): pass\n", [
        (param("a", "f"), (0, 6, 0, 7), None),
        (param("c", "f"), (0, 38, 0, 39), None),
    ], id="self-cls-anywhere-annotated-and-variadics-skipped"),
    pytest.param(PRIVATE_RETURN, "def _helper(x): pass\n",
                 [("Function '_helper' is missing a return type annotation", (0, 0, 0, 20), None)],
                 id="private-return"),
    pytest.param(PRIVATE_RETURN, "class C:\n    def __init__(self, x):\n        pass\n",
                 [("Function '__init__' is missing a return type annotation", (1, 4, 2, 12),
                   None)], id="dunder-is-private"),
    *miss_cases(PARAM_ANNOTATION, [
        ("private-parameters-not-examined", "def _helper(x): pass\n"),
        ("dunder-parameters-not-examined", "def __init__(self, x): pass\n"),
        ("variadics", "def f(*args, **kwargs) -> int: pass\n"),
        ("lambda", "f = lambda x: x\n"),
    ]),
    *miss_cases(PRIVATE_RETURN, [
        ("annotated-dunder", "def __init__(self) -> None: pass\n"),
        ("annotated-private", "def _f(x) -> int: pass\n"),
        ("public", "def f(x): pass\n"),
    ]),

    # --- Class attributes: a plain `name = value` in a class body.
    pytest.param(CLASS_ATTR, "class C: x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (0, 9, 0, 10), None)],
                 id="class-body"),
    pytest.param(CLASS_ATTR, "class C:\n    if flag:\n        x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (2, 8, 2, 9), None)],
                 id="block-inside-class-body"),
    pytest.param(CLASS_ATTR, "class C(metaclass=EnumMeta): x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (0, 29, 0, 30), None)],
                 id="bare-enum-meta-not-enum"),
    pytest.param(CLASS_ATTR, "class E(Enum):\n    class Inner:\n        x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (2, 8, 2, 9), None)],
                 id="class-nested-in-enum-is-not-enum"),
    pytest.param(CLASS_ATTR, "class C:\n    class Meta:\n        ordering = []\n    y = 1\n",
                 [("Class attribute 'y' is missing type annotation", (3, 4, 3, 5), None)],
                 id="outer-class-resumes-after-meta"),
    pytest.param(CLASS_ATTR, "class C(Base):\n    def m(self):\n        z = 1\n    y = [1]\n",
                 [("Class attribute 'y' is missing type annotation", (3, 4, 3, 5), None)],
                 id="method-body-skipped-class-resumes"),
    pytest.param(CLASS_ATTR, "def f():\n    class C:\n        x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (2, 8, 2, 9), None)],
                 id="class-inside-function"),
    pytest.param(CLASS_ATTR, "class Metadata: x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (0, 16, 0, 17), None)],
                 id="name-only-like-meta"),
    pytest.param(CLASS_ATTR, "class C(my.enum.Enum): x = 1\n",
                 [("Class attribute 'x' is missing type annotation", (0, 23, 0, 24), None)],
                 id="attribute-not-rooted-at-enum"),
    *miss_cases(CLASS_ATTR, [
        ("enum-base", "class C(Enum): x = 1\n"),
        ("flag-bases", "class C(Base, IntFlag): x = 1\nclass D(StrEnum): y = 2\n"
                       "class E(ReprEnum): z = 3\nclass F(Flag): w = 4\n"),
        ("enum-attribute", "class C(enum.IntEnum): x = 1\n"),
        ("enum-metaclass", "class C(metaclass=enum.EnumMeta): x = 1\n"),
        ("meta", "class Meta: ordering = []\n"),
        ("meta-upper", "class META: ordering = []\n"),
        ("options-lower", "class options: verbose = True\n"),
        ("other-statements", "class C:\n    _x = 1\n    x: int = 1\n    a = b = 1\n"
                             "    a, b = 1, 2\n    x += 1\n    self.x = 1\n"),
        ("method-body", "class C:\n    def m(self):\n        x = 1\n"),
        ("after-class-body", "class C:\n    pass\nx = 1\n"),
    ]),

    # --- Module variables: `name = value` whose value's type is not evident.
    pytest.param(MODULE_VAR, "x = [1, 2]\ny = -1\nz = (1, 2)\nw = a.b\nv = 1 + 2\n", [
        ("Module-level variable 'x' is missing type annotation", (0, 0, 0, 1), None),
        ("Module-level variable 'y' is missing type annotation", (1, 0, 1, 1), None),
        ("Module-level variable 'z' is missing type annotation", (2, 0, 2, 1), None),
        ("Module-level variable 'w' is missing type annotation", (3, 0, 3, 1), None),
        ("Module-level variable 'v' is missing type annotation", (4, 0, 4, 1), None),
    ], id="values-without-evident-type"),
    pytest.param(MODULE_VAR, "if flag:\n    x = [1]\n",
                 [("Module-level variable 'x' is missing type annotation", (1, 4, 1, 5), None)],
                 id="block-at-module-level"),
    pytest.param(MODULE_VAR, "def f():\n    x = [1]\ny = [2]\n",
                 [("Module-level variable 'y' is missing type annotation", (2, 0, 2, 1), None)],
                 id="module-resumes-after-def"),
    *miss_cases(MODULE_VAR, [
        ("call-constant-name", "x = foo()\ny = 5\nz = None\nw = y\n"),
        ("function-body", "def f():\n    x = [1]\n"),
        ("class-body", "class C:\n    x = [1]\n"),
        ("private", "_x = [1]\n"),
        ("other-statements", "a = b = [1]\na, b = [1], [2]\nx: list = [1]\nx += [1]\n"
                             "obj.x = [1]\n"),
    ]),

    # --- Any and Any[...] wherever the walk goes.
    pytest.param(ANY, "def f() -> Any: pass\n", [(ANY_MESSAGE, (0, 11, 0, 14), None)],
                 id="return-annotation"),
    pytest.param(ANY, "x: Any = 1\n", [(ANY_MESSAGE, (0, 3, 0, 6), None)],
                 id="variable-annotation"),
    pytest.param(ANY, "cast(Any, v)\n", [(ANY_MESSAGE, (0, 5, 0, 8), None)],
                 id="outside-annotation"),
    pytest.param(ANY, "x: Any[int]\n",
                 [(ANY_MESSAGE, (0, 3, 0, 6), None), (ANY_MESSAGE, (0, 3, 0, 6), None)],
                 id="subscripted-reports-twice"),
    *miss_cases(ANY, [
        ("parameter-annotation-not-visited", "def f(x: Any): pass\n"),
        ("through-attribute", "x: typing.Any\ny: typing.Any[int]\n"),
        ("other-names", "x: AnyStr\nany(x)\n"),
    ]),

    # --- Defaults that do not fit their annotation.
    pytest.param(DEFAULT_MISMATCH, "def f(x: int = None): pass\n",
                 [(mismatch("None", "int"), (0, 15, 0, 19), None)], id="none-for-int"),
    pytest.param(DEFAULT_MISMATCH, "def f(x: list = []): pass\n",
                 [(mismatch("[]", "list"), (0, 16, 0, 18), None)], id="display-for-list"),
    pytest.param(DEFAULT_MISMATCH, "def f(x: 'int' = None): pass\n",
                 [(mismatch("None", "'int'"), (0, 17, 0, 21), None)], id="string-annotation"),
    pytest.param(DEFAULT_MISMATCH,
                 "def f(x: dict[str, int] = {}, *, y: int | str = None): pass\n", [
        (mismatch("{}", "dict[str, int]"), (0, 26, 0, 28), None),
        (mismatch("None", "int | str"), (0, 48, 0, 52), None),
    ], id="keyword-only-and-union-without-none"),
    pytest.param(DEFAULT_MISMATCH, "def f(x: (a | None) + b = None): pass\n",
                 [(mismatch("None", "(a | None) + b"), (0, 26, 0, 30), None)],
                 id="none-under-other-operator"),
    pytest.param(DEFAULT_MISMATCH, "def f(x: Set[int] = set(), y: Set[int] = {1}): pass\n",
                 [(mismatch("{1}", "Set[int]"), (0, 41, 0, 44), None)],
                 id="call-default-not-examined"),
    *miss_cases(DEFAULT_MISMATCH, [
        ("optional", "def f(x: Optional[int] = None): pass\n"),
        ("union-with-none-either-side",
         "def f(x: int | None = None, y: None | int = None): pass\n"),
        ("union-subscript-exempt", "def f(x: Union[int, str] = None): pass\n"),
        ("not-none-constant", "def f(x: int = 0): pass\n"),
        ("attribute-subscript-exempt", "def f(x: typing.List[int] = []): pass\n"),
        ("any-and-bare-optional", "def f(x: Any = None, y: Optional = None): pass\n"),
        ("optional-inside-union", "def f(x: int | Optional[str] = None): pass\n"),
        ("union-inside-bit-or", "def f(x: Union[int, None] | str = None): pass\n"),
        ("other-operator-beside-none", "def f(x: a + b | None = None): pass\n"),
        ("no-annotation", "def f(x=None, y=[]): pass\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


def long_union(count, *tail):
    return " | ".join(["int"] * count + list(tail))


@pytest.mark.parametrize("annotation, reported", [
    pytest.param(long_union(3000, "None"), False, id="none-last"),
    pytest.param(long_union(3000), True, id="no-none"),
])
def test_long_union_default(annotation, reported):
    source = f"def f(x: {annotation} = None): pass\n"
    start = source.index("= None") + 2
    expected = [(mismatch("None", annotation), (0, start, 0, start + 4), None)] if reported else []
    assert [summary(f) for f in findings_of(DEFAULT_MISMATCH, source)] == expected


FIXED = [  # (code, source, text after applying every fix of that code)
    pytest.param(LEGACY_GENERIC, "x: List[int] = []\nfrom typing import List\n",
                 "x: list[int] = []\nfrom typing import List\n", id="list"),
    pytest.param(LEGACY_GENERIC, "from typing import Dict, Set\ndef f() -> Dict[str, Set[int]]:\n"
                 "    pass\n",
                 "from typing import Dict, Set\ndef f() -> dict[str, set[int]]:\n    pass\n",
                 id="nested"),
    pytest.param(LEGACY_GENERIC, "from typing_extensions import FrozenSet\n"
                 "y = cast(FrozenSet[int], v)\n",
                 "from typing_extensions import FrozenSet\ny = cast(frozenset[int], v)\n",
                 id="frozenset"),
    pytest.param(PEP604, "x: Optional[Dict[str, int]] = None\nfrom typing import Dict\n",
                 "x: Dict[str, int] | None = None\nfrom typing import Dict\n", id="optional"),
    pytest.param(PEP604, "def f(x: Union[int, str]) -> Optional[str]:\n    pass\n",
                 "def f(x: int | str) -> str | None:\n    pass\n", id="parameter-and-return"),
    pytest.param(PEP604, "y: Union[int]\n", "y: int\n", id="union-of-one"),
    pytest.param(PEP604, "x: Union[int, str, None]\n", "x: int | str | None\n",
                 id="union-of-three"),
    pytest.param(PEP604, "def f() -> Union[\n    int,\n    str,\n]:  # the usual case\n    pass\n",
                 "def f() -> int | str:  # the usual case\n    pass\n",
                 id="multiline-union-comment-after"),
    pytest.param(PEP604, "x: Optional[int or str]\n", "x: (int or str) | None\n",
                 id="loose-operand"),
    pytest.param(PEP604, "def f() -> Optional[x := int]:\n    pass\n",
                 "def f() -> (x := int) | None:\n    pass\n", id="walrus-operand"),
    pytest.param(PEP604, "x: Optional[typing.\n  List[int]] = None\nimport typing\n",
                 "x: (typing.\n  List[int]) | None = None\nimport typing\n", id="line-break"),
]


@pytest.mark.parametrize("code, source, expected", FIXED)
def test_fix_applies_and_parses(code, source, expected):
    assert apply_rule_fixes(code, source) == expected


def annotation_value(source):
    statement = ast.parse(source).body[0]
    return eval(compile(ast.Expression(statement.annotation), "<annotation>", "eval"),
                vars(typing))


@pytest.mark.parametrize("source", [
    pytest.param("x: Optional[Dict[str, int]]\nfrom typing import Dict\n", id="optional"),
    pytest.param("x: Optional[int | str]\n", id="optional-of-union"),
    pytest.param("x: Optional[Callable[[int], str]]\nfrom typing import Callable\n",
                 id="optional-callable"),
    pytest.param("x: Union[int, str, None]\n", id="union-with-none"),
    pytest.param("x: Union[List[int], Tuple[int, ...]]\nfrom typing import List, Tuple\n",
                 id="union-of-generics"),
    pytest.param("x: Union[int]\n", id="union-of-one"),
])
def test_fix_keeps_annotation_value(source):
    assert len(findings_of(PEP604, source)) == 1
    fixed = fixed_by(PEP604, source)
    assert annotation_value(fixed) == annotation_value(source), fixed
