"""The README's first snippet runs as written and prints what the README says it prints."""
import os
import pathlib
import re
import subprocess
import sys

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
