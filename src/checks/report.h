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

// Where the fix of `finding` drops a `.keys()` called on `receiver`: marks it
// as resting on the class's keys when the receiver is self, cls or super().
void note_keys_receiver(Finding& finding, const Expr& receiver) noexcept;

}  // namespace cv
