"""Profiler control, records and the result dict: start/stop/snapshot/reset,
the profiler clock, spans and queries, and what callers can rely on while a
stop waits for the sampler thread."""

import collections
import copy
import itertools
import math
import sys
import threading
import time

import pytest

from coppervantage import _core
from polling import wait_until

pytestmark = pytest.mark.usefixtures("idle_profiler")

RESULT_KEYS = ["frames", "stacks", "ts", "tids", "rss", "spans", "queries",
               "duration_ms", "sample_count", "truncated"]
SPAN_KEYS = ["method", "route", "status", "start_ms", "end_ms"]
QUERY_KEYS = ["ts_ms", "sql", "duration_ms", "origin"]
MAX_RECORDS = 2_000_000


def sample_count():
    return _core.perf_snapshot()["sample_count"]


def assert_consistent(result):
    assert list(result) == RESULT_KEYS
    n = result["sample_count"]
    assert len(result["stacks"]) == len(result["ts"]) == len(result["tids"]) == n
    assert result["rss"] == []
    assert result["duration_ms"] >= 0.0
    assert all(0 <= i < len(result["frames"]) for stack in result["stacks"] for i in stack)


# --- idle profiler -----------------------------------------------------------

@pytest.mark.parametrize("call", [_core.perf_stop, _core.perf_snapshot], ids=["stop", "snapshot"])
def test_reading_an_idle_profiler_raises(call):
    with pytest.raises(RuntimeError, match=r"^profiler is not running$"):
        call()


def test_idle_profiler_answers_and_drops_records():
    assert _core.perf_running() is False
    assert _core.perf_now_ms() == -1.0
    assert _core.perf_reset() is None
    assert _core.perf_record_span("GET", "/", 200, 1.0, 2.0) is None
    assert _core.perf_record_query("select 1", 1.0) is None
    _core.perf_start(max_depth=0)
    result = _core.perf_stop()
    assert result["spans"] == [] and result["queries"] == []


# --- start, stop, snapshot, reset --------------------------------------------

def test_second_start_raises_and_leaves_first_running():
    _core.perf_start(interval_ms=1)
    _core.perf_record_span("GET", "/first", 200, 0.0, 1.0)
    with pytest.raises(RuntimeError, match=r"^profiler already running$"):
        _core.perf_start(interval_ms=50, max_depth=0)
    assert _core.perf_running()
    before = sample_count()
    wait_until(lambda: sample_count() > before)  # still sampling, so max_depth is still 256
    result = _core.perf_stop()
    assert [s["route"] for s in result["spans"]] == ["/first"]
    assert result["sample_count"] > 0


def test_stop_right_after_start_returns_consistent_result():
    _core.perf_start()
    result = _core.perf_stop()
    assert_consistent(result)
    assert result["truncated"] is False
    assert not _core.perf_running()


def test_max_depth_zero_runs_and_stores_nothing():
    _core.perf_start(interval_ms=0, max_depth=0)
    time.sleep(0.05)
    result = _core.perf_stop()
    assert_consistent(result)
    assert (result["frames"], result["stacks"], result["ts"], result["tids"]) == ([], [], [], [])
    assert (result["sample_count"], result["truncated"]) == (0, False)


def test_snapshot_keeps_sampling_and_is_a_private_copy():
    # A long interval: the first tick comes at once, the next one not during the test.
    _core.perf_start(interval_ms=5000)
    wait_until(lambda: sample_count() > 0)
    first = _core.perf_snapshot()
    second = _core.perf_snapshot()
    assert second["duration_ms"] >= first["duration_ms"]
    pristine = copy.deepcopy(first)
    first["stacks"].clear()
    first["frames"].append("edited")
    first["spans"].append({})
    third = _core.perf_snapshot()
    for later in (second, third):
        assert {k: v for k, v in later.items() if k != "duration_ms"} == \
               {k: v for k, v in pristine.items() if k != "duration_ms"}
    assert _core.perf_running()


def test_snapshots_grow_while_running():
    _core.perf_start(interval_ms=1)
    wait_until(lambda: sample_count() > 0)
    first = _core.perf_snapshot()
    wait_until(lambda: sample_count() > first["sample_count"])
    later = _core.perf_snapshot()
    assert later["stacks"][:first["sample_count"]] == first["stacks"]
    assert later["duration_ms"] >= first["duration_ms"]
    assert_consistent(_core.perf_stop())


def test_reset_then_start_gets_a_fresh_store():
    _core.perf_start(interval_ms=1)
    _core.perf_record_span("GET", "/old", 200, 0.0, 1.0)
    _core.perf_record_query("old", 1.0)
    wait_until(lambda: sample_count() > 0)
    assert _core.perf_reset() is None
    assert not _core.perf_running()
    _core.perf_start(interval_ms=1)
    _core.perf_record_span("GET", "/new", 200, 0.0, 1.0)
    result = _core.perf_stop()
    assert [s["route"] for s in result["spans"]] == ["/new"]
    assert result["queries"] == []
    assert all(t <= result["duration_ms"] for t in result["ts"])


def test_stop_wakes_the_sampler_from_its_sleep():
    interval = 10_000
    _core.perf_start(interval_ms=interval)
    wait_until(lambda: sample_count() > 0)
    result = _core.perf_stop()
    # One tick, then a sleep that the stop cut short; the duration is read
    # after the join.
    assert len(set(result["ts"])) == 1
    assert result["duration_ms"] < interval


def test_stop_releases_interpreter_lock_and_slot_while_joining(monkeypatch):
    # The sampler's tick waits (without the interpreter lock) until the test
    # lets it finish, and the join with it.
    in_tick, finish_tick = threading.Event(), threading.Event()
    current_frames = sys._current_frames

    def held_current_frames():
        in_tick.set()
        finish_tick.wait()
        return current_frames()

    _core.perf_start(interval_ms=1)
    monkeypatch.setattr(sys, "_current_frames", held_current_frames)
    in_tick.wait()
    stopped = {}
    stopper = threading.Thread(target=lambda: stopped.update(result=_core.perf_stop()))
    stopper.start()
    # This thread runs while the stopper is inside perf_stop: the join does not
    # hold the interpreter lock, and the slot is already empty.
    wait_until(lambda: not _core.perf_running())
    assert stopper.is_alive()
    assert _core.perf_now_ms() == -1.0
    _core.perf_record_span("GET", "/lost", 200, 0.0, 1.0)
    _core.perf_start(interval_ms=1)
    assert _core.perf_running()
    _core.perf_record_span("GET", "/second", 200, 0.0, 1.0)
    finish_tick.set()
    stopper.join(timeout=10)
    assert not stopper.is_alive()
    assert_consistent(stopped["result"])
    assert stopped["result"]["spans"] == []
    second = _core.perf_stop()
    assert [s["route"] for s in second["spans"]] == ["/second"]


# --- interval ----------------------------------------------------------------

@pytest.mark.parametrize("interval_ms, min_gap_ms", [
    pytest.param(0, 0.1, id="zero-is-0.1ms"),
    pytest.param(-5, 0.1, id="negative-is-0.1ms"),
    pytest.param(-math.inf, 0.1, id="minus-infinity-is-0.1ms"),
    pytest.param(math.nan, 0.1, id="nan-is-0.1ms"),
    pytest.param(3, 3.0, id="int-is-ms"),
])
def test_interval_is_the_least_gap_between_ticks(interval_ms, min_gap_ms):
    _core.perf_start(interval_ms=interval_ms, max_depth=1)
    wait_until(lambda: sample_count() >= 12)
    result = _core.perf_stop()
    ticks = sorted(set(result["ts"]))
    assert len(ticks) >= 12
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    assert min(gaps) >= min_gap_ms - 1e-6


# --- clock, spans and queries --------------------------------------------------

def test_now_ms_runs_on_the_profiler_clock():
    _core.perf_start(max_depth=0)
    first = _core.perf_now_ms()
    time.sleep(0.03)
    second = _core.perf_now_ms()
    result = _core.perf_stop()
    assert 0.0 <= first
    assert second - first >= 30.0
    assert second <= result["duration_ms"]


def test_query_is_stamped_on_the_profiler_clock():
    _core.perf_start(max_depth=0)
    time.sleep(0.03)
    before = _core.perf_now_ms()
    _core.perf_record_query("select * from t where id = ?", 12.5, origin="views.py:10")
    after = _core.perf_now_ms()
    _core.perf_record_query(sql="update t", duration_ms=math.nan)
    (query, second), = [_core.perf_stop()["queries"]]
    assert list(query) == QUERY_KEYS and list(second) == QUERY_KEYS
    assert 30.0 <= before <= query["ts_ms"] <= after
    assert query["sql"] == "select * from t where id = ?"
    assert query["duration_ms"] == 12.5
    assert query["origin"] == "views.py:10"
    assert second["origin"] == "" and math.isnan(second["duration_ms"])


@pytest.mark.parametrize("span", [
    pytest.param(("GET", "/users/<id>", 200, 1.5, 9.25), id="plain"),
    pytest.param(("POST", "/b", -1, math.nan, 3.0), id="negative-status-nan-start"),
    pytest.param(("", "", 2**63 - 1, 10.0, 5.0), id="end-before-start-max-status"),
    pytest.param(("PUT", "/caf\u00e9/\U0001f600", -2**63, -math.inf, math.inf), id="non-ascii-min-status"),
])
def test_span_comes_back_as_given(span):
    _core.perf_start(max_depth=0)
    _core.perf_record_span(*span)
    (stored,) = _core.perf_stop()["spans"]
    assert list(stored) == SPAN_KEYS
    for key, expected in zip(SPAN_KEYS, span):
        got = stored[key]
        assert type(got) is type(expected)
        assert got == expected or (math.isnan(expected) and math.isnan(got))


def test_spans_and_queries_keep_their_order():
    _core.perf_start(max_depth=0)
    for i in range(50):
        _core.perf_record_span("GET", f"/{i}", i, float(i), float(i + 1))
        _core.perf_record_query(f"q{i}", float(i))
    result = _core.perf_stop()
    assert [s["status"] for s in result["spans"]] == list(range(50))
    assert [q["sql"] for q in result["queries"]] == [f"q{i}" for i in range(50)]
    stamps = [q["ts_ms"] for q in result["queries"]]
    assert stamps == sorted(stamps)


@pytest.mark.parametrize("record, args, key", [
    pytest.param(_core.perf_record_span, ("", "", 0, 0.0, 0.0), "spans", id="spans"),
    pytest.param(_core.perf_record_query, ("", 0.0), "queries", id="queries"),
])
def test_records_stop_at_two_million(record, args, key):
    _core.perf_start(interval_ms=1000, max_depth=0)
    # A C-level loop: two million calls from a Python loop would dominate the run.
    collections.deque(itertools.starmap(record, itertools.repeat(args, MAX_RECORDS + 5)), maxlen=0)
    assert record(*args) is None
    snapshot = _core.perf_snapshot()
    # truncated speaks of stacks only.
    assert (len(snapshot[key]), snapshot["truncated"]) == (MAX_RECORDS, False)
