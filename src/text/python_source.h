// Small scanners over Python source text, for fixes that must find a token
// the tree does not record (a `;`, an `else:`, a closing bracket) or know
// whether a line starts inside a string. They read bytes only: every token
// they look for is ASCII, and a multi-byte character is never mistaken for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Lines end where the interpreter ends them: at "\n", at "\r\n" and at a
// lone "\r". The tree's positions count lines that way, so every scanner
// here and every fix that cuts or indents lines must too.

// The start of the line holding `at`: just past the last line break before
// it, or 0.
size_t line_start_of(std::string_view source, size_t at) noexcept;

// The line break that ends the line holding `at`, or the text's length when
// no line break follows.
size_t line_end_of(std::string_view source, size_t at) noexcept;

// The start of the line after the line break at `at`: one byte on, two for
// "\r\n". At the text's length, that length.
size_t after_line_break(std::string_view source, size_t at) noexcept;

// The length of a line continuation (a backslash, then a line break) at
// `at`, or 0.
size_t continuation_length(std::string_view source, size_t at) noexcept;

// The first offset from `at` that is neither a blank nor a line continuation.
size_t skip_blanks(std::string_view source, size_t at) noexcept;

// The first offset from `at` that holds code: blanks, line breaks, line
// continuations and comments are passed over. The text's length when none is
// left.
size_t next_code(std::string_view source, size_t at) noexcept;

// The `;` that joins a simple statement ending at `end` to the next one, or
// npos.
size_t semicolon_after(std::string_view source, size_t end) noexcept;

// The `;` that joins a statement starting at `start` to the one before it, or
// npos.
size_t semicolon_before(std::string_view source, size_t start) noexcept;

// The comment that makes up a whole line, from its '#' to the end of the
// line, or nothing when the line holds code or only white space.
std::string_view whole_line_comment(std::string_view line) noexcept;

// Where a scan stands at the end of a line: inside which string literals,
// and inside which fields of an f-string, innermost last. Since 3.12 a field
// may hold any string, one with the f-string's own quote too (`f"{'"'}"`), a
// comment, and line breaks; the format after its colon may hold fields again.
struct OpenString {
  enum class Part : uint8_t {
    TEXT,   // a literal's text
    FIELD,  // the expression of an f-string field, which is code
    FORMAT, // the format after a field's colon, text that may hold fields
  };
  struct Level {
    Part part = Part::TEXT;
    char quote = 0;          // TEXT: the quote byte
    bool triple = false;     // TEXT: triple-quoted
    bool formatted = false;  // TEXT: an f or t prefix
    bool raw = false;        // TEXT: an r prefix
    uint32_t brackets = 0;   // FIELD: brackets opened and not yet closed
  };
  std::vector<Level> levels;

  // Whether the scan stands inside a string literal (its text or a field).
  bool inside() const noexcept { return !levels.empty(); }
};

// Follows string literals, f-string fields and comments over one line
// (without its line break), so that the next line is known to begin inside a
// string or not. Answers where the line's comment starts, or npos: the one
// in code or in a field's code; a '#' in a literal's text is none.
size_t scan_line(std::string_view line, OpenString& open);

// The comments of `text`, which starts outside any string literal: each from
// its '#' to the end of its line or of the text.
std::vector<std::string_view> comments_in(std::string_view text);

// Whether the string literal whose quote is at `at` has an f or t prefix.
bool is_formatted_literal(std::string_view text, size_t at) noexcept;

// The offset of the last byte of the string literal whose quote is at `at`,
// its fields and the literals inside them included, or npos when it does not
// end within `text`.
size_t string_literal_end(std::string_view text, size_t at);

// `text` in parentheses when `wrap` is set, else as it is.
std::string parenthesized_if(std::string_view text, bool wrap);

// How an expression's text stands once lifted out of its place: whether it
// breaks a line outside its own brackets and string literals (it relied on
// brackets around it), and whether one pair of brackets holds all of it. An
// f-string, whose fields may nest its own quotes, is not scanned: any line
// break then counts, and it is taken as not enclosed.
struct TextShape {
  bool open_line_break = false;
  bool enclosed = false;
};

TextShape text_shape(std::string_view text) noexcept;

}  // namespace cv
