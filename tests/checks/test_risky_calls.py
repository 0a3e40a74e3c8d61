"""Risky, deprecated and blocking API calls: CPV019, CPV020, CPV074, CPV041,
CPV113, CPV114, CPV115, CPV123, CPV124, CPV126, CPV097 and CPV129."""

import ast
import logging
from decimal import Decimal

import pytest

from coppervantage import _core
from support import apply_rule_fixes, findings_of, fixed_by, miss_cases, summary

OS_SYSTEM, TIME_TIME, OS_PATH, RE_COMPILE = "CPV019", "CPV020", "CPV074", "CPV041"
EVAL_EXEC, PICKLE, YAML, ASYNCIO = "CPV113", "CPV114", "CPV115", "CPV123"
BLOCKING, MAGIC, DEBUGGING, LOGGING_FSTRING = "CPV124", "CPV126", "CPV097", "CPV129"
FAMILY = {OS_SYSTEM, TIME_TIME, OS_PATH, RE_COMPILE, EVAL_EXEC, PICKLE, YAML, ASYNCIO, BLOCKING,
          MAGIC, DEBUGGING, LOGGING_FSTRING}

OS_SYSTEM_MESSAGE = "Use 'subprocess.run()' instead of 'os.system()' for subprocess control"
TIME_TIME_MESSAGE = ("Use 'time.perf_counter()' instead of 'time.time()' for benchmarking "
                     "(higher resolution)")
RE_COMPILE_MESSAGE = ("Move 're.compile()' to module level to avoid recompiling the regex on "
                      "every call")
PICKLE_MESSAGE = ("Use of 'pickle.load' on untrusted data is insecure, consider a safer "
                  "serialization format")
YAML_MESSAGE = ("Use 'yaml.safe_load()' or specify 'Loader=yaml.SafeLoader' to avoid arbitrary "
                "code execution")
GET_EVENT_LOOP_MESSAGE = ("'asyncio.get_event_loop()' is deprecated in Python 3.12+, use "
                          "'asyncio.get_running_loop()' or 'asyncio.new_event_loop()'")
ENSURE_FUTURE_MESSAGE = ("'asyncio.ensure_future()' is deprecated, use 'asyncio.create_task()' "
                         "instead")
LOGGING_MESSAGE = "Use lazy '%s' formatting instead of f-string in logging call"


def os_path_message(function):
    return f"Use 'pathlib.Path' instead of 'os.path.{function}()'"


def eval_message(name):
    return f"Use of '{name}' can lead to code injection vulnerabilities, avoid it"


def blocking_message(call):
    return f"Blocking call '{call}()' inside async function, use an async alternative"


def magic_message(text):
    return f"Magic number '{text}' detected, assign to a named constant instead"


def debugging_message(call):
    return f"Debugging '{call}()' call left in production code"


def span(source, text, occurrence=0):
    """(line, col, end_line, end_col) of a one-line `text` in `source`, in bytes."""
    start = -1
    for _ in range(occurrence + 1):
        start = source.index(text, start + 1)
    line = source.count("\n", 0, start)
    col = len(source[source.rfind("\n", 0, start) + 1:start].encode())
    return line, col, line, col + len(text.encode())


def hit(code, source, text, message, name):
    """One finding without fix over the first occurrence of `text`."""
    return pytest.param(code, source, [(message, span(source, text), None)], id=name)


CALL_CASES = [
    # --- os.system: matched by spelling only.
    hit(OS_SYSTEM, "os.system(cmd)\n", "os.system(cmd)", OS_SYSTEM_MESSAGE, "os-system-module"),
    hit(OS_SYSTEM, "def f(cmd):\n    return os.system(cmd)\n", "os.system(cmd)",
        OS_SYSTEM_MESSAGE, "os-system-in-function"),
    pytest.param(OS_SYSTEM, "rc = os.system(\n    cmd,\n)\n",
                 [(OS_SYSTEM_MESSAGE, (0, 5, 2, 1), None)], id="os-system-multiline"),
    pytest.param(OS_SYSTEM, "s = 'é'; os.system(c)\n",
                 [(OS_SYSTEM_MESSAGE, (0, 10, 0, 22), None)], id="os-system-columns-count-bytes"),
    *miss_cases(OS_SYSTEM, [
        ("os-system-alias", "import os as o\no.system(cmd)\n"),
        ("os-system-imported-name", "from os import system\nsystem(cmd)\n"),
        ("os-system-longer-chain", "self.os.system(cmd)\n"),
        ("os-system-case", "os.System(cmd)\n"),
        ("os-system-not-called", "run = os.system\n"),
    ]),
    # --- time.time
    hit(TIME_TIME, "t0 = time.time()\n", "time.time()", TIME_TIME_MESSAGE, "time-time"),
    *miss_cases(TIME_TIME, [
        ("time-perf-counter", "t0 = time.perf_counter()\n"),
        ("datetime-time", "t = datetime.time()\n"),
        ("time-time-ns", "t = time.time_ns()\n"),
    ]),
    # --- os.path.<any>()
    hit(OS_PATH, "p = os.path.join(a, b)\n", "os.path.join(a, b)", os_path_message("join"),
        "os-path-join"),
    hit(OS_PATH, "if os.path.exists(p):\n    pass\n", "os.path.exists(p)",
        os_path_message("exists"), "os-path-exists"),
    hit(OS_PATH, "s = os.path.join(a, b).lower()\n", "os.path.join(a, b)",
        os_path_message("join"), "os-path-inner-call-only"),
    *miss_cases(OS_PATH, [
        ("os-path-not-called", "sep = os.path.sep\n"),
        ("path-without-os", "path.join(a, b)\n"),
        ("os-other-attribute", "os.environ.get(k)\n"),
        ("os-path-via-self", "self.os.path.join(a)\n"),
    ]),
    # --- eval / exec as bare names.
    hit(EVAL_EXEC, "v = eval(s)\n", "eval(s)", eval_message("eval"), "eval"),
    hit(EVAL_EXEC, "exec(code, ns)\n", "exec(code, ns)", eval_message("exec"), "exec"),
    *miss_cases(EVAL_EXEC, [
        ("builtins-eval", "builtins.eval(s)\n"),
        ("literal-eval", "ast.literal_eval(s)\n"),
        ("eval-not-called", "f = eval\n"),
    ]),
    # --- pickle
    hit(PICKLE, "obj = pickle.loads(b)\n", "pickle.loads(b)", PICKLE_MESSAGE, "pickle-loads"),
    hit(PICKLE, "obj = pickle.load(f)\n", "pickle.load(f)", PICKLE_MESSAGE, "pickle-load"),
    *miss_cases(PICKLE, [
        ("pickle-dumps", "b = pickle.dumps(obj)\n"),
        ("other-module-loads", "obj = json.loads(b)\n"),
    ]),
    # --- yaml.load without a Loader keyword.
    hit(YAML, "d = yaml.load(f)\n", "yaml.load(f)", YAML_MESSAGE, "yaml-load"),
    hit(YAML, "d = yaml.load(f, yaml.SafeLoader)\n", "yaml.load(f, yaml.SafeLoader)",
        YAML_MESSAGE, "yaml-loader-by-position"),
    hit(YAML, "d = yaml.load(f, **opts)\n", "yaml.load(f, **opts)", YAML_MESSAGE,
        "yaml-unpacked-keywords"),
    hit(YAML, "d = yaml.load(f, loader=L)\n", "yaml.load(f, loader=L)", YAML_MESSAGE,
        "yaml-keyword-case"),
    *miss_cases(YAML, [
        ("yaml-loader-keyword-any-value", "d = yaml.load(f, Loader=yaml.Loader)\n"),
        ("yaml-safe-load", "d = yaml.safe_load(f)\n"),
    ]),
    # --- asyncio
    hit(ASYNCIO, "loop = asyncio.get_event_loop()\n", "asyncio.get_event_loop()",
        GET_EVENT_LOOP_MESSAGE, "asyncio-get-event-loop"),
    hit(ASYNCIO, "t = asyncio.ensure_future(coro)\n", "asyncio.ensure_future(coro)",
        ENSURE_FUTURE_MESSAGE, "asyncio-ensure-future"),
    *miss_cases(ASYNCIO, [
        ("asyncio-run", "asyncio.run(coro)\n"),
        ("loop-get-event-loop", "loop.get_event_loop()\n"),
    ]),
    # --- debugging calls at every depth, whatever the arguments.
    hit(DEBUGGING, "print(x)\n", "print(x)", debugging_message("print"), "print-module"),
    hit(DEBUGGING, "class C:\n    def f(self):\n        print()\n", "print()",
        debugging_message("print"), "print-method"),
    hit(DEBUGGING, "breakpoint()\n", "breakpoint()", debugging_message("breakpoint"),
        "breakpoint"),
    hit(DEBUGGING, "pdb.set_trace()\n", "pdb.set_trace()", debugging_message("pdb.set_trace"),
        "pdb-set-trace"),
    *miss_cases(DEBUGGING, [
        ("builtins-print", "builtins.print(x)\n"),
        ("ipdb-set-trace", "ipdb.set_trace()\n"),
        ("pprint", "pprint(x)\n"),
        ("print-not-called", "out = print\n"),
    ]),
]


def in_function(body):
    return "def f():\n    " + body + "\n"


def in_async(body):
    return "async def f():\n    " + body + "\n"


SCOPE_CASES = [
    # --- re.compile only inside function and class bodies.
    hit(RE_COMPILE, in_function("rx = re.compile(p)"), "re.compile(p)", RE_COMPILE_MESSAGE,
        "re-compile-function"),
    hit(RE_COMPILE, "class C:\n    rx = re.compile(p)\n", "re.compile(p)", RE_COMPILE_MESSAGE,
        "re-compile-class-body"),
    hit(RE_COMPILE, "class C:\n    def m(self):\n        return re.compile(p)\n",
        "re.compile(p)", RE_COMPILE_MESSAGE, "re-compile-method"),
    hit(RE_COMPILE, "def f():\n    def g():\n        return re.compile(p)\n", "re.compile(p)",
        RE_COMPILE_MESSAGE, "re-compile-nested-function"),
    hit(RE_COMPILE, in_function("code = compile(src, 'x', 'exec')"),
        "compile(src, 'x', 'exec')", RE_COMPILE_MESSAGE, "bare-compile-counts"),
    pytest.param(RE_COMPILE, "def f():\n    pass\nrx = re.compile(p)\n", [],
                 id="re-compile-after-function-is-module-level"),
    *miss_cases(RE_COMPILE, [
        ("re-compile-module", "RX = re.compile(p)\n"),
        ("re-compile-lambda-module", "make = lambda: re.compile(p)\n"),
        ("re-compile-decorator-module", "@cache(re.compile(p))\ndef f():\n    pass\n"),
        ("re-compile-default", "def f(rx=re.compile(p)):\n    pass\n"),
        ("regex-compile", in_function("rx = regex.compile(p)")),
        ("re-match", in_function("m = re.match(p, s)")),
    ]),
    # --- blocking calls: the innermost function body decides.
    hit(BLOCKING, in_async("time.sleep(1)"), "time.sleep(1)", blocking_message("time.sleep"),
        "blocking-time-sleep"),
    hit(BLOCKING, in_async("r = requests.get(u)"), "requests.get(u)",
        blocking_message("requests.get"), "blocking-requests-any-attr"),
    hit(BLOCKING, in_async("subprocess.run(a)"), "subprocess.run(a)",
        blocking_message("subprocess.run"), "blocking-subprocess-any-attr"),
    hit(BLOCKING, in_async("p = os.popen(c)"), "os.popen(c)", blocking_message("os.popen"),
        "blocking-os-popen"),
    hit(BLOCKING, in_async("u = urllib.urlopen(x)"), "urllib.urlopen(x)",
        blocking_message("urllib.urlopen"), "blocking-urllib-attr"),
    hit(BLOCKING, in_async("name = input()"), "input()", blocking_message("input"),
        "blocking-input"),
    hit(BLOCKING, "def g():\n    async def f():\n        time.sleep(1)\n", "time.sleep(1)",
        blocking_message("time.sleep"), "blocking-async-in-plain-def"),
    hit(BLOCKING, in_async("cb = lambda: time.sleep(1)"), "time.sleep(1)",
        blocking_message("time.sleep"), "blocking-lambda-has-no-scope"),
    hit(BLOCKING, "async def f():\n    @retry(time.sleep(1))\n    def g():\n        pass\n",
        "time.sleep(1)", blocking_message("time.sleep"), "blocking-decorator-judged-outside"),
    hit(BLOCKING, "async def f():\n    def g():\n        pass\n    time.sleep(1)\n",
        "time.sleep(1)", blocking_message("time.sleep"), "blocking-after-nested-def"),
    *miss_cases(BLOCKING, [
        ("blocking-plain-def", in_function("time.sleep(1)")),
        ("blocking-module", "time.sleep(1)\n"),
        ("blocking-plain-def-in-async", "async def f():\n    def g():\n        time.sleep(1)\n"),
        ("blocking-class-in-async", "async def f():\n    class C:\n        time.sleep(1)\n"),
        ("blocking-decorator-of-async-def",
         "def g():\n    @retry(time.sleep(1))\n    async def f():\n        pass\n"),
        ("blocking-longer-chain", in_async("urllib.request.urlopen(u)")),
        ("blocking-awaited-asyncio", in_async("await asyncio.sleep(1)")),
        ("blocking-other-attr", in_async("os.getcwd()")),
        ("blocking-bare-sleep", in_async("sleep(1)")),
        ("blocking-default", "async def f(x=time.sleep(1)):\n    pass\n"),
    ]),
]


@pytest.mark.parametrize("code, source, expected", CALL_CASES + SCOPE_CASES)
def test_findings(code, source, expected):
    assert [summary(f) for f in findings_of(code, source)] == expected


def magic_hit(body, text, literal, name):
    source = in_function(body)
    return pytest.param(source, [(magic_message(text), span(source, literal))], id=name)


def magic_miss(rows):
    return [pytest.param(in_function(body), [], id=name) for name, body in rows]


MAGIC_CASES = [
    magic_hit("return x * 42", "42", "42", "int"),
    magic_hit("x = 2.5", "2.5", "2.5", "float-fraction"),
    magic_hit("x = 0.25", "0.25", "0.25", "float-quarter"),
    magic_hit("x = 3.14", "3.14", "3.14", "float-pi"),
    magic_hit("x = 42.0", "42", "42.0", "integral-float-without-point"),
    magic_hit("x = 0x2A", "42", "0x2A", "hex-in-decimal"),
    magic_hit("x = 1_000_000", "1000000", "1_000_000", "underscores-dropped"),
    magic_hit("x = 1e20", "1" + "0" * 20, "1e20", "large-float-positional"),
    magic_hit("x = 1e-3", "0.001", "1e-3", "small-float-positional"),
    magic_hit("x = " + "1" + "0" * 30, "1" + "0" * 30, "1" + "0" * 30, "thirty-one-digits"),
    magic_hit("x = -42", "42", "42", "minus-is-an-operator"),
    magic_hit("x = 11", "11", "11", "eleven"),
    magic_hit("x = 99", "99", "99", "below-status-range"),
    magic_hit("x = 600", "600", "600", "above-status-range"),
    magic_hit("x = 999", "999", "999", "below-year-range"),
    magic_hit("x = 2100", "2100", "2100", "above-year-range"),
    magic_hit("x = 1e999", "inf", "1e999", "infinite-float"),
    magic_hit("x = f(timeout=45)", "45", "45", "keyword-argument"),
    *magic_miss([
        ("single-digit", "return x * 2"),
        ("zero-index", "return x[0]"),
        ("minus-one", "x = -1"),
        ("duration-hour", "timeout = 3600"),
        ("port", "port = 8080"),
        ("year", "year = 2024"),
        ("status", "status = 404"),
        ("half", "ratio = 0.5"),
        ("kibi", "n = 1024"),
        ("ten", "n = 10"),
        ("integral-float-exempt", "x = 100.0"),
        ("float-zero", "x = 0.0"),
        ("status-bounds", "x = (100, 599)"),
        ("year-bounds", "x = (1000, 2099)"),
        ("week", "x = 604800"),
        ("leap-year-seconds", "x = 31622400"),
        ("bool", "x = True"),
        ("none", "x = None"),
        ("complex", "x = 1j"),
        ("string", "x = '42'"),
        ("bytes", "x = b'42'"),
    ]),
    pytest.param("TIMEOUT = 42\n", [], id="module-level-never"),
    pytest.param("def f(x=42):\n    pass\n", [], id="parameter-default-not-visited"),
    pytest.param("@retry(42)\ndef f():\n    pass\n", [], id="decorator-at-module-depth"),
    pytest.param("class C:\n    timeout = 42\n",
                 [(magic_message("42"), (1, 14, 1, 16))], id="class-body"),
    pytest.param("class C:\n    @retry(42)\n    def f(self):\n        pass\n",
                 [(magic_message("42"), (1, 11, 1, 13))], id="decorator-in-class-body"),
    pytest.param("def f():\n    g = lambda: 42\n",
                 [(magic_message("42"), (1, 16, 1, 18))], id="lambda-body-in-function"),
    pytest.param("def f():\n    a = 42\n    b = 43\n",
                 [(magic_message("42"), (1, 8, 1, 10))], id="run-reported-once"),
    pytest.param("def f():\n    a = 42\n    print(43)\n",
                 [(magic_message("42"), (1, 8, 1, 10)), (magic_message("43"), (2, 10, 2, 12))],
                 id="other-finding-between-resets-run"),
    pytest.param("def f():\n    a = 42\n    b = 2\n    c = 43\n",
                 [(magic_message("42"), (1, 8, 1, 10))], id="exempt-number-keeps-run"),
]


@pytest.mark.parametrize("source, expected", MAGIC_CASES)
def test_magic_number(source, expected):
    got = [(f["message"], (f["line"], f["col"], f["end_line"], f["end_col"]))
           for f in findings_of(MAGIC, source)]
    assert got == expected
    assert all("fix" not in f for f in findings_of(MAGIC, source))


ORDER_CASES = [  # (source, this family's findings as (code, line, col), in result order)
    pytest.param(in_async("os.system(cmd)"), [(OS_SYSTEM, 1, 4), (BLOCKING, 1, 4)],
                 id="os-system-then-blocking"),
    pytest.param(in_function("print(42)"), [(DEBUGGING, 1, 4), (MAGIC, 1, 10)],
                 id="debugging-then-magic"),
    pytest.param(in_function("x = 42; print(43)"),
                 [(MAGIC, 1, 8), (DEBUGGING, 1, 12), (MAGIC, 1, 18)],
                 id="magic-after-debugging"),
]


@pytest.mark.parametrize("source, expected", ORDER_CASES)
def test_findings_keep_walk_and_registry_order(source, expected):
    got = [(f["code"], f["line"], f["col"]) for f in _core.analyze_code(source)
           if f["code"] in FAMILY]
    assert got == expected


def logging_hit(source, fstring, replacement, name):
    start = source.encode().index(fstring.encode())
    fix = None if replacement is None else (start, start + len(fstring.encode()), replacement)
    return pytest.param(source, [(LOGGING_MESSAGE, span(source, fstring), fix)], id=name)


LOGGING_CASES = [
    logging_hit("logger.info(f'x={x!s}')\n", "f'x={x!s}'", '"x=%s", x', "info"),
    logging_hit("def f(name, secs: float):\n    logger.info(f'user {name!r} took {secs}s')\n",
                "f'user {name!r} took {secs}s'", '"user %r took %ss", name, secs',
                "conversion-and-plain-field-of-a-shown-type"),
    # A plain field calls the value's own __format__, where `%s` calls str():
    # the two agree for the built-in types only (a Decimal's `{n:}` keeps its
    # digits either way, a class may format itself otherwise).
    logging_hit("def f(secs):\n    logger.info(f'took {secs}s')\n", "f'took {secs}s'", None,
                "plain-field-of-unknown-type-no-fix"),
    logging_hit("logger.info(f'{n:} {m!s}')\n", "f'{n:} {m!s}'", None,
                "empty-specifier-of-unknown-type-no-fix"),
    logging_hit("logger.info(f'{n!s:} {v!r:}')\n", "f'{n!s:} {v!r:}'", '"%s %r", n, v',
                "empty-specifiers"),
    logging_hit("logger.log(logging.INFO, f'{a!s} and {b!r}')\n", "f'{a!s} and {b!r}'",
                '"%s and %r", a, b', "log-second-argument"),
    logging_hit("self.log.exception(f'{e!a}')\n", "f'{e!a}'", '"%a", e', "ascii-any-owner"),
    logging_hit("logging.error(f'100% {done!s}')\n", "f'100% {done!s}'", '"100%% %s", done',
                "percent-doubled-with-arguments"),
    logging_hit("logger.debug(f'plain')\n", "f'plain'", '"plain"', "no-placeholders"),
    logging_hit("logger.info(f'100%')\n", "f'100%'", '"100%"', "percent-kept-without-arguments"),
    logging_hit("logger.info(f'say \"hi\"\\t{x!s}\\\\')\n", "f'say \"hi\"\\t{x!s}\\\\'",
                '"say \\"hi\\"\\t%s\\\\", x', "quote-tab-backslash-escaped"),
    logging_hit("logger.info(f'a\\nb\\rc\\0d{x!s}')\n", "f'a\\nb\\rc\\0d{x!s}'",
                '"a\\nb\\rc\\x00d%s", x', "line-breaks-and-nul-escaped"),
    logging_hit("logger.info(f'\\ud800{x!s}')\n", "f'\\ud800{x!s}'", '"\\ud800%s", x',
                "lone-surrogate-escaped"),
    logging_hit("logger.info(f'it\\'s é {x!s}')\n", "f'it\\'s é {x!s}'", '"it\'s é %s", x',
                "single-quote-and-utf8-kept"),
    logging_hit("logger.info(f'{x=}')\n", "f'{x=}'", '"x=%r", x', "self-documenting"),
    logging_hit("logger.info(f'{a, b}')\n", "f'{a, b}'", '"%s", (a, b)', "bare-tuple-wrapped"),
    logging_hit("logger.info(f'{a + b!s} {f(c)[0]!s}', exc_info=True)\n", "f'{a + b!s} {f(c)[0]!s}'",
                '"%s %s", a + b, f(c)[0]', "keywords-stay"),
    logging_hit("logger.info(f'{x!s}' 'tail')\n", "f'{x!s}' 'tail'", '"%stail", x',
                "implicit-concatenation"),
    # A format specifier asks the value's own __format__, where %-formatting
    # converts it first (`%.2f` makes a float of a Decimal): the finding
    # stays without a fix, even for a specifier that % spells the same.
    logging_hit("logger.info(f'user {name!r} took {secs:.2f}s')\n",
                "f'user {name!r} took {secs:.2f}s'", None, "precision-no-fix"),
    logging_hit("logger.info(f'{n:05d} {v:+.3e} {h:#x}')\n", "f'{n:05d} {v:+.3e} {h:#x}'",
                None, "printf-like-specifiers-no-fix"),
    logging_hit("logger.info(f'{x!r:>10}')\n", "f'{x!r:>10}'", None, "alignment-no-fix"),
    # A width or type computed by a nested field has no %-conversion.
    logging_hit("logger.info(f'{x:{width}}')\n", "f'{x:{width}}'", None,
                "nested-specifier-no-fix"),
    logging_hit("logger.info(f'{n:{width}d}')\n", "f'{n:{width}d}'", None,
                "nested-width-before-type-no-fix"),
    logging_hit("logger.info(f'{x:>{width}}')\n", "f'{x:>{width}}'", None,
                "alignment-nested-no-fix"),
    logging_hit("logger.info(f'{n:,}')\n", "f'{n:,}'", None, "grouping-no-fix"),
    logging_hit("logger.info(f'{s:10s}')\n", "f'{s:10s}'", None, "string-width-no-fix"),
    logging_hit("logger.info(f'{n:-5d}')\n", "f'{n:-5d}'", None, "minus-sign-no-fix"),
    logging_hit("logger.info(f'{p:.1%}')\n", "f'{p:.1%}'", None, "percent-type-no-fix"),
    logging_hit("logger.info(f'{x!r:10s}')\n", "f'{x!r:10s}'", None, "conversion-with-specifier-no-fix"),
    logging_hit("logger.info(f'{x}: %s', y)\n", "f'{x}: %s'", None, "later-arguments-no-fix"),
    logging_hit("logger.info(f'done', y)\n", "f'done'", '"done"',
                "later-arguments-without-placeholders"),
    *[pytest.param(source, [], id=name) for name, source in [
        ("log-needs-two-arguments", "logger.log(f'{a}')\n"),
        ("warn-not-a-logging-method", "logger.warn(f'{a}')\n"),
        ("plain-string", "logger.info('x=%s', x)\n"),
        ("message-by-keyword", "logger.info(msg=f'{x}')\n"),
        ("bare-function", "info(f'{x}')\n"),
        ("f-string-not-the-message", "logger.info('%s', f'{x}')\n"),
        ("level-f-string", "logger.log(f'{lvl}', 'msg')\n"),
    ]],
]


@pytest.mark.parametrize("source, expected", LOGGING_CASES)
def test_logging_f_string(source, expected):
    assert [summary(f) for f in findings_of(LOGGING_FSTRING, source)] == expected


FIXED = [  # (source, text after applying the logging fixes)
    pytest.param("logger.info(f'user {name!r} took {secs!s}s')\n",
                 "logger.info(\"user %r took %ss\", name, secs)\n", id="example"),
    pytest.param("def f():\n    log.warning(\n        f'''a {b!s}\n{c!r}''',  # why\n    )\n",
                 "def f():\n    log.warning(\n        \"a %s\\n%r\", b, c,  # why\n    )\n",
                 id="triple-quoted-multiline"),
    pytest.param("logger.info(f'{(yield)!s}')\n", "logger.info(\"%s\", (yield))\n",
                 id="yield-wrapped"),
    pytest.param("logger.info(f'{(a, b)}')\n", "logger.info(\"%s\", ((a, b)))\n",
                 id="parenthesized-tuple"),
    pytest.param("logger.info(f'{(n := 1)}')\n", "logger.info(\"%s\", n := 1)\n",
                 id="named-expression"),
]


@pytest.mark.parametrize("source, expected", FIXED)
def test_logging_fix_applies_and_parses(source, expected):
    assert apply_rule_fixes(LOGGING_FSTRING, source) == expected


class _Capture(logging.Handler):
    def __init__(self):
        super().__init__()
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())


def logged(code, names):
    """The messages `code` logs; a format error raises out of the handler."""
    logger = logging.getLogger("coppervantage-test-risky-calls")
    logger.propagate = False
    capture = _Capture()
    logger.addHandler(capture)
    try:
        exec(code, {"logger": logger, **names})
    finally:
        logger.removeHandler(capture)
    return capture.messages


@pytest.mark.parametrize("source, names", [
    pytest.param("logger.warning(f'user {name!r} took {secs!s}s')\n",
                 dict(name="ann", secs=1.23456), id="example"),
    pytest.param("secs = 1.23456\nlogger.warning(f'took {secs} {secs * 2}s')\n", {},
                 id="plain-fields-of-a-shown-type"),
    pytest.param("logger.warning(f'100% {done!s}')\n", dict(done=True), id="percent-with-args"),
    pytest.param("logger.warning(f'100%')\n", {}, id="percent-without-args"),
    pytest.param("logger.warning(f'{pair!s}')\n", dict(pair=(1, 2)), id="tuple-value"),
    pytest.param("logger.warning(f'{a, b}')\n", dict(a=1, b=2), id="bare-tuple"),
    pytest.param("logger.warning(f'{n!s:}|{v!r:}')\n",
                 dict(n=Decimal("123456789012345678901.12"), v="abc"), id="empty-specifiers"),
    pytest.param("logger.warning(f'say \"hi\"\\t{x!s}\\\\ {x=}')\n", dict(x="q"), id="escapes"),
    pytest.param("logger.warning(f'{e!a}')\n", dict(e="é"), id="ascii"),
])
def test_logging_fix_logs_the_same_message(source, names):
    fixed = fixed_by(LOGGING_FSTRING, source)
    assert logged(fixed, names) == logged(source, names)
    assert logged(source, names)
