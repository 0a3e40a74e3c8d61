"""Naming, class and module conventions: built-in shadowing, class, function
and module-constant names, work-marker comments, `object` bases, `__del__`,
`__init__` returns and missing `super().__init__()`, dataclasses without
slots, non-string `__all__` entries, wildcard and local imports."""

import unicodedata
import warnings

import pytest

from support import findings_of, fixed_by, miss_cases, summary

OBJECT_BASE, DEL_METHOD, WILDCARD, INIT_RETURN = "CPV014", "CPV079", "CPV061", "CPV064"
BUILTIN, DATACLASS, SUPER_INIT, ALL_ENTRY = "CPV067", "CPV040", "CPV119", "CPV108"
TODO, CLASS_NAME, FUNCTION_NAME, MODULE_CONSTANT, LOCAL_IMPORT = (
    "CPV107", "CPV109", "CPV110", "CPV111", "CPV098")

OBJECT_MESSAGE = "Redundant 'object' base class in Python 3, use 'class Foo:' directly"
DEL_MESSAGE = "__del__ method defined, use a context manager or explicit cleanup instead"
WILDCARD_MESSAGE = ("Wildcard import 'from module import *' pollutes the namespace, "
                    "import specific names instead")
INIT_MESSAGE = "'__init__' should not return a value, use bare 'return' instead"
DATACLASS_MESSAGE = ("Use '@dataclass(slots=True)' to reduce memory usage and speed up "
                     "attribute access")
ALL_MESSAGE = "'__all__' should contain only string literals"
LOCAL_IMPORT_MESSAGE = "Import inside function/class body, move to module level"


def variable_message(name):
    return f"Variable '{name}' shadows built-in '{name}', rename to '{name}_'"


def function_message(name):
    return f"Function '{name}' shadows built-in '{name}', rename to '{name}_'"


def super_message(bases):
    return f"'__init__' in subclass of {bases} does not call 'super().__init__()'"


def todo_message(comment):
    return f"Comment contains TODO/FIXME/HACK/XXX: '{comment}'"


def class_message(name):
    return f"Class name '{name}' should use CamelCase convention"


def function_name_message(name):
    return f"Function name '{name}' should use snake_case convention"


def constant_message(name):
    return f"Module-level constant '{name}' should use UPPER_CASE naming"


def first_line(source, message):
    """One finding without a fix over the whole first line."""
    return [(message, (0, 0, 0, len(source.split("\n")[0].encode())), None)]


def line_cases(code, rows):
    return [pytest.param(code, src, first_line(src, msg), id=name) for name, src, msg in rows]


def decorator_case(name, decorator):
    """`decorator` on its own line above a class: the finding covers it after
    the `@`, and has no fix."""
    end = 1 + len(decorator)
    return pytest.param(DATACLASS, f"@{decorator}\nclass A:\n    x: int\n",
                        [(DATACLASS_MESSAGE, (0, 1, 0, end), None)], id=name)


def compiles(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        compile(text, "<fixed>", "exec")
    return True


CASES = [
    # --- `object` as a base: every plain-name base, in base order.
    pytest.param(OBJECT_BASE, "class C(object): pass\n", [(OBJECT_MESSAGE, (0, 8, 0, 14), None)],
                 id="object-base"),
    pytest.param(OBJECT_BASE, "class C(Base, object): pass\n",
                 [(OBJECT_MESSAGE, (0, 14, 0, 20), None)], id="object-after-other-base"),
    pytest.param(OBJECT_BASE, "class C(object, Mixin, object): pass\n", [
        (OBJECT_MESSAGE, (0, 8, 0, 14), None),
        (OBJECT_MESSAGE, (0, 23, 0, 29), None),
    ], id="object-each-occurrence"),
    pytest.param(OBJECT_BASE, "class C(\n    object,\n): pass\n",
                 [(OBJECT_MESSAGE, (1, 4, 1, 10), None)], id="object-on-own-line"),
    *miss_cases(OBJECT_BASE, [
        ("object-through-attribute", "class C(builtins.object): pass\n"),
        ("object-as-metaclass-keyword", "class C(metaclass=object): pass\n"),
        ("object-other-case", "class C(Object): pass\n"),
        ("no-bases", "class C: pass\n"),
    ]),

    # --- __del__: any plain def, wherever it stands; the position is the def.
    *line_cases(DEL_METHOD, [("del-at-module-level", "def __del__(self): pass\n", DEL_MESSAGE)]),
    pytest.param(DEL_METHOD,
                 "class C:\n    @decorate\n    def __del__(self):\n        self.close()\n",
                 [(DEL_MESSAGE, (2, 4, 3, 20), None)], id="del-method-starts-at-def"),
    pytest.param(DEL_METHOD, "def f():\n    def __del__(): pass\n",
                 [(DEL_MESSAGE, (1, 4, 1, 23), None)], id="del-nested-in-function"),
    *miss_cases(DEL_METHOD, [
        ("async-del", "async def __del__(self): pass\n"),
        ("del-assigned", "__del__ = close\n"),
        ("del-prefix-only", "def __del(self): pass\n"),
    ]),

    # --- Wildcard imports, relative ones too; one finding per statement.
    *line_cases(WILDCARD, [
        ("star-import", "from os import *\n", WILDCARD_MESSAGE),
        ("relative-star-import", "from . import *\n", WILDCARD_MESSAGE),
    ]),
    pytest.param(WILDCARD, "if x:\n    from .mod import *\n",
                 [(WILDCARD_MESSAGE, (1, 4, 1, 22), None)], id="star-import-in-block"),
    *miss_cases(WILDCARD, [
        ("named-import", "from os import path\n"),
        ("plain-import", "import os\n"),
    ]),

    # --- __init__ returning a value: direct body statements only.
    pytest.param(INIT_RETURN, "def __init__(self):\n    return 1\n",
                 [(INIT_MESSAGE, (1, 4, 1, 12), (24, 32, "return"))], id="init-returns-constant"),
    pytest.param(INIT_RETURN,
                 "class A:\n    def __init__(self):\n        return self\n        return []\n", [
                     (INIT_MESSAGE, (2, 8, 2, 19), (41, 52, "return")),
                     (INIT_MESSAGE, (3, 8, 3, 17), (61, 70, "return")),
                 ], id="init-each-return-in-body-order"),
    pytest.param(INIT_RETURN, "def __init__(self):\n    return self.x[0] + 1 if a else b\n",
                 [(INIT_MESSAGE, (1, 4, 1, 36), (24, 56, "return"))],
                 id="init-value-without-call-is-dropped"),
    # Dropping a value that runs code would drop that code with it.
    pytest.param(INIT_RETURN, "def __init__(self):\n    return self.setup()\n",
                 [(INIT_MESSAGE, (1, 4, 1, 23), None)], id="init-returns-call-no-fix"),
    pytest.param(INIT_RETURN, "def __init__(self, a):\n    return (a, [f(x) for x in a])\n",
                 [(INIT_MESSAGE, (1, 4, 1, 33), None)], id="init-returns-nested-call-no-fix"),
    *miss_cases(INIT_RETURN, [
        ("init-returns-none", "def __init__(self):\n    return None\n"),
        ("init-bare-return", "def __init__(self):\n    return\n"),
        ("init-return-in-if", "def __init__(self):\n    if x:\n        return 1\n"),
        ("init-return-in-nested-def", "def __init__(self):\n    def f():\n        return 1\n"),
        ("async-init", "async def __init__(self):\n    return 1\n"),
        ("other-method", "def __new__(cls):\n    return 1\n"),
    ]),

    # --- Built-in shadowing: plain-name assignment targets and defs. Only a
    # function's own names are renamed: other files import a module's names.
    pytest.param(BUILTIN, "def f():\n    list = [1]\n",
                 [(variable_message("list"), (1, 4, 1, 8), (13, 17, "list_"))], id="assign-list"),
    pytest.param(BUILTIN, "def f():\n    a = id = 0\n",
                 [(variable_message("id"), (1, 8, 1, 10), (17, 19, "id_"))], id="chained-targets"),
    pytest.param(BUILTIN, "def f():\n    __import__ = g\n",
                 [(variable_message("__import__"), (1, 4, 1, 14), (13, 23, "__import___"))],
                 id="dunder-import"),
    pytest.param(BUILTIN, "list = [1]\n", [(variable_message("list"), (0, 0, 0, 4), None)],
                 id="module-level-assignment-keeps-its-name"),
    pytest.param(BUILTIN, "def id(x): ...\n",
                 [(function_message("id"), (0, 4, 0, 6), None)], id="def-name-span"),
    # A decorator may read the function's __name__.
    pytest.param(BUILTIN, "def f():\n    @cache\n    def hash(x): ...\n",
                 [(function_message("hash"), (2, 8, 2, 12), None)],
                 id="decorated-def-keeps-its-name"),
    pytest.param(BUILTIN, "class C:\n    def next(self): ...\n",
                 [(function_message("next"), (1, 8, 1, 12), None)], id="method-keeps-its-name"),
    # The name is the word after `def`, not the first match after some later "def ".
    pytest.param(BUILTIN, "def\tid(x):\n    def g(): return id(x)\n",
                 [(function_message("id"), (0, 4, 0, 6), None)], id="def-tab-nested-def-still-read"),
    pytest.param(BUILTIN, "def f():\n    def \\\n      id(x): ...\n",
                 [(function_message("id"), (2, 6, 2, 8), (25, 27, "id_"))],
                 id="def-line-continuation"),
    *miss_cases(BUILTIN, [
        # The parser folds the name to `id`, but the text after `def` is not `id`.
        ("def-name-written-fullwidth", "def \uff49\uff44(id): return id\n"),
        ("tuple-target", "x, list = 1, 2\n"),
        ("suffixed-name", "list_ = []\n"),
        ("other-case", "List = 1\n"),
        ("prefix-of-builtin", "lis = 1\n"),
        ("attribute-target", "self.list = 1\n"),
        ("annotated", "list: int = 1\n"),
        ("augmented", "list += [1]\n"),
        ("for-target", "for list in x: pass\n"),
        ("async-def", "async def id(x): ...\n"),
        ("class-name", "class list: pass\n"),
    ]),

    # --- Dataclasses without slots: never a fix, since slots break code that
    # sets other attributes, uses weak references or decorates the class.
    decorator_case("bare-dataclass", "dataclass"),
    decorator_case("empty-call", "dataclass()"),
    decorator_case("one-keyword", "dataclass(frozen=True)"),
    decorator_case("double-star", "dataclass(**opts)"),
    decorator_case("parenthesized-name", "(dataclass)(frozen=True)"),
    pytest.param(DATACLASS, "@dataclass(slots=False)\nclass A:\n    x: int\n",
                 [(DATACLASS_MESSAGE, (0, 1, 0, 23), None)], id="slots-false-kept"),
    pytest.param(DATACLASS, "@dataclass(frozen=True, slots=flag)\nclass A:\n    x: int\n",
                 [(DATACLASS_MESSAGE, (0, 1, 0, 35), None)], id="slots-variable-kept"),
    pytest.param(DATACLASS, "@dataclass(\n    frozen=True,  # keep (hashable)\n)\nclass A: pass\n",
                 [(DATACLASS_MESSAGE, (0, 1, 2, 1), None)], id="decorator-across-lines"),
    pytest.param(DATACLASS, "@dataclass\n@dataclass(eq=False)\nclass A: pass\n", [
        (DATACLASS_MESSAGE, (0, 1, 0, 10), None),
        (DATACLASS_MESSAGE, (1, 1, 1, 20), None),
    ], id="each-decorator-in-order"),
    *miss_cases(DATACLASS, [
        ("slots-true", "@dataclass(slots=True)\nclass A: pass\n"),
        ("slots-true-among-others", "@dataclass(frozen=True, slots=True)\nclass A: pass\n"),
        ("module-attribute", "@dataclasses.dataclass\nclass A: pass\n"),
        ("module-attribute-call", "@dataclasses.dataclass(frozen=True)\nclass A: pass\n"),
        ("other-decorator", "@dataclass_transform()\nclass A: pass\n"),
        ("decorated-function", "@dataclass\ndef f(): pass\n"),
    ]),

    # --- __init__ of a subclass without super().__init__().
    pytest.param(SUPER_INIT, "class B(A):\n    def __init__(self):\n        self.x = 1\n",
                 [(super_message("A"), (1, 4, 2, 18), None)], id="no-super-call"),
    pytest.param(SUPER_INIT, "class C(Base, Mixin):\n    def __init__(self): pass\n",
                 [(super_message("Base, Mixin"), (1, 4, 1, 28), None)], id="bases-joined"),
    pytest.param(SUPER_INIT, "class C(mod.Base,\n        Generic[T], metaclass=M):\n"
                             "    def __init__(self): pass\n",
                 [(super_message("mod.Base, Generic[T]"), (2, 4, 2, 28), None)],
                 id="bases-as-written-without-keywords"),
    *[pytest.param(SUPER_INIT, f"class B(A):\n    def __init__(self):\n{body}",
                   [(super_message("A"), (1, 4, end_line, end_col), None)], id=name)
      for name, body, end_line, end_col in [
          ("call-in-with", "        with lock:\n            super().__init__()\n", 3, 30),
          ("call-in-for", "        for _ in x:\n            super().__init__()\n", 3, 30),
          ("call-result-assigned", "        x = super().__init__()\n", 2, 30),
          ("call-in-finally", "        try:\n            pass\n        finally:\n"
                              "            super().__init__()\n", 5, 30),
          ("call-in-try-else", "        try:\n            pass\n        except E:\n"
                               "            pass\n        else:\n"
                               "            super().__init__()\n", 7, 30),
          ("call-in-nested-def", "        def later():\n            super().__init__()\n", 3, 30),
          ("call-on-other-object", "        self.base.__init__()\n", 2, 28),
      ]],
    pytest.param(SUPER_INIT, "class B(A):\n    def __init__(self):\n        super().__init__()\n"
                             "    def __init__(self):\n        pass\n",
                 [(super_message("A"), (3, 4, 4, 12), None)], id="every-init-examined"),
    *miss_cases(SUPER_INIT, [
        ("call-at-top", "class B(A):\n    def __init__(self):\n        super().__init__()\n"),
        ("call-with-arguments",
         "class B(A):\n    def __init__(self, x):\n        super(B, self).__init__(x)\n"),
        ("call-in-if", "class B(A):\n    def __init__(self):\n        if x:\n"
                       "            super().__init__()\n"),
        ("call-in-elif", "class B(A):\n    def __init__(self):\n        if x:\n            pass\n"
                         "        elif y:\n            pass\n        else:\n"
                         "            super().__init__()\n"),
        ("call-in-try", "class B(A):\n    def __init__(self):\n        try:\n"
                        "            super().__init__()\n        finally:\n            pass\n"),
        ("call-in-handler", "class B(A):\n    def __init__(self):\n        try:\n"
                            "            pass\n        except E:\n"
                            "            super().__init__()\n"),
        ("no-bases", "class B:\n    def __init__(self):\n        self.x = 1\n"),
        ("only-metaclass", "class B(metaclass=M):\n    def __init__(self):\n        self.x = 1\n"),
        ("async-init", "class B(A):\n    async def __init__(self):\n        self.x = 1\n"),
        ("init-not-directly-in-body",
         "class B(A):\n    if x:\n        def __init__(self):\n            self.x = 1\n"),
    ]),

    # --- Non-string __all__ entries, in element order.
    pytest.param(ALL_ENTRY, "__all__ = ['a', b, 'c']\n", [(ALL_MESSAGE, (0, 16, 0, 17), None)],
                 id="name-entry"),
    pytest.param(ALL_ENTRY, "__all__ = ('a', 1, f'x')\n", [
        (ALL_MESSAGE, (0, 16, 0, 17), None),
        (ALL_MESSAGE, (0, 19, 0, 23), None),
    ], id="number-and-fstring"),
    pytest.param(ALL_ENTRY, "__all__ = [b'a', *names, 'ok']\n", [
        (ALL_MESSAGE, (0, 11, 0, 15), None),
        (ALL_MESSAGE, (0, 17, 0, 23), None),
    ], id="bytes-and-starred"),
    pytest.param(ALL_ENTRY, "__all__ = ['a' f'{x}']\n", [(ALL_MESSAGE, (0, 11, 0, 21), None)],
                 id="concatenation-with-fstring"),
    *miss_cases(ALL_ENTRY, [
        ("all-strings", "__all__ = ['a', 'b' 'c', u'd']\n"),
        ("augmented", "__all__ += [x]\n"),
        ("annotated", "__all__: list = [x]\n"),
        ("two-targets", "__all__ = names = [x]\n"),
        ("not-a-display", "__all__ = [x for x in y]\n"),
        ("set-display", "__all__ = {x}\n"),
    ]),

    # --- Work-marker comments: whole-line comments only, once per analysis.
    pytest.param(TODO, "x = 1\ny = 2\nz = 3\n# TODO: x\n",
                 [(todo_message("# TODO: x"), (3, 0, 3, 0), None)], id="todo-at-line-start"),
    pytest.param(TODO, "def f():\n    # fixme later\n    pass\n",
                 [(todo_message("# fixme later"), (1, 0, 1, 0), None)], id="indented-lowercase"),
    pytest.param(TODO, "x = 1\n# todos\n# hackathon\n#XXX\n", [
        (todo_message("# todos"), (1, 0, 1, 0), None),
        (todo_message("# hackathon"), (2, 0, 2, 0), None),
        (todo_message("#XXX"), (3, 0, 3, 0), None),
    ], id="no-word-boundaries"),
    pytest.param(TODO, "# TODO first\nx = 1\n",
                 [(todo_message("# TODO first"), (0, 0, 0, 0), None)],
                 id="comment-before-first-statement"),
    pytest.param(TODO, "x = 1\n# FIXME TODO\ny = 2\n",
                 [(todo_message("# FIXME TODO"), (1, 0, 1, 0), None)], id="one-finding-per-line"),
    pytest.param(TODO, 's = """\n    # TODO inside a string\n"""\n',
                 [(todo_message("# TODO inside a string"), (1, 0, 1, 0), None)],
                 id="string-line-counts"),
    pytest.param(TODO, "x = 1\r\n# TODO: crlf \r\n",
                 [(todo_message("# TODO: crlf"), (1, 0, 1, 0), None)], id="crlf-trimmed"),
    pytest.param(TODO, "x = 1\n# TODO\u3000\n", [(todo_message("# TODO"), (1, 0, 1, 0), None)],
                 id="trailing-ideographic-space-trimmed"),
    pytest.param(TODO, "x = 1\n# TODO\x1c\n", [(todo_message("# TODO\x1c"), (1, 0, 1, 0), None)],
                 id="trailing-separator-kept"),
    pytest.param(TODO, 's = """\n\u3000\u00a0# TODO\n"""\n',
                 [(todo_message("# TODO"), (1, 0, 1, 0), None)], id="leading-unicode-space"),
    pytest.param(TODO, "x = 1\n# \u00df todo\n",
                 [(todo_message("# \u00df todo"), (1, 0, 1, 0), None)],
                 id="non-ascii-comment-shown-as-written"),
    # Upper-casing uses the full mapping: U+FB01 becomes FI, U+0131 becomes I.
    pytest.param(TODO, "x = 1\n# \ufb01xme\n", [(todo_message("# \ufb01xme"), (1, 0, 1, 0), None)],
                 id="ligature-upper-cases-to-fixme"),
    pytest.param(TODO, "x = 1\n# f\u0131xme\n",
                 [(todo_message("# f\u0131xme"), (1, 0, 1, 0), None)],
                 id="dotless-i-upper-cases-to-i"),
    *miss_cases(TODO, [
        ("comment-after-code", "x = 1  # TODO\n"),
        ("comments-only-module", "# TODO\n# FIXME\n"),
        ("no-marker", "x = 1\n# all done\n"),
        ("dotted-capital-i", "x = 1\n# f\u0130xme\n"),
        ("kelvin-sign-stays-kelvin", "x = 1\n# hac\u212a\n"),
        ("leading-separator-not-white-space", 's = """\n\x1c# TODO\n"""\n'),
        ("leading-zero-width-space", 's = """\n\u200b# TODO\n"""\n'),
    ]),

    # --- Class names: after the leading underscores, no '_' and an upper-case start.
    *line_cases(CLASS_NAME, [
        (name, f"class {cls}: pass\n", class_message(cls)) for name, cls in [
            ("snake-case", "my_class"),
            ("lower-camel", "myClass"),
            ("inner-underscore", "Foo_Bar"),
            ("private-lowercase", "_private"),
            ("digit-start", "_2D"),
            ("non-ascii-lowercase", "\u00fcber"),
            ("title-case-letter-not-upper", "\u1f88x"),
            ("uncased-letter", "\u6f22\u5b57"),
        ]
    ]),
    *miss_cases(CLASS_NAME, [
        (name, f"class {cls}: pass\n") for name, cls in [
            ("acronym", "HTTPServer"),
            ("private-camel", "_Private"),
            ("dunder-prefix", "__Meta"),
            ("underscores-only", "___"),
            ("non-ascii-upper", "\u00dcber"),
            ("greek-upper", "\u03a9mega"),
        ]
    ]),

    # --- Function names: an upper-case character and no '_'.
    *line_cases(FUNCTION_NAME, [
        (name, f"{kw} {fn}(): pass\n", function_name_message(fn)) for name, kw, fn in [
            ("camel-case", "def", "getValue"),
            ("all-caps", "def", "HTTP"),
            ("module-hook-not-exempt", "def", "tearDownModule"),
            ("setup-module-not-exempt", "def", "setUpModule"),
            ("async-def", "async def", "fetchData"),
            ("non-ascii-upper", "def", "gr\u00f6\u00dfe\u00c4ndern"),
            ("assert-then-non-ascii-capital", "def", "assert\u00c4qual"),
        ]
    ]),
    *miss_cases(FUNCTION_NAME, [
        (name, f"def {fn}(): pass\n") for name, fn in [
            ("underscore-anywhere", "get_Value"),
            ("leading-underscore", "_helperFunc"),
            ("dunder", "__init__"),
            ("setup", "setUp"),
            ("teardown-class", "tearDownClass"),
            ("setup-test-data", "setUpTestData"),
            ("setup-test-case-data", "setUpTestCaseData"),
            ("assert-helper", "assertEqual"),
            ("assert-single-capital", "assertX"),
            ("no-upper-case", "assertequal"),
            ("non-ascii-lowercase", "gr\u00f6\u00dfe"),
            ("title-case-letter-not-upper", "\u1f88x"),
        ]
    ]),

    # --- Module constants: one plain-name target bound to a constant at depth 1.
    *[pytest.param(MODULE_CONSTANT, src, [(constant_message(name), position, None)], id=case_id)
      for case_id, src, name, position in [
          ("lowercase", "max_size = 100\n", "max_size", (0, 0, 0, 8)),
          ("capitalized", "Max = 1\n", "Max", (0, 0, 0, 3)),
          ("none-value", "x = None\n", "x", (0, 0, 0, 1)),
          ("ellipsis-value", "x = ...\n", "x", (0, 0, 0, 1)),
          ("digit-is-not-upper", "HTTP2_PORT = 80\n", "HTTP2_PORT", (0, 0, 0, 10)),
          ("non-ascii-digit", "X\u0663 = 1\n", "X\u0663", (0, 0, 0, 3)),
          ("non-ascii-lowercase", "\u00c4\u00f6 = 1\n", "\u00c4\u00f6", (0, 0, 0, 4)),
          ("title-case-letter", "\u1f88 = 1\n", "\u1f88", (0, 0, 0, 3)),
          ("inside-module-if", "if DEBUG:\n    level = 'debug'\n", "level", (1, 4, 1, 9)),
          ("after-a-def", "def f():\n    pass\nlimit = 5\n", "limit", (2, 0, 2, 5)),
      ]],
    *miss_cases(MODULE_CONSTANT, [
        ("upper-case", "MAX_SIZE = 100\n"),
        ("non-ascii-upper-case", "\u00c4\u00d6_\u00dc = 1\n"),
        ("private", "_private = 1\n"),
        ("name-value", "x = y\n"),
        ("negative-number", "x = -1\n"),
        ("tuple-target", "A, B = 1, 2\n"),
        ("two-targets", "a = b = 1\n"),
        ("annotated", "x: int = 1\n"),
        ("in-function", "def f():\n    max_size = 100\n"),
        ("in-class", "class C:\n    max_size = 100\n"),
    ]),

    # --- Imports inside a function or class body, at any block depth.
    pytest.param(LOCAL_IMPORT, "def f():\n    import json\n",
                 [(LOCAL_IMPORT_MESSAGE, (1, 4, 1, 15), None)], id="import-in-function"),
    pytest.param(LOCAL_IMPORT, "class C:\n    def m(self):\n        from os import path\n",
                 [(LOCAL_IMPORT_MESSAGE, (2, 8, 2, 27), None)], id="from-import-in-method"),
    pytest.param(LOCAL_IMPORT, "class C:\n    import json\n",
                 [(LOCAL_IMPORT_MESSAGE, (1, 4, 1, 15), None)], id="import-in-class-body"),
    pytest.param(LOCAL_IMPORT, "def f():\n    if x:\n        import json\n",
                 [(LOCAL_IMPORT_MESSAGE, (2, 8, 2, 19), None)], id="import-in-block-of-function"),
    *miss_cases(LOCAL_IMPORT, [
        ("module-level", "import json\n"),
        ("module-level-if", "if x:\n    import json\n"),
        ("module-level-try", "try:\n    import json\nexcept ImportError:\n    json = None\n"),
        ("after-a-def", "def f(): pass\nimport json\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


FIX_CASES = [
    pytest.param(INIT_RETURN,
                 "class A:\n    def __init__(self):\n        self.x = 1\n        return self\n",
                 "class A:\n    def __init__(self):\n        self.x = 1\n        return\n",
                 id="init-return-value-dropped"),
    pytest.param(BUILTIN, "def f():\n    list = [1]\n", "def f():\n    list_ = [1]\n",
                 id="variable-renamed"),
    pytest.param(BUILTIN, "def f():\n    a = id = 0\n", "def f():\n    a = id_ = 0\n",
                 id="chained-target-renamed"),
    pytest.param(BUILTIN, "def f():\n    def\tid(x):\n        def g(): return x\n",
                 "def f():\n    def\tid_(x):\n        def g(): return x\n",
                 id="def-renamed-not-body"),
]


@pytest.mark.parametrize("code, source, fixed", FIX_CASES)
def test_fix_applies_and_compiles(code, source, fixed):
    assert fixed_by(code, source) == fixed
    assert compiles(fixed)


# The White_Space property (PropList.txt): the information separators U+001C
# to U+001F, which str.isspace accepts, are not in it.
WHITE_SPACE = {*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028,
               0x2029, 0x202F, 0x205F, 0x3000}


def test_leading_white_space_is_the_unicode_property():
    candidates = sorted((WHITE_SPACE | {c for c in range(0x110000) if chr(c).isspace()}
                         | {0x180E, 0x200B, 0x2060, 0xFEFF}) - {0x0A})
    lines = "".join(f"{chr(c)}# TODO {c:04x}\n" for c in candidates)
    source = f's = """\n{lines}"""\n'
    found = {int(f["message"].split()[-1].rstrip("'"), 16) for f in findings_of(TODO, source)}
    assert found == WHITE_SPACE - {0x0A}


def test_comments_are_scanned_once():
    source = "x = 1\ndef f():\n    y = 2\n# TODO once\nclass C:\n    z = 3\n"
    assert [summary(f) for f in findings_of(TODO, source)] == [
        (todo_message("# TODO once"), (3, 0, 3, 0), None)]


def test_upper_case_is_the_unicode_property():
    """Identifier start characters that the parser keeps as written: a module
    constant named by one reports exactly when it is not upper case. Among such
    characters the Uppercase property is the category Lu. All of them but the
    uncased letters (Lo, mostly ideographs), of which every 50th is taken."""
    chars = [chr(c) for c in range(0x80, 0x110000)
             if chr(c).isidentifier() and unicodedata.normalize("NFKC", chr(c)) == chr(c)
             and (unicodedata.category(chr(c)) != "Lo" or c % 50 == 0)]
    source = "".join(f"{ch} = 1\n" for ch in chars)
    reported = {f["message"][len("Module-level constant '"):].split("'")[0]
                for f in findings_of(MODULE_CONSTANT, source)}
    assert reported == {ch for ch in chars if unicodedata.category(ch) != "Lu"}


def test_deep_elif_chain_is_searched_without_recursion():
    chain = "".join(f"        elif a{i}:\n            pass\n" for i in range(3000))
    source = ("class B(A):\n    def __init__(self):\n        if a:\n            pass\n" + chain
              + "        else:\n            super().__init__()\n")
    assert findings_of(SUPER_INIT, source) == []


def test_deeply_nested_return_value_keeps_its_fix():
    source = "def __init__(self):\n    return " + "-" * 3000 + "x\n"
    [finding] = findings_of(INIT_RETURN, source)
    assert finding["fix"]["replacement"] == "return"
