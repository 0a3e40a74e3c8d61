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
   drops every `__pycache__`. The trees it runs are hard-link copies of the
   base, so making one costs about a second; a changed file is always
   unlinked and written anew, never written through a link.
2. Analyzes every `.py` file of the standard library with the `_core` of
   `--core` (default: this checkout's `python/` folder) and, in the fixed
   tree, writes each file with all its fixes applied at once. Files are read
   as Python reads them (coding line or BOM, newlines untouched) and written
   back in the same encoding. The `test` package is never fixed: the tests
   are the judge. Files that don't decode or parse are left alone. A fixed
   file that no longer compiles is reported and kept unfixed, so the tests
   still measure the other fixes.
3. Runs each test module (as `python -m test` lists them, big packages
   split) in a process of its own, `--jobs` at a time, with a timeout and
   the same `-u` resources on both sides (network and GUI off). Frozen
   stdlib modules are turned off on both sides (PYTHON_FROZEN_MODULES=off):
   otherwise `os`, `_collections_abc` and friends run their frozen, unfixed
   code. The fixed tree runs first; a module that fails there runs on the
   original at once, and one that fails only on the fixed tree runs again on
   both, to leave flaky tests out.
4. Prints the modules that pass on the original and fail on the fixed copy,
   and counts.

The original's results are cached in the work folder (the original does not
change), keyed by runtime, test suite and run options; `--rerun` runs only
the modules that failed on the fixed tree last time. `--codes` applies only
the fixes of findings with those rule codes (`--skip-codes`: all but those),
`--tests` runs only those modules. `--bisect` finds, for each regressing
module, the rule codes whose fixes break it, and `--bisect-files` then the
file and the single rewrite, by halving sets of fixes; `--attribution` keeps
a markdown table of them up to date as results come.

`--site DIR --packages A,B --tests ...` does the same for third-party
packages in a site folder (an unpacked Debian package's `dist-packages` will
do), judged by their own test files under pytest (or `--runner unittest`),
one process per test file; `--path` adds what those tests need, unfixed, and
`--pytest-args` passes more options (`-m 'not slow'`). Their tests are never
fixed (`test`, `tests` and `testsuite` folders, `test_*.py`, `*_test.py`,
`conftest.py`). The original runs first, and a test file counts as a
regression only where a test fails on the fixed copy that does not fail on
the original: packages run on a newer Python than they were made for have
failures of their own. The regressing tests are listed one by one.

It takes minutes: on a shared 8-core machine about half an hour for a first
stdlib run, a few minutes for `--rerun`, and bisection adds some more.
"""
import argparse
import hashlib
import io
import json
import os
import pathlib
import queue
import re
import shlex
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
TEST_DIRS = {"test", "tests", "testsuite"}  # of third-party packages: never fixed
RESOURCES = "all,-network,-urlfetch,-gui,-audio,-largefile,-cpu"

# --- reading, analyzing and fixing files ----------------------------------

class Source:
    """One file to fix: its text as Python reads it and its fixable findings."""

    def __init__(self, rel, data, encoding, text, fixes):
        self.rel = rel            # path relative to the tree's root
        self.shown = rel.relative_to(STDLIB) if rel.is_relative_to(STDLIB) else rel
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


def read_source(path):
    """(bytes, encoding, text) as Python would read the file, or None."""
    data = path.read_bytes()
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        return data, encoding, data.decode(encoding)
    except (SyntaxError, UnicodeDecodeError, LookupError):
        return None


def analyze(core, root, rels, codes=None, skip=()):
    """Every Source with at least one fix (of codes, not of skip), and skipped paths."""
    sources, skipped = [], []
    for rel in rels:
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
                 if "fix" in f and (codes is None or f["code"] in codes) and f["code"] not in skip]
        if fixes:
            sources.append(Source(rel, data, encoding, text, fixes))
    return sources, skipped


# --- trees ----------------------------------------------------------------

def run_quiet(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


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


# --- what is fixed and tested ---------------------------------------------

class Stdlib:
    """The runtime's standard library, judged by CPython's test suite (regrtest)."""

    def __init__(self, args, runtime, testsuite):
        self.args, self.runtime, self.testsuite = args, runtime, testsuite

    def key(self):
        return [str(self.runtime), str(self.testsuite), (self.runtime / PYTHON).stat().st_mtime_ns,
                self.args.resources, self.args.timeout]

    def fill_base(self, base):
        run_quiet(["cp", "-a", str(self.runtime), str(base)])
        run_quiet(["cp", "-a", "--", *[str(p) for p in self.testsuite.iterdir()],
                   str(base / STDLIB / "test")])

    def files(self, base):
        """The stdlib .py files to fix: not the test package."""
        lib = base / STDLIB
        for path in sorted(lib.rglob("*.py")):
            rel = path.relative_to(lib)
            if rel.parts[0] in ("test", "site-packages") or path.is_symlink():
                continue
            yield STDLIB / rel

    def tests(self, tree):
        """Every test module regrtest would run, with the big packages split."""
        out = subprocess.run([str(tree / PYTHON), "-m", "test", "--list-tests"], capture_output=True,
                             text=True, check=True, env={**os.environ, "PYTHON_FROZEN_MODULES": "off"})
        return [line.strip() for line in out.stdout.splitlines() if line.startswith("test")]

    def command(self, tree, test, timeout):
        # Frozen modules off: else os, _collections_abc and friends run unfixed code.
        return ([str(tree / PYTHON), "-m", "test", "--timeout", str(timeout),
                 "-u", self.args.resources, test], {"PYTHON_FROZEN_MODULES": "off"})

    @staticmethod
    def judge(rc, output, test=None):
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


class SitePackages:
    """Third-party packages in a site folder, judged by their own test files (pytest or unittest).

    The tree is a copy of the site folder, put on PYTHONPATH of the runtime.
    The tests are never fixed: `test`, `tests` and `testsuite` folders,
    `test_*.py`, `*_test.py` and `conftest.py`. A test file is judged test by test: it fails only where a
    test fails (or the file no longer runs) that does not fail on the
    original, since a package run on a newer Python than it was made for has
    failing tests of its own.
    """

    def __init__(self, args, runtime, site, packages, tests, path):
        self.args, self.runtime, self.site = args, runtime, site
        self.packages, self.test_args, self.path = packages, tests, path
        self.pytest_args = shlex.split(args.pytest_args)

    def key(self):
        return [str(self.runtime), str(self.site), self.packages, self.args.timeout,
                list(map(str, self.path)), self.args.runner, self.pytest_args]

    def fill_base(self, base):
        base.mkdir(parents=True)
        run_quiet(["cp", "-a", "--", *[str(self.site / p) for p in self.packages], str(base)])

    def files(self, base):
        for package in self.packages:
            for path in sorted((base / package).rglob("*.py")):
                rel = path.relative_to(base)
                if not TEST_DIRS & set(rel.parts) and not is_test_file(path) and not path.is_symlink():
                    yield rel

    def tests(self, tree):
        """The test files named, folders expanded to the test files pytest would collect."""
        found = []
        for name in self.test_args:
            path = tree / name
            files = (sorted(f for f in path.rglob("*.py") if is_test_file(f) and f.name != "conftest.py")
                     if path.is_dir() else [path])
            found += [str(f.relative_to(tree)) for f in files]
        return found

    def command(self, tree, test, timeout):
        env = {"PYTHONPATH": os.pathsep.join(map(str, [tree, *self.path]))}
        python = str(self.runtime / PYTHON)
        if self.args.runner == "unittest":
            return [python, "-m", "unittest", test.removesuffix(".py").replace("/", ".")], env
        # The tree as rootdir: test ids read the same on every tree, and the
        # packages' own conftest.py files are loaded.
        return ([python, "-m", "pytest", "-q", "-rfE", "-p", "no:cacheprovider",
                 "--rootdir", str(tree), *self.pytest_args, str(tree / test)], env)

    @staticmethod
    def failed(output):
        """The ids of the tests that failed or errored: pytest's short summary or unittest's report.

        pytest shows them relative to the folder the test ran in, two levels
        below the tree.
        """
        found = re.findall(r"^(?:FAILED|ERROR|FAIL:|ERROR:) (.+?)(?: - .*)?$", output, re.M)
        return {re.sub(r"^(\.\./)+", "", t) for t in found}

    def known(self, test):
        """The tests of a file that fail on the original (in any run of it)."""
        found = set()
        for run in ("orig", "orig-again"):
            log = self.args.work / "logs" / run / log_name(test)
            if log.exists():
                found |= self.failed(log.read_text(errors="replace"))
        return found

    def new_failures(self, test, output):
        return sorted(self.failed(output) - self.known(test))

    def judge(self, rc, output, test):
        # 1: some tests failed, which counts only where they pass on the original.
        if rc == 1 and self.failed(output):
            return "fail" if self.new_failures(test, output) else "pass"
        return {0: "pass", 5: "skip"}.get(rc, "fail")


def is_test_file(path):
    return path.name.startswith("test_") or path.name.endswith("_test.py") or path.name == "conftest.py"


def log_name(test):
    return test.replace("/", "_") + ".log"


def make_base(work, setup):
    """The pristine tree the others are hard-link copies of, made once per setup."""
    base = work / "base"
    stamp = json.dumps(setup.key())
    if (base / ".stamp").exists() and (base / ".stamp").read_text() == stamp:
        return base
    shutil.rmtree(base, ignore_errors=True)
    setup.fill_base(base)
    for cache in list(base.rglob("__pycache__")):
        shutil.rmtree(cache)
    (base / ".stamp").write_text(stamp)
    return base


# --- running the tests ----------------------------------------------------

class Runner:
    """Runs test modules one process each, --jobs at a time over all callers.

    One module per process, not regrtest's own workers: those talk to their
    parent in JSON, and a fix that breaks json would fail every module at once.
    """

    def __init__(self, args, setup, durations):
        self.args, self.setup = args, setup
        self.queue = queue.PriorityQueue()
        self.seq = 0
        self.lock = threading.Lock()
        self.durations = durations  # seconds per module, to start the long ones first
        self.live = set()  # process groups running now, ended by stop()
        self.stopped = False
        for _ in range(args.jobs):
            threading.Thread(target=self.work, daemon=True).start()

    def work(self):
        while True:
            _, _, call, future = self.queue.get()
            try:
                future.set_result(call())
            except BaseException as exc:  # handed to whoever waits for the result
                future.set_exception(exc)

    def one(self, tree, module, log, timeout):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
        cmd, more = self.setup.command(tree, module, timeout)
        env.update(more, NO_COLOR="1", TERM="dumb")
        scratch = tree / "scratch" / module.replace("/", "_")
        scratch.mkdir(parents=True, exist_ok=True)
        start = time.monotonic()
        with open(log, "w") as out:
            with self.lock:
                if self.stopped:
                    return "fail"
                proc = subprocess.Popen(cmd, cwd=scratch, env=env, stdout=out, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
                self.live.add(proc.pid)
            try:
                rc = proc.wait(timeout + 60)  # regrtest's own timeout comes first
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                rc = None
            finally:
                # The group's leftovers too: a test that exits on its own timeout
                # leaves its child processes behind.
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.live.discard(proc.pid)
        if tree.name == "orig":
            self.durations[module] = time.monotonic() - start
        shutil.rmtree(scratch, ignore_errors=True)
        return "fail" if rc is None else self.setup.judge(rc, log.read_text(errors="replace"), module)

    def stop(self):
        """Ends every test process still running, with its children, and starts no more."""
        with self.lock:
            self.stopped = True
        for pid in list(self.live):
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def timeout(self, module, short):
        """--timeout; short: a few times what the module took on the original, at least 60 s.

        Bisection probes are short: a fix that makes a module hang would
        otherwise cost the whole timeout at every step.
        """
        took = self.durations.get(module)
        if not short or took is None:
            return self.args.timeout
        return int(min(self.args.timeout, max(60, 4 * took)))

    def submit(self, tree, module, logdir, priority=0, short=False, then=None):
        """A Future of the module's outcome on tree; lower priority numbers go first.

        then(module, outcome) runs before the Future is done.
        """
        logdir.mkdir(parents=True, exist_ok=True)
        log = logdir / log_name(module)
        future = Future()

        def call():
            result = self.one(tree, module, log, timeout)
            if then:
                then(module, result)
            return result
        with self.lock:
            self.seq += 1
            timeout = self.timeout(module, short)
            self.queue.put((priority, self.seq, call, future))
        return future

    def run(self, tree, modules, logdir, priority=0, then=None, short=False):
        """{module: outcome} of each module on tree; then(module, outcome) as each ends."""
        futures = {}
        for m in sorted(modules, key=lambda m: -self.durations.get(m, 0)):
            # Probes of quick modules first: a slow one must not hold them up.
            rank = 0 if self.durations.get(m, 0) < 15 else 1 if self.durations.get(m, 0) < 60 else 2
            futures[m] = self.submit(tree, m, logdir, rank if short else priority, short, then)
        return {m: f.result() for m, f in futures.items()}


def logged_seconds(text):
    """How long a logged run said it took (regrtest or pytest), or None."""
    m = re.search(r"^Total duration: (.*)$", text, re.M)
    if m:
        units = {"hour": 3600, "min": 60, "sec": 1, "ms": 0.001}
        return sum(float(n) * units[u] for n, u in re.findall(r"([\d.]+) (hour|min|sec|ms)", m[1]))
    m = re.search(r"\bin ([\d.]+)s(?: \([^)]*\))?(?: =+)?$", text, re.M)
    return float(m[1]) if m else None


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
        # Probe outcomes are kept, so that a bisection run again (stopped, or
        # with more modules) repeats only the probes it has not made yet.
        fixes = [(str(s.rel), [(code, fix) for code, fix, _ in s.fixes]) for s in sources]
        self.salt = json.dumps([core.__file__, os.stat(core.__file__).st_mtime_ns, fixes])
        self.cache_path = args.work / "probe-results.json"
        self.cache = load_json(self.cache_path, {})

    def fails(self, selection, modules):
        key = hashlib.sha256((self.salt + repr(sorted(selection))).encode()).hexdigest()
        with self.lock:
            known = self.cache.setdefault(key, {})
            todo = set(modules) - set(known)
            if todo:
                self.count += 1
                n = self.count
        if todo:
            name = f"probe{n}-{os.getpid()}"  # runs may share a work folder
            dest = self.args.work / "trees" / name
            index = {id(s): k for k, s in enumerate(self.sources)}
            make_tree(self.base, dest, self.core, self.sources,
                      lambda src, i, code: (index[id(src)], i) in selection)
            try:
                got = self.runner.run(dest, todo, self.args.work / "logs" / name, short=True)
            finally:
                shutil.rmtree(dest, ignore_errors=True)
            with self.lock:
                known.update(got)
                save_json(self.cache_path, self.cache)
        return {m for m in modules if known.get(m) == "fail"}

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
    threads = [threading.Thread(target=run, args=(i, f), daemon=True) for i, f in enumerate(funcs)]
    for t in threads:
        t.start()
    for t in threads:
        while t.is_alive():
            t.join(0.5)  # in short waits, so that a signal can end the main thread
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
            row = self.rows.setdefault(module, {"codes": "", "where": ""})
            if codes is not None:
                row["codes"] = codes
            if where is not None:
                row["where"] = where
            self.write()

    def drop(self, module):
        with self.lock:
            self.rows.pop(module, None)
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
    """Fills attribution: the codes, then the files and rewrites, that break each module.

    Modules are bisected in groups of like duration, so that the quick ones
    are not held up at every step by a module that takes minutes (or hangs).
    """
    bis = Bisector(args, base, core, sources, runner)
    by_code = defaultdict(set)
    for k, src in enumerate(sources):
        for i, (code, _, _) in enumerate(src.fixes):
            by_code[code].add((k, i))

    def culprits_alone_or_together(base_sel, culprits, groups, m):
        """The base to narrow each culprit on: alone if it breaks m alone, else with the others."""
        chosen = dict(groups)
        for key in culprits:
            others = base_sel.union(*(chosen[k] for k in culprits if k != key))
            alone = len(culprits) == 1 or m in bis.fails(base_sel | chosen[key], {m})
            yield key, base_sel if alone else others

    def narrow(m, codes):
        """Which file of each code, then which single rewrites, break m."""
        wheres = []
        for code, rest in culprits_alone_or_together(frozenset(), codes, by_code.items(), m):
            files = defaultdict(set)
            for k, i in by_code[code]:
                files[k].add((k, i))
            file_groups = sorted(files.items(), key=lambda kv: str(sources[kv[0]].rel))
            found = bis.find(rest, file_groups, {m}).get(m, [])
            for k, within in culprits_alone_or_together(rest, found, file_groups, m):
                fix_groups = [((k, i), {(k, i)}) for _, i in sorted(files[k])]
                single = bis.find(within, fix_groups, {m}).get(m, [])
                shown = "; ".join(describe_fix(sources[k], i) for _, i in single[:3])
                more = f" and {len(single) - 3} more" if len(single) > 3 else ""
                wheres.append(f"{code}: `{sources[k].shown}` {shown}{more}")
                attribution.set(m, where="<br>".join(wheres))
            if not found:
                wheres.append(f"{code}: (no single file)")
                attribution.set(m, where="<br>".join(wheres))

    def bucket(modules):
        culprits = bis.find(frozenset(), sorted(by_code.items()), modules)
        for m in modules - set(culprits):
            attribution.set(m, codes="(not reproduced)")
        for m, codes in culprits.items():
            attribution.set(m, codes=", ".join(codes), where="(bisecting files)" if args.bisect_files else "")
        print_progress(f"rule codes found for {len(modules)} modules ({bis.count} probes so far)")
        if args.bisect_files:
            parallel(*[(lambda m=m, c=c: narrow(m, c)) for m, c in culprits.items()])
            print_progress(f"files found for {len(modules)} modules ({bis.count} probes so far)")

    buckets = defaultdict(set)
    for m in regressions:
        took = runner.durations.get(m, 0)
        buckets[0 if took < 15 else 1 if took < 60 else 2].add(m)
    parallel(*[(lambda b=b: bucket(b)) for b in buckets.values()])


# --- main -----------------------------------------------------------------

START = time.monotonic()


def print_progress(text):
    print(f"[{time.monotonic() - START:7.1f}s] {text}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--testsuite", type=pathlib.Path,
                        help="unpacked libpython3.14-testsuite (its root or its test folder)")
    parser.add_argument("--site", type=pathlib.Path,
                        help="instead of the stdlib: a folder of third-party packages (see --packages)")
    parser.add_argument("--packages", default="sympy,mpmath",
                        help="with --site: the packages to fix, comma-separated (%(default)s)")
    parser.add_argument("--path", type=pathlib.Path, action="append", default=[],
                        help="with --site: a folder of what the tests need, put on PYTHONPATH unfixed")
    parser.add_argument("--runner", choices=["pytest", "unittest"], default="pytest",
                        help="with --site: what runs each test file (%(default)s)")
    parser.add_argument("--pytest-args", default="",
                        help="with --site: more pytest arguments, one string (e.g. \"-m 'not slow'\")")
    parser.add_argument("--core", type=pathlib.Path, default=CHECKOUT / "python",
                        help="folder holding the coppervantage package to use (default: %(default)s)")
    parser.add_argument("--runtime", type=pathlib.Path, default=CHECKOUT / ".python314",
                        help="the runtime to copy (default: %(default)s)")
    parser.add_argument("--work", type=pathlib.Path,
                        help="trees, logs and cached results (default: build/fix-all/stdlib "
                             "or build/fix-all/site in this checkout)")
    parser.add_argument("--codes", help="comma-separated rule codes: apply only their fixes")
    parser.add_argument("--skip-codes", help="comma-separated rule codes: apply all fixes but theirs")
    parser.add_argument("--tests", nargs="+",
                        help="run only these test modules (with --site: test files or folders, "
                             "relative to the site folder; required)")
    parser.add_argument("--rerun", action="store_true",
                        help="run only the modules that failed on the fixed tree last time")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="test workers at a time (%(default)s)")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per test module (%(default)s)")
    parser.add_argument("-u", "--resources", default=RESOURCES, help="regrtest -u (%(default)s)")
    parser.add_argument("--bisect", action="store_true",
                        help="find the rule codes whose fixes break each regressing module")
    parser.add_argument("--bisect-last", action="store_true",
                        help="bisect the last run's regressions without running the tests first")
    parser.add_argument("--bisect-files", action="store_true",
                        help="with --bisect, also the file and the single rewrite")
    parser.add_argument("--attribution", type=pathlib.Path, help="markdown table written as bisection goes")
    parser.add_argument("--json", type=pathlib.Path, help="write the results here as JSON")
    args = parser.parse_args()
    args.bisect = args.bisect or args.bisect_files or args.bisect_last
    args.work = (args.work or CHECKOUT / "build" / "fix-all" / ("site" if args.site else "stdlib")).resolve()
    args.work.mkdir(parents=True, exist_ok=True)
    runtime = args.runtime.resolve()
    if args.site:
        if not args.tests:
            parser.error("--site needs --tests")
        setup = SitePackages(args, runtime, args.site.resolve(), args.packages.split(","), args.tests,
                             [p.resolve() for p in args.path])
    else:
        if not args.testsuite:
            parser.error("--testsuite or --site is needed")
        testsuite = args.testsuite.resolve()
        if (testsuite / STDLIB / "test").is_dir():
            testsuite = testsuite / STDLIB / "test"
        if not (testsuite / "test_grammar.py").exists():
            parser.error(f"{args.testsuite} holds no CPython test suite")
        setup = Stdlib(args, runtime, testsuite)
    sys.path.insert(0, str(args.core.resolve()))
    from coppervantage import _core as core
    codes = set(args.codes.split(",")) if args.codes else None
    skip = set(args.skip_codes.split(",")) if args.skip_codes else set()

    print_progress(f"core {core.__file__}")
    base = make_base(args.work, setup)
    print_progress(f"base tree {base}")
    sources, skipped = analyze(core, base, setup.files(base), codes, skip)
    n_fixes = Counter(code for s in sources for code, _, _ in s.fixes)
    print_progress(f"{sum(n_fixes.values())} fixes in {len(sources)} files "
                   f"({len(skipped)} files skipped: don't decode or parse)")
    fixed_tree = args.work / "trees" / "fixed"
    broken = make_tree(base, fixed_tree, core, sources, lambda src, i, code: True)
    for rel, exc in broken:
        print(f"DOES NOT COMPILE after fixes (kept unfixed): {rel}: {exc}")
    print_progress(f"fixed tree {fixed_tree}")

    durations = load_json(args.work / "durations.json", {})
    runner = Runner(args, setup, durations)
    try:
        measure(args, setup, core, base, sources, broken, fixed_tree, n_fixes, codes, skip, runner, durations)
    finally:
        runner.stop()


def measure(args, setup, core, base, sources, broken, fixed_tree, n_fixes, codes, skip, runner, durations):
    """Runs the tests on both trees, prints the regressions, and bisects them if asked."""
    # The original's results are cached: it does not change.
    cache_path = args.work / "orig-results.json"
    cache = load_json(cache_path, {})
    key = hashlib.sha256(json.dumps(setup.key()).encode()).hexdigest()[:16]
    orig = cache.setdefault(key, {})
    orig_tree = args.work / "trees" / "orig"
    if not orig_tree.exists():
        make_tree(base, orig_tree, core, [], None)
    last_path = args.work / "fixed-results.json"
    tests = setup.tests(orig_tree) if args.site or not args.tests else args.tests
    for m in set(tests) | set(load_json(last_path, {}).get("results", {})):
        # durations from an earlier run that ended before saving them
        log = args.work / "logs" / "orig" / log_name(m)
        if m not in durations and log.exists() and (took := logged_seconds(log.read_text(errors="replace"))):
            durations[m] = took
        # and results of the original from such a run, where its log is complete
        if m not in orig and log.exists() and isinstance(setup, Stdlib):
            text = log.read_text(errors="replace")
            if re.search(r"^Result: ", text, re.M):
                orig[m] = setup.judge(0, text)
    if args.site and not args.bisect_last:
        # The original first: a test file is judged against its failures there.
        todo = [m for m in tests if m not in orig]
        if todo:
            print_progress(f"running {len(todo)} test files on the original, {args.jobs} at a time")
            orig.update(runner.run(orig_tree, todo, args.work / "logs" / "orig"))
            save_json(cache_path, cache)
    if args.rerun:
        last = load_json(last_path, {}).get("results", {})
        tests = sorted(m for m, r in last.items() if r in ("fail", "flaky"))
        print_progress(f"rerunning {len(tests)} modules that failed last time")

    def run_and_confirm():
        """(results on the fixed tree, regressions, flaky modules)."""
        # The fixed side first; a module that fails there runs on the original at
        # once. The rest of the original runs after, for the counts, behind any bisection.
        print_progress(f"running {len(tests)} test modules on the fixed tree, {args.jobs} at a time")
        early = {}

        def on_orig(m, result):
            if result == "pass" and attribution:
                attribution.set(m, codes="(candidate)")

        def failed_on_fixed(m, result):
            if result == "fail":
                print_progress(f"fails on the fixed tree: {m}")
                if m in orig:
                    early[m] = orig[m]
                    on_orig(m, orig[m])
                else:
                    early[m] = runner.submit(orig_tree, m, args.work / "logs" / "orig", priority=-1,
                                             then=on_orig)
        fixed = runner.run(fixed_tree, tests, args.work / "logs" / "fixed", then=failed_on_fixed)
        failing = [m for m in tests if fixed[m] == "fail"]
        for m in failing:
            if isinstance(early[m], Future):
                orig[m] = early[m].result()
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
        save_json(args.work / "durations.json", durations)
        print_progress(f"{len(regressions)} regressions: {' '.join(regressions)}")
        return fixed, regressions, flaky

    attribution = None
    if args.bisect:
        header = (f"# Which fixes break which test modules after fix-all\n\n"
                  f"core: `{core.__file__}`; updated as the run goes: a candidate fails on the "
                  f"fixed tree and passes on the original, and is confirmed by a second run "
                  f"of both before bisection.")
        attribution = Attribution(args.attribution, header)

    if args.bisect_last:
        # The last run's regressions, without running anything but the bisection.
        fixed = load_json(last_path, {}).get("results", {})
        tests = sorted(fixed)
        regressions = sorted(m for m, r in fixed.items() if r == "fail" and orig.get(m) == "pass")
        flaky = sorted(m for m, r in fixed.items() if r == "flaky")
    else:
        fixed, regressions, flaky = run_and_confirm()

    if attribution:
        for m in flaky:
            attribution.drop(m)
        for m in regressions:
            attribution.set(m, codes="(bisecting)")
        print_progress(f"bisecting {len(regressions)} modules over {len(n_fixes)} rule codes")
    rest = [m for m in tests if m not in orig]
    saving = threading.Lock()

    def keep(m, result):  # saved as they come: a stopped run loses nothing
        with saving:
            orig[m] = result
            save_json(cache_path, cache)
    parallel(
        lambda: attribution and regressions and bisect(args, base, core, sources, regressions, runner, attribution),
        lambda: runner.run(orig_tree, rest, args.work / "logs" / "orig", priority=3, then=keep))
    save_json(args.work / "durations.json", durations)

    count = Counter(orig[m] for m in tests)
    passing = [m for m in tests if orig[m] == "pass"]
    envs = sorted(m for m in passing if fixed.get(m) == "env")
    print()
    print(f"original: {len(tests)} test modules: " + ", ".join(f"{n} {k}" for k, n in sorted(count.items())))
    print(f"fixed copy: {sum(n_fixes.values())} fixes in {len(sources)} files"
          f"{'' if codes is None else ' (only ' + ','.join(sorted(codes)) + ')'}"
          f"{'' if not skip else ' (none of ' + ','.join(sorted(skip)) + ')'}; "
          f"{len(broken)} fixed files did not compile")
    # Test by test for pytest: the tests of a regressing file that fail only on the fixed copy.
    tests_of = {}
    if isinstance(setup, SitePackages):
        known = sum(len(setup.known(m)) for m in passing)
        print(f"tests failing on the original, in the files that run there: {known}")
        for m in regressions:
            log = args.work / "logs" / "fixed" / log_name(m)
            tests_of[m] = setup.new_failures(m, log.read_text(errors="replace")) if log.exists() else []
        print(f"REGRESSIONS: {sum(map(len, tests_of.values()))} tests in {len(regressions)} of "
              f"{len(passing)} test files pass on the original and fail on the fixed copy")
    else:
        print(f"REGRESSIONS: {len(regressions)} of {len(passing)} modules that pass on the original "
              f"fail on the fixed copy")
    for m in regressions:
        print(f"    {m}")
        for t in tests_of.get(m, []):
            print(f"        {t}")
    if flaky:
        print(f"not counted, passed when run again: {' '.join(flaky)}")
    if envs:
        print(f"passed but changed the environment on the fixed copy: {' '.join(envs)}")
    if args.json:
        save_json(args.json, {"regressions": regressions, "flaky": flaky, "env_changed": envs,
                              "broken": [str(r) for r, _ in broken], "original": orig, "fixed": fixed,
                              "fixes": dict(n_fixes), "failing_tests": tests_of})
    if attribution:
        print()
        for m in regressions:
            r = attribution.rows.get(m, {})
            print(f"{m}: {r.get('codes', '')}  {r.get('where', '')}")
    print_progress("done")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
