"""Analyzes one Python file and prints its findings as path:line:col: CODE message.

Lines and columns are printed 1-based, as editors show them; the column counts
bytes, as the analysis does.

    python3.14 examples/lint.py [file.py]
"""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))
from coppervantage import _core  # noqa: E402


def main(argv):
    path = pathlib.Path(argv[1]) if len(argv) > 1 else ROOT / "examples" / "sample.py"
    source = path.read_text(encoding="utf-8")
    findings = _core.analyze_code(source)
    for f in findings:
        print(f"{path}:{f['line'] + 1}:{f['col'] + 1}: {f['code']} {f['message']}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
