"""The example programs, run as a user runs them."""
import pathlib
import re
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"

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
}


def run(script, *args, cwd):
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


@pytest.fixture
def tree(tmp_path):
    for name, data in FILES.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(data)
    return tmp_path


@pytest.mark.parametrize("args, status, stdout, stderr", [
    pytest.param(["clean.py"], 0, [], "", id="clean"),
    pytest.param(["latin.py"], 1, [f"latin.py:2:4: {NONE_COMPARISON}"], "", id="coding-line"),
    pytest.param(["bom.py"], 1, [f"bom.py:1:4: {NONE_COMPARISON}"], "", id="byte-order-mark"),
    pytest.param(["bad.py"], 2, ["bad.py:1:7: syntax error: invalid syntax"], "", id="syntax-error"),
    pytest.param(["tstring.py"], 2,
                 ["tstring.py:1:10: syntax error: t-strings are only supported in Python 3.14 and greater"],
                 "", id="newer-syntax"),
    pytest.param(["pkg"], 1, [f"pkg/inner/deep.py:1:4: {NONE_COMPARISON}"], "", id="folder"),
    pytest.param(["bad.py", "clean.py", "latin.py"], 2,
                 ["bad.py:1:7: syntax error: invalid syntax", f"latin.py:2:4: {NONE_COMPARISON}"],
                 "", id="every-file-worst-status"),
    pytest.param(["missing.py", "clean.py"], 2, [],
                 "missing.py: cannot read: [Errno 2] No such file or directory: 'missing.py'\n",
                 id="unreadable"),
    pytest.param(["undecodable.py"], 2, [],
                 "undecodable.py: cannot read: invalid or missing encoding declaration for 'undecodable.py'\n",
                 id="undecodable"),
    pytest.param(["--bogus"], 2, [], "lint.py: error: unrecognized arguments: --bogus", id="unknown-option"),
])
def test_lint_reports_and_exit_status(tree, args, status, stdout, stderr):
    done = run("lint.py", *args, cwd=tree)
    assert done.returncode == status
    assert done.stdout.splitlines() == stdout
    assert (stderr in done.stderr) if stderr else done.stderr == ""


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
    """The rows of one report table as {function: (self, total)}."""
    rows = {}
    for line in lines[lines.index(title) + 2:]:
        match = re.fullmatch(r" *(\d+) +(\d+)  (.*)", line)
        if not match:
            break
        rows[match.group(3)] = (int(match.group(1)), int(match.group(2)))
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
    assert spin[0] == spin[1] <= worker[1] <= samples and module[0] == 0
    assert not any("profile.py" in function for function in by_total)  # the runner's own frames

    stacks = dict(line.rsplit(" ", 1) for line in (tmp_path / "stacks.txt").read_text().splitlines())
    assert sum(int(n) for n in stacks.values()) == samples
    assert any(s.startswith("<module> (busy.py:27);main (busy.py:21);worker (busy.py:14);spin (busy.py:")
               for s in stacks)
    assert any(";worker (busy.py:14);spin (busy.py:" in s and "<module>" not in s for s in stacks)
