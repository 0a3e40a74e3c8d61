// Scanners over Python source bytes; see the header for what each finds.
#include "python_source.h"

#include "chars.h"
#include "unicode.h"

namespace cv {

static constexpr size_t NOT_FOUND = std::string_view::npos;

// Walks back until the byte before `at` is a line break or `at` reaches 0, so a line's first byte
// maps to itself.
size_t line_start_of(std::string_view source, size_t at) noexcept {
  while (at > 0 && !is_line_break(source[at - 1])) --at;
  return at;
}

size_t line_end_of(std::string_view source, size_t at) noexcept {
  while (at < source.size() && !is_line_break(source[at])) ++at;
  return at;
}

// `at` is expected to point at a line break; a CRLF pair counts as one break, so "\r\n" gives at +
// 2, and a position at or past the end gives the text's size.
size_t after_line_break(std::string_view source, size_t at) noexcept {
  if (at >= source.size()) return source.size();
  return source.substr(at, 2) == "\r\n" ? at + 2 : at + 1;
}

// A backslash followed by a line break joins two lines; the length counts the backslash and the
// whole break, so "\\\n" gives 2 and "\\\r\n" gives 3, and anything else gives 0.
size_t continuation_length(std::string_view source, size_t at) noexcept {
  if (at + 1 >= source.size() || source[at] != '\\' || !is_line_break(source[at + 1])) return 0;
  return after_line_break(source, at + 1) - at;
}

// Stops at the first byte that is neither a blank nor the start of a continuation, so a plain line
// break ends the skip.
size_t skip_blanks(std::string_view source, size_t at) noexcept {
  while (at < source.size()) {
    if (is_blank(source[at])) {
      ++at;
      continue;
    }
    const size_t continuation = continuation_length(source, at);
    if (continuation == 0) break;
    at += continuation;
  }
  return at;
}

// Skips blanks, line breaks, any backslash and whole comments; the size of the text is returned
// when no code is left.
size_t next_code(std::string_view source, size_t at) noexcept {
  while (at < source.size()) {
    const char c = source[at];
    if (is_blank(c) || is_line_break(c) || c == '\\') {
      ++at;
    } else if (c == '#') {
      at = line_end_of(source, at);
    } else {
      return at;
    }
  }
  return source.size();
}

// Blanks and continuations may stand between `end` and the semicolon.
size_t semicolon_after(std::string_view source, size_t end) noexcept {
  const size_t at = skip_blanks(source, end);
  return at < source.size() && source[at] == ';' ? at : NOT_FOUND;
}

// Walks backwards over blanks and over line breaks that a backslash continues. For "a;\\\r\n  b"
// with `start` at b (7): the blanks lead to 5, the break at 4 is moved to the '\r' at 3, the
// backslash at 2 sets at to 2, and the ';' at 1 is returned.
size_t semicolon_before(std::string_view source, size_t start) noexcept {
  size_t at = start;
  while (at > 0) {
    if (is_blank(source[at - 1])) {
      --at;
      continue;
    }
    if (!is_line_break(source[at - 1])) break;
    size_t line_end = at - 1;
    // For a CRLF pair the backslash must stand before the '\r', not before the '\n'.
    if (source[line_end] == '\n' && line_end > 0 && source[line_end - 1] == '\r') --line_end;
    if (line_end == 0 || source[line_end - 1] != '\\') break;
    at = line_end - 1;
  }
  return at > 0 && source[at - 1] == ';' ? at - 1 : NOT_FOUND;
}

// Gives the comment from its '#' to the end of the line, or an empty view when anything but white
// space comes first or the line holds only spaces and tabs.
std::string_view whole_line_comment(std::string_view line) noexcept {
  size_t at = line.find_first_not_of(" \t");  // indentation, without decoding
  if (at == std::string_view::npos) return {};
  while (at < line.size()) {
    // The loop goes on while white_space_width reports a nonzero width at the current position.
    const size_t width = white_space_width(line, at);
    if (width == 0) break;
    at += width;
  }
  if (at == line.size() || line[at] != '#') return {};
  return line.substr(at);
}

static bool is_triple_quote(std::string_view text, size_t at) noexcept {
  // The size check keeps at + 1 and at + 2 inside the text.
  return text.size() - at >= 3 && text[at + 1] == text[at] && text[at + 2] == text[at];
}

namespace {

using Part = OpenString::Part;
using Level = OpenString::Level;

// The literal whose quote is at `at`: the word right before the quote is its
// prefix when it is one (`rb`, `f`, `Rt`...), not when it is a name or a
// keyword such as `if` that happens to touch the quote.
Level literal_at(std::string_view text, size_t at) noexcept {
  // For `rb"x"` the word is "rb", so the literal is raw; for `if"x"` the 'i' is no prefix letter,
  // so the literal stays plain.
  size_t start = at;
  while (start > 0 && is_identifier_byte(text[start - 1])) --start;
  const std::string_view word = text.substr(start, at - start);
  Level level{Part::TEXT, text[at], is_triple_quote(text, at), false, false, 0};
  if (word.size() > 2 || word.find_first_not_of("rRbBuUfFtT") != std::string_view::npos) {
    return level;
  }
  level.formatted = word.find_first_of("fFtT") != std::string_view::npos;
  level.raw = word.find_first_of("rR") != std::string_view::npos;
  return level;
}

// Reads the token at `at`, which is not a comment's '#' in code, and answers
// where the next one starts; past the text's end when a backslash escapes
// the line break that ends it.
size_t step(std::string_view text, size_t at, OpenString& open) {
  // In code and inside a field, a quote opens a literal and brackets are counted, so that the '}'
  // of a dict inside a field does not end it. Inside a literal, escapes, braces and the closing
  // quote are handled.
  const char c = text[at];
  const auto next_is = [&](char expected) {
    return at + 1 < text.size() && text[at + 1] == expected;
  };
  if (!open.inside() || open.levels.back().part == Part::FIELD) {
    if (c == '\'' || c == '"') {
      open.levels.push_back(literal_at(text, at));
      return at + (open.levels.back().triple ? 3 : 1);
    }
    if (!open.inside()) return at + 1;
    Level& field = open.levels.back();
    if (c == '(' || c == '[' || c == '{') {
      ++field.brackets;
    } else if ((c == ')' || c == ']' || c == '}') && field.brackets > 0) {
      --field.brackets;
    } else if (c == '}') {
      open.levels.pop_back();
    } else if (c == ':' && field.brackets == 0) {
      field.part = Part::FORMAT;
    }
    return at + 1;
  }
  Level& level = open.levels.back();
  const bool formatted = level.part == Part::FORMAT || level.formatted;
  if (c == '\\') {
    // `\{` leaves the brace to open a field; `\N{...}` names a character.
    if (formatted && (next_is('{') || next_is('}'))) return at + 1;
    // Skipping to the closing brace keeps the braces of a character name from being read as a
    // field; with no closing brace the rest of the text is consumed.
    if (formatted && !level.raw && next_is('N') && at + 2 < text.size() && text[at + 2] == '{') {
      const size_t close = text.find('}', at + 3);
      return close == std::string_view::npos ? text.size() : close + 1;
    }
    return text.substr(at + 1, 2) == "\r\n" ? at + 3 : at + 2;
  }
  if (level.part == Part::FORMAT) {
    if (c == '{') open.levels.push_back(Level{Part::FIELD});
    if (c == '}') open.levels.pop_back();  // the end of the field this format belongs to
    return at + 1;
  }
  if (formatted && (c == '{' || c == '}')) {
    if (next_is(c)) return at + 2;  // `{{` and `}}` stand for one brace
    if (c == '{') open.levels.push_back(Level{Part::FIELD});
    return at + 1;
  }
  // A quote of the other kind, or any other byte, is text.
  if (c != level.quote) return at + 1;
  if (!level.triple) {
    open.levels.pop_back();
    return at + 1;
  }
  // Inside a triple-quoted literal a single quote byte does not close it.
  if (!is_triple_quote(text, at)) return at + 1;
  open.levels.pop_back();
  return at + 3;
}

bool in_code(const OpenString& open) noexcept {
  return !open.inside() || open.levels.back().part == Part::FIELD;
}

}  // namespace

// `open` carries over from one line to the next, so a literal or field left open at a line's end
// goes on in the next line.
size_t scan_line(std::string_view line, OpenString& open) {
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == '#' && in_code(open)) return at;
    at = step(line, at, open);
  }
  return NOT_FOUND;
}

std::vector<std::string_view> comments_in(std::string_view text) {
  std::vector<std::string_view> comments;
  OpenString open;
  for (size_t at = 0; at < text.size();) {
    const size_t end = line_end_of(text, at);
    const std::string_view line = text.substr(at, end - at);
    const size_t comment = scan_line(line, open);
    if (comment != NOT_FOUND) comments.push_back(line.substr(comment));
    at = after_line_break(text, end);
  }
  return comments;
}

bool is_formatted_literal(std::string_view text, size_t at) noexcept {
  return literal_at(text, at).formatted;
}

// Returns the position of the last closing quote byte, so `'a'` at 0 gives 2 and `"""x"""` gives
// 6, or NOT_FOUND when the text ends first.
size_t string_literal_end(std::string_view text, size_t at) {
  OpenString open;
  open.levels.push_back(literal_at(text, at));
  at += open.levels.back().triple ? 3 : 1;
  while (open.inside()) {
    if (at >= text.size()) return NOT_FOUND;
    at = text[at] == '#' && in_code(open) ? line_end_of(text, at) : step(text, at, open);
  }
  return at - 1;
}

std::string parenthesized_if(std::string_view text, bool wrap) {
  std::string out;
  out.reserve(text.size() + 2);
  if (wrap) out += '(';
  out.append(text);
  if (wrap) out += ')';
  return out;
}

// Answers whether a line break stands outside every bracket, and whether the text is one bracketed
// group from its first byte to its last. An f-string is treated as unclosed, so the scan stops
// there with the first answer taken from any line break and the second false.
TextShape text_shape(std::string_view text) noexcept {
  size_t depth = 0;
  size_t first_close = std::string_view::npos;  // where the first group closes
  bool open_line_break = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0 && --depth == 0 && first_close == std::string_view::npos) first_close = i;
    } else if (c == '\\') {
      i += text.substr(i + 1).starts_with("\r\n") ? 2 : 1;  // a line continuation
    } else if (c == '#') {
      // With no later line break, i becomes npos - 1 and the increment ends the loop.
      i = text.find_first_of("\r\n", i) - 1;  // a comment ends at a line break
    } else if (c == '\'' || c == '"') {
      const size_t end =
          is_formatted_literal(text, i) ? std::string_view::npos : string_literal_end(text, i);
      if (end == std::string_view::npos) return {has_line_break(text), false};
      i = end;
    } else if ((c == '\n' || c == '\r') && depth == 0) {
      open_line_break = true;
    }
  }
  const bool opens_group = !text.empty() && (text[0] == '(' || text[0] == '[' || text[0] == '{');
  // For "(a)(b)" the first group closes at 2, not at the last byte (5), so the text is not one
  // group.
  return {open_line_break, opens_group && first_close + 1 == text.size()};
}

}  // namespace cv
