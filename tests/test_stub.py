"""The type stub beside the module: its names, signatures and result shapes match the module."""
import inspect
import os
import pathlib
import time
import types
import typing

import pytest

from coppervantage import _core

STUB_PATH = pathlib.Path(_core.__file__).with_name("_core.pyi")


def load_stub():
    stub = types.ModuleType("_core_stub")
    exec(compile(STUB_PATH.read_text(encoding="utf-8"), str(STUB_PATH), "exec"), stub.__dict__)
    return stub


STUB = load_stub()


def stub_functions():
    return {name for name, value in vars(STUB).items()
            if isinstance(value, types.FunctionType) and value.__module__ == STUB.__name__}


def test_stub_and_marker_sit_beside_the_module():
    assert STUB_PATH.is_file()
    assert STUB_PATH.with_name("py.typed").is_file()


def test_stub_declares_exactly_the_public_functions():
    assert STUB.__all__ == _core.__all__
    assert stub_functions() == set(_core.__all__)
    public = {n for n in dir(_core) if not n.startswith("_")}
    assert public <= set(vars(STUB))


def bare(signature):
    """The signature without annotations: names, kinds and defaults only."""
    return signature.replace(
        parameters=[p.replace(annotation=inspect.Parameter.empty) for p in signature.parameters.values()],
        return_annotation=inspect.Signature.empty)


@pytest.mark.parametrize("name", _core.__all__)
def test_signature_matches_the_module(name):
    declared = inspect.signature(getattr(STUB, name))
    actual = inspect.signature(getattr(_core, name))
    assert bare(declared) == actual
    assert all(p.annotation is not inspect.Parameter.empty for p in declared.parameters.values())
    assert declared.return_annotation is not inspect.Signature.empty


def conforms(value, hint):
    """Whether `value` has the shape `hint` declares; a TypedDict also fixes key order."""
    origin, args = typing.get_origin(hint), typing.get_args(hint)
    if origin is typing.NotRequired:
        return conforms(value, args[0])
    if origin is types.UnionType:
        return any(conforms(value, a) for a in args)
    if origin is list:
        return type(value) is list and all(conforms(v, args[0]) for v in value)
    if typing.is_typeddict(hint):
        fields = typing.get_type_hints(hint, include_extras=True)
        return (type(value) is dict
                and hint.__required_keys__ <= value.keys() <= fields.keys()
                and list(value) == [k for k in fields if k in value]
                and all(conforms(value[k], fields[k]) for k in value))
    if hint is None or hint is type(None):
        return value is None
    return type(value) is hint  # exact: a bool where an int is declared is a fault


def declared_return(name):
    return typing.get_type_hints(getattr(STUB, name))["return"]


def test_findings_with_and_without_fix_match_the_stub():
    findings = _core.analyze_code("def f(a: int, b=[]):\n    if a == None:\n        return 1\n")
    assert any("fix" in f for f in findings) and any("fix" not in f for f in findings)
    assert conforms(findings, declared_return("analyze_code"))


@pytest.fixture
def profile_run():
    _core.perf_start(interval_ms=1.0)
    try:
        _core.perf_record_span("GET", "/items", 200, _core.perf_now_ms(), _core.perf_now_ms())
        _core.perf_record_query("select 1", 0.5, origin="views.py:3")
        deadline = time.monotonic() + 5
        while _core.perf_snapshot()["sample_count"] == 0 and time.monotonic() < deadline:
            time.sleep(0.005)
        snapshot = _core.perf_snapshot()
    finally:
        stopped = _core.perf_stop()
    return snapshot, stopped


def test_profiler_results_match_the_stub(profile_run):
    snapshot, stopped = profile_run
    assert stopped["sample_count"] > 0 and stopped["spans"] and stopped["queries"]
    assert conforms(snapshot, declared_return("perf_snapshot"))
    assert conforms(stopped, declared_return("perf_stop"))


def test_process_inspection_results_match_the_stub():
    maps = _core.attach_maps(os.getpid())
    assert maps and conforms(maps, declared_return("attach_maps"))
    info = _core.attach_python_info(os.getpid())
    assert conforms(info, declared_return("attach_python_info"))


@pytest.mark.parametrize("value, hint, expected", [
    pytest.param(True, int, False, id="bool-is-not-int"),
    pytest.param(None, int | None, True, id="optional-none"),
    pytest.param({"start": 1, "replacement": "x", "end": 2}, STUB.FixDict, False, id="key-order"),
    pytest.param({"start": 1, "end": 2}, STUB.FixDict, False, id="missing-key"),
    pytest.param([[1, 2], [3.0]], list[list[int]], False, id="nested-list-item"),
])
def test_shape_check_rejects_what_the_stub_does_not_declare(value, hint, expected):
    assert conforms(value, hint) is expected
