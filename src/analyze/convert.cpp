// Conversion of the interpreter's AST objects into the analysis tree.
//
// Positions: the interpreter reports 1-based lines, counting "\n", "\r\n" and
// a lone "\r" as line ends, and UTF-8 byte columns. A node's byte offset is
// the start of its interpreter line plus its column. Field names and node
// types are looked up once per process (AstNames) rather than per node.
#include "convert.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "../once.h"
#include "converter.h"
#include "stack_guard.h"

namespace cv {
namespace ast_conversion {

#define CV_TYPE_NAME(name) #name,
constexpr const char* AST_TYPE_NAMES[] = {"", CV_AST_TYPES(CV_TYPE_NAME)};
#undef CV_TYPE_NAME
static_assert(std::size(AST_TYPE_NAMES) == AST_TYPE_COUNT, "one name per AstType");

// Reads the node types from the `ast` module and interns the field names.
// Everything stays referenced for the life of the process.
static bool load_names(AstNames& names) {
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
// Positions, texts and lists.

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
// Statements.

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

}  // namespace ast_conversion

Result<std::unique_ptr<Tree>> parse_module(std::string_view source) {
  // The parser reads a C string: an embedded null byte would cut it short.
  if (source.find('\0') != std::string_view::npos) return std::unique_ptr<Tree>();
  const ast_conversion::AstNames* names = ast_conversion::ast_names();
  if (!names) return Error::raised();

  PyCompilerFlags flags = _PyCompilerFlags_INIT;
  flags.cf_flags = PyCF_ONLY_AST | PyCF_SOURCE_IS_UTF8 | PyCF_IGNORE_COOKIE;
  flags.cf_feature_version = 12;  // newer syntax is a source that does not parse
  // `source` is the UTF-8 buffer of a str, which always ends with a null byte.
  Ref module = Ref::steal(Py_CompileStringExFlags(source.data(), "<source>", Py_file_input,
                                                  &flags, -1));
  if (!module) {
    if (!ast_conversion::is_parse_failure()) return Error::raised();
    PyErr_Clear();
    return std::unique_ptr<Tree>();
  }

  auto tree = std::make_unique<Tree>(source.size() * 8 + 1024);
  try {
    ast_conversion::Converter converter(source, *tree, *names);
    Ref body = Ref::steal(PyObject_GetAttr(module.get(), names->body));
    if (!body) return Error::raised();
    tree->module.body = converter.stmts(body.get());
  } catch (const ast_conversion::PythonRaised&) {
    return Error::raised();
  }
  return tree;
}

}  // namespace cv
