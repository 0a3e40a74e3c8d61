"""Runs a Python script under coppervantage's sampling profiler and prints its busiest functions.

A function's self samples are those taken while it was running itself; its
total samples also count the time spent in what it called; each count is
followed by its share of all samples. With --collapsed the stacks are also
written one per line, as "outer;...;inner count", the format flame-graph tools
read; a ";" or a line break inside a frame is written as \\x3b or \\n. Of a
stack deeper than 1024 frames the innermost 1024 are kept, under a first frame
"[cut at 1024 frames]", and the report counts such samples. The report and
the file are written also when the script fails; the exit status is the
script's. A child process the script forks ends as it would without the
profiler; a script that stops the profiler itself leaves nothing to report.
A script that cannot start (missing, or not compiling) and a --collapsed file
that cannot be created or is the script itself end the run at once with
status 2, before the script runs and without writing a file.
"""
import argparse
import collections
import io
import os
import pathlib
import runpy
import sys
import threading
import traceback

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
if list(CHECKOUT.glob("python/coppervantage/_core*.so")):
    sys.path.insert(0, str(CHECKOUT / "python"))  # a build in this checkout wins
from coppervantage import _core  # noqa: E402

TOP = 15
INTERVAL_MS = 5.0
# Enough for any stack within Python's default recursion limit (1000 frames).
MAX_DEPTH = 1024
CUT = (f"[cut at {MAX_DEPTH} frames]", None, None)  # the outermost frame of a stack cut short
# Written as Python writes them in a string literal, so that a frame stays one
# field and a stack one line: ";" separates frames, line breaks separate stacks.
FRAME_ESCAPES = {ord(c): repr(c)[1:-1] for c in "\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029"} | {ord(";"): "\\x3b"}


def startup_problem(script):
    """Why the script cannot start, as Python would say it; None when it compiles."""
    try:
        with io.open_code(script) as f:
            compile(f.read(), script, "exec")
    except OSError as e:
        return f"profile.py: can't open file {script!r}: [Errno {e.errno}] {e.strerror}"
    except (SyntaxError, ValueError) as e:  # ValueError: a null byte in the source
        return "".join(traceback.format_exception_only(e)).rstrip("\n")
    return None


def open_collapsed(path, script):
    """The --collapsed file opened for writing and None, or None and why it cannot be."""
    try:
        if os.path.samefile(path, script):  # through another path or a link too
            return None, f"profile.py: cannot write {path}: it is the script to run"
    except OSError:  # no such file yet, say: opening it tells what is wrong, if anything
        pass
    try:
        return open(path, "w", encoding="utf-8"), None
    except OSError as e:
        return None, f"profile.py: cannot write {path}: {e}"


def run(script, args):
    """Runs the script as Python would run it; returns its exit status."""
    sys.argv = [script, *args]
    sys.path[0] = str(pathlib.Path(script).resolve().parent)
    status = 0
    try:
        runpy.run_path(script, run_name="__main__")
    except SystemExit as e:
        status = e.code
    except KeyboardInterrupt:  # Ctrl-C ends a long run and still shows its report
        status = 130
    except BaseException as e:  # as Python would: its traceback, status 1, then the report
        traceback.print_exception(type(e), e, script_traceback(e.__traceback__, script))
        status = 1
    return status


def script_traceback(tb, script):
    """The traceback from the script's module frame on, without this runner's frames."""
    while tb is not None and tb.tb_frame.f_code.co_filename != script:
        tb = tb.tb_next
    return tb


def parse_frame(key):
    """"name\tfile\tline" as (name, file, line); only the file name can hold a tab."""
    name, rest = key.split("\t", 1)
    file, line = rest.rsplit("\t", 1)
    return name, file, line


def script_stacks(result, script):
    """Each sample's stack as (name, file, line) frames, innermost first.

    On the main thread the frames outside the script's own module frame are
    this runner's: they are cut off, and a sample taken before the script
    started or after it ended is dropped. Threads the script started hold
    only its own frames. The profiler keeps the innermost MAX_DEPTH frames of
    a deeper stack: such a stack, which may lack the script's module frame,
    ends in CUT instead of its outermost frames. One exactly MAX_DEPTH deep
    cannot be told from a deeper one, and is marked too.
    """
    main_thread = threading.main_thread().ident
    frames = [parse_frame(key) for key in result["frames"]]
    for ids, tid in zip(result["stacks"], result["tids"]):
        stack = [frames[i] for i in ids]
        if tid == main_thread:
            for depth in range(len(stack) - 1, -1, -1):
                name, file, _ = stack[depth]
                if name == "<module>" and file == script:
                    yield stack[:depth + 1]
                    break
            else:
                if len(stack) >= MAX_DEPTH:
                    yield [*stack, CUT]
        else:
            yield [*stack, CUT] if len(stack) >= MAX_DEPTH else stack


def report(stacks, duration_ms):
    self_counts, total_counts = collections.Counter(), collections.Counter()
    for stack in stacks:
        functions = [frame[:2] for frame in stack if frame != CUT]
        self_counts[functions[0]] += 1
        total_counts.update(set(functions))  # a recursive function counts once per sample
    print(f"{len(stacks)} samples over {duration_ms / 1000:.2f} s (interval {INTERVAL_MS:g} ms)")
    cut = sum(stack[-1] == CUT for stack in stacks)
    if cut:
        print(f"{cut} of them deeper than {MAX_DEPTH} frames: cut to the innermost {MAX_DEPTH},"
              " so outer functions' totals miss them")

    def count(n):  # a count and its share of all samples
        return f"{n:>7} {100 * n / len(stacks):>5.1f}%"

    for title, counts in (("self", self_counts), ("total", total_counts)):
        print(f"\ntop functions by {title} samples")
        print(f"{'self':>7} {'%':>6} {'total':>7} {'%':>6}  function")
        for function, _ in counts.most_common(TOP):
            name, file = function
            print(f"{count(self_counts[function])} {count(total_counts[function])}  {name} ({file})")


def collapsed_frame(frame):
    name, file, line = frame
    return name if frame == CUT else f"{name} ({file}:{line})".translate(FRAME_ESCAPES)


def write_collapsed(stacks, out):
    lines = collections.Counter(";".join(map(collapsed_frame, reversed(stack))) for stack in stacks)
    for line, count in sorted(lines.items()):
        out.write(f"{line} {count}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--collapsed", metavar="FILE", help="also write collapsed stacks to FILE")
    parser.add_argument("script", help="the Python script to run")
    parser.add_argument("args", nargs=argparse.REMAINDER, help="arguments for the script")
    options = parser.parse_args()
    problem = startup_problem(options.script)
    if problem:
        print(problem, file=sys.stderr)
        return 2
    collapsed = None
    if options.collapsed:  # now, not after a long run, and before the script can change folder
        collapsed, problem = open_collapsed(options.collapsed, options.script)
        if problem:
            print(problem, file=sys.stderr)
            return 2
    parent = os.getpid()
    _core.perf_start(interval_ms=INTERVAL_MS, max_depth=MAX_DEPTH)
    status = run(options.script, options.args)
    if os.getpid() != parent:  # a child the script forked: the profiler, report and file are the parent's
        return status
    if not _core.perf_running():
        print("profile.py: the script stopped the profiler itself: nothing to report", file=sys.stderr)
        return status
    result = _core.perf_stop()
    stacks = list(script_stacks(result, options.script))
    if collapsed:  # first: a reader that stops early must not cost the file
        with collapsed:
            write_collapsed(stacks, collapsed)
    try:
        report(stacks, result["duration_ms"])
        sys.stdout.flush()  # here, where a closed pipe can still be caught
    except BrokenPipeError:  # the reader (say, `head`) stopped early: not an error of ours
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())  # quiets the final flush
    return status


if __name__ == "__main__":
    sys.exit(main())
