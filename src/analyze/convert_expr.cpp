// Conversion of expressions and of the auxiliary nodes (parameters,
// keywords, aliases, comprehensions, handlers) into the analysis tree.
#include <cstring>

#include "converter.h"
#include "precedence.h"
#include "stack_guard.h"

namespace cv::ast_conversion {

// ---------------------------------------------------------------------------
// Expressions.

const Expr* Converter::expr(PyObject* object) {
  if (stack_nearly_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded during analysis");
    throw PythonRaised{};
  }
  AstType t = type_of(object);
  auto code = static_cast<uint8_t>(t);
  if (code < FIRST_EXPR || code >= FIRST_BOOL_OP) unknown_node(object);
  const Expr* e = expr_of(t, node(object));
  mark_part_places(*e);
  return e;
}

const Expr* Converter::expr_of(AstType t, Node node) {
  const auto kind = static_cast<ExprKind>(static_cast<uint8_t>(t) - FIRST_EXPR);
  const SourceRange r = range(node);
  switch (kind) {
    case ExprKind::BoolOp: {
      auto* e = with_kind(make<BoolOp>(), kind, r);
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
      auto op = static_cast<uint8_t>(type_of(field(node, n_.op)));
      e->op = static_cast<UnaryOpKind>(op - FIRST_UNARY_OP);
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
      e->keys = optional_exprs(field(node, n_.keys));
      e->values = exprs(field(node, n_.values));
      return e;
    }
    case ExprKind::Set: {
      auto* e = with_kind(make<Set>(), kind, r);
      e->elts = exprs(field(node, n_.elts));
      return e;
    }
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
      PyObject* ops = field(node, n_.ops);
      auto out = make_array<CmpOp>(static_cast<size_t>(PyList_GET_SIZE(ops)));
      for (size_t i = 0; i < out.size(); ++i) {
        auto op = static_cast<uint8_t>(type_of(PyList_GET_ITEM(ops, i)));
        out[i] = static_cast<CmpOp>(op - FIRST_CMPOP);
      }
      e->ops = out;
      e->comparators = exprs(field(node, n_.comparators));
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
      e->conversion = static_cast<int>(get_int(node, n_.conversion));
      e->format_spec = optional_expr(node, n_.format_spec);
      return e;
    }
    case ExprKind::JoinedStr: {
      auto* e = with_kind(make<JoinedStr>(), kind, r);
      e->values = exprs(field(node, n_.values));
      return e;
    }
    case ExprKind::Constant: {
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
  unknown_node(node.object);
}

Operator Converter::operator_of(PyObject* node) {
  auto op = static_cast<uint8_t>(type_of(node));
  if (op < FIRST_OPERATOR || op >= FIRST_CMPOP) unknown_node(node);
  return static_cast<Operator>(op - FIRST_OPERATOR);
}

ExprContext Converter::ctx(Node node) {
  auto c = static_cast<uint8_t>(type_of(field(node, n_.ctx)));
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

const Expr* Converter::constant(Node node) {
  auto* c = make<Constant>();
  c->kind = ExprKind::Constant;
  PyObject* v = field(node, n_.value);
  if (v == Py_None) {
    c->value_kind = ConstantKind::None;
  } else if (PyBool_Check(v)) {
    c->value_kind = ConstantKind::Bool;
    c->bool_value = v == Py_True;
  } else if (PyUnicode_Check(v)) {
    c->value_kind = ConstantKind::Str;
    c->text = text(v);
    c->has_u_prefix = field(node, n_.kind) != Py_None;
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

Arg Converter::arg(PyObject* object) {
  const Node node = this->node(object, AstType::arg);
  Arg a;
  a.range = range(node);
  a.arg = text(field(node, n_.arg));
  a.annotation = optional_expr(node, n_.annotation);
  return a;
}

const Arg* Converter::optional_arg(Node node, PyObject* name) {
  PyObject* v = field(node, name);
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
  PyObject* posonly = field(node, n_.posonlyargs);
  PyObject* args = field(node, n_.args);
  PyObject* defaults = field(node, n_.defaults);
  const auto npos = static_cast<size_t>(PyList_GET_SIZE(posonly));
  const auto nargs = static_cast<size_t>(PyList_GET_SIZE(args));
  const auto ndefaults = static_cast<size_t>(PyList_GET_SIZE(defaults));
  // Index into `defaults` of each positional parameter: position - (total - ndefaults).
  const size_t first_defaulted = npos + nargs - ndefaults;

  auto positional = [&](PyObject* list, size_t base) {
    auto out = make_array<Parameter>(static_cast<size_t>(PyList_GET_SIZE(list)));
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].arg = arg(PyList_GET_ITEM(list, i));
      size_t position = base + i;
      if (position >= first_defaulted) {
        out[i].default_value = expr(PyList_GET_ITEM(defaults, position - first_defaulted));
      }
    }
    return std::span<const Parameter>(out);
  };
  a->posonlyargs = positional(posonly, 0);
  a->args = positional(args, npos);
  a->vararg = optional_arg(node, n_.vararg);

  PyObject* kwonly = field(node, n_.kwonlyargs);
  PyObject* kw_defaults = field(node, n_.kw_defaults);
  auto kw = make_array<Parameter>(static_cast<size_t>(PyList_GET_SIZE(kwonly)));
  for (size_t i = 0; i < kw.size(); ++i) {
    kw[i].arg = arg(PyList_GET_ITEM(kwonly, i));
    PyObject* value = PyList_GET_ITEM(kw_defaults, i);
    kw[i].default_value = value == Py_None ? nullptr : expr(value);
  }
  a->kwonlyargs = kw;
  a->kwarg = optional_arg(node, n_.kwarg);
  return a;
}

std::span<const Keyword> Converter::keywords(PyObject* list) {
  auto out = make_array<Keyword>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(PyList_GET_ITEM(list, i), AstType::keyword);
    out[i].range = range(node);
    out[i].arg = optional_text(node, n_.arg);
    out[i].value = expr(field(node, n_.value));
  }
  return out;
}

std::span<const Alias> Converter::aliases(PyObject* list) {
  auto out = make_array<Alias>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(PyList_GET_ITEM(list, i), AstType::alias);
    out[i].range = range(node);
    out[i].name = text(field(node, n_.name));
    out[i].asname = optional_text(node, n_.asname);
  }
  return out;
}

std::span<const Comprehension> Converter::comprehensions(PyObject* list) {
  auto out = make_array<Comprehension>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(PyList_GET_ITEM(list, i), AstType::comprehension);
    out[i].target = expr(field(node, n_.target));
    out[i].iter = expr(field(node, n_.iter));
    out[i].ifs = exprs(field(node, n_.ifs));
    out[i].is_async = get_int(node, n_.is_async) != 0;
  }
  return out;
}

std::span<const ExceptHandler> Converter::handlers(PyObject* list) {
  auto out = make_array<ExceptHandler>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    const Node node = this->node(PyList_GET_ITEM(list, i), AstType::ExceptHandler);
    out[i].range = range(node);
    out[i].type = optional_expr(node, n_.type);
    out[i].name = optional_text(node, n_.name);
    out[i].body = stmts(field(node, n_.body));
  }
  return out;
}

}  // namespace cv::ast_conversion
