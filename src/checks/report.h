// Building and appending findings: message templates and whole-node fixes.
// Shared by every rule family; texts are built only when a rule reports.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../analyze/rule.h"

namespace cv {

// The template with each `{}` filled, in order, by one of `parts`; a `{}`
// beyond the parts stays as written.
std::string fill(std::string_view text_template, std::initializer_list<std::string_view> parts);

// The texts in order with `separator` between them.
std::string joined(const std::vector<std::string>& texts, std::string_view separator);

// Appends a finding at `range` whose fix replaces [start, end) by `replacement`.
// `builtins` are the built-ins the fix relies on: a bare callee it recognised
// or a name its replacement calls (Fix::builtins).
void report_with_fix(Findings& findings, std::string_view code, std::string message,
                     SourceRange range, const LineStarts& line_starts, std::string replacement,
                     uint64_t start, uint64_t end, BuiltinSet builtins = {});

// Appends a finding at `range` whose fix replaces that whole range.
void report_replacing(Findings& findings, std::string_view code, std::string message,
                      SourceRange range, const LineStarts& line_starts, std::string replacement,
                      BuiltinSet builtins = {});

// As report_replacing; without a replacement the finding has no fix.
void report_replacing_if(Findings& findings, std::string_view code, std::string message,
                         SourceRange range, const LineStarts& line_starts,
                         std::optional<std::string> replacement, BuiltinSet builtins = {});

// Where the fix of `finding` drops a `.keys()` called on `receiver`: takes it
// back for super(), marks it as resting on the class's keys for self or cls,
// and on a receiver that surely holds a dict for anything else.
void note_keys_receiver(Finding& finding, const Expr& receiver) noexcept;

// Marks `fix` as resting on `premise` about `expr` (for TYPED and UNSHARED,
// with the types it relies on).
void set_premise(Fix& fix, Premise premise, const Expr& expr, TypeSet types = {}) noexcept;

// The same for the fix of the last finding, when it has one.
void note_premise(Findings& findings, Premise premise, const Expr& expr,
                  TypeSet types = {}) noexcept;

// The fix of the last finding holds only where `expr` is surely one of `types`.
inline void note_type(Findings& findings, const Expr& expr, TypeSet types) noexcept {
  note_premise(findings, Premise::TYPED, expr, types);
}

// The text that replaces a whole elif `branch` by `statement` while the
// earlier branches of its chain still fall through: `else:`, then the
// statement on a line of its own, indented as the branch's body is (one step
// deeper than the keyword where the body shares the elif's line).
std::string elif_as_else(const If& branch, std::string_view statement, std::string_view source);

}  // namespace cv
