"""The module frame: registration, docstrings, argument matching and conversions."""
import inspect

import pytest

from coppervantage import _core

NAMES = [
    "analyze_code", "apply_fixes", "perf_start", "perf_stop", "perf_snapshot", "perf_running",
    "perf_now_ms", "perf_record_span", "perf_reset", "perf_record_query", "attach_read_mem",
    "attach_maps", "attach_python_info", "attach_interpreter_info", "attach_sample",
    "attach_forget",
]


def test_all_lists_the_sixteen_functions_in_order():
    assert _core.__all__ == NAMES
    public = {n for n in dir(_core) if not n.startswith("__")}
    assert public == set(NAMES)
    assert _core.__doc__ == ""


@pytest.mark.parametrize("name, signature", [
    ("analyze_code", "(source)"),
    ("apply_fixes", "(source, fixes)"),
    ("perf_start", "(interval_ms=5.0, max_depth=256)"),
    ("perf_stop", "()"),
    ("perf_record_span", "(method, route, status, start_ms, end_ms)"),
    ("perf_record_query", "(sql, duration_ms, origin=Ellipsis)"),
    ("attach_read_mem", "(pid, addr, len)"),
    ("attach_forget", "(_pid)"),
])
def test_signatures_come_from_the_docstrings(name, signature):
    func = getattr(_core, name)
    assert str(inspect.signature(func)) == signature
    assert func.__module__ == "coppervantage._core"


def test_docstring_bodies():
    assert _core.analyze_code.__doc__ is None or _core.analyze_code.__doc__ == ""
    assert _core.perf_running.__doc__ == "Whether a sampler is currently running."
    assert _core.perf_reset.__doc__.startswith("Drop the current sampler WITHOUT joining its thread.")
    assert "detaches the thread instead of joining it" in _core.perf_reset.__doc__.splitlines()[-1]


def call(name, *args, **kwargs):
    return lambda: getattr(_core, name)(*args, **kwargs)


@pytest.mark.parametrize("thunk, exc, text", [
    pytest.param(call("analyze_code"), TypeError,
                 "analyze_code() missing 1 required positional argument: 'source'", id="missing-one"),
    pytest.param(call("apply_fixes"), TypeError,
                 "apply_fixes() missing 2 required positional arguments: 'source' and 'fixes'",
                 id="missing-two"),
    pytest.param(call("attach_read_mem"), TypeError,
                 "attach_read_mem() missing 3 required positional arguments: 'pid', 'addr', and 'len'",
                 id="missing-three"),
    pytest.param(call("attach_read_mem", 1, len=2), TypeError,
                 "attach_read_mem() missing 1 required positional argument: 'addr'",
                 id="missing-middle"),
    pytest.param(call("perf_record_query", duration_ms=1.0), TypeError,
                 "perf_record_query() missing 1 required positional argument: 'sql'",
                 id="missing-only-required"),
    pytest.param(call("analyze_code", "a", "b"), TypeError,
                 "analyze_code() takes 1 positional arguments but 2 were given", id="too-many"),
    pytest.param(call("apply_fixes", "a", [], 1), TypeError,
                 "apply_fixes() takes 2 positional arguments but 3 were given", id="too-many-two"),
    pytest.param(call("perf_start", 1, 2, 3), TypeError,
                 "perf_start() takes from 0 to 2 positional arguments but 3 were given",
                 id="too-many-optional"),
    pytest.param(call("perf_record_query", "q", 1.0, "o", 4), TypeError,
                 "perf_record_query() takes from 2 to 3 positional arguments but 4 were given",
                 id="too-many-some-optional"),
    pytest.param(call("analyze_code", "x", source="y"), TypeError,
                 "analyze_code() got multiple values for argument 'source'", id="multiple-values"),
    pytest.param(call("analyze_code", code="x"), TypeError,
                 "analyze_code() got an unexpected keyword argument 'code'", id="unexpected-keyword"),
    pytest.param(call("analyze_code", "x", "y", code="z"), TypeError,
                 "analyze_code() takes 1 positional arguments but 2 were given",
                 id="positional-count-before-keywords"),
    pytest.param(call("analyze_code", 42), TypeError,
                 "argument 'source': 'int' object is not an instance of 'str'", id="int-for-text"),
    pytest.param(call("analyze_code", None), TypeError,
                 "argument 'source': 'None' is not an instance of 'str'", id="none-for-text"),
    pytest.param(call("apply_fixes", "x", ()), TypeError,
                 "argument 'fixes': 'tuple' object is not an instance of 'list'", id="tuple-for-list"),
    pytest.param(call("attach_maps", 2**31), OverflowError,
                 "out of range integral type conversion attempted", id="pid-beyond-32-bits"),
    pytest.param(call("attach_maps", -2**31 - 1), OverflowError,
                 "out of range integral type conversion attempted", id="pid-below-32-bits"),
])
def test_argument_errors(thunk, exc, text):
    with pytest.raises(exc) as info:
        thunk()
    assert type(info.value) is exc
    assert str(info.value) == text


def test_interpreter_conversion_errors_keep_their_own_text():
    with pytest.raises(OverflowError) as info:
        _core.attach_maps(2**63)
    assert not str(info.value).startswith("argument")
    with pytest.raises(TypeError, match=r"^argument 'pid': ") as info:
        _core.attach_maps("1")
    with pytest.raises(OverflowError) as info:
        _core.perf_start(max_depth=-1)
    assert not str(info.value).startswith("argument 'max_depth': ")
    with pytest.raises(TypeError, match=r"^argument 'interval_ms': "):
        _core.perf_start(interval_ms=None)


def test_reworded_type_error_keeps_the_cause():
    class Bad:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as e:
                raise TypeError("no index") from e

    with pytest.raises(TypeError) as info:
        _core.attach_maps(Bad())
    assert str(info.value) == "argument 'pid': no index"
    assert isinstance(info.value.__cause__, KeyError)


def test_a_type_error_subclass_is_not_reworded():
    class Special(TypeError):
        pass

    class Bad:
        def __index__(self):
            raise Special("special")

    with pytest.raises(Special, match="^special$"):
        _core.attach_maps(Bad())


def test_lone_surrogate_raises_unicode_encode_error():
    with pytest.raises(UnicodeEncodeError):
        _core.analyze_code("x = '\ud800'")


def test_every_parameter_can_be_given_by_name():
    assert _core.analyze_code(source="x == None\n") == _core.analyze_code("x == None\n")
    assert _core.apply_fixes(fixes=[], source="abc") == "abc"


def test_str_and_list_subclasses_are_accepted():
    class S(str):
        pass

    class L(list):
        pass

    assert _core.apply_fixes(S("abc"), L([{"start": 0, "end": 1, "replacement": "x"}])) == "xbc"


@pytest.mark.parametrize("name", ["perf_stop", "perf_running", "perf_snapshot"])
def test_functions_without_parameters_refuse_arguments(name):
    with pytest.raises(TypeError):
        getattr(_core, name)(1)
    with pytest.raises(TypeError):
        getattr(_core, name)(x=1)


def test_internal_failure_is_a_base_exception_not_on_the_module():
    with pytest.raises(BaseException) as info:
        _core.apply_fixes("abc", [{"start": 9, "end": 9, "replacement": ""}])
    failure = type(info.value)
    assert failure.__name__ == "InternalFailure"
    assert failure.__bases__ == (BaseException,)
    assert not issubclass(failure, Exception)
    assert "BaseException" in failure.__doc__
    assert not hasattr(_core, "InternalFailure")
    assert len(info.value.args) == 1


# Each allocation of a call failed in turn, until the call makes no more:
# the interpreter's MemoryError reaches the caller and nothing else is
# printed; a failure the interpreter gets past leaves the result unchanged.
FAILING_SOURCE = "import os\ndef f(a: list):\n    return len(a) == 0 or a == None\n"


@pytest.mark.parametrize("call", [
    pytest.param("_core.analyze_code(SOURCE)", id="analyze_code"),
    pytest.param("_core.apply_fixes(SOURCE, FIXES)", id="apply_fixes"),
])
def test_a_failed_allocation_raises_memory_error_alone(run_python, call):
    run = run_python(f"""
        import itertools
        import _probe
        from coppervantage import _core
        SOURCE = {FAILING_SOURCE!r}
        FIXES = [finding["fix"] for finding in _core.analyze_code(SOURCE) if "fix" in finding]
        call = lambda: {call}
        expected = call()
        memory_errors = 0
        for n in itertools.count():
            try:
                failed, result = _probe.with_failed_allocation(n, call)
            except MemoryError:
                memory_errors += 1
                continue
            assert result == expected, n
            if not failed:
                break
        print(len(FIXES), memory_errors > 0)
    """)
    assert run.stderr == ""
    assert run.returncode == 0
    assert run.stdout == "2 True\n"
