// Searching statements and expressions for a use of a name, as the loop
// rules ask whether a loop variable is read.
#pragma once

#include <string_view>

#include "../analyze/tree.h"

namespace cv {

// Whether a `Name` with id `name` occurs in the searched parts of `stmt` or
// `expr`: every expression and nested body, but not the targets of loops and
// comprehensions, parameter names, attribute names or handler names. An
// import counts when it binds `name`; a match pattern (which the tree does
// not keep) counts when its text holds `name` as a word. Both walk an
// explicit work list, so deeply nested input cannot exhaust the stack.
bool stmt_mentions_name(const Stmt& stmt, std::string_view name, std::string_view source);
bool expr_mentions_name(const Expr& expr, std::string_view name);

// Whether `body` reads the names of its scope by their text at run time,
// where no search of the code can see it: it calls locals(), vars() without
// an argument, eval or exec. Nested scopes count too, since a comprehension
// shares the locals of the function around it.
bool reads_names_at_run_time(StmtList body);

}  // namespace cv
