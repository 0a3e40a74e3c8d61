// Conversion of expressions and of the auxiliary nodes (parameters,
// keywords, aliases, comprehensions, handlers) into the analysis tree.
#include <cstring>

#include "converter.h"
#include "precedence.h"
#include "stack_guard.h"

namespace cv::ast_conversion {

// ---------------------------------------------------------------------------
// Expressions.

const Expr* Converter::expr(PyObject* node) {
  if (stack_nearly_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded during analysis");
    throw PythonRaised{};
  }
  AstType t = type_of(node);
  auto code = static_cast<uint8_t>(t);
  if (code < FIRST_EXPR || code >= FIRST_BOOL_OP) unknown_node(node);
  const Expr* e = expr_of(t, node);
  mark_part_places(*e);
  return e;
}

const Expr* Converter::expr_of(AstType t, PyObject* node) {
  const auto kind = static_cast<ExprKind>(static_cast<uint8_t>(t) - FIRST_EXPR);
  const SourceRange r = range(node);
  switch (kind) {
    case ExprKind::BoolOp: {
      auto* e = with_kind(make<BoolOp>(), kind, r);
      e->op = type_of(get(node, n_.op).get()) == AstType::And ? BoolOpKind::And : BoolOpKind::Or;
      e->values = exprs(get(node, n_.values).get());
      return e;
    }
    case ExprKind::NamedExpr: {
      auto* e = with_kind(make<NamedExpr>(), kind, r);
      e->target = expr(get(node, n_.target).get());
      e->value = expr(get(node, n_.value).get());
      return e;
    }
    case ExprKind::BinOp: {
      auto* e = with_kind(make<BinOp>(), kind, r);
      e->left = expr(get(node, n_.left).get());
      e->op = operator_of(get(node, n_.op).get());
      e->right = expr(get(node, n_.right).get());
      return e;
    }
    case ExprKind::UnaryOp: {
      auto* e = with_kind(make<UnaryOp>(), kind, r);
      auto op = static_cast<uint8_t>(type_of(get(node, n_.op).get()));
      e->op = static_cast<UnaryOpKind>(op - FIRST_UNARY_OP);
      e->operand = expr(get(node, n_.operand).get());
      return e;
    }
    case ExprKind::Lambda: {
      auto* e = with_kind(make<Lambda>(), kind, r);
      e->args = arguments(get(node, n_.args).get());
      e->body = expr(get(node, n_.body).get());
      return e;
    }
    case ExprKind::IfExp: {
      auto* e = with_kind(make<IfExp>(), kind, r);
      e->test = expr(get(node, n_.test).get());
      e->body = expr(get(node, n_.body).get());
      e->orelse = expr(get(node, n_.orelse).get());
      return e;
    }
    case ExprKind::Dict: {
      auto* e = with_kind(make<Dict>(), kind, r);
      e->keys = optional_exprs(get(node, n_.keys).get());
      e->values = exprs(get(node, n_.values).get());
      return e;
    }
    case ExprKind::Set: {
      auto* e = with_kind(make<Set>(), kind, r);
      e->elts = exprs(get(node, n_.elts).get());
      return e;
    }
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: {
      auto* e = with_kind(make<ComprehensionExpr>(), kind, r);
      e->elt = expr(get(node, n_.elt).get());
      e->generators = comprehensions(get(node, n_.generators).get());
      return e;
    }
    case ExprKind::DictComp: {
      auto* e = with_kind(make<DictComp>(), kind, r);
      e->key = expr(get(node, n_.key).get());
      e->value = expr(get(node, n_.value).get());
      e->generators = comprehensions(get(node, n_.generators).get());
      return e;
    }
    case ExprKind::Await: {
      auto* e = with_kind(make<Await>(), kind, r);
      e->value = expr(get(node, n_.value).get());
      return e;
    }
    case ExprKind::Yield: {
      auto* e = with_kind(make<Yield>(), kind, r);
      e->value = optional_expr(node, n_.value);
      return e;
    }
    case ExprKind::YieldFrom: {
      auto* e = with_kind(make<YieldFrom>(), kind, r);
      e->value = expr(get(node, n_.value).get());
      return e;
    }
    case ExprKind::Compare: {
      auto* e = with_kind(make<Compare>(), kind, r);
      e->left = expr(get(node, n_.left).get());
      Ref ops = get(node, n_.ops);
      auto out = make_array<CmpOp>(static_cast<size_t>(PyList_GET_SIZE(ops.get())));
      for (size_t i = 0; i < out.size(); ++i) {
        auto op = static_cast<uint8_t>(type_of(PyList_GET_ITEM(ops.get(), i)));
        out[i] = static_cast<CmpOp>(op - FIRST_CMPOP);
      }
      e->ops = out;
      e->comparators = exprs(get(node, n_.comparators).get());
      return e;
    }
    case ExprKind::Call: {
      auto* e = with_kind(make<Call>(), kind, r);
      e->func = expr(get(node, n_.func).get());
      e->args = exprs(get(node, n_.args).get());
      e->keywords = keywords(get(node, n_.keywords).get());
      return e;
    }
    case ExprKind::FormattedValue: {
      auto* e = with_kind(make<FormattedValue>(), kind, r);
      e->value = expr(get(node, n_.value).get());
      e->conversion = static_cast<int>(get_int(node, n_.conversion));
      e->format_spec = optional_expr(node, n_.format_spec);
      return e;
    }
    case ExprKind::JoinedStr: {
      auto* e = with_kind(make<JoinedStr>(), kind, r);
      e->values = exprs(get(node, n_.values).get());
      return e;
    }
    case ExprKind::Constant: {
      auto* e = const_cast<Expr*>(constant(node));
      e->range = r;
      return e;
    }
    case ExprKind::Attribute: {
      auto* e = with_kind(make<Attribute>(), kind, r);
      e->value = expr(get(node, n_.value).get());
      e->attr = text(get(node, n_.attr).get());
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Subscript: {
      auto* e = with_kind(make<Subscript>(), kind, r);
      e->value = expr(get(node, n_.value).get());
      e->slice = expr(get(node, n_.slice).get());
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Starred: {
      auto* e = with_kind(make<Starred>(), kind, r);
      e->value = expr(get(node, n_.value).get());
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Name: {
      auto* e = with_kind(make<Name>(), kind, r);
      e->id = text(get(node, n_.id).get());
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::List: {
      auto* e = with_kind(make<List>(), kind, r);
      e->elts = exprs(get(node, n_.elts).get());
      e->ctx = ctx(node);
      return e;
    }
    case ExprKind::Tuple: {
      auto* e = with_kind(make<Tuple>(), kind, r);
      e->elts = exprs(get(node, n_.elts).get());
      e->ctx = ctx(node);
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
  unknown_node(node);
}

Operator Converter::operator_of(PyObject* node) {
  auto op = static_cast<uint8_t>(type_of(node));
  if (op < FIRST_OPERATOR || op >= FIRST_CMPOP) unknown_node(node);
  return static_cast<Operator>(op - FIRST_OPERATOR);
}

ExprContext Converter::ctx(PyObject* node) {
  auto c = static_cast<uint8_t>(type_of(get(node, n_.ctx).get()));
  return static_cast<ExprContext>(c - FIRST_CONTEXT);
}

IntValue Converter::int_value(PyObject* v) {
  int overflow = 0;
  long long small = PyLong_AsLongLongAndOverflow(v, &overflow);
  if (small == -1 && PyErr_Occurred()) throw PythonRaised{};
  if (overflow == 0 && small >= 0) {
    if (small == 0) return {};
    auto limbs = make_array<uint64_t>(1);
    limbs[0] = static_cast<uint64_t>(small);
    return {limbs};
  }
  // Larger than 63 bits: read the magnitude as little-endian bytes.
  const int flags = Py_ASNATIVEBYTES_LITTLE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER;
  Py_ssize_t bytes = PyLong_AsNativeBytes(v, nullptr, 0, flags);
  if (bytes < 0) throw PythonRaised{};
  auto limbs = make_array<uint64_t>((static_cast<size_t>(bytes) + 7) / 8);
  if (PyLong_AsNativeBytes(v, limbs.data(), static_cast<Py_ssize_t>(limbs.size() * 8), flags) < 0) {
    throw PythonRaised{};
  }
  size_t used = limbs.size();
  while (used > 0 && limbs[used - 1] == 0) --used;
  return {limbs.first(used)};
}

const Expr* Converter::constant(PyObject* node) {
  auto* c = make<Constant>();
  c->kind = ExprKind::Constant;
  Ref value = get(node, n_.value);
  PyObject* v = value.get();
  if (v == Py_None) {
    c->value_kind = ConstantKind::None;
  } else if (PyBool_Check(v)) {
    c->value_kind = ConstantKind::Bool;
    c->bool_value = v == Py_True;
  } else if (PyUnicode_Check(v)) {
    c->value_kind = ConstantKind::Str;
    c->text = text(v);
    Ref kind = get(node, n_.kind);
    c->has_u_prefix = kind.get() != Py_None;
  } else if (PyBytes_Check(v)) {
    c->value_kind = ConstantKind::Bytes;
    size_t size = static_cast<size_t>(PyBytes_GET_SIZE(v));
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
    fail_internal(std::string("unexpected constant of type '") + Py_TYPE(v)->tp_name + "'");
  }
  return c;
}

// ---------------------------------------------------------------------------
// Auxiliary nodes.

Arg Converter::arg(PyObject* node) {
  Arg a;
  a.range = range(node);
  a.arg = text(get(node, n_.arg).get());
  a.annotation = optional_expr(node, n_.annotation);
  return a;
}

const Arg* Converter::optional_arg(PyObject* node, PyObject* name) {
  Ref v = get(node, name);
  if (v.get() == Py_None) return nullptr;
  Arg* a = make<Arg>();
  *a = arg(v.get());
  return a;
}

// Python keeps defaults apart: `defaults` belongs to the last entries of
// posonlyargs + args, `kw_defaults` has one entry (or None) per keyword-only
// parameter. Each parameter gets its own here.
const Arguments* Converter::arguments(PyObject* node) {
  auto* a = make<Arguments>();
  Ref posonly = get(node, n_.posonlyargs);
  Ref args = get(node, n_.args);
  Ref defaults = get(node, n_.defaults);
  const auto npos = static_cast<size_t>(PyList_GET_SIZE(posonly.get()));
  const auto nargs = static_cast<size_t>(PyList_GET_SIZE(args.get()));
  const auto ndefaults = static_cast<size_t>(PyList_GET_SIZE(defaults.get()));
  // Index into `defaults` of each positional parameter: position - (total - ndefaults).
  const size_t first_defaulted = npos + nargs - ndefaults;

  auto positional = [&](PyObject* list, size_t base) {
    auto out = make_array<Parameter>(static_cast<size_t>(PyList_GET_SIZE(list)));
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].arg = arg(PyList_GET_ITEM(list, i));
      size_t position = base + i;
      if (position >= first_defaulted) {
        out[i].default_value = expr(PyList_GET_ITEM(defaults.get(), position - first_defaulted));
      }
    }
    return std::span<const Parameter>(out);
  };
  a->posonlyargs = positional(posonly.get(), 0);
  a->args = positional(args.get(), npos);
  a->vararg = optional_arg(node, n_.vararg);

  Ref kwonly = get(node, n_.kwonlyargs);
  Ref kw_defaults = get(node, n_.kw_defaults);
  auto kw = make_array<Parameter>(static_cast<size_t>(PyList_GET_SIZE(kwonly.get())));
  for (size_t i = 0; i < kw.size(); ++i) {
    kw[i].arg = arg(PyList_GET_ITEM(kwonly.get(), i));
    PyObject* value = PyList_GET_ITEM(kw_defaults.get(), i);
    kw[i].default_value = value == Py_None ? nullptr : expr(value);
  }
  a->kwonlyargs = kw;
  a->kwarg = optional_arg(node, n_.kwarg);
  return a;
}

std::span<const Keyword> Converter::keywords(PyObject* list) {
  auto out = make_array<Keyword>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    PyObject* node = PyList_GET_ITEM(list, i);
    out[i].range = range(node);
    out[i].arg = optional_text(node, n_.arg);
    out[i].value = expr(get(node, n_.value).get());
  }
  return out;
}

std::span<const Alias> Converter::aliases(PyObject* list) {
  auto out = make_array<Alias>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    PyObject* node = PyList_GET_ITEM(list, i);
    out[i].range = range(node);
    out[i].name = text(get(node, n_.name).get());
    out[i].asname = optional_text(node, n_.asname);
  }
  return out;
}

std::span<const Comprehension> Converter::comprehensions(PyObject* list) {
  auto out = make_array<Comprehension>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    PyObject* node = PyList_GET_ITEM(list, i);
    out[i].target = expr(get(node, n_.target).get());
    out[i].iter = expr(get(node, n_.iter).get());
    out[i].ifs = exprs(get(node, n_.ifs).get());
    out[i].is_async = get_int(node, n_.is_async) != 0;
  }
  return out;
}

std::span<const ExceptHandler> Converter::handlers(PyObject* list) {
  auto out = make_array<ExceptHandler>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    PyObject* node = PyList_GET_ITEM(list, i);
    out[i].range = range(node);
    out[i].type = optional_expr(node, n_.type);
    out[i].name = optional_text(node, n_.name);
    out[i].body = stmts(get(node, n_.body).get());
  }
  return out;
}

}  // namespace cv::ast_conversion
