"""Repeated calls, errors included, leave the process's memory where it was."""
import os

import pytest

from coppervantage import _core

SOURCES = [
    "import os\nx = None\nif x == None:\n    pass\n",
    "def f(a, b=[]):\n    try:\n        return a\n    except Exception:\n        raise\n",
    "class C:\n    def m(self):\n        return [i for i in range(10) if i % 2]\n",
    "x = f'{a!r}' + 'b' * 3\n",
    "def broken(:\n",
    "y = " + hex(7**300) + "\n",
]
FIXES = [
    [{"start": 0, "end": 3, "replacement": "xyz"}, {"start": 5, "end": 9, "replacement": ""}],
    [{"start": 0, "end": 1}],          # missing key
    [{"start": 9, "end": 1, "replacement": "x"}],  # end before start
    [{"start": 99, "end": 99, "replacement": "x"}],  # beyond the text
]


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def exercise(rounds):
    for i in range(rounds):
        source = SOURCES[i % len(SOURCES)]
        _core.analyze_code(source)
        try:
            _core.apply_fixes(source, FIXES[i % len(FIXES)])
        except BaseException:
            pass
        try:
            _core.analyze_code(None)
        except TypeError:
            pass


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_no_memory_growth_over_many_calls():
    exercise(2000)  # warm caches and allocator pools
    before = rss_bytes()
    exercise(20000)
    growth = rss_bytes() - before
    assert growth < 4 * 1024 * 1024, f"grew by {growth} bytes"
