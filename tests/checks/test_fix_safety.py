"""Fix safety across the catalogue: every rule that attaches a fix, put in
hostile surroundings (a keyword right after it, a unary operator before it,
a tighter operator around it, a comprehension, a conditional expression, a
lambda, `:=`, an f-string, an operand spanning lines). A fix must still parse
with the 3.12 grammar, a pure rewrite must compute what the code computed,
and where no safe fix exists the finding stays without one."""
import ast
import warnings

import pytest

from coppervantage import _core
from support import findings_of, fixed_by

# Sources such as `x ** 2for x in z` are legal but warned about.
pytestmark = pytest.mark.filterwarnings("ignore::SyntaxWarning")


def parses_312(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        ast.parse(text, feature_version=(3, 12))
    return True


def fixed_312(code, source):
    fixed = fixed_by(code, source)
    assert parses_312(fixed), fixed
    return fixed


def run(text, binding):
    env = dict(binding)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        exec(compile(text, "<fix>", "exec"), env)
    return env["r"]


# ---------------------------------------------------------------------------
# (code, source, near source): the rewrite would change which code runs, or
# how often: a call that a generator stopping early skips, an element that
# is no longer evaluated, a receiver evaluated once where the chain did it
# per test, a cleanup skipped on Ctrl-C, a value formatted by another
# method, a string statement turned into the docstring. The finding stays
# without a fix; the near form beside it keeps one.
EFFECTS = [
    # all() and any() stop at the first answer, sum() at the first addition
    # that raises, where the list had called f for every element.
    pytest.param("CPV004", "r = all([f(q) for q in xs])\n", "r = all([q > 0 for q in xs])\n",
                 id="aggregate-call-in-element"),
    pytest.param("CPV004", "r = any([q for q in xs if f(q)])\n",
                 "r = any([q for q in f(xs) if q])\n", id="aggregate-call-in-condition"),
    pytest.param("CPV004", "r = all([p for q in xs for p in f(q)])\n",
                 "r = all([p for q in f(xs) for p in q])\n", id="aggregate-call-in-inner-iterable"),
    pytest.param("CPV004", "r = any([(y := q) for q in xs])\n", "r = any([q for q in xs])\n",
                 id="aggregate-binding-in-element"),
    pytest.param("CPV004", "r = sum([f(q) for q in xs])\n", "r = sum([q * 2 for q in xs])\n",
                 id="sum-call-in-element"),
    # `d[k]` raised KeyError, `q.x` ran a property; `sum(1 for ...)` skips them.
    pytest.param("CPV130", "r = len([d[k] for k in ks])\n", "r = len([k for k in ks])\n",
                 id="len-of-subscript-element"),
    pytest.param("CPV130", "r = len([q.x for q in xs])\n", "r = len([1 for q in xs if q.x])\n",
                 id="len-of-attribute-element"),
    pytest.param("CPV130", "r = len([q + 1 for q in xs])\n", "r = len([None for q in xs])\n",
                 id="len-of-sum-element"),
    # `%.2f` makes a float of a Decimal; `%d` fails on what `{:d}` formats.
    pytest.param("CPV129", "logging.info(f'{n:.2f}')\n", "logging.info(f'{n!r}')\n",
                 id="logging-precision"),
    pytest.param("CPV129", "logger.debug(f'{n:d} of {m}')\n", "logger.debug(f'{n!s} of {m!r}')\n",
                 id="logging-type-beside-plain-field"),
    pytest.param("CPV129", "logging.info(f'{n:x}')\n", "logging.info(f'{n!s:}')\n",
                 id="logging-hex-beside-empty-specifier"),
    # A plain field calls the value's __format__, which `%s` skips for str():
    # only the built-in types are known to give the same text.
    pytest.param("CPV129", "logging.info(f'{n}')\n", "logging.info(f'{n!s}')\n",
                 id="logging-plain-field-beside-conversion"),
    pytest.param("CPV129", "def f(n, m: int):\n    logging.info(f'{n} {m}')\n",
                 "def f(n: str, m: int):\n    logging.info(f'{n} {m}')\n",
                 id="logging-plain-fields-of-unknown-and-shown-types"),
    # The chain evaluated the receiver once per test.
    pytest.param("CPV057", "r = next(it).startswith('a') or next(it).startswith('b')\n",
                 "it = str(x)\nr = it.startswith('a') or it.startswith('b')\n",
                 id="affix-receiver-call"),
    pytest.param("CPV057", "r = d[f()].endswith('a') or d[f()].endswith('b')\n",
                 "r = f'{d[k]}'.endswith('a') or f'{d[k]}'.endswith('b')\n",
                 id="affix-receiver-holding-call"),
    pytest.param("CPV057", "r = (s := g).startswith('a') or (s := g).startswith('b')\n",
                 "s = g = ''\nr = (s or g).startswith('a') or (s or g).startswith('b')\n",
                 id="affix-receiver-binding"),
    pytest.param("CPV057", "async def h():\n    return (await g).startswith('a') or "
                 "(await g).startswith('b')\n",
                 "async def h(g: str):\n    return g.startswith('a') or g.startswith('b')\n",
                 id="affix-receiver-await"),
    # The string after the first statement would become the docstring.
    pytest.param("CPV112", "def f():\n    pass\n    'text'\n", "if c:\n    pass\n    'text'\n",
                 id="pass-before-string-in-def"),
    pytest.param("CPV112", "class A:\n    pass\n    'text'\n",
                 "class A:\n    x = 1\n    pass\n    'text'\n", id="pass-before-string-in-class"),
    pytest.param("CPV112", "async def f():\n    pass\n    return 1\n",
                 "async def f():\n    x = 1\n    pass\n", id="pass-first-in-async-def"),
    # The handler lets SystemExit and KeyboardInterrupt through after its
    # cleanup; narrowed, the cleanup no longer runs for them.
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    cleanup()\n    raise\n",
                 "try:\n    f()\nexcept BaseException:\n    print('cleaned up')\n",
                 id="base-exception-cleanup-and-raise"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException as e:\n    raise Failed() from e\n",
                 "try:\n    f()\nexcept BaseException:\n    print('failed')\n",
                 id="base-exception-raising-another"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException as e:\n    cleanup()\n"
                 "    if not isinstance(e, Exception):\n        raise\n",
                 "try:\n    f()\nexcept BaseException:\n    print('cleaned up')\n"
                 "    if not ready:\n        print('not ready')\n",
                 id="base-exception-raising-in-a-branch"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    try:\n        cleanup()\n"
                 "    finally:\n        raise\n",
                 "try:\n    f()\nexcept BaseException:\n    def again():\n        raise Again()\n"
                 "    retry = again\n",
                 id="base-exception-raising-in-finally-beside-raise-of-nested-def"),
    # The handler hands the exception on through code that reads the one
    # being handled (`Failure()`, `log.err()`, `d.errback()`): only a
    # built-in the file leaves alone is known not to.
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    d.errback(Failure())\n",
                 "try:\n    f()\nexcept BaseException:\n    print('failed', len(d))\n",
                 id="base-exception-handler-calls-out"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    failed = True\n    fail()\n",
                 "try:\n    f()\nexcept BaseException:\n    failed = True\n",
                 id="base-exception-handler-calls-a-name"),
    pytest.param("CPV082", "def print(*a):\n    log.err()\ntry:\n    f()\nexcept BaseException:\n"
                 "    print('failed')\n",
                 "def report(*a):\n    log.err()\ntry:\n    f()\nexcept BaseException:\n"
                 "    print('failed')\n",
                 id="base-exception-handler-calls-rebound-builtin"),
    pytest.param("CPV082", "async def g():\n    try:\n        f()\n    except BaseException:\n"
                 "        await fut\n",
                 "async def g():\n    try:\n        f()\n    except BaseException:\n"
                 "        return None\n", id="base-exception-handler-awaits"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    @register\n"
                 "    def again():\n        pass\n",
                 "try:\n    f()\nexcept BaseException:\n    def again():\n        pass\n",
                 id="base-exception-handler-decorates"),
    # A bool() call as a statement is there for what `__bool__` does, such as
    # raising inside `pytest.raises`; the bare operand would not call it. As
    # the test of `and`, `or` or a conditional its truth is still read.
    pytest.param("CPV032", "with pytest.raises(ValueError):\n    bool(q)\n",
                 "with pytest.raises(ValueError):\n    assert bool(q)\n",
                 id="bool-call-as-statement"),
    pytest.param("CPV032", "x and bool(q)\n", "bool(q) and x\n", id="bool-call-last-in-statement"),
    pytest.param("CPV032", "bool(q) if x else None\n", "None if bool(q) else x\n",
                 id="bool-call-branch-in-statement"),
]


@pytest.mark.parametrize("code, source, near", EFFECTS)
def test_fix_withheld_where_it_changes_what_runs(code, source, near):
    assert parses_312(source)
    found = findings_of(code, source)
    assert found
    assert all("fix" not in f for f in found)
    fixed_312(code, near)


# (code, source, near source): the file cannot show that the rewrite keeps
# the meaning. A handler that keeps the exception it caught (by name, through
# sys, traceback or logging, by raising, or past an earlier clause that
# already lets SystemExit and KeyboardInterrupt through); an exact-type test
# against a class that has subclasses; a callee that is not the built-in, or
# an element that can raise where the lazy form stops early; a string that
# removing the statement before it makes the docstring; a name that
# `locals()`, `vars()`, `eval` or `exec` reads, or that a decorator may read
# as `__name__`; a StopIteration that a generator turns into RuntimeError; a
# file the loop body reads or moves in. The finding stays without a fix; the
# near form beside it keeps one.
KEPT_EXCEPTIONS = [
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException as e:\n    fut.set_exception(e)\n",
                 "try:\n    f()\nexcept BaseException:\n    cancelled = True\n", id="handler-names-it"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    info = sys.exc_info\n",
                 "try:\n    f()\nexcept BaseException:\n    info = sys.version_info\n",
                 id="handler-reads-exc-info"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    get = sys.exception\n",
                 "try:\n    f()\nexcept BaseException:\n    get = sys.executable\n",
                 id="handler-reads-current-exception"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    traceback.print_exc()\n",
                 "try:\n    f()\nexcept BaseException:\n    print('failed')\n",
                 id="handler-prints-traceback"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n"
                 "    log.critical('init', exc_info=True)\n    pool.broken()\n",
                 "try:\n    f()\nexcept BaseException:\n    print('init', exc_info=False)\n",
                 id="handler-logs-exc-info"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    log.exception('failed')\n",
                 "try:\n    f()\nexcept BaseException:\n    print('failed')\n",
                 id="handler-logs-exception"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    with safe_reraise():\n"
                 "        cleanup()\n",
                 "try:\n    f()\nexcept BaseException:\n    if ready:\n        print('ready')\n",
                 id="handler-with-block"),
    pytest.param("CPV082", "try:\n    f()\nexcept BaseException:\n    def again():\n        raise\n"
                 "    later(again)\n",
                 "try:\n    f()\nexcept BaseException:\n    def again():\n        raise Failed()\n"
                 "    retry = again\n", id="handler-defines-bare-raise"),
    pytest.param("CPV082", "try:\n    f()\nexcept (SystemExit, KeyboardInterrupt):\n    raise\n"
                 "except BaseException:\n    cancelled = True\n",
                 "try:\n    f()\nexcept (ValueError, TypeError):\n    raise\n"
                 "except BaseException:\n    cancelled = True\n", id="after-clause-for-system-exit"),
    pytest.param("CPV082", "try:\n    f()\nexcept KeyboardInterrupt:\n    stop()\n"
                 "except BaseException:\n    cancelled = True\n",
                 "try:\n    f()\nexcept BaseException:\n    cancelled = True\nexcept KeyboardInterrupt:\n"
                 "    stop()\n", id="after-clause-for-keyboard-interrupt"),
]

EXACT_TYPES = [
    pytest.param("CPV006", "r = type(x) is int\n", "r = type(x) is bool\n",
                 id="type-with-subclasses"),
    pytest.param("CPV006", "r = type(self) == Fraction\n", "r = type(self) == type(None)\n",
                 id="type-of-the-file"),
    pytest.param("CPV006", "r = type(x) == (int, str)\n",
                 "import types\nr = type(x) == types.NoneType\n", id="tuple-comparand"),
    pytest.param("CPV006", "r = type(x) == 'int'\n", "r = type(x) == bool\n", id="string-comparand"),
    pytest.param("CPV006", "bool = int\nr = type(x) == bool\n", "r = type(x) == bool\n",
                 id="bool-rebound"),
    pytest.param("CPV006", "r = type(x) == type(0)\n", "r = type(x) == type(None)\n",
                 id="type-of-another-value"),
]

LAZY_AGGREGATES = [
    pytest.param("CPV004", "r = np.all([q > 5 for q in xs])\n", "r = all([q > 5 for q in xs])\n",
                 id="aggregate-of-attribute-callee"),
    pytest.param("CPV004", "r = any([d[k] for k in ks])\n", "r = any([k for k in ks])\n",
                 id="aggregate-subscript-in-element"),
    pytest.param("CPV004", "r = all([q.ok for q in xs])\n", "r = all([q for q in xs])\n",
                 id="aggregate-attribute-in-element"),
    pytest.param("CPV004", "r = max([q for q in xs if q.ok])\n", "r = max([q for q in xs if q])\n",
                 id="aggregate-attribute-in-condition"),
    pytest.param("CPV004", "r = sum([q for q in xs if m[q]])\n", "r = sum([q for q in m.xs if q])\n",
                 id="aggregate-subscript-in-condition"),
]

DOCSTRING_PLACES = [
    pytest.param("CPV034", "def f():\n    assert True\n    'text'\n",
                 "def f():\n    x = 1\n    assert True\n    'text'\n", id="assert-true-first-in-def"),
    pytest.param("CPV034", "class A:\n    assert True\n    x = 1\n",
                 "class A:\n    x = 1\n    assert True\n", id="assert-true-first-in-class"),
    pytest.param("CPV034", "# note\n\nassert True\n'''text'''\n", "x = 1\nassert True\n'''text'''\n",
                 id="assert-true-first-in-module"),
    pytest.param("CPV034", "async def f(): assert True; 'text'\n",
                 "async def f(): 'text'; assert True\n", id="assert-true-first-on-def-line"),
]

DYNAMIC_READS = [
    pytest.param("CPV055", "def f(xs):\n    for item in xs:\n        pass\n"
                 "    return '%(item)s' % locals()\n",
                 "def f(xs):\n    for item in xs:\n        pass\n    return '%(item)s' % names\n",
                 id="loop-variable-read-by-locals"),
    pytest.param("CPV055", "def f(xs):\n    for item in xs:\n        pass\n    return vars()\n",
                 "def f(xs):\n    for item in xs:\n        pass\n    return vars(xs)\n",
                 id="loop-variable-read-by-vars"),
    pytest.param("CPV055", "def f(xs, s):\n    for item in xs:\n        pass\n    return eval(s)\n",
                 "def f(xs, s):\n    for item in xs:\n        pass\n    return len(s)\n",
                 id="loop-variable-read-by-eval"),
    pytest.param("CPV055", "for item in xs:\n    pass\ndef g(s):\n    exec(s)\n",
                 "for item in xs:\n    pass\ndef g(s):\n    print(s)\n",
                 id="module-loop-variable-read-by-exec"),
    pytest.param("CPV067", "def f():\n    id = 3\n    return locals()\n",
                 "def f():\n    id = 3\n    return 0\n", id="shadowing-read-by-locals"),
    pytest.param("CPV067", "def f(s):\n    def id():\n        pass\n    return eval(s)\n",
                 "def f(s):\n    def id():\n        pass\n    return s\n",
                 id="shadowing-def-read-by-eval"),
    pytest.param("CPV067", "def f():\n    @register\n    def id():\n        pass\n    return 0\n",
                 "def f():\n    def id():\n        pass\n    return 0\n",
                 id="shadowing-decorated-def"),
]

STOPPED_ITERATIONS = [
    pytest.param("CPV037", "r = list(map(lambda it: next(it), its))\n",
                 "r = list(map(lambda it: len(it), its))\n", id="map-lambda-calls-next"),
    pytest.param("CPV037", "r = list(filter(lambda it: next(it, None) or g(it), its))\n",
                 "r = list(filter(lambda it: g(it), its))\n", id="filter-lambda-calls-next"),
    # A list comprehension made a generator turns the StopIteration that
    # `next()` raises per element into RuntimeError (PEP 479).
    pytest.param("CPV131", "r = set([next(it) for _ in range(3)])\n",
                 "r = set([len(it) for _ in range(3)])\n", id="collection-element-calls-next"),
    pytest.param("CPV131", "r = tuple([q for q in xs if it.__next__()])\n",
                 "r = tuple([q for q in xs if it.ready()])\n", id="collection-condition-calls-next"),
    pytest.param("CPV071", "r = ''.join([next(it) for _ in xs])\n",
                 "r = ''.join([str(q) for q in xs])\n", id="join-element-calls-next"),
    pytest.param("CPV130", "r = len([q for q in xs if next(it)])\n",
                 "r = len([q for q in xs if q])\n", id="len-condition-calls-next"),
    pytest.param("CPV130", "r = len([p for q in xs for p in next(its)])\n",
                 "r = len([p for q in next(its) for p in q])\n", id="len-inner-iterable-calls-next"),
    pytest.param("CPV004", "r = all([next(it) for _ in xs])\n", "r = all([q > 0 for q in xs])\n",
                 id="aggregate-element-calls-next"),
    pytest.param("CPV042", "def g(f, h):\n    for line in f.readlines():\n        if line == 'x':\n"
                 "            f.readline()\n",
                 "def g(f, h):\n    for line in f.readlines():\n        if line == 'x':\n"
                 "            h.readline()\n", id="readlines-body-reads-on"),
    pytest.param("CPV042", "for line in self.fp.readlines():\n    self.fp.seek(0)\n",
                 "for line in self.fp.readlines():\n    self.out.write(line)\n",
                 id="readlines-body-seeks-attribute"),
    pytest.param("CPV042", "def g(f, h):\n    for line in f.readlines():\n        parse(line, f)\n",
                 "def g(f, h):\n    for line in f.readlines():\n        parse(line, h)\n",
                 id="readlines-body-passes-file"),
    # Code that the body calls may read the same file on: any function when
    # it is a module's name, a def or lambda that reads it in the function.
    pytest.param("CPV042", "f = open(p)\ndef helper():\n    return f.readline()\n"
                 "for line in f.readlines():\n    helper()\n",
                 "def g(p):\n    f = open(p)\n    for line in f.readlines():\n        helper()\n",
                 id="readlines-of-module-name"),
    pytest.param("CPV042", "def g():\n    global f\n    for line in f.readlines():\n        helper()\n",
                 "def g(f):\n    for line in f.readlines():\n        helper()\n",
                 id="readlines-of-global-name"),
    pytest.param("CPV042", "def g(f):\n    def helper():\n        return f.readline()\n"
                 "    for line in f.readlines():\n        helper()\n",
                 "def g(f):\n    def helper():\n        return h.readline()\n"
                 "    for line in f.readlines():\n        helper()\n",
                 id="readlines-file-read-by-nested-def"),
    pytest.param("CPV042", "def g(f):\n    for line in f.readlines():\n        step()\n"
                 "    step = lambda: f.readline()\n",
                 "def g(f):\n    for line in f.readlines():\n        step()\n"
                 "    step = lambda: line\n", id="readlines-file-read-by-lambda"),
    pytest.param("CPV042", "def g(f):\n    rest = (f.readline() for _ in range(2))\n"
                 "    for line in f.readlines():\n        next(rest)\n",
                 "def g(f):\n    rest = [f.readline() for _ in range(2)]\n"
                 "    for line in f.readlines():\n        print(rest)\n",
                 id="readlines-file-read-by-generator"),
]


@pytest.mark.parametrize("code, source, near", KEPT_EXCEPTIONS + EXACT_TYPES + LAZY_AGGREGATES +
                         DOCSTRING_PLACES + DYNAMIC_READS + STOPPED_ITERATIONS)
def test_fix_withheld_where_the_file_cannot_show_the_meaning_kept(code, source, near):
    assert parses_312(source)
    found = findings_of(code, source)
    assert found
    assert all("fix" not in f for f in found)
    fixed_312(code, near)


def outcome(text):
    """What running the text leaves in `r`, or the name of what it raised."""
    try:
        return "value", run(text, {})
    except BaseException as error:  # SystemExit too: a narrowed handler lets it out
        return "raises", type(error).__name__


# Programs whose every fix is applied at once, then run: each holds a form
# whose fix would change what it computes beside a near form that is fixed.
WHOLE_PROGRAMS = [
    pytest.param("def work():\n    raise SystemExit(3)\ntry:\n    work()\n"
                 "except BaseException as e:\n    r = type(e).__name__\n"
                 "try:\n    pass\nexcept BaseException:\n    pass\n",
                 id="handler-keeps-system-exit"),
    pytest.param("r = (type(True) == int, type(1) is bool, type(None) == type(None))\n",
                 id="exact-type-tests"),
    pytest.param("d = {1: True}\nr = any([d[k] for k in (1, 2)])\ns = any([k for k in (1, 2)])\n",
                 id="aggregate-element-raises-late"),
    pytest.param("class np:\n    all = staticmethod(lambda a: isinstance(a, list))\n"
                 "r = (np.all([q for q in (1, 2)]), any([q for q in (1, 2)]))\n",
                 id="aggregate-of-own-all"),
    pytest.param("def f():\n    assert True\n    'text'\ndef g():\n    x = 1\n    assert True\n"
                 "    return x\nr = (f.__doc__, g())\n", id="assert-true-before-string"),
    pytest.param("def f(xs):\n    for item in xs:\n        pass\n    return '%(item)s' % locals()\n"
                 "def g(xs):\n    for other in xs:\n        pass\n    return len(xs)\n"
                 "r = (f([1]), g([2]))\n", id="loop-variable-read-by-locals"),
    pytest.param("def f():\n    id = 3\n    return sorted(locals())\ndef g():\n    max = 4\n"
                 "    return 0\nr = (f(), g())\n", id="shadowing-read-by-locals"),
    pytest.param("its = [iter([1]), iter([])]\nr = list(map(lambda it: next(it), its))\n"
                 "s = list(map(lambda q: q + 1, [1, 2]))\n", id="lambda-calls-next"),
    pytest.param("import io\nf = io.StringIO('a\\nb\\nc\\nd\\n')\nr = []\n"
                 "for line in f.readlines():\n    r.append(line + f.readline())\n"
                 "def k(g):\n    for line in g.readlines():\n        r.append(line)\n"
                 "k(io.StringIO('x\\ny\\n'))\n", id="readlines-body-reads-on"),
    pytest.param("import io\nf = io.StringIO('a\\nb\\nc\\nd\\n')\ndef helper():\n"
                 "    return f.readline()\nr = []\nfor line in f.readlines():\n"
                 "    r.append(line + helper())\n"
                 "def g(h):\n    return [line for line in h.readlines()]\n"
                 "def k(h):\n    for line in h.readlines():\n        r.append(line)\n"
                 "k(io.StringIO('x\\ny\\n'))\n", id="readlines-of-module-file-read-by-helper"),
    pytest.param("class Q:\n    def __bool__(self):\n        raise ValueError('ambiguous')\n"
                 "try:\n    bool(Q())\n    r = 'passed'\nexcept ValueError:\n    r = 'raised'\n"
                 "s = 1 if bool(r) else 2\n", id="bool-call-statement-raises"),
    pytest.param("it = iter([1, 2])\ntry:\n    r = set([next(it) for _ in range(3)])\n"
                 "except StopIteration:\n    r = 'stopped'\ns = set([q for q in (1, 2)])\n",
                 id="collection-element-stops"),
    pytest.param("x = 5\nclass A:\n    if not x:\n        x = 3\nr = 'x' in vars(A)\n"
                 "y = 0\nif not y:\n    y = 3\n", id="default-in-class-body"),
    pytest.param("import sys\ndef fail():\n    return type(sys.exc_info()[1]).__name__\n"
                 "try:\n    raise SystemExit(2)\nexcept BaseException:\n    r = fail()\n"
                 "try:\n    pass\nexcept BaseException:\n    print('unreached')\n",
                 id="handler-calls-what-reads-the-exception"),
]


@pytest.mark.parametrize("source", WHOLE_PROGRAMS)
def test_every_fix_applied_keeps_what_the_program_does(source):
    fixes = [f["fix"] for f in _core.analyze_code(source) if "fix" in f]
    fixed = _core.apply_fixes(source, fixes)
    assert fixed != source, "no fix applied"
    assert parses_312(fixed)
    assert outcome(fixed) == outcome(source), fixed


# With slots, a dataclass refuses attributes that are no fields,
# cached_property, weak references and `__dict__`, and is a new class, which
# breaks decorators applied under it. Code outside the file may rely on any.
@pytest.mark.parametrize("decorator", ["dataclass", "dataclass()", "dataclass(frozen=True)"])
def test_dataclass_without_slots_has_no_fix(decorator):
    found = findings_of("CPV040", f"@{decorator}\nclass A:\n    x: int\n")
    assert [f["col"] for f in found] == [1]
    assert "fix" not in found[0]


# ---------------------------------------------------------------------------
# Fixes that hold only for what a receiver or a name really is: a logger, the
# built-ins, a mapping's keys, a name no other module imports, a dataclass
# without slots of its own. Each row is (code, source, whether the fix is
# offered); where it is not, the finding stays.
PREMISES = [
    # %-style arguments suit loggers only: `parser.error(msg, m)` raises.
    pytest.param("CPV129", "parser.error(f'unknown mode {m}')\n", False, id="error-of-a-parser"),
    pytest.param("CPV129", "raise imap.error(f'bad {m}')\n", False, id="error-class-of-a-module"),
    pytest.param("CPV129", "class P:\n    def f(self, m):\n        self.error(f'bad {m}')\n", False,
                 id="error-method-of-self"),
    pytest.param("CPV129", "logging.getLogger().info(f'{n}')\n", False, id="logger-from-a-call"),
    pytest.param("CPV129", "logging.info(f'{n!r}')\n", True, id="logging-module"),
    pytest.param("CPV129", "logger.error(f'{n!r}')\n", True, id="logger-name"),
    pytest.param("CPV129", "_LOG.debug(f'{n!r}')\n", True, id="upper-case-log-name"),
    pytest.param("CPV129", "self.logger.log(20, f'{n!r}')\n", True, id="logger-attribute"),
    pytest.param("CPV129", "self._Log.warning(f'{n!r}')\n", True, id="mixed-case-log-attribute"),
    # A plain field's value must be shown to be of a built-in type.
    pytest.param("CPV129", "n = 3\nlogging.info(f'{n} {n + 1} {\"x\"}')\n", True,
                 id="plain-fields-of-shown-types"),
    pytest.param("CPV129", "from decimal import Decimal\nn = Decimal(1)\nlogging.info(f'{n}')\n",
                 False, id="plain-field-of-another-type"),
    # A logger the file binds must be the standard one: loguru's formats with `{}`.
    pytest.param("CPV129", "from loguru import logger\nlogger.info(f'{n}')\n", False,
                 id="logger-of-another-library"),
    pytest.param("CPV129", "import structlog\nlog = structlog.get_logger()\nlog.info(f'{n}')\n",
                 False, id="logger-from-another-call"),
    pytest.param("CPV129", "def f(log, n):\n    log.info(f'{n}')\n", False,
                 id="logger-parameter"),
    pytest.param("CPV129", "import logging\nlogger = logging.getLogger(__name__)\n"
                 "def f(n):\n    logger.info(f'{n!r}')\n", True, id="logger-from-get-logger"),
    pytest.param("CPV129", "from m import logging\nlogging.info(f'{n}')\n", False,
                 id="logging-of-another-module"),
    # Another `copy` may copy otherwise.
    pytest.param("CPV089", "from m import copy\nr = copy.copy([1])\n", False,
                 id="copy-of-another-module"),
    pytest.param("CPV089", "import copy\nr = copy.copy([1])\n", True, id="copy-module"),
    # A module-level name is importable: `mylib.open(...)` would break.
    pytest.param("CPV067", "def open(path):\n    pass\n", False, id="module-level-def"),
    pytest.param("CPV067", "id = 3\n", False, id="module-level-assignment"),
    pytest.param("CPV067", "try:\n    input = raw_input\nexcept NameError:\n    pass\n", False,
                 id="module-level-assignment-under-try"),
    pytest.param("CPV067", "def f():\n    def open(path):\n        pass\n    return 0\n", True,
                 id="def-inside-function"),
    pytest.param("CPV067", "def f():\n    id = 3\n    return 0\n", True,
                 id="assignment-inside-function"),
    # A built-in that the file binds for itself may not be the built-in.
    pytest.param("CPV047", "def top(xs):\n    max = 0\n    return sorted(xs)[-1]\n", False,
                 id="max-assigned"),
    pytest.param("CPV047", "def top(xs):\n    self.max = f(max=0)\n    return sorted(xs)[-1]\n",
                 True, id="max-as-attribute-and-keyword"),
    pytest.param("CPV046", "from numpy import min\nr = sorted(xs)[0]\n", False, id="min-imported"),
    pytest.param("CPV046", "from numpy import min as least\nr = sorted(xs)[0]\n", True,
                 id="min-imported-under-another-name"),
    pytest.param("CPV046", "from numpy import *\nr = sorted(xs)[0]\n", False,
                 id="min-from-wildcard-import"),
    pytest.param("CPV047", "def top(xs):\n    \uff4d\uff41\uff58 = 0\n    return sorted(xs)[-1]\n",
                 False, id="max-assigned-in-compatibility-spelling"),
    pytest.param("CPV003", "def len(x):\n    return 0\nif len(items) == 0:\n    pass\n", False,
                 id="len-defined"),
    pytest.param("CPV003", "f = lambda len: 0\nif len(items) == 0:\n    pass\n", False,
                 id="len-lambda-parameter"),
    pytest.param("CPV003", "def \\\n  len(x):\n    return 0\nif len(items) == 0:\n    pass\n",
                 False, id="len-defined-after-line-continuation"),
    pytest.param("CPV003", "items: list\nif len(items) == 0:\n    pass\n", True,
                 id="len-builtin"),
    pytest.param("CPV006", "for type in ts:\n    r = type(x) == bool\n", False, id="type-loop-target"),
    pytest.param("CPV006", "def f(isinstance):\n    return type(x) == bool\n", False,
                 id="isinstance-parameter"),
    pytest.param("CPV006", "def f(kind):\n    return type(x) == bool\n", True, id="isinstance-builtin"),
    pytest.param("CPV034", "class AssertionError(Exception):\n    pass\nassert False\n", False,
                 id="assertion-error-class"),
    pytest.param("CPV034", "assert False\n", True, id="assertion-error-builtin"),
    pytest.param("CPV087", "dict = {}\nr = {k: v for k, v in zip(a, b)}\n", False, id="dict-assigned"),
    pytest.param("CPV130", "def f(*sum):\n    return len([q for q in xs])\n", False,
                 id="sum-star-parameter"),
    pytest.param("CPV080", "def f(d, list):\n    return list(d.keys())\n", False, id="list-parameter"),
    pytest.param("CPV080", "match v:\n    case [*list]:\n        pass\nr = list(d.keys())\n", False,
                 id="list-pattern-capture"),
    pytest.param("CPV032", "with open(p) as bool:\n    pass\nif bool(x):\n    pass\n", False,
                 id="bool-with-target"),
    pytest.param("CPV069", "match v:\n    case {**dict}:\n        pass\nr = dict()\n", False,
                 id="dict-pattern-rest"),
    pytest.param("CPV003", "match v:\n    case P(n=len):\n        pass\nif len(a) == 0:\n    pass\n",
                 False, id="len-pattern-capture"),
    pytest.param("CPV069", "match v:\n    case P(n=dict.x):\n        pass\nr = dict()\n", True,
                 id="dict-read-in-pattern"),
    pytest.param("CPV130", "def f[sum]():\n    pass\nr = len([q for q in xs])\n", False,
                 id="sum-type-parameter"),
    pytest.param("CPV037", "r = (map := m)\nr = list(map(lambda q: q + 1, xs))\n", False,
                 id="map-walrus-target"),
    pytest.param("CPV004", "try:\n    pass\nexcept E as sum:\n    pass\nr = sum([q for q in xs])\n",
                 False, id="sum-handler-name"),
    pytest.param("CPV131", "r = [sorted for sorted in ss]\nr = sorted([q for q in xs])\n", False,
                 id="sorted-comprehension-target"),
    pytest.param("CPV039", "class C:\n    def list(self):\n        pass\n"
                 "    def f(self) -> List[int]:\n        pass\n", False, id="list-method-in-class"),
    pytest.param("CPV039", "from typing import List\nclass C:\n    def f(self) -> List[int]:\n"
                 "        pass\n", True, id="list-builtin-in-class"),
    # A class with its own keys() need not iterate over its keys.
    pytest.param("CPV005", "class Box:\n    def keys(self):\n        return []\n"
                 "    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 False, id="loop-over-own-keys"),
    pytest.param("CPV005", "class Box(dict):\n    def show(self):\n        for k in self.keys():\n"
                 "            print(k)\n", True, id="loop-over-inherited-keys"),
    pytest.param("CPV005", "class Box:\n    def keys(self):\n        return []\n"
                 "    def show(self, d: dict):\n        for k in d.keys():\n            print(k)\n",
                 True, id="loop-over-other-keys-in-class-with-keys"),
    pytest.param("CPV005", "class Box:\n    def keys(self):\n        return []\n    class Inner(dict):\n"
                 "        def show(self):\n            for k in self.keys():\n                print(k)\n",
                 True, id="loop-over-keys-of-nested-class-without-own-keys"),
    pytest.param("CPV015", "class Reg:\n    def keys(self):\n        return ()\n    @classmethod\n"
                 "    def has(cls, k):\n        return k in cls.keys()\n", False,
                 id="membership-in-own-keys-of-cls"),
    pytest.param("CPV080", "class Shelf(Base):\n    def keys(self):\n        return list(super().keys())\n",
                 False, id="list-of-keys-of-super"),
    pytest.param("CPV080", "class Shelf(Base):\n    def items(self):\n        return list(super().keys())\n",
                 False, id="list-of-keys-of-super-without-own-keys"),
    # A dataclass gets no fix, whatever its arguments and body say of slots.
    pytest.param("CPV040", "@dataclass(slots=False)\nclass A:\n    x: int\n", False,
                 id="dataclass-slots-false"),
    pytest.param("CPV040", "@dataclass(frozen=True, slots=flag)\nclass A:\n    x: int\n", False,
                 id="dataclass-slots-variable"),
    pytest.param("CPV040", "@dataclass\nclass A:\n    __slots__ = ('x',)\n    x: int\n", False,
                 id="dataclass-with-own-slots"),
    pytest.param("CPV040", "@dataclass\nclass A:\n    x: int\n    def f(self):\n        __slots__ = 1\n",
                 False, id="dataclass-with-slots-local-in-method"),
]


@pytest.mark.parametrize("code, source, offered", PREMISES)
def test_fix_offered_only_where_its_premise_holds(code, source, offered):
    assert parses_312(source)
    found = findings_of(code, source)
    assert found
    if offered:
        fixed_312(code, source)
    else:
        assert all("fix" not in f for f in found)


# (code, pattern, a built-in its fix relies on): the callee it recognises or
# a name its replacement calls. Bound anywhere in the file, even as a
# parameter of another function, the name may not be the built-in there.
RELIED_BUILTINS = [
    ("CPV003", "a = []\nr = 1 if len(a) == 0 else 2", "len"),
    ("CPV004", "r = sum([q for q in xs])", "sum"),
    ("CPV006", "r = type(x) == type(None)", "type"),
    ("CPV006", "r = type(x) == bool", "isinstance"),
    ("CPV006", "r = type(x) == bool", "bool"),
    ("CPV052", "r = type(x) == bool or type(x) == bool", "isinstance"),
    ("CPV075", "r = isinstance(x, (int,))", "isinstance"),
    ("CPV026", "r = sorted(list(xs))", "list"),
    ("CPV046", "r = sorted(xs)[0]", "min"),
    ("CPV047", "r = sorted(xs)[-1]", "sorted"),
    ("CPV060", "xs = []\nsorted(xs).sort()", "sorted"),
    ("CPV085", "r = reversed(sorted(xs))", "reversed"),
    ("CPV032", "r = 1 if bool(x) else 2", "bool"),
    ("CPV069", "r = dict()", "dict"),
    ("CPV076", "r = str(repr(x))", "repr"),
    ("CPV080", "d = {}\nr = list(d.keys())", "list"),
    ("CPV037", "r = list(filter(lambda q: q, xs))", "filter"),
    ("CPV087", "r = {k: v for k, v in zip(a, b)}", "zip"),
    ("CPV130", "r = len([q for q in xs])", "sum"),
    ("CPV131", "r = tuple([q for q in xs])", "tuple"),
    ("CPV034", "assert False", "AssertionError"),
    ("CPV039", "from typing import List\nr: List[int] = []", "list"),
    ("CPV082", "try:\n    pass\nexcept BaseException:\n    pass", "Exception"),
    ("CPV082", "try:\n    pass\nexcept BaseException:\n    print('stopped')", "print"),
    ("CPV082", "try:\n    pass\nexcept BaseException:\n    n = len(xs)", "len"),
    ("CPV088", "q = [1]\nwhile len(q) > 0:\n    q.pop()", "len"),
    ("CPV135", "for i in list(range(n)):\n    pass", "range"),
]


@pytest.mark.parametrize("bound", [False, True], ids=["builtin", "bound-in-file"])
@pytest.mark.parametrize("code, pattern, name", RELIED_BUILTINS,
                         ids=[f"{c}-{n}" for c, _, n in RELIED_BUILTINS])
def test_fix_relying_on_a_builtin_withheld_where_the_file_binds_it(code, pattern, name, bound):
    source = (f"def other({name}):\n    pass\n" if bound else "") + pattern + "\n"
    found = findings_of(code, source)
    assert found
    if bound:
        assert all("fix" not in f for f in found)
    else:
        fixed_312(code, source)


# Every expression rule with a fix, with one pattern it rewrites.
PATTERNS = [
    ("CPV002", "x == None"), ("CPV003", "len(a) == 0"), ("CPV003", "len(a or b) > 0"),
    ("CPV029", "x == False"), ("CPV029", "(x or y) == True"), ("CPV048", "not x is None"),
    ("CPV029", "(x is None) == False"), ("CPV053", "(a in (b or c)) is False"),
    ("CPV053", "(not (a or b)) is False"), ("CPV029", "(not a in b) != True"),
    ("CPV053", "x is True"), ("CPV070", "(a or b) != []"), ("CPV063", "x is 'a'"),
    ("CPV128", "not a in b"), ("CPV006", "type(x) == bool"), ("CPV015", "k in d.keys()"),
    ("CPV052", "type(x) == bool or type(x) == bool"), ("CPV038", "k in [1, 2]"),
    ("CPV057", "s.startswith('a') or s.startswith('b')"), ("CPV075", "isinstance(x, (int,))"),
    ("CPV086", "x == 1 or x == 2"), ("CPV035", "xs[:]"), ("CPV036", "n ** 2"),
    ("CPV036", "n ** 3"), ("CPV032", "bool(a or b)"),
    ("CPV076", "str('s')"), ("CPV069", "dict()"), ("CPV080", "list(d.keys())"),
    ("CPV089", "copy.copy([1])"), ("CPV026", "sorted(list(xs))"), ("CPV046", "sorted(xs)[0]"),
    ("CPV047", "sorted(xs)[-1]"), ("CPV060", "sorted(xs).sort()"),
    ("CPV085", "reversed(sorted(xs))"), ("CPV004", "sum([q for q in xs])"),
    ("CPV071", "''.join([s for s in ss])"), ("CPV087", "{k: v for k, v in zip(a, b)}"),
    ("CPV037", "map(lambda q: q + 1, xs)"), ("CPV037", "filter(lambda q: q or 0, xs)"),
    ("CPV130", "len([q for q in xs])"), ("CPV131", "tuple([q for q in xs])"),
    ("CPV129", "logging.info(f'{n!r}')"), ("CPV032", "bool((yield))"),
]

# Rules whose rewrite keeps only a truth value, or gives `not not x` under
# a `not`: they withhold their fix in some of the contexts below.
TRUTH_ONLY_CODES = {"CPV003", "CPV029", "CPV032", "CPV053", "CPV070"}

CONTEXTS = [
    pytest.param("r = 1 if {}else 2", id="keyword-after"),
    pytest.param("r = [{}for q2 in z]", id="comprehension-keyword-after"),
    pytest.param("r = -{}", id="unary-minus-before"),
    pytest.param("r = not {}", id="not-before"),
    pytest.param("r = 2 ** -{}", id="power-of-negation"),
    pytest.param("r = a * {}", id="product-around"),
    pytest.param("r = {}.real", id="attribute-after"),
    pytest.param("r = {} ** 2", id="power-base"),
    pytest.param("r = x if {} else y", id="conditional-test"),
    pytest.param("r = [q2 for q2 in z if {}]", id="comprehension-filter"),
    pytest.param("r = [q2 for q2 in {}]", id="comprehension-iterable"),
    pytest.param("r = lambda: {}", id="lambda-body"),
    pytest.param("r = (w := {})", id="walrus-value"),
    pytest.param("r = f'{{{}}}'", id="f-string-field"),
    pytest.param("r = x and {}", id="and-operand"),
    pytest.param("r = a < {}", id="comparison-operand"),
    pytest.param("r = {{{}: 1}}", id="dict-key"),
    pytest.param("r = (\n    {}\n)", id="own-line"),
    pytest.param("r = f({})", id="sole-argument"),
    pytest.param("class C({}): pass", id="sole-base"),
    pytest.param("r = {{**{}}}", id="double-star-entry"),
    pytest.param("r = f(**{})", id="double-star-argument"),
]


def spliced(context, pattern):
    """The context holding the pattern as one node: bare where it stays one
    there, else in parentheses; None where the context cannot hold it."""
    wanted = ast.dump(ast.parse(pattern, mode="eval").body)
    for text in (pattern, f"({pattern})"):
        source = ("import copy, logging, math\nxs = []\na: list\nb: list\nd: dict\nk: int\nn: int\n"
                  "x: bool\ny: bool\ns: str\n" + context.format(text) + "\n")
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", SyntaxWarning)
                tree = ast.parse(source, feature_version=(3, 12))
        except SyntaxError:
            continue
        if any(ast.dump(node) == wanted for node in ast.walk(tree)):
            return source
    return None


@pytest.mark.parametrize("context", CONTEXTS)
@pytest.mark.parametrize("code, pattern", PATTERNS, ids=[f"{c}-{p}" for c, p in PATTERNS])
def test_fix_parses_in_hostile_context(code, pattern, context):
    source = spliced(context, pattern)
    if source is None:
        pytest.skip("the context cannot hold this pattern")
    found = findings_of(code, source)
    assert found, source
    if code in TRUTH_ONLY_CODES and all("fix" not in f for f in found):
        return  # withheld outside a truth test (test_truth_rewrite_only_in_a_truth_test)
    fixed_312(code, source)


# (source, text after the fix): `assert False` becomes the raise it stands
# for, carrying its message as the exception's argument, as written.
RAISES = [
    pytest.param("assert False, 'never'\n", "raise AssertionError('never')\n", id="message"),
    pytest.param("assert False, f'{x} bad'\n", "raise AssertionError(f'{x} bad')\n",
                 id="f-string-message"),
    pytest.param("assert False, x if c else y\n", "raise AssertionError(x if c else y)\n",
                 id="conditional-message"),
    pytest.param("assert False, ('a'\n              'b')\n",
                 "raise AssertionError('a'\n              'b')\n", id="message-across-lines"),
    pytest.param("if c:\n    assert False , x\n", "if c:\n    raise AssertionError(x)\n",
                 id="blank-before-comma"),
    pytest.param("assert False, ('unknown', x)\n", "raise AssertionError(('unknown', x))\n",
                 id="tuple-message"),
    pytest.param("assert False\n", "raise AssertionError\n", id="no-message"),
]


@pytest.mark.parametrize("source, expected", RAISES)
def test_failing_assertion_raises_what_it_raised(source, expected):
    fixed = fixed_312("CPV034", source)
    assert fixed == expected
    raised = []
    for text in (source, fixed):
        with pytest.raises(AssertionError) as caught:
            run(text, dict(x=3, c=True, y=4))
        raised.append(caught.value.args)
    assert raised[0] == raised[1]


NUMBERS = [dict(x=x, n=n, a=a, b=b) for x in (3, -2) for n in (2, 5) for a in (2, 3) for b in (0, 4)]
FLAGS = [dict(x=x, a=a, b=b, c=c, y=y) for x in (True, False) for a in ([], [1]) for b in ([], [2])
         for c in (True, False) for y in (0, 1)]

# (code, source, bindings, how the results are compared, text after the fix)
REWRITES = [
    # Values compared with `in` are all computed first; names, constants and
    # attribute chains of names do nothing when read early.
    pytest.param("CPV086", "x: int\nr = x == n or x == 2\n", NUMBERS, "value",
                 "x: int\nr = x in (n, 2)\n",
                 id="equality-chain-of-names-and-constants"),
    # A lambda in the body that does not read the parameter sees no later value.
    pytest.param("CPV037", "r = [*map(lambda q: q + (lambda: n)(), range(3))]\n", NUMBERS,
                 "value", "r = [*(q + (lambda: n)() for q in range(3))]\n",
                 id="map-lambda-holding-lambda-without-parameter"),
    pytest.param("CPV037", "r = [*map(lambda q: [q] + [p for p in range(n)], range(3))]\n",
                 NUMBERS, "value", "r = [*([q] + [p for p in range(n)] for q in range(3))]\n",
                 id="map-lambda-holding-comprehension-without-parameter"),
    # A power becomes a product; where the product stands decides its brackets.
    pytest.param("CPV036", "x: int\nr = 2 ** -x ** 2\n", NUMBERS, "value",
                 "x: int\nr = 2 ** -(x * x)\n",
                 id="power-under-unary-exponent"),
    pytest.param("CPV036", "b: int\nr = a ** -b ** 3\n", NUMBERS, "value",
                 "b: int\nr = a ** -(b * b * b)\n",
                 id="cube-under-unary-exponent"),
    pytest.param("CPV036", "n: int\nr = -n ** 2\n", NUMBERS, "value", "n: int\nr = -(n * n)\n",
                 id="power-under-unary-minus"),
    pytest.param("CPV036", "n: int\nr = x / n ** 2\n", NUMBERS, "value",
                 "n: int\nr = x / (n * n)\n",
                 id="power-as-divisor"),
    pytest.param("CPV036", "n: int\nr = [n ** 2for x in range(n)]\n", NUMBERS, "value",
                 "n: int\nr = [n * n for x in range(n)]\n", id="power-before-keyword"),
    pytest.param("CPV036", "n: int\nr = (lambda: n ** 2)()\n", NUMBERS, "value",
                 "n: int\nr = (lambda: n * n)()\n", id="power-in-lambda"),
    pytest.param("CPV036", "n: int\nr = f'{n ** 2:>4}'\n", NUMBERS, "value",
                 "n: int\nr = f'{n * n:>4}'\n",
                 id="power-in-f-string"),
    # Emptiness and truth tests keep their truth value wherever they stand.
    pytest.param("CPV003", "b: list\nr = 1 if len(b) > 0else 2\n", FLAGS, "value",
                 "b: list\nr = 1 if b else 2\n",
                 id="len-before-keyword"),
    pytest.param("CPV003", "a: list\nb: list\nr = 1 if x and len(a or b) > 0 else 2\n", FLAGS,
                 "value",
                 "a: list\nb: list\nr = 1 if x and (a or b) else 2\n",
                 id="len-loose-argument-under-and"),
    pytest.param("CPV003", "b: list\nr = -(len(b) == 0)\n", FLAGS, "value",
                 "b: list\nr = -(not b)\n",
                 id="len-under-unary-minus"),
    pytest.param("CPV003", "b: list\nr = [y for y in (b, [], [1]) if len(b) == 0]\n", FLAGS,
                 "value", "b: list\nr = [y for y in (b, [], [1]) if not b]\n",
                 id="len-in-comprehension-filter"),
    pytest.param("CPV003", "b: list\nr = (lambda: 1 if len(w := b) > 0 else 2)()\n", FLAGS, "value",
                 "b: list\nr = (lambda: 1 if (w := b) else 2)()\n", id="len-of-walrus"),
    pytest.param("CPV003", "a: list\nb: list\nr = 1 if len(a\n         or b) > 0 else 2\n", FLAGS,
                 "value",
                 "a: list\nb: list\nr = 1 if (a\n         or b) else 2\n",
                 id="len-multiline-argument"),
    pytest.param("CPV029", "x: bool\nc: bool\nr = 1 if y and (x or c) == True else 2\n", FLAGS,
                 "value",
                 "x: bool\nc: bool\nr = 1 if y and (x or c) else 2\n",
                 id="bool-equality-loose-operand-under-and"),
    pytest.param("CPV053", "x: bool\nr = 0 if x is False else 1\n", FLAGS, "value",
                 "x: bool\nr = 0 if not x else 1\n", id="bool-identity-in-conditional"),
    pytest.param("CPV070", "a: list\nb: list\nr = [1 for _ in 'a' if y or (a or b) != []]\n", FLAGS,
                 "value",
                 "a: list\nb: list\nr = [1 for _ in 'a' if y or (a or b)]\n",
                 id="empty-literal-loose-operand-under-or"),
    pytest.param("CPV032", "r = not bool(a or b)\n", FLAGS, "value", "r = not (a or b)\n",
                 id="bool-call-under-not"),
    pytest.param("CPV032", "r = 1 if bool(c)else 2\n", FLAGS, "value", "r = 1 if c else 2\n",
                 id="bool-call-before-keyword"),
    pytest.param("CPV128", "r = not (y > 0) in [True]\n", FLAGS, "value",
                 "r = (y > 0) not in [True]\n", id="negated-membership-of-comparison"),
    pytest.param("CPV048", "r = not (a or b) is None\n", FLAGS, "value",
                 "r = (a or b) is not None\n", id="negated-is-none-of-or"),
    pytest.param("CPV086", "x: int\nr = -(x == 1 or x == 2)\n", NUMBERS, "value",
                 "x: int\nr = -(x in (1, 2))\n",
                 id="equality-chain-under-unary-minus"),
    pytest.param("CPV015", "d = {1: 2}\nr = 1 in d.keys()if c else 0\n", FLAGS, "value",
                 "d = {1: 2}\nr = 1 in d if c else 0\n", id="keys-deleted-before-keyword"),
    pytest.param("CPV069", "r = f'{dict()}'\n", FLAGS, "value", "r = f'{ {}}'\n",
                 id="empty-dict-in-f-string-field"),
    pytest.param("CPV002", "x: bool\nr = f'{x=}{x == None}'\n", FLAGS, "value",
                 "x: bool\nr = f'{x=}{x is None}'\n",
                 id="field-beside-echoing-field"),
    # Truth-test rewrites where only the truth of the value is read, or where
    # the rewrite still gives a bool.
    pytest.param("CPV032", "r = 1 if bool(x & 1) else 2\n", NUMBERS, "value",
                 "r = 1 if x & 1 else 2\n", id="bool-call-as-conditional-test"),
    pytest.param("CPV032", "r = [q for q in (x, n) if bool(q & 1)]\n", NUMBERS, "value",
                 "r = [q for q in (x, n) if q & 1]\n", id="bool-call-as-comprehension-filter"),
    pytest.param("CPV032", "r = bool(x in (1, 3))\n", NUMBERS, "value", "r = x in (1, 3)\n",
                 id="bool-call-of-membership-as-value"),
    pytest.param("CPV003", "a: list\nr = len(a) == 0\n", FLAGS, "value", "a: list\nr = not a\n",
                 id="len-emptiness-as-value"),
    pytest.param("CPV070", "a: list\nr = a == []\n", FLAGS, "value", "a: list\nr = not a\n",
                 id="empty-literal-equality-as-value"),
    pytest.param("CPV058", "def g():\n    return False if a else True\nr = g()\n", FLAGS, "value",
                 "def g():\n    return not a\nr = g()\n", id="negated-ternary-return"),
    pytest.param("CPV058", "def g():\n    return True if x in b else False\nr = g()\n", FLAGS,
                 "value", "def g():\n    return x in b\nr = g()\n",
                 id="ternary-return-of-membership"),
    pytest.param("CPV030", "def g():\n    if a:\n        return False\n    else:\n        return True\n"
                 "r = g()\n", FLAGS, "value", "def g():\n    return not a\nr = g()\n",
                 id="negated-if-else-return"),
]


@pytest.mark.parametrize("code, source, bindings, compare, expected", REWRITES)
def test_pure_rewrite_keeps_its_value(code, source, bindings, compare, expected):
    fixed = fixed_312(code, source)
    assert fixed == expected
    for binding in bindings:
        before, after = run(source, binding), run(fixed, binding)
        if compare == "truth":
            before, after = bool(before), bool(after)
        assert (type(before), before) == (type(after), after), binding


# (code, source): reported, but every fix would change what the code does or
# not parse, so none is offered.
WITHHELD = [
    # A generator has one loop variable where each lambda call had its own
    # parameter: a closure made in the body would see only the last value.
    pytest.param("CPV037", "r = list(map(lambda q: lambda: q, xs))\n",
                 id="map-lambda-returning-closure"),
    pytest.param("CPV037", "r = list(map(lambda q: (q for _ in ys), xs))\n",
                 id="map-lambda-returning-generator"),
    pytest.param("CPV037", "r = list(filter(lambda q: [p for p in q if p], xs))\n",
                 id="filter-lambda-holding-comprehension"),
    pytest.param("CPV037", "r = list(map(lambda q: {k: q for k in ks}, xs))\n",
                 id="map-lambda-holding-dict-comprehension"),
    # `xs.sort()` would drop the arguments, or sort some other list than a name.
    pytest.param("CPV060", "sorted(xs).sort(reverse=True)\n", id="sort-again-outer-argument"),
    pytest.param("CPV060", "sorted(xs, key=len).sort()\n", id="sort-again-inner-keyword"),
    pytest.param("CPV060", "sorted(xs, **kw).sort()\n", id="sort-again-inner-double-star"),
    pytest.param("CPV060", "sorted(xs, None).sort()\n", id="sort-again-second-positional"),
    pytest.param("CPV060", "sorted(o.xs).sort()\n", id="sort-again-of-attribute"),
    pytest.param("CPV060", "sorted(a + b).sort()\n", id="sort-again-of-sum"),
    # A `reverse` inside `**kw` would clash with the one the fix writes, or
    # make min() and max() raise.
    pytest.param("CPV046", "r = sorted(xs, **kw)[0]\n", id="min-of-double-star"),
    pytest.param("CPV047", "r = sorted(xs, key=k, **kw)[-1]\n", id="max-of-double-star"),
    # min() and max() compare several arguments, which sorted() refuses.
    pytest.param("CPV046", "r = sorted(xs, ys)[0]\n", id="min-of-two-positionals"),
    pytest.param("CPV047", "r = sorted(*xss)[-1]\n", id="max-of-starred"),
    pytest.param("CPV085", "r = reversed(sorted(xs, **kw))\n", id="reversed-sorted-double-star"),
    pytest.param("CPV085", "r = reversed(sorted(xs), **kw)\n",
                 id="reversed-double-star-dropped"),
    # %-formatting has no field inside a conversion: a computed width is lost.
    pytest.param("CPV129", "logging.info(f'{n:{w}}')\n", id="logging-width-from-field"),
    pytest.param("CPV129", "logging.info(f'{n:{w}d}')\n", id="logging-width-from-field-before-type"),
    # math.pow gives a float, a product of ints an int.
    pytest.param("CPV036", "r = math.pow(n, 2)\n", id="math-pow-square"),
    pytest.param("CPV036", "r = math.pow(n, 3)\n", id="math-pow-cube"),
    pytest.param("CPV036", "import math\nr = 2 ** -math.pow(x, 2)\n",
                 id="math-pow-under-unary-exponent"),
    # `in` computes every value first, where `or` stopped at the first match.
    pytest.param("CPV086", "r = x == 1 or x == f()\n", id="equality-chain-of-call"),
    pytest.param("CPV086", "r = x == a[0] or x == 1\n", id="equality-chain-of-subscript"),
    pytest.param("CPV086", "r = x == 1 or x == a.b().c\n",
                 id="equality-chain-of-attribute-of-call"),
    pytest.param("CPV086", "def g():\n    return x == 1 or x == (yield)\n",
                 id="equality-chain-of-yield"),
    pytest.param("CPV086", "r = x == (1, f()) or x == 1\n", id="equality-chain-of-tuple-holding-call"),
    pytest.param("CPV036", "r = f(x) ** 2\n", id="power-of-call-runs-twice"),
    pytest.param("CPV036", "async def g():\n    return (await x) ** 2\n",
                 id="power-of-await-runs-twice"),
    pytest.param("CPV036", "def g():\n    return (yield) ** 2\n", id="power-of-yield"),
    pytest.param("CPV036", "r = a.b().c ** 2\n", id="power-of-attribute-of-call"),
    pytest.param("CPV036", "r = xs[0] ** 2\n", id="power-of-subscript"),
    pytest.param("CPV036", "r = (-1) ** 3\n", id="power-of-negative-number"),
    pytest.param("CPV036", "r = math.pow(f(x), 2)\n", id="math-pow-of-call"),
    pytest.param("CPV036", "r = math.pow(*args, 2)\n", id="math-pow-of-starred"),
    pytest.param("CPV003", "if len(*a) == 0:\n    pass\n", id="len-of-starred"),
    pytest.param("CPV075", "ok = isinstance(x, (*ts,))\n", id="one-type-tuple-of-starred"),
    pytest.param("CPV060", "sorted(*xs).sort()\n", id="sort-again-of-starred"),
    pytest.param("CPV046", "sorted(xs)[0] = 1\n", id="min-as-assignment-target"),
    pytest.param("CPV046", "sorted(xs)[0] += 1\n", id="min-as-augmented-target"),
    pytest.param("CPV046", "del sorted(xs)[0]\n", id="min-as-del-target"),
    pytest.param("CPV047", "sorted(xs)[-1] = 1\n", id="max-as-assignment-target"),
    pytest.param("CPV046", "\uff53orted(xs)[0]\n", id="min-of-compatibility-spelling"),
    pytest.param("CPV087", "r = {k: k for k, k in zip(a, b)}\n", id="zip-comprehension-same-name"),
    # `x = x or d` always evaluates the parts of its target; the test alone
    # ran them once when the value was set.
    pytest.param("CPV054", "if not xs[f()]:\n    xs[f()] = 5\n", id="default-target-key-call"),
    pytest.param("CPV054", "if not g().v:\n    g().v = 5\n", id="default-target-of-call"),
    pytest.param("CPV054", "async def g():\n    if not (await o).v:\n        (await o).v = 1\n",
                 id="default-target-of-await"),
    # A `{x=}` field writes the text of `x` into the string.
    pytest.param("CPV002", "r = f'{x == None=}'\n", id="echoing-field"),
    pytest.param("CPV036", "r = f'{ n ** 2 = !r:>4}'\n", id="echoing-field-spaced"),
    pytest.param("CPV003", "r = f'{(len(a) == 0)=}'\n", id="echoing-field-parenthesized"),
    pytest.param("CPV069", "r = f'{dict()=}'\n", id="echoing-field-whole-text"),
    pytest.param("CPV055", "def f(xs):\n    for x in xs:\n        pass\n    return x\n",
                 id="loop-variable-read-after-loop"),
    pytest.param("CPV055", "def f(xs):\n    for x in xs:\n        pass\n    return _('done')\n",
                 id="underscore-in-use-in-function"),
    pytest.param("CPV055",
                 "def f(xs):\n    for x in xs:\n        pass\n    def g():\n        return x\n"
                 "    return g\n", id="loop-variable-read-by-nested-function"),
    pytest.param("CPV055", "def f(xs):\n    global x\n    for x in xs:\n        pass\nf([])\n"
                 "print(x)\n", id="global-loop-variable-read-at-module-level"),
    pytest.param("CPV055", "for x in xs:\n    pass\ndef f():\n    return x\n",
                 id="module-loop-variable-read-by-function"),
    # A rename leaves every other mention reading the built-in; a class
    # attribute or method is part of an interface its callers use by name.
    pytest.param("CPV067", "def f():\n    id = 3\n    return id\n", id="rename-leaves-a-use"),
    pytest.param("CPV067", "id = 3\nprint(f'{id}')\n", id="rename-leaves-a-field-use"),
    pytest.param("CPV067", "def list():\n    pass\n__all__ = ['list']\n", id="rename-leaves-an-export"),
    pytest.param("CPV067", "class C:\n    id = 3\n", id="rename-class-attribute"),
    pytest.param("CPV067", "class C:\n    def id(self):\n        pass\n", id="rename-method"),
    pytest.param("CPV067", "class C:\n    if X:\n        id = 3\n", id="rename-class-attribute-under-if"),
    # Outside a truth test the operand's own value would replace a bool.
    pytest.param("CPV032", "def g(x):\n    return bool(x & 1)\n", id="bool-call-returned"),
    pytest.param("CPV032", "def g():\n    return f(bool((yield)))\n", id="bool-call-as-sole-argument"),
    pytest.param("CPV032", "def g():\n    class C(bool((yield))): pass\n", id="bool-call-as-sole-base"),
    pytest.param("CPV032", "r = y and bool(x)\n", id="bool-call-as-and-operand-of-value"),
    pytest.param("CPV032", "r = [bool(q) for q in xs]\n", id="bool-call-as-element"),
    pytest.param("CPV070", "def g(s):\n    return s != ''\n", id="non-empty-test-returned"),
    pytest.param("CPV029", "r = x == True\n", id="true-equality-as-value"),
    pytest.param("CPV053", "r = x is True\n", id="true-identity-as-value"),
    pytest.param("CPV003", "r = len(a) > 0\n", id="len-non-empty-as-value"),
    pytest.param("CPV058", "def g(x):\n    return True if x else False\n", id="ternary-returns-test"),
    pytest.param("CPV030", "def g(x):\n    if x:\n        return True\n    else:\n        return False\n",
                 id="if-else-returns-test"),
    pytest.param("CPV003", "if not len(a) == 0:\n    pass\n", id="emptiness-under-not"),
    # A comment in the replaced text that the replacement does not carry.
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:  # note\n        return 2\n",
                 id="comment-after-else"),
    pytest.param("CPV054", "if not x:  # note\n    x = 5\n", id="comment-after-default-test"),
    pytest.param("CPV030", "def f(x):\n    if x in y:  # note\n        return True\n    else:\n"
                 "        return False\n", id="comment-after-returned-test"),
    pytest.param("CPV044", "x: Optional[  # note\n    int] = None\n", id="comment-inside-annotation"),
    pytest.param("CPV003", "if len(\n    a  # note\n) > 0:\n    pass\n", id="comment-inside-len-call"),
]


# (code, source, text after the fix): a moved operand is parenthesized by its
# new place; the brackets of a call are no group around a sole argument, and
# a `**` entry of a dict takes a tighter operand than a `**` argument.
PLACED = [
    pytest.param("CPV034", "def g():\n    assert False, (yield)\n",
                 "def g():\n    raise AssertionError((yield))\n", id="yield-as-assertion-message"),
    pytest.param("CPV032", "def g():\n    if bool((yield)):\n        pass\n",
                 "def g():\n    if (yield):\n        pass\n", id="yield-as-test"),
    pytest.param("CPV032", "def g():\n    while x and bool((yield)): pass\n",
                 "def g():\n    while x and (yield): pass\n", id="yield-as-and-operand-in-test"),
    pytest.param("CPV032", "r = 1 if (bool((w := 1))) else 2\n", "r = 1 if (w := 1) else 2\n",
                 id="walrus-in-grouping-as-test"),
    pytest.param("CPV032", "r = {**bool(not a)}\n", "r = {**(not a)}\n",
                 id="not-as-double-star-entry"),
    pytest.param("CPV032", "r = f(**bool(not a))\n", "r = f(**not a)\n",
                 id="not-as-double-star-argument"),
    # A node already held by its own brackets gets no second pair.
    pytest.param("CPV031", "def f(a, b, **d):\n    if (a, b) in d:\n        return d[(a, b)]\n",
                 "def f(a, b, **d):\n    if (a, b) in d:\n        return d.get((a, b))\n",
                 id="parenthesized-tuple-key"),
    pytest.param("CPV086", "if x == (1, 2) or x == (3, 4):\n    pass\n",
                 "if x in ((1, 2), (3, 4)):\n    pass\n",
                 id="parenthesized-tuple-candidates"),
    pytest.param("CPV128", "r = not a in (1, 2)\n", "r = a not in (1, 2)\n",
                 id="parenthesized-tuple-container"),
    pytest.param("CPV032", "if bool((a, b)):\n    pass\n", "if (a, b):\n    pass\n",
                 id="parenthesized-tuple-as-test"),
    pytest.param("CPV003", "if len((a, b)) == 0:\n    pass\n", "if not (a, b):\n    pass\n",
                 id="parenthesized-tuple-negated"),
    pytest.param("CPV037", "r = list(map(lambda q: q + 1, (a, b)))\n",
                 "r = list(q + 1 for q in (a, b))\n", id="generator-as-sole-argument"),
    pytest.param("CPV037", "r = list(map(lambda q: q + 1, xs),)\n",
                 "r = list((q + 1 for q in xs),)\n", id="generator-before-trailing-comma"),
    pytest.param("CPV004", "r = sum([q for q in xs])\n", "r = sum(q for q in xs)\n",
                 id="comprehension-as-sole-argument"),
    pytest.param("CPV004", "r = sum([q for q in xs], 0)\n", "r = sum((q for q in xs), 0)\n",
                 id="comprehension-beside-another-argument"),
    pytest.param("CPV004", "r = sum([q for q in xs  # note\n])\n", "r = sum(q for q in xs  # note\n)\n",
                 id="comprehension-keeps-its-comment"),
    pytest.param("CPV071", "r = ''.join([s for s in ss])\n", "r = ''.join(s for s in ss)\n",
                 id="joined-comprehension-as-sole-argument"),
    pytest.param("CPV131", "r = tuple([q for q in xs])\n", "r = tuple(q for q in xs)\n",
                 id="collected-comprehension-as-sole-argument"),
    # `not` takes a call or attribute bare, whatever letters its name holds.
    pytest.param("CPV070", "if str(record) == '':\n    pass\n", "if not str(record):\n    pass\n",
                 id="negated-call-of-method"),
    pytest.param("CPV070", "orders: list\nr = orders == []\n", "orders: list\nr = not orders\n",
                 id="negated-attribute-holding-or"),
    pytest.param("CPV030", "def g(x):\n    if x.lower():\n        return False\n    else:\n"
                 "        return True\n", "def g(x):\n    return not x.lower()\n",
                 id="negated-returned-call"),
    # A multi-line operand whose own brackets hold its line breaks.
    pytest.param("CPV003", "if len([\n    1]) == 0:\n    pass\n", "if not [\n    1]:\n    pass\n",
                 id="multi-line-display-negated"),
    pytest.param("CPV032", "if bool(f(\n    a)):\n    pass\n", "if f(\n    a):\n    pass\n",
                 id="multi-line-call-as-test"),
    # A comment outside the replaced text stays where it is.
    pytest.param("CPV044", "x: Optional[int] = None  # note\n", "x: int | None = None  # note\n",
                 id="comment-after-annotation"),
]


@pytest.mark.parametrize("code, source, expected", PLACED)
def test_moved_operand_parenthesized_by_its_place(code, source, expected):
    assert fixed_312(code, source) == expected


@pytest.mark.parametrize("code, source", WITHHELD)
def test_withheld_fix_keeps_its_finding(code, source):
    assert parses_312(source)
    found = findings_of(code, source)
    assert found
    assert all("fix" not in f for f in found)


# The rename fix is decided by the scope that sees the loop variable: a name
# used in another function, or only in a string, does not block it.
@pytest.mark.parametrize("source, fixed", [
    pytest.param("x = 1\ndef f(xs):\n    for x in xs:\n        pass\n    return 0\n"
                 "def g():\n    return x\n",
                 "x = 1\ndef f(xs):\n    for _ in xs:\n        pass\n    return 0\n"
                 "def g():\n    return x\n", id="same-name-in-other-function"),
    pytest.param("def f(xs):\n    for x in xs:\n        pass\n    return 'x'\n",
                 "def f(xs):\n    for _ in xs:\n        pass\n    return 'x'\n",
                 id="name-only-in-a-string"),
    pytest.param("def f(xs):\n    for _ in ys:\n        pass\n    for x in xs:\n        pass\n",
                 "def f(xs):\n    for _ in ys:\n        pass\n    for _ in xs:\n        pass\n",
                 id="underscore-only-as-loop-target"),
    # One function or file, many loops: each is judged by the names around it.
    pytest.param("def f(xs):\n    for x in xs:\n        pass\n    for y in xs:\n        pass\n"
                 "    return y\n",
                 "def f(xs):\n    for _ in xs:\n        pass\n    for y in xs:\n        pass\n"
                 "    return y\n", id="second-loop-variable-read-after"),
    pytest.param("for x in xs:\n    print('x')\nfor y in xs:\n    pass\nprint('y')\n"
                 "for z in xs:\n    pass\n",
                 "for _ in xs:\n    print('x')\nfor y in xs:\n    pass\nprint('y')\n"
                 "for _ in xs:\n    pass\n", id="module-loops-judged-by-text-around-each"),
    pytest.param("y = 1\nfor y in xs:\n    pass\nfor x in xs:\n    pass\n",
                 "y = 1\nfor y in xs:\n    pass\nfor _ in xs:\n    pass\n",
                 id="module-loop-variable-named-before"),
])
def test_unused_loop_variable_renamed_within_its_scope(source, fixed):
    assert fixed_312("CPV055", source) == fixed


def test_loop_concatenation_is_pushed_before_the_loop_body_is_walked():
    # CPV126 reports a number unless the finding pushed just before it is
    # its own; the loop's CPV132 is pushed when the loop is checked, so 43
    # follows it and is reported like 42.
    source = ("def f(y, items):\n    a = 42\n    for x in y:\n        b = 43\n"
              "        items = items + [x]\n")
    found = _core.analyze_code(source)
    numbers = [f["message"] for f in found if f["code"] == "CPV126"]
    assert numbers == [
        "Magic number '42' detected, assign to a named constant instead",
        "Magic number '43' detected, assign to a named constant instead",
    ]
    at_assignment = [f["code"] for f in found if (f["line"], f["col"]) == (4, 8)]
    assert at_assignment == ["CPV132", "CPV049"]


# A built-in's name bound once in a function and never mentioned again is
# renamed.
@pytest.mark.parametrize("source, fixed", [
    pytest.param("def f():\n    id = 3\n    return 0\n", "def f():\n    id_ = 3\n    return 0\n",
                 id="unmentioned-local"),
    pytest.param("def f():\n    def id():\n        pass\n    return 0\n",
                 "def f():\n    def id_():\n        pass\n    return 0\n",
                 id="unmentioned-function"),
    pytest.param("class C:\n    def f(self):\n        id = 3\n        return self.id  # id\n",
                 "class C:\n    def f(self):\n        id_ = 3\n        return self.id  # id\n",
                 id="method-local-beside-attribute-and-comment"),
])
def test_builtin_shadowing_renamed_when_unmentioned(source, fixed):
    assert fixed_312("CPV067", source) == fixed


TRUTH_SAMPLES = [dict(x=x, a=a, b=b) for x in (3, -2, 0) for a in ([], [1]) for b in ([], [2])]

# Rewrites that keep only the truth of a value: the fix is offered in a
# truth test and withheld where the value itself is used.
TRUTH_PATTERNS = [
    ("CPV032", "bool(x & 1)"), ("CPV032", "bool(a or b)"), ("CPV003", "len(a) > 0"),
    ("CPV070", "a != []"), ("CPV029", "(x & 1 > 0) == True"), ("CPV053", "(x & 1 == 1) is True"),
]

TRUTH_CONTEXTS = [
    pytest.param("r = 1 if {} else 2", True, id="conditional-test"),
    pytest.param("r = [q for q in 'ab' if {}]", True, id="comprehension-filter"),
    pytest.param("r = not {}", True, id="not-operand"),
    pytest.param("r = 1 if x and {} else 2", True, id="and-operand-in-test"),
    pytest.param("r = 0\nwhile r < 2 and {}:\n    r += 1", True, id="while-test"),
    pytest.param("r = {}", False, id="assigned"),
    pytest.param("def g():\n    return {}\nr = g()", False, id="returned"),
    pytest.param("r = [{}]", False, id="list-element"),
    pytest.param("r = x and {}", False, id="and-operand-as-value"),
    pytest.param("r = (lambda: {})()", False, id="lambda-body"),
    pytest.param("r = (w := {})", False, id="walrus-value"),
]


@pytest.mark.parametrize("context, offered", TRUTH_CONTEXTS)
@pytest.mark.parametrize("code, pattern", TRUTH_PATTERNS, ids=[f"{c}-{p}" for c, p in TRUTH_PATTERNS])
def test_truth_rewrite_only_in_a_truth_test(code, pattern, context, offered):
    source = "a: list\nx: int\n" + context.format(pattern) + "\n"
    found = findings_of(code, source)
    assert found
    if not offered:
        assert all("fix" not in f for f in found)
        return
    fixed = fixed_312(code, source)
    for binding in TRUTH_SAMPLES:
        before, after = run(source, binding), run(fixed, binding)
        assert (type(before), before) == (type(after), after), binding


# (code, source, near source): the fix holds only for what the code says of
# its receiver, its arguments and its ties. Where it would assume more, the
# finding stays without a fix; the near form beside it keeps one.
ASSUMING = [
    # `x = x or d` stores every time: a setter runs, a read-only property
    # or a frozen dataclass raises.
    pytest.param("CPV054", "if not self.name:\n    self.name = 'anon'\n",
                 "if not name:\n    name = 'anon'\n", id="default-of-attribute"),
    pytest.param("CPV054", "if not d[k]:\n    d[k] = 5\n", "if not k:\n    k = 5\n",
                 id="default-of-subscript"),
    # In a class body the test may read the module's name, where the
    # assignment always binds a class attribute.
    pytest.param("CPV054", "class A:\n    if not x:\n        x = 3\n",
                 "class A:\n    def f(self, x):\n        if not x:\n            x = 3\n",
                 id="default-in-class-body"),
    # A name may hold a tuple, which the merged tuple would nest; every
    # argument would also be evaluated.
    pytest.param("CPV057", "url = str(u)\nr = url.startswith(SCHEMES) or url.startswith('file:')\n",
                 "url = str(u)\nr = url.startswith('http:') or url.startswith('file:')\n",
                 id="affix-of-name"),
    pytest.param("CPV057", "s = str(u)\nr = s.endswith(f'{x}') or s.endswith('b')\n",
                 "s = str(u)\nr = s.endswith(('a', 'c')) or s.endswith('b')\n",
                 id="affix-of-f-string"),
    pytest.param("CPV057", "s = b''\nr = s.startswith(b'a') or s.startswith(P)\n",
                 "s = b''\nr = s.startswith(b'a') or s.startswith(b'b')\n",
                 id="affix-of-name-beside-bytes"),
    # With a key, equal keys tie: the order among them decides the result.
    pytest.param("CPV047", "r = sorted(xs, key=k)[-1]\n", "r = sorted(xs)[-1]\n",
                 id="max-with-key"),
    pytest.param("CPV085", "r = reversed(sorted(xs, key=k))\n", "r = reversed(sorted(xs))\n",
                 id="reversed-sort-with-key"),
    # A separator that may be bytes joins into bytes, which str() turns into
    # their repr.
    pytest.param("CPV076", "r = str(sep.join(parts))\n", "r = str(', '.join(parts))\n",
                 id="str-of-join-on-name"),
    # `*args` is a tuple, which has no copy().
    pytest.param("CPV035", "def f(*args):\n    return args[:]\n",
                 "def f(*args):\n    xs = [*args]\n    return xs[:]\n", id="slice-of-star-args"),
    pytest.param("CPV035", "r = lambda *xs: xs[:]\n", "xs = []\nr = lambda: xs[:]\n",
                 id="slice-of-lambda-star-args"),
    pytest.param("CPV035", "def f(*args):\n    def g():\n        return args[:]\n    return g\n",
                 "def f(*args):\n    def g():\n        xs = []\n        return xs[:]\n"
                 "    return g\n", id="slice-of-enclosing-star-args"),
    # `{}` is a dict, not an empty set.
    pytest.param("CPV038", "r = x in []\n", "x = 0\nr = x in [1]\n", id="membership-in-empty-list"),
    pytest.param("CPV038", "r = x not in ()\n", "x = 0\nr = x not in (1,)\n",
                 id="membership-in-empty-tuple"),
    # After an earlier branch that falls through, or without an `else:` the
    # fix can find, there is nothing to rewrite.
    pytest.param("CPV007", "def f(x):\n    if a:\n        x = 1\n    elif b:\n        return 2\n"
                 "    else:\n        return x\n",
                 "def f(x):\n    if a:\n        return 1\n    elif b:\n        return 2\n"
                 "    else:\n        return x\n", id="else-after-falling-branch"),
    pytest.param("CPV007", "def f(x):\n    if a:\n        return 1\n    else :\n        return x\n",
                 "def f(x):\n    if a:\n        return 1\n    else:\n        return x\n",
                 id="else-with-blank-before-colon"),
    # A comment the replacement holds fewer times than the replaced text.
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:  # keep\n"
                 "        y = 2  # keep\n        return y\n",
                 "def f(x):\n    if x:\n        return 1\n    else:\n        y = 2  # keep\n"
                 "        return y\n", id="comment-repeated-after-else"),
]


@pytest.mark.parametrize("code, source, near", ASSUMING)
def test_fix_withheld_where_it_assumes_more_than_the_code_says(code, source, near):
    found = findings_of(code, source)
    assert found
    assert all("fix" not in f for f in found)
    fixed_312(code, near)


# Ties are safe where the first of the tied values is taken either way.
def test_min_with_key_keeps_its_fix():
    source = "r = sorted(xs, key=k)[0]\n"
    fixed = fixed_312("CPV046", source)
    assert fixed == "r = min(xs, key=k)\n"
    binding = dict(xs=[(1, "a"), (0, "b"), (0, "c")], k=lambda v: v[0])
    assert run(source, binding) == run(fixed, binding)


# (code, source, text after the fix): what a person would write, not what a
# mechanical splice leaves: no empty line, no doubled brackets, an else
# branch in block form.
WRITTEN = [
    pytest.param("CPV034", "if c:\n    y = 1\n    assert True\n    z = 2\n",
                 "if c:\n    y = 1\n    z = 2\n", id="assert-true-line"),
    pytest.param("CPV034", "y = 1; assert True\n", "y = 1\n", id="assert-true-after-semicolon"),
    pytest.param("CPV034", "x = 0\nassert True; y = 1\n", "x = 0\ny = 1\n",
                 id="assert-true-before-semicolon"),
    pytest.param("CPV034", "x = 1\nassert True, (\n    'never')\ny = 2\n", "x = 1\ny = 2\n",
                 id="assert-true-across-lines"),
    pytest.param("CPV037", "def g(xs):\n    return (map(lambda v: v * 2, xs))\n",
                 "def g(xs):\n    return (v * 2 for v in xs)\n", id="generator-in-own-brackets"),
    pytest.param("CPV037", "r = ( filter(lambda v: v, xs) )\n", "r = ( v for v in xs if v )\n",
                 id="generator-in-spaced-brackets"),
    pytest.param("CPV037", "def g(xs):\n    return map(lambda v: v * 2, xs)\n",
                 "def g(xs):\n    return (v * 2 for v in xs)\n", id="generator-bare"),
    pytest.param("CPV037", "r = [map(lambda v: v * 2, xs)]\n", "r = [(v * 2 for v in xs)]\n",
                 id="generator-in-list-brackets"),
    pytest.param("CPV054", "if a:\n    pass\nelif not y:\n    y = 5\n",
                 "if a:\n    pass\nelse:\n    y = y or 5\n", id="default-in-elif"),
    pytest.param("CPV054", "def f(y):\n    if a:\n        pass\n    elif not y: y = 5\n",
                 "def f(y):\n    if a:\n        pass\n    else:\n        y = y or 5\n",
                 id="default-in-one-line-elif"),
    pytest.param("CPV054", "if a:\n\tpass\nelif not y:\n\ty = 5\n",
                 "if a:\n\tpass\nelse:\n\ty = y or 5\n", id="default-in-tab-indented-elif"),
    pytest.param("CPV054", "if not y:\n    y = 5\n", "y = y or 5\n", id="default-in-if"),
    pytest.param("CPV030", "def g(x):\n    if a:\n        return 1\n    elif x in y:\n"
                 "        return True\n    else:\n        return False\n",
                 "def g(x):\n    if a:\n        return 1\n    else:\n        return x in y\n",
                 id="returned-test-in-elif"),
    pytest.param("CPV007", "def f(x):\n    if x:\n        return 1\n    else:\n        return 2  # keep\n",
                 "def f(x):\n    if x:\n        return 1\n    return 2  # keep\n",
                 id="else-branch-keeps-its-comment"),
]


@pytest.mark.parametrize("code, source, expected", WRITTEN)
def test_fix_reads_as_written_by_hand(code, source, expected):
    assert fixed_312(code, source) == expected


# (code, source, whether the fix is offered): the fix holds only where the
# file shows what the name or receiver is. A `super()` object is not
# iterable; self and cls iterate what their class and its bases say; `x op=
# y` and `x.append(y)` change in place an object a caller or another module
# may share; a typing name may be bound to something else; only a list has
# copy() and only a dict the get() that a subscript stands for.
SHOWN_BY_THE_FILE = [
    pytest.param("CPV080", "class Shelf(dict):\n    def items(self):\n"
                 "        return list(super().keys())\n", False, id="list-of-keys-of-super"),
    pytest.param("CPV005", "class Shelf(dict):\n    def show(self):\n"
                 "        for k in super().keys():\n            print(k)\n", False,
                 id="loop-over-keys-of-super"),
    pytest.param("CPV015", "class Shelf(dict):\n    def has(self, k):\n"
                 "        return k in super().keys()\n", False, id="membership-in-keys-of-super"),
    pytest.param("CPV005", "class Base:\n    def keys(self):\n        return []\nclass D(Base):\n"
                 "    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 False, id="loop-over-keys-of-base-with-keys"),
    pytest.param("CPV005", "class Base(dict):\n    pass\nclass D(Base):\n"
                 "    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 True, id="loop-over-keys-of-dict-base-of-the-file"),
    pytest.param("CPV080", "class Base(object):\n    def __iter__(self):\n        return iter(())\n"
                 "class D(Base):\n    def names(self):\n        return list(self.keys())\n",
                 False, id="list-of-keys-of-base-with-iter"),
    pytest.param("CPV015", "class Base:\n    def __contains__(self, k):\n        return True\n"
                 "class D(Base, dict):\n    def has(self, k):\n        return k in self.keys()\n",
                 False, id="membership-in-keys-of-base-with-contains"),
    pytest.param("CPV005", "class M(mailbox.Maildir):\n    def show(self):\n"
                 "        for k in self.keys():\n            print(k)\n", False,
                 id="loop-over-keys-of-imported-base"),
    pytest.param("CPV005", "from mailbox import Maildir as Base\nclass Base(Base):\n"
                 "    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 False, id="loop-over-keys-of-base-also-imported"),
    pytest.param("CPV015", "class Reg(dict, metaclass=Meta):\n    @classmethod\n"
                 "    def has(cls, k):\n        return k in cls.keys()\n", False,
                 id="membership-in-keys-of-cls-with-metaclass"),
    pytest.param("CPV015", "class Reg(object):\n    @classmethod\n"
                 "    def has(cls, k):\n        return k in cls.keys()\n", True,
                 id="membership-in-keys-of-cls-of-object"),
    pytest.param("CPV005", "def show(self):\n    for k in self.keys():\n        print(k)\n",
                 False, id="loop-over-keys-of-self-outside-a-class"),
    pytest.param("CPV049", "def f(vars):\n    vars = vars | {'a': 1}\n    return vars\n", False,
                 id="rebind-parameter-in-place"),
    # A literal on the right tells nothing of the object on the left (a
    # list repeated, a bytearray extended in place); an annotation does.
    pytest.param("CPV049", "def f(mode):\n    mode = mode + 'b'\n    return mode\n", False,
                 id="parameter-plus-str"),
    pytest.param("CPV049", "def f(mode: str):\n    mode = mode + 'b'\n    return mode\n", True,
                 id="str-parameter-plus-str"),
    pytest.param("CPV049", "def f(n):\n    n = n % -7\n    return n\n", False,
                 id="parameter-modulo-number"),
    pytest.param("CPV049", "def f(n: float):\n    n = n % -7\n    return n\n", True,
                 id="float-parameter-modulo-number"),
    pytest.param("CPV049", "def f(s, t):\n    s = s + f'{t}'\n    return s\n", False,
                 id="parameter-plus-f-string"),
    pytest.param("CPV049", "def f(b):\n    b = b + b'\\0'\n    return b\n", False,
                 id="parameter-plus-bytes"),
    pytest.param("CPV049", "def f(n):\n    n = n + (1,)\n    return n\n", False,
                 id="parameter-plus-tuple"),
    pytest.param("CPV049", "def f():\n    global acc\n    acc = acc + items\n", False,
                 id="rebind-global-in-place"),
    pytest.param("CPV049", "def f():\n    acc = []\n    def g():\n        nonlocal acc\n"
                 "        acc = acc + items\n    g()\n    return acc\n", False,
                 id="rebind-nonlocal-in-place"),
    pytest.param("CPV049", "def f(items):\n    acc = []\n    acc = acc + items\n    return acc\n",
                 False, id="rebind-local-list-by-unknown"),
    pytest.param("CPV049", "def f(items):\n    acc = []\n    acc = acc + list(items)\n"
                 "    return acc\n", True, id="rebind-local-list-by-list"),
    pytest.param("CPV132", "def f(xs, ys):\n    for y in ys:\n        xs = xs + [y]\n    return xs\n",
                 False, id="concatenate-to-parameter-in-loop"),
    pytest.param("CPV132", "def f():\n    global xs\n    for y in ys:\n        xs = xs + [y]\n",
                 False, id="concatenate-to-global-in-loop"),
    pytest.param("CPV132", "def f(ys):\n    xs = []\n    for y in ys:\n        xs = xs + [y]\n"
                 "    return xs\n", True, id="concatenate-to-local-in-loop"),
    pytest.param("CPV039", "class List:\n    pass\ndef f() -> List[int]:\n    pass\n", False,
                 id="typing-name-bound-by-class"),
    pytest.param("CPV039", "from collections import deque as List\ndef f() -> List[int]:\n"
                 "    pass\n", False, id="typing-name-imported-from-elsewhere"),
    pytest.param("CPV039", "def f() -> List[int]:\n    pass\n", False, id="typing-name-unbound"),
    pytest.param("CPV039", "if TYPE_CHECKING:\n    from typing import List\ndef f() -> List[int]:\n"
                 "    pass\n", True, id="typing-name-imported-for-type-checking"),
    pytest.param("CPV039", "from typing_extensions import List\ndef f() -> List[int]:\n    pass\n",
                 True, id="typing-name-from-typing-extensions"),
    pytest.param("CPV035", "def f(seq):\n    return seq[:]\n", False, id="slice-of-parameter"),
    pytest.param("CPV035", "seq = (1, 2)\nr = seq[:]\n", False, id="slice-of-tuple"),
    pytest.param("CPV035", "def f(g):\n    seq = [1]\n    seq = g()\n    return seq[:]\n", False,
                 id="slice-of-name-also-bound-by-call"),
    pytest.param("CPV035", "seq = []\ndef f():\n    global seq\n    seq = 'ab'\nr = seq[:]\n", False,
                 id="slice-of-global-rebound-in-function"),
    pytest.param("CPV035", "def f():\n    seq = []\n    def g():\n        nonlocal seq\n"
                 "        seq = ()\n    return seq[:]\n", False, id="slice-of-name-rebound-nonlocal"),
    pytest.param("CPV035", "def list(x):\n    return x\nseq = list('ab')\nr = seq[:]\n", False,
                 id="slice-of-name-bound-by-rebound-list-call"),
    pytest.param("CPV035", "def f(xs):\n    seq = [x for x in xs]\n    return [seq[:] for _ in xs]\n",
                 True, id="slice-of-local-comprehension"),
    pytest.param("CPV035", "seq = list('ab')\ndef f():\n    return seq[:]\n", True,
                 id="slice-of-global-list-call"),
    pytest.param("CPV031", "def f(cp, k):\n    if k in cp:\n        return cp[k]\n", False,
                 id="lookup-in-parameter"),
    pytest.param("CPV031", "cp = ConfigParser()\nif k in cp:\n    v = cp[k]\n", False,
                 id="lookup-in-name-bound-by-call"),
    pytest.param("CPV031", "d = {}\ndef f(k, d=None):\n    if k in d:\n        return d[k]\n",
                 False, id="lookup-in-parameter-shadowing-global"),
    pytest.param("CPV031", "class C:\n    d = {}\n    def f(self, k):\n        if k in d:\n"
                 "            return d[k]\n", False, id="lookup-in-class-attribute-from-method"),
    pytest.param("CPV031", "def f(k, **kw):\n    if k in kw:\n        return kw[k]\n", True,
                 id="lookup-in-kwargs"),
    pytest.param("CPV031", "d = dict(a=1)\nd = {k: 0 for k in ks}\ndef f(k):\n    if k in d:\n"
                 "        return d[k]\n", True, id="lookup-in-global-dict"),
]


@pytest.mark.parametrize("code, source, offered", SHOWN_BY_THE_FILE)
def test_fix_offered_only_where_the_file_shows_its_premise(code, source, offered):
    assert parses_312(source)
    found = findings_of(code, source)
    assert found
    if offered:
        fixed_312(code, source)
    else:
        assert all("fix" not in f for f in found)
