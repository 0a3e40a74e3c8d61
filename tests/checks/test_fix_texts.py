"""Fixed texts that must still compile, run as before and keep every comment:
3.12 f-strings that reuse their own quote, indentation mixing tabs and
spaces, names spelled in other characters that the parser folds (NFKC), a
comment that another comment repeats, and names a fix writes where the scope
declares or binds them otherwise."""
import collections
import io
import tokenize
import warnings

import pytest

from coppervantage import _core
from support import findings_of

pytestmark = pytest.mark.filterwarnings("ignore::SyntaxWarning")


def fix_all(source):
    fixes = [f["fix"] for f in _core.analyze_code(source) if "fix" in f]
    return _core.apply_fixes(source, fixes)


def comments(text):
    tokens = tokenize.generate_tokens(io.StringIO(text).readline)
    return collections.Counter(t.string for t in tokens if t.type == tokenize.COMMENT)


def run(text):
    env = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        exec(compile(text, "<fix>", "exec"), env)
    return env.get("r")


def assert_offered(code, source):
    found = findings_of(code, source)
    assert found and all("fix" in f for f in found), found


def assert_withheld(code, source):
    found = findings_of(code, source)
    assert found and all("fix" not in f for f in found), found


F_QUOTE = "f\"{'\"'}\""  # f"{'"'}": the field's string reuses the f-string's quote


# (code, source): the rule's fix is offered, and with every fix of the file
# applied the text compiles, computes the same `r` and keeps its comments.
COMPILING = [
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:\n"
                 f"        y = {F_QUOTE}\n        return y + 'a'\nr = f(0)\n", id="else-f-string-quote"),
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:\n"
                 f"        y = f\"\"\"{{'\"\"\"'}}\n  {{x}}\"\"\"\n        return y\nr = f(0)\n",
                 id="else-triple-f-string-quote"),
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:\n"
                 "        y = f'{x # a comment\n}'\n        return y\nr = f(0)\n",
                 id="else-f-string-field-comment"),
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:\n"
                 "        y = f\"{x:{'\"'}>3}\"\n        return y\nr = f(0)\n", id="else-f-string-format"),
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:\n"
                 "        y = 'a'\n        return y\nr = f(0)\n", id="else-plain-string"),
    # The branch's lines reach one column with tabs and spaces in either order.
    pytest.param("CPV007", "def f(x):\n\tif x:\n\t\treturn 1\n\telse:\n\t        y = 2\n"
                 "        \treturn y\nr = f(0)\n", id="else-tab-then-spaces"),
    pytest.param("CPV007", "def f(x):\n\tif x:\n\t\treturn 1\n\telse:\n\t        y = 2\n"
                 "        \tif y:\n        \t\treturn y\nr = f(0)\n", id="else-nested-tab-order"),
    pytest.param("CPV007", "def f(x):\n\tif x:\n\t\treturn 1\n\telse:\n\t        y = 2\n"
                 "\t        return y\nr = f(0)\n", id="else-same-indentation"),
]


@pytest.mark.parametrize("code, source", COMPILING)
def test_every_fix_applied_compiles_runs_and_keeps_comments(code, source):
    assert_offered(code, source)
    fixed = fix_all(source)
    assert fixed != source
    assert run(fixed) == run(source)
    kept = comments(fixed)
    assert all(kept[c] >= n for c, n in comments(source).items()), fixed


# (code, source, near): the fix would drop a comment or leave the code
# indented where it was, so the finding stays without it; the near form
# beside it keeps its fix.
WITHHELD = [
    pytest.param("CPV030", f"def f(x):\n    if not x[{F_QUOTE}]:  # keep\n        return True\n"
                 "    else:\n        return False\n",
                 f"def f(x):\n    if not x[{F_QUOTE}]:\n        return True\n    else:\n        return False\n",
                 id="return-bool-f-string-comment"),
    pytest.param("CPV034", f"def f():\n    x = 1\n    assert True, {F_QUOTE}  # keep\n",
                 f"def f():\n    x = 1\n    assert True, {F_QUOTE}\n", id="assert-true-f-string-comment"),
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:  # keep\n"
                 "        # keep this too\n        return 2\n",
                 "def f(x):\n    if x:\n        return 1\n    else:\n"
                 "        # keep this too\n        return 2\n", id="else-comment-inside-comment"),
    # Moved four columns left, a tab after the branch's indentation reaches
    # the next multiple of 8 from another column: the inner `if` and its
    # body would end up on one column.
    pytest.param("CPV007", "def f(x, y):\n\tif x:\n\t    return 1\n\telse:\n\t    if y:\n"
                 "\t    \tif y:\n\t           \treturn 2\n\t    return 3\n",
                 "def f(x, y):\n\tif x:\n\t    return 1\n\telse:\n\t    if y:\n"
                 "\t        if y:\n\t            return 2\n\t    return 3\n",
                 id="else-tab-after-shifted-spaces"),
    # A capture pattern spelled in full-width letters binds the same name.
    pytest.param("CPV035", "def f(v):\n    ys = [1]\n    match v:\n        case ｙｓ:\n"
                 "            pass\n    return ys[:]\n",
                 "def f(v):\n    ys = [1]\n    match v:\n        case zs:\n"
                 "            pass\n    return ys[:]\n", id="slice-copy-nfkc-capture"),
    pytest.param("CPV031", "def f(v, k):\n    d = {}\n    match v:\n        case ｄ:\n"
                 "            pass\n    if k in d:\n        return d[k]\n",
                 "def f(v, k):\n    d = {}\n    match v:\n        case e:\n"
                 "            pass\n    if k in d:\n        return d[k]\n", id="dict-lookup-nfkc-capture"),
    pytest.param("CPV055", "for j in range(3):\n    pass\nprint(ｊ)\n",
                 "for j in range(3):\n    pass\nprint(k)\n", id="loop-variable-nfkc-read-after"),
]


@pytest.mark.parametrize("code, source, near", WITHHELD)
def test_fix_withheld_where_the_text_would_break(code, source, near):
    assert_withheld(code, source)
    assert_offered(code, near)
    fixed = fix_all(source)
    compile(fixed, "<fix>", "exec")
    assert comments(fixed) == comments(source)


# A value pattern in full-width letters reads the loop variable: it is used.
@pytest.mark.parametrize("pattern, found", [("ｉ.real", False), ("j.real", True)],
                         ids=["nfkc-value-pattern", "other-name"])
def test_loop_variable_read_by_a_value_pattern(pattern, found):
    source = f"def f(v):\n    for i in range(3):\n        match v:\n            case {pattern}:\n" \
             "                pass\n"
    assert bool(findings_of("CPV055", source)) == found


# (code, statement, the name its fix writes). Declared `global` after the
# use, the written name fails to compile ("used prior to global
# declaration"); declared anywhere, it may name another object.
WRITTEN_NAMES = [
    ("CPV006", "r = type(x) == bool", "isinstance"),
    ("CPV046", "r = sorted(xs)[0]", "min"),
    ("CPV047", "r = sorted(xs)[-1]", "max"),
    ("CPV034", "assert False", "AssertionError"),
    ("CPV039", "r: List[int] = []", "list"),
    ("CPV082", "try:\n        pass\n    except BaseException:\n        pass", "Exception"),
    ("CPV130", "r = len([q for q in xs if q])", "sum"),
    ("CPV087", "r = {k: v for k, v in zip(a, b)}", "dict"),
]


@pytest.mark.parametrize("declared", [None, "global", "nonlocal"])
@pytest.mark.parametrize("code, statement, name", WRITTEN_NAMES,
                         ids=[f"{c}-{n}" for c, _, n in WRITTEN_NAMES])
def test_fix_withheld_where_the_scope_declares_the_name_it_writes(code, statement, name, declared):
    body = f"    {statement}\n" + (f"    {declared} {name}\n" if declared else "")
    source = "from typing import List\n"
    if declared == "nonlocal":
        source += f"def outer():\n    {name} = None\n" + "".join(f"    {line}\n" for line in
                                                            f"def f(xs, x, a, b):\n{body}".splitlines())
    else:
        source += f"def f(xs, x, a, b):\n{body}"
    if declared:
        assert_withheld(code, source)
        return
    assert_offered(code, source)
    compile(fix_all(source), "<fix>", "exec")


# The rename of a variable shadowing a built-in writes `list_`: not where the
# file uses that name already, nor where a scope declares it.
@pytest.mark.parametrize("source, offered", [
    pytest.param("def f():\n    list_ = [1]\n    list = 5\n    return list_\n", False,
                 id="new-name-in-use"),
    pytest.param("def f():\n    list = 5\n    global list_\n", False, id="new-name-declared"),
    pytest.param("def f():\n    def list():\n        pass\n    return 'list_'\n", False,
                 id="new-name-in-a-string"),
    pytest.param("def f():\n    list = 5\n    return 1\n", True, id="new-name-free"),
])
def test_shadowing_rename_only_to_an_unused_name(source, offered):
    (assert_offered if offered else assert_withheld)("CPV067", source)
    compile(fix_all(source), "<fix>", "exec")
