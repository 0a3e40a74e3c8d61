"""The example programs and the scripts that build and run them, run as a user runs them."""
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from coppervantage import _core

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
MODULES = str(pathlib.Path(_core.__file__).parent.parent)

NONE_COMPARISON = "CPV002 Use 'is' instead of '==' for None comparison"

FILES = {
    "clean.py": b'"""Nothing to report."""\n',
    "bad.py": b"def f(:\n    pass\n",
    "tstring.py": b'x = t"{y}"\n',
    # "\xe9" is one byte here and two in UTF-8; columns count characters either way.
    "latin.py": b"# -*- coding: latin-1 -*-\nif '\xe9' == None: pass\n",
    "bom.py": b"\xef\xbb\xbfif '\xc3\xa9' == None: pass\n",
    "undecodable.py": b"s = '\xff'\n",
    "pkg/inner/deep.py": b"if a == None: pass\n",
    "pkg/notes.txt": b"if a == None: pass\n",
    # Messages quote the source, line breaks and all (a form feed and U+2028 end lines too).
    "multiline.py": b'if g(\n        1) == []:\n    pass\nif g("\x0c\xe2\x80\xa8") == []:\n    pass\n',
    # Left out of a walk: hidden folders, caches and virtual environments; not a dot inside a name.
    "proj/app.py": b"if a == None: pass\n",
    "proj/.git/hooks/hook.py": b"if a == None: pass\n",
    "proj/__pycache__/app.py": b"if a == None: pass\n",
    "proj/env/pyvenv.cfg": b"home = /usr/bin\n",
    "proj/env/lib/site.py": b"if a == None: pass\n",
    "proj/v1.2/old.py": b"if a == None: pass\n",
    "proj/pyvenv.cfg.d/conf.py": b"if a == None: pass\n",
    # Only regular files are read: a folder named like a module is walked as a folder.
    "odd/pkg.py/inner.py": b"if a == None: pass\n",
}


def run(script, *args, cwd):
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


@pytest.fixture
def tree(tmp_path):
    for name, data in FILES.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(data)
    os.mkfifo(tmp_path / "odd" / "fifo.py")  # opening it would wait for a writer forever
    return tmp_path


def summary(read, findings, unparsed, unreadable=None):
    counts = f"lint.py: {read} read, {findings}, {unparsed} did not parse"
    return counts + (f", {unreadable} could not be read" if unreadable else "")


@pytest.mark.parametrize("args, status, stdout, stderr", [
    pytest.param(["clean.py"], 0, [], [summary("1 file", "0 findings", "0 files")], id="clean"),
    pytest.param(["latin.py"], 1, [f"latin.py:2:4: {NONE_COMPARISON}"],
                 [summary("1 file", "1 finding", "0 files")], id="coding-line"),
    pytest.param(["bom.py"], 1, [f"bom.py:1:4: {NONE_COMPARISON}"],
                 [summary("1 file", "1 finding", "0 files")], id="byte-order-mark"),
    pytest.param(["bad.py"], 2, ["bad.py:1:7: syntax error: invalid syntax"],
                 [summary("1 file", "0 findings", "1 file")], id="syntax-error"),
    pytest.param(["tstring.py"], 2,
                 ["tstring.py:1:10: syntax error: t-strings are only supported in Python 3.14 and greater"],
                 [summary("1 file", "0 findings", "1 file")], id="newer-syntax"),
    pytest.param(["multiline.py"], 1,
                 ["multiline.py:1:4: CPV070 Use 'not g(\\n        1)' instead of equality with empty literal",
                  "multiline.py:4:4: CPV070 Use 'not g(\"\\x0c\\u2028\")' instead of equality with empty literal"],
                 [summary("1 file", "2 findings", "0 files")], id="one-finding-one-line"),
    pytest.param(["pkg"], 1, [f"pkg/inner/deep.py:1:4: {NONE_COMPARISON}"],
                 [summary("1 file", "1 finding", "0 files")], id="folder"),
    pytest.param(["proj"], 1,
                 [f"proj/app.py:1:4: {NONE_COMPARISON}", f"proj/pyvenv.cfg.d/conf.py:1:4: {NONE_COMPARISON}",
                  f"proj/v1.2/old.py:1:4: {NONE_COMPARISON}"],
                 [summary("3 files", "3 findings", "0 files")], id="walk-skips-hidden-caches-venvs"),
    pytest.param(["proj/.git/hooks/hook.py", "proj/__pycache__", "proj/env"], 1,
                 [f"proj/.git/hooks/hook.py:1:4: {NONE_COMPARISON}",
                  f"proj/__pycache__/app.py:1:4: {NONE_COMPARISON}", f"proj/env/lib/site.py:1:4: {NONE_COMPARISON}"],
                 [summary("3 files", "3 findings", "0 files")], id="named-paths-always-read"),
    pytest.param(["odd"], 1, [f"odd/pkg.py/inner.py:1:4: {NONE_COMPARISON}"],
                 [summary("1 file", "1 finding", "0 files")], id="walk-reads-regular-files-only"),
    pytest.param(["bad.py", "clean.py", "latin.py"], 2,
                 ["bad.py:1:7: syntax error: invalid syntax", f"latin.py:2:4: {NONE_COMPARISON}"],
                 [summary("3 files", "1 finding", "1 file")], id="every-file-worst-status"),
    pytest.param(["missing.py", "clean.py"], 2, [],
                 ["missing.py: cannot read: [Errno 2] No such file or directory: 'missing.py'",
                  summary("1 file", "0 findings", "0 files", "1 file")], id="unreadable"),
    pytest.param(["undecodable.py"], 2, [],
                 ["undecodable.py: cannot read: invalid or missing encoding declaration for 'undecodable.py'",
                  summary("0 files", "0 findings", "0 files", "1 file")], id="undecodable"),
    pytest.param(["--bogus"], 2, [],
                 ["usage: lint.py [-h] [paths ...]", "lint.py: error: unrecognized arguments: --bogus"],
                 id="unknown-option"),
])
def test_lint_reports_and_exit_status(tree, args, status, stdout, stderr):
    done = run("lint.py", *args, cwd=tree)
    assert done.returncode == status
    assert done.stdout.splitlines() == stdout
    assert done.stderr.splitlines() == stderr


def test_lint_source_nested_beyond_the_parser_is_reported_not_raised(tmp_path):
    (tmp_path / "deep.py").write_text("x = " + "-" * 100000 + "1\n")
    done = run("lint.py", "deep.py", cwd=tmp_path)
    assert done.returncode == 2
    assert re.fullmatch(r"deep\.py:1:1: (not analyzed|syntax error): .+\n", done.stdout), done.stdout
    assert done.stderr == summary("1 file", "0 findings", "1 file") + "\n"


@pytest.fixture
def lint_module():
    spec = importlib.util.spec_from_file_location("lint_example", EXAMPLES / "lint.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize("name, parses", [
    pytest.param("latin.py", 0, id="findings-need-no-second-parse"),
    pytest.param("clean.py", 1, id="clean-is-told-from-broken"),
    pytest.param("bad.py", 1, id="broken"),
])
def test_lint_parses_again_only_a_file_without_findings(tree, lint_module, monkeypatch, capsys, name, parses):
    calls = []

    def parse(source, *args, **kwargs):
        calls.append(source)
        return parse.real(source, *args, **kwargs)

    parse.real = lint_module.ast.parse
    monkeypatch.setattr(lint_module.ast, "parse", parse)
    lint_module.lint(tree / name, lint_module.Tally())
    assert len(calls) == parses


def test_lint_help_and_default_sample(tmp_path):
    done = run("lint.py", "--help", cwd=tmp_path)
    assert done.returncode == 0 and done.stdout.startswith("usage: lint.py [-h] [paths ...]")
    done = run("lint.py", cwd=tmp_path)
    assert done.returncode == 1
    assert f"sample.py:7:8: {NONE_COMPARISON}" in done.stdout


def test_lint_into_a_reader_that_stops_early_is_quiet(tmp_path):
    (tmp_path / "many.py").write_text("if a == None: pass\n" * 20000)
    lint = subprocess.Popen([sys.executable, str(EXAMPLES / "lint.py"), "many.py"], cwd=tmp_path,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert lint.stdout.readline().startswith(b"many.py:1:")
    lint.stdout.close()
    assert lint.wait(timeout=120) == 1
    assert lint.stderr.read() == b""


BUSY_SCRIPT = """\
import sys
import threading
import time


def spin():
    total = 0
    for i in range(20000):
        total += i


def worker(deadline):
    while time.monotonic() < deadline:
        spin()


def main():
    deadline = time.monotonic() + 0.3
    thread = threading.Thread(target=worker, args=(deadline,))
    thread.start()
    worker(deadline)
    thread.join()
    print("args", sys.argv[1:])
    sys.exit(3)


main()
"""


def table(lines, title):
    """The rows of one report table as {function: (self, self %, total, total %)}."""
    assert lines[lines.index(title) + 1] == "   self      %   total      %  function"
    rows = {}
    for line in lines[lines.index(title) + 2:]:
        match = re.fullmatch(r" *(\d+) +(\d+\.\d)% +(\d+) +(\d+\.\d)%  (.*)", line)
        if not match:
            break
        rows[match.group(5)] = (int(match.group(1)), float(match.group(2)),
                                int(match.group(3)), float(match.group(4)))
    return rows


def test_profile_reports_self_and_total_samples_and_collapsed_stacks(tmp_path):
    (tmp_path / "busy.py").write_text(BUSY_SCRIPT)
    done = run("profile.py", "--collapsed", "stacks.txt", "busy.py", "-v", "x", cwd=tmp_path)
    assert done.returncode == 3, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "args ['-v', 'x']"
    samples = int(re.fullmatch(r"(\d+) samples over \d+\.\d\d s \(interval 5 ms\)", lines[1]).group(1))
    by_self = table(lines, "top functions by self samples")
    by_total = table(lines, "top functions by total samples")
    assert next(iter(by_self)) == "spin (busy.py)"
    spin, worker, module = (by_total[f"{name} (busy.py)"] for name in ("spin", "worker", "<module>"))
    assert spin[0] == spin[2] <= worker[2] <= samples and module[0] == 0
    assert not any("profile.py" in function for function in by_total)  # the runner's own frames
    for own, own_share, total, total_share in [*by_self.values(), *by_total.values()]:
        assert (own_share, total_share) == (round(100 * own / samples, 1), round(100 * total / samples, 1))

    stacks = dict(line.rsplit(" ", 1) for line in (tmp_path / "stacks.txt").read_text().splitlines())
    assert sum(int(n) for n in stacks.values()) == samples
    assert any(s.startswith("<module> (busy.py:27);main (busy.py:21);worker (busy.py:14);spin (busy.py:")
               for s in stacks)
    assert any(";worker (busy.py:14);spin (busy.py:" in s and "<module>" not in s for s in stacks)


@pytest.mark.parametrize("script, status, stderr", [
    pytest.param("def fail():\n    raise ValueError('no luck')\n\nspin()\nfail()\n", 1,
                 ["Traceback (most recent call last):",
                  '  File "failing.py", line 8, in <module>', "    fail()", "    ~~~~^^",
                  '  File "failing.py", line 5, in fail', "    raise ValueError('no luck')",
                  "ValueError: no luck"], id="raises"),
    pytest.param("spin()\nraise SystemExit(4)\n", 4, [], id="exit-status"),
    pytest.param("spin()\nraise SystemExit('gave up')\n", 1, ["gave up"], id="exit-message"),
    pytest.param("spin()\nraise SystemExit\n", 0, [], id="exit-none"),
    pytest.param("spin()\n", 0, [], id="runs-to-the-end"),
    pytest.param("spin()\n)\n", 1,
                 ['  File "failing.py", line 5', "    )", "    ^", "SyntaxError: unmatched ')'"],
                 id="does-not-compile"),
])
def test_profile_reports_and_passes_on_the_scripts_status(tmp_path, script, status, stderr):
    (tmp_path / "failing.py").write_text("def spin():\n    sum(range(100000))\n\n" + script)
    done = run("profile.py", "--collapsed", "stacks.txt", "failing.py", cwd=tmp_path)
    assert done.returncode == status
    assert done.stderr.splitlines() == stderr
    assert re.match(r"\d+ samples over ", done.stdout) and "top functions by total samples" in done.stdout
    assert (tmp_path / "stacks.txt").is_file()


def test_profile_into_a_reader_that_stopped_is_quiet(tmp_path):
    (tmp_path / "busy.py").write_text(BUSY_SCRIPT.replace('    print("args", sys.argv[1:])\n', ""))
    profile = subprocess.Popen([sys.executable, str(EXAMPLES / "profile.py"), "--collapsed", "stacks.txt",
                                "busy.py"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    profile.stdout.close()  # before the report is written: every write to it fails
    assert profile.wait(timeout=120) == 3
    assert profile.stderr.read() == b""
    assert (tmp_path / "stacks.txt").read_text()
