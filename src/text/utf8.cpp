// Decoding one UTF-8 sequence at a time, tolerant of bad bytes.
#include "utf8.h"

namespace cv {

size_t decode_utf8(std::string_view text, size_t at, char32_t& code) noexcept {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  // The width comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
  // 11110xxx 4. A continuation byte or 0xF8 and up gives 0.
  const size_t width = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                       : (lead >> 3) == 0x1E ? 4 : 0;
  if (width == 0 || at + width > text.size()) {
    code = 0xFFFD;
    return 1;
  }
  // The mask keeps the lead's payload bits: 0x1F for width 2, 0x0F for 3, 0x07 for 4.
  code = width == 1 ? lead : lead & (0x7F >> width);
  for (size_t k = 1; k < width; ++k) {
    if (!is_continuation_byte(text[at + k])) {
      code = 0xFFFD;
      return 1;
    }
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  return width;
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t width = decode_utf8(text, at, code);
    // A one-byte U+FFFD from a high byte marks a malformed sequence. A U+FFFD that is really
    // present is three bytes long and passes.
    if (code == 0xFFFD && width == 1 && static_cast<unsigned char>(text[at]) >= 0x80) return false;
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by width, this rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (code < SMALLEST[width]) return false;
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    at += width;
  }
  return true;
}

}  // namespace cv
