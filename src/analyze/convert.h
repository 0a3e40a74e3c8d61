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

namespace ast_conversion {
struct AstNames;
}

// What parsing reuses within one interpreter, made when the module is
// executed so that no analysis imports anything: the node types of the
// interpreter's `_ast` module with the interned field names, and the
// warnings context that keeps the parser's warnings from the host.
struct ParseState {
  ParseState();
  ~ParseState();
  std::unique_ptr<ast_conversion::AstNames> names;
  Ref warnings_context;  // the warnings machinery's context variable
  Ref context_type;      // the machinery's class of the variable's values
  Ref ignore_all;        // the filter entry that matches every warning
};

Result<std::unique_ptr<ParseState>> make_parse_state();
int traverse_parse_state(const ParseState& state, visitproc visit, void* arg);

// Parses `source` as a module with the Python 3.12 grammar. A source with a
// syntax or lexical error (a null byte included) gives a null tree. When
// the parser runs out of stack or recursion budget the result is a
// RecursionError: a valid source must never look like one that does not
// parse. Other interpreter errors (KeyboardInterrupt) are returned as they
// are. The host's warning filters neither see nor change anything.
Result<std::unique_ptr<Tree>> parse_module(const ParseState& state, std::string_view source);

}  // namespace cv
