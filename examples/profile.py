"""Runs a Python script under coppervantage's sampling profiler and prints its busiest functions.

The script runs as `python3.14 script.py args` would run it: as __main__, with
its own folder first on sys.path (and nothing of this runner's), an absolute
__file__, and everything after its path as its arguments. A function's self
samples are those taken while it was running itself; its total samples also
count the time spent in what it called; each count is followed by its share of
all samples. With --collapsed the stacks are also written one per line, as
"outer;...;inner count", the format flame-graph tools read; a ";" or a line
break inside a frame is written as \\x3b or \\n. Of a stack deeper than 1024
frames the innermost 1024 are kept, under a first frame "[cut at 1024 frames]",
and the report counts such samples. The report and the file are written also
when the script fails; the exit status is the script's. A script that closed
standard output gets the report on standard error. A child process the script
forks ends as it would without the profiler; a script that stops the profiler
itself leaves nothing to report. A script that cannot start (missing, not
compiling, or a folder or zip archive rather than a script file) and a
--collapsed file that cannot be created or is the script itself end the run at
once with status 2, before the script runs and without writing a file.
"""
import argparse
import builtins
import collections
import importlib.machinery
import importlib.util
import io
import linecache
import os
import pathlib
import sys
import threading
import traceback
import types
import zipfile

# sys.path as the interpreter made it, less the folder of this file that it put
# first: a script gets its own folder there instead, as Python would give it.
INTERPRETER_PATH = sys.path[0 if sys.flags.safe_path else 1:]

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
LINE_BREAKS = {ord(c): repr(c)[1:-1] for c in "\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029"}
FRAME_ESCAPES = LINE_BREAKS | {ord(";"): "\\x3b"}
# A function's row in the report is one line, its fields apart from each other.
REPORT_ESCAPES = LINE_BREAKS | {ord("\t"): "\\t"}
WRITE_FAILED = 2  # the exit status when the --collapsed file could not be written after the run
EPILOG = ("Exit status: the script's; 2 when the script cannot start or the --collapsed file cannot be"
          f" created (both found before the script runs), and {WRITE_FAILED} when that file cannot be"
          " written after the run (the report is printed all the same).")


def split_command(argv):
    """This runner's arguments, up to and with the script's path, and the script's own, as given.

    Python hands a script everything after its path, a "--" too, which
    argparse would take as its own.
    """
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--":
            return argv[:i + 2], argv[i + 2:]
        if arg == "-" or not arg.startswith("-"):
            return argv[:i + 1], argv[i + 1:]
        if "=" not in arg and len(arg) > 2 and "--collapsed".startswith(arg):
            i += 1  # the option's value, whatever it looks like
        i += 1
    return argv, []


def compile_script(script):
    """The script compiled as Python compiles it and None, or None and why it cannot start.

    The file is read once: a FIFO or /dev/stdin gives its text only once.
    """
    try:
        with io.open_code(script) as f:
            source = f.read()
    except IsADirectoryError:  # Python would run its __main__.py
        return None, f"profile.py: can't run {script!r}: a script file is expected, not a folder"
    except OSError as e:
        return None, f"profile.py: can't open file {script!r}: [Errno {e.errno}] {e.strerror}"
    if zipfile.is_zipfile(io.BytesIO(source)):  # so would it of an archive's
        return None, f"profile.py: can't run {script!r}: a script file is expected, not a zip archive"
    remember_lines(script, source)
    try:
        return compile(source, script, "exec", dont_inherit=True), None
    except (SyntaxError, ValueError) as e:  # ValueError: a null byte in the source
        return None, "".join(traceback.format_exception_only(e)).rstrip("\n")


def remember_lines(script, source):
    """Lets warnings and tracebacks show the script's lines without reading it again.

    A FIFO or /dev/stdin would give nothing, or wait forever, the second time.
    An entry without a modification time is never checked against the file.
    """
    try:
        text = importlib.util.decode_source(source)  # by its coding line, as compile() reads it
    except (SyntaxError, UnicodeDecodeError, LookupError):  # compile() says what is wrong
        return
    lines = text.splitlines(keepends=True)
    if lines and not lines[-1].endswith("\n"):
        lines[-1] += "\n"
    linecache.cache[script] = (len(source), None, lines, script)


def open_collapsed(path, script):
    """The --collapsed file opened for writing and None, or None and why it cannot be."""
    try:
        if os.path.samefile(path, script):  # through another path or a link too
            return None, f"profile.py: cannot write {path}: it is the script to run"
    except OSError:  # no such file yet, say: opening it tells what is wrong, if anything
        pass
    try:
        return open(path, "w", encoding="utf-8", errors="backslashreplace"), None
    except OSError as e:
        return None, f"profile.py: cannot write {path}: {e}"


def script_folder(script):
    """The folder Python puts first on sys.path for a script.

    That of the file a link names, all links resolved; where they cannot be
    (/dev/stdin on a pipe), that of the link's own target.
    """
    path = script
    try:
        link = os.readlink(path)
    except OSError:  # not a link
        link = ""
    if link.startswith(os.sep):
        path = link
    elif os.sep in link:
        path = os.path.join(os.path.dirname(path), link)
    try:
        path = os.path.realpath(path, strict=True)
    except OSError:
        pass
    folder, sep, _ = path.rpartition(os.sep)
    return folder or sep


def main_module(script):
    """A fresh module __main__ with the names Python gives a script's."""
    module = types.ModuleType("__main__")
    try:
        file = os.path.join(os.getcwd(), script)  # joined, not normalized, as Python does
    except OSError:  # the current folder is gone
        file = script
    module.__loader__ = importlib.machinery.SourceFileLoader("__main__", file)
    module.__builtins__ = builtins
    module.__file__ = file
    module.__cached__ = None
    return module


def run(script, args, code):
    """Runs the compiled script as Python would run it; returns its exit status."""
    sys.argv = [script, *args]
    sys.path[:] = INTERPRETER_PATH if sys.flags.safe_path else [script_folder(script), *INTERPRETER_PATH]
    main = main_module(script)
    # It stays __main__ after the run, as for Python: objects pickled at exit,
    # say, are looked up there.
    sys.modules["__main__"] = main
    status = 0
    try:
        exec(code, vars(main))
    except SystemExit as e:
        status = e.code
    except KeyboardInterrupt:  # Ctrl-C ends a long run and still shows its report
        status = 130
    except BaseException as e:  # as Python would: its traceback, status 1, then the report
        traceback.print_exception(type(e), e, script_traceback(e.__traceback__, code))
        status = 1
    return status


def script_traceback(tb, code):
    """The traceback from the script's module frame on, without this runner's frames."""
    while tb is not None and tb.tb_frame.f_code is not code:
        tb = tb.tb_next
    return tb


def file_identity(stream):
    """What the file under a stream is, to tell whether a script closed or replaced it; None when none is."""
    try:
        status = os.fstat(stream.fileno())
    except (AttributeError, OSError, ValueError):  # no stream, no file descriptor, or a closed one
        return None
    return status.st_dev, status.st_ino


def say(stream, text):
    try:
        print(text, file=stream, flush=True)
    except (OSError, ValueError):  # standard error is closed too: nowhere is left to say it
        pass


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


def report(stacks, duration_ms, out):
    self_counts, total_counts = collections.Counter(), collections.Counter()
    for stack in stacks:
        functions = [frame[:2] for frame in stack if frame != CUT]
        self_counts[functions[0]] += 1
        total_counts.update(set(functions))  # a recursive function counts once per sample
    samples = "sample" if len(stacks) == 1 else "samples"
    print(f"{len(stacks)} {samples} over {duration_ms / 1000:.2f} s (interval {INTERVAL_MS:g} ms)", file=out)
    cut = sum(stack[-1] == CUT for stack in stacks)
    if cut:
        print(f"{cut} of them deeper than {MAX_DEPTH} frames: cut to the innermost {MAX_DEPTH},"
              " so outer functions' totals miss them", file=out)

    def count(n):  # a count and its share of all samples
        return f"{n:>7} {100 * n / len(stacks):>5.1f}%"

    for title, counts in (("self", self_counts), ("total", total_counts)):
        print(f"\ntop functions by {title} samples", file=out)
        print(f"{'self':>7} {'%':>6} {'total':>7} {'%':>6}  function", file=out)
        for function, _ in counts.most_common(TOP):
            name, file = function
            shown = f"{name} ({file})".translate(REPORT_ESCAPES)
            print(f"{count(self_counts[function])} {count(total_counts[function])}  {shown}", file=out)


def collapsed_frame(frame):
    name, file, line = frame
    return name if frame == CUT else f"{name} ({file}:{line})".translate(FRAME_ESCAPES)


def write_collapsed(stacks, out):
    lines = collections.Counter(";".join(map(collapsed_frame, reversed(stack))) for stack in stacks)
    for line, count in sorted(lines.items()):
        out.write(f"{line} {count}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], epilog=EPILOG)
    parser.add_argument("--collapsed", metavar="FILE", help="also write collapsed stacks to FILE")
    parser.add_argument("script", help="the Python script to run")
    parser.add_argument("args", nargs=argparse.REMAINDER, help="arguments for the script")
    own, script_args = split_command(sys.argv[1:])
    options = parser.parse_args(own)
    code, problem = compile_script(options.script)
    if problem:
        print(problem, file=sys.stderr)
        return 2
    collapsed = None
    if options.collapsed is not None:  # now, not after a long run, and before the script can change folder
        collapsed, problem = open_collapsed(options.collapsed, options.script)
        if problem:
            print(problem, file=sys.stderr)
            return 2
    # The report goes to standard output as it is now, unless the script
    # closes or replaces the file under it: then to standard error.
    stdout, stderr = sys.stdout, sys.stderr
    stdout_file = file_identity(stdout)
    parent = os.getpid()
    _core.perf_start(interval_ms=INTERVAL_MS, max_depth=MAX_DEPTH)
    status = run(options.script, script_args, code)
    if os.getpid() != parent:  # a child the script forked: the profiler, report and file are the parent's
        return status
    if not _core.perf_running():
        say(stderr, "profile.py: the script stopped the profiler itself: nothing to report")
        return status
    result = _core.perf_stop()
    stacks = list(script_stacks(result, options.script))
    if collapsed is not None:  # first: a reader that stops early must not cost the file
        try:
            with collapsed:
                write_collapsed(stacks, collapsed)
        except OSError as e:  # a full disk, say
            say(stderr, f"profile.py: cannot write {options.collapsed}: {e}")
            status = WRITE_FAILED
    out = stdout if stdout_file is not None and file_identity(stdout) == stdout_file else stderr
    try:
        out.reconfigure(errors="backslashreplace")  # a file name that is not UTF-8 is escaped
        report(stacks, result["duration_ms"], out)
        out.flush()  # here, where a closed pipe can still be caught
    except BrokenPipeError:  # the reader (say, `head`) stopped early: not an error of ours
        os.dup2(os.open(os.devnull, os.O_WRONLY), out.fileno())  # quiets the final flush
    except (OSError, ValueError):  # standard error is closed too: the report has nowhere to go
        pass
    return status


if __name__ == "__main__":
    sys.exit(main())
