"""Process inspection on live processes: this test process, whose mappings
the tests shape with mmap, and children started for the purpose."""

import contextlib
import ctypes
import gc
import mmap
import os
import subprocess
import sys
import time

import pytest

from coppervantage import _core

PAGE = mmap.PAGESIZE
MAPPING_KEYS = ["start", "end", "perms", "offset", "path"]
INFO_KEYS = ["is_python", "interpreter_path", "base", "maps_count"]


@contextlib.contextmanager
def mapped_file(path, pages=2, offset_pages=1):
    """Maps `pages` pages of a new file at `path` (str or bytes), starting
    `offset_pages` pages in; yields the mapping's address."""
    with open(path, "wb") as f:
        f.write(b"\0" * PAGE * (pages + offset_pages))
    fd = os.open(path, os.O_RDONLY)
    try:
        # Private and writable, so ctypes can tell its address; the file
        # itself stays read-only.
        m = mmap.mmap(fd, PAGE * pages, flags=mmap.MAP_PRIVATE,
                      prot=mmap.PROT_READ | mmap.PROT_WRITE, offset=PAGE * offset_pages)
    finally:
        os.close(fd)
    view = ctypes.c_char.from_buffer(m)
    address = ctypes.addressof(view)
    del view
    try:
        yield address
    finally:
        m.close()


def own_mapping_at(address):
    return [m for m in _core.attach_maps(os.getpid()) if m["start"] == address]


@pytest.fixture
def python_child():
    child = subprocess.Popen(
        [sys.executable, "-c", "import sys; print('ready', flush=True); sys.stdin.read()"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "ready\n"
    yield child
    child.stdin.close()
    child.wait(timeout=10)


@pytest.fixture
def shell_child():
    # The line arrives only once the shell runs, so its maps are no longer
    # the forking Python's.
    child = subprocess.Popen(["sh", "-c", "echo ready; read line"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "ready\n"
    yield child
    child.stdin.close()
    child.wait(timeout=10)


@pytest.fixture
def zombie_pid():
    child = subprocess.Popen(["true"])
    deadline = time.monotonic() + 10
    while open(f"/proc/{child.pid}/stat").read().rsplit(")", 1)[1].split()[0] != "Z":
        assert time.monotonic() < deadline, "child did not exit"
        time.sleep(0.01)
    yield child.pid
    child.wait()


# ---------------------------------------------------------------------------
# attach_maps


def test_maps_reports_a_file_mapping_of_this_process(tmp_path):
    path = tmp_path / "data.bin"
    with mapped_file(path, pages=2, offset_pages=3) as address:
        found = own_mapping_at(address)
    assert found == [{"start": address, "end": address + 2 * PAGE, "perms": "rw-p",
                      "offset": 3 * PAGE, "path": str(path)}]
    assert list(found[0]) == MAPPING_KEYS


def test_maps_keeps_file_order():
    starts = [m["start"] for m in _core.attach_maps(os.getpid())]
    assert len(starts) > 5
    assert starts == sorted(starts)  # the kernel lists mappings by address


def test_maps_of_a_child_match_its_maps_file(python_child):
    with open(f"/proc/{python_child.pid}/maps") as f:
        lines = f.read().splitlines()
    expected = []
    for line in lines:  # every line the kernel writes has five or six fields
        fields = line.split(maxsplit=5)
        start, end = fields[0].split("-")
        expected.append({"start": int(start, 16), "end": int(end, 16), "perms": fields[1],
                         "offset": int(fields[2], 16),
                         "path": fields[5].strip() if len(fields) == 6 else ""})
    assert _core.attach_maps(python_child.pid) == expected
    assert any(m["path"] == "" for m in expected)  # anonymous mappings are listed too


PATH_CASES = [
    pytest.param("my  file (x)", "my  file (x)", False, id="inner-blanks-kept"),
    pytest.param("gone", "gone (deleted)", True, id="deleted-file-suffix-kept"),
    pytest.param("nbsp\u00a0", "nbsp", False, id="trailing-no-break-space-trimmed"),
    pytest.param("ideo\u3000\u2029", "ideo", False, id="trailing-unicode-spaces-trimmed"),
    pytest.param("sep\x1c", "sep\x1c", False, id="trailing-file-separator-kept"),
    pytest.param("zw\u200b", "zw\u200b", False, id="zero-width-space-kept"),
]


@pytest.mark.parametrize("name, shown, unlink", PATH_CASES)
def test_maps_path_whitespace(tmp_path, name, shown, unlink):
    path = tmp_path / name
    with mapped_file(path) as address:
        if unlink:
            path.unlink()
        [found] = own_mapping_at(address)
    assert found["path"] == str(tmp_path / shown)


def test_file_name_that_is_not_utf8_fails_the_whole_file(tmp_path):
    with mapped_file(os.fsencode(tmp_path) + b"/bad\xff\xfe"):
        with pytest.raises(OSError) as maps_error:
            _core.attach_maps(os.getpid())
        with pytest.raises(OSError) as info_error:
            _core.attach_python_info(os.getpid())
    assert maps_error.value.args == ("parse_maps failed: stream did not contain valid UTF-8",)
    assert info_error.value.args == ("python_info failed: stream did not contain valid UTF-8",)
    assert _core.attach_maps(os.getpid())  # readable again once unmapped


def test_exited_process_has_no_mappings(zombie_pid):
    assert _core.attach_maps(zombie_pid) == []
    assert _core.attach_python_info(zombie_pid) == {
        "is_python": False, "interpreter_path": None, "base": None, "maps_count": 0}


MISSING = "No such file or directory (os error 2)"


@pytest.mark.parametrize("function, prefix", [
    pytest.param(_core.attach_maps, "parse_maps failed: ", id="maps"),
    pytest.param(_core.attach_python_info, "python_info failed: ", id="python-info"),
])
@pytest.mark.parametrize("pid", [
    pytest.param(-1, id="negative"),
    pytest.param(0, id="zero"),
    pytest.param(-(2**31), id="int32-min"),
    pytest.param("reaped", id="reaped-child"),
])
def test_missing_process(function, prefix, pid):
    if pid == "reaped":
        child = subprocess.Popen(["true"])
        child.wait()
        pid = child.pid
    with pytest.raises(OSError) as error:
        function(pid)
    assert type(error.value) is OSError  # the text alone: no errno, so no subclass
    assert error.value.args == (prefix + MISSING,)
    assert error.value.errno is None and error.value.strerror is None


# ---------------------------------------------------------------------------
# attach_python_info


def test_python_info_of_a_python_child(python_child):
    info = _core.attach_python_info(python_child.pid)
    mappings = _core.attach_maps(python_child.pid)
    assert list(info) == INFO_KEYS
    assert info["is_python"] is True
    assert info["maps_count"] == len(mappings)
    path = info["interpreter_path"]
    assert path == os.path.realpath(sys.executable) or "libpython" in os.path.basename(path)
    assert info["base"] == next(m["start"] for m in mappings if m["path"] == path)


def test_python_info_of_a_shell_child(shell_child):
    info = _core.attach_python_info(shell_child.pid)
    assert info == {"is_python": False, "interpreter_path": None, "base": None,
                    "maps_count": len(_core.attach_maps(shell_child.pid))}
    assert info["maps_count"] > 0


@pytest.fixture
def own_interpreter_path():
    info = _core.attach_python_info(os.getpid())
    if "libpython" in info["interpreter_path"]:
        pytest.skip("this interpreter maps a real libpython, which would win")
    return info["interpreter_path"]


@pytest.mark.parametrize("relative, chosen", [
    pytest.param("libpython3.99.so.1.0", True, id="library-beats-executable"),
    pytest.param("mylibpython.so", True, id="library-name-inside-file-name"),
    pytest.param("libpython-tools/python3", True, id="executable-under-library-dir"),
    pytest.param("libpython/lib.so", False, id="library-dir-alone-no-candidate"),
    pytest.param("python3.99", False, id="later-executable-never-replaces-first"),
    pytest.param("LibPython.so", False, id="case-matters"),
])
def test_python_info_choice_in_this_process(tmp_path, own_interpreter_path, relative, chosen):
    path = tmp_path / relative
    path.parent.mkdir(exist_ok=True)
    with mapped_file(path) as address:
        info = _core.attach_python_info(os.getpid())
    assert info["is_python"] is True
    if chosen:
        assert (info["interpreter_path"], info["base"]) == (str(path), address)
    else:
        assert info["interpreter_path"] == own_interpreter_path


# ---------------------------------------------------------------------------
# The four functions without an implementation, and argument checks first.

FIXED_CASES = [
    pytest.param(_core.attach_sample, (1,), {}, "remote sampling is only implemented on Linux",
                 id="sample"),
    pytest.param(_core.attach_sample, (), {"_pid": os.getpid()},
                 "remote sampling is only implemented on Linux", id="sample-by-keyword"),
    pytest.param(_core.attach_read_mem, (1, 0, 16), {},
                 "read_mem failed: remote memory reading is only implemented on Linux",
                 id="read-mem"),
    pytest.param(_core.attach_read_mem, (), {"len": 0, "addr": 2**64 - 1, "pid": -(2**31)},
                 "read_mem failed: remote memory reading is only implemented on Linux",
                 id="read-mem-extreme-arguments"),
    pytest.param(_core.attach_interpreter_info, (os.getpid(),), {},
                 "interpreter introspection is only implemented on Linux", id="interpreter-info"),
]


@pytest.mark.parametrize("function, args, kwargs, text", FIXED_CASES)
def test_unimplemented_functions_raise_oserror(function, args, kwargs, text):
    with pytest.raises(OSError) as error:
        function(*args, **kwargs)
    assert type(error.value) is OSError
    assert error.value.args == (text,)
    assert error.value.errno is None


@pytest.mark.parametrize("pid", [-5, 0, 2**31 - 1])
def test_forget_returns_none(pid):
    assert _core.attach_forget(pid) is None
    assert _core.attach_forget(_pid=pid) is None


ARGUMENT_CASES = [
    pytest.param(_core.attach_read_mem, (1, -1, 16), OverflowError, None, id="negative-addr"),
    pytest.param(_core.attach_read_mem, (1, 0, 2**64), OverflowError, None, id="len-beyond-u64"),
    pytest.param(_core.attach_maps, (2**31,), OverflowError,
                 "out of range integral type conversion attempted", id="pid-beyond-int32"),
    pytest.param(_core.attach_python_info, (2**63,), OverflowError, None, id="pid-beyond-int64"),
    pytest.param(_core.attach_maps, ("1",), TypeError, "argument 'pid': ", id="pid-as-text"),
    pytest.param(_core.attach_sample, (None,), TypeError, "argument '_pid': ", id="sample-none"),
    pytest.param(_core.attach_interpreter_info, (1.0,), TypeError, "argument '_pid': ",
                 id="interpreter-info-float"),
    pytest.param(_core.attach_forget, (), TypeError,
                 "attach_forget() missing 1 required positional argument: '_pid'",
                 id="forget-without-argument"),
]


@pytest.mark.parametrize("function, args, exception, text_start", ARGUMENT_CASES)
def test_argument_errors_come_before_the_function(function, args, exception, text_start):
    with pytest.raises(exception) as error:
        function(*args)
    assert type(error.value) is exception
    if text_start is not None:
        assert str(error.value).startswith(text_start)
    else:
        assert not str(error.value).startswith("argument ")


# ---------------------------------------------------------------------------


def test_repeated_calls_do_not_leak():
    pid = os.getpid()

    def calls():
        _core.attach_maps(pid)
        _core.attach_python_info(pid)
        with contextlib.suppress(OSError):
            _core.attach_maps(-1)

    for _ in range(20):
        calls()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(300):
        calls()
    gc.collect()
    # One lost mapping dict per call would be tens of thousands of blocks.
    assert sys.getallocatedblocks() - before < 500
