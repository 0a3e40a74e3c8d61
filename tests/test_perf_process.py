"""The profiler across a whole process, each case in a fresh interpreter: a
failed start leaves the profiler usable, a failed result or stop loses no
run, a call whose allocation throws fails alone, a forked child can let go of
the inherited profiler and start its own, and a process that exits with the
profiler still running ends at once and quietly."""

import concurrent.futures
import os
import textwrap
import time

import pytest

from conftest import MODULE_PATHS


OUTCOMES = """
from coppervantage import _core

def outcome(call):
    try:
        result = call()
    except BaseException as e:
        return f"{type(e).__name__}: {e}"
    return "dict" if isinstance(result, dict) else repr(result)

EVERY_CALL = [
    lambda: _core.perf_start(), _core.perf_stop, _core.perf_snapshot, _core.perf_running,
    _core.perf_now_ms, lambda: _core.perf_record_span("GET", "/", 200, 0.0, 1.0), _core.perf_reset,
    lambda: _core.perf_record_query("select 1", 1.0),
]

# What the process has mapped, for address-space limits set just above it.
def mapped_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
"""

# What EVERY_CALL answers, in order, when no profiler runs and nothing is broken.
USABLE = ["None", "dict", "RuntimeError: profiler is not running", "False", "-1.0", "None", "None", "None"]


@pytest.mark.parametrize("interval_ms, seconds", [
    pytest.param("math.inf", "inf", id="infinity"),
    pytest.param("1e30", "1e+27", id="1e30"),
    pytest.param("2.0**64 * 1000", "1.84467e+19", id="exactly-2**64-seconds"),
])
def test_unconvertible_interval_is_refused_and_leaves_the_profiler_usable(run_python, interval_ms, seconds):
    proc = run_python(OUTCOMES + f"""
import math
print(outcome(lambda: _core.perf_start(interval_ms={interval_ms})))
for call in EVERY_CALL:
    print(outcome(call))
""")
    assert proc.returncode == 0, proc.stderr
    first, *rest = proc.stdout.splitlines()
    assert first == f"ValueError: interval_ms is too large: {seconds} seconds do not fit a duration"
    assert rest == USABLE


def test_thread_that_cannot_start_is_reported_and_leaves_the_profiler_usable(run_python):
    # An address-space limit just above what is mapped leaves no room for a
    # thread stack, so pthread_create fails; lifting the limit again lets the
    # next start succeed.
    proc = run_python(OUTCOMES + """
import resource

soft, hard = resource.getrlimit(resource.RLIMIT_AS)
limit = mapped_bytes() + 2 * 1024 * 1024
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
print(outcome(lambda: _core.perf_start()))
print(outcome(_core.perf_running))
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
for call in EVERY_CALL:
    print(outcome(call))
""")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [
        "OSError: failed to start the sampler thread: Resource temporarily unavailable", "False", *USABLE]


def test_failed_result_build_neither_hangs_nor_poisons(run_python):
    # The first object the snapshot makes cannot be allocated. Reporting that
    # may run Python code that lets the interpreter lock go (here a hook that
    # sleeps), and the sampler, ticking every millisecond, then takes it: the
    # build must not hold a lock that the sampler waits for.
    proc = run_python(OUTCOMES + """
import sys, time
import _probe

sys.unraisablehook = lambda unraisable: time.sleep(0.2)
_core.perf_start(interval_ms=1)
while _core.perf_snapshot()["sample_count"] == 0:
    time.sleep(0.001)
print(outcome(lambda: _probe.with_failed_allocation(0, _core.perf_snapshot)).split(":")[0])
time.sleep(0.05)
print(outcome(_core.perf_snapshot), outcome(_core.perf_running), outcome(_core.perf_stop))
""", timeout=60)
    assert proc.returncode == 0, proc.stderr
    failure, after = proc.stdout.splitlines()
    assert failure == "MemoryError"
    assert after == "dict True dict"


@pytest.fixture
def failing_new(monkeypatch):
    """Preloads the build's operator new that fails on demand
    (tests/native/failing_new.cpp) into the interpreters that run_python
    starts: before the sanitizer runtime, when there is one, whose own
    operator new would win otherwise. Gives the preload's path."""
    path = os.path.join(MODULE_PATHS[0], "failing_new.so")
    preloaded = os.environ.get("LD_PRELOAD", "")
    monkeypatch.setenv("LD_PRELOAD", f"{path} {preloaded}".strip())
    if "libasan" in preloaded:
        monkeypatch.setenv("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    return path


# failing_new_fail_at(n, kind) fails C++ allocation n of the calling thread:
# with std::bad_alloc for kind 0, with an exception that no operator new may
# throw for kind 1.
FAIL_AT = """
import ctypes, itertools

preload = ctypes.CDLL(PRELOAD)
preload.failing_new_fail_at.argtypes = [ctypes.c_longlong, ctypes.c_int]
preload.failing_new_count.restype = ctypes.c_ulonglong

def fail_each_allocation(call, kind):
    # Allocation n of the call fails, n = 0, 1, ... until the call makes no more.
    failures = set()
    for n in itertools.count():
        struck = preload.failing_new_count()
        preload.failing_new_fail_at(n, kind)
        result = outcome(call)
        preload.failing_new_fail_at(-1, 0)
        if preload.failing_new_count() == struck:
            return sorted(failures), result
        failures.add(result)
"""


def test_unexpected_failure_of_a_call_raises_internal_failure_and_changes_nothing(run_python, failing_new):
    # Among them: the first perf_start's entry in the list of live samplers,
    # made while it holds the slot lock, and a span or query list that grows
    # under the store lock. Neither lock may be poisoned by them.
    proc = run_python(OUTCOMES + FAIL_AT.replace("PRELOAD", repr(failing_new)) + """
text = "x" * 100  # too long for a string's own buffer: copying it allocates
print(fail_each_allocation(lambda: _core.perf_start(interval_ms=1e7), 1))
print(fail_each_allocation(lambda: _core.perf_record_span(text, text, 200, 0.0, 1.0), 1))
print(fail_each_allocation(lambda: _core.perf_record_query(text, 2.0, text), 1))
result = _core.perf_stop()
print(len(result["spans"]), len(result["queries"]))
for call in EVERY_CALL:
    print(outcome(call))
""", timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stdout
    assert proc.stdout.splitlines() == [
        "(['InternalFailure: unexpected C++ exception'], 'None')"] * 3 + ["1 1", *USABLE]


@pytest.mark.parametrize("kind", [pytest.param(0, id="out-of-memory"), pytest.param(1, id="unexpected")])
def test_exit_hook_of_a_process_that_never_profiled_needs_no_memory(run_python, failing_new, kind):
    # Its first C++ allocation would fail: the exit hook is the first code of
    # the module to look for the profiler slot and the live samplers.
    proc = run_python(OUTCOMES + FAIL_AT.replace("PRELOAD", repr(failing_new)) + f"""
preload.failing_new_fail_at(0, {kind})
""", timeout=60)
    assert (proc.returncode, proc.stderr, proc.stdout) == (0, "", "")


@pytest.mark.parametrize("records", [
    pytest.param('_core.perf_record_span("GET", "/a", 200, 0.0, 1.0)\n_core.perf_record_query("select 1", 2.0, "db")',
                 id="with-a-span-and-a-query"),
    pytest.param("", id="without-spans-or-queries"),
])
def test_every_failed_allocation_of_a_result_raises_memory_error_alone(run_python, records):
    # Each allocation of building a result fails in turn, until the build
    # makes no more: the caller gets MemoryError, nothing is printed, and a
    # build that gets past its failure gives the same result.
    proc = run_python("""
import itertools, time
import _probe
from coppervantage import _core

_core.perf_start(interval_ms=1e7)
while _core.perf_snapshot()["sample_count"] == 0:
    time.sleep(0.001)
RECORDS
strip = lambda result: {k: v for k, v in result.items() if k != "duration_ms"}
expected = strip(_core.perf_snapshot())
memory_errors = 0
for n in itertools.count():
    try:
        failed, result = _probe.with_failed_allocation(n, _core.perf_snapshot)
    except MemoryError:
        memory_errors += 1
        continue
    assert strip(result) == expected, n
    if not failed:
        break
print(memory_errors > 0, strip(_core.perf_stop()) == expected)
""".replace("RECORDS", records), timeout=60)
    assert (proc.returncode, proc.stderr, proc.stdout) == (0, "", "True True\n")


def test_stop_that_runs_out_of_memory_leaves_its_run_to_the_next_stop(run_python):
    # Allocation k of perf_stop fails, for each k in turn. The failed stop's
    # run is kept, stopped, for the next perf_stop, even when another profiler
    # has started meanwhile; a stop that makes fewer allocations succeeds.
    pytest.importorskip("_testcapi")
    proc = run_python(OUTCOMES + """
import time, _testcapi

for k in range(41):
    _core.perf_start(interval_ms=1e7)
    _core.perf_record_span("GET", "/kept", 200, 0.0, 1.0)
    _core.perf_record_query("select 1", 2.0)
    while _core.perf_snapshot()["sample_count"] == 0:
        time.sleep(0.001)
    _testcapi.set_nomemory(k, k + 1)
    try:
        _core.perf_stop()
    except MemoryError:
        _testcapi.remove_mem_hooks()
    else:
        _testcapi.remove_mem_hooks()
        print(k, "stopped", outcome(_core.perf_stop))
        continue
    print(k, "failed", outcome(_core.perf_running), outcome(_core.perf_snapshot), end=" ")
    _core.perf_start(interval_ms=1e7, max_depth=0)
    _core.perf_record_span("GET", "/next", 200, 0.0, 1.0)
    for run in (_core.perf_stop(), _core.perf_stop()):
        print([s["route"] for s in run["spans"]], len(run["queries"]), run["sample_count"] > 0, end=" ")
    print(outcome(_core.perf_stop))
""", timeout=120)
    assert (proc.returncode, proc.stderr) == (0, "")
    failed_runs = "False RuntimeError: profiler is not running ['/kept'] 1 True ['/next'] 0 False " \
                  "RuntimeError: profiler is not running"
    lines = proc.stdout.splitlines()
    assert len(lines) == 41
    for k, line in enumerate(lines):
        assert line in (f"{k} failed {failed_runs}", f"{k} stopped RuntimeError: profiler is not running"), line
    assert lines[0].startswith("0 failed")


def test_waiting_run_lasts_until_its_sampler_stopped(run_python):
    # The run that a failed perf_stop leaves waits a second for the next
    # perf_stop; its duration ends where its sampler stopped, not when it is
    # read at last.
    pytest.importorskip("_testcapi")
    proc = run_python("""
import time, _testcapi
from coppervantage import _core

_core.perf_start(interval_ms=1e7)
while _core.perf_snapshot()["sample_count"] == 0:
    time.sleep(0.001)
time.sleep(0.1)
before = _core.perf_now_ms()
_testcapi.set_nomemory(0, 1)
try:
    _core.perf_stop()
except MemoryError:
    pass
_testcapi.remove_mem_hooks()
time.sleep(1)
result = _core.perf_stop()
print(before <= result["duration_ms"] < before + 500, max(result["ts"]) <= result["duration_ms"])
""", timeout=60)
    assert (proc.returncode, proc.stderr, proc.stdout) == (0, "", "True True\n")


@pytest.mark.parametrize("start_then_fail", [
    pytest.param("_core.perf_start(interval_ms=1)\nwait_for_samples()\n_testcapi.set_nomemory(0, 0)",
                 id="after-the-first-tick"),
    pytest.param("_testcapi.set_nomemory(0, 0)\n_core.perf_start(interval_ms=1)", id="from-the-first-tick"),
])
def test_ticks_without_memory_are_lost_and_sampling_resumes(run_python, start_then_fail):
    # Every allocation fails for a while, the sampler's thread state among
    # them unless it was made before: those ticks store nothing, and none
    # ends the process.
    pytest.importorskip("_testcapi")
    proc = run_python("""
import time, _testcapi
from coppervantage import _core

def wait_for_samples(more_than=0):
    while _core.perf_snapshot()["sample_count"] <= more_than:
        time.sleep(0.001)

START_THEN_FAIL
time.sleep(0.05)
_testcapi.remove_mem_hooks()
wait_for_samples(_core.perf_snapshot()["sample_count"])
print(_core.perf_stop()["sample_count"] > 0)
""".replace("START_THEN_FAIL", start_then_fail), timeout=60)
    assert (proc.returncode, proc.stderr, proc.stdout) == (0, "", "True\n")


@pytest.mark.parametrize("interval_ms", [
    pytest.param(1e15, id="1e15"),
    pytest.param(1.8e22, id="just-below-2**64-seconds"),
])
def test_stop_wakes_a_sampler_asleep_in_a_huge_interval(run_python, interval_ms):
    proc = run_python(f"""
import time
from coppervantage import _core
_core.perf_start(interval_ms={interval_ms})
while _core.perf_snapshot()["sample_count"] == 0:
    time.sleep(0.001)
print(_core.perf_stop()["sample_count"])
""", timeout=60)
    assert (proc.returncode, proc.stdout) == (0, "1\n"), proc.stderr


def test_reset_sampler_ends_at_once(run_python):
    proc = run_python("""
import os, time
from coppervantage import _core

def live_threads():
    return len(os.listdir("/proc/self/task"))

before = live_threads()
for _ in range(300):
    _core.perf_start(interval_ms=1e7)
    _core.perf_reset()
deadline = time.monotonic() + 30
while live_threads() > before and time.monotonic() < deadline:
    time.sleep(0.01)
print(live_threads() - before)
""")
    assert (proc.returncode, proc.stdout) == (0, "0\n"), proc.stderr


# Python code that the sampler itself runs, on its own thread, and that
# stops its profiler once `stop_from_sampler` is set.
SAMPLER_RUNS_PYTHON = {
    "replaced-current-frames": """
real_current_frames = sys._current_frames

def current_frames():
    stop_here()
    return real_current_frames()

sys._current_frames = current_frames
""",
    "audit-hook": """
sys.addaudithook(lambda event, args: event == "sys._current_frames" and stop_here())
""",
}


@pytest.mark.parametrize("runs_python", SAMPLER_RUNS_PYTHON.values(), ids=SAMPLER_RUNS_PYTHON.keys())
def test_stop_from_the_sampler_thread_returns_its_run_and_leaks_no_thread(run_python, monkeypatch, runs_python):
    # The sampler cannot wait for itself to end: it is let go and ends on its
    # own. Runs stopped that way leave no thread and no stack behind: a
    # thread never joined nor detached would keep its 8 MiB stack mapped, 1.6
    # GiB for 200 runs. The address space is measured after 100 runs, by
    # when the allocators (the sanitizers' too) have made most of their
    # room for threads; one malloc arena, as glibc would otherwise reserve
    # 64 MiB of address space for each arena it adds for threads that meet.
    monkeypatch.setenv("MALLOC_ARENA_MAX", "1")
    proc = run_python(OUTCOMES + """
import os, sys, threading, time

stop_from_sampler = threading.Event()
stopped = []

def stop_here():
    if stop_from_sampler.is_set():
        stop_from_sampler.clear()
        routes = outcome(lambda: [span["route"] for span in _core.perf_stop()["spans"]])
        stopped.append((threading.get_ident(), routes, outcome(_core.perf_running)))

def live_threads():
    return len(os.listdir("/proc/self/task"))

RUNS_PYTHON
threads = live_threads()
for n in range(300):
    if n == 100:
        mapped = mapped_bytes()
    _core.perf_start(interval_ms=1)
    _core.perf_record_span("GET", f"/{n}", 200, 0.0, 1.0)
    stop_from_sampler.set()
    while len(stopped) == n:
        time.sleep(0.0005)
deadline = time.monotonic() + 30
while live_threads() > threads and time.monotonic() < deadline:
    time.sleep(0.01)
print(all(answers == [repr([f"/{n}"]), "False"] for n, (_, *answers) in enumerate(stopped)),
      threading.get_ident() in {tid for tid, *_ in stopped})
print(live_threads() - threads, (mapped_bytes() - mapped) // 2**20 < 400)
for call in EVERY_CALL:
    print(outcome(call))
""".replace("RUNS_PYTHON", runs_python), timeout=120)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout.splitlines() == ["True False", "0 True", *USABLE]


FORK = """
import os, threading, time, traceback
from coppervantage import _core

def wait_for_samples():
    deadline = time.monotonic() + 10
    while _core.perf_snapshot()["sample_count"] == 0:
        assert time.monotonic() < deadline
        time.sleep(0.001)

_core.perf_start(interval_ms=INTERVAL)
wait_for_samples()
pid = os.fork()
if pid == 0:
    code = 1
    try:
        assert _core.perf_running()
        started = time.monotonic()
        LET_GO
        assert time.monotonic() - started < 1.0
        assert not _core.perf_running()
        _core.perf_start(interval_ms=1)
        wait_for_samples()
        result = _core.perf_stop()
        assert set(result["tids"]) == {threading.get_ident()}
        code = 0
    except BaseException:
        traceback.print_exc()
    os._exit(code)

deadline = time.monotonic() + 20
while True:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    if time.monotonic() > deadline:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        raise SystemExit("child hung")
    time.sleep(0.005)
print("child", os.waitstatus_to_exitcode(status))
print("parent", _core.perf_stop()["sample_count"] > 0)
"""

LET_GO = {
    "reset": "assert _core.perf_reset() is None",
    # The inherited sampler does not exist in the child: stop drops the
    # profiler unread instead of waiting for a join that cannot finish.
    "stop": """
        try:
            _core.perf_stop()
            raise AssertionError("perf_stop returned")
        except RuntimeError as e:
            assert str(e) == "profiler was started in the parent process", e
    """,
}


@pytest.mark.parametrize("let_go", ["reset", "stop"])
@pytest.mark.parametrize("interval", [pytest.param(0, id="ticking"), pytest.param(300, id="asleep")])
def test_forked_child_lets_go_of_inherited_profiler_and_starts_its_own(run_python, let_go, interval):
    code = FORK.replace("INTERVAL", str(interval)).replace(
        "LET_GO", textwrap.indent(textwrap.dedent(LET_GO[let_go]).strip(), " " * 8).lstrip())
    proc = run_python(code)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["child 0", "parent True"], proc.stderr


def test_forked_child_samples_nothing_until_it_lets_go(run_python):
    # Forked while the sampler sleeps out its long interval, so that the
    # child can read the inherited store: its count stands still where the
    # parent's grows.
    proc = run_python("""
import os, time
from coppervantage import _core

def count():
    return _core.perf_snapshot()["sample_count"]

_core.perf_start(interval_ms=200)
while count() == 0:
    time.sleep(0.001)
pid = os.fork()
if pid == 0:
    before = count()
    time.sleep(0.5)
    print("child", _core.perf_running(), count() == before, flush=True)
    os._exit(0)
before = count()
time.sleep(0.5)
os.waitpid(pid, 0)
print("parent", _core.perf_running(), count() > before)
""")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["child True True", "parent True True"]


@pytest.mark.parametrize("ending", [
    pytest.param("_core.perf_start(interval_ms=0)\nbusy()", id="ticking-with-busy-thread"),
    pytest.param("_core.perf_start(interval_ms=60000)\nwait_for_samples()", id="asleep-in-long-interval"),
    pytest.param("_core.perf_start(interval_ms=1)\nbusy()\nsys.exit(0)", id="sys-exit"),
])
def test_exit_with_profiler_running_is_prompt_and_clean(run_python, ending):
    started = time.monotonic()
    proc = run_python("""
import sys, threading, time
from coppervantage import _core

def spin():
    while True:
        sum(range(100))

def busy():
    threading.Thread(target=spin, daemon=True).start()
    time.sleep(0.05)

def wait_for_samples():
    while _core.perf_snapshot()["sample_count"] == 0:
        time.sleep(0.001)

""" + ending, timeout=30)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert time.monotonic() - started < 10


EXIT_WHILE_SAMPLING = """
import sys, threading, time
from coppervantage import _core

def spin():
    while True:
        sum(range(100))

threading.Thread(target=spin, daemon=True).start()
_core.perf_start(interval_ms=0.1)
time.sleep(0.05)
sys.exit(0)
"""

# A daemon thread keeps starting profilers, letting some go with perf_reset
# (their samplers still winding down) and stopping others, while the main
# thread returns; once the exit hook has run, every start is refused.
EXIT_WHILE_RESTARTING = """
import threading, time
from coppervantage import _core

def restart():
    for n in range(10**9):
        try:
            _core.perf_start(interval_ms=0.1)
        except RuntimeError:
            pass
        time.sleep(0.0002)
        if n % 2:
            _core.perf_reset()
        else:
            try:
                _core.perf_stop()
            except RuntimeError:
                pass

threading.Thread(target=restart, daemon=True).start()
time.sleep(0.02)
"""

# A sampler let go by perf_reset in the middle of a tick, which lets the
# interpreter lock go, is waited for: its tick ends before finalization.
EXIT_WHILE_A_RESET_SAMPLER_TICKS = """
import sys, threading, time
from coppervantage import _core

in_tick = threading.Event()
real_current_frames = sys._current_frames

def slow_current_frames():
    in_tick.set()
    time.sleep(0.05)
    print("tick ended")
    return real_current_frames()

sys._current_frames = slow_current_frames
_core.perf_start(interval_ms=1e7)
in_tick.wait()
_core.perf_reset()
"""

# Exit functions run last registered first: one registered before the module
# is imported runs after the module's own exit hook, one registered after it
# runs before.
START_AT_EXIT = """
import atexit, time

def start():
    from coppervantage import _core
    _core.perf_reset()
    try:
        print(_core.perf_start(interval_ms=0.1))
    except RuntimeError as e:
        print(f"RuntimeError: {e}")

BEFORE_IMPORT
from coppervantage import _core
AFTER_IMPORT
_core.perf_start(interval_ms=0.1)
time.sleep(0.01)
"""


@pytest.mark.parametrize("code, stdout", [
    pytest.param(EXIT_WHILE_SAMPLING, "", id="sampling-beside-a-busy-thread"),
    pytest.param(EXIT_WHILE_RESTARTING, "", id="thread-restarting-the-profiler"),
    pytest.param(EXIT_WHILE_A_RESET_SAMPLER_TICKS, "tick ended\n", id="reset-sampler-inside-a-tick"),
    pytest.param(START_AT_EXIT.replace("BEFORE_IMPORT", "atexit.register(start)").replace("AFTER_IMPORT", ""),
                 "RuntimeError: interpreter is exiting\n", id="exit-function-run-after-the-hook"),
    pytest.param(START_AT_EXIT.replace("BEFORE_IMPORT", "").replace("AFTER_IMPORT", "atexit.register(start)"),
                 "None\n", id="exit-function-run-before-the-hook"),
])
def test_exits_while_samplers_run_are_silent(run_python, code, stdout):
    # Every sampler, also one let go by perf_reset or started by another
    # thread or exit function, is stopped before the interpreter finalizes:
    # none finds it finalizing or is caught inside a tick by it.
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        exits = list(pool.map(lambda _: run_python(code, timeout=60), range(50)))
    assert [(proc.returncode, proc.stderr, proc.stdout) for proc in exits] == [(0, "", stdout)] * 50
