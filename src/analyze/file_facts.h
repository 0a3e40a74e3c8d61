// Facts about a whole file that some fixes rest on: the built-in names the
// file binds for itself, and the classes that define their own keys(). A rule
// sees one node at a time; the driver gathers these once, and only for a file
// where a fix needs them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "builtin_set.h"
#include "rule.h"
#include "tree.h"

namespace cv {

// Whether the class body binds `name` itself: a def, a class or an assignment
// directly in it, or in the blocks of its if, try and with statements.
bool class_body_binds(const ClassDef& class_def, std::string_view name) noexcept;

class FileFacts {
 public:
  static FileFacts of(const Module& module, std::string_view source);

  // Whether nothing in the file contradicts what `fix` takes for granted.
  bool confirm(const Fix& fix) const noexcept;

 private:
  struct ClassSpan {
    SourceRange range;
    bool defines_keys;
  };
  bool innermost_class_defines_keys(uint64_t offset) const noexcept;

  // Every built-in name that some binding in the file may rebind: an
  // assignment, a def, a class, a parameter, an import, a handler or pattern
  // name; a wildcard import may bind any of them.
  BuiltinSet bound_builtins_;
  std::vector<ClassSpan> classes_;  // in the order the walk meets them
};

// Whether `fix` takes anything for granted that FileFacts must confirm.
inline bool has_premises(const Fix& fix) noexcept {
  return !fix.builtins.empty() || fix.drops_own_keys_call;
}

}  // namespace cv
