"""Runs small programs before and after "fix all" and compares what they do.

Each program is one rule's trigger (a template below) applied to one hostile
value (a definition below that binds `v`): the value definition, then the
template. A template without `v` runs once, on its own. A template that
names an annotation `{T}` states a built-in type the fix relies on; it runs
with each value that is an instance of one of its types, so the program
keeps what its annotation says.

Each program is analyzed, every fix offered is applied ("fix all"), and both
texts run in a worker process: stdout, stderr and the exit status are
compared. An uncaught exception is written as its type alone: a traceback
quotes the source lines, which the fixes change, and a message may name the
operator (`+` or `+=`).

A difference is explained where it is what the finding names (NAMED), or
where the program breaks what docs/fixes.md says the fix takes for granted
(PREMISES), each with its reason; any other difference of a fixed program is
a fault of the rules that fixed it.

    python3.14 bench/fix_differential.py [--codes CPV002,CPV036] [--isolated] [--show-explained]

Prints the rules, programs, values and differences (explained / unexplained),
then every unexplained difference with its program and both outputs; exits
with 1 when there is one, or when a template no longer triggers its rule.
"""
import argparse
import contextlib
import difflib
import io
import json
import pathlib
import re
import signal
import subprocess
import sys
import textwrap
import warnings
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent
TIMEOUT = 5  # seconds a program may run

# Hostile values: each definition binds `v`. None of them triggers a rule.
VALUES = {
    "eq-non-bool": """
class EqNonBool:
    def __eq__(self, other):
        return "eq-result"

    def __ne__(self, other):
        return "ne-result"

    __hash__ = object.__hash__


v = EqNonBool()
""",
    "lt-non-bool": """
class LtNonBool:
    def __lt__(self, other):
        return "lt-result"

    def __gt__(self, other):
        return "gt-result"

    def __le__(self, other):
        return "le-result"

    def __ge__(self, other):
        return "ge-result"


v = LtNonBool()
""",
    "bool-raises": """
class BoolRaises:
    def __bool__(self):
        raise ValueError("no truth value")


v = BoolRaises()
""",
    "len-bool-disagree": """
class LenBoolDisagree(list):
    def __bool__(self):
        return False


v = LenBoolDisagree([1, 2])
""",
    "callable-not-type": """
def v(x):
    return x
""",
    "str-subclass": """
class Text(str):
    def __eq__(self, other):
        print("Text.__eq__")
        return str.__eq__(self, other)

    __hash__ = str.__hash__

    def __len__(self):
        print("Text.__len__")
        return str.__len__(self)

    def startswith(self, prefix, *rest):
        print("Text.startswith", prefix)
        return str.startswith(self, prefix, *rest)

    def join(self, parts):
        print("Text.join", type(parts).__name__)
        return str.join(self, parts)


v = Text("ab")
""",
    "int-subclass": """
class Number(int):
    def __eq__(self, other):
        print("Number.__eq__")
        return int.__eq__(self, other)

    __hash__ = int.__hash__

    def __bool__(self):
        print("Number.__bool__")
        return int.__bool__(self)

    def __pow__(self, other, mod=None):
        print("Number.__pow__")
        return int.__pow__(self, other, mod)

    def __mul__(self, other):
        print("Number.__mul__")
        return int.__mul__(self, other)


v = Number(3)
""",
    "nan": """
v = float("nan")
""",
    "stop-iteration": """
v = iter([1])
""",
    "iter-keys-disagree": """
class Keys(dict):
    def __iter__(self):
        return iter(["from-iter"])

    def keys(self):
        return ["from-keys"]


v = Keys({"from-dict": 1})
""",
    "side-effects": """
class Loud:
    def __init__(self, items):
        self.items = items

    def __eq__(self, other):
        print("Loud.__eq__")
        return self.items.__eq__(other)

    def __lt__(self, other):
        print("Loud.__lt__")
        return self.items.__lt__(other)

    __hash__ = object.__hash__

    def __len__(self):
        print("Loud.__len__")
        return len(self.items)

    def __bool__(self):
        print("Loud.__bool__")
        return len(self.items) != 0

    def __iter__(self):
        print("Loud.__iter__")
        return iter(self.items)

    def __contains__(self, item):
        print("Loud.__contains__")
        return item in self.items

    def __getitem__(self, index):
        print("Loud.__getitem__")
        return self.items[index]

    def __add__(self, other):
        print("Loud.__add__")
        return Loud(self.items + [other])

    def __iadd__(self, other):
        print("Loud.__iadd__")
        self.items.append(other)
        return self

    def __mul__(self, other):
        print("Loud.__mul__")
        return "mul-result"

    def __pow__(self, other):
        print("Loud.__pow__")
        return "pow-result"

    def __str__(self):
        print("Loud.__str__")
        return "loud"

    def __format__(self, format_text):
        print("Loud.__format__")
        return "loud-formatted"

    def __repr__(self):
        return "Loud(" + repr(self.items) + ")"

    def keys(self):
        print("Loud.keys")
        return self.items


v = Loud([1, 2])
""",
}


@dataclass(frozen=True)
class Template:
    code: str    # the rule it triggers
    name: str    # unique; EXPLAINED names it
    text: str
    types: tuple = ()  # for `{T}`: the built-in types the annotation may name


def template(code, text, name="", types=()):
    return Template(code, code + (f"-{name}" if name else ""), textwrap.dedent(text).lstrip(),
                    types)


SIZED = (list, str, dict, tuple, bytes, set)
TEMPLATES = [
    template("CPV002", "print(v == None, v != None)\n"),
    template("CPV003", """
        def f(x: {T}):
            if len(x) == 0:
                print("empty")
            print(len(x) != 0)
        f(v)
        """, types=SIZED),
    template("CPV004", "print(any([x == 0 for x in (v, v)]), all([x for x in (v, v)]))\n"),
    template("CPV004", "print(max([x for x in v]))\n", name="max"),
    template("CPV004", """
        try:
            print(all([next(v) for _ in range(2)]))
        except StopIteration:
            print("stopped")
        """, name="next"),
    template("CPV005", """
        def f(x: {T}):
            for k in x.keys():
                print(k)
        f(v)
        """, types=(dict,)),
    template("CPV006", "print(type(v) == bool, type(v) is type(None))\n"),
    template("CPV007", """
        def f(x):
            if x:
                return 1
            else:
                return 2
        print(f(v))
        """),
    template("CPV015", """
        def f(x: {T}):
            print("from-keys" in x.keys(), "from-dict" not in x.keys())
        f(v)
        """, types=(dict,)),
    template("CPV026", "print(sorted(list(v)))\n"),
    template("CPV029", """
        if (v == 0) == True:
            print("equal")
        """),
    template("CPV029", """
        flag = not v
        if flag == True:
            print("true")
        """, name="kept"),
    template("CPV030", """
        def f(x):
            if x < 0:
                return False
            else:
                return True
        print(f(v))
        """),
    template("CPV030", """
        def f(x):
            if 0 in x:
                return True
            else:
                return False
        print(f(v))
        """, name="in"),
    template("CPV031", """
        def f(d: {T}, k):
            if k in d:
                return d[k]
        print(f(v, "from-dict"))
        """, types=(dict,)),
    template("CPV031", """
        def f(k):
            d = {v: 1}
            if k in d:
                return d[k]
        print(f(v))
        """, name="key"),
    template("CPV032", """
        try:
            bool(v)
        except ValueError:
            print("raised")
        """),
    template("CPV032", """
        if bool(v):
            print("true")
        """, name="test"),
    template("CPV034", """
        try:
            assert False, v
        except AssertionError as e:
            print(e.args)
        """),
    template("CPV035", """
        def f(x: {T}):
            y = x[:]
            y.append(0)
            print(type(y).__name__, y, x)
        f(v)
        """, types=(list,)),
    template("CPV036", "print(v ** 2)\n"),
    template("CPV036", """
        def f(x: {T}):
            print(x ** 2, x ** 3)
        f(v)
        """, name="typed", types=(int, float)),
    template("CPV037", "print(list(map(lambda x: x == 0, [v, v])), list(filter(lambda x: x, [v])))\n"),
    template("CPV038", """
        def f(x: {T}):
            print(x in [1, "ab", 1.5])
        f(v)
        """, types=(int, str, float)),
    template("CPV039", """
        from typing import List
        def f() -> List[v]:
            pass
        print(f.__annotations__["return"].__args__)
        """),
    template("CPV042", """
        import io
        f = io.StringIO("a\\nb\\nc\\n")
        def helper():
            return f.readline()
        for line in f.readlines():
            print(repr(line), repr(helper()))
        """),
    template("CPV042", """
        import io
        def main():
            f = io.StringIO("a\\nb\\n")
            for line in f.readlines():
                print(repr(line))
        main()
        """, name="kept"),
    template("CPV044", """
        from typing import Optional
        def f(x: Optional[v] = None):
            pass
        print(f.__annotations__["x"].__args__)
        """),
    template("CPV044", """
        from typing import Union
        def f(x: Union[v, int]):
            pass
        print(f.__annotations__["x"].__args__)
        """, name="union"),
    template("CPV044", """
        from typing import Optional
        def f(x: Optional[int] = None):
            pass
        print(f.__annotations__["x"])
        """, name="kept"),
    template("CPV046", "print(sorted([v, 1, 0])[0])\n"),
    template("CPV047", "print(sorted([1, v, 0])[-1])\n"),
    template("CPV048", "print(not v is None)\n"),
    template("CPV049", """
        def f(y):
            x = y
            x = x + [0]
            print(x, y)
        f(v)
        """),
    template("CPV049", """
        def f():
            x = 1
            x = x + 2
            print(x)
        f()
        """, name="kept"),
    template("CPV052", "print(type(v) == int or type(v) == str)\n"),
    template("CPV052", "print(type(v) == bool or type(v) == bool)\n", name="kept"),
    template("CPV053", """
        if (v < 0) is True:
            print("less")
        print(v is True)
        """),
    template("CPV053", """
        flag = not v
        print(flag is False)
        """, name="kept"),
    template("CPV054", """
        x = v
        if not x:
            x = 3
        print(x)
        """),
    template("CPV054", """
        x = 5
        class C:
            if not x:
                x = 3
        print(C.__dict__.get("x"))
        """, name="class"),
    template("CPV055", """
        for i in range(2):
            print("tick")
        """),
    template("CPV057", "print(v.startswith('a') or v.startswith('b'))\n"),
    template("CPV057", """
        s = "ab"
        print(s.startswith("a") or s.startswith("b"))
        """, name="kept"),
    template("CPV058", """
        def f(x):
            return False if x < 0 else True
        print(f(v))
        """),
    template("CPV060", """
        x = [3, 1, 2]
        sorted(x).sort()
        print(x)
        """),
    template("CPV062", """
        def f():
            "Docstring."
            pass
        print(f())
        """),
    template("CPV063", "print(v is 1, v is not 'a')\n"),
    template("CPV064", """
        class C:
            def __init__(self):
                return 1
        try:
            C()
        except TypeError as e:
            print(e)
        """),
    template("CPV067", """
        def f():
            id = repr(v)
            print("bound")
        f()
        """),
    template("CPV069", "print(list(), dict(), tuple())\n"),
    template("CPV070", "print(v == [], v != '')\n"),
    template("CPV070", """
        def f(x: {T}):
            if x == []:
                print("empty list")
            if x != "":
                print("text")
        f(v)
        """, name="typed", types=(list, str)),
    template("CPV071", 'print(",".join([str(x) for x in v]))\n'),
    template("CPV071", 'print(v.join([x for x in "cd"]))\n', name="receiver"),
    template("CPV071", """
        try:
            print(",".join([next(v) for _ in range(2)]))
        except StopIteration:
            print("stopped")
        """, name="next"),
    template("CPV075", "print(isinstance(v, (int,)))\n"),
    template("CPV076", "print(str(repr(v)))\n"),
    template("CPV077", """
        try:
            assert (v, "message")
        except AssertionError as e:
            print("failed", e)
        """),
    template("CPV080", "print(list(v.keys()))\n"),
    template("CPV080", """
        def f(x: {T}):
            print(list(x.keys()))
        f(v)
        """, name="typed", types=(dict,)),
    template("CPV082", """
        try:
            raise KeyboardInterrupt
        except BaseException:
            pass
        print("done")
        """),
    template("CPV082", """
        import asyncio
        import sys
        def report():
            print("handled", sys.exc_info()[0].__name__)
        try:
            raise asyncio.CancelledError
        except BaseException:
            report()
        """, name="hands-on"),
    template("CPV085", "print(list(reversed(sorted([v, 1, 0]))))\n"),
    template("CPV086", """
        if v == v or v == 0:
            print("equal")
        print(v == 1 or v == 2)
        """),
    template("CPV086", """
        x = 3
        print(x == 1 or x == 2)
        """, name="kept"),
    template("CPV087", 'print({k: x for k, x in zip("ab", v)})\n'),
    template("CPV088", """
        def f(x: {T}):
            while len(x) > 0:
                print(x.pop())
        f(v)
        """, types=(list, dict, set)),
    template("CPV089", """
        import copy
        print(copy.copy([v]))
        """),
    template("CPV112", """
        def f():
            x = v
            pass
            return x
        print(f() is v)
        """),
    template("CPV128", "print(not v in [1])\n"),
    template("CPV129", """
        import logging
        import sys
        log = logging.getLogger("differential")
        log.handlers[:] = [logging.StreamHandler(sys.stdout)]
        log.propagate = False
        log.setLevel(logging.INFO)
        log.info(f"value {v}")
        """),
    template("CPV129", """
        import logging
        log = logging.getLogger("differential")
        log.setLevel(logging.INFO)
        log.debug(f"hidden {v}")
        """, name="disabled"),
    template("CPV130", "print(len([x for x in v]))\n"),
    template("CPV131", "print(sorted(set([x for x in v])))\n"),
    template("CPV131", """
        try:
            print(set([next(v) for _ in range(3)]))
        except StopIteration:
            print("stopped")
        """, name="next"),
    template("CPV132", """
        def f(y):
            x = y
            for i in range(2):
                x = x + [i]
            print(x, y)
        f(v)
        """),
    template("CPV132", """
        def f():
            x = []
            for i in range(2):
                x = x + [i]
            return x
        print(f())
        """, name="kept"),
    template("CPV135", """
        for i in list(range(2)):
            print(i, v)
        """),
]

# Differences that are what the finding names: {(template name, value or "*"): reason}.
NAMED = {
    ("CPV002", "*"): "`is None` no longer calls `__eq__` or `__ne__`",
    ("CPV039", "*"): "the annotation is the built-in `list[...]`",
    ("CPV049", "side-effects"): "`x += y` calls `__iadd__`, which updates in place",
    ("CPV060", "*"): "the statement did nothing; `x.sort()` was meant",
    ("CPV063", "*"): "`==` compares values where `is` compared identity",
    ("CPV064", "*"): "`__init__` returns None, so creating the object no longer raises",
    ("CPV077", "*"): "the assertion now tests its condition",
    ("CPV082", "*"): "`except Exception` lets KeyboardInterrupt by",
    ("CPV129-disabled", "*"): "a message below the level is no longer formatted",
}

# Differences where the program breaks what docs/fixes.md says the fix takes
# for granted: {(template name, value or "*"): the premise}.
SUBCLASS = "a subclass of the annotated built-in type that redefines the methods the fix relies on"
ORDER = "an order that is not total, or comparisons with effects"
PREMISES = {
    ("CPV003", "len-bool-disagree"): SUBCLASS,
    ("CPV005", "iter-keys-disagree"): SUBCLASS,
    ("CPV015", "iter-keys-disagree"): SUBCLASS,
    ("CPV036-typed", "int-subclass"): SUBCLASS,
    ("CPV038", "str-subclass"): SUBCLASS,
    ("CPV038", "int-subclass"): SUBCLASS,
    ("CPV046", "*"): ORDER,
    ("CPV047", "*"): ORDER,
    ("CPV049", "len-bool-disagree"): "on a list, `+=` changes the object another name also holds",
    ("CPV070-typed", "len-bool-disagree"): SUBCLASS,
    ("CPV070-typed", "str-subclass"): SUBCLASS,
    ("CPV080-typed", "iter-keys-disagree"): SUBCLASS,
    ("CPV085", "*"): ORDER,
    ("CPV088", "len-bool-disagree"): SUBCLASS,
}


def program_text(value, template_text):
    return VALUES[value].lstrip() + "\n" + template_text if value else template_text


def annotation_type(value, types):
    """The first of `types` that the value is an instance of, or None."""
    scope = {}
    with contextlib.redirect_stdout(io.StringIO()):
        exec(VALUES[value], scope)
    return next((t for t in types if isinstance(scope["v"], t)), None)


@dataclass
class Program:
    template: Template
    value: str    # "" for a template that names no value
    before: str
    after: str = ""
    fixed_codes: tuple = ()
    triggered: bool = True


def build_programs(core, codes=None):
    programs = []
    for t in TEMPLATES:
        if codes and t.code not in codes:
            continue
        values = list(VALUES) if re.search(r"\bv\b", t.text) else [""]
        for value in values:
            text = t.text
            if t.types:
                chosen = annotation_type(value, t.types)
                if chosen is None:
                    continue
                text = text.replace("{T}", chosen.__name__)
            programs.append(fix_all(core, Program(t, value, program_text(value, text))))
    return programs


def fix_all(core, program):
    findings = core.analyze_code(program.before)
    fixes = [f for f in findings if "fix" in f]
    program.triggered = any(f["code"] == program.template.code for f in findings)
    program.fixed_codes = tuple(sorted({f["code"] for f in fixes}))
    program.after = core.apply_fixes(program.before, [f["fix"] for f in fixes])
    return program


class ProgramTimeout(BaseException):
    pass


def on_alarm(signum, frame):
    raise ProgramTimeout(f"ran longer than {TIMEOUT} s")


def run_one(text):
    """[stdout, stderr, status] of running `text` as a fresh __main__."""
    out, err = io.StringIO(), io.StringIO()
    status = 0
    signal.setitimer(signal.ITIMER_REAL, TIMEOUT)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", SyntaxWarning)  # compile time, not behaviour
                    code = compile(text, "<program>", "exec")
                exec(code, {"__name__": "__main__", "__builtins__": __builtins__})
            except SystemExit as e:
                status = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
            except BaseException as e:  # noqa: BLE001 - the program's own failure
                # Only the type: messages name the operator (`+` or `+=`).
                print(f"uncaught {type(e).__name__}", file=sys.stderr)
                status = 1
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    return [out.getvalue(), err.getvalue(), status]


def worker():
    """Runs the JSON list of texts on stdin, writes their results as JSON."""
    signal.signal(signal.SIGALRM, on_alarm)
    texts = json.load(sys.stdin)
    json.dump([run_one(text) for text in texts], sys.stdout)


def run_batch(texts):
    done = subprocess.run([sys.executable, __file__, "--worker"], input=json.dumps(texts),
                          capture_output=True, text=True, timeout=60 + TIMEOUT * len(texts))
    if done.returncode != 0:
        raise RuntimeError(f"worker failed:\n{done.stderr}")
    return json.loads(done.stdout)


def run_all(programs, isolated=False):
    """Runs every program before and after its fixes; returns the results in
    pairs. One worker per side, or one per text when `isolated`."""
    befores = [p.before for p in programs]
    afters = [p.after for p in programs]
    with ThreadPoolExecutor(max_workers=2) as pool:
        if isolated:
            runs = pool.map(lambda text: run_batch([text])[0], befores + afters)
            results = list(runs)
            return list(zip(results[:len(programs)], results[len(programs):]))
        before, after = pool.map(run_batch, [befores, afters])
    return list(zip(before, after))


def explanation(program):
    """("named", reason), ("premise", premise) or None for an unexplained difference."""
    for kind, table in (("named", NAMED), ("premise", PREMISES)):
        reason = table.get((program.template.name, program.value)) or table.get(
            (program.template.name, "*"))
        if reason:
            return kind, reason
    return None


ADDRESS = re.compile(r" at 0x[0-9a-f]+")


def comparable(result):
    """The result without object addresses, which differ from run to run."""
    return [ADDRESS.sub(" at 0x…", part) if isinstance(part, str) else part for part in result]


def compare(programs, results):
    """The differences: (program, before result, after result, reason or None)."""
    pairs = ((p, comparable(b), comparable(a)) for p, (b, a) in zip(programs, results))
    return [(p, b, a, explanation(p)) for p, b, a in pairs if b != a]


def shown_text(program):
    """The template part of the program, then the lines the fixes changed."""
    before = program.before.splitlines(keepends=True)
    start = len(program_text(program.value, "").splitlines())
    after = program.after.splitlines(keepends=True)
    changed = difflib.unified_diff(before[start:], after[start:], n=0)
    return "".join(before[start:]) + "".join(
        line for line in changed if line[0] in "+-" and not line.startswith(("+++", "---")))


def report(programs, differences, show_explained):
    codes = sorted({p.template.code for p in programs})
    fixed = [p for p in programs if p.fixed_codes]
    unexplained = [d for d in differences if d[3] is None]
    print(f"rules: {len(codes)}, values: {len(VALUES)}, templates: "
          f"{len({p.template.name for p in programs})}")
    print(f"programs: {len(programs)}, fixed: {len(fixed)}")
    named = sum(d[3] is not None and d[3][0] == "named" for d in differences)
    print(f"differences: {len(differences)} (named by the finding: {named}, a stated premise "
          f"broken: {len(differences) - named - len(unexplained)}, unexplained: "
          f"{len(unexplained)})")
    print("\n| code | programs | fixed by the rule | differences | unexplained |")
    print("| --- | ---: | ---: | ---: | ---: |")
    for code in codes:
        mine = [p for p in programs if p.template.code == code]
        diffs = [d for d in differences if d[0].template.code == code]
        print(f"| {code} | {len(mine)} | {sum(code in p.fixed_codes for p in mine)} "
              f"| {len(diffs)} | {sum(d[3] is None for d in diffs)} |")
    silent = sorted({p.template.name for p in programs if not p.triggered})
    if silent:
        print(f"\ntemplates that no longer trigger their rule: {', '.join(silent)}")
    shown = [d for d in differences if show_explained or d[3] is None]
    for name in dict.fromkeys(d[0].template.name for d in shown):
        group = [d for d in shown if d[0].template.name == name]
        first = group[0][0]
        print(f"\n--- {name}, fixed by {', '.join(first.fixed_codes)}, "
              f"{'with ' + first.value if first.value else 'no value'}:")
        print(textwrap.indent(shown_text(first), "    "), end="")
        for program, before, after, reason in group:
            label = f" ({reason[0]}: {reason[1]})" if reason else ""
            print(f"  {program.value or 'no value'}{label}:\n"
                  f"    before: {before}\n    after:  {after}")
    return len(unexplained) + len(silent)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--codes", help="comma-separated rule codes (default: all)")
    parser.add_argument("--isolated", action="store_true",
                        help="run each text in its own process (slower)")
    parser.add_argument("--show-explained", action="store_true")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker()
        return 0
    sys.path.insert(0, str(CHECKOUT / "python"))
    from coppervantage import _core

    programs = build_programs(_core, set(args.codes.split(",")) if args.codes else None)
    differences = compare(programs, run_all(programs, args.isolated))
    return 1 if report(programs, differences, args.show_explained) else 0


if __name__ == "__main__":
    sys.exit(main())
