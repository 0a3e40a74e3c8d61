"""The example programs and the scripts that build and run them, run as a user runs them."""
import ast
import io
import os
import pathlib
import re
import runpy
import shutil
import subprocess
import sys
import types
import zipfile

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
    "tstring_bad.py": b'x = t"{y}"\ndef f(:\n    pass\n',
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
    "loop/c.py": b"if a == None: pass\n",
    # Coding lines that name no text codec, or one whose text is no valid Unicode: Python
    # reports each as a SyntaxError; the walk reports the file and goes on to the next.
    "codings/rot13.py": b"# coding: rot13\nx = 1\n",
    "codings/surrogate.py": b'# coding: unicode_escape\nx = "\\ud800"\n',
    "codings/unknown.py": b"# coding: no-such-codec\nx = 1\n",
    "codings/z_last.py": b"if a == None: pass\n",
    "dangling/ok.py": b"if a == None: pass\n",
    "new\nline.py": b"s = '\xff'\n",
}


def run(script, *args, cwd, timeout=120, **options):
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], cwd=cwd,
                          capture_output=True, text=True, timeout=timeout, **options)


@pytest.fixture
def tree(tmp_path):
    for name, data in FILES.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(data)
    os.mkfifo(tmp_path / "odd" / "fifo.py")  # opening it would wait for a writer forever
    (tmp_path / "loop" / "a.py").symlink_to("b.py")  # stat fails: too many levels of links
    (tmp_path / "loop" / "b.py").symlink_to("a.py")
    (tmp_path / "dangling" / "gone.py").symlink_to("nowhere.py")
    return tmp_path


LOOP_A, LOOP_B = (f"loop/{name}: cannot read: [Errno 40] Too many levels of symbolic links: 'loop/{name}'"
                  for name in ("a.py", "b.py"))
ROT13 = ("codings/rot13.py: cannot read: 'rot13' is not a text encoding;"
         " use codecs.decode() to handle arbitrary codecs")
SURROGATE = ("codings/surrogate.py: cannot read: 'utf-8' codec can't encode character '\\ud800'"
             " in position 30: surrogates not allowed")
UNKNOWN = "codings/unknown.py: cannot read: unknown encoding for 'codings/unknown.py': no-such-codec"
DANGLING = "dangling/gone.py: cannot read: [Errno 2] No such file or directory: 'dangling/gone.py'"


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
                 ["tstring.py:1:10: syntax newer than Python 3.12, the grammar the analysis reads:"
                  " t-strings are only supported in Python 3.14 and greater"],
                 [summary("1 file", "0 findings", "1 file")], id="newer-syntax"),
    pytest.param(["tstring_bad.py"], 2, ["tstring_bad.py:2:7: syntax error: invalid syntax"],
                 [summary("1 file", "0 findings", "1 file")], id="newer-syntax-and-an-error"),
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
    pytest.param(["odd/fifo.py", "/dev/null", "clean.py"], 2, [],
                 ["odd/fifo.py: not a regular file", "/dev/null: not a regular file",
                  summary("1 file", "0 findings", "0 files", "2 files")], id="named-non-regular-files-not-opened"),
    pytest.param(["loop", "loop/a.py"], 2, [f"loop/c.py:1:4: {NONE_COMPARISON}"],
                 [LOOP_A, LOOP_B, LOOP_A, summary("1 file", "1 finding", "0 files", "3 files")],
                 id="symlink-loop-reported-walk-goes-on"),
    pytest.param(["bad.py", "clean.py", "latin.py"], 2,
                 ["bad.py:1:7: syntax error: invalid syntax", f"latin.py:2:4: {NONE_COMPARISON}"],
                 [summary("3 files", "1 finding", "1 file")], id="every-file-worst-status"),
    pytest.param(["missing.py", "clean.py"], 2, [],
                 ["missing.py: cannot read: [Errno 2] No such file or directory: 'missing.py'",
                  summary("1 file", "0 findings", "0 files", "1 file")], id="unreadable"),
    pytest.param(["undecodable.py"], 2, [],
                 ["undecodable.py: cannot read: invalid or missing encoding declaration for 'undecodable.py'",
                  summary("0 files", "0 findings", "0 files", "1 file")], id="undecodable"),
    pytest.param(["codings"], 2, [f"codings/z_last.py:1:4: {NONE_COMPARISON}"],
                 [ROT13, SURROGATE, UNKNOWN, summary("1 file", "1 finding", "0 files", "3 files")],
                 id="codec-without-text-reported-walk-goes-on"),
    pytest.param(["codings/surrogate.py", "codings/rot13.py", "latin.py"], 2, [f"latin.py:2:4: {NONE_COMPARISON}"],
                 [SURROGATE, ROT13, summary("1 file", "1 finding", "0 files", "2 files")],
                 id="codec-without-text-named"),
    pytest.param(["dangling", "dangling/gone.py"], 2, [f"dangling/ok.py:1:4: {NONE_COMPARISON}"],
                 [DANGLING, DANGLING, summary("1 file", "1 finding", "0 files", "2 files")],
                 id="dangling-link-reported-in-a-folder-as-when-named"),
    pytest.param(["new\nline.py"], 2, [],
                 ["new\\nline.py: cannot read: invalid or missing encoding declaration for 'new\\nline.py'",
                  summary("0 files", "0 findings", "0 files", "1 file")], id="unreadable-path-one-line"),
    pytest.param(["", "clean.py"], 2, [],
                 [": cannot read: [Errno 2] No such file or directory: ''",
                  summary("1 file", "0 findings", "0 files", "1 file")], id="empty-path-is-missing"),
    pytest.param(["clean.py/", "latin.py"], 2, [f"latin.py:2:4: {NONE_COMPARISON}"],
                 ["clean.py/: cannot read: [Errno 20] Not a directory: 'clean.py/'",
                  summary("1 file", "1 finding", "0 files", "1 file")], id="file-named-as-a-folder"),
    pytest.param(["--bogus"], 2, [],
                 ["usage: lint.py [-h] [paths ...]", "lint.py: error: unrecognized arguments: --bogus"],
                 id="unknown-option"),
])
def test_lint_reports_and_exit_status(tree, args, status, stdout, stderr):
    done = run("lint.py", *args, cwd=tree)
    assert done.returncode == status
    assert done.stdout.splitlines() == stdout
    assert done.stderr.splitlines() == stderr


@pytest.mark.parametrize("folder, args, shown", [
    pytest.param("dangling", ["."], "./", id="current-folder"),
    pytest.param("", ["./dangling"], "./dangling/", id="dot-slash"),
    pytest.param("", ["dangling/"], "dangling/", id="trailing-slash"),
    pytest.param("", ["dangling//"], "dangling//", id="doubled-slash"),
])
def test_lint_names_a_walks_findings_and_errors_alike(tree, folder, args, shown):
    done = run("lint.py", *args, cwd=tree / folder)
    assert done.returncode == 2
    assert done.stdout.splitlines() == [f"{shown}ok.py:1:4: {NONE_COMPARISON}"]
    assert done.stderr.splitlines() == [
        f"{shown}gone.py: cannot read: [Errno 2] No such file or directory: '{shown}gone.py'",
        summary("1 file", "1 finding", "0 files", "1 file")]


@pytest.mark.parametrize("environment", [
    pytest.param({"PYTHONIOENCODING": "utf-8"}, id="strict-utf-8-output"),
    pytest.param({"LC_ALL": "C.UTF-8", "PYTHONIOENCODING": ""}, id="utf-8-locale"),
    pytest.param({"LC_ALL": "C", "PYTHONIOENCODING": ""}, id="c-locale"),
    pytest.param({"PYTHONIOENCODING": "ascii"}, id="ascii-output"),
])
def test_lint_escapes_file_names_that_are_not_utf_8_and_goes_on(tmp_path, environment):
    names = os.fsencode(tmp_path / "names")
    os.mkdir(names)
    for name, data in ((b"a\xff.py", b"if a == None: pass\n"), (b"c\xfd.py", b"def f(:\n"),
                       (b"d\xc3\xa9.py", b"if a == None: pass\n"), (b"z.py", b"if a == None: pass\n")):
        with open(os.path.join(names, name), "wb") as f:
            f.write(data)
    os.symlink(b"nowhere.py", os.path.join(names, b"b\xfe.py"))
    done = subprocess.run([sys.executable, str(EXAMPLES / "lint.py"), b"names", b"names/a\xff.py"],
                          cwd=tmp_path, env=dict(os.environ, **environment), capture_output=True, timeout=120)
    # Anything not escaped would read as a surrogate here, never as a backslash.
    stdout, stderr = (out.decode("utf-8", "surrogateescape").splitlines() for out in (done.stdout, done.stderr))
    e_acute = "\\xe9" if environment.get("PYTHONIOENCODING") == "ascii" else "\u00e9"
    assert (done.returncode, stdout, stderr) == (2, [
        f"names/a\\udcff.py:1:4: {NONE_COMPARISON}", "names/c\\udcfd.py:1:7: syntax error: invalid syntax",
        f"names/d{e_acute}.py:1:4: {NONE_COMPARISON}", f"names/z.py:1:4: {NONE_COMPARISON}",
        f"names/a\\udcff.py:1:4: {NONE_COMPARISON}",
    ], ["names/b\\udcfe.py: cannot read: [Errno 2] No such file or directory: 'names/b\\udcfe.py'",
        summary("5 files", "4 findings", "1 file", "1 file")])


def test_lint_walks_a_tree_deeper_than_the_recursion_limit(tmp_path):
    depth = sys.getrecursionlimit() + 200
    bottom = tmp_path / "deep"
    bottom.mkdir()
    for _ in range(depth):  # one at a time: mkdir(parents=True) recurses as deep as the tree
        bottom /= "d"
        bottom.mkdir()
    (bottom / "x.py").write_text("if a == None: pass\n")
    (tmp_path / "deep" / "z.py").write_text("if a == None: pass\n")
    done = run("lint.py", "deep", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (1, summary("2 files", "2 findings", "0 files") + "\n")
    assert done.stdout.splitlines() == [f"deep/{'d/' * depth}x.py:1:4: {NONE_COMPARISON}",
                                        f"deep/z.py:1:4: {NONE_COMPARISON}"]


def test_lint_source_nested_beyond_the_parser_is_reported_not_raised(tmp_path):
    (tmp_path / "deep.py").write_text("x = " + "-" * 100000 + "1\n")
    done = run("lint.py", "deep.py", cwd=tmp_path)
    assert done.returncode == 2
    assert re.fullmatch(r"deep\.py:1:1: (not analyzed|syntax error): .+\n", done.stdout), done.stdout
    assert done.stderr == summary("1 file", "0 findings", "1 file") + "\n"


@pytest.fixture
def lint_module():
    return types.SimpleNamespace(**runpy.run_path(str(EXAMPLES / "lint.py"), run_name="lint_example"))


@pytest.mark.parametrize("name, parses", [
    pytest.param("latin.py", 0, id="findings-need-no-second-parse"),
    pytest.param("clean.py", 1, id="clean-is-told-from-broken"),
    pytest.param("bad.py", 2, id="broken-is-told-from-newer-syntax"),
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


# Runs until the profiler has taken `samples` more samples: on a busy machine
# no fixed time is sure to get even one.
SPIN_DEF = """\
from coppervantage import _core


def spin(samples=3):
    start = _core.perf_snapshot()["sample_count"]
    while _core.perf_snapshot()["sample_count"] < start + samples:
        sum(range(10_000))
"""
SPIN_SCRIPT = SPIN_DEF + "\n\nspin()\n"  # spin() is on line 10

BUSY_SCRIPT = """\
import sys
import threading

from coppervantage import _core


def spin():
    total = 0
    for i in range(20000):
        total += i


def worker(enough):
    while not enough():
        spin()


def main():
    start = _core.perf_snapshot()["sample_count"]
    thread = threading.Thread(target=worker, args=(lambda: _core.perf_snapshot()["sample_count"] > start + 40,))
    thread.start()
    worker(lambda: not thread.is_alive())
    thread.join()
    print("args", sys.argv[1:])
    sys.exit(3)


main()
"""
HEADER = r"(\d+) samples? over (\d+\.\d\d) s \(interval (\S+) ms\), each weighing the time since the tick before it"
ROW_HEAD = "  self s      %  total s      %  function"


def table(lines, kind):
    """The seconds sampled and the rows of one report table as {function: (self s, self %, total s, total %)}."""
    at, sampled = next((i, float(m.group(1))) for i, line in enumerate(lines)
                       if (m := re.fullmatch(rf"top functions by {kind} time, of (\d+\.\d{{3}}) s sampled", line)))
    assert lines[at + 1] == ROW_HEAD
    rows = {}
    for line in lines[at + 2:]:
        match = re.fullmatch(r" *(\d+\.\d{3}) +(\d+\.\d)% +(\d+\.\d{3}) +(\d+\.\d)%  (.*)", line)
        if not match:
            break
        rows[match.group(5)] = tuple(float(match.group(i)) for i in range(1, 5))
    return sampled, rows


def collapsed(path):
    """The collapsed stacks file as {stack: microseconds}."""
    return {stack: int(us) for stack, us in (line.rsplit(" ", 1) for line in path.read_text().splitlines())}


def test_profile_reports_self_and_total_time_and_collapsed_stacks(tmp_path):
    (tmp_path / "busy.py").write_text(BUSY_SCRIPT)
    done = run("profile.py", "--collapsed", "stacks.txt", "busy.py", "-v", "x", cwd=tmp_path)
    assert done.returncode == 3, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "args ['-v', 'x']"
    duration = float(re.fullmatch(HEADER, lines[1]).group(2))
    sampled, by_self = table(lines, "self")
    assert table(lines, "total")[0] == sampled <= 2 * duration + 0.01  # two threads at most
    by_total = table(lines, "total")[1]
    assert next(iter(by_self)) == "spin (busy.py:7)"
    spin, worker, module = (by_total[name] for name in ("spin (busy.py:7)", "worker (busy.py:13)",
                                                         "<module> (busy.py:1)"))
    assert spin[0] == spin[2] <= worker[2] <= sampled and module[0] == 0
    assert not any("profile.py" in function for function in by_total)  # the runner's own frames
    for own, own_share, total, total_share in [*by_self.values(), *by_total.values()]:
        assert abs(own_share - 100 * own / sampled) < 0.2 and abs(total_share - 100 * total / sampled) < 0.2

    stacks = collapsed(tmp_path / "stacks.txt")
    assert abs(sum(stacks.values()) - sampled * 1e6) <= 500 + len(stacks)
    assert any(s.startswith("<module> (busy.py:28);main (busy.py:22);worker (busy.py:15);spin (busy.py:")
               for s in stacks)
    assert any(";worker (busy.py:15);spin (busy.py:" in s and "<module> (busy.py" not in s for s in stacks)


MIX_SCRIPT = """\
import time


def busy(seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pass


def idle(seconds):
    time.sleep(seconds)


busy(1.0)
idle(1.0)
"""


def test_profile_weighs_each_sample_by_the_time_since_the_tick_before(tmp_path):
    # A computing thread keeps the sampler waiting for the interpreter lock, a
    # sleeping one does not: counted by ticks, the sleep would seem longer.
    (tmp_path / "mix.py").write_text(MIX_SCRIPT)
    done = run("profile.py", "--collapsed", "stacks.txt", "mix.py", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    sampled, rows = table(done.stdout.splitlines(), "self")
    busy, idle = rows["busy (mix.py:4)"], rows["idle (mix.py:10)"]
    assert abs(busy[1] - 50) <= 10 and abs(idle[1] - 50) <= 10, done.stdout
    stacks = collapsed(tmp_path / "stacks.txt")
    assert abs(sum(us for stack, us in stacks.items() if ";busy (mix.py:" in stack) / 1e6 - busy[0]) <= 0.001


@pytest.mark.parametrize("ts, expected", [
    pytest.param([4.0], [4.0], id="first-from-the-start"),
    pytest.param([5.0, 12.0, 30.5], [5.0, 7.0, 18.5], id="since-the-tick-before"),
    pytest.param([5.0, 5.0, 12.0, 12.0], [5.0, 5.0, 7.0, 7.0], id="a-tick-of-two-threads"),
])
def test_profile_sample_weights(profile_module, ts, expected):
    assert list(profile_module.weights(ts)) == expected


METHODS_SCRIPT = SPIN_DEF + """

class A:
    def work(self):
        spin()


class B:
    def work(self):
        spin()


def decorate(function):
    return function


@decorate
def decorated():
    spin()


def outer():
    def inner():
        spin()
    inner()
    return sum(spin() or 1 for _ in range(1))


A().work()
B().work()
decorated()
outer()
(lambda: spin())()
"""


def test_profile_names_each_function_by_qualified_name_and_first_line(tmp_path):
    (tmp_path / "methods.py").write_text(METHODS_SCRIPT)
    done = run("profile.py", "methods.py", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    _, rows = table(done.stdout.splitlines(), "total")
    assert {"A.work (methods.py:11)", "B.work (methods.py:16)", "decorated (methods.py:24)",  # its decorator's line
            "outer.<locals>.inner (methods.py:30)", "outer.<locals>.<genexpr> (methods.py:33)",
            "<lambda> (methods.py:40)", "spin (methods.py:4)", "<module> (methods.py:1)"} <= set(rows), rows
    assert not [row for row in rows if re.fullmatch(r"(work|inner|<genexpr>) \(.*", row)]


SCOPES = """\
import functools


@functools.cache
def f(x=lambda: 1):
    return [lambda: y for y in range(2)]


class C:
    @staticmethod
    def g():
        pass

    h = lambda self: (x for x in
                      range(3))

    class D:
        def m(self):
            return {k: (lambda: k) for k in "ab"}


def outer():
    global gl

    def gl():
        return (z for z in (w for w in range(2)))

    class K:
        def m(self):
            return [lambda: y for y in range(2)]
    return K


async def coroutine():
    async def inner():
        pass
    return inner


def generic[T](x: T) -> T:
    return x


class Generic[T]:
    def method(self) -> T:
        pass
"""


def code_objects(code):
    yield code
    for constant in code.co_consts:
        if isinstance(constant, types.CodeType):
            yield from code_objects(constant)


@pytest.mark.parametrize("file, source", [
    pytest.param("scopes.py", SCOPES, id="shapes"),
    *(pytest.param(module.__file__, None, id=module.__name__)
      for module in (__import__("argparse"), __import__("dataclasses"), __import__("threading"))),
])
def test_profile_names_a_frame_as_its_code_object_does(profile_module, file, source):
    """Every line of every code object of a file, looked up by the code's name, gives its qualified name
    and first line, as the interpreter's compiler gives them."""
    source = source if source is not None else pathlib.Path(file).read_text(encoding="utf-8")
    names = profile_module.FunctionNames({file: source})
    checked = 0
    for code in code_objects(compile(source, file, "exec")):
        if code.co_name.startswith(("<generic parameters of", "__annotate__")):
            continue  # the interpreter's own scopes, not functions of the file
        for line in {line for _, _, line in code.co_lines() if line}:
            assert names.of(code.co_name, file, line) == (code.co_qualname, code.co_firstlineno), (code, line)
            checked += 1
    assert checked > 10
    assert names.of("nowhere", file, 1) == ("nowhere", None)


ENDS = {
    "raises": "def fail():\n    raise ValueError('no luck')\n\n\nfail()\n",
    "warns": "import warnings\n\nwarnings.warn('careful')\nraise SystemExit(4)\n",
    "exit-message": "raise SystemExit('gave up')\n",
    "excepthook": ("import sys\n\nsys.excepthook = lambda kind, error, tb: print('hook:', kind.__name__, error,"
                   " tb.tb_frame.f_code.co_name, file=sys.stderr)\nraise ValueError('no luck')\n"),
    "excepthook-raises": ("import sys\n\n\ndef hook(kind, error, tb):\n    raise RuntimeError('hook broke')\n\n\n"
                          "sys.excepthook = hook\nraise ValueError('no luck')\n"),
    "excepthook-exits": "import sys\n\nsys.excepthook = lambda *_: sys.exit(5)\nraise ValueError('no luck')\n",
    "keyboard-interrupt": "def stop():\n    raise KeyboardInterrupt\n\n\nstop()\n",
    "threads-and-atexit": """\
import atexit
import threading
import time


def late():
    time.sleep(0.3)
    print("worker done", flush=True)


def at_exit():
    time.sleep(0.2)
    print("atexit done", flush=True)


atexit.register(at_exit)
threading.Thread(target=late).start()
print("main done", flush=True)
raise SystemExit('gave up')
""",
}


@pytest.mark.parametrize("name", list(ENDS))
def test_profile_ends_the_script_as_python_does(tmp_path, name):
    """Same output, same status (a signal too), then the report."""
    (tmp_path / "ends.py").write_text(ENDS[name])
    python = start(PYTHON, ["ends.py"], cwd=tmp_path)
    profile = start(PROFILE, ["ends.py"], cwd=tmp_path)
    assert (profile.returncode, profile.stderr) == (python.returncode, python.stderr)
    assert profile.stdout.startswith(python.stdout)
    assert re.fullmatch(r"(\d+ samples?|no samples) over .*", profile.stdout[len(python.stdout):].splitlines()[0])


def test_profile_covers_the_wait_for_threads_and_the_atexit_handlers(tmp_path):
    (tmp_path / "ends.py").write_text(ENDS["threads-and-atexit"])
    done = run("profile.py", "ends.py", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (1, "gave up\n")
    lines = done.stdout.splitlines()
    assert lines[:3] == ["main done", "worker done", "atexit done"]
    _, rows = table(lines, "total")
    assert rows["late (ends.py:6)"][2] > 0 and rows["at_exit (ends.py:11)"][2] > 0


def test_profile_of_a_script_that_ends_by_os_exit_reports_nothing(tmp_path):
    (tmp_path / "quits.py").write_text(SPIN_SCRIPT + "print('bye', flush=True)\nimport os\nos._exit(3)\n")
    done = run("profile.py", "--collapsed", "stacks.txt", "quits.py", cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (3, "bye\n", "")
    assert "`os._exit` ends the run without a report" in " ".join((ROOT / "README.md").read_text().split())


@pytest.mark.parametrize("script, status, stderr", [
    pytest.param("def fail():\n    raise ValueError('no luck')\n\nspin()\nfail()\n", 1,
                 ["Traceback (most recent call last):",
                  '  File "{here}/failing.py", line 14, in <module>', "    fail()", "    ~~~~^^",
                  '  File "{here}/failing.py", line 11, in fail', "    raise ValueError('no luck')",
                  "ValueError: no luck"], id="raises"),
    pytest.param("spin()\nraise SystemExit(4)\n", 4, [], id="exit-status"),
    pytest.param("spin()\nraise SystemExit('gave up')\n", 1, ["gave up"], id="exit-message"),
    pytest.param("spin()\nraise SystemExit\n", 0, [], id="exit-none"),
    pytest.param("spin()\n", 0, [], id="runs-to-the-end"),
])
def test_profile_reports_and_passes_on_the_scripts_status(tmp_path, script, status, stderr):
    (tmp_path / "failing.py").write_text(SPIN_DEF + "\n\n" + script)
    done = run("profile.py", "--collapsed", "stacks.txt", "failing.py", cwd=tmp_path)
    assert done.returncode == status
    assert done.stderr.splitlines() == [line.format(here=os.path.realpath(tmp_path)) for line in stderr]
    assert re.match(HEADER, done.stdout) and "top functions by total time" in done.stdout
    assert (tmp_path / "stacks.txt").read_text()


USAGE = "usage: profile.py [-h] [--collapsed FILE] [--interval MS] (script | -m module | -) [args ...]"


@pytest.mark.parametrize("command, stderr", [
    pytest.param(["--collapsed", "stacks.txt", "missing.py"],
                 ["profile.py: can't open file 'missing.py': [Errno 2] No such file or directory"], id="no-script"),
    pytest.param(["--collapsed", "stacks.txt", "broken.py"],
                 ['  File "{here}/broken.py", line 2', "    )", "    ^", "SyntaxError: unmatched ')'"],
                 id="does-not-compile"),
    pytest.param(["--collapsed", "nowhere/stacks.txt", "marks.py"],
                 ["profile.py: cannot write nowhere/stacks.txt: [Errno 2] No such file or directory:"
                  " 'nowhere/stacks.txt'"], id="output-cannot-be-created"),
    pytest.param(["--collapsed", ".", "marks.py"], ["profile.py: cannot write .: [Errno 21] Is a directory: '.'"],
                 id="output-is-a-folder"),
    pytest.param(["--collapsed", "marks.py", "marks.py"],
                 ["profile.py: cannot write marks.py: it is the script to run"],
                 id="output-is-the-script"),
    pytest.param(["--collapsed", "./marks.py", "marks.py"],
                 ["profile.py: cannot write ./marks.py: it is the script to run"],
                 id="output-is-the-script-by-another-path"),
    pytest.param(["--collapsed", "same.py", "marks.py"], ["profile.py: cannot write same.py: it is the script to run"],
                 id="output-is-a-link-to-the-script"),
    pytest.param(["--collapsed", "marks.py", "same.py"], ["profile.py: cannot write marks.py: it is the script to run"],
                 id="output-is-where-the-script-links"),
    pytest.param(["--collapsed", "", "marks.py"],
                 ["profile.py: cannot write : [Errno 2] No such file or directory: ''"], id="output-named-empty"),
    # Python runs the __main__.py of either; this runner times one script file.
    pytest.param(["--collapsed", "stacks.txt", "pkg"],
                 ["profile.py: can't run 'pkg': a script file is expected, not a folder"], id="script-is-a-folder"),
    pytest.param(["--collapsed", "stacks.txt", "app.zip"],
                 ["profile.py: can't run 'app.zip': a script file is expected, not a zip archive"],
                 id="script-is-a-zip-archive"),
    pytest.param(["--collapsed", "stacks.txt", "-m", "nosuch"], ["profile.py: No module named nosuch"],
                 id="no-module"),
    pytest.param(["--collapsed", "stacks.txt", "-m", "broken"],
                 ['  File "{here}/broken.py", line 2', "    )", "    ^", "SyntaxError: unmatched ')'"],
                 id="module-does-not-compile"),
    pytest.param(["--collapsed", "marks.py", "-m", "marks"],
                 ["profile.py: cannot write marks.py: it is the script to run"], id="output-is-the-module"),
    *(pytest.param(["--interval", value, "marks.py"],
                   [USAGE, f"profile.py: error: argument --interval: the interval is a positive number of"
                           f" milliseconds, not '{value}'"], id=f"interval-{value}")
      for value in ("0", "-1", "fast", "nan", "inf", "1e30")),
    pytest.param(["--collapsed", "stacks.txt"], [USAGE, "profile.py: error: give a script or -m module, and only one"],
                 id="nothing-to-run"),
])
def test_profile_that_cannot_start_says_why_runs_nothing_writes_nothing(tmp_path, command, stderr):
    (tmp_path / "broken.py").write_text("open('ran', 'w')\n)\n")
    (tmp_path / "marks.py").write_text("open('ran', 'w')\n")
    (tmp_path / "same.py").symlink_to("marks.py")
    (tmp_path / "pkg").mkdir()
    (tmp_path / "pkg" / "__main__.py").write_text("open('ran', 'w')\n")
    with zipfile.ZipFile(tmp_path / "app.zip", "w") as archive:
        archive.writestr("__main__.py", "open('ran', 'w')\n")
    done = run("profile.py", *command, cwd=tmp_path)
    stderr = [line.format(here=os.path.realpath(tmp_path)) for line in stderr]
    assert (done.returncode, done.stdout, done.stderr.splitlines()) == (2, "", stderr)
    assert sorted(path.name for path in tmp_path.iterdir()) == ["app.zip", "broken.py", "marks.py", "pkg", "same.py"]
    assert (tmp_path / "marks.py").read_text() == "open('ran', 'w')\n"


def test_profile_help_shows_every_way_to_run_and_the_exit_statuses(tmp_path):
    done = run("profile.py", "--help", cwd=tmp_path)
    assert (done.returncode, done.stdout.splitlines()[0]) == (0, USAGE)
    text = " ".join(done.stdout.split())
    for shown in ("-m module run a module as `python3.14 -m` does", "- reads it from standard input",
                  "--interval MS the time the sampler sleeps between ticks, in milliseconds (default: 5)",
                  "Exit status: the script's. 2: the script or module cannot start, or the --collapsed file cannot"
                  " be created; both are found before the script runs. 2: the --collapsed file could not be written"
                  " after the run; the report is printed all the same. A script ended by an uncaught"
                  " KeyboardInterrupt ends this run by SIGINT, as Python does."):
        assert shown in text
    readme = " ".join((ROOT / "README.md").read_text().split())
    assert all(f"`{form}`" in readme for form in ("-m module args", "- args", "--interval MS"))


def test_profile_asks_for_the_interval_given_and_says_when_there_are_no_samples(tmp_path):
    (tmp_path / "spin.py").write_text(SPIN_SCRIPT)
    done = run("profile.py", "--interval", "20", "spin.py", cwd=tmp_path)
    match = re.fullmatch(HEADER, done.stdout.splitlines()[0])
    assert match.group(3) == "20"
    assert int(match.group(1)) <= float(match.group(2)) * 1000 / 20 + 2  # ticks come 20 ms apart or later
    (tmp_path / "quick.py").write_text("x = 1\n")
    done = run("profile.py", "--interval", "60000", "--collapsed", "stacks.txt", "quick.py", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert re.fullmatch(r"no samples over \d+\.\d\d s \(interval 60000 ms\)\n", done.stdout)
    assert (tmp_path / "stacks.txt").read_text() == ""


def test_readme_names_the_modules_the_profiler_imports_before_the_script(tmp_path):
    tree = ast.parse((EXAMPLES / "profile.py").read_text(encoding="utf-8"))
    imported = {alias.name.split(".")[0] for node in tree.body if isinstance(node, ast.Import) for alias in node.names}
    imported |= {node.module.split(".")[0] for node in tree.body if isinstance(node, ast.ImportFrom)}
    at_start = subprocess.run([sys.executable, "-c", "import sys; print(*sys.modules)"], capture_output=True,
                              text=True, timeout=60).stdout.split()
    readme = " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())
    sentence = re.search(r"Before the script starts, the runner imports ([^:]*):", readme).group(1)
    assert sorted(name for name in imported - set(at_start) if f"`{name}`" not in sentence) == []
    (tmp_path / "ast.py").write_text("")  # beside the script: python3.14 would import this one
    (tmp_path / "uses.py").write_text("import ast\nprint(hasattr(ast, 'parse'))\n")
    python, profile = (start(interpreter, ["uses.py"], cwd=tmp_path) for interpreter in (PYTHON, PROFILE))
    assert (python.stdout, profile.stdout.splitlines()[0]) == ("False\n", "True")


def test_readme_opening_and_limits_say_the_analysis_reads_the_python_3_12_grammar():
    readme = " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())
    opening = readme[:readme.index("## Getting started")]
    limits = readme[readme.index("## What it does not do"):]
    assert "parses one module with the interpreter's own parser, with the Python 3.12 grammar," in opening
    assert "Sources are parsed with the interpreter's own parser, with the Python 3.12 grammar:" in limits
    assert _core.analyze_code('x = t"{y}"\nif a == None: pass\n') == []  # newer syntax: no findings
    assert _core.analyze_code('if a == None: pass\n')  # the near miss


# What a script sees of how it was started; run by python3.14 and by the profiler, it must print the same.
PROBE_SCRIPT = """\
import cProfile  # imports profile: the standard library's, not the runner's
import json
import os
import sys

import __main__

WARNS = "\\d"  # Python warns about the escape once, when it compiles the file
os.chdir("/")
print(json.dumps({
    "path": sys.path, "argv": sys.argv, "file": __file__, "code": sys._getframe().f_code.co_filename,
    "beside": os.path.exists(os.path.join(os.path.dirname(__file__), "data.txt")),
    "main": [(name, type(value).__name__) for name, value in vars(__main__).items()],
    "loader": [type(__loader__).__name__, getattr(__loader__, "name", None), getattr(__loader__, "path", None)],
    "found_as": [getattr(__spec__, "name", None), getattr(__spec__, "origin", None)],
    "module": sys.modules["__main__"].__dict__ is globals(), "builtins": __builtins__ is sys.modules["builtins"],
}), flush=True)
"""


PYTHON, PROFILE = [sys.executable], [sys.executable, str(EXAMPLES / "profile.py")]


def start(interpreter, command, cwd, shell=False, **options):
    """Runs a command with python3.14 or the profiler as interpreter; in a shell command "$@" stands for it."""
    full = ["bash", "-c", command, "bash", *interpreter] if shell else [*interpreter, *command]
    return subprocess.run(full, cwd=cwd, capture_output=True, text=True, timeout=60, **options)


@pytest.fixture
def probe_tree(tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "show.py").write_text(PROBE_SCRIPT)
    (tmp_path / "sub" / "data.txt").write_text("")
    (tmp_path / "link.py").symlink_to("sub/show.py")
    return tmp_path


def assert_runs_alike(python, profile, warnings=1):
    assert python.returncode == 0, python.stderr
    assert profile.returncode == 0, profile.stderr
    assert profile.stdout.splitlines()[0] == python.stdout.splitlines()[0]
    assert profile.stderr.count("SyntaxWarning") == python.stderr.count("SyntaxWarning") == warnings, profile.stderr
    assert re.fullmatch(r"(\d+ samples?|no samples) over .*", profile.stdout.splitlines()[1])


@pytest.mark.parametrize("folder, command, environment", [
    pytest.param("", ["sub/show.py", "-v", "x"], {}, id="relative-path"),
    pytest.param("sub", ["show.py"], {}, id="in-its-folder"),
    pytest.param("", ["./sub/show.py", "--collapsed", "x"], {}, id="dot-slash-and-options-for-the-script"),
    pytest.param("", ["sub/show.py", "--", "-v"], {}, id="double-dash-is-the-scripts"),
    pytest.param("", ["link.py", "a b"], {}, id="through-a-link"),
    pytest.param("", ["{root}/sub/show.py"], {}, id="absolute-path"),
    pytest.param("", ["sub/show.py"], {"PYTHONSAFEPATH": "1"}, id="safe-path"),
    pytest.param("", ["sub/show.py"], {"PYTHONPATH": "{root}/extra"}, id="pythonpath"),
    pytest.param("", ["-m", "sub.show", "-v", "--", "x"], {}, id="module"),
    pytest.param("", ["-msub.show"], {}, id="module-joined"),
    pytest.param("sub", ["-m", "show", "-m", "x"], {"PYTHONPATH": "{root}/extra"}, id="module-in-its-folder"),
])
def test_profile_runs_the_script_as_python_does(probe_tree, folder, command, environment):
    command = [arg.format(root=probe_tree) for arg in command]
    env = dict(os.environ, **{key: value.format(root=probe_tree) for key, value in environment.items()})
    assert_runs_alike(*(start(interpreter, command, cwd=probe_tree / folder, env=env)
                        for interpreter in (PYTHON, PROFILE)))


@pytest.mark.parametrize("how", ["fifo", "standard-input", "process-substitution", "dash"])
def test_profile_reads_the_script_once(probe_tree, how):
    # Python reads a script again to show a line of it in a warning: from a FIFO, that waits forever.
    (probe_tree / "quiet.py").write_text(PROBE_SCRIPT.replace('WARNS = "\\d"', ""))
    runs = []
    for interpreter in PYTHON, PROFILE:
        if how == "fifo":
            (probe_tree / "fifo.py").unlink(missing_ok=True)
            os.mkfifo(probe_tree / "fifo.py")
            writer = subprocess.Popen(["sh", "-c", "cat quiet.py > fifo.py"], cwd=probe_tree)
            try:
                runs.append(start(interpreter, ["fifo.py"], cwd=probe_tree))
            finally:
                writer.kill()
                writer.wait()
        elif how == "standard-input":
            runs.append(start(interpreter, ["/dev/stdin"], cwd=probe_tree, input=PROBE_SCRIPT))
        elif how == "dash":
            runs.append(start(interpreter, ["-", "arg"], cwd=probe_tree, input=PROBE_SCRIPT))
        else:
            runs.append(start(interpreter, '"$@" <(cat sub/show.py) arg', cwd=probe_tree, shell=True))
    assert_runs_alike(*runs, warnings=0 if how == "fifo" else 1)


WARNS_AND_RAISES = 'x = "\\d"\nraise ValueError(x)\n'


@pytest.mark.parametrize("how", ["fifo", "standard-input"])
def test_profile_shows_lines_of_a_script_it_can_read_only_once(tmp_path, how):
    if how == "fifo":
        os.mkfifo(tmp_path / "once.py")
        writer = subprocess.Popen(["sh", "-c", 'printf "%s" "$1" > once.py', "sh", WARNS_AND_RAISES], cwd=tmp_path)
        try:
            done = run("profile.py", "once.py", cwd=tmp_path, timeout=60)
        finally:
            writer.kill()
            writer.wait()
        name = f"{os.path.realpath(tmp_path)}/once.py"
    else:
        done = run("profile.py", "/dev/stdin", cwd=tmp_path, input=WARNS_AND_RAISES, timeout=60)
        name = "/dev/stdin"
    assert done.returncode == 1
    assert done.stderr.splitlines() == [
        f'{name}:1: SyntaxWarning: "\\d" is an invalid escape sequence. Such sequences will not work in the future.'
        ' Did you mean "\\\\d"? A raw string is also an option.',
        '  x = "\\d"',
        "Traceback (most recent call last):", f'  File "{name}", line 2, in <module>', "    raise ValueError(x)",
        "ValueError: \\d"]


def test_profile_of_standard_input_warns_and_fails_as_python_does(tmp_path):
    python, profile = (start(interpreter, ["-"], cwd=tmp_path, input=WARNS_AND_RAISES) for interpreter in
                       (PYTHON, PROFILE))
    assert (profile.returncode, profile.stderr) == (python.returncode, python.stderr) == (1, python.stderr)
    assert 'File "<stdin>", line 2, in <module>' in profile.stderr


@pytest.mark.parametrize("folder, shown", [
    pytest.param("odd dir;x", "odd dir\\x3bx", id="semicolon"),
    pytest.param("two\nlines", "two\\nlines", id="line-break"),
    pytest.param("plain dir", "plain dir", id="plain"),
])
def test_collapsed_stacks_hold_one_field_per_frame(tmp_path, folder, shown):
    (tmp_path / folder).mkdir()
    (tmp_path / folder / "spin.py").write_text(SPIN_SCRIPT)
    done = run("profile.py", "--collapsed", "stacks.txt", f"{folder}/spin.py", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    frame = rf"(<module>|spin) \({re.escape(shown)}/spin\.py:\d+\)"
    lines = (tmp_path / "stacks.txt").read_text().splitlines()
    assert lines and all(re.fullmatch(rf"{frame}(;{frame})* \d+", line) for line in lines), lines
    assert any(line.startswith(f"<module> ({shown}/spin.py:10);spin ({shown}/spin.py:") for line in lines)


@pytest.fixture
def profile_module():
    return types.SimpleNamespace(**runpy.run_path(str(EXAMPLES / "profile.py"), run_name="profile_example"))


ONE = "1 sample over 1.50 s (interval 5 ms), each weighing the time since the tick before it"


@pytest.mark.parametrize("samples, first, rows", [
    pytest.param([([("spin", "x.py", 2, 3)], 10.0)], ONE, {"spin (x.py:2)": (0.010, 100.0, 0.010, 100.0)},
                 id="one-sample"),
    pytest.param([([("spin", "x.py", 2, 3)], 30.0), ([("spin", "x.py", 2, 4), ("main", "x.py", 1, 9)], 10.0)],
                 "2 samples over 1.50 s (interval 5 ms), each weighing the time since the tick before it",
                 {"spin (x.py:2)": (0.040, 100.0, 0.040, 100.0), "main (x.py:1)": (0.0, 0.0, 0.010, 25.0)},
                 id="time-not-count"),
    pytest.param([([("A.work", "x.py", 2, 3)], 10.0), ([("B.work", "x.py", 6, 7)], 30.0)],
                 "2 samples over 1.50 s (interval 5 ms), each weighing the time since the tick before it",
                 {"B.work (x.py:6)": (0.030, 75.0, 0.030, 75.0), "A.work (x.py:2)": (0.010, 25.0, 0.010, 25.0)},
                 id="a-row-per-function"),
    pytest.param([([("spin", "x.py", None, 3)], 10.0)], ONE, {"spin (x.py)": (0.010, 100.0, 0.010, 100.0)},
                 id="first-line-unknown"),
    pytest.param([([("spin", "tab\there/x.py", 2, 3)], 10.0)], ONE,
                 {"spin (tab\\there/x.py:2)": (0.010, 100.0, 0.010, 100.0)}, id="tab-in-a-file-name"),
    pytest.param([([("spin", "two\nlines/x\u2028.py", 2, 3)], 10.0)], ONE,
                 {"spin (two\\nlines/x\\u2028.py:2)": (0.010, 100.0, 0.010, 100.0)}, id="line-breaks-in-a-file-name"),
])
def test_profile_report_has_one_line_per_function(profile_module, samples, first, rows):
    out = io.StringIO()
    samples = [([profile_module.Frame(*frame) for frame in stack], weight) for stack, weight in samples]
    profile_module.report(samples, 1500, 5.0, out)
    lines = out.getvalue().splitlines()
    assert lines[0] == first
    assert table(lines, "total") == (sum(weight for _, weight in samples) / 1000, rows)


def test_profile_report_of_no_samples_is_one_line(profile_module):
    out = io.StringIO()
    profile_module.report([], 1500, 5.0, out)
    assert out.getvalue() == "no samples over 1.50 s (interval 5 ms)\n"


@pytest.mark.parametrize("end", [
    pytest.param("", id="script-succeeds"),
    pytest.param("raise SystemExit(3)", id="script-fails"),
])
def test_profile_that_cannot_write_the_stacks_after_the_run_says_so_and_reports(tmp_path, end):
    (tmp_path / "spin.py").write_text(SPIN_SCRIPT + end + "\n")
    done = run("profile.py", "--collapsed", "/dev/full", "spin.py", cwd=tmp_path)
    assert done.returncode == 2
    assert done.stderr.splitlines() == ["profile.py: cannot write /dev/full: [Errno 28] No space left on device"]
    assert re.match(HEADER, done.stdout) and "top functions by total time" in done.stdout


@pytest.mark.parametrize("closing", [
    pytest.param("sys.stdout.close()", id="sys-stdout"),
    pytest.param("os.close(1)", id="file-descriptor-1"),
    pytest.param("os.close(1)\ntaken = open('taken.txt', 'w')", id="file-descriptor-1-taken-by-a-file"),
])
def test_profile_of_a_script_that_closes_its_output_reports_on_standard_error(tmp_path, closing):
    (tmp_path / "closes.py").write_text(f"import os\nimport sys\n\nprint('before', flush=True)\n{SPIN_SCRIPT}"
                                        f"{closing}\nsys.exit(3)\n")
    done = run("profile.py", "--collapsed", "stacks.txt", "closes.py", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (3, "before\n")
    assert re.match(HEADER, done.stderr) and "top functions by total time" in done.stderr
    assert "Traceback" not in done.stderr
    assert not (tmp_path / "taken.txt").exists() or (tmp_path / "taken.txt").read_text() == ""
    assert (tmp_path / "stacks.txt").read_text()


def test_profile_into_a_reader_that_stopped_is_quiet(tmp_path):
    (tmp_path / "busy.py").write_text(BUSY_SCRIPT.replace('    print("args", sys.argv[1:])\n', ""))
    profile = subprocess.Popen([sys.executable, str(EXAMPLES / "profile.py"), "--collapsed", "stacks.txt",
                                "busy.py"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    profile.stdout.close()  # before the report is written: every write to it fails
    assert profile.wait(timeout=120) == 3
    assert profile.stderr.read() == b""
    assert (tmp_path / "stacks.txt").read_text()


DEEP_SCRIPT = SPIN_DEF + """
import sys

sys.setrecursionlimit(5000)


def rec(n):
    if n == 0:
        spin(10)
    else:
        rec(n - 1)


rec(int(sys.argv[1]))
"""


@pytest.mark.parametrize("depth, cut", [
    pytest.param(300, False, id="deeper-than-the-profilers-default-depth"),
    pytest.param(1500, True, id="deeper-than-the-depth-asked-for"),
])
def test_profile_keeps_deep_stacks_and_marks_those_cut(tmp_path, depth, cut):
    (tmp_path / "deep.py").write_text(DEEP_SCRIPT)
    done = run("profile.py", "--collapsed", "stacks.txt", "deep.py", str(depth), cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    samples = int(re.fullmatch(HEADER, lines[0]).group(1))
    assert samples >= 5
    sampled, by_self = table(lines, "self")
    assert next(iter(by_self)) == "spin (deep.py:4)"
    stacks = collapsed(tmp_path / "stacks.txt")
    assert abs(sum(stacks.values()) - sampled * 1e6) <= 500 + len(stacks)
    whole = sum(us for stack, us in stacks.items() if stack.startswith("<module> (deep.py:21);rec (deep.py:18);"))
    marked = sum(us for stack, us in stacks.items() if stack.startswith("[cut at 1024 frames];rec (deep.py:18);"))
    assert whole + marked == sum(stacks.values())
    if cut:
        assert marked > sum(stacks.values()) // 2
        count = int(re.fullmatch(r"(\d+) of them deeper than 1024 frames: cut to the innermost 1024,"
                                 " so outer functions' totals miss them", lines[1]).group(1))
        assert 0 < count <= samples
    else:
        assert (marked, lines[1]) == (0, "")


FORK_SCRIPT = SPIN_DEF + """
import os
import sys
import warnings

# The profiler's thread makes the process multi-threaded, and Python warns about fork() then.
warnings.simplefilter("ignore", DeprecationWarning)

spin()
pid = os.fork()
if pid == 0:
    sum(range(300_000))
    print("child", flush=True)
    {child_end}
_, status = os.waitpid(pid, 0)
print("child status", os.waitstatus_to_exitcode(status), flush=True)
"""


@pytest.mark.parametrize("child_end, child_status, stderr", [
    pytest.param("sys.exit(0)", 0, [], id="exits-0"),
    pytest.param("sys.exit(3)", 3, [], id="exits-3"),
    pytest.param("sys.exit('gave up')", 1, ["gave up"], id="exits-with-a-message"),
])
def test_profile_leaves_a_forked_child_to_itself(tmp_path, child_end, child_status, stderr):
    (tmp_path / "fork.py").write_text(FORK_SCRIPT.replace("{child_end}", child_end))
    done = run("profile.py", "--collapsed", "stacks.txt", "fork.py", cwd=tmp_path)
    assert (done.returncode, done.stderr.splitlines()) == (0, stderr)
    lines = done.stdout.splitlines()
    assert lines[:2] == ["child", f"child status {child_status}"]
    assert re.fullmatch(HEADER, lines[2])
    assert done.stdout.count("top functions by self time") == 1
    sampled, _ = table(lines, "self")
    stacks = collapsed(tmp_path / "stacks.txt")
    assert abs(sum(stacks.values()) - sampled * 1e6) <= 500 + len(stacks) and sampled > 0


@pytest.mark.parametrize("end, status", [
    pytest.param("", 0, id="runs-to-the-end"),
    pytest.param("sys.exit(3)", 3, id="exit-status"),
])
def test_profile_of_a_script_that_stops_the_profiler_says_so(tmp_path, end, status):
    (tmp_path / "stops.py").write_text("import sys\n\nfrom coppervantage import _core\n\n"
                                      f"sum(range(100_000))\n_core.perf_stop()\n{end}\n")
    done = run("profile.py", "--collapsed", "stacks.txt", "stops.py", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (status, "")
    assert done.stderr.splitlines() == ["profile.py: the script stopped the profiler itself: nothing to report"]
    assert (tmp_path / "stacks.txt").read_text() == ""


@pytest.mark.parametrize("script, description", [
    pytest.param("analyze_corpus.py", "Times analyze_code against ast.parse over the interpreter's standard library.",
                 id="analyze-corpus"),
    pytest.param("profiler_overhead.py",
                 "What the sampling profiler costs the program it watches, and how often it really samples.",
                 id="profiler-overhead"),
    pytest.param("fix_all_stdlib.py",
                 "Applies every fix to the standard library and runs CPython's own tests on it.",
                 id="fix-all-stdlib"),
    pytest.param("fix_counts.py", "Counts findings and fixes per rule code over folders of Python files.",
                 id="fix-counts"),
])
def test_bench_help_describes_it_and_runs_nothing(tmp_path, script, description):
    done = subprocess.run([sys.executable, str(ROOT / "bench" / script), "--help"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.startswith(f"usage: {script} [-h]")
    assert f" {description} " in " ".join(done.stdout.split())


@pytest.mark.parametrize("script, args, error", [
    pytest.param("analyze_corpus.py", ["0"], "argument rounds: rounds must be at least 1, not 0", id="corpus-0"),
    pytest.param("analyze_corpus.py", ["-3"], "argument rounds: rounds must be at least 1, not -3",
                 id="corpus-negative"),
    pytest.param("analyze_corpus.py", ["many"], "argument rounds: invalid positive value: 'many'", id="corpus-word"),
    pytest.param("profiler_overhead.py", ["--rounds", "0"], "argument --rounds: rounds must be at least 1, not 0",
                 id="overhead-0"),
    pytest.param("profiler_overhead.py", ["--rounds", "-1"], "argument --rounds: rounds must be at least 1, not -1",
                 id="overhead-negative"),
    pytest.param("profiler_overhead.py", ["--rounds", "many"], "argument --rounds: invalid positive value: 'many'",
                 id="overhead-word"),
])
def test_bench_refuses_rounds_it_cannot_time(tmp_path, script, args, error):
    done = subprocess.run([sys.executable, str(ROOT / "bench" / script), *args], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.splitlines()[-1] == f"{script}: error: {error}"


@pytest.mark.parametrize("args, status, stdout, stderr", [
    pytest.param(["missing"], 2, [], ["fix_counts.py: missing: no such folder"], id="missing"),
    pytest.param(["before=empty", "after=missing"], 2, [], ["fix_counts.py: missing: no such folder"],
                 id="missing-named-column"),
    pytest.param(["one.py"], 2, [], ["fix_counts.py: one.py: not a folder"], id="a-file"),
    pytest.param(["empty"], 0, ["empty: 0 files analyzed, 0 skipped (don't decode or parse)"], [], id="empty-folder"),
])
def test_fix_counts_refuses_a_folder_that_is_not_there(tmp_path, args, status, stdout, stderr):
    (tmp_path / "empty").mkdir()
    (tmp_path / "one.py").write_text("if a == None: pass\n")
    done = subprocess.run([sys.executable, str(ROOT / "bench" / "fix_counts.py"), *args], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr.splitlines()) == (status, stderr)
    assert set(stdout) <= set(done.stdout.splitlines()) and (status == 0 or done.stdout == "")


def test_overhead_bench_help_counts_the_kinds_it_times(tmp_path):
    bench = runpy.run_path(str(ROOT / "bench" / "profiler_overhead.py"), run_name="bench")
    done = subprocess.run([sys.executable, str(ROOT / "bench" / "profiler_overhead.py"), "--help"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    words = {2: "two", 3: "three", 4: "four", 5: "five"}
    assert f"interleaved rounds of the {words[len(bench['KINDS'])]} kinds of run" in " ".join(done.stdout.split())


# scripts/build and scripts/example, copied into a checkout of their own with
# stand-ins for the bootstrap, CMake and ninja that talk as much as the real
# ones and can be made to fail.
FAKE_BOOTSTRAP = """\
#!/bin/sh
runtime="$(dirname "$0")/../.python314"
if [ -e "$runtime" ]; then echo "$FAKE_PYTHON"; exit 0; fi
[ "$1" = --check ] && exit 1
echo "Get:1 http://deb.debian.org/debian unstable/main amd64 libc6 amd64 [1866 kB]" >&2
echo "W: Download is performed unsandboxed as root" >&2
[ "$FAKE_BOOTSTRAP" = fail ] && { echo "E: Failed to fetch libc6" >&2; exit 100; }
touch "$runtime"
echo "$FAKE_PYTHON"
"""
FAKE_CMAKE = """\
#!/bin/sh
echo "-- The CXX compiler identification is GNU 14.2.0"
[ "$FAKE_CMAKE" = fail ] && { echo "CMake Error at CMakeLists.txt:3 (project):"; exit 1; }
while [ "$1" != -B ]; do shift; done
touch "$2/build.ninja"
"""
FAKE_NINJA = """\
#!/bin/sh
echo "ninja: Entering directory \\`$2'"
echo "[0/2] Re-checking globbed directories..."
case "$FAKE_NINJA" in
  work) echo "[1/2] Building CXX object CMakeFiles/_core.dir/src/module.cpp.o"
        echo "[2/2] Linking CXX shared module _core.so" ;;
  fail) echo "[1/2] Building CXX object CMakeFiles/_core.dir/src/module.cpp.o"
        echo "FAILED: CMakeFiles/_core.dir/src/module.cpp.o"
        echo "src/module.cpp:1:1: error: expected unqualified-id"
        for i in $(seq 100); do echo "note: candidate $i"; done
        exit 1 ;;
  *) echo "ninja: no work to do." ;;
esac
"""

NOTICE = ("First run: fetching a private Python 3.14 (about 40 MB of Debian packages) and building;"
          " this takes a minute or two. Details: build/build.log")
BUILDING = "Building in build/. Details: build/build.log"


@pytest.fixture
def checkout(tmp_path):
    """A checkout whose machine has no Python 3.14 yet; run(script, **env) runs one of its scripts."""
    root, bin = tmp_path / "checkout", tmp_path / "bin"
    for folder in root / "scripts", root / "examples", bin:
        folder.mkdir(parents=True)
    for name in "scripts/build", "scripts/example", "examples/lint.py", "examples/sample.py":
        shutil.copy(ROOT / name, root / name)
    for path, text in ((root / "scripts/bootstrap-python", FAKE_BOOTSTRAP), (bin / "cmake", FAKE_CMAKE),
                       (bin / "ninja", FAKE_NINJA)):
        path.write_text(text)
        path.chmod(0o755)

    # Only the tools the scripts use: a python3.14 on this machine's PATH must not stand in.
    for tool in "bash", "sh", "awk", "cat", "cut", "dirname", "grep", "head", "mkdir", "rm", "seq", "tail", "touch":
        (bin / tool).symlink_to(shutil.which(tool))

    def run(script, *args, **fakes):
        env = {key: value for key, value in os.environ.items() if key != "PYTHON"}
        env.update(PATH=str(bin), PYTHONPATH=MODULES, FAKE_PYTHON=sys.executable)
        env.update(fakes)
        return subprocess.run([str(root / "scripts" / script), *args], cwd=root, env=env,
                              capture_output=True, text=True, timeout=120)

    run.root = root
    return run


def ninja_failure():
    notes = [f"note: candidate {i}" for i in range(1, 59)]
    return ["scripts/build: ninja failed; from build/build.log:", "FAILED: CMakeFiles/_core.dir/src/module.cpp.o",
            "src/module.cpp:1:1: error: expected unqualified-id", *notes]


GET = "Get:1 http://deb.debian.org/debian unstable/main amd64 libc6 amd64 [1866 kB]"
LINK = "[2/2] Linking CXX shared module _core.so"


@pytest.mark.parametrize("before, fakes, status, stderr, logged", [
    pytest.param([], {"FAKE_NINJA": "work"}, 0, [NOTICE], [GET, "-- The CXX", LINK], id="first-run-one-line"),
    pytest.param([], {"PYTHON": sys.executable}, 0, [BUILDING], ["-- The CXX", "no work to do"],
                 id="given-python-fetches-nothing"),
    pytest.param([{}], {}, 0, [], ["no work to do"], id="nothing-to-rebuild-silent"),
    pytest.param([{}], {"FAKE_NINJA": "work"}, 0, [BUILDING], [LINK], id="rebuild-one-line"),
    pytest.param([], {"FAKE_BOOTSTRAP": "fail"}, 1,
                 [NOTICE, "scripts/build: bootstrap-python failed; from build/build.log:", GET,
                  "W: Download is performed unsandboxed as root", "E: Failed to fetch libc6"], [GET],
                 id="bootstrap-fails"),
    pytest.param([{"FAKE_CMAKE": "fail"}], {"FAKE_CMAKE": "fail"}, 1,
                 [BUILDING, "scripts/build: CMake failed; from build/build.log:",
                  "-- The CXX compiler identification is GNU 14.2.0", "CMake Error at CMakeLists.txt:3 (project):"],
                 ["CMake Error"], id="configure-fails"),
    pytest.param([{}], {"FAKE_NINJA": "fail"}, 1, [BUILDING, *ninja_failure()], ["note: candidate 100"],
                 id="compile-fails-first-error"),
])
def test_build_speaks_only_of_work_and_failures(checkout, before, fakes, status, stderr, logged):
    for earlier in before:
        checkout("build", **earlier)
    done = checkout("build", **fakes)
    assert done.returncode == status
    assert done.stderr.splitlines() == stderr
    assert done.stdout.splitlines() == ([sys.executable] if status == 0 else [])
    log = (checkout.root / "build" / "build.log").read_text()
    assert all(text in log for text in logged), log


@pytest.mark.parametrize("runtime, status", [
    pytest.param(None, 1, id="none-yet"),
    pytest.param(pathlib.Path(sys.executable).parents[2], 0, id="complete"),
])
def test_bootstrap_check_changes_nothing(tmp_path, runtime, status):
    (tmp_path / "scripts").mkdir()
    shutil.copy(ROOT / "scripts" / "bootstrap-python", tmp_path / "scripts")
    if runtime:
        if runtime.name != ".python314":
            pytest.skip("the tests do not run on a bootstrapped runtime")
        (tmp_path / ".python314").symlink_to(runtime)
    before = sorted(tmp_path.iterdir())
    done = subprocess.run([str(tmp_path / "scripts" / "bootstrap-python"), "--check"],
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (status, "")
    assert done.stdout == (f"{tmp_path}/.python314/usr/bin/python3.14\n" if status == 0 else "")
    assert sorted(tmp_path.iterdir()) == before


SAMPLE_FINDINGS = len(_core.analyze_code((EXAMPLES / "sample.py").read_text(encoding="utf-8")))
SAMPLE_SUMMARY = f"lint.py: 1 file read, {SAMPLE_FINDINGS} findings, 0 files did not parse"


@pytest.mark.parametrize("args, before, fakes, status, stderr, printed", [
    pytest.param([], [], {"FAKE_NINJA": "work"}, 0, [NOTICE, SAMPLE_SUMMARY], SAMPLE_FINDINGS, id="first-run"),
    pytest.param([], [{}], {}, 0, [SAMPLE_SUMMARY], SAMPLE_FINDINGS, id="again"),
    pytest.param(["clean.py"], [{}], {}, 0, ["lint.py: 1 file read, 0 findings, 0 files did not parse"], 0,
                 id="clean-file"),
    pytest.param(["broken.py"], [{}], {}, 2, ["lint.py: 1 file read, 0 findings, 1 file did not parse"], 1,
                 id="file-does-not-parse"),
    pytest.param(["loop"], [{}], {}, 2,
                 [LOOP_A, LOOP_B, "lint.py: 1 file read, 1 finding, 0 files did not parse, 2 files could not be read"], 1,
                 id="file-cannot-be-read"),
    pytest.param([], [{}], {"FAKE_NINJA": "fail"}, 1, [BUILDING, *ninja_failure()], 0, id="build-fails"),
])
def test_example_exits_0_when_the_linter_ran(checkout, args, before, fakes, status, stderr, printed):
    (checkout.root / "broken.py").write_text("def f(:\n")
    (checkout.root / "clean.py").write_text('"""Nothing to report."""\n')
    (checkout.root / "loop").mkdir()
    (checkout.root / "loop" / "a.py").symlink_to("b.py")
    (checkout.root / "loop" / "b.py").symlink_to("a.py")
    (checkout.root / "loop" / "c.py").write_text("if a == None: pass\n")
    for earlier in before:
        checkout("build", **earlier)
    done = checkout("example", *args, **fakes)
    assert done.returncode == status
    assert done.stderr.splitlines() == stderr
    assert len(done.stdout.splitlines()) == printed


def test_example_passes_on_a_linter_that_failed_itself(checkout, tmp_path):
    # An engine that breaks an invariant raises InternalFailure, a BaseException.
    engine = tmp_path / "broken-engine" / "coppervantage"
    engine.mkdir(parents=True)
    (engine / "__init__.py").write_text("")
    (engine / "_core.py").write_text("class InternalFailure(BaseException):\n    pass\n\n\n"
                                     "def analyze_code(source):\n    raise InternalFailure('broken invariant')\n")
    checkout("build")
    done = checkout("example", PYTHONPATH=str(engine.parent))
    assert done.returncode == 3
    assert done.stderr.splitlines()[-1] == "coppervantage._core.InternalFailure: broken invariant"
    assert done.stdout == ""


def load_overhead_bench(monkeypatch, within_target):
    bench = runpy.run_path(str(ROOT / "bench" / "profiler_overhead.py"), run_name="bench")
    monkeypatch.setitem(bench["main"].__globals__, "measure_overhead", lambda rounds: within_target)
    monkeypatch.setitem(bench["main"].__globals__, "measure_snapshot", lambda: None)
    return bench["main"]


@pytest.mark.parametrize("args, within_target, status", [
    pytest.param([], False, 0, id="reports-above-target"),
    pytest.param([], True, 0, id="reports-within-target"),
    pytest.param(["--check"], False, 1, id="check-above-target"),
    pytest.param(["--check"], True, 0, id="check-within-target"),
])
def test_overhead_bench_exits_1_only_when_asked_to_check(monkeypatch, capsys, args, within_target, status):
    main = load_overhead_bench(monkeypatch, within_target)
    monkeypatch.setattr(sys, "argv", ["profiler_overhead.py", *args])
    assert main() == status
    assert capsys.readouterr().out == ("" if within_target else "slowdown above target\n")
