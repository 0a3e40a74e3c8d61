// Message templates and fix-carrying findings.
#include "report.h"

#include <utility>

#include "../text/chars.h"
#include "../text/python_source.h"
#include "predicates.h"

namespace cv {

// Reserves the template's size plus every part's size; each filled `{}` drops its two braces, so
// the result never grows past that. Example: fill("a {} b {}", {"x"}) gives "a x b {}", because
// the second `{}` has no part left.
std::string fill(std::string_view text_template, std::initializer_list<std::string_view> parts) {
  size_t size = text_template.size();
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  const std::string_view* next = parts.begin();
  for (size_t at = 0; at < text_template.size(); ++at) {
    if (next != parts.end() && text_template.compare(at, 2, "{}") == 0) {
      out.append(*next++);
      // Skips the `}` of the pair; the loop's own increment then moves past it.
      ++at;
      continue;
    }
    out += text_template[at];
  }
  return out;
}

// An empty list gives an empty string, and a single text gets no separator.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(texts[i]);
  }
  return out;
}

void report_with_fix(Findings& findings, std::string_view code, std::string message,
                     SourceRange range, const LineStarts& line_starts, std::string replacement,
                     uint64_t start, uint64_t end, BuiltinSet builtins) {
  Finding finding = make_finding(code, std::move(message), range, line_starts);
  // The fix's [start, end) may be narrower or wider than the range the finding points at.
  finding.fix = Fix{std::move(replacement), start, end, builtins};
  findings.push_back(std::move(finding));
}

void report_replacing(Findings& findings, std::string_view code, std::string message,
                      SourceRange range, const LineStarts& line_starts, std::string replacement,
                      BuiltinSet builtins) {
  report_with_fix(findings, code, std::move(message), range, line_starts, std::move(replacement),
                  range.start, range.end, builtins);
}

void report_replacing_if(Findings& findings, std::string_view code, std::string message,
                         SourceRange range, const LineStarts& line_starts,
                         std::optional<std::string> replacement, BuiltinSet builtins) {
  if (!replacement) {
    findings.push_back(make_finding(code, std::move(message), range, line_starts));
    return;
  }
  report_replacing(findings, code, std::move(message), range, line_starts,
                   std::move(*replacement), builtins);
}

// A `super()` object is not iterable at all, self or cls iterate what their
// class says, and any other mapping may iterate something else than its keys.
void note_keys_receiver(Finding& finding, const Expr& receiver) noexcept {
  // A finding without a fix has nothing to qualify, so it is left as it is.
  if (!finding.fix) return;
  const Call* call = receiver.as<Call>();
  if (call && is_name(*call->func, "super")) {
    // The finding stays, but it loses its fix.
    finding.fix.reset();
    return;
  }
  if (is_name(receiver, "self") || is_name(receiver, "cls")) {
    set_premise(*finding.fix, Premise::OWN_KEYS, receiver);
  } else {
    set_premise(*finding.fix, Premise::TYPED, receiver, TypeSet::DICT);
  }
}

void set_premise(Fix& fix, Premise premise, const Expr& expr, TypeSet types) noexcept {
  fix.premise = premise;
  fix.premise_types = types;
  fix.premise_expr = &expr;
}

void note_premise(Findings& findings, Premise premise, const Expr& expr, TypeSet types) noexcept {
  // Reads the last finding, so at least one must already be appended.
  if (findings.back().fix) set_premise(*findings.back().fix, premise, expr, types);
}

// The line break that ends the line holding `at`, as the file writes it.
static std::string_view line_break_after(std::string_view source, size_t at) noexcept {
  const size_t end = line_end_of(source, at);
  // At the end of the source there is no break to copy, so "\n" is used.
  if (end == source.size()) return "\n";
  // Copies the break bytes that follow the line's end, so a file that writes "\r\n" keeps writing
  // "\r\n".
  return source.substr(end, after_line_break(source, end) - end);
}

std::string elif_as_else(const If& branch, std::string_view statement, std::string_view source) {
  const size_t keyword = branch.range.start;
  const size_t keyword_line = line_start_of(source, keyword);
  const std::string_view keyword_indent = source.substr(keyword_line, keyword - keyword_line);
  // Reads the body's first statement, so the branch must have one.
  const size_t body = branch.body.front()->range.start;
  const size_t body_line = line_start_of(source, body);
  const std::string_view body_indent = source.substr(body_line, body - body_line);
  std::string out("else:");
  out.append(line_break_after(source, keyword));
  // Reuses the body's indent only when the body starts on a later line and its leading text is all
  // blank. Example: "    elif x: return 1" shares the keyword's line, so it becomes "else:", a
  // break, then "    " plus four spaces and "return 1".
  if (body_line > keyword_line && is_blank_text(body_indent)) {
    out.append(body_indent);
  } else {
    // Adds one step deeper than the keyword: a tab when the keyword's indent ends in one, else
    // four spaces.
    out.append(keyword_indent).append(keyword_indent.ends_with('\t') ? "\t" : "    ");
  }
  return out.append(statement);
}

}  // namespace cv
