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


def tokens_of(source):
    """The interpreter's own reading: comments, and the end of each string
    literal outside f-string fields (the last byte of its closing quote)."""
    import io
    import tokenize
    lines = source.splitlines(keepends=True)
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line))
    offset = lambda pos: starts[pos[0] - 1] + pos[1]
    found, ends, depth = [], [], 0
    for t in tokenize.generate_tokens(io.StringIO(source).readline):
        if t.type == tokenize.COMMENT:
            found.append(t.string)
        elif t.type in (tokenize.FSTRING_START, tokenize.TSTRING_START):
            depth += 1
        elif t.type in (tokenize.FSTRING_END, tokenize.TSTRING_END):
            depth -= 1
            if depth == 0:
                ends.append(offset(t.end) - 1)
        elif t.type == tokenize.STRING and depth == 0:
            ends.append(offset(t.end) - 1)
    return found, ends


# Sources in ASCII, so that offsets in bytes and in characters agree.
# `f'\{x}'` is read with a warning: the backslash stays, the brace opens a field.
@pytest.mark.filterwarnings("ignore::SyntaxWarning")
@pytest.mark.parametrize("source", [
    pytest.param("x = f\"{'\"'}\"  # keep\ny = 1\n", id="field-reuses-the-quote"),
    pytest.param("x = f'{\"#\"}'  # a\n", id="hash-in-a-field-string"),
    pytest.param("x = f'{x # inside\n}'  # after\n", id="comment-in-a-field"),
    pytest.param("x = f\"\"\"{'\"\"\"'}\n# text\n{x}\"\"\"  # c\n", id="triple-reuses-the-quote"),
    pytest.param("x = f\"{x:{'\"'}>{w}}\"  # c\n", id="nested-fields-in-a-format"),
    pytest.param("x = f'{{#}}' + f'\\{x}'  # c\n", id="doubled-braces-and-backslash"),
    pytest.param("x = f'\\N{BULLET} {x}'  # c\n", id="named-character"),
    pytest.param("x = rf'\\{x}\\'' + 'a#'  # c\n", id="raw-escaped-quote"),
    pytest.param("x = 1 if'#'else f'{ {\"a\": 1}[\"a\"] }'  # c\n", id="keyword-before-a-quote"),
    pytest.param("x = t'{y!r:>{w}}' + b'#'  # c\n", id="template-and-bytes"),
    pytest.param("x = 'a\\\n#b'  # c\n", id="escaped-line-break"),
])
def test_comments_and_literals_as_the_tokenizer_reads_them(source):
    assert _probe.comments(source) == tokens_of(source)
