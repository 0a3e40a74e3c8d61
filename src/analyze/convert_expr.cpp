// Conversion of expressions and of the auxiliary nodes (parameters,
// keywords, aliases, comprehensions, handlers, type parameters, the
// expressions of match patterns) into the analysis tree.
#include <algorithm>
#include <cstring>

#include "../text/python_source.h"
#include "converter.h"
#include "precedence.h"

namespace cv::ast_conversion {

// ---------------------------------------------------------------------------
// Expressions.

const Expr* Converter::expr(PyObject* object) {
  // Nested expressions re-enter here, so the stack check runs once per level of nesting before any
  // field is read.
  guard_stack();
  AstType t = type_of(object);
  auto code = static_cast<uint8_t>(t);
  // Only types in the expression group pass. An unregistered type maps to Unknown (0), which is
  // below FIRST_EXPR, and statements, operators, contexts and auxiliary nodes fall outside the
  // range too.
  if (code < FIRST_EXPR || code >= FIRST_BOOL_OP) unknown_node(object);
  // The one-argument node() does no type check: type_of has already placed the object among the
  // registered expression types.
  const Expr* e = expr_of(t, node(object));
  mark_part_places(*e);
  return e;
}

// A field written `{x=}` puts the text of `x` into the string; a fix inside
// that text would change the string, so the driver withholds it.
void Converter::note_echoed_text(const FormattedValue& field) {
  // Scanning starts after the value, because the `=` follows it. Closing parentheses are skipped,
  // so in `{(x)=}` the `)` after `x` is passed and the `=` is still found.
  size_t at = field.value->range.end;
  while ((at = next_code(source_, at)) < source_.size() && source_[at] == ')') ++at;
  if (at < source_.size() && source_[at] == '=') {
    // The recorded range runs from one past the field's start to just past the `=`.
    echoed_texts_.push_back({field.range.start + 1, static_cast<uint32_t>(at + 1)});
  }
}

// A tuple's range starts at a `(` both in `(a, b)` and in `(a), b`; it is its
// own when more of them open before the first element than close after it.
// Only blanks, comments and brackets lie in those gaps, never a string.
bool Converter::has_own_parentheses(const Tuple& tuple) const noexcept {
  // An empty tuple can only be written `()`, so its parentheses are always its own.
  if (tuple.elts.empty()) return true;  // `()`
  const Expr& first = *tuple.elts.front();
  // Counting `(` from the tuple's start up to the first element: `(a), b` gives one opened and one
  // closed after `a`, so the parentheses are not the tuple's; `((a), b)` gives two opened and one
  // closed, so they are.
  size_t opened = 0;
  for (size_t at = next_code(source_, tuple.range.start); at < first.range.start;
       at = next_code(source_, at + 1)) {
    if (source_[at] == '(') ++opened;
  }
  size_t closed = 0;
  // Counting stops at the first code character after the first element that is not `)`.
  for (size_t at = next_code(source_, first.range.end); at < tuple.range.end && source_[at] == ')';
       at = next_code(source_, at + 1)) {
    ++closed;
  }
  return opened > closed;
}

const Expr* Converter::expr_of(AstType t, Node node) {
  // This relies on ExprKind listing the kinds in the same order as the expression group of
  // AstType, so subtracting FIRST_EXPR gives the kind.
  const auto kind = static_cast<ExprKind>(static_cast<uint8_t>(t) - FIRST_EXPR);
  const SourceRange r = range(node);
  switch (kind) {
    case ExprKind::BoolOp: {
      auto* e = with_kind(make<BoolOp>(), kind, r);
      // The operator is a node object whose type is checked: anything other than And is taken as
      // Or.
      e->op = type_of(field(node, n_.op)) == AstType::And ? BoolOpKind::And : BoolOpKind::Or;
      e->values = exprs(field(node, n_.values));
      return e;
    }
    case ExprKind::NamedExpr: {
      auto* e = with_kind(make<NamedExpr>(), kind, r);
      e->target = expr(field(node, n_.target));
      e->value = expr(field(node, n_.value));
      return e;
    }
    case ExprKind::BinOp: {
      auto* e = with_kind(make<BinOp>(), kind, r);
      e->left = expr(field(node, n_.left));
      e->op = operator_of(field(node, n_.op));
      e->right = expr(field(node, n_.right));
      return e;
    }
    case ExprKind::UnaryOp: {
      auto* e = with_kind(make<UnaryOp>(), kind, r);
      e->op = static_cast<UnaryOpKind>(code_in(field(node, n_.op), FIRST_UNARY_OP, FIRST_OPERATOR));
      e->operand = expr(field(node, n_.operand));
      return e;
    }
    case ExprKind::Lambda: {
      auto* e = with_kind(make<Lambda>(), kind, r);
      e->args = arguments(field(node, n_.args));
      e->body = expr(field(node, n_.body));
      return e;
    }
    case ExprKind::IfExp: {
      auto* e = with_kind(make<IfExp>(), kind, r);
      e->test = expr(field(node, n_.test));
      e->body = expr(field(node, n_.body));
      e->orelse = expr(field(node, n_.orelse));
      return e;
    }
    case ExprKind::Dict: {
      auto* e = with_kind(make<Dict>(), kind, r);
      // A `**d` entry in a dict display has None as its key, which is kept as a null entry so that
      // keys and values stay paired by index.
      e->keys = optional_exprs(field(node, n_.keys));
      e->values = exprs(field(node, n_.values));
      // A length mismatch is not something the parser makes; it is reported as an internal
      // failure, not as a syntax error.
      if (e->keys.size() != e->values.size()) fail_internal("dict keys do not match its values");
      return e;
    }
    case ExprKind::Set: {
      auto* e = with_kind(make<Set>(), kind, r);
      e->elts = exprs(field(node, n_.elts));
      return e;
    }
    // These three comprehensions share one node layout; only the kind set by with_kind tells them
    // apart.
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: {
      auto* e = with_kind(make<ComprehensionExpr>(), kind, r);
      e->elt = expr(field(node, n_.elt));
      e->generators = comprehensions(field(node, n_.generators));
      return e;
    }
    case ExprKind::DictComp: {
      auto* e = with_kind(make<DictComp>(), kind, r);
      e->key = expr(field(node, n_.key));
      e->value = expr(field(node, n_.value));
      e->generators = comprehensions(field(node, n_.generators));
      return e;
    }
    case ExprKind::Await: {
      auto* e = with_kind(make<Await>(), kind, r);
      e->value = expr(field(node, n_.value));
      return e;
    }
    case ExprKind::Yield: {
      auto* e = with_kind(make<Yield>(), kind, r);
      // A bare `yield` has None as its value and gets a null value here.
      e->value = optional_expr(node, n_.value);
      return e;
    }
    case ExprKind::YieldFrom: {
      auto* e = with_kind(make<YieldFrom>(), kind, r);
      e->value = expr(field(node, n_.value));
      return e;
    }
    case ExprKind::Compare: {
      auto* e = with_kind(make<Compare>(), kind, r);
      e->left = expr(field(node, n_.left));
      const auto ops = items_of(field(node, n_.ops));
      // Each operator is mapped within the comparison group of AstType; a node of any other type
      // stops the conversion through code_in.
      auto out = make_array<CmpOp>(ops.size());
      for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<CmpOp>(code_in(ops[i], FIRST_CMPOP, FIRST_CONTEXT));
      }
      e->ops = out;
      e->comparators = exprs(field(node, n_.comparators));
      // A chain has one comparator per operator: `a < b <= c` has two of each, with `a` held apart
      // as `left`.
      if (e->comparators.size() != e->ops.size()) fail_internal("comparison operands do not match");
      return e;
    }
    case ExprKind::Call: {
      auto* e = with_kind(make<Call>(), kind, r);
      e->func = expr(field(node, n_.func));
      e->args = exprs(field(node, n_.args));
      e->keywords = keywords(field(node, n_.keywords));
      return e;
    }
    case ExprKind::FormattedValue: {
      auto* e = with_kind(make<FormattedValue>(), kind, r);
      e->value = expr(field(node, n_.value));
      // get_int accepts only exact ints when fields are read in place; anything else restarts the
      // conversion by attribute lookup.
      e->conversion = static_cast<int>(get_int(node, n_.conversion));
      e->format_spec = optional_expr(node, n_.format_spec);
      // This runs after the value is converted, because the scan starts from the value's end
      // offset.
      note_echoed_text(*e);
      return e;
    }
    case ExprKind::JoinedStr: {
      auto* e = with_kind(make<JoinedStr>(), kind, r);
      e->values = exprs(field(node, n_.values));
      return e;
    }
    case ExprKind::Constant: {
      // constant() sets the kind but not the range; the const_cast is needed because it returns a
      // const pointer, and the node was just made in the arena.
      auto* e = const_cast<Expr*>(constant(node));
      e->range = r;
      return e;
    }
    case ExprKind::Attribute: {
      auto* e = with_kind(make<Attribute>(), kind, r);
      e->value = expr(field(node, n_.value));
      e->attr = text(field(node, n_.attr));
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Subscript: {
      auto* e = with_kind(make<Subscript>(), kind, r);
      e->value = expr(field(node, n_.value));
      e->slice = expr(field(node, n_.slice));
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Starred: {
      auto* e = with_kind(make<Starred>(), kind, r);
      e->value = expr(field(node, n_.value));
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Name: {
      auto* e = with_kind(make<Name>(), kind, r);
      e->id = text(field(node, n_.id));
      e->ctx = ctx(node);
      // Store and Del contexts both count as the name being bound; only loads are ignored.
      if (e->ctx != ExprContext::Load) note_binding(e->id);
      return e;
    }
    case ExprKind::List: {
      auto* e = with_kind(make<List>(), kind, r);
      e->elts = exprs(field(node, n_.elts));
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Tuple: {
      auto* e = with_kind(make<Tuple>(), kind, r);
      e->elts = exprs(field(node, n_.elts));
      e->ctx = ctx(node);
      // This is computed after the elements are converted, because it needs the first element's
      // range.
      e->parenthesized = has_own_parentheses(*e);
      return e;
    }
    case ExprKind::Slice: {
      auto* e = with_kind(make<Slice>(), kind, r);
      e->lower = optional_expr(node, n_.lower);
      e->upper = optional_expr(node, n_.upper);
      e->step = optional_expr(node, n_.step);
      return e;
    }
  }
  // Reached only when the kind matches none of the cases above; unknown_node does not return.
  unknown_node(node.object);
}

Operator Converter::operator_of(PyObject* node) {
  auto op = static_cast<uint8_t>(type_of(node));
  // Binary operators lie between FIRST_OPERATOR and FIRST_CMPOP; their offset there is the
  // Operator value.
  if (op < FIRST_OPERATOR || op >= FIRST_CMPOP) unknown_node(node);
  return static_cast<Operator>(op - FIRST_OPERATOR);
}

ExprContext Converter::ctx(Node node) {
  // Expression contexts are the group from FIRST_CONTEXT up to the auxiliary nodes.
  return static_cast<ExprContext>(code_in(field(node, n_.ctx), FIRST_CONTEXT, FIRST_AUX));
}

IntValue Converter::int_value(PyObject* v) {
  int overflow = 0;
  long long small = PyLong_AsLongLongAndOverflow(v, &overflow);
  // A result of -1 is a valid value, so only a pending error marks a failure.
  if (small == -1 && PyErr_Occurred()) throw PythonRaised{};
  // A nonnegative value that fits in a long long needs at most one limb; for example 5 gives the
  // limbs {5}.
  if (overflow == 0 && small >= 0) {
    // Zero is represented by no limbs at all.
    if (small == 0) return {};
    auto limbs = make_array<uint64_t>(1);
    limbs[0] = static_cast<uint64_t>(small);
    return {limbs};
  }
  // Larger than 63 bits: read the magnitude as little-endian bytes.
  const int flags = Py_ASNATIVEBYTES_LITTLE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER;
  // The first call, with no buffer, only reports how many bytes the magnitude needs.
  Py_ssize_t bytes = PyLong_AsNativeBytes(v, nullptr, 0, flags);
  if (bytes < 0) throw PythonRaised{};
  // The byte count is rounded up to whole 64-bit limbs: 2**64 needs 9 bytes, which gives (9 + 7) /
  // 8 = 2 limbs.
  auto limbs = make_array<uint64_t>((static_cast<size_t>(bytes) + 7) / 8);
  // The buffer given is limbs.size() * 8 bytes, never fewer than the count reported above.
  if (PyLong_AsNativeBytes(v, limbs.data(), static_cast<Py_ssize_t>(limbs.size() * 8), flags) < 0) {
    throw PythonRaised{};
  }
  size_t used = limbs.size();
  while (used > 0 && limbs[used - 1] == 0) --used;
  return {limbs.first(used)};
}

const Expr* Converter::constant(Node node) {
  auto* c = make<Constant>();
  c->kind = ExprKind::Constant;
  // A subclass of these types is read as it is, in place too: none of the
  // reads below runs Python code for one.
  PyObject* v = field(node, n_.value);
  if (v == Py_None) {
    c->value_kind = ConstantKind::None;
  } else if (PyBool_Check(v)) {
    c->value_kind = ConstantKind::Bool;
    c->bool_value = v == Py_True;
  } else if (PyUnicode_Check(v)) {
    c->value_kind = ConstantKind::Str;
    c->text = text(v);
    // The parser sets `kind` only for strings written with a `u` prefix; it is None otherwise.
    c->has_u_prefix = field(node, n_.kind) != Py_None;
  } else if (PyBytes_Check(v)) {
    c->value_kind = ConstantKind::Bytes;
    size_t size = static_cast<size_t>(PyBytes_GET_SIZE(v));
    // At least one byte is allocated, so an empty bytes value still gets a pointer; the copy then
    // moves nothing.
    char* copy = static_cast<char*>(arena_.allocate(size ? size : 1, 1));
    std::memcpy(copy, PyBytes_AS_STRING(v), size);
    c->text = {copy, size};
  } else if (PyLong_Check(v)) {
    c->value_kind = ConstantKind::Int;
    c->int_value = int_value(v);
  } else if (PyFloat_Check(v)) {
    c->value_kind = ConstantKind::Float;
    c->float_value = PyFloat_AS_DOUBLE(v);
  } else if (PyComplex_Check(v)) {
    c->value_kind = ConstantKind::Complex;
    c->float_value = PyComplex_RealAsDouble(v);
    c->imag_value = PyComplex_ImagAsDouble(v);
  } else if (v == Py_Ellipsis) {
    c->value_kind = ConstantKind::Ellipsis;
  } else {
    // Any other constant type has no representation in the tree and stops the conversion as an
    // internal failure.
    fail_internal(std::string("unexpected constant of type '") + Py_TYPE(v)->tp_name + "'");
  }
  return c;
}

// ---------------------------------------------------------------------------
// Auxiliary nodes.

Arg Converter::arg(PyObject* object) {
  // The node's type must be the registered `arg` type when reading in place; any other type forces
  // the retry by attribute lookup.
  const Node node = this->node(object, AstType::arg);
  Arg a;
  a.range = range(node);
  a.arg = text(field(node, n_.arg));
  // Every parameter name counts as a binding in the file.
  note_binding(a.arg);
  a.annotation = optional_expr(node, n_.annotation);
  return a;
}

const Arg* Converter::optional_arg(Node node, PyObject* name) {
  PyObject* v = field(node, name);
  // None means the parameter is absent, such as a function without `*args`; the result is then
  // null.
  if (v == Py_None) return nullptr;
  Arg* a = make<Arg>();
  *a = arg(v);
  return a;
}

// Python keeps defaults apart: `defaults` belongs to the last entries of
// posonlyargs + args, `kw_defaults` has one entry (or None) per keyword-only
// parameter. Each parameter gets its own here.
const Arguments* Converter::arguments(PyObject* object) {
  const Node node = this->node(object, AstType::arguments);
  auto* a = make<Arguments>();
  const auto posonly = items_of(field(node, n_.posonlyargs));
  const auto args = items_of(field(node, n_.args));
  const auto defaults = items_of(field(node, n_.defaults));
  // A worked case: `def f(a, b, /, c, d=1, e=2)` has 2 + 3 positional parameters and 2 defaults,
  // so first_defaulted is 3. `d` at position 3 gets defaults[0], and `e` at position 4 gets
  // defaults[1].
  if (defaults.size() > posonly.size() + args.size()) fail_internal("more defaults than parameters");
  // Index into `defaults` of each positional parameter: position - (total - ndefaults).
  const size_t first_defaulted = posonly.size() + args.size() - defaults.size();

  auto positional = [&](std::span<PyObject* const> list, size_t base) {
    auto out = make_array<Parameter>(list.size());
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].arg = arg(list[i]);
      size_t position = base + i;
      if (position >= first_defaulted) {
        out[i].default_value = expr(defaults[position - first_defaulted]);
      }
    }
    return std::span<const Parameter>(out);
  };
  a->posonlyargs = positional(posonly, 0);
  // Positions continue across both lists, so the ordinary parameters start at the number of
  // positional-only ones.
  a->args = positional(args, posonly.size());
  a->vararg = optional_arg(node, n_.vararg);

  const auto kwonly = items_of(field(node, n_.kwonlyargs));
  const auto kw_defaults = items_of(field(node, n_.kw_defaults));
  // Every keyword-only parameter must have a matching entry, even if that entry is None.
  if (kw_defaults.size() != kwonly.size()) fail_internal("keyword-only defaults do not match");
  auto kw = make_array<Parameter>(kwonly.size());
  for (size_t i = 0; i < kw.size(); ++i) {
    kw[i].arg = arg(kwonly[i]);
    PyObject* value = kw_defaults[i];
    // A None entry means the keyword-only parameter has no default.
    kw[i].default_value = value == Py_None ? nullptr : expr(value);
  }
  a->kwonlyargs = kw;
  a->kwarg = optional_arg(node, n_.kwarg);
  return a;
}

std::span<const Keyword> Converter::keywords(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<Keyword>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(entries[i], AstType::keyword);
    out[i].range = range(node);
    // The name is None for a `**mapping` argument in a call.
    out[i].arg = optional_text(node, n_.arg);
    out[i].value = expr(field(node, n_.value));
  }
  return out;
}

std::span<const Alias> Converter::aliases(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<Alias>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(entries[i], AstType::alias);
    out[i].range = range(node);
    out[i].name = text(field(node, n_.name));
    out[i].asname = optional_text(node, n_.asname);
    // `import a.b` binds `a`; `import *` may bind any name.
    if (out[i].name == "*") bound_builtins_ |= BuiltinSet::all();
    // Without `as`, only the text before the first dot is bound: `import a.b` binds `a`. With no
    // dot, find gives npos and substr keeps the whole name.
    note_binding(out[i].asname.value_or(out[i].name.substr(0, out[i].name.find('.'))));
  }
  return out;
}

std::span<const Comprehension> Converter::comprehensions(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<Comprehension>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(entries[i], AstType::comprehension);
    out[i].target = expr(field(node, n_.target));
    out[i].iter = expr(field(node, n_.iter));
    out[i].ifs = exprs(field(node, n_.ifs));
    // The parser stores `is_async` as an int, so any nonzero value means `async for`.
    out[i].is_async = get_int(node, n_.is_async) != 0;
  }
  return out;
}

std::span<const ExceptHandler> Converter::handlers(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<ExceptHandler>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(entries[i], AstType::ExceptHandler);
    out[i].range = range(node);
    out[i].type = optional_expr(node, n_.type);
    out[i].name = optional_text(node, n_.name);
    // Only `except E as n` binds a name; a bare handler, or one without `as`, has no name.
    if (out[i].name) note_binding(*out[i].name);
    out[i].body = stmts(field(node, n_.body));
  }
  return out;
}

std::span<const TypeParam> Converter::type_params(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<TypeParam>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const AstType t = type_of(entries[i]);
    // Only these three types are valid type parameters; anything else stops the conversion.
    if (t != AstType::TypeVar && t != AstType::ParamSpec && t != AstType::TypeVarTuple) {
      unknown_node(entries[i]);
    }
    const Node node = this->node(entries[i], t);
    out[i].name = text(field(node, n_.name));
    note_binding(out[i].name);
    // Only a TypeVar has a `bound` field; ParamSpec and TypeVarTuple are not read for it.
    if (t == AstType::TypeVar) out[i].bound = optional_expr(node, n_.bound);
    out[i].default_value = optional_expr(node, n_.default_value);
  }
  return out;
}

ExprList Converter::pattern_exprs(PyObject* pattern) {
  // The count is not known before the walk, so expressions are gathered in a vector first and then
  // copied into the arena, where the tree keeps them.
  std::vector<const Expr*> found;
  add_pattern_exprs(pattern, found);
  auto out = make_array<const Expr*>(found.size());
  std::ranges::copy(found, out.begin());
  return out;
}

// Appends the expressions under one pattern in source order: a mapping
// pattern's keys each before the pattern of its value, a class before its
// arguments.
void Converter::add_pattern_exprs(PyObject* object, std::vector<const Expr*>& out) {
  // Patterns nest and recurse through here, so the stack check runs at each level.
  guard_stack();
  const AstType t = type_of(object);
  const Node node = this->node(object, t);
  auto each = [&](PyObject* list) {
    for (PyObject* inner : items_of(list)) add_pattern_exprs(inner, out);
  };
  switch (t) {
    case AstType::MatchValue:
      // A value pattern contributes its one expression.
      out.push_back(expr(field(node, n_.value)));
      return;
    case AstType::MatchSingleton:
      // None, True and False patterns hold no expression.
      return;
    case AstType::MatchStar:
      // `*rest` binds its name; `*_` has no name and binds nothing.
      note_optional_binding(node, n_.name);
      return;
    case AstType::MatchSequence:
    case AstType::MatchOr:
      // Both hold their subpatterns in `patterns`, which are walked in source order.
      return each(field(node, n_.patterns));
    case AstType::MatchMapping: {
      const auto keys = items_of(field(node, n_.keys));
      const auto patterns = items_of(field(node, n_.patterns));
      if (keys.size() != patterns.size()) fail_internal("mapping pattern keys do not match");
      for (size_t i = 0; i < keys.size(); ++i) {
        out.push_back(expr(keys[i]));
        add_pattern_exprs(patterns[i], out);
      }
      // The `**rest` name, if any, is bound after the keys and values are walked.
      note_optional_binding(node, n_.rest);
      return;
    }
    case AstType::MatchClass:
      // The class comes first, then positional subpatterns, then keyword ones; the keyword names
      // themselves are not expressions.
      out.push_back(expr(field(node, n_.cls)));
      each(field(node, n_.patterns));
      return each(field(node, n_.kwd_patterns));
    case AstType::MatchAs: {
      // A bare `_` has no name, and a plain capture pattern has no inner pattern.
      note_optional_binding(node, n_.name);
      PyObject* inner = field(node, n_.pattern);
      if (inner != Py_None) add_pattern_exprs(inner, out);
      return;
    }
    default:
      // Any other type is not a pattern the parser makes here.
      unknown_node(object);
  }
}

}  // namespace cv::ast_conversion
