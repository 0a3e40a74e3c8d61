"""The README's Python snippet runs as written and prints what the README says it prints."""
import os
import pathlib
import re
import subprocess
import sys

from coppervantage import _core

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def test_snippet_prints_the_output_shown_below_it(tmp_path):
    text = README.read_text(encoding="utf-8")
    match = re.search(r"```python\n(.*?)```\s*\nprints\s*\n\s*```text\n(.*?)```", text, re.DOTALL)
    assert match, "the README shows a python snippet followed by its output"
    snippet, shown = match.groups()
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(_core.__file__).parent.parent))
    done = subprocess.run([sys.executable, "-c", snippet], cwd=tmp_path, env=env,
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
