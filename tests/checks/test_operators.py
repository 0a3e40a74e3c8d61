"""Operator and literal idioms: full-slice copies, percent formatting, nested
conditional expressions, small integer powers and repeated literal entries."""

import ast

import pytest

from coppervantage import _core
from support import apply_rule_fixes

SLICE = "CPV035"
POWER = "CPV036"
PERCENT = "CPV073"
TERNARY = "CPV083"
DUPLICATE = "CPV099"

PERCENT_MESSAGE = "Use an f-string instead of old-style '%' string formatting"
TERNARY_MESSAGE = "Nested ternary expression harms readability, use if/elif/else instead"


def finding(code, line, col, end_line, end_col, message, fix=None):
    out = {"line": line, "col": col, "end_line": end_line, "end_col": end_col,
           "code": code, "message": message}
    if fix is not None:
        start, end, replacement = fix
        out["fix"] = {"start": start, "end": end, "replacement": replacement}
    return out


def findings_of(source, code):
    return [f for f in _core.analyze_code(source) if f["code"] == code]


def slice_copy(line, col, end_line, end_col, name, fix):
    return finding(SLICE, line, col, end_line, end_col,
                   f"Use '{name}.copy()' instead of '{name}[:]'", fix)


def power(line, col, end_line, end_col, message, fix):
    return finding(POWER, line, col, end_line, end_col, message, fix)


def duplicate(line, col, end_col, message):
    return finding(DUPLICATE, line, col, line, end_col, message)


# (source, code, expected findings of that code, text after applying their fixes
# or None when the rule offers none)
HITS = [
    # Full-slice copy: the finding and the fix cover the bracket part only.
    pytest.param(
        "b = items[:]\nitems = []\n", SLICE,
        [slice_copy(0, 9, 0, 12, "items", (9, 12, ".copy()"))],
        "b = items.copy()\nitems = []\n", id="slice-copy"),
    pytest.param(
        "b = items[::]\nitems = [x for x in y]\n", SLICE,
        [slice_copy(0, 9, 0, 13, "items", (9, 13, ".copy()"))],
        "b = items.copy()\nitems = [x for x in y]\n", id="slice-copy-double-colon"),
    pytest.param(
        "f(items [:])\nitems = list(y)\n", SLICE,
        [slice_copy(0, 7, 0, 11, "items", (7, 11, ".copy()"))],
        "f(items.copy())\nitems = list(y)\n", id="slice-copy-blank-before-bracket"),
    # The name's closing parenthesis lies inside the span; the fix keeps it.
    pytest.param(
        "b = (items)[:]\nitems = []\n", SLICE,
        [slice_copy(0, 10, 0, 14, "items", (10, 14, ").copy()"))],
        "b = (items).copy()\nitems = []\n", id="slice-copy-parenthesised-name"),
    pytest.param(
        "b = (items  # all)\n     )[:]\nitems = []\n", SLICE,
        [slice_copy(0, 10, 1, 9, "items", (10, 28, "  # all)\n     ).copy()"))],
        "b = (items  # all)\n     ).copy()\nitems = []\n", id="slice-copy-comment-before-paren"),

    # Percent formatting: the whole binary operation, no fix.
    pytest.param(
        "s = '%d items' % n\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 18, PERCENT_MESSAGE)], None, id="percent-d"),
    pytest.param(
        "s = '%(name)s' % d\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 18, PERCENT_MESSAGE)], None, id="percent-mapping-key"),
    pytest.param(
        "s = '%5s' % x\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 13, PERCENT_MESSAGE)], None, id="percent-width"),
    pytest.param(
        "s = '100%' % ()\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 15, PERCENT_MESSAGE)], None, id="percent-at-end"),
    pytest.param(
        "s = 'a %s, %%, %r' % (x, y)\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 27, PERCENT_MESSAGE)], None, id="percent-after-s-and-escape"),
    pytest.param(
        "s = ('%s' '%d') % (a, b)\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 24, PERCENT_MESSAGE)], None, id="percent-concatenated"),
    pytest.param(
        "s = 'é%d' % n\n", PERCENT,
        [finding(PERCENT, 0, 4, 0, 14, PERCENT_MESSAGE)], None, id="percent-byte-columns"),

    # Nested conditional expressions: the outer one, for each level that nests.
    pytest.param(
        "v = a if p else (b if q else c)\n", TERNARY,
        [finding(TERNARY, 0, 4, 0, 31, TERNARY_MESSAGE)], None, id="ternary-in-else"),
    pytest.param(
        "v = (a if p else b) if q else c\n", TERNARY,
        [finding(TERNARY, 0, 4, 0, 31, TERNARY_MESSAGE)], None, id="ternary-in-body"),
    pytest.param(
        "v = a if p else b if q else c if r else d\n", TERNARY,
        [finding(TERNARY, 0, 4, 0, 41, TERNARY_MESSAGE),
         finding(TERNARY, 0, 16, 0, 41, TERNARY_MESSAGE)], None, id="ternary-chain"),

    # Small powers, operator form.
    pytest.param(
        "y = n ** 2\nn: int\n", POWER,
        [power(0, 4, 0, 10, "Use 'n * n' instead of 'n ** 2' for performance",
               (4, 10, "n * n"))],
        "y = n * n\nn: int\n", id="power-square"),
    pytest.param(
        "y = n ** 3\nn: int\n", POWER,
        [power(0, 4, 0, 10, "Use 'n * n * n' instead of 'n ** 3' for performance",
               (4, 10, "n * n * n"))],
        "y = n * n * n\nn: int\n", id="power-cube"),
    pytest.param(
        "y = f(x) ** 2\n", POWER,
        [power(0, 4, 0, 13, "Use 'f(x) * f(x)' instead of 'f(x) ** 2' for performance",
               None)],
        None, id="power-call-base"),
    pytest.param(
        "y = n ** 0b10\nn: int\n", POWER,
        [power(0, 4, 0, 13, "Use 'n * n' instead of 'n ** 2' for performance",
               (4, 13, "n * n"))],
        "y = n * n\nn: int\n", id="power-exponent-in-decimal"),
    pytest.param(
        "y = -n ** 2\nn: int\n", POWER,
        [power(0, 5, 0, 11, "Use 'n * n' instead of 'n ** 2' for performance",
               (5, 11, "(n * n)"))],
        "y = -(n * n)\nn: int\n", id="power-after-unary-minus"),
    pytest.param(
        "# square it\nn ** 2\nn: int\n", POWER,
        [power(1, 0, 1, 6, "Use 'n * n' instead of 'n ** 2' for performance",
               (12, 18, "n * n"))],
        "# square it\nn * n\nn: int\n", id="power-after-comment-line"),
    # A base that is not a name, attribute chain or constant would be
    # evaluated twice: the finding stays, the fix is withheld.
    pytest.param(
        "y = (a + b) ** 2\n", POWER,
        [power(0, 4, 0, 16,
               "Use '(a + b) * (a + b)' instead of '(a + b) ** 2' for performance",
               None)],
        None, id="power-compound-base"),
    pytest.param(
        "y = (a if c else b) ** 2\n", POWER,
        [power(0, 4, 0, 24,
               "Use '(a if c else b) * (a if c else b)' instead of "
               "'(a if c else b) ** 2' for performance",
               None)],
        None, id="power-conditional-base"),
    pytest.param(
        "y = (-a) ** 2\n", POWER,
        [power(0, 4, 0, 13, "Use '-a * -a' instead of '(-a) ** 2' for performance",
               None)],
        None, id="power-negated-base"),
    pytest.param(
        "y = (a ** b) ** 2\n", POWER,
        [power(0, 4, 0, 17, "Use 'a ** b * a ** b' instead of '(a ** b) ** 2' for performance",
               None)],
        None, id="power-power-base"),
    pytest.param(
        "y = (obj\n     .attr) ** 2\n", POWER,
        [power(0, 4, 1, 16,
               "Use '(obj\n     .attr) * (obj\n     .attr)' instead of "
               "'(obj\n     .attr) ** 2' for performance",
               None)],
        None, id="power-multiline-base"),
    # A product where the code around it binds tighter than `*` is grouped.
    pytest.param(
        "y = x / n ** 2\nn: int\n", POWER,
        [power(0, 8, 0, 14, "Use 'n * n' instead of 'n ** 2' for performance",
               (8, 14, "(n * n)"))],
        "y = x / (n * n)\nn: int\n", id="power-divisor"),
    pytest.param(
        "y = 2 ** n ** 2\nn: int\n", POWER,
        [power(0, 9, 0, 15, "Use 'n * n' instead of 'n ** 2' for performance",
               (9, 15, "(n * n)"))],
        "y = 2 ** (n * n)\nn: int\n", id="power-exponent-of-power"),
    pytest.param(
        "y = ~n ** 3\nn: int\n", POWER,
        [power(0, 5, 0, 11, "Use 'n * n * n' instead of 'n ** 3' for performance",
               (5, 11, "(n * n * n)"))],
        "y = ~(n * n * n)\nn: int\n", id="power-under-invert"),
    pytest.param(
        "y = (a /  # per unit\n     n ** 2)\nn: int\n", POWER,
        [power(1, 5, 1, 11, "Use 'n * n' instead of 'n ** 2' for performance",
               (26, 32, "(n * n)"))],
        "y = (a /  # per unit\n     (n * n))\nn: int\n", id="power-operator-behind-comment"),

    # Small powers, `math.pow` form: reported, but a product of ints would not
    # be the float that math.pow() returns, so there is no fix.
    pytest.param(
        "y = math.pow(r, 2)\n", POWER,
        [power(0, 4, 0, 18, "Use 'r * r' instead of 'math.pow()' for squaring", None)],
        None, id="math-pow-square"),
    pytest.param(
        "y = math.pow(r, 3)\n", POWER,
        [power(0, 4, 0, 18, "Use 'r * r * r' instead of 'math.pow()' for cubing", None)],
        None, id="math-pow-cube"),
    pytest.param(
        "y = math.pow(a + b, 2)\n", POWER,
        [power(0, 4, 0, 22, "Use '(a + b) * (a + b)' instead of 'math.pow()' for squaring",
               None)],
        None, id="math-pow-compound-base"),
    pytest.param(
        "y = math.pow(*args, 2)\n", POWER,
        [power(0, 4, 0, 22, "Use '(*args) * (*args)' instead of 'math.pow()' for squaring",
               None)],
        None, id="math-pow-starred-base"),

    # Repeated literal entries: every later repeat, at the entry itself.
    pytest.param(
        "s = {1, 2, 1, 1}\n", DUPLICATE,
        [duplicate(0, 11, 12, "Duplicate element '1' in set literal"),
         duplicate(0, 14, 15, "Duplicate element '1' in set literal")],
        None, id="set-repeats"),
    pytest.param(
        "s = {1, 1.0}\n", DUPLICATE,
        [duplicate(0, 8, 11, "Duplicate element '1' in set literal")],
        None, id="set-int-and-integral-float"),
    pytest.param(
        "s = {'a', '\\x61'}\n", DUPLICATE,
        [duplicate(0, 10, 16, "Duplicate element ''a'' in set literal")],
        None, id="set-string-same-value"),
    pytest.param(
        "s = {True, True}\n", DUPLICATE,
        [duplicate(0, 11, 15, "Duplicate element 'True' in set literal")],
        None, id="set-bool"),
    pytest.param(
        "d = {None: 1, None: 2}\n", DUPLICATE,
        [duplicate(0, 14, 18, "Duplicate key 'None' in dict literal")],
        None, id="dict-none-key"),
    pytest.param(
        "d = {'k': 1, **other, 'k': 2}\n", DUPLICATE,
        [duplicate(0, 22, 25, "Duplicate key ''k'' in dict literal")],
        None, id="dict-key-after-unpacking"),
    pytest.param(
        "d = {\n    'é': 1,\n    'é': 2,\n}\n", DUPLICATE,
        [duplicate(2, 4, 8, "Duplicate key ''é'' in dict literal")],
        None, id="dict-multiline-byte-columns"),
    # Numbers in the message: integers in decimal, floats as their shortest
    # round-trip digits written out without an exponent.
    pytest.param(
        "s = {2.5, 2.50}\n", DUPLICATE,
        [duplicate(0, 10, 14, "Duplicate element '2.5' in set literal")],
        None, id="float-fraction"),
    pytest.param(
        "s = {1e3, 1000}\n", DUPLICATE,
        [duplicate(0, 10, 14, "Duplicate element '1000' in set literal")],
        None, id="float-integral-no-point"),
    pytest.param(
        "s = {1e-7, 0.0000001}\n", DUPLICATE,
        [duplicate(0, 11, 20, "Duplicate element '0.0000001' in set literal")],
        None, id="float-small-no-exponent"),
    pytest.param(
        "s = {1e23, 100000000000000000000000}\n", DUPLICATE,
        [duplicate(0, 11, 35, "Duplicate element '100000000000000000000000' in set literal")],
        None, id="float-large-shortest-digits"),
    pytest.param(
        "s = {1e400, 2e400}\n", DUPLICATE,
        [duplicate(0, 12, 17, "Duplicate element 'inf' in set literal")],
        None, id="float-infinite"),
    pytest.param(
        "s = {0x10000000000000000, 18446744073709551616}\n", DUPLICATE,
        [duplicate(0, 26, 46, "Duplicate element '18446744073709551616' in set literal")],
        None, id="int-beyond-64-bits"),
]


@pytest.mark.parametrize("source, code, expected, fixed", HITS)
def test_reports(source, code, expected, fixed):
    assert findings_of(source, code) == expected


@pytest.mark.parametrize(
    "source, code, expected, fixed", [p for p in HITS if p.values[3] is not None])
def test_fix_applies_and_parses(source, code, expected, fixed):
    assert apply_rule_fixes(code, source) == fixed


MISSES = [
    pytest.param(SLICE, "items[:] = other\n", id="slice-assigned"),
    pytest.param(SLICE, "del items[:]\n", id="slice-deleted"),
    pytest.param(SLICE, "items[:] += other\n", id="slice-augmented"),
    pytest.param(SLICE, "b = self.items[:]\n", id="slice-of-attribute"),
    pytest.param(SLICE, "b = items[1:]\n", id="slice-lower-bound"),
    pytest.param(SLICE, "b = items[:n]\n", id="slice-upper-bound"),
    pytest.param(SLICE, "b = items[::2]\n", id="slice-step"),
    pytest.param(SLICE, "b = grid[:, 0]\n", id="slice-in-tuple"),

    pytest.param(PERCENT, "s = '%s' % x\n", id="percent-only-s"),
    pytest.param(PERCENT, "s = 'a %% b' % ()\n", id="percent-escaped"),
    pytest.param(PERCENT, "s = '%%d' % x\n", id="percent-escaped-before-letter"),
    pytest.param(PERCENT, "s = '' % x\n", id="percent-empty-string"),
    pytest.param(PERCENT, "s = b'%d' % n\n", id="percent-bytes"),
    pytest.param(PERCENT, "s = f'{x}%d' % y\n", id="percent-fstring"),
    pytest.param(PERCENT, "s = fmt % x\n", id="percent-name"),
    pytest.param(PERCENT, "s = x % '%d'\n", id="percent-string-on-right"),

    pytest.param(TERNARY, "v = a if p else b\n", id="ternary-flat"),
    pytest.param(TERNARY, "v = a if (b if p else q) else c\n", id="ternary-in-test"),
    pytest.param(TERNARY, "v = [a if p else b, c if q else d]\n", id="ternary-siblings"),

    pytest.param(POWER, "y = n ** 4\n", id="power-four"),
    pytest.param(POWER, "y = n ** 2.0\n", id="power-float-exponent"),
    pytest.param(POWER, "y = n ** -2\n", id="power-negative-exponent"),
    pytest.param(POWER, "y = n ** True\n", id="power-bool-exponent"),
    pytest.param(POWER, "y = 2 ** n\n", id="power-constant-base"),
    pytest.param(POWER, "y = n * 2\n", id="power-other-operator"),
    pytest.param(POWER, "y = math.pow(r, 2.0)\n", id="math-pow-float-exponent"),
    pytest.param(POWER, "y = math.pow(r, 4)\n", id="math-pow-four"),
    pytest.param(POWER, "y = pow(r, 2)\n", id="builtin-pow"),
    pytest.param(POWER, "y = numpy.pow(r, 2)\n", id="other-module-pow"),
    pytest.param(POWER, "y = math.pow(r)\n", id="math-pow-one-argument"),
    pytest.param(POWER, "y = math.pow(r, 2, 3)\n", id="math-pow-three-arguments"),

    pytest.param(DUPLICATE, "s = {True, 1}\n", id="bool-and-int"),
    pytest.param(DUPLICATE, "s = {'1', 1}\n", id="string-and-int"),
    pytest.param(DUPLICATE, "s = {'None', None}\n", id="string-and-none"),
    pytest.param(DUPLICATE, "s = {b'a', b'a'}\n", id="bytes"),
    pytest.param(DUPLICATE, "s = {(1,), (1,)}\n", id="tuples"),
    pytest.param(DUPLICATE, "s = {1j, 1j}\n", id="complex"),
    pytest.param(DUPLICATE, "s = {..., ...}\n", id="ellipsis"),
    pytest.param(DUPLICATE, "s = {x, x}\n", id="names"),
    pytest.param(DUPLICATE, "s = [1, 1]\n", id="list-display"),
    pytest.param(DUPLICATE, "d = {1: 'a', 2: 'a'}\n", id="dict-repeated-values"),
    pytest.param(DUPLICATE, "d = {**a, **a}\n", id="dict-unpacked-twice"),
]


@pytest.mark.parametrize("code, source", MISSES)
def test_does_not_report(code, source):
    ast.parse(source)
    assert findings_of(source, code) == []
