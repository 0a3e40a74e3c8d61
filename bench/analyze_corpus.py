"""Times analyze_code against ast.parse over the interpreter's standard library.

Both run over the same texts in one process; the ratio is what matters:
analyze_code parses with the same parser, then converts, walks and runs every
registered rule.

    python3.14 bench/analyze_corpus.py [rounds]
"""
import ast
import gc
import pathlib
import sys
import sysconfig
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))
from coppervantage import _core  # noqa: E402


def load_corpus():
    texts = []
    for path in sorted(pathlib.Path(sysconfig.get_paths()["stdlib"]).rglob("*.py")):
        try:
            text = path.read_text(encoding="utf-8")
            ast.parse(text, feature_version=(3, 12))
        except (UnicodeDecodeError, OSError, SyntaxError, ValueError):
            continue
        texts.append(text)
    return texts


def best_of(rounds, func, texts):
    best = float("inf")
    for _ in range(rounds):
        gc.collect()
        start = time.perf_counter()
        for text in texts:
            func(text)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    texts = load_corpus()
    size = sum(len(t.encode("utf-8")) for t in texts)
    parse = best_of(rounds, lambda t: ast.parse(t, feature_version=(3, 12)), texts)
    analyze = best_of(rounds, _core.analyze_code, texts)
    findings = sum(len(_core.analyze_code(t)) for t in texts)
    print(f"files: {len(texts)}  bytes: {size}  findings: {findings}")
    print(f"ast.parse:    {parse * 1000:8.1f} ms (best of {rounds})")
    print(f"analyze_code: {analyze * 1000:8.1f} ms (best of {rounds})")
    print(f"ratio analyze_code / ast.parse: {analyze / parse:.2f}x (target <= 1.60x)")


if __name__ == "__main__":
    main()
