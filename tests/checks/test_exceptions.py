"""Exception handling rules: CPV012, CPV013, CPV072, CPV078, CPV068, CPV118,
CPV106, CPV081, CPV082 and CPV084."""

import ast

import pytest

from coppervantage import _core

BARE_EXCEPT = (
    "CPV012",
    "Bare 'except:' catches all exceptions including SystemExit/KeyboardInterrupt, specify exception type",
)
BARE_EXCEPT_PASS = ("CPV013", "Bare 'except: pass' silently swallows all exceptions, at minimum log the error")
RERAISE_ONLY = ("CPV072", "Except handler only re-raises, it can be removed")
PASS_ONLY = ("CPV078", "Except handler only contains 'pass', exception is silently swallowed")
RAISE_WITHOUT_FROM = ("CPV068", "Raise inside 'except' without 'from' may lose original traceback")
BROAD_CATCH = ("CPV106", "Too broad 'except Exception:', catch only the exceptions you expect")
BASE_CATCH = (
    "CPV082",
    "'except BaseException' also catches SystemExit/KeyboardInterrupt; catch 'Exception' instead",
)
BARE_RAISE = ("CPV084", "Bare 'raise' outside an 'except' block raises RuntimeError (no active exception)")


def deleted(name):
    return ("CPV118", f"Deleting exception variable '{name}' with 'del' clears the exception chain in Python 3.12+")


def in_finally(keyword):
    return ("CPV081", f"'{keyword}' inside 'finally' swallows pending exceptions and returns")


FAMILY = {
    "CPV012", "CPV013", "CPV072", "CPV078", "CPV068", "CPV118", "CPV106", "CPV081", "CPV082", "CPV084",
}


def found(source):
    """This family's findings as (rule, position), rule = (code, message)."""
    return [
        ((f["code"], f["message"]), (f["line"], f["col"], f["end_line"], f["end_col"]))
        for f in _core.analyze_code(source)
        if f["code"] in FAMILY
    ]


# (source, expected [(rule, (line, col, end_line, end_col))] in result order)
HANDLER_CASES = [
    pytest.param(
        "try:\n    f()\nexcept:\n    pass\n",
        [(BARE_EXCEPT, (2, 0, 3, 8)), (BARE_EXCEPT_PASS, (2, 0, 3, 8)), (PASS_ONLY, (2, 0, 3, 8))],
        id="bare-except-pass-three-rules-in-registry-order",
    ),
    pytest.param("try:\n    f()\nexcept:\n    log()\n", [(BARE_EXCEPT, (2, 0, 3, 9))], id="bare-except-with-body"),
    pytest.param(
        "try:\n    f()\nexcept:\n    pass\n    log()\n",
        [(BARE_EXCEPT, (2, 0, 4, 9))],
        id="pass-not-alone-is-not-pass-only",
    ),
    pytest.param("try:\n    f()\nexcept ValueError:\n    pass\n", [(PASS_ONLY, (2, 0, 3, 8))], id="typed-pass-only"),
    pytest.param(
        "try:\n    f()\nexcept ValueError as e:\n    raise\n", [(RERAISE_ONLY, (2, 0, 3, 9))], id="reraise-only"
    ),
    pytest.param(
        "try:\n    f()\nexcept ValueError as e:\n    raise e\n",
        [(RAISE_WITHOUT_FROM, (3, 4, 3, 11))],
        id="raise-of-the-variable-is-not-reraise",
    ),
    pytest.param(
        "try:\n    f()\nexcept ValueError:\n    raise\nexcept:\n    raise\n",
        [(RERAISE_ONLY, (2, 0, 3, 9)), (BARE_EXCEPT, (4, 0, 5, 9)), (RERAISE_ONLY, (4, 0, 5, 9))],
        id="each-handler-its-own-findings",
    ),
    pytest.param(
        "try:\n    f()\nexcept:\n    pass\nexcept:\n    pass\n",
        [
            (BARE_EXCEPT, (2, 0, 3, 8)), (BARE_EXCEPT_PASS, (2, 0, 3, 8)), (PASS_ONLY, (2, 0, 3, 8)),
            (BARE_EXCEPT, (4, 0, 5, 8)), (BARE_EXCEPT_PASS, (4, 0, 5, 8)), (PASS_ONLY, (4, 0, 5, 8)),
        ],
        id="findings-grouped-per-handler",
    ),
    pytest.param(
        "try:\n    f()\nexcept Exception as e:\n    log(e)\n", [(BROAD_CATCH, (2, 0, 3, 10))], id="except-exception"
    ),
    pytest.param("try:\n    f()\nexcept (Exception, KeyError):\n    pass\n", [(PASS_ONLY, (2, 0, 3, 8))], id="tuple-type-is-not-broad"),
    pytest.param("try:\n    f()\nexcept builtins.Exception:\n    log()\n", [], id="dotted-type-is-not-broad"),
    pytest.param("try:\n    f()\nexcept exception:\n    log()\n", [], id="name-is-case-sensitive"),
    pytest.param("try:\n    f()\nexcept* Exception:\n    pass\n", [], id="except-star-not-examined"),
    pytest.param(
        "try:\n    f()\nexcept BaseException:\n    pass\n",
        [(PASS_ONLY, (2, 0, 3, 8)), (BASE_CATCH, (2, 7, 2, 20))],
        id="base-exception-at-type-name",
    ),
    pytest.param(
        "try:\n    f()\nexcept* BaseException:\n    pass\n", [(BASE_CATCH, (2, 8, 2, 21))], id="base-exception-except-star"
    ),
    pytest.param("try:\n    f()\nexcept (BaseException, E):\n    log()\n", [], id="base-exception-in-tuple"),
    pytest.param(
        "class C:\n    def m(self):\n        try:\n            f()\n        except:\n            pass\n",
        [(BARE_EXCEPT, (4, 8, 5, 16)), (BARE_EXCEPT_PASS, (4, 8, 5, 16)), (PASS_ONLY, (4, 8, 5, 16))],
        id="handler-in-method",
    ),
    pytest.param(
        "try:\n    f()\nexcept E:\n    try:\n        g()\n    except Exception:\n        raise\n",
        [(RERAISE_ONLY, (5, 4, 6, 13)), (BROAD_CATCH, (5, 4, 6, 13))],
        id="nested-try-in-handler",
    ),
]


RAISE_CASES = [
    pytest.param(
        "try:\n    f()\nexcept E:\n    raise ValueError()\n", [(RAISE_WITHOUT_FROM, (3, 4, 3, 22))], id="raise-in-handler"
    ),
    pytest.param("try:\n    f()\nexcept E:\n    raise ValueError() from None\n", [], id="raise-from"),
    pytest.param(
        "try:\n    f()\nexcept* E:\n    raise ValueError()\n",
        [(RAISE_WITHOUT_FROM, (3, 4, 3, 22))],
        id="except-star-body-is-a-handler",
    ),
    pytest.param("try:\n    f()\nexcept* E:\n    raise\n", [], id="bare-raise-in-except-star"),
    pytest.param("try:\n    f()\nexcept E:\n    raise\n", [(RERAISE_ONLY, (2, 0, 3, 9))], id="bare-raise-in-handler"),
    pytest.param(
        "try:\n    f()\nexcept E:\n    for x in y:\n        if x:\n            raise V(x)\n",
        [(RAISE_WITHOUT_FROM, (5, 12, 5, 22))],
        id="raise-deeper-in-handler",
    ),
    pytest.param(
        "try:\n    f()\nexcept E:\n    pass\nraise V()\n", [(PASS_ONLY, (2, 0, 3, 8))], id="raise-after-handler-ends"
    ),
    pytest.param(
        "try:\n    raise V()\nexcept E:\n    g()\nelse:\n    raise V()\nfinally:\n    raise V()\n",
        [],
        id="raise-in-try-else-finally",
    ),
    pytest.param(
        "try:\n    f()\nexcept E:\n    def g():\n        pass\n    raise ValueError()\n",
        [],
        id="nested-def-resets-handler-depth",
    ),
    pytest.param(
        "try:\n    f()\nexcept E:\n    def g():\n        try:\n            h()\n        except F:\n            raise V()\n",
        [(RAISE_WITHOUT_FROM, (7, 12, 7, 21))],
        id="handler-inside-nested-def",
    ),
    pytest.param(
        "def f():\n    class C:\n        try:\n            g()\n        except E:\n            raise V()\n",
        [(RAISE_WITHOUT_FROM, (5, 12, 5, 21))],
        id="handler-in-class-in-function",
    ),
    pytest.param("raise\n", [(BARE_RAISE, (0, 0, 0, 5))], id="bare-raise-at-module-level"),
    pytest.param("x = 'é'; raise\n", [(BARE_RAISE, (0, 10, 0, 15))], id="columns-count-bytes"),
    pytest.param("def f():\n    raise\n", [(BARE_RAISE, (1, 4, 1, 9))], id="bare-raise-in-function"),
    pytest.param(
        "try:\n    raise\nexcept E:\n    g()\nelse:\n    raise\nfinally:\n    raise\n",
        [(BARE_RAISE, (1, 4, 1, 9)), (BARE_RAISE, (5, 4, 5, 9)), (BARE_RAISE, (7, 4, 7, 9))],
        id="bare-raise-in-try-else-finally",
    ),
    pytest.param(
        "try:\n    f()\nexcept E:\n    def g():\n        raise\n",
        [(BARE_RAISE, (4, 8, 4, 13))],
        id="bare-raise-in-def-inside-handler",
    ),
    pytest.param(
        "try:\n    f()\nexcept E:\n    try:\n        g()\n    except F:\n        pass\n    raise\n",
        [(PASS_ONLY, (5, 4, 6, 12))],
        id="bare-raise-after-inner-handler-still-in-outer",
    ),
]


DELETE_CASES = [
    pytest.param("try:\n    f()\nexcept E as e:\n    del e\n", [(deleted("e"), (3, 4, 3, 9))], id="del-exception-variable"),
    pytest.param(
        "try:\n    f()\nexcept E as e:\n    del e, e\n",
        [(deleted("e"), (3, 4, 3, 12)), (deleted("e"), (3, 4, 3, 12))],
        id="one-finding-per-target",
    ),
    pytest.param(
        "try:\n    f()\nexcept E as err:\n    del x, err\n", [(deleted("err"), (3, 4, 3, 14))], id="among-other-targets"
    ),
    pytest.param("try:\n    f()\nexcept E as e:\n    del e.x, e[0]\n", [], id="attribute-and-item-not-examined"),
    pytest.param("try:\n    f()\nexcept E as e:\n    del ee\n", [], id="other-name"),
    pytest.param("try:\n    f()\nexcept E as e:\n    log()\ndel e\n", [], id="del-after-handler"),
    pytest.param(
        "try:\n    f()\nexcept E as e:\n    while e:\n        del e\n",
        [(deleted("e"), (4, 8, 4, 13))],
        id="del-deeper-in-handler",
    ),
    pytest.param(
        "try:\n    f()\nexcept A as e:\n    del e\nexcept B as e:\n    del e\n",
        [(deleted("e"), (3, 4, 3, 9))],
        id="first-handler-end-drops-name",
    ),
    pytest.param(
        "try:\n    f()\nexcept A as a:\n    del a\nexcept B as b:\n    pass\n",
        [(PASS_ONLY, (4, 0, 5, 8))],
        id="last-named-handler-wins",
    ),
    pytest.param(
        "try:\n    f()\nexcept E as e:\n    try:\n        g()\n    except F as f:\n        log()\n    del e\n",
        [],
        id="inner-try-replaces-name",
    ),
    pytest.param("try:\n    f()\nexcept* E as e:\n    del e\n", [], id="except-star-sets-no-name"),
    pytest.param(
        "try:\n    f()\nexcept E as e:\n    def g():\n        del e\n", [], id="nested-def-starts-without-name"
    ),
    pytest.param(
        "def outer():\n    try:\n        f()\n    except E as e:\n        del e\n",
        [(deleted("e"), (4, 8, 4, 13))],
        id="handler-in-function",
    ),
]


FINALLY_CASES = [
    pytest.param(
        "def f(xs):\n    for x in xs:\n        try:\n            g()\n        finally:\n"
        "            if x:\n                return 0\n            break\n            continue\n            return x\n",
        [
            (in_finally("break"), (7, 12, 7, 17)),
            (in_finally("continue"), (8, 12, 8, 20)),
            (in_finally("return"), (9, 12, 9, 20)),
        ],
        id="direct-statements-only",
    ),
    pytest.param(
        "def f():\n    try:\n        g()\n    except* E:\n        log()\n    finally:\n        return\n",
        [(in_finally("return"), (6, 8, 6, 14))],
        id="try-star-finally",
    ),
    pytest.param(
        "def f():\n    try:\n        return 1\n    except E:\n        return 2\n    else:\n        return 3\n"
        "    finally:\n        log()\n",
        [],
        id="return-outside-finally",
    ),
    pytest.param(
        "def f():\n    try:\n        g()\n    finally:\n        try:\n            h()\n        finally:\n            return\n",
        [(in_finally("return"), (7, 12, 7, 18))],
        id="nested-try-examined-on-its-own",
    ),
    pytest.param(
        "def f():\n    try:\n        g()\n    finally:\n        def h():\n            return 1\n",
        [],
        id="return-in-nested-def",
    ),
]


@pytest.mark.parametrize("source, expected", HANDLER_CASES + RAISE_CASES + DELETE_CASES + FINALLY_CASES)
def test_findings(source, expected):
    ast.parse(source)  # every row is valid Python
    assert found(source) == expected


# (source, text after applying every CPV082 fix)
BASE_EXCEPTION_FIXES = [
    pytest.param(
        "def g():\n    try:\n        f()\n    except BaseException:\n        return None\n",
        "def g():\n    try:\n        f()\n    except Exception:\n        return None\n",
        id="handler-returning",
    ),
    pytest.param(
        "try:\n    f()\nexcept (BaseException):\n    print('failed')\n",
        "try:\n    f()\nexcept (Exception):\n    print('failed')\n",
        id="parenthesized-name",
    ),
    pytest.param(
        "def é():\n    try:\n        f()\n    except* BaseException:\n        pass\n"
        "    try:\n        g()\n    except ValueError:\n        pass\n    except BaseException:\n        pass\n",
        "def é():\n    try:\n        f()\n    except* Exception:\n        pass\n"
        "    try:\n        g()\n    except ValueError:\n        pass\n    except Exception:\n        pass\n",
        id="several-handlers-after-multibyte-text",
    ),
]


@pytest.mark.parametrize("source, expected", BASE_EXCEPTION_FIXES)
def test_base_exception_fix(source, expected):
    results = [f for f in _core.analyze_code(source) if f["code"] == "CPV082"]
    fixes = [f["fix"] for f in results]
    assert all(f["replacement"] == "Exception" for f in fixes)
    for fix in fixes:
        assert source.encode()[fix["start"]:fix["end"]] == b"BaseException"
    fixed = _core.apply_fixes(source, fixes)
    assert fixed == expected
    ast.parse(fixed)
    assert [f for f in _core.analyze_code(fixed) if f["code"] == "CPV082"] == []


def test_base_exception_fix_offsets():
    source = "try:\n    f()\nexcept BaseException:\n    pass\n"
    (finding,) = [f for f in _core.analyze_code(source) if f["code"] == "CPV082"]
    assert finding["fix"] == {"start": 20, "end": 33, "replacement": "Exception"}


def test_only_base_exception_catch_has_a_fix():
    source = (
        "try:\n    raise\nexcept Exception as e:\n    del e\n"
        "except E:\n    raise\nexcept F:\n    raise G()\nexcept:\n    pass\n"
    )
    results = [f for f in _core.analyze_code(source) if f["code"] in FAMILY]
    assert {f["code"] for f in results} == {"CPV012", "CPV013", "CPV078", "CPV106", "CPV118", "CPV072", "CPV068", "CPV084"}
    assert all("fix" not in f for f in results)
