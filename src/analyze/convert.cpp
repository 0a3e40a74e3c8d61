// Conversion of the interpreter's AST objects into the analysis tree.
//
// Positions: the interpreter reports 1-based lines, counting "\n", "\r\n" and
// a lone "\r" as line ends, and UTF-8 byte columns. A node's byte offset is
// the start of its interpreter line plus its column. Field names and node
// types are looked up once per process (AstNames) rather than per node.
#include "convert.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "../once.h"
#include "stack_guard.h"

namespace cv {
namespace {

// Any interpreter error met while converting. Caught in parse_module only:
// every field read can fail (in practice only on memory exhaustion), and
// unwinding the deep recursion this way keeps each node's code straight.
struct PythonRaised {};

// ---------------------------------------------------------------------------
// Node types and field names, built on first use and kept for the process.

enum class AstType : uint8_t {
  Unknown,
  // statements, in StmtKind order
  FunctionDef, AsyncFunctionDef, ClassDef, Return, Delete, Assign, TypeAlias, AugAssign,
  AnnAssign, For, AsyncFor, While, If, With, AsyncWith, Match, Raise, Try, TryStar, Assert,
  Import, ImportFrom, Global, Nonlocal, ExprStmt, Pass, Break, Continue,
  // expressions, in ExprKind order
  BoolOp, NamedExpr, BinOp, UnaryOp, Lambda, IfExp, Dict, Set, ListComp, SetComp, DictComp,
  GeneratorExp, Await, Yield, YieldFrom, Compare, Call, FormattedValue, JoinedStr, Constant,
  Attribute, Subscript, Starred, Name, List, Tuple, Slice,
  // operators and contexts
  And, Or, Invert, Not, UAdd, USub,
  Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv,
  Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn,
  Load, Store, Del,
};

constexpr const char* AST_TYPE_NAMES[] = {
    "",
    "FunctionDef", "AsyncFunctionDef", "ClassDef", "Return", "Delete", "Assign", "TypeAlias",
    "AugAssign", "AnnAssign", "For", "AsyncFor", "While", "If", "With", "AsyncWith", "Match",
    "Raise", "Try", "TryStar", "Assert", "Import", "ImportFrom", "Global", "Nonlocal", "Expr",
    "Pass", "Break", "Continue",
    "BoolOp", "NamedExpr", "BinOp", "UnaryOp", "Lambda", "IfExp", "Dict", "Set", "ListComp",
    "SetComp", "DictComp", "GeneratorExp", "Await", "Yield", "YieldFrom", "Compare", "Call",
    "FormattedValue", "JoinedStr", "Constant", "Attribute", "Subscript", "Starred", "Name",
    "List", "Tuple", "Slice",
    "And", "Or", "Invert", "Not", "UAdd", "USub",
    "Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow", "LShift", "RShift", "BitOr", "BitXor",
    "BitAnd", "FloorDiv",
    "Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn",
    "Load", "Store", "Del",
};
constexpr size_t AST_TYPE_COUNT = sizeof(AST_TYPE_NAMES) / sizeof(AST_TYPE_NAMES[0]);

constexpr uint8_t FIRST_STMT = static_cast<uint8_t>(AstType::FunctionDef);
constexpr uint8_t FIRST_EXPR = static_cast<uint8_t>(AstType::BoolOp);
constexpr uint8_t FIRST_OPERATOR = static_cast<uint8_t>(AstType::Add);
constexpr uint8_t FIRST_CMPOP = static_cast<uint8_t>(AstType::Eq);

#define CV_AST_FIELDS(X)                                                                  \
  X(lineno) X(col_offset) X(end_lineno) X(end_col_offset) X(body) X(name) X(args)          \
  X(decorator_list) X(returns) X(type_params) X(bases) X(keywords) X(value) X(targets)     \
  X(target) X(op) X(annotation) X(simple) X(iter) X(orelse) X(test) X(items)               \
  X(context_expr) X(optional_vars) X(subject) X(cases) X(guard) X(exc) X(cause)            \
  X(handlers) X(finalbody) X(type) X(msg) X(names) X(module) X(level) X(asname) X(values)  \
  X(left) X(right) X(operand) X(keys) X(elts) X(elt) X(generators) X(key) X(ifs)           \
  X(is_async) X(ops) X(comparators) X(func) X(arg) X(conversion) X(format_spec) X(kind)    \
  X(attr) X(ctx) X(slice) X(id) X(lower) X(upper) X(step) X(posonlyargs) X(vararg)         \
  X(kwonlyargs) X(kw_defaults) X(kwarg) X(defaults)

struct AstNames {
#define CV_DECLARE(f) PyObject* f = nullptr;
  CV_AST_FIELDS(CV_DECLARE)
#undef CV_DECLARE
  std::unordered_map<PyTypeObject*, AstType> types;
};

// Reads the node types from the `ast` module and interns the field names.
// Everything stays referenced for the life of the process.
bool load_names(AstNames& names) {
#define CV_INTERN(f) \
  if (!(names.f = PyUnicode_InternFromString(#f))) return false;
  CV_AST_FIELDS(CV_INTERN)
#undef CV_INTERN
  Ref ast = Ref::steal(PyImport_ImportModule("ast"));
  if (!ast) return false;
  for (size_t i = 1; i < AST_TYPE_COUNT; ++i) {
    PyObject* type = PyObject_GetAttrString(ast.get(), AST_TYPE_NAMES[i]);
    if (!type) return false;
    if (!PyType_Check(type)) {
      Py_DECREF(type);
      PyErr_Format(PyExc_TypeError, "ast.%s is not a type", AST_TYPE_NAMES[i]);
      return false;
    }
    names.types.emplace(reinterpret_cast<PyTypeObject*>(type), static_cast<AstType>(i));
  }
  return true;
}

const AstNames* ast_names() {
  static std::atomic<AstNames*> slot{nullptr};
  return make_once(slot, []() -> std::unique_ptr<AstNames> {
    auto names = std::make_unique<AstNames>();
    if (!load_names(*names)) return nullptr;
    return names;
  });
}

// ---------------------------------------------------------------------------

class Converter {
 public:
  Converter(std::string_view source, Tree& tree, const AstNames& names)
      : source_(source), arena_(tree.arena()), n_(names) {
    build_interpreter_lines();
  }

  StmtList stmts(PyObject* list);

 private:
  // Allocation in the tree's arena; every node type is trivially destructible.
  template <class T>
  T* make() {
    return new (arena_.allocate(sizeof(T), alignof(T))) T{};
  }
  template <class T>
  std::span<T> make_array(size_t n) {
    if (n == 0) return {};
    T* p = static_cast<T*>(arena_.allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T{};
    return {p, n};
  }

  Ref get(PyObject* node, PyObject* name) {
    PyObject* v = PyObject_GetAttr(node, name);
    if (!v) throw PythonRaised{};
    return Ref::steal(v);
  }
  int64_t get_int(PyObject* node, PyObject* name) {
    Ref v = get(node, name);
    long n = PyLong_AsLong(v.get());
    if (n == -1 && PyErr_Occurred()) throw PythonRaised{};
    return n;
  }
  AstType type_of(PyObject* node) const {
    auto it = n_.types.find(Py_TYPE(node));
    return it == n_.types.end() ? AstType::Unknown : it->second;
  }
  [[noreturn]] void unknown_node(PyObject* node) const {
    fail_internal(std::string("unexpected syntax node '") + Py_TYPE(node)->tp_name + "'");
  }

  void build_interpreter_lines();
  uint32_t offset_of(int64_t lineno, int64_t col) const;
  SourceRange range(PyObject* node);
  std::string_view text(PyObject* str);
  std::optional<std::string_view> optional_text(PyObject* node, PyObject* name);

  const Expr* expr(PyObject* node);
  const Expr* optional_expr(PyObject* node, PyObject* name);
  ExprList exprs(PyObject* list);
  ExprList optional_exprs(PyObject* list);  // None entries kept as null
  const Expr* expr_of(AstType t, PyObject* node);
  const Expr* constant(PyObject* node);
  IntValue int_value(PyObject* v);
  const Stmt* stmt(PyObject* node);
  const Stmt* compound_stmt(AstType t, PyObject* node);

  const Arguments* arguments(PyObject* node);
  const Arg* optional_arg(PyObject* node, PyObject* name);
  Arg arg(PyObject* node);
  std::span<const Keyword> keywords(PyObject* list);
  std::span<const Alias> aliases(PyObject* list);
  std::span<const Comprehension> comprehensions(PyObject* list);
  std::span<const ExceptHandler> handlers(PyObject* list);

  Operator operator_of(PyObject* node);
  ExprContext ctx(PyObject* node);

  std::string_view source_;
  std::pmr::monotonic_buffer_resource& arena_;
  const AstNames& n_;
  std::vector<uint64_t> lines_;  // interpreter line starts
};

void Converter::build_interpreter_lines() {
  lines_.reserve(source_.size() / 32 + 4);
  lines_.push_back(0);
  for (size_t i = 0; i < source_.size(); ++i) {
    char c = source_[i];
    if (c == '\n') {
      lines_.push_back(i + 1);
    } else if (c == '\r') {
      if (i + 1 < source_.size() && source_[i + 1] == '\n') ++i;
      lines_.push_back(i + 1);
    }
  }
}

uint32_t Converter::offset_of(int64_t lineno, int64_t col) const {
  if (lineno < 1 || static_cast<uint64_t>(lineno) > lines_.size() || col < 0) {
    fail_internal("syntax node position outside the source");
  }
  uint64_t offset = lines_[lineno - 1] + static_cast<uint64_t>(col);
  if (offset > source_.size()) fail_internal("syntax node position outside the source");
  return static_cast<uint32_t>(offset);
}

SourceRange Converter::range(PyObject* node) {
  uint32_t start = offset_of(get_int(node, n_.lineno), get_int(node, n_.col_offset));
  uint32_t end = offset_of(get_int(node, n_.end_lineno), get_int(node, n_.end_col_offset));
  if (end < start) fail_internal("syntax node ends before it starts");
  return {start, end};
}

// Copies a str's UTF-8 into the arena. A lone surrogate (possible in string
// constants written with escapes) is kept in its three-byte form.
std::string_view Converter::text(PyObject* str) {
  if (!PyUnicode_Check(str)) fail_internal("syntax node text is not a str");
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
  Ref encoded;
  if (!utf8) {
    PyErr_Clear();
    encoded = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!encoded) throw PythonRaised{};
    utf8 = PyBytes_AS_STRING(encoded.get());
    size = PyBytes_GET_SIZE(encoded.get());
  }
  if (size == 0) return {};
  char* copy = static_cast<char*>(arena_.allocate(static_cast<size_t>(size), 1));
  std::memcpy(copy, utf8, static_cast<size_t>(size));
  return {copy, static_cast<size_t>(size)};
}

std::optional<std::string_view> Converter::optional_text(PyObject* node, PyObject* name) {
  Ref v = get(node, name);
  if (v.get() == Py_None) return std::nullopt;
  return text(v.get());
}

// ---------------------------------------------------------------------------
// Lists.

StmtList Converter::stmts(PyObject* list) {
  if (!PyList_Check(list)) fail_internal("syntax node list is not a list");
  auto out = make_array<const Stmt*>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = stmt(PyList_GET_ITEM(list, i));
  return out;
}

ExprList Converter::exprs(PyObject* list) {
  if (!PyList_Check(list)) fail_internal("syntax node list is not a list");
  auto out = make_array<const Expr*>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = expr(PyList_GET_ITEM(list, i));
  return out;
}

ExprList Converter::optional_exprs(PyObject* list) {
  if (!PyList_Check(list)) fail_internal("syntax node list is not a list");
  auto out = make_array<const Expr*>(static_cast<size_t>(PyList_GET_SIZE(list)));
  for (size_t i = 0; i < out.size(); ++i) {
    PyObject* item = PyList_GET_ITEM(list, i);
    out[i] = item == Py_None ? nullptr : expr(item);
  }
  return out;
}

const Expr* Converter::optional_expr(PyObject* node, PyObject* name) {
  Ref v = get(node, name);
  return v.get() == Py_None ? nullptr : expr(v.get());
}

// ---------------------------------------------------------------------------
// Expressions.

const Expr* Converter::expr(PyObject* node) {
  if (stack_nearly_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded during analysis");
    throw PythonRaised{};
  }
  AstType t = type_of(node);
  auto code = static_cast<uint8_t>(t);
  if (code < FIRST_EXPR || code >= static_cast<uint8_t>(AstType::And)) unknown_node(node);
  return expr_of(t, node);
}

template <class T>
T* with_kind(T* node, ExprKind kind, SourceRange range) {
  node->kind = kind;
  node->range = range;
  return node;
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
      e->op = static_cast<UnaryOpKind>(op - static_cast<uint8_t>(AstType::Invert));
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
  return static_cast<ExprContext>(c - static_cast<uint8_t>(AstType::Load));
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

// ---------------------------------------------------------------------------
// Statements.

template <class T>
T* with_kind(T* node, StmtKind kind, SourceRange range) {
  node->kind = kind;
  node->range = range;
  return node;
}

const Stmt* Converter::stmt(PyObject* node) {
  if (stack_nearly_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded during analysis");
    throw PythonRaised{};
  }
  AstType t = type_of(node);
  auto code = static_cast<uint8_t>(t);
  if (code < FIRST_STMT || code >= FIRST_EXPR) unknown_node(node);
  const auto kind = static_cast<StmtKind>(code - FIRST_STMT);
  const SourceRange r = range(node);
  switch (kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      auto* s = with_kind(make<FunctionDef>(), kind, r);
      s->name = text(get(node, n_.name).get());
      s->args = arguments(get(node, n_.args).get());
      s->decorator_list = exprs(get(node, n_.decorator_list).get());
      s->returns = optional_expr(node, n_.returns);
      s->has_type_params = PyList_GET_SIZE(get(node, n_.type_params).get()) > 0;
      s->body = stmts(get(node, n_.body).get());
      return s;
    }
    case StmtKind::ClassDef: {
      auto* s = with_kind(make<ClassDef>(), kind, r);
      s->name = text(get(node, n_.name).get());
      s->decorator_list = exprs(get(node, n_.decorator_list).get());
      s->bases = exprs(get(node, n_.bases).get());
      s->keywords = keywords(get(node, n_.keywords).get());
      s->has_type_params = PyList_GET_SIZE(get(node, n_.type_params).get()) > 0;
      s->body = stmts(get(node, n_.body).get());
      return s;
    }
    case StmtKind::Return: {
      auto* s = with_kind(make<Return>(), kind, r);
      s->value = optional_expr(node, n_.value);
      return s;
    }
    case StmtKind::Delete: {
      auto* s = with_kind(make<Delete>(), kind, r);
      s->targets = exprs(get(node, n_.targets).get());
      return s;
    }
    case StmtKind::Assign: {
      auto* s = with_kind(make<Assign>(), kind, r);
      s->targets = exprs(get(node, n_.targets).get());
      s->value = expr(get(node, n_.value).get());
      return s;
    }
    case StmtKind::TypeAlias: {
      auto* s = with_kind(make<TypeAlias>(), kind, r);
      s->name = expr(get(node, n_.name).get());
      s->value = expr(get(node, n_.value).get());
      return s;
    }
    case StmtKind::AugAssign: {
      auto* s = with_kind(make<AugAssign>(), kind, r);
      s->target = expr(get(node, n_.target).get());
      s->op = operator_of(get(node, n_.op).get());
      s->value = expr(get(node, n_.value).get());
      return s;
    }
    case StmtKind::AnnAssign: {
      auto* s = with_kind(make<AnnAssign>(), kind, r);
      s->target = expr(get(node, n_.target).get());
      s->annotation = expr(get(node, n_.annotation).get());
      s->value = optional_expr(node, n_.value);
      s->simple = get_int(node, n_.simple) != 0;
      return s;
    }
    case StmtKind::Assert: {
      auto* s = with_kind(make<Assert>(), kind, r);
      s->test = expr(get(node, n_.test).get());
      s->msg = optional_expr(node, n_.msg);
      return s;
    }
    case StmtKind::Raise: {
      auto* s = with_kind(make<Raise>(), kind, r);
      s->exc = optional_expr(node, n_.exc);
      s->cause = optional_expr(node, n_.cause);
      return s;
    }
    case StmtKind::Import: {
      auto* s = with_kind(make<Import>(), kind, r);
      s->names = aliases(get(node, n_.names).get());
      return s;
    }
    case StmtKind::ImportFrom: {
      auto* s = with_kind(make<ImportFrom>(), kind, r);
      s->module = optional_text(node, n_.module);
      s->names = aliases(get(node, n_.names).get());
      Ref level = get(node, n_.level);
      s->level = level.get() == Py_None ? 0 : static_cast<uint32_t>(PyLong_AsLong(level.get()));
      return s;
    }
    case StmtKind::Global:
    case StmtKind::Nonlocal: {
      Ref names = get(node, n_.names);
      auto out = make_array<std::string_view>(static_cast<size_t>(PyList_GET_SIZE(names.get())));
      for (size_t i = 0; i < out.size(); ++i) out[i] = text(PyList_GET_ITEM(names.get(), i));
      if (kind == StmtKind::Global) {
        auto* s = with_kind(make<Global>(), kind, r);
        s->names = out;
        return s;
      }
      auto* s = with_kind(make<Nonlocal>(), kind, r);
      s->names = out;
      return s;
    }
    case StmtKind::Expr: {
      auto* s = with_kind(make<ExprStmt>(), kind, r);
      s->value = expr(get(node, n_.value).get());
      return s;
    }
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return with_kind(make<Stmt>(), kind, r);
    case StmtKind::For:
    case StmtKind::AsyncFor:
    case StmtKind::While:
    case StmtKind::If:
    case StmtKind::With:
    case StmtKind::AsyncWith:
    case StmtKind::Match:
    case StmtKind::Try:
    case StmtKind::TryStar: {
      Stmt* s = const_cast<Stmt*>(compound_stmt(t, node));
      s->kind = kind;
      s->range = r;
      return s;
    }
  }
  unknown_node(node);
}

// Statements with bodies (other than definitions); kind and range are set
// by the caller.
const Stmt* Converter::compound_stmt(AstType t, PyObject* node) {
  switch (t) {
    case AstType::For:
    case AstType::AsyncFor: {
      auto* s = make<For>();
      s->target = expr(get(node, n_.target).get());
      s->iter = expr(get(node, n_.iter).get());
      s->body = stmts(get(node, n_.body).get());
      s->orelse = stmts(get(node, n_.orelse).get());
      return s;
    }
    case AstType::While: {
      auto* s = make<While>();
      s->test = expr(get(node, n_.test).get());
      s->body = stmts(get(node, n_.body).get());
      s->orelse = stmts(get(node, n_.orelse).get());
      return s;
    }
    case AstType::If: {
      auto* s = make<If>();
      s->test = expr(get(node, n_.test).get());
      s->body = stmts(get(node, n_.body).get());
      s->orelse = stmts(get(node, n_.orelse).get());
      return s;
    }
    case AstType::With:
    case AstType::AsyncWith: {
      auto* s = make<With>();
      Ref items = get(node, n_.items);
      auto out = make_array<WithItem>(static_cast<size_t>(PyList_GET_SIZE(items.get())));
      for (size_t i = 0; i < out.size(); ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        out[i].context_expr = expr(get(item, n_.context_expr).get());
        out[i].optional_vars = optional_expr(item, n_.optional_vars);
      }
      s->items = out;
      s->body = stmts(get(node, n_.body).get());
      return s;
    }
    case AstType::Match: {
      auto* s = make<Match>();
      s->subject = expr(get(node, n_.subject).get());
      Ref cases = get(node, n_.cases);
      auto out = make_array<MatchCase>(static_cast<size_t>(PyList_GET_SIZE(cases.get())));
      for (size_t i = 0; i < out.size(); ++i) {
        PyObject* c = PyList_GET_ITEM(cases.get(), i);
        out[i].guard = optional_expr(c, n_.guard);
        out[i].body = stmts(get(c, n_.body).get());
      }
      s->cases = out;
      return s;
    }
    case AstType::Try:
    case AstType::TryStar: {
      auto* s = make<Try>();
      s->body = stmts(get(node, n_.body).get());
      s->handlers = handlers(get(node, n_.handlers).get());
      s->orelse = stmts(get(node, n_.orelse).get());
      s->finalbody = stmts(get(node, n_.finalbody).get());
      return s;
    }
    default:
      unknown_node(node);
  }
}

// What the interpreter raises for a source it cannot parse. Its parser
// reports nesting it cannot handle as MemoryError or RecursionError.
bool is_parse_failure() {
  if (PyErr_ExceptionMatches(PyExc_SyntaxError) || PyErr_ExceptionMatches(PyExc_ValueError) ||
      PyErr_ExceptionMatches(PyExc_RecursionError)) {
    return true;
  }
  if (!PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
  Ref exc = Ref::steal(PyErr_GetRaisedException());
  Ref text = Ref::steal(PyObject_Str(exc.get()));
  const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  bool parser_overflow = utf8 && std::strncmp(utf8, "Parser stack overflowed", 23) == 0;
  PyErr_SetRaisedException(exc.release());
  return parser_overflow;
}

}  // namespace

Result<std::unique_ptr<Tree>> parse_module(std::string_view source) {
  // The parser reads a C string: an embedded null byte would cut it short.
  if (source.find('\0') != std::string_view::npos) return std::unique_ptr<Tree>();
  const AstNames* names = ast_names();
  if (!names) return Error::raised();

  PyCompilerFlags flags = _PyCompilerFlags_INIT;
  flags.cf_flags = PyCF_ONLY_AST | PyCF_SOURCE_IS_UTF8 | PyCF_IGNORE_COOKIE;
  flags.cf_feature_version = 12;  // newer syntax is a source that does not parse
  // `source` is the UTF-8 buffer of a str, which always ends with a null byte.
  Ref module = Ref::steal(Py_CompileStringExFlags(source.data(), "<source>", Py_file_input,
                                                  &flags, -1));
  if (!module) {
    if (!is_parse_failure()) return Error::raised();
    PyErr_Clear();
    return std::unique_ptr<Tree>();
  }

  auto tree = std::make_unique<Tree>(source.size() * 8 + 1024);
  try {
    Converter converter(source, *tree, *names);
    Ref body = Ref::steal(PyObject_GetAttr(module.get(), names->body));
    if (!body) return Error::raised();
    tree->module.body = converter.stmts(body.get());
  } catch (const PythonRaised&) {
    return Error::raised();
  }
  return tree;
}

}  // namespace cv
