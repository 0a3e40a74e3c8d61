"""Runs a Python script under coppervantage's sampling profiler and prints its busiest functions.

A function's self samples are those taken while it was running itself; its
total samples also count the time spent in what it called. With --collapsed
the stacks are also written one per line, as "outer;...;inner count", the
format flame-graph tools read.
"""
import argparse
import collections
import pathlib
import runpy
import sys

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
if list(CHECKOUT.glob("python/coppervantage/_core*.so")):
    sys.path.insert(0, str(CHECKOUT / "python"))  # a build in this checkout wins
from coppervantage import _core  # noqa: E402

TOP = 15
INTERVAL_MS = 5.0


def run(script, args):
    """Runs the script as Python would run it, profiled; returns its exit status and the result."""
    sys.argv = [script, *args]
    sys.path[0] = str(pathlib.Path(script).resolve().parent)
    status = 0
    _core.perf_start(interval_ms=INTERVAL_MS)
    try:
        runpy.run_path(script, run_name="__main__")
    except SystemExit as e:
        status = e.code
    except KeyboardInterrupt:  # Ctrl-C ends a long run and still shows its report
        status = 130
    finally:
        result = _core.perf_stop()
    return status, result


def script_stacks(result, script):
    """Each sample's stack as (name, file, line) frames, innermost first.

    The frames outside the script's own module frame are this runner's, and
    are cut off. Threads the script started have no such frame.
    """
    frames = [tuple(key.split("\t")) for key in result["frames"]]
    for stack in result["stacks"]:
        stack = [frames[i] for i in stack]
        for depth in range(len(stack) - 1, -1, -1):
            name, file, _ = stack[depth]
            if name == "<module>" and file == script:
                stack = stack[:depth + 1]
                break
        yield stack


def report(stacks, result):
    self_counts, total_counts = collections.Counter(), collections.Counter()
    for stack in stacks:
        functions = [(name, file) for name, file, _ in stack]
        self_counts[functions[0]] += 1
        total_counts.update(set(functions))  # a recursive function counts once per sample
    seconds = result["duration_ms"] / 1000
    print(f"{result['sample_count']} samples over {seconds:.2f} s (interval {INTERVAL_MS:g} ms)")
    for title, counts in (("self", self_counts), ("total", total_counts)):
        print(f"\ntop functions by {title} samples")
        print(f"{'self':>7} {'total':>7}  function")
        for function, _ in counts.most_common(TOP):
            name, file = function
            print(f"{self_counts[function]:>7} {total_counts[function]:>7}  {name} ({file})")


def write_collapsed(stacks, path):
    lines = collections.Counter(
        ";".join(f"{name} ({file}:{line})" for name, file, line in reversed(stack))
        for stack in stacks)
    with open(path, "w", encoding="utf-8") as out:
        for line, count in sorted(lines.items()):
            out.write(f"{line} {count}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--collapsed", metavar="FILE", help="also write collapsed stacks to FILE")
    parser.add_argument("script", help="the Python script to run")
    parser.add_argument("args", nargs=argparse.REMAINDER, help="arguments for the script")
    options = parser.parse_args()
    status, result = run(options.script, options.args)
    stacks = list(script_stacks(result, options.script))
    report(stacks, result)
    if options.collapsed:
        write_collapsed(stacks, options.collapsed)
    return status


if __name__ == "__main__":
    sys.exit(main())
