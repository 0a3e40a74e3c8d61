// UTF-8 as the engine meets it: the analysed source (always well formed, as
// the interpreter hands it over) and kernel files (any bytes at all).
#pragma once

#include <cstddef>
#include <string_view>

namespace cv {

inline bool is_continuation_byte(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// True when `offset` lies on a UTF-8 character boundary of `text`
// (the end of the text counts as one).
inline bool is_char_boundary(std::string_view text, size_t offset) noexcept {
  if (offset >= text.size()) return offset == text.size();
  return !is_continuation_byte(text[offset]);
}

// The code point of the sequence that starts at `at` (which must be inside the
// text) and its length in bytes. A malformed sequence gives U+FFFD over one
// byte, so a scan over any bytes moves on and never stalls.
size_t decode_utf8(std::string_view text, size_t at, char32_t& code) noexcept;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// Whether the three bytes at `at` encode a lone surrogate (U+D800..U+DFFF),
// which the tree keeps in string values that Python allowed to hold one.
inline bool is_surrogate_at(std::string_view text, size_t at) noexcept {
  return static_cast<unsigned char>(text[at]) == 0xED && at + 2 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0xA0;
}

}  // namespace cv
