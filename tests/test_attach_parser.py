"""The memory-map parser and the interpreter choice, on crafted file text.

The kernel never writes most of these lines, so they go through the test
probe's views of the engine: `parse_maps(text)` returns what `attach_maps`
would return for a file holding `text`, and `python_info(text)` what
`attach_python_info` would.
"""

import pytest

_probe = pytest.importorskip("_probe")
if not hasattr(_probe, "parse_maps"):
    pytest.skip("the probe module has no parse_maps view", allow_module_level=True)

U64_MAX = 2**64 - 1


def entry(start, end, perms="r-xp", offset=0, path=""):
    return {"start": start, "end": end, "perms": perms, "offset": offset, "path": path}


PARSE_CASES = [
    # Field cutting and the path.
    pytest.param("10-20 r-xp 30 08:01 42          /usr/bin/x\n",
                 [entry(0x10, 0x20, "r-xp", 0x30, "/usr/bin/x")], id="typical-line"),
    pytest.param("10-20 r-xp 0 08:01 42    /tmp/my  file (deleted)\n",
                 [entry(0x10, 0x20, path="/tmp/my  file (deleted)")], id="path-keeps-inner-blanks"),
    pytest.param("10-20 r-xp 0 08:01 42\n", [entry(0x10, 0x20)], id="five-fields-no-path"),
    pytest.param("10-20 r-xp 0 08:01 42 \n", [entry(0x10, 0x20)], id="empty-sixth-field"),
    pytest.param("10-20 r-xp 0 0 0 \t /a b \t \n", [entry(0x10, 0x20, path="/a b")],
                 id="path-trimmed-both-ends"),
    pytest.param("10-20 r-xp 0 0 0 0 /x\n", [entry(0x10, 0x20, path="0 /x")],
                 id="sixth-field-is-rest-of-line"),
    pytest.param("10-20  r-xp 30 08:01 42 /p\n", [entry(0x10, 0x20, "", 0, "42 /p")],
                 id="double-blank-gives-empty-field"),
    pytest.param(" 10-20 r-xp 0 0 0 /p\n", [], id="leading-blank-empty-first-field"),
    pytest.param("10-20 r-xp 0 0\n", [], id="four-fields-skipped"),
    pytest.param("10-20\n", [], id="one-field-skipped"),
    pytest.param("10-20 rw-p 0 0 0 /ü/→\n", [entry(0x10, 0x20, "rw-p", 0, "/ü/→")], id="non-ascii-path"),
    # Whitespace is Unicode White_Space, one character per separator.
    pytest.param("10-20\tr-xp\v30\f0\r0\t/p\n", [entry(0x10, 0x20, "r-xp", 0x30, "/p")],
                 id="ascii-control-whitespace-separates"),
    pytest.param("10-20\u3000r-xp\u00a030\u200508:01\u202f42\u2028/p\n",
                 [entry(0x10, 0x20, "r-xp", 0x30, "/p")], id="unicode-whitespace-separates"),
    pytest.param("10-20\u1680r\u0085 0 0 0 /p\n", [entry(0x10, 0x20, "r", 0, "0 /p")],
                 id="multibyte-separator-then-blank-is-empty-field"),
    pytest.param("10-20\x1cr-xp 0 0 0 /p\n", [], id="unit-separator-is-not-whitespace"),
    pytest.param("10-20 r 0 0 0 /p\x1c\x1f\n", [entry(0x10, 0x20, "r", 0, "/p\x1c\x1f")],
                 id="information-separators-not-trimmed"),
    pytest.param("10-20 r 0 0 0 /p\u200b\u0085\u00a0\u3000\n",
                 [entry(0x10, 0x20, "r", 0, "/p\u200b")], id="unicode-whitespace-trimmed"),
    # Addresses.
    pytest.param("+10-20 r 0 0 0\n", [entry(0x10, 0x20, "r")], id="plus-sign-start"),
    pytest.param("10-+20 r 0 0 0\n", [entry(0x10, 0x20, "r")], id="plus-sign-end"),
    pytest.param("aBcD-FFff r 0 0 0\n", [entry(0xABCD, 0xFFFF, "r")], id="mixed-case-hex"),
    pytest.param("00000000000000000010-0ffffffffffffffff r 0 0 0\n", [entry(0x10, U64_MAX, "r")],
                 id="leading-zeros-and-u64-max"),
    pytest.param("10000000000000000-1 r 0 0 0\n", [], id="start-of-2-pow-64-skipped"),
    pytest.param("1-10000000000000000 r 0 0 0\n", [], id="end-of-2-pow-64-skipped"),
    pytest.param("1000-zz r 0 0 0\n", [], id="non-hex-end-skipped"),
    pytest.param("-20 r 0 0 0\n", [], id="empty-start-skipped"),
    pytest.param("10- r 0 0 0\n", [], id="empty-end-skipped"),
    pytest.param("1020 r 0 0 0\n", [], id="range-without-dash-skipped"),
    pytest.param("a-b-c r 0 0 0\n", [], id="split-at-first-dash"),
    pytest.param("0x10-20 r 0 0 0\n", [], id="0x-prefix-skipped"),
    pytest.param("++10-20 r 0 0 0\n", [], id="double-plus-skipped"),
    pytest.param("+-20 r 0 0 0\n", [], id="lone-plus-skipped"),
    # Offset.
    pytest.param("10-20 r +Ff 0 0\n", [entry(0x10, 0x20, "r", 0xFF)], id="offset-hex-with-plus"),
    pytest.param("10-20 r 0x30 0 0\n", [entry(0x10, 0x20, "r", 0)], id="unreadable-offset-is-zero"),
    pytest.param("10-20 r 10000000000000000 0 0\n", [entry(0x10, 0x20, "r", 0)],
                 id="offset-overflow-is-zero"),
    pytest.param("10-20 r  0 0 0\n", [entry(0x10, 0x20, "r", 0, "0")], id="empty-offset-is-zero"),
    # Lines.
    pytest.param("", [], id="empty-text"),
    pytest.param("\n\n\n", [], id="only-empty-lines"),
    pytest.param("10-20 r 0 0 0 /p", [entry(0x10, 0x20, "r", 0, "/p")], id="last-line-without-lf"),
    pytest.param("10-20 r 0 0 0 /a\r\n30-40 r 0 0 0 /b\r\n",
                 [entry(0x10, 0x20, "r", 0, "/a"), entry(0x30, 0x40, "r", 0, "/b")], id="crlf-lines"),
    pytest.param("10-20 r 0 0\r\n", [], id="crlf-not-a-separator"),
    pytest.param("10-20 r 0 0\r\r\n", [entry(0x10, 0x20, "r")], id="only-one-cr-removed"),
    pytest.param("10-20 r 0 0\r", [entry(0x10, 0x20, "r")], id="cr-at-end-without-lf-stays"),
    pytest.param("10-20\rr\r30\r0\r0\r/p\n", [entry(0x10, 0x20, "r", 0x30, "/p")],
                 id="lone-cr-separates-fields"),
    pytest.param("10-20 r 0 0 0 /a\nnot a mapping\n1-2 r\n\nzz-1 r 0 0 0 /x\n30-40 w 0 0 0 /b\n",
                 [entry(0x10, 0x20, "r", 0, "/a"), entry(0x30, 0x40, "w", 0, "/b")],
                 id="bad-lines-skipped-order-kept"),
]


@pytest.mark.parametrize("text, expected", PARSE_CASES)
def test_parse_maps(text, expected):
    assert _probe.parse_maps(text) == expected


def test_mapping_dict_key_order():
    [mapping] = _probe.parse_maps("10-20 r 0 0 0 /p\n")
    assert list(mapping) == ["start", "end", "perms", "offset", "path"]


needs_python_info = pytest.mark.skipif(not hasattr(_probe, "python_info"),
                                       reason="the probe module has no python_info view")


def maps_text(*paths):
    """One mapping per path, at 0x1000, 0x2000, ... in the order given."""
    return "".join(f"{i + 1:x}000-{i + 2:x}000 r-xp 00000000 08:01 7    {p}\n"
                   for i, p in enumerate(paths))


def info(path, index, count):
    """The python_info answer naming the mapping at `index`, or none."""
    if path is None:
        return {"is_python": False, "interpreter_path": None, "base": None, "maps_count": count}
    return {"is_python": True, "interpreter_path": path, "base": (index + 1) * 0x1000,
            "maps_count": count}


PYTHON_INFO_CASES = [
    pytest.param([], info(None, 0, 0), id="no-mappings"),
    pytest.param(["", "[heap]", "/usr/lib/libc.so.6", "[vdso]"], info(None, 0, 4),
                 id="no-candidate-all-counted"),
    pytest.param(["/usr/bin/python3.12", "", "/usr/lib/libpython3.12.so.1.0"],
                 info("/usr/lib/libpython3.12.so.1.0", 2, 3), id="library-beats-earlier-executable"),
    pytest.param(["/usr/lib/libpython3.12.so.1.0", "/usr/lib/libpython3.13.so"],
                 info("/usr/lib/libpython3.12.so.1.0", 0, 2), id="first-library-wins"),
    pytest.param(["/usr/bin/python3.12", "/usr/bin/python3.12", "/usr/bin/python"],
                 info("/usr/bin/python3.12", 0, 3), id="first-executable-wins"),
    pytest.param(["/x/pytho", "/x/Python3", "/x/ipython", "/x/LIBPYTHON.so", "/x/python"],
                 info("/x/python", 4, 5), id="exact-name-tests"),
    pytest.param(["/usr/bin/python3", "/x/mylibpython.so"], info("/x/mylibpython.so", 1, 2),
                 id="library-name-anywhere-in-file-name"),
    pytest.param(["/usr/bin/python3", "/opt/libpython-tools/python3"],
                 info("/opt/libpython-tools/python3", 1, 2), id="library-dir-makes-executable-win"),
    pytest.param(["/opt/libpython/lib.so", "/opt/python/", "/usr/bin/python3"],
                 info("/usr/bin/python3", 2, 3), id="directory-name-alone-is-no-candidate"),
    pytest.param(["python3.12"], info("python3.12", 0, 1), id="path-without-slash"),
]


@needs_python_info
@pytest.mark.parametrize("paths, expected", PYTHON_INFO_CASES)
def test_python_info(paths, expected):
    result = _probe.python_info(maps_text(*paths))
    assert result == expected
    assert list(result) == ["is_python", "interpreter_path", "base", "maps_count"]


@needs_python_info
def test_python_info_counts_entries_not_lines():
    text = maps_text("/usr/bin/python3") + "garbage line\n\n1-2 r\n"
    assert _probe.python_info(text)["maps_count"] == 1
