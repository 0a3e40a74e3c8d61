import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
# A build that keeps its modules out of the source tree (the sanitizer build)
# names its build folder here; its modules are tested instead.
OUTPUT = pathlib.Path(os.environ.get("CV_BUILD_OUTPUT") or ROOT)
MODULE_PATHS = [str(OUTPUT / "tests" / "native"), str(OUTPUT / "python")]
sys.path[:0] = MODULE_PATHS


@pytest.fixture
def run_python():
    """Runs `code` in a fresh interpreter (with `options` before it) that
    imports the modules under test."""
    def run(code, *options, timeout=120):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(MODULE_PATHS))
        return subprocess.run([sys.executable, *options, "-c", textwrap.dedent(code)], env=env,
                              capture_output=True, text=True, timeout=timeout)
    return run


@pytest.fixture
def idle_profiler():
    """The profiler is idle when a profiler test starts and reset after it."""
    from coppervantage import _core

    assert not _core.perf_running(), "an earlier test left a profiler running"
    yield
    _core.perf_reset()
