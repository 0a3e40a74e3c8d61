// Naming, class and module conventions. Most rules look at one statement and
// its direct parts. Case and white-space tests follow Unicode, not ASCII:
// names and comments may hold any letter. The text layer answers from the
// interpreter's own character database, so a name counts as upper case
// exactly when Python's `str.isupper` would say so of its letters, and a
// comment is upper-cased as `str.upper` does. A comment that cannot be
// upper-cased never fails a rule: it counts as no match.
#include "naming.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../text/chars.h"
#include "../text/python_source.h"
#include "../text/unicode.h"
#include "../text/utf8.h"
#include "mentions.h"
#include "predicates.h"
#include "report.h"
#include "search.h"
#include "source_text.h"

namespace cv {

// ---------------------------------------------------------------------------
// Statements and names.

// A `def` (not `async def`) with the given name. The special methods looked
// for here are never called through `await`, so an async one is left alone.
static const FunctionDef* plain_def_named(const Stmt& stmt, std::string_view name) noexcept {
  const FunctionDef* def = stmt.as<FunctionDef>();
  return def && !def->is_async() && def->name == name ? def : nullptr;
}

// Sorted, for a binary search: every assignment target is looked up.
static constexpr std::array<std::string_view, 67> BUILTIN_NAMES{
    "__import__", "abs", "all", "any", "ascii", "bin", "bool", "bytearray", "bytes", "callable", "chr",
    "classmethod", "compile", "complex", "delattr", "dict", "dir", "divmod", "enumerate", "eval",
    "exec", "filter", "float", "format", "frozenset", "getattr", "globals", "hasattr", "hash",
    "hex", "id", "input", "int", "isinstance", "issubclass", "iter", "len", "list", "locals", "map",
    "max", "memoryview", "min", "next", "object", "oct", "open", "ord", "pow", "print", "property",
    "range", "repr", "reversed", "round", "set", "setattr", "slice", "sorted", "staticmethod",
    "str", "sum", "super", "tuple", "type", "vars", "zip",
};
static_assert(std::ranges::is_sorted(BUILTIN_NAMES));

static bool is_builtin_name(std::string_view name) noexcept {
  return std::ranges::binary_search(BUILTIN_NAMES, name);
}

// Test-framework hooks and assert helpers whose camelCase names are fixed by
// the framework they override.
static bool is_framework_method_name(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 6> HOOKS{
      "setUp", "tearDown", "setUpClass", "tearDownClass", "setUpTestData", "setUpTestCaseData"};
  for (std::string_view hook : HOOKS) {
    if (name == hook) return true;
  }
  return name.size() > 6 && name.starts_with("assert") && name[6] >= 'A' && name[6] <= 'Z';
}

// Where a def's name is written: right after `def` and the blanks or line
// continuations that follow it. The parser folds identifiers to NFKC, so a
// name written another way (`def ｉｄ`) is not there and nothing is found;
// looking further on would land on a parameter or a use in the body.
static std::optional<SourceRange> def_name_span(const FunctionDef& def, std::string_view source) {
  const std::string_view text = source_slice(def.range, source);
  if (!text.starts_with("def")) return std::nullopt;
  // Only blanks and backslash continuations can stand between the two.
  const size_t at = next_code(text, 3);
  if (text.compare(at, def.name.size(), def.name) != 0) return std::nullopt;
  const auto start = static_cast<uint32_t>(def.range.start + at);
  return SourceRange{start, static_cast<uint32_t>(start + def.name.size())};
}

// True when evaluating the expression may run code of its own: a call, an
// await or yield, a walrus binding, a comprehension, or a lambda (whose
// defaults run when it is built).
static bool runs_code(const Expr& expr) noexcept {
  const ExprKind kind = expr.kind;
  return kind == ExprKind::Call || kind == ExprKind::Await || kind == ExprKind::Yield ||
         kind == ExprKind::YieldFrom || kind == ExprKind::NamedExpr || kind == ExprKind::Lambda ||
         kind == ExprKind::ListComp || kind == ExprKind::SetComp || kind == ExprKind::DictComp ||
         kind == ExprKind::GeneratorExp;
}

static bool may_run_code(const Expr& expr) { return any_expr_below(expr, runs_code); }

// ---------------------------------------------------------------------------
// Dataclass decorators.

static bool has_slots_true(const Call& call) noexcept {
  for (const Keyword& keyword : call.keywords) {
    if (keyword.arg != "slots") continue;
    const Constant* value = keyword.value->as<Constant>();
    if (value && value->value_kind == ConstantKind::Bool && value->bool_value) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Base class initialisation.

// `super().__init__(...)` as a statement of its own, with any arguments.
static bool is_super_init_call(const Stmt& stmt) noexcept {
  const ExprStmt* statement = stmt.as<ExprStmt>();
  const Call* call = statement ? statement->value->as<Call>() : nullptr;
  const Attribute* method = call ? call->func->as<Attribute>() : nullptr;
  if (!method || method->attr != "__init__") return false;
  const Call* super_call = method->value->as<Call>();
  return super_call && is_name(super_call->func, "super");
}

// True when the statement calls `super().__init__(...)`, also inside the
// branches of an `if` (elifs included) or the body and handlers of a `try`;
// a try's else and finally bodies, loops, `with` blocks and nested defs are
// not searched. Branches are followed with a work list: an elif chain nests.
static bool calls_super_init(const Stmt& stmt) {
  if (stmt.kind != StmtKind::If && stmt.kind != StmtKind::Try) return is_super_init_call(stmt);
  std::vector<const Stmt*> pending{&stmt};
  auto push_all = [&pending](StmtList body) {
    pending.insert(pending.end(), body.begin(), body.end());
  };
  while (!pending.empty()) {
    const Stmt& next = *pending.back();
    pending.pop_back();
    if (is_super_init_call(next)) return true;
    if (const If* if_stmt = next.as<If>()) {
      push_all(if_stmt->body);
      push_all(if_stmt->orelse);
    } else if (next.kind == StmtKind::Try) {
      const Try* try_stmt = next.as<Try>();
      push_all(try_stmt->body);
      for (const ExceptHandler& handler : try_stmt->handlers) push_all(handler.body);
    }
  }
  return false;
}

static std::string joined_base_texts(const ClassDef& class_def, std::string_view source) {
  std::string out;
  for (const Expr* base : class_def.bases) {
    if (!out.empty()) out.append(", ");
    out.append(source_slice(base->range, source));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Comments.

// Whether `text`, with its ASCII letters taken as upper case, holds one of
// the markers of unfinished work. Word boundaries do not matter.
static bool holds_work_marker(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 4> MARKERS{"TODO", "FIXME", "HACK", "XXX"};
  static constexpr std::array<bool, 256> STARTS_MARKER = [] {
    std::array<bool, 256> starts{};
    for (std::string_view marker : MARKERS) {
      starts[static_cast<unsigned char>(marker[0])] = true;
      starts[static_cast<unsigned char>(marker[0] - 'A' + 'a')] = true;
    }
    return starts;
  }();
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // One pass: most bytes start no marker, and one lookup tells.
  for (size_t at = 0; at < text.size(); ++at) {
    if (!STARTS_MARKER[static_cast<unsigned char>(text[at])]) continue;
    const char first = upper(text[at]);
    for (std::string_view marker : MARKERS) {
      if (marker[0] != first || text.size() - at < marker.size()) continue;
      size_t k = 1;
      while (k < marker.size() && upper(text[at + k]) == marker[k]) ++k;
      if (k == marker.size()) return true;
    }
  }
  return false;
}

// The comment upper-cased with the full case mapping holds a marker. Other
// letters can turn into ASCII ones (U+FB01 becomes "FI", U+0131 "I"), so
// non-ASCII text goes through `str.upper`; ASCII text needs no allocation.
static bool comment_has_work_marker(std::string_view comment) {
  const bool is_ascii = std::ranges::all_of(comment, [](char c) { return (c & 0x80) == 0; });
  if (is_ascii) return holds_work_marker(comment);
  const std::optional<std::string> upper = full_upper_case(comment);
  return upper && holds_work_marker(*upper);
}

// ---------------------------------------------------------------------------
// Flags `object` listed as a base class: every class derives from it in
// Python 3, so naming it is noise left over from Python 2.

void RedundantObjectBase::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                     const LineStarts& line_starts, Findings& findings) {
  const ClassDef* class_def = stmt.as<ClassDef>();
  if (!class_def) return;
  for (const Expr* base : class_def->bases) {
    if (!is_name(base, "object")) continue;
    findings.push_back(
        make_finding(CODE, std::string(REDUNDANT_OBJECT_BASE_MESSAGE), base->range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags `__del__` methods: when and whether they run depends on the garbage
// collector, so cleanup in them is unreliable and can resurrect objects.

void DelMethodDefined::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                  const LineStarts& line_starts, Findings& findings) {
  if (!plain_def_named(stmt, "__del__")) return;
  findings.push_back(
      make_finding(CODE, std::string(DEL_METHOD_DEFINED_MESSAGE), stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags `from ... import *`: it hides where names come from and lets a later
// version of the module silently shadow local names.

void WildcardImport::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                const LineStarts& line_starts, Findings& findings) {
  const ImportFrom* import = stmt.as<ImportFrom>();
  if (!import) return;
  for (const Alias& alias : import->names) {
    if (alias.name != "*") continue;
    findings.push_back(
        make_finding(CODE, std::string(WILDCARD_IMPORT_MESSAGE), stmt.range, line_starts));
    return;
  }
}

// ---------------------------------------------------------------------------
// Flags `return <value>` directly in `__init__`: any value but None raises
// TypeError when the object is created.

void InitReturnsValue::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                  const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* init = plain_def_named(stmt, "__init__");
  if (!init) return;
  for (const Stmt* body_stmt : init->body) {
    const Return* ret = body_stmt->as<Return>();
    if (!ret || !ret->value || constant_of_kind(*ret->value, ConstantKind::None)) continue;
    std::string message(INIT_RETURNS_VALUE_MESSAGE);
    // A value that runs code (`return self.setup()`) may be None on purpose;
    // dropping it would drop that code, so such a return gets no fix.
    if (may_run_code(*ret->value)) {
      findings.push_back(make_finding(CODE, std::move(message), ret->range, line_starts));
      continue;
    }
    report_replacing(findings, CODE, std::move(message), ret->range, line_starts,
                     std::string(INIT_RETURNS_VALUE_REPLACEMENT));
  }
}

// ---------------------------------------------------------------------------
// Flags assignments to, and defs of, the name of a built-in: later code in the
// scope silently gets the new object instead of the built-in. The rename is
// offered only where nothing else can see the old name: inside a function,
// since a module's names are imported by other files and a class body's are
// attributes that callers use, and with no other mention of the name in the
// file, which the rename would leave reading the built-in. Nor where the
// function reads its names by their text (`locals()`, `eval`), or, for a
// def, where a decorator may read its `__name__` (a registry, a command
// table). Nor may the new name (`list_`) be mentioned anywhere: the rename
// would overwrite its value, or come before its `global` statement.

// Whether `name` is written anywhere in `source` besides at `binding`: as a
// word in code or inside a string (`__all__`, getattr), not in a comment and
// not as the attribute after a `.`. A name that code spells in other
// characters (`ｉｄ`, which the parser folds to `id`) cannot be found by its
// bytes, so a byte outside ASCII in code counts as a mention too.
static bool mentioned_elsewhere(std::string_view name, SourceRange binding,
                                std::string_view source) {
  // The end of the word at `at`, or npos when that word mentions the name.
  auto past_word = [&](size_t at, size_t limit) {
    size_t end = at;
    while (end < limit && is_identifier_byte(source[end])) ++end;
    const bool is_attribute = at > 0 && source[at - 1] == '.';
    const bool mentions =
        source.substr(at, end - at) == name && at != binding.start && !is_attribute;
    return mentions ? std::string_view::npos : end;
  };
  size_t at = 0;
  while (at < source.size()) {
    const char c = source[at];
    if (c == '#') {
      at = line_end_of(source, at);
    } else if (c == '\'' || c == '"') {
      const size_t last = string_literal_end(source, at);
      const size_t end = last == std::string_view::npos ? source.size() : last + 1;
      for (at = at + 1; at < end;) {
        if (source[at] == '\\') {
          at += 2;  // the escaped byte starts no word
        } else {
          at = is_identifier_byte(source[at]) ? past_word(at, end) : at + 1;
        }
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return true;
    } else if (is_identifier_byte(c)) {
      at = past_word(at, source.size());
    } else {
      ++at;
    }
    if (at == std::string_view::npos) return true;
  }
  return false;
}

// The new name for `name`, when the file does not mention it yet.
static std::optional<std::string> renamed_if_unmentioned(std::string_view name,
                                                         std::string_view source) {
  std::string renamed = fill(BUILTIN_SHADOWING_REPLACEMENT, {name});
  constexpr SourceRange NOWHERE{UINT32_MAX, UINT32_MAX};
  if (mentioned_elsewhere(renamed, NOWHERE, source)) return std::nullopt;
  return renamed;
}

void BuiltinShadowing::enter_scope() {
  in_class_body.enter(next_scope_is_class);
  next_scope_is_class = false;
  function.enter(std::exchange(next_function, nullptr));
}

void BuiltinShadowing::leave_scope(Findings& /*findings*/) {
  in_class_body.leave();
  function.leave();
}

// Asked only of a rename the rule would offer: the search reads the body.
static bool reads_names_by_text(const FunctionDef* function) {
  return function && reads_names_at_run_time(function->body);
}

void BuiltinShadowing::check_stmt(const Stmt& stmt, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  next_scope_is_class = stmt.kind == StmtKind::ClassDef;
  next_function = stmt.as<FunctionDef>();
  const bool at_module_level = in_class_body.depth() <= 1;
  const bool may_rename = !in_class_body.current && !at_module_level;
  if (const Assign* assign = stmt.as<Assign>()) {
    for (const Expr* target : assign->targets) {
      const Name* name = target->as<Name>();
      if (!name || !is_builtin_name(name->id)) continue;
      std::string message =
          fill(BUILTIN_SHADOWING_VARIABLE_MESSAGE, {name->id, name->id, name->id});
      std::optional<std::string> replacement;
      if (may_rename && !mentioned_elsewhere(name->id, name->range, source)) {
        replacement = renamed_if_unmentioned(name->id, source);
      }
      if (replacement && reads_names_by_text(function.current)) replacement.reset();
      report_replacing_if(findings, CODE, std::move(message), name->range, line_starts,
                          std::move(replacement));
    }
    return;
  }
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def || def->is_async() || !is_builtin_name(def->name)) return;
  const std::optional<SourceRange> span = def_name_span(*def, source);
  if (!span) return;
  std::string message = fill(BUILTIN_SHADOWING_FUNCTION_MESSAGE, {def->name, def->name, def->name});
  std::optional<std::string> replacement;
  if (may_rename && def->decorator_list.empty() &&
      !mentioned_elsewhere(def->name, *span, source)) {
    replacement = renamed_if_unmentioned(def->name, source);
  }
  if (replacement && reads_names_by_text(function.current)) replacement.reset();
  report_replacing_if(findings, CODE, std::move(message), *span, line_starts,
                      std::move(replacement));
}

// ---------------------------------------------------------------------------
// Flags `@dataclass` without `slots=True`: instances then carry a `__dict__`,
// which costs memory and makes attribute access slower. There is no fix:
// with slots, setting an attribute that is no field, cached_property, weak
// references and `__dict__` fail, and `@dataclass` returns a new class,
// which breaks decorators applied under it. Most such code lives outside
// the class, where no file can show it absent.

void DataclassWithoutSlots::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const ClassDef* class_def = stmt.as<ClassDef>();
  if (!class_def) return;
  for (const Expr* decorator : class_def->decorator_list) {
    const Call* call = decorator->as<Call>();
    if (call ? !is_name(call->func, "dataclass") || has_slots_true(*call)
             : !is_name(decorator, "dataclass")) {
      continue;
    }
    findings.push_back(make_finding(CODE, std::string(DATACLASS_WITHOUT_SLOTS_MESSAGE),
                                    decorator->range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags an `__init__` of a subclass that never calls `super().__init__()`:
// the base class's attributes are then never set up.

void MissingSuperInit::check_stmt(const Stmt& stmt, std::string_view source,
                                  const LineStarts& line_starts, Findings& findings) {
  const ClassDef* class_def = stmt.as<ClassDef>();
  if (!class_def || class_def->bases.empty()) return;
  for (const Stmt* member : class_def->body) {
    const FunctionDef* init = plain_def_named(*member, "__init__");
    if (!init) continue;
    if (std::ranges::any_of(init->body, [](const Stmt* s) { return calls_super_init(*s); })) {
      continue;
    }
    findings.push_back(make_finding(
        CODE, fill(MISSING_SUPER_INIT_MESSAGE, {joined_base_texts(*class_def, source)}),
        init->range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags entries of an `__all__` display that are not string literals:
// `from module import *` then fails with a TypeError.

void NonStringAllEntry::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                   const LineStarts& line_starts, Findings& findings) {
  const Assign* assign = stmt.as<Assign>();
  const Name* target = assign ? single_name_target(*assign) : nullptr;
  if (!target || target->id != "__all__") return;
  const List* list = assign->value->as<List>();
  const Tuple* tuple = assign->value->as<Tuple>();
  if (!list && !tuple) return;
  for (const Expr* entry : list ? list->elts : tuple->elts) {
    if (constant_of_kind(*entry, ConstantKind::Str)) continue;
    findings.push_back(
        make_finding(CODE, std::string(NON_STRING_ALL_ENTRY_MESSAGE), entry->range, line_starts));
  }
}

// ---------------------------------------------------------------------------
// Flags comment lines marking unfinished work (TODO, FIXME, HACK, XXX), so
// that they are tracked rather than forgotten. The whole text is scanned once.

void TodoComment::check_stmt(const Stmt& /*stmt*/, std::string_view source,
                             const LineStarts& line_starts, Findings& findings) {
  if (scanned) return;
  scanned = 1;
  // Lines end where the interpreter ends them, at a lone "\r" too, which the
  // line table does not split at.
  for (size_t start = 0; start < source.size();) {
    const size_t end = line_end_of(source, start);
    const std::string_view comment = whole_line_comment(source.substr(start, end - start));
    if (!comment.empty() && comment_has_work_marker(comment)) {
      findings.push_back(make_finding(CODE,
                                      fill(TODO_COMMENT_MESSAGE, {trim_end_white_space(comment)}),
                                      start, start, line_starts));
    }
    start = after_line_break(source, end);
  }
}

// ---------------------------------------------------------------------------
// Flags class names that are not CamelCase (an underscore after the leading
// ones, or a first letter that is not upper case), against PEP 8.

void NonCamelCaseClassName::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                       const LineStarts& line_starts, Findings& findings) {
  const ClassDef* class_def = stmt.as<ClassDef>();
  if (!class_def) return;
  const std::string_view name = class_def->name;
  const size_t first = name.find_first_not_of('_');
  if (first == std::string_view::npos) return;
  char32_t first_char = 0;
  decode_utf8(name, first, first_char);
  const bool starts_upper = is_uppercase(first_char);
  if (starts_upper && name.find('_', first) == std::string_view::npos) return;
  findings.push_back(
      make_finding(CODE, fill(NON_CAMEL_CASE_CLASS_NAME_MESSAGE, {name}), stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags camelCase function names (upper-case letters and no underscore),
// against PEP 8; test-framework hooks and assert helpers must keep theirs.

void NonSnakeCaseFunctionName::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                          const LineStarts& line_starts, Findings& findings) {
  const FunctionDef* def = stmt.as<FunctionDef>();
  if (!def || def->name.find('_') != std::string_view::npos) return;
  if (is_framework_method_name(def->name) || !has_uppercase(def->name)) return;
  findings.push_back(make_finding(CODE, fill(NON_SNAKE_CASE_FUNCTION_NAME_MESSAGE, {def->name}),
                                  stmt.range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags module-level names bound once to a literal but not written in
// UPPER_CASE: readers cannot tell such constants from variables.

void NonUpperCaseModuleConstant::enter_scope() { scopes.increment_scope_depth(); }
void NonUpperCaseModuleConstant::leave_scope(Findings& /*findings*/) {
  scopes.decrement_scope_depth();
}

void NonUpperCaseModuleConstant::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                            const LineStarts& line_starts, Findings& findings) {
  if (scopes.depth != 1) return;
  const Assign* assign = stmt.as<Assign>();
  const Name* target = assign ? single_name_target(*assign) : nullptr;
  if (!target || target->id.starts_with('_') || !assign->value->as<Constant>()) return;
  if (!has_non_uppercase(target->id)) return;
  findings.push_back(make_finding(CODE, fill(NON_UPPER_CASE_MODULE_CONSTANT_MESSAGE, {target->id}),
                                  target->range, line_starts));
}

// ---------------------------------------------------------------------------
// Flags imports inside function and class bodies: they hide the module's
// dependencies and run again on every call.

void LocalImport::enter_scope() { scopes.increment_scope_depth(); }
void LocalImport::leave_scope(Findings& /*findings*/) { scopes.decrement_scope_depth(); }

void LocalImport::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                             const LineStarts& line_starts, Findings& findings) {
  if (scopes.depth < 2) return;
  if (stmt.kind != StmtKind::Import && stmt.kind != StmtKind::ImportFrom) return;
  findings.push_back(
      make_finding(CODE, std::string(LOCAL_IMPORT_MESSAGE), stmt.range, line_starts));
}

}  // namespace cv
