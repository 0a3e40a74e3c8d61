// Unused names and return consistency: rules that gather facts over a whole
// scope (module, function or class body) and judge them when it closes. The
// two name rules keep, per open scope, what it binds and what it reads; a
// closing scope hands its reads up to the scope around it, and names listed in
// `__all__` count as read. A binding of a name the scope declares `nonlocal`
// belongs to the function that owns the name and is judged there; one declared
// `global` is not judged.
// Reads come from the walk and from the parts it skips (unvisited_reads.h).
// Their findings span the binding's name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "../analyze/rule.h"
#include "name_set.h"

namespace cv {

// Appends the names an `__all__` value lists: a string constant, a name, the
// strings and names of a list or tuple display (other elements are skipped
// unread), or those of each operand of a `+` of such values. Any other
// expression adds nothing.
void collect_name_list(const Expr& expr, std::vector<std::string_view>& names);

// A name bound in a scope: where its binding starts and where the bound name
// ends (a handler's name stands after its type, the finding starts at
// `except`). A parameter is held by the scope around its function.
struct AssignedName {
  std::string_view name;
  LineCol start;
  LineCol end;
  bool parameter = false;
};

// Whether `name` is one of the parameters of `parameters`.
bool has_parameter(const Arguments& parameters, std::string_view name) noexcept;

// A `global` or `nonlocal` declaration of one name.
struct Declaration {
  std::string_view name;
  bool global;
};

// What one open scope has bound and read so far.
template <class Binding>
struct NameScope {
  std::vector<Binding> bindings;  // in the order they were registered
  // Bindings of nested functions through `nonlocal`, judged here only when
  // this function binds the name itself.
  std::vector<Binding> forwarded;
  NameSet reads;  // read here or in a closed nested scope
  std::vector<Declaration> declarations;
  const Arguments* parameters = nullptr;  // of the function whose body this is
  bool is_class = false;
};

// The scopes of one name rule: the current one and those around it. The
// driver opens a scope before the module's, so while a function is open the
// module's scope is the second saved one.
template <class Binding>
struct ScopeNames {
  NameScope<Binding> current;
  std::vector<NameScope<Binding>> saved;  // one per enclosing scope
  std::vector<std::string_view> exported;  // from `__all__`, read when the scope closes
  bool pending_is_class = false;           // set by a class statement, taken by its body
  const Arguments* pending_parameters = nullptr;  // set by a def, taken by its body

  void enter() {
    saved.push_back(std::move(current));
    current = NameScope<Binding>{};
    current.is_class = std::exchange(pending_is_class, false);
    current.parameters = std::exchange(pending_parameters, nullptr);
  }

  bool in_class_body() const noexcept { return current.is_class; }

  void declare(std::span<const std::string_view> names, bool global) {
    for (const std::string_view name : names) current.declarations.push_back({name, global});
  }

  // Hands each binding that nothing read to `report`, sends those of names
  // declared `nonlocal` on towards the function that owns them, and restores
  // the scope around, which from now on holds this one's reads too. A binding
  // through a `global` declaration writes module state on purpose, for other
  // functions and importers to read, so it is not judged.
  template <class Report>
  void leave(Report&& report) {
    for (const std::string_view name : exported) current.reads.insert(name);
    exported.clear();
    for (const Binding& binding : current.bindings) {
      const Declaration* declaration = declaration_of(binding);
      if (declaration == nullptr) {
        if (!current.reads.contains(binding.name)) report(binding);
      } else if (!declaration->global) {
        forward(binding);
      }
    }
    // As Python resolves `nonlocal`: the nearest function around that binds
    // the name owns it; one that only reads it or declares it `nonlocal`
    // itself passes it on. Reads gather outwards, so judging further out
    // never reports what a nearer owner would have kept.
    for (const Binding& binding : current.forwarded) {
      const Declaration* declaration = declared(binding.name);
      if (declaration != nullptr && declaration->global) continue;
      if (declaration == nullptr && binds_itself(binding.name)) {
        if (!current.reads.contains(binding.name)) report(binding);
      } else {
        forward(binding);
      }
    }
    if (saved.empty()) return;
    NameScope<Binding>& outer = saved.back();
    outer.reads.merge(current.reads);
    current = std::move(outer);
    saved.pop_back();
  }

 private:
  static bool is_parameter(const AssignedName& binding) noexcept { return binding.parameter; }
  template <class Other>
  static bool is_parameter(const Other& /*binding*/) noexcept { return false; }

  // The declaration that sends `binding` out of a function's scope, if any.
  // A nested function's parameter shares only its name with a declaration; at
  // module level a `global` declaration changes nothing.
  const Declaration* declaration_of(const Binding& binding) const {
    if (is_parameter(binding) || saved.size() < 2) return nullptr;
    return declared(binding.name);
  }

  const Declaration* declared(std::string_view name) const {
    for (const Declaration& declaration : current.declarations) {
      if (declaration.name == name) return &declaration;
    }
    return nullptr;
  }

  // Whether the current function binds `name`: as a parameter of its own or
  // by a binding of its body (a nested function's parameters are held here
  // too, and do not count).
  bool binds_itself(std::string_view name) const {
    if (current.parameters && has_parameter(*current.parameters, name)) return true;
    for (const Binding& binding : current.bindings) {
      if (binding.name == name && !is_parameter(binding)) return true;
    }
    return false;
  }

  void forward(const Binding& binding) {
    if (NameScope<Binding>* owner = enclosing_function_scope()) owner->forwarded.push_back(binding);
  }

  // A `nonlocal` name lives in the nearest function around, past class bodies.
  NameScope<Binding>* enclosing_function_scope() {
    for (size_t at = saved.size(); at > 1; --at) {
      if (!saved[at - 1].is_class) return &saved[at - 1];
    }
    return nullptr;
  }
};

inline constexpr std::string_view UNUSED_VARIABLE_MESSAGE =
    "Variable '{}' is assigned but never used";

struct UnusedVariable final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV001";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign, AugAssign, AnnAssign, For, With, Try, Import, ImportFrom, FunctionDef, ClassDef, ExprStmt, Match, TypeAlias, Global, Nonlocal>();
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Name, Lambda, Call>();

  ScopeNames<AssignedName> scopes;
  uint64_t dataclass_depth = 0;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

// One name an import statement binds, with the range of its alias (the
// imported name and its `as` name).
struct ImportRecord {
  std::string_view name;       // the name bound
  std::string_view full_name;  // as written; the report names the bound name
  LineCol start;
  LineCol end;
};

inline constexpr std::string_view UNUSED_IMPORT_MESSAGE = "Import '{}' is unused";

struct UnusedImport final : StatementAndExpressionRule {
  static constexpr std::string_view CODE = "CPV096";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Assign, AugAssign, ExprStmt, Import, ImportFrom, FunctionDef, ClassDef, TypeAlias, AnnAssign, Try, Match, Global, Nonlocal>();
  static constexpr ExprKinds EXPR_KINDS = expr_kinds_of<Name, Lambda, Call>();

  ScopeNames<ImportRecord> scopes;

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
  void check_expr(const Expr& expr, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

inline constexpr std::string_view INCONSISTENT_RETURN_MESSAGE =
    "Inconsistent return statements: mix of bare 'return' and 'return <value>' in the same "
    "function";

// The returns seen in one scope, and where that scope is reported.
struct ReturnFlags {
  bool has_value_return = false;
  bool has_bare_return = false;
  LineCol def_position;  // the statement that opened the scope; line 0, column 0 for the module
};

struct InconsistentReturn final : StatementRule {
  static constexpr std::string_view CODE = "CPV105";
  static constexpr StmtKinds STMT_KINDS = stmt_kinds_of<Return, FunctionDef, ClassDef>();

  ScopeSaved<ReturnFlags> flags;
  LineCol pending_def;  // the `def` or `class` just checked, whose body opens next

  void enter_scope() override;
  void leave_scope(Findings& findings) override;
  void check_stmt(const Stmt& stmt, std::string_view source, const LineStarts& line_starts,
                  Findings& findings) override;
};

}  // namespace cv
