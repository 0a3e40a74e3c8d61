// Byte classes of Python source. Blanks are the white space that may stand
// between tokens on a line (space, tab, form feed); a carriage return is not
// a blank but part of a line break, whether alone or before a line feed.
#pragma once

#include <algorithm>
#include <string_view>

namespace cv {

inline bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\f'; }

inline bool is_blank_text(std::string_view text) noexcept {
  return std::ranges::all_of(text, is_blank);
}

inline bool is_line_break(char c) noexcept { return c == '\n' || c == '\r'; }

inline bool has_line_break(std::string_view text) noexcept {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A byte of a name, keyword or number. Every byte of a multi-byte character
// counts: outside strings and comments only identifiers hold those.
inline bool is_identifier_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether `text` holds `word` with no identifier byte on either side.
inline bool contains_word(std::string_view text, std::string_view word) noexcept {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !is_identifier_byte(text[at - 1])) &&
        (end == text.size() || !is_identifier_byte(text[end]))) {
      return true;
    }
  }
  return false;
}

}  // namespace cv
