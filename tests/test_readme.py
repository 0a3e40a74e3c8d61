"""The README's first snippet runs as written and prints what the README says it prints; its figures hold."""
import json
import os
import pathlib
import re
import resource
import subprocess
import sys

import pytest

from coppervantage import _core

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def test_first_snippet_runs_as_written_and_prints_the_output_shown_below_it(tmp_path):
    """The command as the README gives it, from the top of a checkout whose build prints this interpreter."""
    text = README.read_text(encoding="utf-8")
    match = re.search(r"```sh\n(.*?)```\s*\nprints\s*\n\s*```text\n(.*?)```", text, re.DOTALL)
    assert match, "the README shows a command followed by its output"
    command, shown = match.groups()
    assert text.index(command) < text.index("## Getting started"), "the first snippet is the command"
    (tmp_path / "scripts").mkdir()
    (tmp_path / "scripts" / "build").write_text(f"#!/bin/sh\necho '{sys.executable}'\n")
    (tmp_path / "scripts" / "build").chmod(0o755)
    (tmp_path / "python").symlink_to(pathlib.Path(_core.__file__).parent.parent)
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    done = subprocess.run(["bash", "-c", command], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.stderr == ""
    assert done.stdout == shown


def test_first_run_download_is_announced_as_the_readme_gives_it():
    text = README.read_text(encoding="utf-8")
    build = (README.parent / "scripts" / "build").read_text(encoding="utf-8")
    readme_size = re.search(r"The first run downloads about (\d+) MB", text)
    notice_size = re.search(r"echo \"First run: .*?\(about (\d+) MB of Debian packages\)", build)
    assert readme_size and notice_size
    assert readme_size.group(1) == notice_size.group(1)


# Each kind of chain as the README names it: its first operand and one link.
CHAINS = {"attributes": ("a", ".b"), "calls": ("f", "()"), "subscripts": ("x", "[0]"),
          "binary operators": ("1", " + 1")}
# Runs one chain of each length given in three ways and prints, for each, whether it passed:
# ast.parse and analyze_code on the main thread, analyze_code on a thread with a 1 MiB stack.
CHAIN_PROBE = """\
import ast, json, sys, threading
from coppervantage import _core

head, link, lengths = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])


def passes(call, source):
    try:
        call(source)
    except RecursionError:
        return False
    return True


def on_small_thread(source):
    threading.stack_size(1 << 20)
    out = []
    thread = threading.Thread(target=lambda: out.append(passes(_core.analyze_code, source)))
    thread.start()
    thread.join()
    return out[0]


probes = [lambda s: passes(ast.parse, s), lambda s: passes(_core.analyze_code, s), on_small_thread]
print(json.dumps([probe(head + link * n) for probe, n in zip(probes, lengths)]))
"""


def readme_chain_figures():
    """{kind: (parsed, analysed on the main thread, analysed on a 1 MiB thread)} as the README gives them."""
    text = " ".join(README.read_text(encoding="utf-8").split())
    found = re.findall(r"(attributes|calls|subscripts|binary operators) `[^`]+` ([\d,]+), ([\d,]+) and ([\d,]+)", text)
    return {kind: tuple(int(n.replace(",", "")) for n in figures) for kind, *figures in found}


@pytest.fixture
def run_python_with_8_mib_stack():
    """Runs CHAIN_PROBE in a fresh interpreter whose main thread has the README's 8 MiB stack."""
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    if hard != resource.RLIM_INFINITY and hard < 8 << 20:
        pytest.skip("the stack cannot grow to 8 MiB here")

    def run(head, link, lengths):
        env = dict(os.environ, PYTHONPATH=str(pathlib.Path(_core.__file__).parent.parent))
        done = subprocess.run([sys.executable, "-c", CHAIN_PROBE, head, link, json.dumps(lengths)], env=env,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, hard)),
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)
    return run


@pytest.mark.parametrize("kind", list(CHAINS))
def test_chain_figures_hold_within_a_fifth(run_python_with_8_mib_stack, kind):
    """A chain a fifth shorter than each figure passes and one a fifth longer fails, allowing for
    another compiler or environment while catching a figure that belongs to another kind."""
    figures = readme_chain_figures().get(kind)
    assert figures, f"the README gives the figures for {kind}"
    head, link = CHAINS[kind]
    shorter = run_python_with_8_mib_stack(head, link, [n * 4 // 5 for n in figures])
    longer = run_python_with_8_mib_stack(head, link, [n * 6 // 5 for n in figures])
    assert (shorter, longer) == ([True] * 3, [False] * 3)


def readme_text():
    return " ".join(README.read_text(encoding="utf-8").split())


EXAMPLES = README.parent / "examples"
DEEP_PARSE = "x = " + "-" * 100_000 + "1\n"  # more unary operators in a row than the engine's parser takes


# Each source with the line form lint.py prints for it, as the README writes that form.
@pytest.mark.parametrize("name, source, form", [
    pytest.param("finding.py", "if a == None: pass\n", "path:line:col: CODE message", id="finding"),
    pytest.param("broken.py", "def f(:\n", "path:line:col: syntax error: message", id="syntax-error"),
    pytest.param("tstring.py", 'x = t"{y}"\n',
                 "path:line:col: syntax newer than Python 3.12, the grammar the analysis reads: message",
                 id="newer-syntax"),
    pytest.param("deep.py", DEEP_PARSE, "path:1:1: not analyzed: message", id="not-analyzed"),
    pytest.param("fifo.py", None, "path: not a regular file", id="not-a-regular-file"),
    pytest.param("missing.py", "", "path: cannot read: error", id="cannot-read"),
])
def test_readme_names_each_line_form_of_the_linter(tmp_path, name, source, form):
    if source is None:
        os.mkfifo(tmp_path / name)
    elif name != "missing.py":
        (tmp_path / name).write_text(source)
    done = subprocess.run([sys.executable, str(EXAMPLES / "lint.py"), name], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    printed = (done.stdout + done.stderr).splitlines()[0]
    pattern = re.escape(form).replace("path", re.escape(name)).replace("line", r"\d+").replace("col", r"\d+")
    pattern = pattern.replace("CODE", r"CPV\d{3}").replace("message", ".+").replace("error", ".+")
    assert re.fullmatch(pattern, printed), printed
    assert f"`{form}`" in readme_text()


def test_readme_names_the_warning_a_forking_script_gets_under_the_profiler(tmp_path):
    (tmp_path / "fork.py").write_text("import os\n\npid = os.fork()\nif pid == 0:\n    os._exit(0)\n"
                                      "os.waitpid(pid, 0)\n")
    done = subprocess.run([sys.executable, str(EXAMPLES / "profile.py"), "fork.py"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0
    assert "DeprecationWarning: This process (pid=" in done.stderr
    assert "is multi-threaded, use of fork() may lead to deadlocks in the child." in done.stderr
    text = readme_text()
    assert "a script that forks gets Python's `DeprecationWarning` about `fork()` in a multi-threaded process" in text


SUB_INTERPRETERS = """\
import _interpreters, sys

for kind, code in (("legacy", "from coppervantage import _core\\n_core.perf_start()"),
                   ("isolated", "from coppervantage import _core")):
    interp = _interpreters.create(kind)
    error = _interpreters.exec(interp, f"import sys\\nsys.path[:0] = {sys.path!r}\\n{code}")
    _interpreters.destroy(interp)
    print(kind, error.type.__name__, error.msg, sep="\\t")
"""


def test_readme_says_what_each_kind_of_sub_interpreter_gets(run_python):
    done = run_python(SUB_INTERPRETERS)
    rows = [line.split("\t") for line in done.stdout.splitlines()]
    assert [row[:2] for row in rows] == [["legacy", "RuntimeError"], ["isolated", "ImportError"]], done.stderr
    text = readme_text()
    for kind, error, message in rows:
        assert re.search(rf"{kind} sub-interpreter.{{0,200}}?`{error}` \(\"{re.escape(message)}\"\)", text), kind
