// Operator precedence read off the tree: how tightly an expression binds, and
// how tightly the place of each operand demands. Fixes that move or rewrite
// an operand compare the two to decide whether it needs parentheses there.
#pragma once

#include "tree.h"

namespace cv {

// How tightly `expr` binds as written (without parentheses of its own).
Binding binding_of(const Expr& expr) noexcept;

// How tightly a binary operator binds.
Binding binding_of(Operator op) noexcept;

// How tightly an operand must bind to stand bare on `side` of an operator
// of binding `op`: the left side of a left-associative operator takes its
// own level, the right side one tighter; `**` groups to the right and takes a
// unary operand on its right only.
enum class Side : uint8_t { Left, Right };
Binding operand_place(Binding op, Side side) noexcept;

// Records in each direct part of `parent` the binding its place demands and
// what the parent reads of its value. Called once per node while the tree is
// built, before it becomes read-only.
void mark_part_places(const Expr& parent);

// Records that only the truth of `test` is read (`use` is Truth or
// NegatedTruth), and so of the `and`/`or` operands and conditional branches
// whose value `test` hands on. Called for the tests of statements and, by
// mark_part_places, for those of expressions.
void mark_truth_test(const Expr* test, ValueUse use = ValueUse::Truth);

}  // namespace cv
