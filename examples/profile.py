"""Runs a Python script or module under coppervantage's sampling profiler and prints where its time went.

The script runs as `python3.14 script.py args` would run it: as __main__, with
its own folder first on sys.path (and nothing of this runner's), an absolute
__file__ and code file name, and everything after its path as its arguments.
`-m module args` runs a module as `python3.14 -m` does, with the current
folder first on sys.path, and `- args` runs the script read from standard
input. The run goes on to the script's real end: its non-daemon threads are
waited for and its atexit handlers run, and then the report is printed.

Each sample weighs the time since the sampler's tick before it: a tick can
come late (a thread that computes holds the interpreter lock until another
asks for it), and a late sample stands for all of that time. A function's
self time is that of the samples taken while it was running itself; its total
time also counts the time spent in what it called; each is followed by its
share of all the time sampled. A row is one function, named by its qualified
name, its file and its first line, as the function's own source tells them.
With --collapsed the stacks are also written one per line, as "outer;...;inner
microseconds", the format flame-graph tools read; a ";" or a line break inside
a frame is written as \\x3b or \\n. Of a stack deeper than 1024 frames the
innermost 1024 are kept, under a first frame "[cut at 1024 frames]", and the
report counts such samples. The report and the file are written also when the
script fails; the exit status is the script's, and a script ended by an
uncaught KeyboardInterrupt ends this run by SIGINT too, as Python does. A
script that closed standard output gets the report on standard error. A child
process the script forks ends as it would without the profiler; a script that
stops the profiler itself, or ends by os._exit, leaves nothing to report. A script or module that
cannot start (missing, not compiling, or a folder or zip archive rather than a
script file) and a --collapsed file that cannot be created or is the script
itself end the run at once with status 2, before the script runs and without
writing a file.
"""
import argparse
import ast
import atexit
import builtins
import collections
import importlib.machinery
import importlib.util
import io
import linecache
import math
import os
import pathlib
import runpy
import signal
import sys
import threading
import traceback
import types
import warnings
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
# Written as Python writes them in a string literal, so that a frame stays one
# field and a stack one line: ";" separates frames, line breaks separate stacks.
LINE_BREAKS = {ord(c): repr(c)[1:-1] for c in "\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029"}
FRAME_ESCAPES = LINE_BREAKS | {ord(";"): "\\x3b"}
# A function's row in the report is one line, its fields apart from each other.
REPORT_ESCAPES = LINE_BREAKS | {ord("\t"): "\\t"}
CANNOT_START = 2  # the exit status when the script cannot start or the --collapsed file cannot be created
WRITE_FAILED = 2  # the exit status when the --collapsed file could not be written after the run
# The options that take a value, as the next argument or after "=".
VALUE_OPTIONS = ("--collapsed", "--interval")
USAGE = "%(prog)s [-h] [--collapsed FILE] [--interval MS] (script | -m module | -) [args ...]"
EPILOG = ("Exit status: the script's. "
          f"{CANNOT_START}: the script or module cannot start, or the --collapsed file cannot be created;"
          " both are found before the script runs. "
          f"{WRITE_FAILED}: the --collapsed file could not be written after the run; the report is printed"
          " all the same. "
          "A script ended by an uncaught KeyboardInterrupt ends this run by SIGINT, as Python does.")


class Frame(collections.namedtuple("Frame", "function file first line")):
    """One frame of a sample: the function's qualified name (its bare name when its source does not tell),
    its file, its first line (None when unknown) and the line it was at."""


CUT = Frame(f"[cut at {MAX_DEPTH} frames]", None, None, None)  # the outermost frame of a stack cut short


# A script to run: its code, what Python makes of it, and the path that sys.path gets first.
# Its text, decoded, for the names of its functions (None when it does not decode).
Target = collections.namedtuple("Target", "code argv0 module path0 text")


def split_command(argv):
    """This runner's arguments, up to and with the script's path or the module's name, and the script's own.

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
        if arg == "-m":
            return argv[:i + 2], argv[i + 2:]
        if arg.startswith("-m"):  # -mmodule, as Python takes it
            return argv[:i + 1], argv[i + 1:]
        if "=" not in arg and len(arg) > 2 and any(option.startswith(arg) for option in VALUE_OPTIONS):
            i += 1  # the option's value, whatever it looks like
        i += 1
    return argv, []


def interval(text):
    """The --interval value: milliseconds, a positive number that the profiler can sleep for."""
    try:
        ms = float(text)
    except ValueError:
        ms = math.nan
    if not 0 < ms / 1000 < 2 ** 64:  # the profiler's longest sleep is just short of 2**64 seconds
        raise argparse.ArgumentTypeError(f"the interval is a positive number of milliseconds, not {text!r}")
    return ms


def read_script(script):
    """The script's bytes and None, or None and why it cannot start.

    The file is read once: a FIFO or /dev/stdin gives its text only once.
    """
    if script == "-":
        return sys.stdin.buffer.read(), None
    try:
        with io.open_code(script) as f:
            source = f.read()
    except IsADirectoryError:  # Python would run its __main__.py
        return None, f"profile.py: can't run {script!r}: a script file is expected, not a folder"
    except OSError as e:
        return None, f"profile.py: can't open file {script!r}: [Errno {e.errno}] {e.strerror}"
    if zipfile.is_zipfile(io.BytesIO(source)):  # so would it of an archive's
        return None, f"profile.py: can't run {script!r}: a script file is expected, not a zip archive"
    return source, None


def compile_script(script):
    """The script as Python would run it and None, or None and why it cannot start."""
    source, problem = read_script(script)
    if problem:
        return None, problem
    try:
        text = importlib.util.decode_source(source)  # by its coding line, as compile() reads it
    except (SyntaxError, UnicodeDecodeError, LookupError):  # compile() says what is wrong
        text = None
    if script == "-":
        file = "<stdin>"
        module = main_module(file, builtins.__loader__)
        path0 = ""
    else:
        try:
            file = os.path.join(os.getcwd(), script)  # joined, not normalized, as Python does
        except OSError:  # the current folder is gone
            file = script
        module = main_module(file, importlib.machinery.SourceFileLoader("__main__", file))
        path0 = script_folder(script)
        if text is not None:
            remember_lines(file, len(source), text)
    try:
        code = compile(source, file, "exec", dont_inherit=True)
    except (SyntaxError, ValueError) as e:  # ValueError: a null byte in the source
        return None, "".join(traceback.format_exception_only(e)).rstrip("\n")
    return Target(code, script, module, path0, text), None


class CannotStart(Exception):
    """What runpy finds wrong with a module to run, in Python's own words."""


def find_module(name):
    """The module to run as `python3.14 -m name` would run it and None, or None and why it cannot start.

    Finding it imports its parent packages, as Python does, from sys.path as the script gets it.
    """
    set_path(os.getcwd())
    try:
        name, found, code = runpy._get_module_details(name, CannotStart)  # what `python3.14 -m` calls
    except CannotStart as e:
        return None, f"profile.py: {e}"
    except SyntaxError as e:
        return None, "".join(traceback.format_exception_only(e)).rstrip("\n")
    module = types.ModuleType("__main__")
    module.__builtins__ = builtins
    # The names and their order are runpy's.
    vars(module).update(__name__="__main__", __file__=found.origin, __cached__=found.cached, __doc__=None,
                        __loader__=found.loader, __package__=found.parent, __spec__=found)
    return Target(code, found.origin, module, None, None), None


def remember_lines(file, size, text):
    """Lets warnings and tracebacks show the script's lines without reading it again.

    A FIFO or /dev/stdin would give nothing, or wait forever, the second time.
    An entry without a modification time is never checked against the file.
    """
    lines = text.splitlines(keepends=True)
    if lines and not lines[-1].endswith("\n"):
        lines[-1] += "\n"
    linecache.cache[file] = (size, None, lines, file)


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


def set_path(first):
    sys.path[:] = INTERPRETER_PATH if sys.flags.safe_path else [first, *INTERPRETER_PATH]


def main_module(file, loader):
    """A fresh module __main__ with the names Python gives a script's."""
    module = types.ModuleType("__main__")
    module.__loader__ = loader
    module.__builtins__ = builtins
    module.__file__ = file
    module.__cached__ = None
    return module


def run(target, args):
    """Runs the script to its end as Python would; returns its exit status and whether Ctrl-C ended it."""
    sys.argv = [target.argv0, *args]
    if target.path0 is not None:
        set_path(target.path0)
    # It stays __main__ after the run, as for Python: objects pickled at exit,
    # say, are looked up there.
    sys.modules["__main__"] = target.module
    status, uncaught = 0, None
    try:
        exec(target.code, vars(target.module))
    except SystemExit as e:
        status = exit_status(e)
    except BaseException as e:
        uncaught = e.with_traceback(script_traceback(e.__traceback__, target.code))
    if uncaught is not None:  # out of the handler: what the hook raises is not chained to it
        status = print_uncaught(uncaught)
    finish()
    return status, isinstance(uncaught, KeyboardInterrupt)


def exit_status(exit):
    """The status a SystemExit ends Python with; a message that is not a number is printed first."""
    if exit.code is None:
        return 0
    if isinstance(exit.code, int):
        return exit.code
    say(sys.stderr, str(exit.code))
    return 1


def print_uncaught(error):
    """Hands an uncaught exception to sys.excepthook, as Python does; returns the exit status."""
    sys.last_exc, sys.last_type, sys.last_value, sys.last_traceback = error, type(error), error, error.__traceback__
    hook = getattr(sys, "excepthook", None)
    if hook is None:
        say(sys.stderr, "sys.excepthook is missing")
        sys.__excepthook__(type(error), error, error.__traceback__)
        return 1
    try:
        hook(type(error), error, error.__traceback__)
    except SystemExit as e:  # the hook ends the process, with its status, as under Python
        return exit_status(e)
    except BaseException as e:
        say(sys.stderr, "Error in sys.excepthook:")
        e.with_traceback(e.__traceback__.tb_next)  # from the hook's frame on
        sys.__excepthook__(type(e), e, e.__traceback__)
        say(sys.stderr, "\nOriginal exception was:")
        sys.__excepthook__(type(error), error, error.__traceback__)
    return 1


def finish():
    """What Python does once the main module is done: waits for the non-daemon threads, then runs
    the atexit handlers (each of which reports its own failure)."""
    try:
        threading._shutdown()  # what the interpreter calls as it exits; it does nothing the second time
    except BaseException:  # Ctrl-C during the wait, say: Python too reports it and goes on
        say(sys.stderr, "Exception ignored on threading shutdown:")
        traceback.print_exc()
    atexit._run_exitfuncs()  # which empties their list: none runs twice


def die_by_sigint():
    """Ends the process as Python does after an uncaught KeyboardInterrupt: by SIGINT, after flushing."""
    for stream in sys.stdout, sys.stderr:
        try:
            stream.flush()
        except (AttributeError, OSError, ValueError):
            pass
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGINT)
    return 128 + signal.SIGINT  # SIGINT was blocked: the status a shell would show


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
    except (AttributeError, OSError, ValueError):  # standard error is closed or gone: nowhere is left to say it
        pass


Scope = collections.namedtuple("Scope", "start end qualname first")


def read_scopes(text):
    """The scopes of a module's source that run as frames of their own, by the name their frames carry.

    Each knows its lines (decorators included), its qualified name and its
    first line as the compiler gives them to its code object. List, set and
    dict comprehensions run inside the scope that holds them; a generator
    expression is a scope, all but its first iterable.
    """
    try:
        with warnings.catch_warnings():  # the script's were shown as it was compiled
            warnings.simplefilter("ignore")
            tree = ast.parse(text)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return {}
    scopes = collections.defaultdict(list)
    scopes["<module>"].append(Scope(1, math.inf, "<module>", 1))
    # (node, qualified name of the scope it is in, whether that scope is a function's, its global names)
    todo = [(child, "", False, frozenset()) for child in ast.iter_child_nodes(tree)]
    while todo:
        node, outer, in_function, global_names = todo.pop()
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            name, inner = node.name, node.body
            outside = [*node.decorator_list, *getattr(node, "bases", ()), *getattr(node, "keywords", ()),
                       *([node.args] if hasattr(node, "args") else ()), *getattr(node, "type_params", ())]
            first = min([node.lineno, *(d.lineno for d in node.decorator_list)])
            if name in global_names:  # declared global where it is defined: named as at the top
                outer, in_function = "", False
        elif isinstance(node, ast.Lambda):
            name, inner, outside, first = "<lambda>", [node.body], [node.args], node.lineno
        elif isinstance(node, ast.GeneratorExp):
            name, first = "<genexpr>", node.lineno
            inner = [node.elt, *node.generators[1:], node.generators[0].target, *node.generators[0].ifs]
            outside = [node.generators[0].iter]
        else:
            todo.extend((child, outer, in_function, global_names) for child in ast.iter_child_nodes(node))
            continue
        qualname = f"{outer}.<locals>.{name}" if in_function else f"{outer}.{name}" if outer else name
        scopes[name].append(Scope(first, node.end_lineno, qualname, first))
        todo.extend((child, outer, in_function, global_names) for child in outside)
        function = not isinstance(node, ast.ClassDef)
        own_globals = frozenset(global_names_in(inner)) if function else frozenset()
        # A lambda or generator expression cannot declare globals: its nested defs follow its scope's.
        todo.extend((child, qualname, function and not isinstance(node, ast.GeneratorExp), own_globals)
                    for child in inner)
    return scopes


def global_names_in(body):
    """The names a function's body declares global, not looking into the scopes it defines."""
    todo = list(body)
    while todo:
        node = todo.pop()
        if isinstance(node, ast.Global):
            yield from node.names
        elif not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)):
            todo.extend(ast.iter_child_nodes(node))


class FunctionNames:
    """Tells the qualified name and first line of the function a frame runs, reading each file once."""

    def __init__(self, sources):
        self.sources = sources  # the text of files that cannot be read again, by file name
        self.scopes = {}

    def of(self, name, file, line):
        """(qualified name, first line) of the innermost scope of that name around the line; (name, None)
        when the source cannot tell."""
        if file not in self.scopes:
            text = self.sources.get(file)
            if text is None:
                text = "".join(linecache.getlines(file))
            self.scopes[file] = read_scopes(text)
        around = [scope for scope in self.scopes[file].get(name, ()) if scope.start <= line <= scope.end]
        if not around:
            return name, None
        innermost = max(around, key=lambda scope: scope.start)
        return innermost.qualname, innermost.first


def shown_path(file, folder):
    """A file name as the report shows it: inside the folder the run started in, relative to it."""
    if folder and file.startswith(folder.rstrip(os.sep) + os.sep):
        return file[len(folder.rstrip(os.sep)) + 1:]
    return file


def parse_frame(key):
    """"name\tfile\tline" as (name, file, line); only the file name can hold a tab."""
    name, rest = key.split("\t", 1)
    file, line = rest.rsplit("\t", 1)
    return name, file, int(line)


def weights(ts):
    """Each sample's weight in ms: the time since the tick before its own, or since the start for the first.

    The samples of one tick, one per thread, share its time.
    """
    previous = tick = 0.0
    for t in ts:
        if t != tick:
            previous, tick = tick, t
        yield tick - previous


def script_samples(result, runner_file, names, folder):
    """Each sample as (frames innermost first, weight in ms).

    The main thread's outermost frames are this runner's: they are cut off,
    and a sample with nothing else, taken before the script started or after
    it ended, is dropped (its time too: it was this runner's). What the runner
    runs for the script keeps its frames: the script's module, its excepthook,
    the wait for its threads and its atexit handlers. Threads the script
    started hold only its own frames. The profiler keeps the innermost
    MAX_DEPTH frames of a deeper stack: such a stack, which may lack the
    runner's frames, ends in CUT instead of its outermost frames. One exactly
    MAX_DEPTH deep cannot be told from a deeper one, and is marked too.
    """
    main_thread = threading.main_thread().ident
    keys = [parse_frame(key) for key in result["frames"]]
    known = {}

    def frame(i):
        if i not in known:
            name, file, line = keys[i]
            function, first = names.of(name, file, line)
            known[i] = Frame(function, shown_path(file, folder), first, line)
        return known[i]

    for ids, tid, weight in zip(result["stacks"], result["tids"], weights(result["ts"])):
        end = len(ids)
        if tid == main_thread:
            while end and keys[ids[end - 1]][1] == runner_file:
                end -= 1
            if not end:
                continue
        stack = [frame(i) for i in ids[:end]]
        yield ([*stack, CUT] if end == len(ids) >= MAX_DEPTH else stack), weight


def row_name(function):
    name, file, first = function
    shown = f"{name} ({file})" if first is None else f"{name} ({file}:{first})"
    return shown.translate(REPORT_ESCAPES)


def report(samples, duration_ms, interval_ms, out):
    """Prints the functions with the most time of their own and in total; samples are (frames, weight in ms)."""
    count = "1 sample" if len(samples) == 1 else f"{len(samples)} samples"
    if not samples:
        print(f"no samples over {duration_ms / 1000:.2f} s (interval {interval_ms:g} ms)", file=out)
        return
    print(f"{count} over {duration_ms / 1000:.2f} s (interval {interval_ms:g} ms),"
          " each weighing the time since the tick before it", file=out)
    cut = sum(stack[-1] == CUT for stack, _ in samples)
    if cut:
        print(f"{cut} of them deeper than {MAX_DEPTH} frames: cut to the innermost {MAX_DEPTH},"
              " so outer functions' totals miss them", file=out)
    self_ms, total_ms = collections.Counter(), collections.Counter()
    for stack, weight in samples:
        functions = [frame[:3] for frame in stack if frame != CUT]
        self_ms[functions[0]] += weight
        for function in set(functions):  # a recursive function counts once per sample
            total_ms[function] += weight
    sampled_ms = sum(weight for _, weight in samples)

    def time(ms):  # seconds and the share of all the time sampled
        return f"{ms / 1000:>8.3f} {100 * ms / sampled_ms if sampled_ms else 0:>5.1f}%"

    for title, times in (("self", self_ms), ("total", total_ms)):
        print(f"\ntop functions by {title} time, of {sampled_ms / 1000:.3f} s sampled", file=out)
        print(f"{'self s':>8} {'%':>6} {'total s':>8} {'%':>6}  function", file=out)
        for function, _ in times.most_common(TOP):
            print(f"{time(self_ms[function])} {time(total_ms[function])}  {row_name(function)}", file=out)


def collapsed_frame(frame):
    return frame.function if frame == CUT else f"{frame.function} ({frame.file}:{frame.line})".translate(FRAME_ESCAPES)


def write_collapsed(samples, out):
    """One line per distinct stack, outermost frame first, with its time in whole microseconds."""
    lines = collections.Counter()
    for stack, weight in samples:
        lines[";".join(map(collapsed_frame, reversed(stack)))] += weight
    for line, ms in sorted(lines.items()):
        out.write(f"{line} {round(ms * 1000)}\n")


def make_parser():
    parser = argparse.ArgumentParser(usage=USAGE, description=__doc__.splitlines()[0], epilog=EPILOG)
    parser.add_argument("--collapsed", metavar="FILE", help="also write collapsed stacks to FILE, with"
                        " each stack's time in microseconds")
    parser.add_argument("--interval", metavar="MS", type=interval, default=INTERVAL_MS,
                        help="the time the sampler sleeps between ticks, in milliseconds (default: %(default)g)")
    parser.add_argument("-m", metavar="module", dest="module", help="run a module as `python3.14 -m` does")
    parser.add_argument("script", nargs="?", help="the Python script to run; - reads it from standard input")
    parser.add_argument("args", nargs=argparse.REMAINDER, help="arguments for the script or module")
    return parser


def main():
    parser = make_parser()
    own, script_args = split_command(sys.argv[1:])
    options = parser.parse_args(own)
    if (options.module is None) == (options.script is None):
        parser.error("give a script or -m module, and only one")
    try:
        folder = os.getcwd()
    except OSError:  # the current folder is gone: file names are shown whole
        folder = None
    if options.module is not None:
        target, problem = find_module(options.module)
    else:
        target, problem = compile_script(options.script)
    if problem:
        print(problem, file=sys.stderr)
        return CANNOT_START
    collapsed = None
    if options.collapsed is not None:  # now, not after a long run, and before the script can change folder
        collapsed, problem = open_collapsed(options.collapsed, target.code.co_filename)
        if problem:
            print(problem, file=sys.stderr)
            return CANNOT_START
    # The report goes to standard output as it is now, unless the script
    # closes or replaces the file under it: then to standard error.
    stdout, stderr = sys.stdout, sys.stderr
    stdout_file = file_identity(stdout)
    parent = os.getpid()
    ended = []

    def stop_profiler():
        if os.getpid() == parent and _core.perf_running():
            ended.append(_core.perf_stop())

    _core.perf_start(interval_ms=options.interval, max_depth=MAX_DEPTH)
    # The profiler's module stops it at exit, with an exit function of its
    # own, registered as it was imported: this one, registered later, runs
    # before that one and after all of the script's.
    atexit.register(stop_profiler)
    status, interrupted = run(target, script_args)
    if os.getpid() != parent:  # a child the script forked: the profiler, report and file are the parent's
        return die_by_sigint() if interrupted else status
    if not ended:
        say(stderr, "profile.py: the script stopped the profiler itself: nothing to report")
        return die_by_sigint() if interrupted else status
    result = ended[0]
    names = FunctionNames({target.code.co_filename: target.text} if target.text is not None else {})
    samples = list(script_samples(result, main.__code__.co_filename, names, folder))
    if collapsed is not None:  # first: a reader that stops early must not cost the file
        try:
            with collapsed:
                write_collapsed(samples, collapsed)
        except OSError as e:  # a full disk, say
            say(stderr, f"profile.py: cannot write {options.collapsed}: {e}")
            status = WRITE_FAILED
    out = stdout if stdout_file is not None and file_identity(stdout) == stdout_file else stderr
    try:
        out.reconfigure(errors="backslashreplace")  # a file name that is not UTF-8 is escaped
        report(samples, result["duration_ms"], options.interval, out)
        out.flush()  # here, where a closed pipe can still be caught
    except BrokenPipeError:  # the reader (say, `head`) stopped early: not an error of ours
        os.dup2(os.open(os.devnull, os.O_WRONLY), out.fileno())  # quiets the final flush
    except (OSError, ValueError):  # standard error is closed too: the report has nowhere to go
        pass
    return die_by_sigint() if interrupted else status


if __name__ == "__main__":
    sys.exit(main())
