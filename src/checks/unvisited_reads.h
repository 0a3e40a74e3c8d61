// The names a module reads where the walker offers nothing to the rules:
// parameter defaults and annotations, handler types, match patterns and
// guards, type parameters and the value of a `type` statement; and the
// identifiers written inside strings that hold type expressions (annotations,
// the type arguments of `cast` and `TypeVar`, the subscripts of a value
// annotated `TypeAlias`), which the tree holds only as text. The unused-name
// rules add them to the reads the walker shows them, so that a name read only
// there is not called unused. Other rules keep seeing just what the walker
// offers.
#pragma once

#include "../analyze/tree.h"
#include "name_set.h"

namespace cv {

// Adds every name that `stmt` itself reads in the parts the walker skips, and
// the identifiers inside the string annotations of all its annotations, the
// walked ones too (a function's return annotation, an annotated assignment's
// annotation). Nested statements are left to their own calls; the names are
// views into the tree.
void add_unvisited_reads(const Stmt& stmt, NameSet& reads);

// The same for an expression: a lambda's parameter defaults, and the type
// strings of a call of `cast` or `TypeVar`.
void add_unvisited_reads(const Expr& expr, NameSet& reads);

}  // namespace cv
