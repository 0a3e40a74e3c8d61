"""The module across interpreters and processes, each case in a fresh
process: every legacy sub-interpreter gets working analysis and its own
InternalFailure whichever interpreter used the module first, an isolated one
is refused, and an analysis imports nothing, so a fork at any moment leaves
a child that can analyse."""

import ast

import pytest

# Run in every interpreter of a case; WHO names the interpreter.
IN_EACH_INTERPRETER = '''
from coppervantage import _core
codes = [f["code"] for f in _core.analyze_code("x == None\\n")]
try:
    _core.apply_fixes("\\u00e9", [{"start": 1, "end": 1, "replacement": ""}])
except BaseException as e:
    failure = type(e)
print(repr((WHO, codes, failure.__name__, repr(failure.__bases__), id(failure))), flush=True)
'''

RUN_IN_ORDER = '''
import _interpreters, sys

def run(who):
    if who == "main":
        exec(CODE, {"WHO": who})
        return
    interp = _interpreters.create("legacy")
    try:
        error = _interpreters.exec(interp, f"import sys\\nsys.path[:0] = {sys.path!r}\\nWHO = {who!r}\\n" + CODE)
        if error:
            print(repr((who, error.formatted)), flush=True)
    finally:
        _interpreters.destroy(interp)

for who in ORDER:
    run(who)
'''


@pytest.mark.parametrize("order", [
    pytest.param(["main", "sub1", "main", "sub2"], id="main-first"),
    pytest.param(["sub1", "main", "sub2", "main"], id="sub-interpreter-first"),
])
def test_each_legacy_interpreter_analyses_with_its_own_objects(run_python, order):
    result = run_python(f"CODE = {IN_EACH_INTERPRETER!r}\nORDER = {order!r}\n" + RUN_IN_ORDER)
    rows = [ast.literal_eval(line) for line in result.stdout.splitlines()]
    assert [row[0] for row in rows] == order, result.stdout + result.stderr
    failure_ids = {}
    for who, codes, failure, bases, failure_id in rows:
        assert (codes, failure, bases) == (["CPV002"], "InternalFailure", "(<class 'BaseException'>,)")
        failure_ids.setdefault(who, set()).add(failure_id)
    main_failure = failure_ids.pop("main")
    assert len(main_failure) == 1  # one type for every call in one interpreter
    assert all(ids.isdisjoint(main_failure) for ids in failure_ids.values())


def test_an_interpreter_with_its_own_lock_refuses_the_module(run_python):
    result = run_python("""
        import _interpreters, sys
        interp = _interpreters.create("isolated")
        error = _interpreters.exec(interp, f"import sys\\nsys.path[:0] = {sys.path!r}\\nfrom coppervantage import _core")
        _interpreters.destroy(interp)
        print(error.type.__name__)
    """)
    assert result.stdout == "ImportError\n", result.stderr


# Valid, with findings; the parser warns about its first escape and needs
# the Unicode name table for its second.
SOURCE = 'x = "\\d\\N{BULLET}"\nif x == None:\n    pass\n'


def test_analysis_imports_nothing(run_python):
    result = run_python(f"""
        import builtins, sys
        from coppervantage import _core
        imported = []
        real_import = builtins.__import__

        def record(name, *args, **kwargs):
            imported.append(name)
            return real_import(name, *args, **kwargs)

        class RecordFinder:
            def find_spec(self, name, path=None, target=None):
                imported.append(name)
                return None

        for name in ("ast", "_ast", "types", "_warnings", "_py_warnings", "warnings", "unicodedata"):
            sys.modules[name] = None  # importing them again would fail
        builtins.__import__ = record
        sys.meta_path.insert(0, RecordFinder())
        codes = [f["code"] for f in _core.analyze_code({SOURCE!r})]
        fixed = _core.apply_fixes("a == None", [{{"start": 1, "end": 9, "replacement": " is None"}}])
        builtins.__import__ = real_import
        print(codes, fixed, imported)
    """)
    assert result.stdout == "['CPV111', 'CPV002'] a is None []\n", result.stderr


def test_children_forked_during_a_first_analysis_can_analyse(run_python):
    result = run_python(f"""
        import os, threading
        from coppervantage import _core
        done = threading.Event()

        def analyse():
            while not done.is_set():
                _core.analyze_code({SOURCE!r})

        thread = threading.Thread(target=analyse)
        thread.start()
        failures = 0
        for _ in range(20):
            pid = os.fork()
            if pid == 0:
                ok = [f["code"] for f in _core.analyze_code({SOURCE!r})] == ["CPV111", "CPV002"]
                os._exit(0 if ok else 1)
            failures += os.waitpid(pid, 0)[1] != 0
        done.set()
        thread.join()
        print("failed children:", failures)
    """, "-W", "ignore::DeprecationWarning", timeout=60)
    assert result.stdout == "failed children: 0\n", result.stderr


# The profiler samples the main interpreter's threads and is stopped by the
# main interpreter's exit: only there may it start.
START_IN_A_SUB_INTERPRETER = '''
from coppervantage import _core
try:
    _core.perf_start(interval_ms=0.1)
except RuntimeError as e:
    print(f"RuntimeError: {e}")
print(_core.perf_running())
'''


@pytest.mark.parametrize("main_code, main_stdout", [
    pytest.param("", "", id="only-a-sub-interpreter-imports"),
    pytest.param("from coppervantage import _core\n_core.perf_start(interval_ms=0.1)\nprint(_core.perf_running())",
                 "True\n", id="main-interpreter-starts-it-after"),
])
def test_profiler_starts_only_in_the_main_interpreter(run_python, main_code, main_stdout):
    result = run_python(f"""
import _interpreters, sys
interp = _interpreters.create(_interpreters.new_config("legacy"))
error = _interpreters.exec(interp, f"import sys\\nsys.path[:0] = {{sys.path!r}}\\n" + {START_IN_A_SUB_INTERPRETER!r})
_interpreters.destroy(interp)
print(error)
{main_code}
""")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == "RuntimeError: perf_start is only allowed in the main interpreter\nFalse\nNone\n" \
        + main_stdout
