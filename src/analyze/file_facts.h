// Facts about a whole file that some fixes rest on: the built-in names the
// file binds for itself (gathered while the tree is built), the classes whose
// instances iterate their keys as a dict does, and how a name read at one
// place is bound by its scope. A rule sees one node at a time; the driver
// asks here once per fix that needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rule.h"
#include "tree.h"

namespace cv {

// Whether the class body binds `name` itself: a def, a class or an assignment
// directly in it, or in the blocks of its if, try and with statements.
bool class_body_binds(const ClassDef& class_def, std::string_view name) noexcept;

// A scope that a read can stand in: the module, a def, a class body, a
// lambda or a comprehension. Exactly one of the pointers is set, none for the
// module.
struct ScopeNode {
  const Stmt* stmt = nullptr;  // a FunctionDef or ClassDef
  const Expr* expr = nullptr;  // a Lambda or a comprehension
};

// What binds one name within the parts searched, each way counted apart.
struct NameBindings {
  uint32_t list_values = 0;  // `n = [...]`, `n = [... for ...]`, `n = list(...)`
  uint32_t dict_values = 0;  // `n = {...: ...}`, `n = {...: ... for ...}`, `n = dict(...)`
  uint32_t other = 0;        // any other binding: a parameter, a loop, an import, `:=`...
  uint32_t typing_imports = 0;  // `from typing import n`, or the same from typing_extensions
  uint32_t star_imports = 0;    // `from m import *`, which may bind it
  uint32_t typing_star_imports = 0;      // those of them from typing or typing_extensions
  std::vector<const ClassDef*> classes;  // class statements binding it
  bool parameter = false;   // a parameter of the scope's own function
  bool kwargs = false;      // its `**` parameter
  bool calls_list = false;  // some value above is a `list(...)` call
  bool calls_dict = false;  // some value above is a `dict(...)` call
  bool global = false;      // declared `global`
  bool nonlocal = false;    // declared `nonlocal`

  bool binds() const noexcept {
    return list_values + dict_values + other + typing_imports != 0 || kwargs || !classes.empty();
  }
};

class FileFacts {
 public:
  FileFacts(const Module& module, std::string_view source) noexcept
      : module_(module), source_(source) {}

  // Whether nothing in the file contradicts what `fix` takes for granted.
  bool confirm(const Fix& fix);

 private:
  bool is_own_keys_receiver(uint32_t at);
  bool iterates_keys_as_dict(const ClassDef& class_def, uint32_t depth);
  bool is_plain_base(const Expr& base, uint32_t depth);
  bool is_unshared(std::string_view name, uint32_t at);
  bool is_surely(NamePremise premise, std::string_view name, uint32_t at);
  bool comes_from_typing(std::string_view name);

  // The scopes around offset `at`, the module first.
  std::vector<ScopeNode> scopes_around(uint32_t at) const;
  // How `scope` binds `name` in its own parts; with `nested`, also in the
  // scopes inside it.
  NameBindings bindings_in(ScopeNode scope, std::string_view name, bool nested) const;

  const Module& module_;
  std::string_view source_;
  std::optional<std::vector<const ClassDef*>> classes_;  // listed on first need
  std::vector<std::pair<const ClassDef*, bool>> class_verdicts_;
  // A file may hold many annotations naming the same few typing names.
  std::vector<std::pair<std::string_view, bool>> typing_verdicts_;
};

}  // namespace cv
