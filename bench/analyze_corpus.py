"""Times analyze_code against ast.parse over the interpreter's standard library.

Both run over the same texts in one process; the ratio is what matters:
analyze_code parses with the same parser, then converts, walks and runs every
registered rule. Within a round every file is parsed and analyzed back to
back, so a round's ratio compares two runs that met the same load on a shared
machine. The best round's ratio is the figure; the median shows
how much the machine moved meanwhile.

Three files of one fix per line that rests on the names around it follow,
each as its own ratio: two on what a name holds (a copy of a list, a lookup
in a dict), whose bindings are read once per file, and one of loops whose
variable goes unused in one function, whose body is searched for names once,
not once per loop. So these stay as linear as the parse.

    python3.14 bench/analyze_corpus.py [rounds]
"""
import argparse
import ast
import gc
import pathlib
import statistics
import sys
import sysconfig
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))
from coppervantage import _core  # noqa: E402

TARGET = 1.15  # analyze_code / ast.parse, best paired round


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


def parse(text):
    return ast.parse(text, feature_version=(3, 12))


def paired_rounds(rounds, texts):
    """(parse seconds, analyze seconds) of each round.

    Within a round each file is parsed and analyzed back to back, in turns
    of which goes first, so both sides of a round meet the same load.
    """
    clock = time.perf_counter
    pairs = []
    for _ in range(rounds):
        gc.collect()
        p = a = 0.0
        for i, text in enumerate(texts):
            if i % 2:
                t0 = clock()
                _core.analyze_code(text)
                t1 = clock()
                parse(text)
                t2 = clock()
                a += t1 - t0
                p += t2 - t1
            else:
                t0 = clock()
                parse(text)
                t1 = clock()
                _core.analyze_code(text)
                t2 = clock()
                p += t1 - t0
                a += t2 - t1
        pairs.append((p, a))
    return pairs


# Files where every line's fix rests on the bindings of one name, or on the
# names the function around it mentions.
REPEATED_PREMISES = {
    "list copied on every line": "xs = []\n" + "print(xs[:])\n" * 20000,
    "dict looked up on every line": "d = {}\n" + "if k in d: v = d[k]\n" * 20000,
    "unused loop variable, 16,000 loops in one function":
        "def f(xs):\n" + "    for k in xs:\n        pass\n" * 16000,
}


def repeated_premise_ratios(rounds):
    """analyze_code / ast.parse of each file of REPEATED_PREMISES, best paired round."""
    clock = time.perf_counter
    ratios = {}
    for name, text in REPEATED_PREMISES.items():
        best = None
        for _ in range(rounds):
            t0 = clock()
            parse(text)
            t1 = clock()
            _core.analyze_code(text)
            t2 = clock()
            ratio = (t2 - t1) / (t1 - t0)
            best = ratio if best is None else min(best, ratio)
        ratios[name] = best
    return ratios


def positive(text):
    rounds = int(text)
    if rounds < 1:
        raise argparse.ArgumentTypeError(f"rounds must be at least 1, not {rounds}")
    return rounds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rounds", nargs="?", type=positive, default=7, help="paired rounds to time (default: 7)")
    rounds = parser.parse_args().rounds
    texts = load_corpus()
    size = sum(len(t.encode("utf-8")) for t in texts)
    findings = sum(len(_core.analyze_code(t)) for t in texts)  # also warms up both sides
    pairs = paired_rounds(rounds, texts)
    ratios = [a / p for p, a in pairs]
    best_p, best_a = min(pairs, key=lambda pair: pair[1] / pair[0])
    print(f"files: {len(texts)}  bytes: {size}  findings: {findings}")
    print(f"ast.parse:    {min(p for p, _ in pairs) * 1000:8.1f} ms (best of {rounds})")
    print(f"analyze_code: {min(a for _, a in pairs) * 1000:8.1f} ms (best of {rounds})")
    print(f"ratio median of {rounds} rounds: {statistics.median(ratios):.3f}x")
    print(f"ratio analyze_code / ast.parse: {best_a / best_p:.3f}x"
          f" (best paired round; target <= {TARGET}x)")
    for name, ratio in repeated_premise_ratios(min(rounds, 3)).items():
        print(f"repeated premises, {name}: {ratio:.3f}x ast.parse")


if __name__ == "__main__":
    main()
