"""Lints Python files with coppervantage and prints path:line:col: CODE message.

Folders are searched for *.py files. Lines and columns are 1-based, and
columns count characters, as editors show them. Exit status: 0 when clean,
1 when findings were printed, 2 when a file could not be read or parsed.
"""
import argparse
import ast
import os
import pathlib
import sys
import tokenize

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
if list(CHECKOUT.glob("python/coppervantage/_core*.so")):
    sys.path.insert(0, str(CHECKOUT / "python"))  # a build in this checkout wins
from coppervantage import _core  # noqa: E402


def python_files(paths):
    for path in paths:
        if path.is_dir():
            yield from sorted(path.rglob("*.py"))
        else:
            yield path


def character_column(lines, line, byte_col):
    """The 1-based character column of a 0-based line and a byte column."""
    return len(lines[line][:byte_col].decode("utf-8")) + 1


def lint(path):
    """Prints the file's findings; returns 0, 1 or 2 as the exit status would."""
    try:
        with tokenize.open(path) as f:  # honours the coding line and a BOM, as Python does
            source = f.read()
    except (OSError, SyntaxError, UnicodeDecodeError) as e:
        print(f"{path}: cannot read: {e}", file=sys.stderr)
        return 2
    # analyze_code answers [] for a source it cannot parse; ask the parser why.
    # It reads the Python 3.12 grammar, so newer syntax is an error here too.
    try:
        ast.parse(source, filename=str(path), feature_version=(3, 12))
    except SyntaxError as e:
        print(f"{path}:{e.lineno or 1}:{e.offset or 1}: syntax error: {e.msg}")
        return 2
    findings = _core.analyze_code(source)
    lines = source.encode("utf-8").split(b"\n")
    for f in findings:
        col = character_column(lines, f["line"], f["col"])
        print(f"{path}:{f['line'] + 1}:{col}: {f['code']} {f['message']}")
    return 1 if findings else 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="*", type=pathlib.Path,
                        default=[CHECKOUT / "examples" / "sample.py"],
                        help="files and folders to lint (default: examples/sample.py)")
    args = parser.parse_args(argv)
    return max((lint(path) for path in python_files(args.paths)), default=0)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:  # the reader (say, `head`) stopped early: not an error of ours
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())  # quiets the final flush
        sys.exit(1)
