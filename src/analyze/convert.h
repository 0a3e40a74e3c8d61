// Parsing: the interpreter's parser turns the source into AST objects, which
// are converted once into the tree of tree.h and then released.
#pragma once

#include <memory>
#include <memory_resource>
#include <string_view>

#include "../error.h"
#include "tree.h"

namespace cv {

// A parsed module. Every node, list and text of the tree lives in `arena`
// and is released with it, without walking the tree.
class Tree {
 public:
  explicit Tree(size_t size_hint) : arena_(size_hint) {}
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::pmr::monotonic_buffer_resource& arena() noexcept { return arena_; }

  Module module;

 private:
  std::pmr::monotonic_buffer_resource arena_;
};

// Parses `source` as a module with the Python 3.12 grammar. A source that
// does not parse (syntax error, null byte, nesting too deep for the parser)
// gives a null tree; other interpreter errors (KeyboardInterrupt, an
// exhausted stack here) are returned as errors.
Result<std::unique_ptr<Tree>> parse_module(std::string_view source);

}  // namespace cv
