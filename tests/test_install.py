"""`pip install .` into a fresh virtual environment, offline, then the import from outside the repository.

It builds the extension once more (some 15 s), so it runs when CV_TEST_INSTALL=1,
as .ci/run sets it.
"""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

pytestmark = pytest.mark.skipif(os.environ.get("CV_TEST_INSTALL") != "1",
                                reason="builds the project again; set CV_TEST_INSTALL=1")

CHECK = """\
import pathlib, sys
from coppervantage import _core
package = pathlib.Path(_core.__file__).parent
assert package.is_relative_to(sys.prefix), package
print(sorted(p.name for p in package.iterdir() if p.name != "__pycache__"))
print(_core.analyze_code("if a == None: pass\\n")[0]["code"])
"""


def run(*command, cwd):
    # No PYTHONPATH: the import must find the installed copy, not the checkout.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    done = subprocess.run([str(c) for c in command], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=900)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_pip_install_into_a_fresh_venv_and_import_outside_the_repository(tmp_path):
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", venv, cwd=tmp_path)
    python = venv / "bin" / "python"
    checkout_package = sorted((ROOT / "python" / "coppervantage").iterdir())
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", ".", cwd=ROOT)
    assert sorted((ROOT / "python" / "coppervantage").iterdir()) == checkout_package
    suffix = run(python, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))",
                 cwd=tmp_path).strip()

    out = run(python, "-c", CHECK, cwd=tmp_path).splitlines()
    assert out == [str(sorted(["__init__.py", f"_core{suffix}", "_core.pyi", "py.typed"])), "CPV002"]
