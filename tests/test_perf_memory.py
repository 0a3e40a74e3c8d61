"""The profiler when C++ memory runs out, each case in a fresh interpreter:
under an address-space limit, or with a preloaded operator new that fails on
demand (tests/native/failing_new.cpp). A failed allocation costs only the
call or the sampler tick it happened in, and a sampler that has to end for
another reason leaves its run readable. The sanitizers' own allocator
reserves the address space and replaces operator new, so these run in the
plain build only."""

import os
import pathlib

import pytest

from test_perf_process import OUTCOMES, USABLE

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the sanitizers' allocator is in the way")

FAILING_NEW = pathlib.Path(__file__).resolve().parent / "native" / "failing_new.so"


@pytest.mark.parametrize("record, spans, queries", [
    pytest.param('_core.perf_record_span("GET", "/", 200, 0.0, 1.0)', 2**20, 1, id="span"),
    pytest.param('_core.perf_record_query("select 1", 1.0)', 1, 2**20, id="query"),
])
def test_record_whose_list_cannot_grow_changes_nothing(run_python, record, spans, queries):
    # The list holds 2**20 records, all its room; the next one needs twice
    # that, far more than the address space left. Every snapshot copies them
    # all: seconds of work, which a busy machine stretches manyfold, so the
    # time limit only catches a hang.
    proc = run_python(OUTCOMES + """
import collections, resource, time

def count():
    return _core.perf_snapshot()["sample_count"]

_core.perf_start(interval_ms=1)
_core.perf_record_span("GET", "/", 200, 0.0, 1.0)
_core.perf_record_query("select 1", 1.0)
collections.deque((RECORD for _ in range(2**20 - 1)), maxlen=0)
while count() == 0:
    time.sleep(0.001)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + 64 * 2**20, hard))
print(outcome(lambda: RECORD))
print(outcome(_core.perf_running))
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
before = count()
while count() == before:
    time.sleep(0.001)
print(outcome(lambda: _core.perf_start()), outcome(_core.perf_running))
result = _core.perf_stop()
print(len(result["spans"]), len(result["queries"]), result["sample_count"] > before)
for call in EVERY_CALL:
    print(outcome(call))
""".replace("RECORD", record), timeout=900)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [
        "MemoryError: ", "True", "RuntimeError: profiler already running True", f"{spans} {queries} True", *USABLE]


# Runs with failing_new.so preloaded: failing_new_start(seconds, kind) makes
# every operator new of the other threads (here, the sampler's) throw for a
# while, std::bad_alloc for kind 0 and an unexpected exception for kind 1;
# failing_new_fail_at(n, kind) fails allocation n of the calling thread.
STARVED_SAMPLER = """
import ctypes, time
from coppervantage import _core

preload = ctypes.CDLL(PRELOAD)
preload.failing_new_start.argtypes = [ctypes.c_double, ctypes.c_int]
preload.failing_new_fail_at.argtypes = [ctypes.c_longlong, ctypes.c_int]
preload.failing_new_count.restype = ctypes.c_ulonglong

def count():
    return _core.perf_snapshot()["sample_count"]

def wait_for(predicate, timeout=5):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True

def chain(prefix, depth, bottom):
    # prefix0 calls prefix1 ... calls prefix{depth}, which calls bottom.
    source = "".join(f"def {prefix}{i}(): return {prefix}{i + 1}()\\n" for i in range(depth))
    names = {"bottom": bottom}
    exec(source + f"def {prefix}{depth}(): return bottom()\\n", names)
    return names[f"{prefix}0"]

"""

# Each sets `kept`, the samples stored before the failures, and `later`, a
# frame that only a sample stored after them can name.
SAMPLER_OUT_OF_MEMORY = {
    # The first ticks cannot even gather their frames.
    "from-the-first-tick": """
preload.failing_new_start(0.03, 0)
_core.perf_start(interval_ms=1)
time.sleep(0.05)
kept, later = 0, "<module>"
""",
    # A deep stack first, so that the walk has room for the shallower one
    # that follows; its frames are new, and numbering them needs memory
    # while the store lock is held.
    "storing-new-frames": """
_core.perf_start(interval_ms=1)

def sampled_deep():
    seen = count()
    wait_for(lambda: count() >= seen + 3)

def starved():
    preload.failing_new_start(0.03, 0)
    time.sleep(0.06)

chain("a", 60, sampled_deep)()
kept = count()
chain("b", 40, starved)()
later = "b0"
""",
}


@pytest.mark.parametrize("failures", SAMPLER_OUT_OF_MEMORY.values(), ids=SAMPLER_OUT_OF_MEMORY.keys())
def test_sampler_out_of_memory_loses_those_ticks_only(run_python, monkeypatch, failures):
    monkeypatch.setenv("LD_PRELOAD", str(FAILING_NEW))
    proc = run_python(STARVED_SAMPLER.replace("PRELOAD", repr(str(FAILING_NEW))) + failures + """
resumed = count()
print(wait_for(lambda: count() > resumed), _core.perf_running())
result = _core.perf_stop()
names = {frame.split("\\t")[0] for frame in result["frames"]}
print(result["sample_count"] > kept, later in names, preload.failing_new_count() > 0)
""", timeout=60)
    assert (proc.returncode, proc.stderr, proc.stdout) == (0, "", "True True\nTrue True True\n")


def test_sampler_that_has_to_end_leaves_its_run_readable(run_python, monkeypatch):
    monkeypatch.setenv("LD_PRELOAD", str(FAILING_NEW))
    proc = run_python(OUTCOMES + STARVED_SAMPLER.replace("PRELOAD", repr(str(FAILING_NEW))) + """
preload.failing_new_start(60, 1)
_core.perf_start(interval_ms=1)
_core.perf_record_span("GET", "/kept", 200, 0.0, 1.0)
print(wait_for(lambda: not _core.perf_running()))
preload.failing_new_start(0, 0)
_core.perf_record_query("select 1", 2.0)
print(outcome(lambda: _core.perf_start()), outcome(_core.perf_running))
snapshot, result = _core.perf_snapshot(), _core.perf_stop()
for run in (snapshot, result):
    print([s["route"] for s in run["spans"]], [q["sql"] for q in run["queries"]], run["sample_count"])
_core.perf_start(interval_ms=1)
print(wait_for(lambda: count() > 0), _core.perf_stop()["sample_count"] > 0)
""", timeout=60)
    assert (proc.returncode, proc.stderr) == (0, "injected failure\n")
    assert proc.stdout.splitlines() == [
        "True", "RuntimeError: profiler already running False",
        "['/kept'] ['select 1'] 0", "['/kept'] ['select 1'] 0", "True True"]


POISONED = "InternalFailure: profiler store lock is poisoned by an earlier failure"

READ_THE_RUN = """
snapshot, result = _core.perf_snapshot(), _core.perf_stop()
for run in (snapshot, result):
    print(run["sample_count"] >= kept > 0, [s["route"] for s in run["spans"]])
print(snapshot["sample_count"] == result["sample_count"])
"""


@pytest.mark.parametrize("then, answers", [
    pytest.param(READ_THE_RUN, ["True ['/after']", "True ['/after']", "True"], id="read"),
    pytest.param("print(outcome(_core.perf_reset))", ["None"], id="reset"),
])
def test_sampler_that_dies_while_storing_leaves_its_run_whole(run_python, monkeypatch, then, answers):
    # The sampler ends on an unexpected failure while it numbers new frames,
    # with the store lock held. A tick stores all of its samples or none, so
    # the store is whole: spans are still recorded, the run reads as before
    # the failure, and every call works after it.
    monkeypatch.setenv("LD_PRELOAD", str(FAILING_NEW))
    proc = run_python(OUTCOMES + STARVED_SAMPLER.replace("PRELOAD", repr(str(FAILING_NEW))) + """
_core.perf_start(interval_ms=1)

def sampled_deep():
    seen = count()
    wait_for(lambda: count() >= seen + 3)

def dies():
    preload.failing_new_start(5, 1)
    print(wait_for(lambda: not _core.perf_running()))
    preload.failing_new_start(0, 0)

chain("a", 60, sampled_deep)()
kept = count()
chain("b", 40, dies)()
print(outcome(lambda: _core.perf_record_span("GET", "/after", 200, 0.0, 1.0)), outcome(_core.perf_running))
THEN
for call in EVERY_CALL:
    print(outcome(call))
""".replace("THEN", then), timeout=60)
    assert (proc.returncode, proc.stderr) == (0, "injected failure\n"), proc.stdout
    assert proc.stdout.splitlines() == ["True", "None False", *answers, *USABLE]


@pytest.mark.parametrize("let_go, answers", [
    pytest.param(["_core.perf_stop"] * 2, [POISONED, "RuntimeError: profiler is not running"], id="stop"),
    pytest.param(["_core.perf_reset"], ["None"], id="reset"),
])
def test_poisoned_store_fails_only_the_calls_that_take_it(run_python, monkeypatch, let_go, answers):
    # An unexpected failure while a snapshot copies the store poisons the
    # store lock: every call that needs that store fails, perf_stop once,
    # dropping the run; the slot lock, which was not the failing one, stays
    # usable.
    monkeypatch.setenv("LD_PRELOAD", str(FAILING_NEW))
    proc = run_python(OUTCOMES + STARVED_SAMPLER.replace("PRELOAD", repr(str(FAILING_NEW))) + """
_core.perf_start(interval_ms=1e7)
wait_for(lambda: count() > 0)
preload.failing_new_fail_at(0, 1)
print(outcome(_core.perf_snapshot))
preload.failing_new_fail_at(-1, 0)
for call in [_core.perf_running, _core.perf_now_ms, EVERY_CALL[5], EVERY_CALL[7], _core.perf_snapshot,
             EVERY_CALL[0], LET_GO]:
    print(outcome(call))
for call in EVERY_CALL:
    print(outcome(call))
""".replace("LET_GO", ", ".join(let_go)), timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stdout
    assert proc.stdout.splitlines() == [
        "InternalFailure: unexpected C++ exception", "True", POISONED, POISONED, POISONED, POISONED,
        "RuntimeError: profiler already running", *answers, *USABLE]


def test_every_failed_allocation_of_a_call_raises_memory_error_and_changes_nothing(run_python, monkeypatch):
    # Each call is made again and again with its allocation n failing, n = 0,
    # 1, ... until the call makes no more; then it succeeds. The run ends
    # with the one span and query that were stored, and its first tick.
    monkeypatch.setenv("LD_PRELOAD", str(FAILING_NEW))
    proc = run_python(OUTCOMES + STARVED_SAMPLER.replace("PRELOAD", repr(str(FAILING_NEW))) + """
import itertools

def fail_each_allocation(call):
    failures = set()
    for n in itertools.count():
        struck = preload.failing_new_count()
        preload.failing_new_fail_at(n, 0)
        result = outcome(call)
        preload.failing_new_fail_at(-1, 0)
        if preload.failing_new_count() == struck:
            return sorted(failures), result
        failures.add(result)

text = "x" * 100  # too long for a string's own buffer: copying it allocates
stopped = []
print(fail_each_allocation(lambda: _core.perf_start(interval_ms=1e7)))
wait_for(lambda: count() > 0)
print(fail_each_allocation(lambda: _core.perf_record_span(text, text, 200, 0.0, 1.0)))
print(fail_each_allocation(lambda: _core.perf_record_query(text, 2.0, text)))
print(fail_each_allocation(_core.perf_snapshot))
print(fail_each_allocation(lambda: stopped.append(_core.perf_stop())))
(result,) = stopped
print(len(result["spans"]), len(result["queries"]), result["sample_count"])
for call in EVERY_CALL:
    print(outcome(call))
""", timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stdout
    assert proc.stdout.splitlines() == [
        "(['MemoryError: '], 'None')", "(['MemoryError: '], 'None')", "(['MemoryError: '], 'None')",
        "(['MemoryError: '], 'dict')", "(['MemoryError: '], 'None')", "1 1 1", *USABLE]


def test_stop_that_fails_on_any_allocation_has_stopped_its_run(run_python, monkeypatch):
    # C++ allocation k of perf_stop fails, for each k in turn, the very first
    # one included, until the stop makes no more. Each failed stop has
    # stopped the sampler all the same: a new profiler can start, and the
    # next perf_stop returns the stopped run.
    monkeypatch.setenv("LD_PRELOAD", str(FAILING_NEW))
    proc = run_python(OUTCOMES + STARVED_SAMPLER.replace("PRELOAD", repr(str(FAILING_NEW))) + """
import itertools

for k in itertools.count():
    _core.perf_start(interval_ms=1e7)
    _core.perf_record_span("GET", "/kept", 200, 0.0, 1.0)
    wait_for(lambda: count() > 0)
    preload.failing_new_fail_at(k, 0)
    stopped = outcome(_core.perf_stop)
    preload.failing_new_fail_at(-1, 0)
    if stopped == "dict":
        break
    print(k, stopped, outcome(_core.perf_running), outcome(lambda: _core.perf_start(max_depth=0)), end=" ")
    for run in (_core.perf_stop(), _core.perf_stop()):
        print([s["route"] for s in run["spans"]], run["sample_count"] > 0, end=" ")
    print(outcome(_core.perf_stop))
for call in EVERY_CALL:
    print(outcome(call))
""", timeout=60)
    assert (proc.returncode, proc.stderr) == (0, "")
    lines = proc.stdout.splitlines()
    failed, after = lines[:-len(USABLE)], lines[-len(USABLE):]
    assert after == USABLE
    assert len(failed) > 1
    for k, line in enumerate(failed):
        assert line == f"{k} MemoryError:  False None ['/kept'] True [] False RuntimeError: profiler is not running"
