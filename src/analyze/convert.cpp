// Conversion of the interpreter's AST objects into the analysis tree.
//
// Positions: the interpreter reports 1-based lines, counting "\n", "\r\n" and
// a lone "\r" as line ends, and UTF-8 byte columns. A node's byte offset is
// the start of its interpreter line plus its column. Field names and node
// types are looked up once per interpreter (AstNames) rather than per node,
// and fields are read straight from each node's instance dict while the node
// classes and the values are as the parser made them; else, from the start
// again, by attribute lookup.
#include "convert.h"

#include <cstring>
#include <iterator>
#include <string>

#include "converter.h"
#include "precedence.h"
#include "stack_guard.h"

namespace cv {
namespace ast_conversion {

#define CV_TYPE_NAME(name) #name,
constexpr const char* AST_TYPE_NAMES[] = {"", CV_AST_TYPES(CV_TYPE_NAME)};
#undef CV_TYPE_NAME
static_assert(std::size(AST_TYPE_NAMES) == AST_TYPE_COUNT, "one name per AstType");

// Whether the fields of a plain instance of `type` are exactly the entries
// of its instance dict: attribute lookup goes the generic way, the dict sits
// at a fixed offset, and no field name is a descriptor on the class (class
// attributes that are plain values, like the None of an optional field, only
// show when the instance lacks the entry, which is left to attribute lookup).
static bool has_fields_in_dict(PyTypeObject* type, const AstNames& names) {
  if (type->tp_getattro != PyObject_GenericGetAttr || type->tp_dictoffset <= 0) return false;
  for (PyObject* name : {
#define CV_NAME(f) names.f,
           CV_AST_FIELDS(CV_NAME)
#undef CV_NAME
       }) {
    PyObject* found = _PyType_Lookup(type, name);  // borrowed
    if (found && (Py_TYPE(found)->tp_descr_get || Py_TYPE(found)->tp_descr_set)) return false;
  }
  return PyUnstable_Type_AssignVersionTag(type) != 0;
}

bool AstNames::fields_in_dicts() const {
  if (dict_types.empty()) return false;
  for (const auto& [type, tag] : dict_types) {
    if (type->tp_version_tag != tag) return false;
  }
  return true;
}

// Interns the field names and reads the node types.
static Status load_names(AstNames& names) {
  auto keep = [&names](PyObject* object) -> PyObject* {
    if (object) names.owned.push_back(Ref::steal(object));
    return object;
  };
#define CV_INTERN(f) \
  if (!(names.f = keep(PyUnicode_InternFromString(#f)))) return Error::raised();
  CV_AST_FIELDS(CV_INTERN)
#undef CV_INTERN
  // From `_ast`, whose types are the ones the parser makes: a program may
  // have rebound a name in `ast` itself.
  Ref ast = Ref::steal(PyImport_ImportModule("_ast"));
  if (!ast) return Error::raised();
  for (size_t i = 1; i < AST_TYPE_COUNT; ++i) {
    PyObject* type = keep(PyObject_GetAttrString(ast.get(), AST_TYPE_NAMES[i]));
    if (!type) return Error::raised();
    if (!PyType_Check(type)) {
      return Error::type_error(std::string("_ast.") + AST_TYPE_NAMES[i] + " is not a type");
    }
    auto* t = reinterpret_cast<PyTypeObject*>(type);
    names.types.add(t, static_cast<AstType>(i));
    names.type_objects[i] = t;
  }
  // Operators and contexts are only told apart by type; their fields are not read.
  for (size_t i = 1; i < AST_TYPE_COUNT; ++i) {
    if (i >= FIRST_BOOL_OP && i < FIRST_AUX) continue;
    PyTypeObject* t = names.type_objects[i];
    if (!has_fields_in_dict(t, names)) {
      names.dict_types.clear();
      break;
    }
    names.dict_types.emplace_back(t, t->tp_version_tag);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Positions, texts and lists.

void Converter::build_interpreter_lines() {
  lines_.reserve(source_.size() / 32 + 4);
  lines_.push_back(0);
  if (source_.find('\r') == std::string_view::npos) {  // the common case: a fast scan
    for (size_t i = source_.find('\n'); i != std::string_view::npos; i = source_.find('\n', i + 1)) {
      lines_.push_back(i + 1);
    }
    return;
  }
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

// The node's instance dict, when looking a field up there runs no Python
// code: an exact dict whose keys are all exact strs (a str subclass's
// __eq__ would run on a hash match).
PyObject* Converter::plain_dict(PyObject* object) {
  Py_ssize_t offset = Py_TYPE(object)->tp_dictoffset;
  if (offset <= 0) throw NotAsParsed{};
  PyObject* dict = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(object) + offset);
  if (!dict || !PyDict_CheckExact(dict)) throw NotAsParsed{};
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  while (PyDict_Next(dict, &position, &key, nullptr)) {
    if (!PyUnicode_CheckExact(key)) throw NotAsParsed{};
  }
  return dict;
}

PyObject* Converter::attribute(PyObject* object, PyObject* name) {
  PyObject* v = PyObject_GetAttr(object, name);
  if (!v) throw PythonRaised{};
  kept_.push_back(Ref::steal(v));
  return v;
}

std::span<PyObject* const> Converter::items_of(PyObject* list) {
  if (in_place_) {
    if (!PyList_CheckExact(list)) throw NotAsParsed{};
    return {PySequence_Fast_ITEMS(list), static_cast<size_t>(PyList_GET_SIZE(list))};
  }
  if (!PyList_Check(list)) fail_internal("syntax node list is not a list");
  PyObject* copy = PyList_AsTuple(list);
  if (!copy) throw PythonRaised{};
  kept_.push_back(Ref::steal(copy));
  return {PySequence_Fast_ITEMS(copy), static_cast<size_t>(PyTuple_GET_SIZE(copy))};
}

SourceRange Converter::range(Node node) {
  uint32_t start = offset_of(get_int(node, n_.lineno), get_int(node, n_.col_offset));
  uint32_t end = offset_of(get_int(node, n_.end_lineno), get_int(node, n_.end_col_offset));
  if (end < start) fail_internal("syntax node ends before it starts");
  return {start, end};
}

// Copies a str's UTF-8 into the arena. A lone surrogate (possible in string
// constants written with escapes) is kept in its three-byte form.
std::string_view Converter::text(PyObject* str) {
  if (in_place_ && !PyUnicode_CheckExact(str)) throw NotAsParsed{};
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

std::optional<std::string_view> Converter::optional_text(Node node, PyObject* name) {
  PyObject* v = field(node, name);
  if (v == Py_None) return std::nullopt;
  return text(v);
}

// ---------------------------------------------------------------------------
// Lists.

StmtList Converter::stmts(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<const Stmt*>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = stmt(entries[i]);
  return out;
}

ExprList Converter::exprs(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<const Expr*>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = expr(entries[i]);
  return out;
}

ExprList Converter::optional_exprs(PyObject* list) {
  const auto entries = items_of(list);
  auto out = make_array<const Expr*>(entries.size());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = entries[i] == Py_None ? nullptr : expr(entries[i]);
  }
  return out;
}

const Expr* Converter::optional_expr(Node node, PyObject* name) {
  PyObject* v = field(node, name);
  return v == Py_None ? nullptr : expr(v);
}

[[gnu::noinline]] void Converter::note_binding(std::string_view name) {
  bound_builtins_ |= BuiltinSet::named(name);
}

[[gnu::noinline]] void Converter::note_optional_binding(Node node, PyObject* name) {
  if (const std::optional<std::string_view> bound = optional_text(node, name)) note_binding(*bound);
}

// ---------------------------------------------------------------------------
// Statements.

// Statements, expressions and patterns all nest; each level checks that the
// thread's stack has room for one more.
void Converter::guard_stack() {
  if (stack_nearly_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded during analysis");
    throw PythonRaised{};
  }
}

const Stmt* Converter::stmt(PyObject* object) {
  guard_stack();
  AstType t = type_of(object);
  auto code = static_cast<uint8_t>(t);
  if (code < FIRST_STMT || code >= FIRST_EXPR) unknown_node(object);
  const Node node = this->node(object);
  const auto kind = static_cast<StmtKind>(code - FIRST_STMT);
  const SourceRange r = range(node);
  switch (kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      auto* s = with_kind(make<FunctionDef>(), kind, r);
      s->name = text(field(node, n_.name));
      note_binding(s->name);
      s->args = arguments(field(node, n_.args));
      s->decorator_list = exprs(field(node, n_.decorator_list));
      s->returns = optional_expr(node, n_.returns);
      s->type_params = type_params(field(node, n_.type_params));
      s->body = stmts(field(node, n_.body));
      return s;
    }
    case StmtKind::ClassDef: {
      auto* s = with_kind(make<ClassDef>(), kind, r);
      s->name = text(field(node, n_.name));
      note_binding(s->name);
      s->decorator_list = exprs(field(node, n_.decorator_list));
      s->bases = exprs(field(node, n_.bases));
      s->keywords = keywords(field(node, n_.keywords));
      s->type_params = type_params(field(node, n_.type_params));
      s->body = stmts(field(node, n_.body));
      return s;
    }
    case StmtKind::Return: {
      auto* s = with_kind(make<Return>(), kind, r);
      s->value = optional_expr(node, n_.value);
      return s;
    }
    case StmtKind::Delete: {
      auto* s = with_kind(make<Delete>(), kind, r);
      s->targets = exprs(field(node, n_.targets));
      return s;
    }
    case StmtKind::Assign: {
      auto* s = with_kind(make<Assign>(), kind, r);
      s->targets = exprs(field(node, n_.targets));
      s->value = expr(field(node, n_.value));
      return s;
    }
    case StmtKind::TypeAlias: {
      auto* s = with_kind(make<TypeAlias>(), kind, r);
      s->name = expr(field(node, n_.name));
      s->type_params = type_params(field(node, n_.type_params));
      s->value = expr(field(node, n_.value));
      return s;
    }
    case StmtKind::AugAssign: {
      auto* s = with_kind(make<AugAssign>(), kind, r);
      s->target = expr(field(node, n_.target));
      s->op = operator_of(field(node, n_.op));
      s->value = expr(field(node, n_.value));
      return s;
    }
    case StmtKind::AnnAssign: {
      auto* s = with_kind(make<AnnAssign>(), kind, r);
      s->target = expr(field(node, n_.target));
      s->annotation = expr(field(node, n_.annotation));
      s->value = optional_expr(node, n_.value);
      s->simple = get_int(node, n_.simple) != 0;
      return s;
    }
    case StmtKind::Assert: {
      auto* s = with_kind(make<Assert>(), kind, r);
      s->test = expr(field(node, n_.test));
      mark_truth_test(s->test);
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
      s->names = aliases(field(node, n_.names));
      return s;
    }
    case StmtKind::ImportFrom: {
      auto* s = with_kind(make<ImportFrom>(), kind, r);
      s->module = optional_text(node, n_.module);
      s->names = aliases(field(node, n_.names));
      PyObject* level = field(node, n_.level);
      s->level = level == Py_None ? 0 : static_cast<uint32_t>(int_of(level));
      return s;
    }
    case StmtKind::Global:
    case StmtKind::Nonlocal: {
      const auto names = items_of(field(node, n_.names));
      auto out = make_array<std::string_view>(names.size());
      for (size_t i = 0; i < out.size(); ++i) {
        out[i] = text(names[i]);
        // A fix that writes the name where it is declared must not: the
        // declaration would follow a use, or hand the name to another scope.
        note_binding(out[i]);
      }
      if (kind == StmtKind::Global) {
        auto* s = with_kind(make<Global>(), kind, r);
        s->names = out;
        declarations_.push_back(s);
        return s;
      }
      auto* s = with_kind(make<Nonlocal>(), kind, r);
      s->names = out;
      declarations_.push_back(s);
      return s;
    }
    case StmtKind::Expr: {
      auto* s = with_kind(make<ExprStmt>(), kind, r);
      s->value = expr(field(node, n_.value));
      mark_truth_test(s->value);  // nothing reads the value at all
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
  unknown_node(object);
}

// Statements with bodies (other than definitions); kind and range are set
// by the caller.
const Stmt* Converter::compound_stmt(AstType t, Node node) {
  switch (t) {
    case AstType::For:
    case AstType::AsyncFor: {
      auto* s = make<For>();
      s->target = expr(field(node, n_.target));
      s->iter = expr(field(node, n_.iter));
      s->body = stmts(field(node, n_.body));
      s->orelse = stmts(field(node, n_.orelse));
      return s;
    }
    case AstType::While: {
      auto* s = make<While>();
      s->test = expr(field(node, n_.test));
      mark_truth_test(s->test);
      s->body = stmts(field(node, n_.body));
      s->orelse = stmts(field(node, n_.orelse));
      return s;
    }
    case AstType::If: {
      auto* s = make<If>();
      s->test = expr(field(node, n_.test));
      mark_truth_test(s->test);
      s->body = stmts(field(node, n_.body));
      s->orelse = stmts(field(node, n_.orelse));
      return s;
    }
    case AstType::With:
    case AstType::AsyncWith: {
      auto* s = make<With>();
      const auto items = items_of(field(node, n_.items));
      auto out = make_array<WithItem>(items.size());
      for (size_t i = 0; i < out.size(); ++i) {
        const Node item = this->node(items[i], AstType::withitem);
        out[i].context_expr = expr(field(item, n_.context_expr));
        out[i].optional_vars = optional_expr(item, n_.optional_vars);
      }
      s->items = out;
      s->body = stmts(field(node, n_.body));
      return s;
    }
    case AstType::Match: {
      auto* s = make<Match>();
      s->subject = expr(field(node, n_.subject));
      const auto cases = items_of(field(node, n_.cases));
      auto out = make_array<MatchCase>(cases.size());
      for (size_t i = 0; i < out.size(); ++i) {
        const Node c = this->node(cases[i], AstType::match_case);
        out[i].pattern_exprs = pattern_exprs(field(c, n_.pattern));
        out[i].guard = optional_expr(c, n_.guard);
        mark_truth_test(out[i].guard);
        out[i].body = stmts(field(c, n_.body));
      }
      s->cases = out;
      return s;
    }
    case AstType::Try:
    case AstType::TryStar: {
      auto* s = make<Try>();
      s->body = stmts(field(node, n_.body));
      s->handlers = handlers(field(node, n_.handlers));
      s->orelse = stmts(field(node, n_.orelse));
      s->finalbody = stmts(field(node, n_.finalbody));
      return s;
    }
    default:
      unknown_node(node.object);
  }
}

// The parser met a syntax or lexical error in the source.
static bool is_syntax_error() { return PyErr_ExceptionMatches(PyExc_SyntaxError); }

// The parser ran out of its stack or recursion budget: the source may well
// be valid, but this thread cannot parse it.
static bool is_parser_exhausted() {
  if (PyErr_ExceptionMatches(PyExc_RecursionError)) return true;
  if (!PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
  Ref exc = Ref::steal(PyErr_GetRaisedException());
  Ref text = Ref::steal(PyObject_Str(exc.get()));
  const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (!utf8) PyErr_Clear();
  bool parser_overflow = utf8 && std::strncmp(utf8, "Parser stack overflowed", 23) == 0;
  PyErr_SetRaisedException(exc.release());
  return parser_overflow;
}

// The warnings machinery's context value for one parse: its own filter
// list, holding only the entry that ignores everything. Host code that runs
// during the parse (an audit hook, say) may change that list or copy the
// value as the machinery does; the change ends with the parse.
static Ref quiet_warnings(const ParseState& state) {
  Ref filters = Ref::steal(PyList_New(1));
  if (!filters) return Ref();
  PyList_SET_ITEM(filters.get(), 0, Ref::borrow(state.ignore_all.get()).release());
  return Ref::steal(PyObject_CallOneArg(state.context_type.get(), filters.get()));
}

// Runs the interpreter's parser in a copy of the current context in which
// the warnings machinery ignores every warning. The parser's SyntaxWarnings
// (an invalid escape, say) then neither print nor turn into errors under
// the host's filters, the filters are never touched, and other threads,
// which have contexts of their own, see nothing of it. Null, with the
// interpreter's error pending, when the source does not parse.
static Ref parse_quietly(const ParseState& state, std::string_view source) {
  Ref quiet = quiet_warnings(state);
  if (!quiet) return Ref();
  Ref context = Ref::steal(PyContext_CopyCurrent());
  if (!context) return Ref();
  if (PyContext_Enter(context.get()) < 0) return Ref();
  Ref module;
  Ref token = Ref::steal(PyContextVar_Set(state.warnings_context.get(), quiet.get()));
  if (token) {
    PyCompilerFlags flags = _PyCompilerFlags_INIT;
    flags.cf_flags = PyCF_ONLY_AST | PyCF_SOURCE_IS_UTF8 | PyCF_IGNORE_COOKIE;
    flags.cf_feature_version = 12;  // newer syntax is a source that does not parse
    // `source` is the UTF-8 buffer of a str, which always ends with a null byte.
    module = Ref::steal(Py_CompileStringExFlags(source.data(), "<source>", Py_file_input, &flags, -1));
  }
  Ref pending = Ref::steal(PyErr_GetRaisedException());
  if (PyContext_Exit(context.get()) < 0) fail_internal("could not leave the parsing context");
  PyErr_SetRaisedException(pending.release());
  return module;
}

// The interpreter loads its table of Unicode character names (importing
// unicodedata) the first time a \N{...} escape is decoded; decode one now,
// so that no parse imports. Without the table such escapes do not parse,
// in the interpreter's own compile as here.
static Status load_character_names() {
  static constexpr char ESCAPE[] = "\\N{SPACE}";
  Ref text = Ref::steal(PyUnicode_DecodeUnicodeEscape(ESCAPE, sizeof ESCAPE - 1, "strict"));
  if (text) return {};
  if (!PyErr_ExceptionMatches(PyExc_UnicodeError)) return Error::raised();
  PyErr_Clear();
  return {};
}

static std::unique_ptr<Tree> convert(std::string_view source, const AstNames& names, PyObject* module,
                                     bool in_place) {
  auto tree = std::make_unique<Tree>(source.size() * 8 + 1024);
  Converter converter(source, *tree, names, in_place);
  tree->module.body = converter.module_body(module);
  return tree;
}

}  // namespace ast_conversion

ParseState::ParseState() = default;
ParseState::~ParseState() = default;

Result<std::unique_ptr<ParseState>> make_parse_state() {
  auto state = std::make_unique<ParseState>();
  state->names = std::make_unique<ast_conversion::AstNames>();
  if (Status s = ast_conversion::load_names(*state->names); !s) return s.error();
  if (Status s = ast_conversion::load_character_names(); !s) return s.error();
  // The warnings machinery reads its filters from this variable before its
  // global ones; an entry for Warning matches every warning there is.
  Ref warnings = Ref::steal(PyImport_ImportModule("_warnings"));
  if (!warnings) return Error::raised();
  state->warnings_context = Ref::steal(PyObject_GetAttrString(warnings.get(), "_warnings_context"));
  if (!state->warnings_context) return Error::raised();
  if (!PyContextVar_CheckExact(state->warnings_context.get())) {
    return Error::type_error("_warnings._warnings_context is not a context variable");
  }
  state->ignore_all = Ref::steal(Py_BuildValue("(sOOOi)", "ignore", Py_None, PyExc_Warning, Py_None, 0));
  if (!state->ignore_all) return Error::raised();
  // The class of the machinery's own context values, so that host code
  // running during a parse finds the value it expects.
  Ref py_warnings = Ref::steal(PyImport_ImportModule("_py_warnings"));
  if (!py_warnings) return Error::raised();
  state->context_type = Ref::steal(PyObject_GetAttrString(py_warnings.get(), "_Context"));
  if (!state->context_type) return Error::raised();
  return state;
}

int traverse_parse_state(const ParseState& state, visitproc visit, void* arg) {
  if (state.names) {
    for (const Ref& object : state.names->owned) Py_VISIT(object.get());
  }
  Py_VISIT(state.warnings_context.get());
  Py_VISIT(state.context_type.get());
  Py_VISIT(state.ignore_all.get());
  return 0;
}

Result<std::unique_ptr<Tree>> parse_module(const ParseState& state, std::string_view source) {
  // The parser reads a C string: an embedded null byte would cut it short.
  if (source.find('\0') != std::string_view::npos) return std::unique_ptr<Tree>();
  Ref module = ast_conversion::parse_quietly(state, source);
  if (!module) {
    if (ast_conversion::is_parser_exhausted()) {
      PyErr_Clear();
      return Error{ErrorKind::RecursionError, "maximum recursion depth exceeded while parsing"};
    }
    if (!ast_conversion::is_syntax_error()) return Error::raised();
    PyErr_Clear();
    return std::unique_ptr<Tree>();
  }

  const ast_conversion::AstNames& names = *state.names;
  try {
    if (names.fields_in_dicts()) {
      try {
        return ast_conversion::convert(source, names, module.get(), true);
      } catch (const ast_conversion::NotAsParsed&) {
        // Nothing was run or changed: the tree read so far is dropped.
      }
    }
    return ast_conversion::convert(source, names, module.get(), false);
  } catch (const ast_conversion::PythonRaised&) {
    return Error::raised();
  }
}

}  // namespace cv
