// Unicode character properties and case mapping, for names and comments.
// Upper-casing with the full mapping and folding names to NFKC are the places
// the text layer asks the interpreter (its `str.upper`, its `unicodedata`);
// rule code never does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cv {

// The Unicode White_Space property.
bool is_white_space(char32_t code) noexcept;

// The Unicode Uppercase property (Lu and Other_Uppercase): title-case letters
// such as U+1F88 are not upper case, nor are digits or '_'.
bool is_uppercase(char32_t code) noexcept;

// Whether some character of the UTF-8 `text` is upper case.
bool has_uppercase(std::string_view text) noexcept;

// Whether some character of `text` is neither upper case nor '_'.
bool has_non_uppercase(std::string_view text) noexcept;

// `text` without the white-space characters at its start and end, or at its
// end only.
std::string_view trim_white_space(std::string_view text) noexcept;
std::string_view trim_end_white_space(std::string_view text) noexcept;

// The length of the white-space character at `at`, 0 when there is none.
size_t white_space_width(std::string_view text, size_t at) noexcept;

// Whether `text` holds the name `name` (as the tree spells it) as a word. The
// interpreter folds each name to NFKC, so `ｉ` in code is `i`: a word with a
// byte outside ASCII is folded with the interpreter's `unicodedata` before
// it is compared, and counts as holding the name when that fails. A text in
// ASCII is searched by its bytes. Must be called with the interpreter lock
// held.
bool contains_name(std::string_view text, std::string_view name);

// `word` folded to NFKC, as the interpreter folds names, or nothing when the
// interpreter could not do it (its error is cleared). Must be called with
// the interpreter lock held.
std::optional<std::string> nfkc_folded(std::string_view word);

// The UTF-8 `text` upper-cased with the full case mapping (U+FB01 becomes
// "FI"), or nothing when the interpreter could not do it (its error is
// cleared). Must be called with the interpreter lock held.
std::optional<std::string> full_upper_case(std::string_view text);

}  // namespace cv
