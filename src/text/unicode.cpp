// Unicode properties from the interpreter's character database where it has
// the property as Unicode defines it, and from Unicode's own list where it
// does not (its `isspace` also takes U+001C to U+001F).
#include "unicode.h"

#include <Python.h>

#include <algorithm>

#include "../ref.h"
#include "chars.h"
#include "utf8.h"

namespace cv {

// The White_Space set is written out here rather than asked of the interpreter. ASCII tab to
// carriage return and space, NEL, no-break space and the listed spaces and separators match a
// case. The run U+2000 to U+200A falls to the default branch. U+001C to U+001F are not included.
bool is_white_space(char32_t code) noexcept {
  switch (code) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

bool is_uppercase(char32_t code) noexcept {
  // ASCII is answered without the character database: only 'A' to 'Z' count, so digits, '_' and
  // lower case give false.
  if (code < 0x80) return code >= 'A' && code <= 'Z';
  return Py_UNICODE_ISUPPER(static_cast<Py_UCS4>(code)) != 0;
}

bool has_uppercase(std::string_view text) noexcept {
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    // decode_utf8 always moves on by at least one byte, so the loop ends on any bytes. A malformed
    // byte reads as U+FFFD, which is not upper case.
    at += decode_utf8(text, at, code);
    if (is_uppercase(code)) return true;
  }
  return false;
}

bool has_non_uppercase(std::string_view text) noexcept {
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    at += decode_utf8(text, at, code);
    // '_' is passed over, so "MAX_SIZE" gives false and "Max_size" gives true. Empty text gives
    // false.
    if (code != '_' && !is_uppercase(code)) return true;
  }
  return false;
}

size_t white_space_width(std::string_view text, size_t at) noexcept {
  // Most text is ASCII: answer it without decoding.
  if (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
    return is_white_space(static_cast<unsigned char>(text[at])) ? 1 : 0;
  }
  // A lead byte of a multi-byte sequence answers with the whole sequence's width, e.g. 3 for
  // U+3000. A malformed sequence reads as U+FFFD, which is not white space, so it gives 0.
  char32_t code = 0;
  const size_t width = decode_utf8(text, at, code);
  return is_white_space(code) ? width : 0;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  // first stays at the text's size until a character that is not white space is seen. For "  a b
  // ", first is 2 and last is 5, giving "a b". All white space, or empty text, gives an empty
  // view.
  size_t first = text.size();
  size_t last = 0;  // one past the last character that is not white space
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t width = decode_utf8(text, at, code);
    if (!is_white_space(code)) {
      if (first == text.size()) first = at;
      last = at + width;
    }
    at += width;
  }
  return first < last ? text.substr(first, last - first) : std::string_view();
}

std::string_view trim_end_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    // This steps back over continuation bytes to the lead byte of the last character, so a
    // multi-byte space such as U+3000 is dropped whole, not byte by byte.
    size_t start = text.size() - 1;
    while (start > 0 && is_continuation_byte(text[start])) --start;
    if (white_space_width(text, start) == 0) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::optional<std::string> nfkc_folded(std::string_view word) {
  // The module is imported on each call. A failure at any step (the import, the decode, the call
  // or the encoding back) leaves a null Ref, reaches the null check below and clears the error.
  Ref module = Ref::steal(PyImport_ImportModule("unicodedata"));
  Ref text =
      Ref::steal(PyUnicode_DecodeUTF8(word.data(), static_cast<Py_ssize_t>(word.size()), nullptr));
  Ref folded = module && text ? Ref::steal(PyObject_CallMethod(module.get(), "normalize", "sO",
                                                               "NFKC", text.get()))
                              : Ref();
  Py_ssize_t size = 0;
  const char* bytes = folded ? PyUnicode_AsUTF8AndSize(folded.get(), &size) : nullptr;
  if (!bytes) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(bytes, static_cast<size_t>(size));
}

bool contains_name(std::string_view text, std::string_view name) {
  if (contains_word(text, name)) return true;
  // For ASCII-only text the byte search above is final. Otherwise each run of identifier bytes
  // that holds a non-ASCII byte is folded on its own and searched again.
  const bool ascii_only = std::ranges::none_of(
      text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii_only) return false;
  for (size_t at = 0; at < text.size();) {
    if (!is_identifier_byte(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    bool ascii = true;
    for (; end < text.size() && is_identifier_byte(text[end]); ++end) {
      ascii = ascii && static_cast<unsigned char>(text[end]) < 0x80;
    }
    if (!ascii) {
      const std::optional<std::string> folded = nfkc_folded(text.substr(at, end - at));
      // A failed fold counts as holding the name, so a name is at worst reported present when it
      // is not, never missed.
      if (!folded || contains_word(*folded, name)) return true;
    }
    at = end;
  }
  return false;
}

std::optional<std::string> full_upper_case(std::string_view text) {
  Ref str =
      Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
  // The full mapping may change the length, so the result is a new string and not a case change in
  // place.
  Ref upper = str ? Ref::steal(PyObject_CallMethod(str.get(), "upper", nullptr)) : Ref();
  Py_ssize_t size = 0;
  const char* bytes = upper ? PyUnicode_AsUTF8AndSize(upper.get(), &size) : nullptr;
  if (!bytes) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(bytes, static_cast<size_t>(size));
}

}  // namespace cv
