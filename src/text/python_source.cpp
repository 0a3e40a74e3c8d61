// Scanners over Python source bytes; see the header for what each finds.
#include "python_source.h"

#include <cctype>

#include "chars.h"
#include "unicode.h"

namespace cv {

static constexpr size_t NOT_FOUND = std::string_view::npos;

size_t line_start_of(std::string_view source, size_t at) noexcept {
  while (at > 0 && !is_line_break(source[at - 1])) --at;
  return at;
}

size_t line_end_of(std::string_view source, size_t at) noexcept {
  while (at < source.size() && !is_line_break(source[at])) ++at;
  return at;
}

size_t after_line_break(std::string_view source, size_t at) noexcept {
  if (at >= source.size()) return source.size();
  return source.substr(at, 2) == "\r\n" ? at + 2 : at + 1;
}

size_t continuation_length(std::string_view source, size_t at) noexcept {
  if (at + 1 >= source.size() || source[at] != '\\' || !is_line_break(source[at + 1])) return 0;
  return after_line_break(source, at + 1) - at;
}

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

size_t semicolon_after(std::string_view source, size_t end) noexcept {
  const size_t at = skip_blanks(source, end);
  return at < source.size() && source[at] == ';' ? at : NOT_FOUND;
}

size_t semicolon_before(std::string_view source, size_t start) noexcept {
  size_t at = start;
  while (at > 0) {
    if (is_blank(source[at - 1])) {
      --at;
      continue;
    }
    if (!is_line_break(source[at - 1])) break;
    size_t line_end = at - 1;
    if (source[line_end] == '\n' && line_end > 0 && source[line_end - 1] == '\r') --line_end;
    if (line_end == 0 || source[line_end - 1] != '\\') break;
    at = line_end - 1;
  }
  return at > 0 && source[at - 1] == ';' ? at - 1 : NOT_FOUND;
}

std::string_view whole_line_comment(std::string_view line) noexcept {
  size_t at = line.find_first_not_of(" \t");  // indentation, without decoding
  if (at == std::string_view::npos) return {};
  while (at < line.size()) {
    const size_t width = white_space_width(line, at);
    if (width == 0) break;
    at += width;
  }
  if (at == line.size() || line[at] != '#') return {};
  return line.substr(at);
}

static bool is_triple_quote(std::string_view line, size_t at) noexcept {
  return line.size() - at >= 3 && line[at + 1] == line[at] && line[at + 2] == line[at];
}

size_t scan_line(std::string_view line, OpenString& open) noexcept {
  for (size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (open.quote == 0) {
      if (c == '#') return at;
      if (c != '\'' && c != '"') continue;
      open = OpenString{c, is_triple_quote(line, at)};
      if (open.triple) at += 2;
    } else if (c == '\\') {
      ++at;  // the escaped byte; past the end, the line break itself
    } else if (c == open.quote && (!open.triple || is_triple_quote(line, at))) {
      if (open.triple) at += 2;
      open.quote = 0;
    }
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
  for (size_t i = at; i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1])); --i) {
    const char c = text[i - 1];
    if (c == 'f' || c == 'F' || c == 't' || c == 'T') return true;
  }
  return false;
}

size_t string_literal_end(std::string_view text, size_t at) noexcept {
  const std::string_view triple = text[at] == '"' ? R"(""")" : "'''";
  const std::string_view closing =
      text.substr(at).starts_with(triple) ? triple : text.substr(at, 1);
  for (size_t i = at + closing.size(); i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // an escaped quote does not close the literal, even a raw one
    } else if (text.substr(i).starts_with(closing)) {
      return i + closing.size() - 1;
    }
  }
  return std::string_view::npos;
}

std::string parenthesized_if(std::string_view text, bool wrap) {
  std::string out;
  out.reserve(text.size() + 2);
  if (wrap) out += '(';
  out.append(text);
  if (wrap) out += ')';
  return out;
}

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
  return {open_line_break, opens_group && first_close + 1 == text.size()};
}

}  // namespace cv
