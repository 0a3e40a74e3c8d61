// Facts about a whole file that some fixes rest on: the built-in names the
// file binds for itself (gathered while the tree is built), how each scope
// binds its names, which built-in type an expression surely holds, whether a
// name is surely bound where it is read, and the classes whose instances
// iterate their keys as a dict does. A rule sees one
// node at a time; the driver asks here for each fix that needs it, and each
// scope's bindings are read once, on the first question about them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rule.h"
#include "tree.h"

namespace cv {

// A scope that a read can stand in: the module, a def, a class body, a
// lambda or a comprehension. Exactly one of the pointers is set, none for the
// module.
struct ScopeNode {
  const Stmt* stmt = nullptr;  // a FunctionDef or ClassDef
  const Expr* expr = nullptr;  // a Lambda or a comprehension
};

// What binds one name within the parts searched, each way counted apart
// (the whole-file searches for typing names and class bases).
struct NameBindings {
  uint32_t other = 0;           // any binding but those below
  uint32_t typing_imports = 0;  // `from typing import n`, or the same from typing_extensions
  uint32_t star_imports = 0;    // `from m import *`, which may bind it
  uint32_t typing_star_imports = 0;      // those of them from typing or typing_extensions
  uint32_t module_imports = 0;  // those of `other` that bind it to the module of its own name
  std::vector<const ClassDef*> classes;  // class statements binding it

  bool binds() const noexcept { return other + typing_imports != 0 || !classes.empty(); }
};

// How one scope binds one name.
struct ScopeName {
  // What may give it a type: the value of a plain or annotated assignment,
  // the annotation of a parameter or an annotated name (with its default or
  // value, which must agree).
  struct Source {
    const Expr* value = nullptr;
    const Expr* annotation = nullptr;
  };
  std::vector<Source> sources;
  TypeSet declared;     // `*args` is a tuple, `**kwargs` a dict
  uint32_t other = 0;   // bindings that show no type: loops, imports, `:=`, defs...
  bool parameter = false;
  bool class_def = false;  // a class statement binds it
  bool global = false;     // declared `global`
  bool nonlocal = false;   // declared `nonlocal`
  bool captures_read = false;  // the scope's match patterns were searched for it

  // The type its bindings give, once worked out.
  enum class State : uint8_t { OPEN, RESOLVING, DONE };
  State state = State::OPEN;
  TypeSet type;

  bool binds() const noexcept {
    return !sources.empty() || !declared.empty() || other != 0 || class_def || parameter;
  }
};

// Every name one scope binds or declares, read in one pass over its own
// parts (not the bodies of the scopes inside it).
struct ScopeNames {
  std::unordered_map<std::string_view, ScopeName> names;
  bool star_import = false;  // `from m import *` may bind any name
  std::vector<const Match*> matches;  // their captures are read by name, on need
};

class FileFacts {
 public:
  FileFacts(const Module& module, std::string_view source) noexcept
      : module_(module), source_(source) {}

  // Whether nothing in the file contradicts what `fix` takes for granted.
  bool confirm(const Fix& fix);

  // Whether `expr`, where it stands, surely holds a value of one of `types`.
  bool is_surely(const Expr& expr, TypeSet types);

  // Whether the innermost scope around offset `at` binds `name` in any way
  // (an assignment, a parameter, a def, an import, a loop...) or declares it
  // global or nonlocal.
  bool scope_binds(uint32_t at, std::string_view name);

 private:
  TypeSet type_of(const Expr& expr, uint32_t depth);
  TypeSet type_of_name(const Name& name, uint32_t depth);
  TypeSet type_of_source(const ScopeName::Source& source, uint32_t depth);
  TypeSet annotation_type(const Expr& annotation);
  bool is_builtin(std::string_view name) const noexcept;

  bool is_own_keys_receiver(uint32_t at);
  bool iterates_keys_as_dict(const ClassDef& class_def, uint32_t depth);
  bool is_plain_base(const Expr& base, uint32_t depth);
  bool is_unshared(const Expr& target, TypeSet immutable);
  bool comes_from_typing(std::string_view name);

  // Reads that see more than one scope, names surely bound where they are
  // read, the module a name is imported as, and the subclasses of a class.
  TypeSet comparison_type(const Compare& compare, uint32_t depth);
  TypeSet type_of_bound(ScopeNode scope, ScopeName& binding, uint32_t depth);
  TypeSet module_type_of(std::string_view name, uint32_t depth);
  bool binds_before(ScopeNode scope, std::string_view name, uint32_t at);
  uint32_t first_binding_end(StmtList block, std::string_view name);
  bool is_bound_at(const Name& name);
  bool reads_bound_early(const Expr& chain);
  bool is_deleted(std::string_view name);
  bool is_imported_module(std::string_view name);
  bool keys_kept_below(const ClassDef& class_def);

  // The scopes around offset `at`, the module first.
  std::vector<ScopeNode> scopes_around(uint32_t at) const;
  ScopeNames& names_of(ScopeNode scope);
  // How `scope` binds `name`; null where it neither binds nor declares it.
  ScopeName* name_in(ScopeNode scope, std::string_view name);
  // The scope a read of `name` at `at` finds it in, and how that scope binds
  // it; none where the file may rebind it from elsewhere (a `nonlocal` or
  // `global` of another scope, a wildcard import).
  std::optional<std::pair<ScopeNode, ScopeName*>> owner_of(std::string_view name, uint32_t at);
  bool declared_within(std::string_view name, SourceRange range, bool nonlocal);
  // How the whole file binds `name`, in any scope.
  NameBindings bindings_in_file(std::string_view name) const;

  const Module& module_;
  std::string_view source_;
  std::unordered_map<const void*, std::unique_ptr<ScopeNames>> scopes_;
  std::vector<ScopeName*> resolving_;  // names whose type is being worked out
  struct Declaration {
    uint32_t at;    // where the statement starts
    bool nonlocal;  // else global
  };
  std::optional<std::unordered_map<std::string_view, std::vector<Declaration>>> declarations_;
  std::vector<std::pair<const ClassDef*, bool>> class_verdicts_;
  // A file may hold many annotations naming the same few typing names.
  std::vector<std::pair<std::string_view, bool>> typing_verdicts_;

  // Which values of an annotation support `|` at run time.
  enum class NameMeaning : uint8_t {
    UNKNOWN,
    UNBOUND,            // nothing in the file binds it: a built-in, or nothing
    TYPING,             // typing's (or typing_extensions') object of that name
    TYPING_OR_UNBOUND,  // not bound but by `from typing import *`
    TYPING_MODULE,      // bound only by `import typing` (or typing_extensions)
    TYPE_CLASS,         // bound only by class statements that make types
    TYPE_ALIAS,         // bound only by module assignments of union members or TypeVar(...)
  };
  bool all_support_union(const Expr& union_expr);
  bool members_support_union(std::vector<const Expr*>& pending, uint32_t depth);
  bool is_union_member(const Expr& member, uint32_t depth);
  bool is_type_alias(std::string_view name, uint32_t bindings, uint32_t depth);
  bool makes_type(const ClassDef& class_def, uint32_t depth);
  NameMeaning meaning_of(std::string_view name, uint32_t depth);
  // One reading of the whole file per name asked about.
  std::unordered_map<std::string_view, NameMeaning> name_meanings_;

  // Whether every binding of the local `name` makes a new list, which no
  // read of it hands to another holder.
  bool binds_fresh_lists(const Name& name);
  bool list_stays_local(const FunctionDef& function, std::string_view name);
  std::vector<std::pair<const ScopeName*, bool>> fresh_list_verdicts_;

  // Receivers whose methods are a standard module's.
  bool is_module(std::string_view name);
  bool is_logger(const Expr& receiver);

  // Where each block first surely binds each name: the end of that statement.
  using FirstBindings = std::unordered_map<std::string_view, uint32_t>;
  std::unordered_map<const void*, FirstBindings> first_bindings_;
  std::optional<std::vector<std::string_view>> deleted_;  // sorted: every name a `del` unbinds
  std::vector<std::pair<std::string_view, bool>> module_verdicts_;
  // The class statements of the file by the names of their bases (the last
  // part of a dotted one).
  using Subclasses = std::unordered_map<std::string_view, std::vector<const ClassDef*>>;
  std::optional<Subclasses> subclasses_;
  std::vector<std::pair<const ClassDef*, bool>> subclass_verdicts_;
};

}  // namespace cv
