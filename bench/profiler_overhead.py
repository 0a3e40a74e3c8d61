"""What the sampling profiler costs the program it watches, and how often it
really samples.

Times a CPU-bound pure-Python workload on one busy thread without the
profiler and with it sampling every 5 ms and every 1 ms, and every 1 ms with
the interpreter's switch interval lowered to 1 ms, all in this one process,
and prints the slowdown ratios. The runs are short, many and interleaved: a
round runs each kind once, its ratios compare runs that met the same load on
a shared machine, and the median over the rounds is the figure.

Beside each slowdown it prints the sample rate asked for and the one
achieved over all runs of that kind. A busy thread lets the sampler have the
interpreter lock only when it gives the lock up, once per switch interval
(sys.getswitchinterval(), 5 ms by default), so each tick waits up to that
long before it starts: the achieved rate stays well below the requested one
unless the switch interval is lowered too.

Then fills a store with at least a million samples and times perf_snapshot
on it. It reads the count only now and then, since a look holds the sampler
up: the store ends between 1.2 and 2 million samples (measured on a shared
8-core machine), and the line printed gives the count.

A benchmark reports: each slowdown is printed beside its target, and the exit
status is 0 whatever the figures (a loaded machine misses the targets). With
--check it is 1 when a slowdown is above its target.

Run after a build:  python3.14 bench/profiler_overhead.py [--rounds N] [--check]
"""

import argparse
import pathlib
import statistics
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python"))

from coppervantage import _core  # noqa: E402

TARGETS = {5.0: 1.02, 1.0: 1.08}  # interval_ms: the slowdown we accept
FAST_SWITCH = 0.001  # seconds: the lowered switch interval of the last kind
# The kinds of run a round times: (interval_ms or None for no profiler, switch interval in s or None for the default)
KINDS = [(None, None), (5.0, None), (1.0, None), (1.0, FAST_SWITCH)]


# --- the workload: calls a dozen frames deep, arithmetic, dicts and lists ----

def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def tally(words):
    counts = {}
    for word in words:
        counts[word] = counts.get(word, 0) + 1
    return sorted(counts.items(), key=lambda item: (-item[1], item[0]))[:5]


def layer(depth, words):
    if depth == 0:
        return fib(16) + len(tally(words))
    return layer(depth - 1, words)


def workload(repeats=1000):
    words = [f"w{i % 97}" for i in range(2000)]
    total = 0
    for _ in range(repeats):
        total += layer(8, words)
    return total


def timed_run(interval_ms, switch_interval=None):
    default_switch = sys.getswitchinterval()
    if switch_interval is not None:
        sys.setswitchinterval(switch_interval)
    try:
        if interval_ms is not None:
            _core.perf_start(interval_ms=interval_ms)
        started = time.perf_counter()
        workload()
        elapsed = time.perf_counter() - started
        samples = _core.perf_stop()["sample_count"] if interval_ms is not None else 0
    finally:
        sys.setswitchinterval(default_switch)
    return elapsed, samples


def measure_overhead(rounds):
    runs = {kind: [] for kind in KINDS}
    total_samples = {kind: 0 for kind in KINDS}
    timed_run(None)  # warm up caches and the allocator
    for _ in range(rounds):
        for kind in KINDS:
            elapsed, count = timed_run(*kind)
            runs[kind].append(elapsed)
            total_samples[kind] += count
    base = runs[(None, None)]
    switch_ms = sys.getswitchinterval() * 1000
    print(f"workload without profiler:        {min(base) * 1000:8.1f} ms (best of {rounds})")
    ok = True
    for interval_ms, switch in KINDS[1:]:
        kind = (interval_ms, switch)
        ratio = statistics.median(t / b for t, b in zip(runs[kind], base))
        target = TARGETS.get(interval_ms) if switch is None else None
        if target is not None:
            ok &= ratio <= target
        label = f"every {interval_ms:g} ms, switch {(switch * 1000 if switch else switch_ms):g} ms:"
        achieved = total_samples[kind] / sum(runs[kind])
        print(f"profiler {label:25s}{min(runs[kind]) * 1000:8.1f} ms  slowdown {ratio:.3f}x"
              f"{f' (target <= {target}x)' if target else '':20s}"
              f"  samples/s requested {1000 / interval_ms:5.0f}, achieved {achieved:5.0f}")
    print(f"(slowdown: median over {rounds} rounds of each run against the same round's run"
          " without profiler)")
    return ok


# --- perf_snapshot on a store of at least a million samples -------------------

def idle_at_depth(depth, release):
    if depth == 0:
        release.wait()
        return
    idle_at_depth(depth - 1, release)


def fill_store(target, threads=200):
    release = threading.Event()
    idlers = [threading.Thread(target=idle_at_depth, args=(10, release)) for _ in range(threads)]
    for thread in idlers:
        thread.start()
    _core.perf_start(interval_ms=0.1)
    started = time.monotonic()
    count = 0
    while count < target:
        # A snapshot holds the interpreter lock, and with it the sampler, for
        # longer the fuller the store: look rarely, from the rate so far.
        rate = count / (time.monotonic() - started) if count else 0
        time.sleep(0.5 if not rate else max(0.05, (target - count) / rate * 1.05))
        count = _core.perf_snapshot()["sample_count"]
    release.set()
    for thread in idlers:
        thread.join()


def measure_snapshot(target=1_000_000, rounds=3):
    fill_store(target)
    best = float("inf")
    for _ in range(rounds):
        started = time.perf_counter()
        result = _core.perf_snapshot()
        best = min(best, time.perf_counter() - started)
        count, depth = result["sample_count"], sum(map(len, result["stacks"])) / result["sample_count"]
        del result
    _core.perf_reset()
    print(f"perf_snapshot of {count} samples (mean depth {depth:.1f}): {best * 1000:.0f} ms (best of {rounds})")


def positive(text):
    rounds = int(text)
    if rounds < 1:
        raise argparse.ArgumentTypeError(f"rounds must be at least 1, not {rounds}")
    return rounds


def main():
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--rounds", type=positive, default=15,
                        help="interleaved rounds of the four kinds of run (default: 15)")
    parser.add_argument("--check", action="store_true", help="exit with 1 when a slowdown is above its target")
    args = parser.parse_args()
    ok = measure_overhead(args.rounds)
    measure_snapshot()
    if not ok:
        print("slowdown above target")
    return 1 if args.check and not ok else 0


if __name__ == "__main__":
    sys.exit(main())
