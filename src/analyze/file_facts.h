// Facts about a whole file that some fixes rest on: the built-in names the
// file binds for itself (gathered while the tree is built) and the classes
// that define their own keys(). A rule sees one node at a time; the driver
// asks here once per fix that needs it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "rule.h"
#include "tree.h"

namespace cv {

// Whether the class body binds `name` itself: a def, a class or an assignment
// directly in it, or in the blocks of its if, try and with statements.
bool class_body_binds(const ClassDef& class_def, std::string_view name) noexcept;

class FileFacts {
 public:
  explicit FileFacts(const Module& module) noexcept : module_(module) {}

  // Whether nothing in the file contradicts what `fix` takes for granted.
  bool confirm(const Fix& fix);

 private:
  struct ClassSpan {
    SourceRange range;
    bool defines_keys;
  };
  bool innermost_class_defines_keys(uint64_t offset);

  const Module& module_;
  std::optional<std::vector<ClassSpan>> classes_;  // listed on first need
};

}  // namespace cv
