"""The sampler thread: walking frames, numbering them, thread ids, marker
frames, max_depth, and what a tick does with odd input. Most walk cases swap
sys._current_frames for a stand-in that returns hand-built frames, which the
sampler reads by attribute name like real ones."""

import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest

from coppervantage import _core
from polling import wait_until

pytestmark = pytest.mark.usefixtures("idle_profiler")

MARKER = "<coppervantage-perf>"
FILE = "/fake/app.py"
ALL_THE_WAY = 2**64 - 1


def names_of(result, stack):
    return [result["frames"][i].split("\t")[0] for i in stack]


# --- hand-built frames -------------------------------------------------------

class FakeCode:
    def __init__(self, name, filename=FILE):
        self.co_name = name
        self.co_filename = filename


class FakeFrame:
    def __init__(self, name, line=1, back=None, filename=FILE):
        self.f_code = FakeCode(name, filename)
        self.f_lineno = line
        self.f_back = back


def chain(*names):
    """A frame chain, innermost first; frame i is at line i + 1."""
    frame = None
    for line, name in reversed(list(enumerate(names, start=1))):
        frame = FakeFrame(name, line, back=frame)
    return frame


class CurrentFrames:
    """Stands in for sys._current_frames and counts the ticks that call it."""

    def __init__(self, result):
        self.result = result
        self.calls = 0

    def __call__(self):
        self.calls += 1
        if isinstance(self.result, Exception):
            raise self.result
        return self.result


@pytest.fixture
def sample_fake(monkeypatch):
    """Runs the profiler over `frames_by_thread` for a few whole ticks."""
    def run(frames_by_thread, max_depth=256, ticks=3):
        fake = CurrentFrames(frames_by_thread)
        monkeypatch.setattr(sys, "_current_frames", fake)
        _core.perf_start(interval_ms=0, max_depth=max_depth)
        # A tick has finished once the next one has asked for the frames.
        wait_until(lambda: fake.calls > ticks)
        return _core.perf_stop()
    return run


WALKS = [  # (frame chain, max_depth, the stack every tick stores, or None)
    pytest.param(chain("a", "b", "c"), ALL_THE_WAY, ["a", "b", "c"], id="whole-chain-innermost-first"),
    pytest.param(chain("a", "b", "c"), 2, ["a", "b"], id="max-depth-cuts-outer-frames"),
    pytest.param(chain("a", "b", "c"), 1, ["a"], id="max-depth-1-innermost-only"),
    pytest.param(chain("a", "b", "c"), 0, None, id="max-depth-0-nothing"),
    pytest.param(chain(MARKER + "x", "b"), 1, None, id="marker-innermost-at-depth-1"),
    pytest.param(chain(MARKER + "1", MARKER + "2", MARKER + "3", "d", "e"), 3, None,
                 id="markers-count-toward-max-depth"),
    pytest.param(chain(MARKER + "1", MARKER + "2", MARKER + "3", "d", "e"), 4, ["d"],
                 id="frame-after-three-markers"),
    pytest.param(chain("a", MARKER, "c"), ALL_THE_WAY, ["a", "c"], id="bare-marker-name-skipped"),
    pytest.param(chain("a", MARKER[:-1] + "x", "c"), ALL_THE_WAY, ["a", MARKER[:-1] + "x", "c"],
                 id="near-marker-kept"),
    pytest.param(None, ALL_THE_WAY, None, id="thread-without-frame"),
]


@pytest.mark.parametrize("frame, max_depth, expected", WALKS)
def test_walk(sample_fake, frame, max_depth, expected):
    result = sample_fake({1: frame}, max_depth=max_depth)
    if expected is None:
        assert (result["sample_count"], result["stacks"], result["tids"]) == (0, [], [])
        assert result["frames"] == [] and result["truncated"] is False
        return
    assert result["sample_count"] >= 3
    assert all(names_of(result, stack) == expected for stack in result["stacks"])
    assert set(result["tids"]) == {1}


@pytest.mark.parametrize("lineno, shown", [
    pytest.param(42, "42", id="plain"),
    pytest.param(-5, "-5", id="negative"),
    pytest.param(None, "0", id="none-is-0"),
    pytest.param(2**70, "0", id="out-of-range-is-0"),
    pytest.param("7", "0", id="not-a-number-is-0"),
])
def test_frame_key_line(sample_fake, lineno, shown):
    frame = FakeFrame("handle", filename="/app/views.py")
    frame.f_lineno = lineno
    result = sample_fake({1: frame})
    assert result["frames"] == [f"handle\t/app/views.py\t{shown}"]
    assert set(map(tuple, result["stacks"])) == {(0,)}


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_thread_ids_in_dict_order_with_one_time_per_tick(sample_fake):
    keys = [5, -1, 2**64, "thread", Index(7), 2**64 - 1]
    expected_tids = [5, 0, 0, 0, 7, 2**64 - 1]
    result = sample_fake({key: FakeFrame(f"f{i}") for i, key in enumerate(keys)})
    n = len(keys)
    assert result["sample_count"] % n == 0 and result["sample_count"] >= 3 * n
    for tick in range(result["sample_count"] // n):
        rows = slice(tick * n, (tick + 1) * n)
        assert result["tids"][rows] == expected_tids
        assert len(set(result["ts"][rows])) == 1
        assert [names_of(result, s) for s in result["stacks"][rows]] == [[f"f{i}"] for i in range(n)]
    assert result["ts"] == sorted(result["ts"])


def test_failed_read_abandons_the_rest_of_the_tick(sample_fake):
    broken_back = FakeFrame("outer")
    del broken_back.f_code  # the walk fails on the second frame of thread 2
    partial = FakeFrame("partial", back=broken_back)
    result = sample_fake({1: chain("first"), 2: partial, 3: chain("never")})
    assert set(result["tids"]) == {1}
    assert all(names_of(result, s) == ["first"] for s in result["stacks"])
    # The frame walked before the failure keeps its number; the later thread never got one.
    assert result["frames"] == [f"first\t{FILE}\t1", f"partial\t{FILE}\t1"]


@pytest.mark.parametrize("attribute, value", [
    pytest.param("co_filename", 42, id="filename-not-str"),
    pytest.param("co_name", None, id="name-not-str"),
])
def test_unusable_code_text_abandons_the_tick(sample_fake, attribute, value):
    bad = FakeFrame("bad")
    setattr(bad.f_code, attribute, value)
    result = sample_fake({1: chain("first"), 2: bad, 3: chain("never")})
    assert set(result["tids"]) == {1}
    assert result["frames"] == [f"first\t{FILE}\t1"]


@pytest.mark.parametrize("name, filename, key", [
    # A file name whose bytes are not UTF-8, as Python reads it (surrogateescape).
    pytest.param("handle", "/app/bad_\udcff.py", "handle\t/app/bad_\udcff.py\t1", id="file-with-undecodable-byte"),
    pytest.param("bad\udc80", FILE, f"bad\udc80\t{FILE}\t1", id="name-with-undecodable-byte"),
    pytest.param("café", "/app/été\udcc3.py", "café\t/app/été\udcc3.py\t1", id="undecodable-beside-non-ascii"),
    pytest.param("café", "/app/été.py", "café\t/app/été.py\t1", id="utf8"),
    # No byte gives such a surrogate: the whole name is written with backslash escapes.
    pytest.param("f\ud800\udcff", FILE, f"f\\ud800\\udcff\t{FILE}\t1", id="surrogate-of-no-byte"),
])
def test_name_that_is_not_utf8_keeps_its_sample(sample_fake, name, filename, key):
    result = sample_fake({1: chain("first"), 2: FakeFrame(name, filename=filename), 3: chain("last")})
    assert result["sample_count"] % 3 == 0 and result["tids"][:3] == [1, 2, 3]
    assert result["frames"] == [f"first\t{FILE}\t1", key, f"last\t{FILE}\t1"]


def test_undecodable_names_stay_apart(sample_fake):
    files = ["/app/\udcfe.py", "/app/\udcff.py", "/app/\\udcff.py"]
    result = sample_fake({i: FakeFrame("f", filename=file) for i, file in enumerate(files)})
    assert result["frames"] == [f"f\t{file}\t1" for file in files]


@pytest.mark.parametrize("returned", [
    pytest.param([chain("a")], id="list-instead-of-dict"),
    pytest.param(RuntimeError("no frames"), id="raises"),
])
def test_unusable_current_frames_stores_nothing(sample_fake, returned):
    result = sample_fake(returned)
    assert (result["sample_count"], result["frames"], result["truncated"]) == (0, [], False)


# --- real threads ------------------------------------------------------------

def leaf_alpha():
    return sum(range(200))


def busy_alpha(running):
    while running[0]:
        leaf_alpha()


def leaf_beta():
    return sum(range(200))


def busy_beta(running):
    while running[0]:
        leaf_beta()


def leaf_gamma():
    return sum(range(200))


def busy_gamma(running):
    while running[0]:
        leaf_gamma()


@pytest.fixture
def busy_threads():
    """Threads spinning in known functions, by thread id; stopped afterwards."""
    running = [True]
    started = []

    def start(*targets):
        for target in targets:
            thread = threading.Thread(target=target, args=(running,), daemon=True)
            thread.start()
            started.append(thread)
        return {thread.ident: thread._target.__name__ for thread in started}

    yield start
    running[0] = False
    for thread in started:
        thread.join()


def samples_by_thread(result):
    by_tid = {}
    for tid, stack in zip(result["tids"], result["stacks"]):
        by_tid.setdefault(tid, []).append(names_of(result, stack))
    return by_tid


def test_each_thread_sampled_innermost_first_under_its_own_id(busy_threads):
    threads = busy_threads(busy_alpha, busy_beta, busy_gamma)
    _core.perf_start(interval_ms=1)
    wait_until(lambda: all(len(samples_by_thread(_core.perf_snapshot()).get(tid, [])) >= 5
                           for tid in threads))
    result = _core.perf_stop()
    by_tid = samples_by_thread(result)
    assert threading.main_thread().ident in by_tid
    for tid, busy in threads.items():
        leaf = busy.replace("busy", "leaf")
        for names in by_tid[tid]:
            # Innermost first: the leaf (when the thread was in it), its caller,
            # then threading's own frames outward.
            start = 1 if names[0] == leaf else 0
            assert names[start:start + 4] == [busy, "run", "_bootstrap_inner", "_bootstrap"], names


def spin_in_marker(running):
    while running[0]:
        leaf_alpha()


spin_in_marker.__code__ = spin_in_marker.__code__.replace(co_name=MARKER + "spin")


def test_real_marker_frame_is_left_out(busy_threads):
    (tid,) = busy_threads(spin_in_marker)
    _core.perf_start(interval_ms=1)
    wait_until(lambda: len(samples_by_thread(_core.perf_snapshot()).get(tid, [])) >= 5)
    result = _core.perf_stop()
    assert not any(key.startswith(MARKER) for key in result["frames"])
    for names in samples_by_thread(result)[tid]:
        assert names[:2] in (["leaf_alpha", "run"], ["run", "_bootstrap_inner"]), names


# Newer threads come first in sys._current_frames(), so a thread in such a file
# is walked before the main thread.
UNDECODABLE_FILE = "bad_\udcff.py"
busy_in_undecodable_file = {}
exec(compile("def busy_undecodable(running):\n    while running[0]:\n        leaf_alpha()\n",
             UNDECODABLE_FILE, "exec"), {"leaf_alpha": leaf_alpha}, busy_in_undecodable_file)


def test_thread_in_a_file_whose_name_is_not_utf8_costs_no_samples(busy_threads):
    (tid,) = busy_threads(busy_in_undecodable_file["busy_undecodable"])
    main = threading.main_thread().ident
    _core.perf_start(interval_ms=1)
    wait_until(lambda: all(len(samples_by_thread(_core.perf_snapshot()).get(t, [])) >= 5 for t in (tid, main)))
    result = _core.perf_stop()
    keys = {key for key in result["frames"] if key.startswith("busy_undecodable\t")}
    assert keys and keys <= {f"busy_undecodable\t{UNDECODABLE_FILE}\t{line}" for line in (2, 3)}


def test_max_depth_1_keeps_only_innermost_real_frame(busy_threads):
    (tid,) = busy_threads(busy_alpha)
    _core.perf_start(interval_ms=1, max_depth=1)
    wait_until(lambda: len(samples_by_thread(_core.perf_snapshot()).get(tid, [])) >= 5)
    result = _core.perf_stop()
    assert all(len(stack) == 1 for stack in result["stacks"])
    assert {names[0] for names in samples_by_thread(result)[tid]} <= {"leaf_alpha", "busy_alpha"}


def two_loops(running):
    while running[0]:
        for _ in range(3000): pass  # noqa: E701 -- one line per loop, so two lines
        for _ in range(3000): pass  # noqa: E701


def lines_of_two_loops(result):
    return {key for key in result["frames"] if key.startswith("two_loops\t")}


def test_frames_are_numbered_once_in_order_of_first_appearance(busy_threads):
    (tid,) = busy_threads(two_loops)
    _core.perf_start(interval_ms=1, max_depth=1)

    def enough(result):
        return len(lines_of_two_loops(result)) >= 2 and result["tids"].count(tid) >= 8

    wait_until(lambda: enough(_core.perf_snapshot()))
    result = _core.perf_stop()
    frames = result["frames"]
    assert len(set(frames)) == len(frames)  # one id per distinct function and line
    first_seen = list(dict.fromkeys(i for stack in result["stacks"] for i in stack))
    assert first_seen == list(range(len(frames)))  # the first frame ever seen is id 0
    code = two_loops.__code__
    for key in lines_of_two_loops(result):
        name, filename, line = key.split("\t")
        assert filename == code.co_filename
        assert code.co_firstlineno < int(line) <= code.co_firstlineno + 3
    ids = [stack[0] for t, stack in zip(result["tids"], result["stacks"]) if t == tid]
    assert len(ids) > len(set(ids))  # a frame seen again keeps its id: 8 samples, at most 3 lines


def test_stacks_stop_after_the_tick_that_reaches_two_million(monkeypatch):
    threads = 19_999  # 100 ticks stay just below the limit, the 101st passes it
    fake = CurrentFrames(dict.fromkeys(range(1, threads + 1), FakeFrame("f")))
    monkeypatch.setattr(sys, "_current_frames", fake)
    _core.perf_start(interval_ms=0, max_depth=1)
    wait_until(lambda: fake.calls > 103, timeout=60)
    result = _core.perf_stop()
    # The limit is checked once per tick, before the walk: tick 101 begins
    # below it and stores all its threads; every later tick stores nothing.
    assert result["sample_count"] == 101 * threads == len(result["stacks"])
    assert result["truncated"] is True
    assert result["tids"][-threads:] == list(range(1, threads + 1))


def test_a_tick_of_many_new_frames_is_numbered_in_linear_time(monkeypatch):
    # One thread whose 160,000 frames are all new: numbered one by one, they
    # must not cost a copy of the whole frame table each (seconds, not a
    # fraction of one, while the sampler holds the interpreter lock). Timed in
    # processor time: other work on the machine stretches the wall clock.
    frames = 160_000
    frame = None
    for line in range(frames, 0, -1):
        frame = FakeFrame("f", line, back=frame)
    called_at = []

    def fake():
        called_at.append(time.process_time())
        return {1: frame}

    monkeypatch.setattr(sys, "_current_frames", fake)
    _core.perf_start(interval_ms=1e7, max_depth=ALL_THE_WAY)
    wait_until(lambda: called_at, timeout=30)
    result = _core.perf_stop()  # waits for the tick to end
    took = time.process_time() - called_at[0]
    assert result["stacks"] == [list(range(frames))]
    assert result["frames"][-1] == f"f\t{FILE}\t{frames}"
    assert took < 2.0


def test_profile_example_reports_a_script_whose_name_is_not_utf8(tmp_path):
    script = os.fsdecode(os.fsencode(tmp_path) + b"/script_\xff.py")
    pathlib.Path(script).write_text("import time\n\ndef spin_in_undecodable_script():\n"
                                    "    end = time.monotonic() + 0.5\n"
                                    "    while time.monotonic() < end:\n        pass\n\n"
                                    "spin_in_undecodable_script()\n")
    profile = pathlib.Path(__file__).resolve().parent.parent / "examples" / "profile.py"
    proc = subprocess.run([sys.executable, str(profile), script], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert "spin_in_undecodable_script" in proc.stdout  # the report names it: it has samples
