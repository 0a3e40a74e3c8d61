"""The scanners fixes use to find tokens the tree does not record: code after
blanks, line breaks, continuations and comments; the `;` that joins simple
statements; and whether a text breaks a line outside its brackets and
strings. A carriage return is part of a line break, never a blank."""
import pytest

import _probe


# (source, offset) -> (next code, past blanks, `;` after, `;` before, shape)
@pytest.mark.parametrize("source, offset, expected", [
    pytest.param("a  ;b", 1, (3, 3, 3, None, (False, False)), id="semicolon-after-blanks"),
    pytest.param("a \\\n ;b", 1, (5, 5, 5, None, (False, False)), id="continuation-is-a-blank"),
    pytest.param("a \\\r\n ;b", 1, (6, 6, 6, None, (False, False)), id="crlf-continuation"),
    pytest.param("a\r\n  b", 1, (5, 1, None, None, (True, False)), id="cr-is-no-blank"),
    pytest.param("a\rb", 1, (2, 1, None, None, (True, False)), id="lone-cr-breaks-the-line"),
    pytest.param("a \\\r ;b", 1, (5, 5, 5, None, (False, False)), id="cr-continuation"),
    pytest.param("a # c\r  b", 1, (8, 2, None, None, (True, False)), id="comment-ends-at-cr"),
    pytest.param("a\tb\fc", 1, (2, 2, None, None, (False, False)), id="tab-and-form-feed"),
    pytest.param("a # c\n  b", 1, (8, 2, None, None, (True, False)), id="comment-skipped"),
    pytest.param("a # c", 1, (5, 2, None, None, (False, False)), id="comment-to-the-end"),
    pytest.param("a;  b", 3, (4, 4, None, 1, (False, False)), id="semicolon-before"),
    pytest.param("a; \\\n  b", 5, (7, 7, None, 1, (False, False)), id="semicolon-before-continuation"),
    pytest.param("a; \\\r  b", 5, (7, 7, None, 1, (False, False)), id="semicolon-before-cr-continuation"),
    pytest.param("(a\n b)", 0, (0, 0, None, None, (False, True)), id="break-inside-brackets"),
    pytest.param("(a)\n(b)", 0, (0, 0, None, None, (True, False)), id="two-groups-not-enclosed"),
    pytest.param('"x\\"\n"', 0, (0, 0, None, None, (False, False)), id="break-inside-string"),
    pytest.param("f'{x}\n'", 0, (0, 0, None, None, (True, False)), id="f-string-not-scanned"),
])
def test_scan(source, offset, expected):
    assert _probe.scan(source, offset) == expected
