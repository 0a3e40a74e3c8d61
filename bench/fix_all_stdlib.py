"""Applies every fix to the standard library and runs CPython's own tests on it.

A fix promises to keep the program's meaning. This checks the promise the way a
user meets it: every fix of every standard-library file is applied at once in
a copy of the runtime, and the interpreter's own test suite is the judge.

    python3.14 bench/fix_all_stdlib.py --testsuite DIR [options]

DIR holds Debian's libpython3.14-testsuite of the runtime's exact version,
unpacked (`dpkg-deb -x`): either the unpacked root or its `test` folder.

What it does:

1. Copies the runtime (the `.python314` tree of this checkout, symlink
   resolved, or `--runtime`) once into a base tree, adds the test suite and
   drops every `__pycache__`. The side trees are hard-link copies of the base,
   so making one costs about a second; a changed file is always unlinked and
   written anew, never written through a link.
2. Analyzes every `.py` file of the standard library with the `_core` of
   `--core` (default: this checkout's `python/` folder) and, in the fixed
   tree, writes each file with all its fixes applied at once. Files are read
   as Python reads them (coding line or BOM, newlines untouched) and written
   back in the same encoding. The `test` package is never fixed: the tests
   are the judge. Files that don't decode or parse are left alone. A fixed
   file that no longer compiles is reported and kept unfixed, so the tests
   still measure the other fixes.
3. Runs `python -m test` on the original tree and on the fixed tree, with
   worker processes (`-j`), a per-module timeout and the same `-u`
   resources on both sides (network and GUI off). Frozen stdlib modules are
   turned off on both sides (PYTHON_FROZEN_MODULES=off), otherwise `os`,
   `_collections_abc` and friends would run their frozen, unfixed code.
   A module that fails only on the fixed tree is run again on both trees to
   weed out flaky tests.
4. Prints the modules that pass on the original and fail on the fixed copy,
   and counts.

The original tree's results are cached in the work folder (the original does
not change), keyed by runtime, test suite and run options; `--rerun` runs only
the modules that failed on the fixed tree last time. `--codes` applies only
fixes of findings with those rule codes, `--tests` runs only those modules,
and `--bisect` finds, for each regressing module, which rule codes' fixes
break it, then which file and which single rewrite (written as a markdown
table to `--attribution` as results come).

A whole run takes minutes: about 15 to 25 on a shared 8-core machine for the
first run (both sides), less once the original's results are cached.
"""
import argparse
import hashlib
import io
import json
import os
import pathlib
import queue
import re
import shutil
import subprocess
import sys
import signal
import threading
import time
import tokenize
from collections import Counter, defaultdict
from concurrent.futures import Future

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
STDLIB = pathlib.Path("usr/lib/python3.14")
PYTHON = pathlib.Path("usr/bin/python3.14")
RESOURCES = "all,-network,-urlfetch,-gui,-audio,-largefile,-cpu"

# --- reading, analyzing and fixing the standard library -------------------

class Source:
    """One stdlib file: its text as Python reads it and its fixable findings."""

    def __init__(self, rel, data, encoding, text, fixes):
        self.rel = rel            # path relative to the runtime's root
        self.data = data          # original bytes
        self.encoding = encoding  # as tokenize detects it ('utf-8-sig' keeps a BOM)
        self.text = text
        self.fixes = fixes        # [(code, fix dict, finding)] in finding order

    def fixed_bytes(self, core, keep):
        """The file with the fixes for which keep(index, code) holds, or None."""
        chosen = [fix for i, (code, fix, _) in enumerate(self.fixes) if keep(self, i, code)]
        if not chosen:
            return None
        return core.apply_fixes(self.text, chosen).encode(self.encoding)


def stdlib_files(root):
    """Relative paths of the stdlib .py files to fix: not the test package."""
    lib = root / STDLIB
    for path in sorted(lib.rglob("*.py")):
        rel = path.relative_to(lib)
        if rel.parts[0] in ("test", "site-packages") or path.is_symlink():
            continue
        yield STDLIB / rel


def read_source(path):
    """(bytes, encoding, text) as Python would read the file, or None."""
    data = path.read_bytes()
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        return data, encoding, data.decode(encoding)
    except (SyntaxError, UnicodeDecodeError, LookupError):
        return None


def analyze(core, root, codes=None):
    """Every stdlib Source with at least one fix (restricted to codes), and skipped paths."""
    sources, skipped = [], []
    for rel in stdlib_files(root):
        read = read_source(root / rel)
        if read is None:
            skipped.append(rel)
            continue
        data, encoding, text = read
        try:
            compile(text, str(rel), "exec", dont_inherit=True)
            findings = core.analyze_code(text)
        except (SyntaxError, ValueError):
            skipped.append(rel)
            continue
        fixes = [(f["code"], f["fix"], f) for f in findings
                 if "fix" in f and (codes is None or f["code"] in codes)]
        if fixes:
            sources.append(Source(rel, data, encoding, text, fixes))
    return sources, skipped


# --- trees ----------------------------------------------------------------

def run_quiet(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


def make_base(work, runtime, testsuite):
    """The pristine runtime plus the test suite, made once per (runtime, suite)."""
    base = work / "base"
    stamp = f"{runtime}\n{testsuite}\n{(runtime / PYTHON).stat().st_mtime_ns}\n"
    if (base / ".stamp").exists() and (base / ".stamp").read_text() == stamp:
        return base
    shutil.rmtree(base, ignore_errors=True)
    run_quiet(["cp", "-a", str(runtime), str(base)])
    run_quiet(["cp", "-a", "--", *[str(p) for p in testsuite.iterdir()], str(base / STDLIB / "test")])
    for cache in list(base.rglob("__pycache__")):
        shutil.rmtree(cache)
    (base / ".stamp").write_text(stamp)
    return base


def make_tree(base, dest, core, sources, keep):
    """A hard-link copy of base with the chosen fixes written; files that broke."""
    shutil.rmtree(dest, ignore_errors=True)
    dest.parent.mkdir(parents=True, exist_ok=True)
    run_quiet(["cp", "-al", str(base), str(dest)])
    broken = []
    for src in sources:
        fixed = src.fixed_bytes(core, keep)
        if fixed is None or fixed == src.data:
            continue
        try:
            compile(fixed, str(src.rel), "exec", dont_inherit=True)
        except (SyntaxError, ValueError) as exc:
            broken.append((src.rel, exc))
            continue
        target = dest / src.rel
        target.unlink()  # never write through the hard link into the base
        target.write_bytes(fixed)
    return broken


# --- running the tests ----------------------------------------------------

def outcome(rc, output):
    """'pass', 'fail', 'env' (passed but changed the environment) or 'skip'."""
    result = re.findall(r"^Result: (.*)$", output, re.M)
    if not result:
        return "fail"  # crashed before the summary
    if "FAILURE" in result[-1] or "INTERRUPTED" in result[-1]:
        return "fail"
    if "ENV CHANGED" in result[-1]:
        return "env"
    if "NO TESTS RAN" in result[-1] or re.search(r"^1 test (skipped|run no tests)", output, re.M):
        return "skip"
    return "pass" if rc == 0 else "fail"


class Runner:
    """Runs test modules one process each, --jobs at a time over all callers.

    One module per process, not regrtest's own workers: those talk to their
    parent in JSON, and a fix that breaks json would fail every module at once.
    """

    def __init__(self, args, durations):
        self.args = args
        self.queue = queue.PriorityQueue()
        self.seq = 0
        self.lock = threading.Lock()
        self.durations = durations  # seconds per module, to start the long ones first
        for _ in range(args.jobs):
            threading.Thread(target=self.work, daemon=True).start()

    def work(self):
        while True:
            _, _, call, future = self.queue.get()
            try:
                future.set_result(call())
            except BaseException as exc:  # handed to whoever waits for the result
                future.set_exception(exc)

    def one(self, tree, module, log):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
        env.update(PYTHON_FROZEN_MODULES="off", NO_COLOR="1", TERM="dumb")
        cmd = [str(tree / PYTHON), "-m", "test", "--timeout", str(self.args.timeout),
               "-u", self.args.resources, module]
        scratch = tree / "scratch" / module
        scratch.mkdir(parents=True, exist_ok=True)
        start = time.monotonic()
        with open(log, "w") as out:
            proc = subprocess.Popen(cmd, cwd=scratch, env=env, stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                rc = proc.wait(self.args.timeout + 60)  # regrtest's own timeout comes first
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                rc = None
        self.durations[module] = time.monotonic() - start
        shutil.rmtree(scratch, ignore_errors=True)
        return "fail" if rc is None else outcome(rc, log.read_text(errors="replace"))

    def run(self, tree, modules, logdir, priority=0):
        """{module: outcome} of each module on tree; lower priority numbers go first."""
        logdir.mkdir(parents=True, exist_ok=True)
        futures = {}
        for m in sorted(modules, key=lambda m: -self.durations.get(m, 0)):
            futures[m] = Future()
            with self.lock:
                self.seq += 1
                item = (priority, self.seq, lambda m=m: self.one(tree, m, logdir / f"{m}.log"), futures[m])
            self.queue.put(item)
        return {m: f.result() for m, f in futures.items()}


def list_tests(tree):
    """Every test module regrtest would run, with the big packages split."""
    out = subprocess.run([str(tree / PYTHON), "-m", "test", "--list-tests"], capture_output=True,
                         text=True, check=True, env={**os.environ, "PYTHON_FROZEN_MODULES": "off"})
    return [line.strip() for line in out.stdout.splitlines() if line.startswith("test")]


def orig_key(runtime, testsuite, args):
    text = json.dumps([str(runtime), str(testsuite), (runtime / PYTHON).stat().st_mtime_ns,
                       args.resources, args.timeout])
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def load_json(path, default):
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return default


def save_json(path, value):
    tmp = path.with_suffix(".tmp")
    tmp.write_text(json.dumps(value, indent=1, sort_keys=True))
    tmp.replace(path)


# --- bisection -------------------------------------------------------------

class Bisector:
    """Finds the fixes that make each module fail, by halving sets of fixes.

    A selection is a set of fix ids (index into sources, index into its fixes).
    Each probe builds a tree with only the selected fixes and runs the modules
    that are still in question; probes of different branches run in parallel.
    """

    def __init__(self, args, base, core, sources, runner):
        self.args, self.base, self.core, self.sources, self.runner = args, base, core, sources, runner
        self.count = 0
        self.lock = threading.Lock()

    def fails(self, selection, modules):
        with self.lock:
            self.count += 1
            n = self.count
        dest = self.args.work / "trees" / f"probe{n}"
        index = {id(s): k for k, s in enumerate(self.sources)}
        make_tree(self.base, dest, self.core, self.sources,
                  lambda src, i, code: (index[id(src)], i) in selection)
        try:
            got = self.runner.run(dest, modules, self.args.work / "logs" / f"probe{n}")
        finally:
            shutil.rmtree(dest, ignore_errors=True)
        return {m for m in modules if got.get(m) == "fail"}

    def find(self, base_sel, groups, modules):
        """{module: [group keys]}: groups whose fixes, on top of base_sel, break it.

        groups is a list of (key, set of fix ids); every module fails with all
        of them applied on top of base_sel. A module that fails with either
        half gets the culprits of that half (of both, when both break it); one
        that needs fixes from both halves gets a culprit from each.
        """
        if len(groups) == 1:
            return {m: [groups[0][0]] for m in modules}
        half = len(groups) // 2
        a, b = groups[:half], groups[half:]
        sel_a = base_sel.union(*(s for _, s in a))
        sel_b = base_sel.union(*(s for _, s in b))
        fa, fb = parallel(lambda: self.fails(sel_a, modules), lambda: self.fails(sel_b, modules))
        result = defaultdict(list)
        jobs = []
        if fa:
            jobs.append(lambda: self.find(base_sel, a, fa))
        if fb:
            jobs.append(lambda: self.find(base_sel, b, fb))
        both = modules - fa - fb
        if both:
            def combined():
                in_a = self.find(sel_b, a, both)
                out = defaultdict(list)
                for m, keys in in_a.items():
                    out[m] += keys
                # given the culprits in a, which of b are needed
                by_keys = defaultdict(set)
                for m, keys in in_a.items():
                    by_keys[tuple(keys)].add(m)
                for keys, mods in by_keys.items():
                    sel = base_sel.union(*(s for k, s in a if k in keys))
                    if self.fails(sel, mods) == mods:  # a alone suffices after all (flaky)
                        continue
                    for m, more in self.find(sel, b, mods).items():
                        out[m] += more
                return out
            jobs.append(combined)
        for part in parallel(*jobs):
            for m, keys in part.items():
                result[m] += [k for k in keys if k not in result[m]]
        return dict(result)


def parallel(*funcs):
    """Runs funcs in threads; their results in order (re-raises the first error)."""
    results = [None] * len(funcs)
    errors = []

    def run(i, f):
        try:
            results[i] = f()
        except BaseException as exc:  # handed to the caller below
            errors.append(exc)
    threads = [threading.Thread(target=run, args=(i, f)) for i, f in enumerate(funcs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def describe_fix(src, i):
    code, fix, finding = src.fixes[i]
    raw = src.text.encode("utf-8")
    old = raw[fix["start"]:fix["end"]].decode("utf-8", "replace")
    clip = lambda s: (s if len(s) <= 60 else s[:57] + "...").replace("\n", "\\n").replace("|", "\\|")
    return f"line {finding['line'] + 1}: `{clip(old)}` → `{clip(fix['replacement'])}`"


class Attribution:
    """The markdown table of module → rule codes → file and rewrite, kept on disk."""

    def __init__(self, path, header):
        self.path, self.header = path, header
        self.rows = {}
        self.lock = threading.Lock()

    def set(self, module, codes=None, where=None):
        with self.lock:
            row = self.rows.setdefault(module, {"codes": "(bisecting)", "where": ""})
            if codes is not None:
                row["codes"] = codes
            if where is not None:
                row["where"] = where
            self.write()

    def write(self):
        if self.path is None:
            return
        lines = [self.header, "", "| test module | rule code(s) | file / rewrite |", "| --- | --- | --- |"]
        for m in sorted(self.rows):
            r = self.rows[m]
            lines.append(f"| {m} | {r['codes']} | {r['where']} |")
        tmp = self.path.with_suffix(".tmp")
        tmp.write_text("\n".join(lines) + "\n")
        tmp.replace(self.path)


def bisect(args, base, core, sources, regressions, runner, attribution):
    bis = Bisector(args, base, core, sources, runner)
    by_code = defaultdict(set)
    for k, src in enumerate(sources):
        for i, (code, _, _) in enumerate(src.fixes):
            by_code[code].add((k, i))
    groups = sorted(by_code.items())
    for m in regressions:
        attribution.set(m)
    modules = set(regressions)
    culprits = bis.find(frozenset(), groups, modules)
    for m in modules - set(culprits):
        attribution.set(m, codes="(not reproduced)")
    for m, codes in culprits.items():
        attribution.set(m, codes=", ".join(codes), where="(bisecting files)" if args.bisect_files else "")
    print_progress(f"rule codes found after {bis.count} probes")
    if not args.bisect_files:
        return culprits
    # Per (module, code): which file, then which single rewrite.
    def narrow(m, codes):
        wheres = []
        for code in codes:
            rest = frozenset().union(*(by_code[c] for c in codes if c != code))
            files = defaultdict(set)
            for k, i in by_code[code]:
                files[k].add((k, i))
            file_groups = sorted(files.items(), key=lambda kv: str(sources[kv[0]].rel))
            found = bis.find(rest, file_groups, {m}).get(m, [])
            for k in found:
                fix_groups = [((k, i), {(k, i)}) for _, i in sorted(files[k])]
                others = rest | (by_code[code] - files[k])
                single = bis.find(frozenset(others), fix_groups, {m}).get(m, [])
                rel = sources[k].rel.relative_to(STDLIB)
                shown = "; ".join(describe_fix(sources[k], i) for _, i in single[:3])
                wheres.append(f"{code}: `{rel}` {shown}")
                attribution.set(m, where="<br>".join(wheres))
            if not found:
                wheres.append(f"{code}: (several files together)")
                attribution.set(m, where="<br>".join(wheres))
        return m

    parallel(*[(lambda m=m, c=c: narrow(m, c)) for m, c in culprits.items()])
    print_progress(f"files found after {bis.count} probes")
    return culprits


# --- main -----------------------------------------------------------------

START = time.monotonic()


def print_progress(text):
    print(f"[{time.monotonic() - START:7.1f}s] {text}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--testsuite", type=pathlib.Path, required=True,
                        help="unpacked libpython3.14-testsuite (its root or its test folder)")
    parser.add_argument("--core", type=pathlib.Path, default=CHECKOUT / "python",
                        help="folder holding the coppervantage package to use (default: %(default)s)")
    parser.add_argument("--runtime", type=pathlib.Path, default=CHECKOUT / ".python314",
                        help="the runtime to copy (default: %(default)s)")
    parser.add_argument("--work", type=pathlib.Path, default=CHECKOUT / "build" / "fix-all",
                        help="trees, logs and cached results (default: %(default)s)")
    parser.add_argument("--codes", help="comma-separated rule codes: apply only their fixes")
    parser.add_argument("--tests", nargs="+", help="run only these test modules")
    parser.add_argument("--rerun", action="store_true",
                        help="run only the modules that failed on the fixed tree last time")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="test workers at a time (%(default)s)")
    parser.add_argument("--timeout", type=int, default=400, help="seconds per test module (%(default)s)")
    parser.add_argument("-u", "--resources", default=RESOURCES, help="regrtest -u (%(default)s)")
    parser.add_argument("--bisect", action="store_true",
                        help="find the rule codes whose fixes break each regressing module")
    parser.add_argument("--bisect-files", action="store_true",
                        help="with --bisect, also the file and the single rewrite")
    parser.add_argument("--attribution", type=pathlib.Path, help="markdown table written as bisection goes")
    parser.add_argument("--json", type=pathlib.Path, help="write the results here as JSON")
    args = parser.parse_args()
    args.bisect = args.bisect or args.bisect_files
    args.work = args.work.resolve()
    args.work.mkdir(parents=True, exist_ok=True)
    runtime = args.runtime.resolve()
    testsuite = args.testsuite.resolve()
    if (testsuite / STDLIB / "test").is_dir():
        testsuite = testsuite / STDLIB / "test"
    if not (testsuite / "test_grammar.py").exists():
        parser.error(f"{args.testsuite} holds no CPython test suite")
    sys.path.insert(0, str(args.core.resolve()))
    from coppervantage import _core as core
    codes = set(args.codes.split(",")) if args.codes else None

    print_progress(f"core {core.__file__}")
    base = make_base(args.work, runtime, testsuite)
    print_progress(f"base tree {base}")
    sources, skipped = analyze(core, base, codes)
    n_fixes = Counter(code for s in sources for code, _, _ in s.fixes)
    print_progress(f"{sum(n_fixes.values())} fixes in {len(sources)} files "
                   f"({len(skipped)} files skipped: don't decode or parse)")
    fixed_tree = args.work / "trees" / "fixed"
    broken = make_tree(base, fixed_tree, core, sources, lambda src, i, code: True)
    for rel, exc in broken:
        print(f"DOES NOT COMPILE after fixes (kept unfixed): {rel}: {exc}")
    print_progress(f"fixed tree {fixed_tree}")

    # The original's results are cached: it does not change.
    cache_path = args.work / "orig-results.json"
    cache = load_json(cache_path, {})
    key = orig_key(runtime, testsuite, args)
    orig = cache.setdefault(key, {})
    durations = load_json(args.work / "durations.json", {})
    runner = Runner(args, durations)
    orig_tree = args.work / "trees" / "orig"
    if not orig_tree.exists():
        make_tree(base, orig_tree, core, [], None)
    last_path = args.work / "fixed-results.json"
    tests = args.tests or list_tests(orig_tree)
    if args.rerun:
        last = load_json(last_path, {}).get("results", {})
        tests = sorted(m for m, r in last.items() if r in ("fail", "flaky"))
        print_progress(f"rerunning {len(tests)} modules that failed last time")

    # The fixed side first: only a module that fails there needs the original
    # now; the rest of the original runs after, for the counts, behind any bisection.
    print_progress(f"running {len(tests)} test modules on the fixed tree, {args.jobs} at a time")
    fixed = runner.run(fixed_tree, tests, args.work / "logs" / "fixed")
    failing = [m for m in tests if fixed[m] == "fail"]
    print_progress(f"{len(failing)} fail on the fixed tree; running them on the original")
    orig.update(runner.run(orig_tree, [m for m in failing if m not in orig], args.work / "logs" / "orig"))
    save_json(cache_path, cache)

    # A module that fails only on the fixed tree runs again on both, to leave flaky ones out.
    candidates = sorted(m for m in failing if orig.get(m) == "pass")
    flaky, regressions = [], []
    if candidates:
        print_progress(f"{len(candidates)} candidates; running them again on both trees")
        again_orig, again_fixed = parallel(
            lambda: runner.run(orig_tree, candidates, args.work / "logs" / "orig-again"),
            lambda: runner.run(fixed_tree, candidates, args.work / "logs" / "fixed-again"))
        flaky = [m for m in candidates if again_fixed[m] != "fail" or again_orig[m] != "pass"]
        regressions = [m for m in candidates if m not in flaky]
    for m in flaky:
        fixed[m] = "flaky"
    save_json(last_path, {"codes": args.codes, "results": fixed})
    print_progress(f"{len(regressions)} regressions: {' '.join(regressions)}")

    attribution = None
    if args.bisect and regressions:
        header = (f"# Which fixes break which CPython test modules after fix-all\n\n"
                  f"core: `{core.__file__}`; {len(regressions)} regressing modules; "
                  f"updated as bisection goes.")
        attribution = Attribution(args.attribution, header)
        for m in regressions:
            attribution.set(m)
        print_progress(f"bisecting {len(regressions)} modules over {len(n_fixes)} rule codes")
    rest = [m for m in tests if m not in orig]
    _, orig_rest = parallel(
        lambda: attribution and bisect(args, base, core, sources, regressions, runner, attribution),
        lambda: runner.run(orig_tree, rest, args.work / "logs" / "orig", priority=1))
    orig.update(orig_rest)
    save_json(cache_path, cache)
    save_json(args.work / "durations.json", durations)

    count = Counter(orig[m] for m in tests)
    passing = [m for m in tests if orig[m] == "pass"]
    envs = sorted(m for m in passing if fixed.get(m) == "env")
    print()
    print(f"original: {len(tests)} test modules: " + ", ".join(f"{n} {k}" for k, n in sorted(count.items())))
    print(f"fixed copy: {sum(n_fixes.values())} fixes in {len(sources)} files"
          f"{'' if codes is None else ' (only ' + ','.join(sorted(codes)) + ')'}; "
          f"{len(broken)} fixed files did not compile")
    print(f"REGRESSIONS: {len(regressions)} of {len(passing)} modules that pass on the original "
          f"fail on the fixed copy")
    for m in regressions:
        print(f"    {m}")
    if flaky:
        print(f"not counted, passed when run again: {' '.join(flaky)}")
    if envs:
        print(f"passed but changed the environment on the fixed copy: {' '.join(envs)}")
    if args.json:
        save_json(args.json, {"regressions": regressions, "flaky": flaky, "env_changed": envs,
                              "broken": [str(r) for r, _ in broken], "original": orig, "fixed": fixed,
                              "fixes": dict(n_fixes)})
    if attribution:
        print()
        for m in regressions:
            r = attribution.rows.get(m, {})
            print(f"{m}: {r.get('codes', '')}  {r.get('where', '')}")
    print_progress("done")


if __name__ == "__main__":
    main()
