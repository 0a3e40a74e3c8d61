"""Counts findings and fixes per rule code over folders of Python files.

For before/after tables of what a change to the fixes gives and withholds:

    python3.14 bench/fix_counts.py [--core DIR] [NAME=]FOLDER ...

Every .py file under each folder is read as Python reads it (coding line or
BOM) and analyzed; files that don't decode or parse with the 3.12 grammar
(which analyze_code reads) are counted and skipped.
Prints one row per rule code with the findings and the fixes in each folder,
and a total row. A path that is not a folder ends the run at once, with one
line on standard error and status 2.
"""
import argparse
import ast
import io
import pathlib
import sys
import tokenize
from collections import Counter

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent


def count(core, folder):
    """(findings per code, fixes per code, files analyzed, files skipped)."""
    findings, fixes = Counter(), Counter()
    analyzed = skipped = 0
    for path in sorted(folder.rglob("*.py")):
        if path.is_symlink() or not path.is_file():
            continue
        data = path.read_bytes()
        try:
            encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
            text = data.decode(encoding)
            ast.parse(text, feature_version=(3, 12))  # what analyze_code can read
            found = core.analyze_code(text)
        except (SyntaxError, UnicodeDecodeError, LookupError, ValueError):
            skipped += 1
            continue
        analyzed += 1
        for f in found:
            findings[f["code"]] += 1
            fixes[f["code"]] += "fix" in f
    return findings, fixes, analyzed, skipped


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folders", nargs="+", help="[NAME=]FOLDER")
    parser.add_argument("--core", type=pathlib.Path, default=CHECKOUT / "python",
                        help="folder holding the coppervantage package (default: %(default)s)")
    args = parser.parse_args()
    folders = []
    for arg in args.folders:
        name, _, path = arg.rpartition("=")
        path = pathlib.Path(path)
        if not path.is_dir():  # a walk of it would find nothing and say "0 files analyzed"
            problem = "not a folder" if path.exists() else "no such folder"
            print(f"fix_counts.py: {path}: {problem}", file=sys.stderr)
            return 2
        folders.append((name or path.name, path))
    sys.path.insert(0, str(args.core.resolve()))
    from coppervantage import _core as core

    columns = [(name, *count(core, path)) for name, path in folders]
    print(f"core: {core.__file__}")
    for name, _, _, analyzed, skipped in columns:
        print(f"{name}: {analyzed} files analyzed, {skipped} skipped (don't decode or parse)")
    codes = sorted(set().union(*(c[1] for c in columns)))
    head = "".join(f" | {name} findings | {name} fixes" for name, *_ in columns)
    print(f"\n| code{head} |")
    print("| ---" + " | ---:" * 2 * len(columns) + " |")
    for code in codes + ["total"]:
        cells = ""
        for _, findings, fixes, _, _ in columns:
            if code == "total":
                cells += f" | {sum(findings.values())} | {sum(fixes.values())}"
            else:
                cells += f" | {findings[code]} | {fixes[code]}"
        print(f"| {code}{cells} |")


if __name__ == "__main__":
    sys.exit(main())
