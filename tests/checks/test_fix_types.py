"""Fixes that hold only for a value of a built-in type: given where the file
shows that type, by a literal, a built-in call, an annotation or every
binding of the name; withheld, with the finding kept, where it does not."""
import ast
import warnings

import pytest

from support import findings_of, fixed_by

pytestmark = pytest.mark.filterwarnings("ignore::SyntaxWarning")


def parses_312(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        ast.parse(text, feature_version=(3, 12))
    return True


# (code, source, near source): the fix of `source` would change what a value
# of another type does, so the finding stays without one; the near form
# shows the type and keeps its fix.
TYPES = [
    # A mapping that is no dict iterates, or tests membership, otherwise.
    pytest.param("CPV005", "def f(attrs):\n    for k in attrs.keys():\n        print(k)\n",
                 "attrs = {}\nfor k in attrs.keys():\n    print(k)\n",
                 id="loop-over-keys-of-parameter"),
    pytest.param("CPV005", "def f(db):\n    for k in db.keys():\n        print(k)\n",
                 "def f(db: dict[str, int]):\n    for k in db.keys():\n        print(k)\n",
                 id="loop-over-keys-of-annotated-parameter"),
    pytest.param("CPV015", "def f(other, k):\n    return k in other.keys()\n",
                 "def f(k, **other):\n    return k in other.keys()\n",
                 id="membership-in-keys-of-kwargs"),
    pytest.param("CPV015", "def f(k, d: Optional[dict] = None):\n    return k in d.keys()\n",
                 "import typing\ndef f(k, d: typing.Dict[str, int] = {}):\n"
                 "    return k in d.keys()\n",
                 id="membership-in-keys-of-optional"),
    # `typing.Dict` is a dict only where `typing` is the module.
    pytest.param("CPV015", "def f(k, d: typing.Dict[str, int]):\n    return k in d.keys()\n",
                 "import typing\ndef f(k, d: typing.Dict[str, int]):\n    return k in d.keys()\n",
                 id="membership-in-keys-of-typing-dict-without-import"),
    pytest.param("CPV015", "import typing\ntyping = shim\ndef f(k, d: typing.Dict[str, int]):\n"
                 "    return k in d.keys()\n",
                 "import typing\ndef f(k, d: typing.Dict[str, int]):\n    return k in d.keys()\n",
                 id="membership-in-keys-of-typing-dict-rebound"),
    pytest.param("CPV015", "import shim as typing\ndef f(k, d: typing.Dict[str, int]):\n"
                 "    return k in d.keys()\n",
                 "import typing.io\ndef f(k, d: typing.Dict[str, int]):\n"
                 "    return k in d.keys()\n",
                 id="membership-in-keys-of-typing-dict-of-other-module"),
    # A subclass of the file whose keys differ may be what self is.
    pytest.param("CPV005", "class Box(dict):\n    def show(self):\n        for k in self.keys():\n"
                 "            print(k)\nclass Sub(Box):\n    pass\nclass Leaf(Sub):\n"
                 "    def __iter__(self):\n        return iter(())\n",
                 "class Box(dict):\n    def show(self):\n        for k in self.keys():\n"
                 "            print(k)\nclass Sub(Box):\n    pass\nclass Leaf(Sub):\n"
                 "    def values(self):\n        return []\n",
                 id="loop-over-own-keys-overridden-by-subclass"),
    pytest.param("CPV015",
                 "class Box(dict):\n    def has(self, k):\n        return k in self.keys()\n"
                 "class Sub(Box):\n    keys = other_keys\n",
                 "class Box(dict):\n    def has(self, k):\n        return k in self.keys()\n"
                 "class Sub(dict):\n    keys = other_keys\n",
                 id="membership-in-own-keys-bound-by-subclass"),
    pytest.param("CPV080", "r = list(self.db.keys())\n", "r = list({1: 2}.keys())\n",
                 id="list-of-keys-of-attribute"),
    pytest.param("CPV080", "d = {}\nfor d in ds:\n    pass\nr = list(d.keys())\n",
                 "d = {}\nd = dict(a=1)\nr = list(d.keys())\n",
                 id="list-of-keys-of-name-also-loop-target"),
    # A class body binds keys, __iter__ or __contains__ by any statement; a
    # decorator may give the class what it likes.
    pytest.param("CPV005", "class Box(dict):\n    for keys in range(2):\n        pass\n"
                 "    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 "class Box(dict):\n    for key in range(2):\n        pass\n"
                 "    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 id="loop-over-own-keys-bound-by-for"),
    pytest.param("CPV015", "class Box(dict):\n    from shelve import __contains__\n"
                 "    def has(self, k):\n        return k in self.keys()\n",
                 "class Box(dict):\n    from shelve import contains\n"
                 "    def has(self, k):\n        return k in self.keys()\n",
                 id="membership-in-own-keys-with-imported-contains"),
    pytest.param("CPV080", "class Box(dict):\n    __iter__ = other_iter\n"
                 "    def names(self):\n        return list(self.keys())\n",
                 "class Box(dict):\n    iterate = other_iter\n"
                 "    def names(self):\n        return list(self.keys())\n",
                 id="list-of-own-keys-with-assigned-iter"),
    pytest.param("CPV005", "@register\nclass Box(dict):\n    def show(self):\n"
                 "        for k in self.keys():\n            print(k)\n",
                 "class Box(dict):\n    def show(self):\n        for k in self.keys():\n            print(k)\n",
                 id="loop-over-own-keys-of-decorated-class"),
    # A product is a power only for numbers.
    pytest.param("CPV036", "def f(x):\n    return x ** 2\n",
                 "def f(xs):\n    n = len(xs)\n    return n ** 2\n",
                 id="power-of-parameter"),
    pytest.param("CPV036", "e = Symbol('e')\nr = e ** 2\n", "e = 2.5 * 3\nr = e ** 2\n",
                 id="power-of-name-bound-by-call"),
    pytest.param("CPV036", "def f(n: int = None):\n    return n ** 3\n",
                 "def f(n: int = 1):\n    return n ** 3\n",
                 id="power-of-parameter-defaulting-to-none"),
    # A power with an exponent that is no int may be complex.
    pytest.param("CPV036", "n = (-8) ** (1 / 3)\nr = n ** 2\n", "n = (-8) ** 3\nr = n ** 2\n",
                 id="power-of-fractional-power"),
    pytest.param("CPV036", "def f(x: float, y):\n    n = x ** y\n    return n ** 2\n",
                 "def f(x: float, y: int):\n    n = x ** y\n    return n ** 2\n",
                 id="power-of-power-of-parameter"),
    # A class body reads a name it binds later from the module; a bare
    # annotation binds nothing.
    pytest.param("CPV036", "n = f()\nclass K:\n    m = n ** 2\n    n = 3\n",
                 "n = f()\nclass K:\n    n = 3\n    m = n ** 2\n",
                 id="power-in-class-before-its-binding"),
    pytest.param("CPV036", "n = f()\nclass K:\n    n: int\n    m = n ** 2\n",
                 "n = 4\nclass K:\n    n: int\n    m = n ** 2\n",
                 id="power-in-class-of-bare-annotation"),
    # `==` with None calls the other operand's __eq__: a query column builds
    # a clause, an array compares item by item.
    pytest.param("CPV002", "def f(arg):\n    if arg == None:\n        return 0\n",
                 "s = 'abc'\nif s == None:\n    pass\n",
                 id="none-equality-of-parameter"),
    pytest.param("CPV002", "r = query.filter(User.name == None)\n",
                 "def f(xs):\n    n = len(xs) if xs else None\n    return n != None\n",
                 id="none-equality-of-attribute"),
    pytest.param("CPV002", "def f(a, b: int):\n    return b == a == None\n",
                 "def f(a: str, b):\n    return b == a == None\n",
                 id="none-equality-in-chain"),
    # Only for a final class is the exact type the isinstance answer.
    pytest.param("CPV052", "r = type(x) == int or type(x) == str\n",
                 "r = type(x) == bool or type(x) == bool\n",
                 id="type-chain-of-open-classes"),
    # Only a bool is its own truth value: `1 is True` is false, `[1] == True` too.
    pytest.param("CPV053", "def f(value):\n    if value is True:\n        return 'true'\n",
                 "def f(xs):\n    n = len(xs)\n    flag = n > 0\n    if flag is True:\n"
                 "        return 'true'\n",
                 id="true-identity-of-parameter"),
    # `==` and `<` give what the operands' methods return (a symbolic
    # relation, an array): a bool only between built-in scalars.
    pytest.param("CPV053",
                 "def f(a, b):\n    flag = a > b\n    if flag is True:\n        return 1\n",
                 "def f(a: int, b: float):\n    flag = a > b\n    if flag is True:\n"
                 "        return 1\n",
                 id="identity-of-comparison-of-parameters"),
    pytest.param("CPV053", "def f(z):\n    cond = True\n    if z:\n        cond = abs(z) < 1\n"
                 "    if cond is False:\n        return 0\n",
                 "def f(z):\n    cond = True\n    if z:\n        cond = z is None\n"
                 "    if cond is False:\n        return 0\n",
                 id="identity-of-comparison-on-one-path"),
    pytest.param("CPV029",
                 "def f(limit):\n    if ((limit[2] - limit[1]) < 0) == True:\n        return 1\n",
                 "def f(limit):\n    if (len(limit) - 1 < 0) == True:\n        return 1\n",
                 id="true-equality-of-comparison-of-items"),
    pytest.param("CPV029", "def f(x):\n    if (0 < x <= 1) == True:\n        return 1\n",
                 "def f(x: int):\n    if (0 < x <= 1) == True:\n        return 1\n",
                 id="true-equality-of-chain-of-parameter"),
    pytest.param("CPV029", "def f(x, n: int):\n    ok = n > 1 and x > 1\n    if ok == False:\n"
                 "        return 1\n",
                 "def f(x, n: int):\n    ok = n > 1 and x in (1, 2)\n    if ok == False:\n"
                 "        return 1\n",
                 id="false-equality-of-and-over-comparison"),
    pytest.param("CPV036", "def f(a, b):\n    d = a < b\n    return d ** 2\n",
                 "def f(a: int, b: int):\n    d = a < b\n    return d ** 2\n",
                 id="power-of-comparison"),
    pytest.param("CPV053", "if e.is_positive is False:\n    pass\n",
                 "def f(positive: bool):\n    if positive is False:\n        pass\n",
                 id="false-identity-of-attribute"),
    pytest.param("CPV029", "if opts.verbose == True:\n    pass\n",
                 "verbose = not quiet\nif verbose == True:\n    pass\n",
                 id="true-equality-of-attribute"),
    # A tuple is never equal to [], a bytes never to '', yet both can be empty.
    pytest.param("CPV070", "def f(s):\n    if s == '':\n        return 0\n",
                 "def f(x):\n    s = str(x)\n    if s == '':\n        return 0\n",
                 id="empty-str-equality-of-parameter"),
    pytest.param("CPV070", "xs = ()\nif xs == []:\n    pass\n",
                 "xs = [1]\nif xs == []:\n    pass\n",
                 id="empty-list-equality-of-tuple"),
    # A length is asked of what a truth value may not answer (an array, a
    # queue that counts its items apart).
    pytest.param("CPV003", "def f(q):\n    if len(q) == 0:\n        return 0\n",
                 "def f(p):\n    q = sorted(p)\n    if len(q) == 0:\n        return 0\n",
                 id="len-of-parameter"),
    pytest.param("CPV003", "n = len(x for x in y) == 0\n", "n = len([x for x in y]) == 0\n",
                 id="len-of-generator"),
    pytest.param("CPV088", "while len(x for x in y) > 0:\n    z()\n",
                 "while len([x for x in y]) > 0:\n    z()\n", id="while-len-of-generator"),
    pytest.param("CPV088", "def f(q):\n    while len(q) > 0:\n        q.pop()\n",
                 "def f(q: list):\n    while len(q) > 0:\n        q.pop()\n",
                 id="while-len-of-parameter"),
    # A set needs a hashable needle, and the link of a chain compares its
    # display again.
    pytest.param("CPV038", "def f(x):\n    return x in [1, 2]\n",
                 "def f(s):\n    x = int(s)\n    return x in [1, 2]\n",
                 id="membership-of-parameter"),
    pytest.param("CPV038", "x = [1]\nr = x in (1, 2)\n", "x = 'a' % y\nr = x in (1, 2)\n",
                 id="membership-of-list"),
    pytest.param("CPV038", "x = 1\nr = x in [1, 2] == y\n", "x = 1\nr = x in [1, 2]\n",
                 id="membership-in-chain"),
    # `in` compares by identity first and gives a bool, where `==` gave what
    # the value's __eq__ returns; candidates other than names and constants
    # may run code when read.
    pytest.param("CPV086", "def f(x):\n    return x == 1 or x == 2\n",
                 "def f(x):\n    if x == 1 or x == 2:\n        return 0\n",
                 id="equality-chain-as-value"),
    pytest.param("CPV086", "if x == o.a or x == o.b:\n    pass\n",
                 "x = 1\na, b = 2, 3\nif x == a or x == b:\n    pass\n",
                 id="equality-chain-of-attributes"),
    pytest.param("CPV086", "r = x == (1, 2) or x == 3\n", "x = f'{y}'\nr = x == 'a' or x == 'b'\n",
                 id="equality-chain-of-unknown-subject-as-value"),
    # A tuple matches by identity first: a name among the candidates may be
    # the very object, which `==` need not find equal (a nan).
    pytest.param("CPV086", "def f(x, y):\n    if x == y or x == 0.0:\n        return 0\n",
                 "def f(x: int, y):\n    if x == y or x == 0.0:\n        return 0\n",
                 id="equality-chain-of-name-on-unknown-subject"),
    pytest.param("CPV086", "def f(x: float, y):\n    if x == 1 or x == y:\n        return 0\n",
                 "def f(x: str, y):\n    if x == 1 or x == y:\n        return 0\n",
                 id="equality-chain-of-name-on-float"),
    # `or` never read a later candidate once one matched; the tuple reads all.
    pytest.param("CPV086", "x = 1\nif x == 1 or x == b:\n    pass\nb = 2\n",
                 "x = 1\nb = 2\nif x == 1 or x == b:\n    pass\n",
                 id="equality-chain-of-name-bound-later"),
    pytest.param("CPV086", "x = 1\nif c:\n    b = 2\nif x == 1 or x == b:\n    pass\n",
                 "x = 1\nif c:\n    b = 2\n    if x == 1 or x == b:\n        pass\n",
                 id="equality-chain-of-name-bound-on-one-path"),
    pytest.param("CPV086", "def f(x: int):\n    if x == 1 or x == b:\n        del b\n"
                 "    b = 2\n",
                 "def f(x: int, b):\n    if x == 1 or x == b:\n        pass\n",
                 id="equality-chain-of-local-bound-later"),
    # `x op= y` and `x.append(y)` change in place an object a caller, another
    # module or the class's instances share; only a value that cannot change
    # keeps the fix.
    pytest.param("CPV049", "def f(xs):\n    xs = xs * 2\n    return xs\n",
                 "def f(n: int):\n    n = n * 2\n    return n\n", id="repeat-parameter"),
    pytest.param("CPV049", "def f(b):\n    b = b + b'!'\n    return b\n",
                 "def f(b: bytes):\n    b = b + b'!'\n    return b\n",
                 id="extend-parameter-by-bytes"),
    pytest.param("CPV049", "from base import *\nINSTALLED_APPS = INSTALLED_APPS + ['x']\n",
                 "def f():\n    apps = []\n    apps = apps + ['x']\n    return apps\n",
                 id="extend-module-name"),
    pytest.param("CPV049", "class K:\n    xs = xs + [1]\n",
                 "class K:\n    def f(self):\n        xs = []\n        xs = xs + [1]\n        return xs\n",
                 id="extend-class-name"),
    pytest.param("CPV049", "total = 0\nfor v in vs:\n    total = total + v\n",
                 "total = 0\nfor v in vs:\n    total = total + 1.5\n", id="sum-into-module-name"),
    pytest.param("CPV132", "class K:\n    for i in r:\n        xs = xs + [i]\n",
                 "def f(r):\n    xs = []\n    for i in r:\n        xs = xs + [i]\n    return xs\n",
                 id="concatenate-in-class-loop"),
    pytest.param("CPV132", "xs = []\nfor i in r:\n    xs = xs + [i]\n",
                 "def f(r):\n    xs = []\n    for i in r:\n        xs = xs + [i]\n    return xs\n",
                 id="concatenate-to-module-name"),
    # A local grown in place must hold a list that no other name holds: one
    # that every binding makes afresh, or a value that cannot change.
    pytest.param("CPV132", "def f(xs, r):\n    acc = xs\n    for i in r:\n        acc = acc + [i]\n"
                 "    return acc\n",
                 "def f(xs, r):\n    acc = list(xs)\n    for i in r:\n        acc = acc + [i]\n"
                 "    return acc\n",
                 id="concatenate-to-alias-of-parameter"),
    pytest.param("CPV049", "def f(xs):\n    acc = xs\n    acc = acc + [0]\n    return acc\n",
                 "def f(xs):\n    acc = [*xs]\n    acc = acc + [0]\n    return acc\n",
                 id="extend-alias-of-parameter"),
    pytest.param("CPV132", "def f(r):\n    acc = []\n    if r:\n        acc = g(r)\n    for i in r:\n"
                 "        acc = acc + [i]\n    return acc\n",
                 "def f(r):\n    acc = []\n    if r:\n        acc = sorted(r)\n    for i in r:\n"
                 "        acc = acc + [i]\n    return acc\n",
                 id="concatenate-to-list-of-unknown-call"),
    pytest.param("CPV049", "def f(a):\n    a = a + 0.5\n    return a\n",
                 "def f(a: float):\n    a = a + 0.5\n    return a\n",
                 id="add-float-to-parameter"),
    pytest.param("CPV049", "def f(x):\n    a = x.shape\n    a = a + 0.5\n    return a\n",
                 "def f(x):\n    a = len(x)\n    a = a + 0.5\n    return a\n",
                 id="add-float-to-local-of-unknown-type"),
    pytest.param("CPV049", "def f(items):\n    acc = []\n    acc = acc + items\n    return acc\n",
                 "def f(items):\n    acc = []\n    acc = acc + [*items]\n    return acc\n",
                 id="add-unknown-to-local-list"),
    # A read that hands the list to another holder (a list of paths, another
    # name, a loop over it, a nested def) would see it grow in place.
    pytest.param("CPV132", "def f(r):\n    path, paths = [], []\n    for n in r:\n"
                 "        path = path + [n]\n        paths.append(path)\n    return paths\n",
                 "def f(r):\n    path = []\n    paths = []\n    for n in r:\n"
                 "        path = path + [n]\n        paths.append(path[-1])\n    return paths\n",
                 id="concatenate-to-list-stored-elsewhere"),
    pytest.param("CPV049", "def f():\n    acc = []\n    other = acc\n    acc = acc + [1]\n"
                 "    return other\n",
                 "def f():\n    acc = []\n    other = len(acc)\n    acc = acc + [1]\n"
                 "    return other\n",
                 id="extend-list-aliased-later"),
    pytest.param("CPV132", "def f():\n    xs = [1]\n    for x in xs:\n        xs = xs + [x]\n"
                 "    return xs\n",
                 "def f():\n    xs = [1]\n    for x in range(3):\n        xs = xs + [x]\n"
                 "    return xs\n",
                 id="concatenate-to-list-iterated"),
    pytest.param("CPV132", "def f(r):\n    acc = []\n    def g():\n        return acc\n"
                 "    for i in r:\n        acc = acc + [i]\n    return g\n",
                 "def f(r):\n    acc = []\n    def g():\n        return r\n"
                 "    for i in r:\n        acc = acc + [i]\n    return g\n",
                 id="concatenate-to-list-read-by-nested-def"),
    # `|` asks each member for `__or__`, which typing's Optional and Union
    # never did: an interface object, an imported name or a class with a
    # metaclass of its own may have none.
    pytest.param("CPV044", "from zope.interface import Interface\nclass IAddress(Interface):\n"
                 "    pass\nsource: Optional[IAddress] = None\n",
                 "class Address:\n    pass\nsource: Optional[Address] = None\n",
                 id="optional-of-interface"),
    pytest.param("CPV044", "from net import IAddress\ndef f(a: Optional[IAddress]) -> None:\n    pass\n",
                 "from net import IAddress\ndef f(a: Optional[int]) -> None:\n    pass\n",
                 id="optional-of-imported-name"),
    pytest.param("CPV044", "from __future__ import annotations\nfrom m import Node\n"
                 "def f(n: Union[Node, int]) -> None:\n    pass\n",
                 "from __future__ import annotations\nfrom m import Node\n"
                 "def f(n: Union[str, int]) -> None:\n    pass\n",
                 id="union-of-imported-name-in-lazy-annotations"),
    pytest.param("CPV044", "class A(metaclass=Meta):\n    pass\nx: Optional[A] = None\n",
                 "class A(Exception):\n    pass\nx: Optional[A] = None\n",
                 id="optional-of-class-with-metaclass"),
    pytest.param("CPV044", "from m import Base\nclass A(Base):\n    pass\nx: Optional[A] = None\n",
                 "class Base:\n    pass\nclass A(Base):\n    pass\nx: Optional[A] = None\n",
                 id="optional-of-class-with-imported-base"),
    pytest.param("CPV044", "@implementer(I)\nclass A:\n    pass\nx: Optional[A] = None\n",
                 "class A:\n    pass\nx: Optional[list[A]] = None\n",
                 id="optional-of-decorated-class"),
    pytest.param("CPV044", "class A:\n    pass\nA = wrap(A)\nx: Optional[A] = None\n",
                 "class A:\n    pass\nB = wrap(A)\nx: Optional[A] = None\n",
                 id="optional-of-rebound-class"),
    pytest.param("CPV044", "import numpy as np\nx: Union[np.ndarray, list]\n",
                 "import typing\nx: Union[typing.List[int], list]\n",
                 id="union-of-attribute"),
    pytest.param("CPV044", "class A:\n    str = 'text'\n    s: Optional[str] = None\n",
                 "class A:\n    text = 'text'\n    s: Optional[str] = None\n",
                 id="optional-of-builtin-name-bound-by-class"),
    pytest.param("CPV044", "x: Optional[...]\n", "x: Optional[type]\n", id="optional-of-ellipsis"),
    pytest.param("CPV044", "from typing import NamedTuple\nx: Optional[NamedTuple]\n",
                 "from typing import NamedTuple\nclass P(NamedTuple):\n    x: int\n"
                 "y: Optional[P]\n",
                 id="optional-of-typing-function"),
    pytest.param("CPV044", "from typing import TypeVarTuple\nTs = TypeVarTuple('Ts')\nx: Optional[Ts]\n",
                 "from typing import TypeVar\nTs = TypeVar('Ts')\nx: Optional[Ts]\n",
                 id="optional-of-type-variable-tuple"),
    pytest.param("CPV044", "from m import Node\nTree = Node\nx: Optional[Tree]\n",
                 "from typing import Any, Dict\nTree = Dict[str, Any]\nx: Optional[Tree]\n",
                 id="optional-of-alias-of-imported-name"),
    pytest.param("CPV044", "import typing\nT = typing.TypeVar('T')\nT = load()\nx: Optional[T]\n",
                 "import typing\nT = typing.TypeVar('T')\nx: Optional[T]\n",
                 id="optional-of-rebound-type-variable"),
    # typing's List[int] | X took any X; the built-in's list[int] | X takes a type.
    pytest.param("CPV039", "from typing import List\nfrom m import I\nx = List[int] | I\n",
                 "from typing import List\nx = List[int] | None\n",
                 id="legacy-generic-in-union-with-imported-name"),
    pytest.param("CPV039", "from typing import Dict\nfrom m import I\nx: I | Dict[str, int] | int\n",
                 "from typing import Dict\nclass I:\n    pass\nx: I | Dict[str, int] | int\n",
                 id="legacy-generic-in-union-chain"),
    # A tuple has no sort(), and another class's sort() may sort otherwise.
    pytest.param("CPV060", "def f(t):\n    sorted(t).sort()\n",
                 "def f(t: list):\n    sorted(t).sort()\n", id="sort-again-of-parameter"),
    # Another join or startswith (a tree's, a path's) is no str's.
    pytest.param("CPV071", "r = tree.join([(t, 0) for t in xs])\n",
                 "r = ', '.join([str(t) for t in xs])\n", id="join-of-unknown-receiver"),
    pytest.param("CPV071", "def f(sep, xs):\n    return sep.join([str(x) for x in xs])\n",
                 "def f(sep: str, xs):\n    return sep.join([str(x) for x in xs])\n",
                 id="join-of-parameter"),
    pytest.param("CPV057", "def f(s):\n    return s.startswith('a') or s.startswith('b')\n",
                 "def f(s: str):\n    return s.startswith('a') or s.startswith('b')\n",
                 id="startswith-of-parameter"),
    pytest.param("CPV057", "r = p.name.endswith(b'a') or p.name.endswith(b'b')\n",
                 "r = b'xa'.endswith(b'a') or b'xa'.endswith(b'b')\n",
                 id="endswith-of-attribute"),
]


@pytest.mark.parametrize("code, source, near", TYPES)
def test_fix_only_where_the_file_shows_the_type(code, source, near):
    assert parses_312(source)
    found = findings_of(code, source)
    assert found
    assert all("fix" not in f for f in found)
    fixed = fixed_by(code, near)
    assert parses_312(fixed)


# (code, source, text after the fix): where the type is shown, the fix is
# the one given before types were asked for, byte for byte.
SHOWN = [
    pytest.param("CPV080", "r = list({1: 2}.keys())\n", "r = list({1: 2})\n",
                 id="keys-of-dict-display"),
    pytest.param("CPV036", "n = len(xs)\nr = n ** 2\n", "n = len(xs)\nr = n * n\n",
                 id="power-of-length"),
    pytest.param("CPV053", "a = len(xs)\nflag = a > 0\nr = 1 if flag is True else 0\n",
                 "a = len(xs)\nflag = a > 0\nr = 1 if flag else 0\n", id="identity-of-comparison"),
    pytest.param("CPV029", "def f(ok: bool):\n    if ok != False:\n        return 1\n",
                 "def f(ok: bool):\n    if ok:\n        return 1\n",
                 id="inequality-of-bool-parameter"),
    pytest.param("CPV003", "s = repr(x)\nif len(s) > 0:\n    pass\n",
                 "s = repr(x)\nif s:\n    pass\n",
                 id="len-of-repr"),
    pytest.param("CPV049", "def f(n: int):\n    n = n + 1\n    return n\n",
                 "def f(n: int):\n    n += 1\n    return n\n", id="augment-int-parameter"),
    pytest.param("CPV049", "def f(items):\n    acc = []\n    acc = acc + [*items]\n    return acc\n",
                 "def f(items):\n    acc = []\n    acc += [*items]\n    return acc\n",
                 id="augment-local-list"),
    pytest.param("CPV049", "def f(n: int):\n    total = 0\n    total = total + n\n    return total\n",
                 "def f(n: int):\n    total = 0\n    total += n\n    return total\n",
                 id="augment-local-int"),
    pytest.param("CPV132", "def f(r):\n    acc = [] if r else list(r)\n    for i in r:\n"
                 "        acc = acc + [i]\n    return acc\n",
                 "def f(r):\n    acc = [] if r else list(r)\n    for i in r:\n"
                 "        acc.append(i)\n    return acc\n",
                 id="append-to-fresh-local-list"),
    pytest.param("CPV132", "def f(t, s):\n    xs = [t]\n    while xs[-1] > s and xs:\n"
                 "        xs = xs + [xs[-1] // 2]\n        xs.sort()\n    return xs[::-1]\n",
                 "def f(t, s):\n    xs = [t]\n    while xs[-1] > s and xs:\n"
                 "        xs.append(xs[-1] // 2)\n        xs.sort()\n    return xs[::-1]\n",
                 id="append-to-list-read-in-place"),
    pytest.param("CPV044", "x: Optional[int] = None\n", "x: int | None = None\n",
                 id="optional-of-builtin"),
    pytest.param("CPV044", "class A:\n    pass\ndef f(a: Optional[A]) -> None:\n    pass\n",
                 "class A:\n    pass\ndef f(a: A | None) -> None:\n    pass\n",
                 id="optional-of-class-of-file"),
    pytest.param("CPV044", "from typing import Dict, Protocol\nclass P(Protocol):\n    pass\n"
                 "class Q(P, ValueError):\n    pass\nx: Union[list[Q], Dict[str, P], None]\n",
                 "from typing import Dict, Protocol\nclass P(Protocol):\n    pass\n"
                 "class Q(P, ValueError):\n    pass\nx: list[Q] | Dict[str, P] | None\n",
                 id="union-of-generics-and-classes"),
    pytest.param("CPV044", "from __future__ import annotations\nimport typing\n"
                 "def f() -> Optional[typing.Any]:\n    pass\n",
                 "from __future__ import annotations\nimport typing\n"
                 "def f() -> typing.Any | None:\n    pass\n",
                 id="optional-of-typing-attribute"),
    pytest.param("CPV044", "def split(str):\n    return str.split()\nclass A:\n    s: Optional[str] = None\n",
                 "def split(str):\n    return str.split()\nclass A:\n    s: str | None = None\n",
                 id="optional-of-builtin-named-elsewhere"),
    pytest.param("CPV044", "from typing import TypeVar\nT = TypeVar('T')\nNumber = int | float\n"
                 "def f(a: Union[T, Number]) -> None:\n    pass\n",
                 "from typing import TypeVar\nT = TypeVar('T')\nNumber = int | float\n"
                 "def f(a: T | Number) -> None:\n    pass\n",
                 id="union-of-type-variable-and-alias"),
    pytest.param("CPV039", "from typing import List\nclass A:\n    pass\nx = A | List[int] | None\n",
                 "from typing import List\nclass A:\n    pass\nx = A | list[int] | None\n",
                 id="legacy-generic-in-union-of-types"),
    pytest.param("CPV071", "r = ', '.join([str(x) for x in xs])\n", "r = ', '.join(str(x) for x in xs)\n",
                 id="join-of-str-literal"),
    pytest.param("CPV071", "sep = b','\nr = sep.join([x for x in xs])\n",
                 "sep = b','\nr = sep.join(x for x in xs)\n", id="join-of-bytes-name"),
    pytest.param("CPV057", "s = f'{x}'\nr = s.startswith('a') or s.startswith('b')\n",
                 "s = f'{x}'\nr = s.startswith(('a', 'b'))\n", id="startswith-of-str-name"),
    pytest.param("CPV038", "x = len(y) if y else None\nr = x in (1, 2)\n",
                 "x = len(y) if y else None\nr = x in {1, 2}\n", id="membership-of-length-or-none"),
    pytest.param("CPV086", "b = 'c'\nx = str(y)\nr = x == 'a' or x == b\n",
                 "b = 'c'\nx = str(y)\nr = x in ('a', b)\n",
                 id="equality-chain-of-str"),
    pytest.param("CPV086", "def f(x):\n    if x == 1 or x == 2:\n        return 0\n",
                 "def f(x):\n    if x in (1, 2):\n        return 0\n",
                 id="equality-chain-of-constants-on-parameter"),
    pytest.param("CPV086", "def f(k: str, xs):\n    for a in xs:\n        b = a.upper()\n"
                 "        if k == a or k == b:\n            return 0\n",
                 "def f(k: str, xs):\n    for a in xs:\n        b = a.upper()\n"
                 "        if k in (a, b):\n            return 0\n",
                 id="equality-chain-of-names-bound-in-loop"),
    pytest.param("CPV053", "def f(xs):\n    n = len(xs)\n    flag = n > 0\n    if flag is True:\n"
                 "        return 1\n",
                 "def f(xs):\n    n = len(xs)\n    flag = n > 0\n    if flag:\n        return 1\n",
                 id="identity-of-comparison-of-length"),
    pytest.param("CPV029",
                 "def f(g):\n    ok = callable(g) or hasattr(g, 'x')\n    if ok == True:\n"
                 "        return 1\n",
                 "def f(g):\n    ok = callable(g) or hasattr(g, 'x')\n    if ok:\n"
                 "        return 1\n",
                 id="equality-of-predicate-calls"),
    pytest.param("CPV002",
                 "s = 'abc'\nif s == None:\n    pass\n", "s = 'abc'\nif s is None:\n    pass\n",
                 id="none-equality-of-str"),
    pytest.param("CPV036",
                 "def f(x: float):\n    p = int(x) + 1\n    n = 2 ** p\n    return n ** 2\n",
                 "def f(x: float):\n    p = int(x) + 1\n    n = 2 ** p\n    return n * n\n",
                 id="power-of-power-of-int-sum"),
    pytest.param("CPV086", "def f(k: int, xs):\n    for a in xs:\n        if k == 0 or k == a:\n"
                 "            return 0\n",
                 "def f(k: int, xs):\n    for a in xs:\n        if k in (0, a):\n"
                 "            return 0\n",
                 id="equality-chain-of-loop-target"),
    pytest.param("CPV086", "def f(x: float):\n    k = int(x) * 2 - 1\n    if k == x or k == 1:\n"
                 "        return 0\n",
                 "def f(x: float):\n    k = int(x) * 2 - 1\n    if k in (x, 1):\n"
                 "        return 0\n",
                 id="equality-chain-on-int-arithmetic"),
    pytest.param("CPV086", "b = 2\nclass K:\n    x = 1\n    r = x == 1 or x == b\n    b = 3\n",
                 "b = 2\nclass K:\n    x = 1\n    r = x in (1, b)\n    b = 3\n",
                 id="equality-chain-in-class-of-module-name"),
    pytest.param("CPV036", "class K:\n    n = 3\n    m = n ** 2\n",
                 "class K:\n    n = 3\n    m = n * n\n", id="power-in-class-after-its-binding"),
    pytest.param("CPV005", "class Box(dict):\n    def show(self):\n        for k in self.keys():\n"
                 "            print(k)\nclass Sub(Box):\n    def values(self):\n"
                 "        return []\n",
                 "class Box(dict):\n    def show(self):\n        for k in self:\n"
                 "            print(k)\nclass Sub(Box):\n    def values(self):\n"
                 "        return []\n",
                 id="loop-over-own-keys-with-plain-subclass"),
]


@pytest.mark.parametrize("code, source, expected", SHOWN)
def test_fix_where_the_type_is_shown(code, source, expected):
    assert fixed_by(code, source) == expected

