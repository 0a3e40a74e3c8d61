// Unused names and return consistency. The name rules record bindings with
// their positions and reads as views into the tree while the walk passes
// through a scope, and judge them in `leave_scope`: a scope's findings are
// therefore appended after those of its body, and the module's last of all.
// Reads go into open-addressed name sets, so recording a read allocates
// nothing once a scope's table has grown; messages are built only for names
// that are reported.
#include "unused.h"

#include <optional>
#include <string>

#include "../text/chars.h"
#include "../text/python_source.h"
#include "predicates.h"
#include "report.h"
#include "unvisited_reads.h"

namespace cv {

static constexpr std::string_view ALL_NAME = "__all__";

// A `del` needs the name bound, so it uses it as a read does.
static bool is_read(const Expr& expr) {
  const Name* name = expr.as<Name>();
  return name && (name->ctx == ExprContext::Load || name->ctx == ExprContext::Del);
}

// The text an `__all__` entry names: a string constant's value or a name's id.
static std::optional<std::string_view> listed_name(const Expr& expr) {
  if (const Constant* constant = expr.as<Constant>()) {
    if (constant->value_kind == ConstantKind::Str) return constant->text;
    return std::nullopt;
  }
  if (const Name* name = expr.as<Name>()) return name->id;
  return std::nullopt;
}

void collect_name_list(const Expr& expr, std::vector<std::string_view>& names) {
  if (std::optional<std::string_view> single = listed_name(expr)) {
    names.push_back(*single);
    return;
  }
  // `__all__ = base + [...]`: each operand lists names in turn.
  const BinOp* sum = expr.as<BinOp>();
  if (sum && sum->op == Operator::Add) {
    collect_name_list(*sum->left, names);
    collect_name_list(*sum->right, names);
    return;
  }
  for (const Expr* element : display_elements(expr)) {
    if (std::optional<std::string_view> entry = listed_name(*element)) names.push_back(*entry);
  }
}

// The value of `__all__ = ...` (a single target), `__all__: T = ...` or
// `__all__ += ...`, or null.
static const Expr* all_assignment_value(const Stmt& stmt) {
  if (const Assign* assign = stmt.as<Assign>()) {
    const bool single_all = assign->targets.size() == 1 && is_name(*assign->targets[0], ALL_NAME);
    return single_all ? assign->value : nullptr;
  }
  if (const AnnAssign* assign = stmt.as<AnnAssign>()) {
    return is_name(*assign->target, ALL_NAME) ? assign->value : nullptr;
  }
  if (const AugAssign* assign = stmt.as<AugAssign>()) {
    return is_name(*assign->target, ALL_NAME) ? assign->value : nullptr;
  }
  return nullptr;
}

// The first argument of a statement `__all__.append(...)` or
// `__all__.extend(...)`, or null.
static const Expr* all_extension_argument(const Stmt& stmt) {
  const ExprStmt* statement = stmt.as<ExprStmt>();
  if (!statement) return nullptr;
  const Call* call = statement->value->as<Call>();
  if (!call || call->args.empty()) return nullptr;
  const Attribute* method = call->func->as<Attribute>();
  if (!method || (method->attr != "append" && method->attr != "extend")) return nullptr;
  return is_name(*method->value, ALL_NAME) ? call->args[0] : nullptr;
}

static void collect_exports(const Expr* value, std::vector<std::string_view>& exported) {
  if (value) collect_name_list(*value, exported);
}

// `import a.b.c` binds `a`; an `as` name is bound whole.
static std::string_view module_import_binding(const Alias& alias) {
  const std::string_view bound = alias.asname.value_or(alias.name);
  return bound.substr(0, bound.find('.'));
}

static std::string_view member_import_binding(const Alias& alias) {
  return alias.asname.value_or(alias.name);
}

// Future imports switch on compiler features; they bind nothing to read.
static bool binds_names(const ImportFrom& import) {
  return !(import.module && *import.module == "__future__");
}

// `import a as a` and `from m import y as y` say by convention that the name
// is exported on purpose: such a binding is not judged.
static bool is_re_export(const Alias& alias) {
  return alias.asname && *alias.asname == alias.name;
}

static AssignedName binding(std::string_view name, uint64_t start, uint64_t end,
                            const LineStarts& line_starts) {
  return {name, line_col(start, line_starts), line_col(end, line_starts)};
}

// The end of the identifier that starts at `at`. Measured in the source, not
// from the tree's text: the parser normalizes identifiers (NFKC), which may
// change their length.
static uint64_t name_end(std::string_view source, size_t at) {
  while (at < source.size() && is_identifier_byte(source[at])) ++at;
  return at;
}

// The end of a handler's name, which follows its type and `as`; the type's
// own closing parentheses and comments inside them come first. Where that
// text is not found the finding stays at its start.
static uint64_t handler_name_end(const ExceptHandler& handler, std::string_view source) {
  if (!handler.type) return handler.range.start;
  size_t at = handler.type->range.end;
  while ((at = next_code(source, at)) < source.size() && source[at] == ')') ++at;
  if (source.substr(at, 2) != "as") return handler.range.start;
  return name_end(source, next_code(source, at + 2));
}

// Every plain name a target binds, through starred items and nested
// tuple and list displays; attributes and subscripts bind none.
static void collect_assigned_names(const Expr& target, std::vector<AssignedName>& assigned,
                                   const LineStarts& line_starts) {
  const Expr* bound = &target;
  while (const Starred* starred = bound->as<Starred>()) bound = starred->value;
  if (const Name* name = bound->as<Name>()) {
    assigned.push_back(binding(name->id, name->range.start, name->range.end, line_starts));
    return;
  }
  ExprList elements;
  if (const List* list = bound->as<List>()) elements = list->elts;
  if (const Tuple* tuple = bound->as<Tuple>()) elements = tuple->elts;
  for (const Expr* element : elements) collect_assigned_names(*element, assigned, line_starts);
}

// `self` and `cls` are read implicitly by the method protocol.
static void push_assigned_name(AssignedName entry, std::vector<AssignedName>& assigned) {
  if (entry.name == "self" || entry.name == "cls") return;
  assigned.push_back(entry);
}

static void push_alias_binding(std::string_view name, const Alias& alias,
                               std::vector<AssignedName>& assigned,
                               const LineStarts& line_starts) {
  assigned.push_back(binding(name, alias.range.start, alias.range.end, line_starts));
}

// A function's parameters belong to the scope around it: they are judged
// when that scope closes, against reads that by then include the body's.
// An `arg` runs on over its annotation; the finding covers the name.
static void collect_parameters(const FunctionDef& function, std::vector<AssignedName>& assigned,
                               std::string_view source, const LineStarts& line_starts) {
  if (!function.args) return;
  const Arguments& args = *function.args;
  auto push = [&](const Arg& arg) {
    const uint64_t end = name_end(source, arg.range.start);
    AssignedName entry = binding(arg.arg, arg.range.start, end, line_starts);
    entry.parameter = true;
    push_assigned_name(entry, assigned);
  };
  for_each_parameter(args, push);
}

static void collect_import_bindings(const Stmt& stmt, std::vector<AssignedName>& assigned,
                                    const LineStarts& line_starts) {
  if (const Import* import = stmt.as<Import>()) {
    for (const Alias& alias : import->names) {
      if (is_re_export(alias)) continue;
      push_alias_binding(module_import_binding(alias), alias, assigned, line_starts);
    }
    return;
  }
  const ImportFrom* import = stmt.as<ImportFrom>();
  if (!import || !binds_names(*import)) return;
  for (const Alias& alias : import->names) {
    if (alias.name == "*" || is_re_export(alias)) continue;
    push_alias_binding(member_import_binding(alias), alias, assigned, line_starts);
  }
}

static void collect_handler_names(const Try& statement, std::vector<AssignedName>& assigned,
                                  std::string_view source, const LineStarts& line_starts) {
  for (const ExceptHandler& handler : statement.handlers) {
    if (!handler.name) continue;
    const uint64_t end = handler_name_end(handler, source);
    assigned.push_back(binding(*handler.name, handler.range.start, end, line_starts));
  }
}

static void collect_with_targets(const With& statement, std::vector<AssignedName>& assigned,
                                 const LineStarts& line_starts) {
  for (const WithItem& item : statement.items) {
    if (item.optional_vars) collect_assigned_names(*item.optional_vars, assigned, line_starts);
  }
}

// `@dataclass` or `@dataclass(...)`.
static bool is_dataclass_decorator(const Expr& decorator) {
  const Call* call = decorator.as<Call>();
  return is_name(call ? *call->func : decorator, "dataclass");
}

static bool has_dataclass_decorator(const ClassDef& statement) {
  for (const Expr* decorator : statement.decorator_list) {
    if (is_dataclass_decorator(*decorator)) return true;
  }
  return false;
}

// An augmented assignment reads its target before it binds it.
static void add_augmented_read(const Stmt& stmt, NameSet& reads) {
  const AugAssign* assign = stmt.as<AugAssign>();
  if (!assign) return;
  if (const Name* name = assign->target->as<Name>()) reads.insert(name->id);
}

// An assignment or augmented assignment outside a class body: its `__all__`
// names, then its targets, and an augmented assignment's read.
static void collect_assignment(const Stmt& stmt, ScopeNames<AssignedName>& scopes,
                               const LineStarts& line_starts) {
  collect_exports(all_assignment_value(stmt), scopes.exported);
  std::vector<AssignedName>& assigned = scopes.current.bindings;
  if (const Assign* assign = stmt.as<Assign>()) {
    for (const Expr* target : assign->targets) {
      collect_assigned_names(*target, assigned, line_starts);
    }
    return;
  }
  const AugAssign* assign = stmt.as<AugAssign>();
  if (!assign) return;
  collect_assigned_names(*assign->target, assigned, line_starts);
  add_augmented_read(stmt, scopes.current.reads);
}

bool has_parameter(const Arguments& parameters, std::string_view name) noexcept {
  bool found = false;
  for_each_parameter(parameters, [&found, name](const Arg& arg) { found = found || arg.arg == name; });
  return found;
}

// A `global` or `nonlocal` statement: its names are bound in another scope.
template <class Binding>
static void collect_declarations(const Stmt& stmt, ScopeNames<Binding>& scopes) {
  if (const Global* global = stmt.as<Global>()) scopes.declare(global->names, true);
  if (const Nonlocal* nonlocal = stmt.as<Nonlocal>()) scopes.declare(nonlocal->names, false);
}

// ---------------------------------------------------------------------------

// Flags a name that a scope binds and that neither it nor a scope nested in it
// ever reads: dead code, or a typo for the name read instead.
void UnusedVariable::enter_scope() { scopes.enter(); }

void UnusedVariable::leave_scope(Findings& findings) {
  if (dataclass_depth != 0) --dataclass_depth;
  scopes.leave([&findings](const AssignedName& entry) {
    if (entry.name.starts_with('_')) return;
    findings.push_back(make_finding_at(CODE, fill(UNUSED_VARIABLE_MESSAGE, {entry.name}),
                                       entry.start, entry.end));
  });
}

void UnusedVariable::check_stmt(const Stmt& stmt, std::string_view source,
                                const LineStarts& line_starts, Findings& /*findings*/) {
  std::vector<AssignedName>& assigned = scopes.current.bindings;
  add_unvisited_reads(stmt, scopes.current.reads);
  // Class attributes are read through instances, which this rule cannot see.
  const bool in_class_body = scopes.in_class_body();
  switch (stmt.kind) {
    case StmtKind::Assign:
    case StmtKind::AugAssign:
      if (!in_class_body) collect_assignment(stmt, scopes, line_starts);
      return;
    case StmtKind::AnnAssign:
      if (in_class_body) return;
      collect_exports(all_assignment_value(stmt), scopes.exported);
      if (dataclass_depth != 0) return;
      collect_assigned_names(*stmt.as<AnnAssign>()->target, assigned, line_starts);
      return;
    case StmtKind::For:
    case StmtKind::AsyncFor:
      collect_assigned_names(*stmt.as<For>()->target, assigned, line_starts);
      return;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      collect_with_targets(*stmt.as<With>(), assigned, line_starts);
      return;
    case StmtKind::Try:
    case StmtKind::TryStar:
      collect_handler_names(*stmt.as<Try>(), assigned, source, line_starts);
      return;
    case StmtKind::Import:
    case StmtKind::ImportFrom:
      collect_import_bindings(stmt, assigned, line_starts);
      return;
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      collect_parameters(*stmt.as<FunctionDef>(), assigned, source, line_starts);
      scopes.pending_parameters = stmt.as<FunctionDef>()->args;
      return;
    case StmtKind::ClassDef:
      scopes.pending_is_class = true;
      if (has_dataclass_decorator(*stmt.as<ClassDef>())) ++dataclass_depth;
      return;
    case StmtKind::Expr:
      collect_exports(all_extension_argument(stmt), scopes.exported);
      return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
      collect_declarations(stmt, scopes);
      return;
    case StmtKind::Return: case StmtKind::Delete: case StmtKind::TypeAlias:
    case StmtKind::While: case StmtKind::If: case StmtKind::Match: case StmtKind::Raise:
    case StmtKind::Assert: case StmtKind::Pass: case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

void UnusedVariable::check_expr(const Expr& expr, std::string_view /*source*/,
                                const LineStarts& /*line_starts*/, Findings& /*findings*/) {
  if (is_read(expr)) scopes.current.reads.insert(expr.as<Name>()->id);
  add_unvisited_reads(expr, scopes.current.reads);
}

// Flags an import whose bound name is never read in its scope or the scopes
// nested in it: a needless load cost and a misleading dependency.
void UnusedImport::enter_scope() { scopes.enter(); }

void UnusedImport::leave_scope(Findings& findings) {
  scopes.leave([&findings](const ImportRecord& record) {
    findings.push_back(make_finding_at(CODE, fill(UNUSED_IMPORT_MESSAGE, {record.name}),
                                       record.start, record.end));
  });
}

void UnusedImport::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                              const LineStarts& line_starts, Findings& /*findings*/) {
  add_unvisited_reads(stmt, scopes.current.reads);
  add_augmented_read(stmt, scopes.current.reads);
  collect_exports(all_assignment_value(stmt), scopes.exported);
  collect_exports(all_extension_argument(stmt), scopes.exported);
  collect_declarations(stmt, scopes);
  if (stmt.as<ClassDef>()) scopes.pending_is_class = true;
  auto record = [&](std::string_view bound, std::string_view full, const Alias& alias) {
    if (is_re_export(alias)) return;
    scopes.current.bindings.push_back({bound, full, line_col(alias.range.start, line_starts),
                                       line_col(alias.range.end, line_starts)});
  };
  if (const Import* import = stmt.as<Import>()) {
    for (const Alias& alias : import->names) {
      record(module_import_binding(alias), alias.name, alias);
    }
    return;
  }
  const ImportFrom* import = stmt.as<ImportFrom>();
  if (!import || !binds_names(*import)) return;
  for (const Alias& alias : import->names) {
    if (alias.name == "*") continue;
    record(member_import_binding(alias), member_import_binding(alias), alias);
  }
}

void UnusedImport::check_expr(const Expr& expr, std::string_view /*source*/,
                              const LineStarts& /*line_starts*/, Findings& /*findings*/) {
  if (is_read(expr)) scopes.current.reads.insert(expr.as<Name>()->id);
  add_unvisited_reads(expr, scopes.current.reads);
}

// Flags a function that has both a bare `return` and a `return <value>`: its
// callers get None on some paths without the code saying so.
void InconsistentReturn::enter_scope() {
  flags.enter(ReturnFlags{false, false, pending_def});
  pending_def = LineCol{};
}

void InconsistentReturn::leave_scope(Findings& findings) {
  const ReturnFlags& current = flags.current;
  if (current.has_value_return && current.has_bare_return) {
    findings.push_back(make_finding_at(CODE, std::string(INCONSISTENT_RETURN_MESSAGE),
                                       current.def_position, current.def_position));
  }
  // A nested function's returns do not count for the one around it.
  flags.leave();
}

void InconsistentReturn::check_stmt(const Stmt& stmt, std::string_view /*source*/,
                                    const LineStarts& line_starts, Findings& /*findings*/) {
  if (const Return* ret = stmt.as<Return>()) {
    (ret->value ? flags.current.has_value_return : flags.current.has_bare_return) = true;
    return;
  }
  // The body checked next is this statement's, so its findings belong here.
  if (stmt.as<FunctionDef>() || stmt.as<ClassDef>()) {
    pending_def = line_col(stmt.range.start, line_starts);
  }
}

}  // namespace cv
