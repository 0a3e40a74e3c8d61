"""Lints Python files with coppervantage and prints path:line:col: CODE message.

Folders are searched to any depth for *.py files, skipping folders whose names
begin with a dot, __pycache__ and virtual environments (folders holding a
pyvenv.cfg); files named on the command line are always read, when they are
regular files. Each finding is one line: line breaks quoted in a message are
written as \\n, and a file name that is not UTF-8 with backslash escapes.
Lines and columns are 1-based, and columns count characters, as editors show
them. A summary goes to standard error at the end. Exit status: 0 when clean,
1 when findings were printed, 2 when a file could not be read or parsed, 3
when the linter itself failed (with a traceback).
"""
import argparse
import ast
import dataclasses
import os
import pathlib
import stat
import sys
import tokenize
import traceback

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
if list(CHECKOUT.glob("python/coppervantage/_core*.so")):
    sys.path.insert(0, str(CHECKOUT / "python"))  # a build in this checkout wins
from coppervantage import _core  # noqa: E402

# Every character that ends a line for str.splitlines, written as Python writes it
# in a string literal; grep and editors then see one finding per line.
LINE_BREAKS = {ord(c): repr(c)[1:-1] for c in "\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029"}


@dataclasses.dataclass
class Tally:
    read: int = 0
    findings: int = 0
    unparsed: int = 0
    unreadable: int = 0

    def summary(self):
        parts = [plural(self.read, "file") + " read", plural(self.findings, "finding"),
                 plural(self.unparsed, "file") + " did not parse"]
        if self.unreadable:
            parts.append(plural(self.unreadable, "file") + " could not be read")
        return ", ".join(parts)


def plural(count, noun):
    return f"{count} {noun}" + ("" if count == 1 else "s")


def skipped_folder(entry):
    """Folders a walk leaves out: hidden ones (.git, .python314), caches, virtual environments."""
    return (entry.name.startswith(".") or entry.name == "__pycache__"
            or os.path.exists(os.path.join(entry.path, "pyvenv.cfg")))


def unreadable(path, problem, tally):
    print(f"{path}: {problem}".translate(LINE_BREAKS), file=sys.stderr)
    tally.unreadable += 1


def listing(folder, tally):
    """A folder's entries in name order; none when it cannot be read, which is reported."""
    try:
        return iter(sorted(os.scandir(folder), key=lambda entry: entry.name))
    except OSError as e:
        unreadable(folder, f"cannot read: {e}", tally)
        return iter(())


def walk(folder, tally):
    """The regular *.py files below a folder, in path order.

    The folders being walked are a list, not a recursion: a tree is walked as
    deep as its paths can go.
    """
    pending = [listing(folder, tally)]
    while pending:
        entry = next(pending[-1], None)
        if entry is None:
            pending.pop()
            continue
        # A link to a folder is not followed (a loop would never end); a
        # FIFO named x.py would block the read, and a folder named pkg.py is no file.
        # stat, not is_file: a link to nothing is reported as when it is named.
        try:
            if entry.is_dir(follow_symlinks=False):
                if not skipped_folder(entry):
                    pending.append(listing(entry.path, tally))
            elif entry.name.endswith(".py") and stat.S_ISREG(entry.stat().st_mode):
                yield entry.path
        except OSError as e:  # a link loop, say: this entry is lost, not the walk
            unreadable(entry.path, f"cannot read: {e}", tally)


def python_files(paths, tally):
    """The files to read, each named as typed or, in a folder, as the folder's name and theirs joined."""
    for path in paths:
        try:
            mode = os.stat(path).st_mode  # "" is no path, and "x.py/" no folder: the system says so
        except OSError as e:
            unreadable(path, f"cannot read: {e}", tally)
            continue
        if stat.S_ISDIR(mode):
            yield from walk(path, tally)
        elif stat.S_ISREG(mode):
            yield path
        else:  # a FIFO or a device: opening it could wait forever
            unreadable(path, "not a regular file", tally)


def character_column(lines, line, byte_col):
    """The 1-based character column of a 0-based line and a byte column."""
    return len(lines[line][:byte_col].decode("utf-8")) + 1


def parse_error(source, path, **grammar):
    """The SyntaxError the parser raises for a source; None when it parses."""
    try:
        ast.parse(source, filename=str(path), **grammar)
    except SyntaxError as e:
        return e
    return None


def parse_problem(source, path):
    """Why a source that gave no findings does not parse, as the rest of an output line; None when it does.

    analyze_code answers [] for a source it cannot parse, so only then is the
    parser asked. The analysis reads the Python 3.12 grammar: a source that
    only this interpreter's newer grammar takes is told apart from one that
    does not parse at all, whose error is the interpreter's.
    """
    try:
        older = parse_error(source, path, feature_version=(3, 12))
        error = older and parse_error(source, path)
    except (RecursionError, MemoryError) as e:  # nested deeper than the parser goes
        return f"1:1: syntax error: {e}"
    if error:
        return f"{error.lineno or 1}:{error.offset or 1}: syntax error: {error.msg}"
    if older:
        return (f"{older.lineno or 1}:{older.offset or 1}: syntax newer than Python 3.12,"
                f" the grammar the analysis reads: {older.msg}")
    return None


def lint(path, tally):
    """Prints the file's findings; returns 0, 1 or 2 as the exit status would."""
    try:
        with tokenize.open(path) as f:  # honours the coding line and a BOM, as Python does
            source = f.read()
        # A coding line can name a codec that makes no text (rot13), or one whose
        # text holds a lone surrogate, which no parser takes: Python calls both a
        # SyntaxError of the file; here it is a file that cannot be read, not our fault.
        encoded = source.encode("utf-8")
    except (OSError, SyntaxError, UnicodeError, LookupError) as e:
        unreadable(path, f"cannot read: {e}", tally)
        return 2
    tally.read += 1
    try:
        findings = _core.analyze_code(source)
        problem = None if findings else parse_problem(source, path)
    except RecursionError as e:  # perhaps valid, but nested deeper than the engine's parser goes
        findings, problem = [], f"1:1: not analyzed: {e}"
    if problem:
        print(f"{path}:{problem}".translate(LINE_BREAKS))
        tally.unparsed += 1
        return 2
    lines = encoded.split(b"\n")
    for f in findings:
        col = character_column(lines, f["line"], f["col"])
        print(f"{path}:{f['line'] + 1}:{col}: {f['code']} {f['message']}".translate(LINE_BREAKS))
    tally.findings += len(findings)
    return 1 if findings else 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="*", default=[str(CHECKOUT / "examples" / "sample.py")],
                        help="files and folders to lint (default: examples/sample.py)")
    args = parser.parse_args(argv)
    tally = Tally()
    status = max((lint(path, tally) for path in python_files(args.paths, tally)), default=0)
    if tally.unreadable:
        status = 2
    sys.stdout.flush()  # the findings come before the summary, also when both go to one terminal
    print(f"lint.py: {tally.summary()}", file=sys.stderr)
    return status


if __name__ == "__main__":
    # A file name that is not UTF-8, or text the output's encoding lacks, is
    # written with backslash escapes, as standard error already does: a name
    # never ends the walk.
    if sys.stdout is not None:
        sys.stdout.reconfigure(errors="backslashreplace")
    try:
        status = main()
    except BrokenPipeError:  # the reader (say, `head`) stopped early: not an error of ours
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())  # quiets the final flush
        status = 1
    except (SystemExit, KeyboardInterrupt):
        raise
    except BaseException:  # a fault of the linter's own (InternalFailure too) must not read as findings
        traceback.print_exc()
        status = 3
    sys.exit(status)
