"""analyze_code's driver: parsing outcomes, line table, ordering and result shape."""
import textwrap
import threading
import warnings

import pytest

import _probe
from coppervantage import _core


@pytest.mark.parametrize("source", [
    pytest.param("def f(:\n", id="syntax-error"),
    pytest.param("x == None\nif\n", id="error-after-reportable-code"),
    pytest.param("x = 1\0\n", id="null-byte"),
    pytest.param("x = t'{a}'\n", id="template-string"),
    pytest.param("try:\n    pass\nexcept A, B:\n    pass\n", id="unparenthesized-except-list"),
    pytest.param("x = " + "(" * 300 + "1" + ")" * 300 + "\n", id="too-many-parentheses"),
    pytest.param("\ufeffx = 1\n", id="byte-order-mark-character"),
])
def test_sources_that_do_not_parse_give_an_empty_list(source):
    assert _core.analyze_code(source) == []
    assert _probe.probe_findings(source) == []


def test_empty_source_runs_the_module_scope_hooks():
    assert _probe.trace("") == [("enter_scope", None, None), ("leave_scope", None, None)]
    assert _probe.probe_findings("") == [
        {"line": 0, "col": 0, "end_line": 0, "end_col": 0, "code": "CPV903", "message": "scope end"},
    ]


def test_findings_sorted_by_position_keeping_append_order():
    findings = _probe.probe_findings("a\nb = c\n")
    assert [(f["line"], f["col"], f["code"], f["message"]) for f in findings] == [
        (0, 0, "CPV901", "name a"),
        (0, 0, "CPV902", "name a"),
        (0, 0, "CPV903", "scope end"),  # reported last, sorted in at its position
        (1, 0, "CPV901", "name b"),
        (1, 0, "CPV902", "name b"),
        (1, 4, "CPV901", "name c"),
        (1, 4, "CPV902", "name c"),
    ]


def test_finding_dict_shapes():
    plain, fixed = _probe.probe_findings("abc\n")[:2]
    assert list(plain) == ["line", "col", "end_line", "end_col", "code", "message"]
    assert list(fixed) == ["line", "col", "end_line", "end_col", "code", "message", "fix"]
    assert fixed["fix"] == {"start": 0, "end": 3, "replacement": "abc_"}
    assert list(fixed["fix"]) == ["start", "end", "replacement"]


# A string escape can make a lone surrogate, which the tree keeps as it is;
# a message that quotes such a constant hands it back as that character.
@pytest.mark.parametrize("source, message", [
    pytest.param('x = {"\\ud800", "\\ud800"}\n', "Duplicate element ''\ud800'' in set literal",
                 id="set-element"),
    pytest.param('x = {"a\\udc80": 1, "a\\udc80": 2}\n', "Duplicate key ''a\udc80'' in dict literal",
                 id="dict-key"),
])
def test_lone_surrogates_from_escapes_reach_the_messages(source, message):
    assert message in [f["message"] for f in _core.analyze_code(source)]


@pytest.mark.parametrize("source, starts", [
    ("", [0]),
    ("a\nbc\n", [0, 2, 5]),
    ("a = 1\r\nb = 2", [0, 7]),
    ("a\rb", [0]),
    ("\n\n", [0, 1, 2]),
])
def test_line_starts(source, starts):
    assert _probe.line_starts(source) == starts


@pytest.mark.parametrize("source, offset, expected", [
    ("a\nbc\n", 0, (0, 0)),
    ("a\nbc\n", 1, (0, 1)),  # the newline byte ends its own line
    ("a\nbc\n", 2, (1, 0)),
    ("a\nbc\n", 4, (1, 2)),
    ("a\nbc\n", 5, (2, 0)),
    ("a\nbc\n", 9, (2, 4)),  # past the text: last line, column past its end
    ("a\r\nb", 1, (0, 1)),
    ("é =", 3, (0, 3)),
])
def test_line_col(source, offset, expected):
    assert _probe.line_col(source, offset) == expected


def test_repeated_calls_return_equal_results():
    source = "import os\nx = None\nif x == None:\n    pass\n"
    assert _core.analyze_code(source) == _core.analyze_code(source)


# Valid, with findings; the parser warns about the escape in its first line.
WARNING_SOURCE = 'x = "\\d"\nif x == None:\n    pass\n'
WARNING_SOURCE_CODES = ["CPV111", "CPV002"]


@pytest.mark.parametrize("action", ["error", "always", "default", "module", "once", "ignore"])
def test_findings_and_filters_do_not_depend_on_the_warning_filter(action):
    with warnings.catch_warnings(record=True) as shown:
        warnings.simplefilter(action)
        filters = warnings.filters
        entries = list(filters)
        assert [f["code"] for f in _core.analyze_code(WARNING_SOURCE)] == WARNING_SOURCE_CODES
        with pytest.raises(RecursionError):
            _core.analyze_code(WARNING_SOURCE + "y = " + "-" * 100_000 + "1\n")
        assert warnings.filters is filters and filters == entries
    assert shown == []


@pytest.mark.parametrize("options", [
    pytest.param(["-W", "error"], id="error"),
    pytest.param(["-W", "always"], id="always"),
    pytest.param(["-X", "context_aware_warnings=1", "-W", "error"], id="context-aware-error"),
])
def test_no_warning_reaches_the_host_under_interpreter_options(run_python, options):
    result = run_python(f"""
        import warnings
        from coppervantage import _core
        filters = list(warnings.filters)
        print([f["code"] for f in _core.analyze_code({WARNING_SOURCE!r})])
        print(warnings.filters == filters)
    """, *options)
    assert (result.stdout, result.stderr) == (f"{WARNING_SOURCE_CODES}\nTrue\n", "")


def test_an_interrupt_during_parsing_is_not_swallowed(run_python):
    result = run_python(f"""
        import sys, warnings
        from coppervantage import _core
        warnings.simplefilter("error")
        filters = list(warnings.filters)
        armed = True
        def interrupt(event, args):
            if armed and event == "compile":
                raise KeyboardInterrupt
        sys.addaudithook(interrupt)
        try:
            _core.analyze_code({WARNING_SOURCE!r})
            print("returned")
        except KeyboardInterrupt:
            print("interrupted")
        armed = False
        print(warnings.filters == filters)
        try:
            warnings.warn("from the host")
        except UserWarning:
            print("the host's filter holds")
    """)
    assert result.stdout == "interrupted\nTrue\nthe host's filter holds\n", result.stderr


# Host code that runs during a parse (here an audit hook) and works with the
# warning filters as the machinery lets it, in the mode where filters live
# in the context: the call goes on, and the next analysis is as quiet and as
# complete as ever.
@pytest.mark.parametrize("action", [
    pytest.param("warnings.simplefilter('error')", id="filter-added"),
    pytest.param("warnings.resetwarnings()", id="filters-reset"),
    pytest.param("with warnings.catch_warnings():\n    warnings.simplefilter('error')", id="filters-saved"),
])
def test_filters_changed_during_a_parse_do_not_outlast_it(run_python, action):
    hook_body = textwrap.indent(action, " " * 16)
    result = run_python(f"""
        import contextlib, io, sys, warnings
        from coppervantage import _core
        armed = True
        def hook(event, args):
            global armed
            if armed and event == "compile":
                armed = False
{hook_body}
        sys.addaudithook(hook)
        with contextlib.redirect_stderr(io.StringIO()):
            try:
                _core.analyze_code({WARNING_SOURCE!r})
                print("returned")
            except BaseException as e:
                print(type(e).__name__, e)
        print([f["code"] for f in _core.analyze_code({WARNING_SOURCE!r})])
    """, "-X", "context_aware_warnings=1")
    assert (result.stdout, result.stderr) == (f"returned\n{WARNING_SOURCE_CODES}\n", "")


DEEP_SOURCES = [
    pytest.param("x = " + "+".join(["1"] * 3000) + "\n", id="long-operator-chain"),
    pytest.param("x = " + "-" * 2000 + "1\n", id="deep-unary"),
    pytest.param("x = " + "not " * 3000 + "y\n", id="deep-not"),
    pytest.param("x = " + "lambda: " * 1000 + "1\n", id="nested-lambdas"),
    pytest.param("".join(" " * i + "if x:\n" for i in range(99)) + " " * 99 + "pass\n", id="nested-blocks"),
    pytest.param("match v:\n    case " + "[A(" * 90 + ")]" * 90 + ":\n        pass\n",
                 id="nested-patterns"),
]


def on_small_thread(call, stack_size=256 * 1024):
    """The result of `call` on a thread with a small stack (256 KiB unless
    given), or what it raised."""
    outcome = []

    def run():
        try:
            outcome.append(call())
        except RecursionError as e:
            outcome.append(e)

    old = threading.stack_size(stack_size)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    return outcome[0]


@pytest.mark.parametrize("source", DEEP_SOURCES)
def test_deep_nesting_on_a_small_thread_stack(source):
    outcome = on_small_thread(lambda: _core.analyze_code(source))
    assert isinstance(outcome, (list, RecursionError))


PARSER_EXHAUSTED = "maximum recursion depth exceeded while parsing"


@pytest.mark.parametrize("source", [
    pytest.param("x == None\ny = " + "(" * 199 + "1" + ")" * 199 + "\n", id="nested-parentheses"),
    pytest.param("x == None\ny = " + "[" * 199 + "]" * 199 + "\n", id="nested-lists"),
    pytest.param("x == None\ny = " + "not " * 3000 + "z\n", id="deep-not"),
])
def test_a_small_thread_stack_never_hides_findings(source):
    expected = _core.analyze_code(source)
    assert "CPV002" in [f["code"] for f in expected]
    outcome = on_small_thread(lambda: _core.analyze_code(source))
    if isinstance(outcome, RecursionError):
        assert str(outcome) == PARSER_EXHAUSTED
    else:
        assert outcome == expected


def test_a_source_beyond_the_parsers_budget_raises():
    with pytest.raises(RecursionError) as info:
        _core.analyze_code("x = " + "-" * 100_000 + "1\n")
    assert str(info.value) == PARSER_EXHAUSTED
    with pytest.raises(RecursionError):
        _probe.probe_findings("x = " + "-" * 100_000 + "1\n")


# The parser builds long chains without going deep, but the tree it gives
# may be too deep for the analysis on the rest of the thread's stack.
@pytest.mark.parametrize("links, message", [
    pytest.param(100, None, id="within-both"),
    pytest.param(10_000, "maximum recursion depth exceeded during analysis", id="beyond-the-analysis"),
    pytest.param(100_000, PARSER_EXHAUSTED, id="beyond-the-parser"),
])
def test_attribute_chains_on_a_1_mib_thread(links, message):
    source = "x = a" + ".b" * links + "\n"
    outcome = on_small_thread(lambda: _core.analyze_code(source), 1 << 20)
    if message is None:
        assert outcome == _core.analyze_code(source)
    else:
        assert isinstance(outcome, RecursionError)
        assert str(outcome) == message


@pytest.mark.parametrize("source", DEEP_SOURCES)
def test_deep_nesting_on_the_main_thread(source):
    assert isinstance(_core.analyze_code(source), list)
