# Types of coppervantage._core for editors and type checkers.
#
# The dict types below exist only here, not in the module: use them in
# annotations, importing them under `if typing.TYPE_CHECKING:`.
#
# Every function may also raise InternalFailure when native code breaks one of
# its own invariants. It derives from BaseException (so `except Exception:`
# lets it through, like SystemExit) and reports itself as
# coppervantage._core.InternalFailure, but it is not an attribute of the
# module, so it is not declared here: a name declared here would pass a type
# check and then fail with AttributeError at run time.
from typing import NoReturn, NotRequired, TypedDict

__all__ = [
    "analyze_code", "apply_fixes", "perf_start", "perf_stop", "perf_snapshot", "perf_running",
    "perf_now_ms", "perf_record_span", "perf_reset", "perf_record_query", "attach_read_mem",
    "attach_maps", "attach_python_info", "attach_interpreter_info", "attach_sample",
    "attach_forget",
]


class FixDict(TypedDict):
    """A text edit: byte offsets into the analyzed source, end exclusive."""
    start: int
    end: int
    replacement: str


class FindingDict(TypedDict):
    """One finding: 0-based lines, columns in bytes from the start of the line."""
    line: int
    col: int
    end_line: int
    end_col: int
    code: str
    message: str
    fix: NotRequired[FixDict]


class SpanDict(TypedDict):
    method: str
    route: str
    status: int
    start_ms: float
    end_ms: float


class QueryDict(TypedDict):
    ts_ms: float
    sql: str
    duration_ms: float
    origin: str


class PerfResult(TypedDict):
    """One profiling run. Index i of stacks, ts and tids describes one sample.

    A name or file that is not valid UTF-8 (a file name's byte 0xff, which
    Python reads as "\\udcff") comes back in frames as Python has it, so a
    frame may hold lone surrogates: write it with errors="backslashreplace"
    (or "surrogateescape"). A name with a surrogate that stands for no byte
    ("\\ud800") comes back written with backslash escapes instead.
    """
    frames: list[str]  # "name\tfile\tline"; a stack holds indexes into this list
    stacks: list[list[int]]  # innermost frame first
    ts: list[float]  # ms on the profiler's clock
    tids: list[int]
    rss: list[list[float]]  # always empty
    spans: list[SpanDict]  # the first 2,000,000 recorded; later ones are dropped
    queries: list[QueryDict]  # the first 2,000,000 recorded; later ones are dropped
    duration_ms: float  # to when perf_stop stopped the sampler; for perf_snapshot, to now
    sample_count: int
    truncated: bool  # sampling stopped at 2,000,000 stacks; says nothing of spans and queries


class MapEntryDict(TypedDict):
    start: int
    end: int
    perms: str
    offset: int
    path: str


class InterpreterMatch(TypedDict):
    is_python: bool
    interpreter_path: str | None
    base: int | None
    maps_count: int


def analyze_code(source: str) -> list[FindingDict]: ...
# A fix whose start or end lies beyond the text or inside a character (between
# the bytes of one UTF-8 sequence) raises InternalFailure: fixes are taken as
# analyze_code makes them; only an end before its start gets ValueError.
def apply_fixes(source: str, fixes: list[FixDict]) -> str: ...
# Only in the main interpreter: elsewhere RuntimeError("perf_start is only
# allowed in the main interpreter"). max_depth=0 stores no samples (spans and
# queries are still recorded). In a process forked while it runs, perf_running()
# stays True but nothing is sampled: call perf_reset() there first.
def perf_start(interval_ms: float = 5.0, max_depth: int = 256) -> None: ...
# A stop that fails with MemoryError has always stopped the sampler first; the
# run waits, whole, and the next perf_stop returns it, before any profiler
# started in between. A perf_ call that fails with MemoryError changes nothing
# else.
def perf_stop() -> PerfResult: ...
def perf_snapshot() -> PerfResult: ...
# False also while a run that a failed perf_stop left waits, and once the
# sampler thread has ended on its own; perf_snapshot and perf_stop still
# return that run whole. A run whose store a broken invariant left unreadable
# makes perf_stop raise InternalFailure once and drops the run; perf_reset
# always works.
def perf_running() -> bool: ...
def perf_now_ms() -> float: ...
# Past 2,000,000 spans of a run, and likewise past 2,000,000 queries, a record
# is dropped: the call still returns None, and truncated stays False.
def perf_record_span(method: str, route: str, status: int, start_ms: float, end_ms: float) -> None: ...
def perf_reset() -> None: ...
def perf_record_query(sql: str, duration_ms: float, origin: str = ...) -> None: ...
def attach_read_mem(pid: int, addr: int, len: int) -> NoReturn: ...
# Both raise OSError ("... stream did not contain valid UTF-8") when any path
# mapped in the process is not valid UTF-8: no entry comes back then.
def attach_maps(pid: int) -> list[MapEntryDict]: ...
def attach_python_info(pid: int) -> InterpreterMatch: ...
def attach_interpreter_info(_pid: int) -> NoReturn: ...
def attach_sample(_pid: int) -> NoReturn: ...
def attach_forget(_pid: int) -> None: ...
