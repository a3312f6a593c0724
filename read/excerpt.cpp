#include "read/excerpt.h"

#include <cstdint>
#include <cstdio>

namespace reading {
namespace {

// Length of the well-formed UTF-8 sequence of two or more bytes at the
// start of s (no overlong forms, surrogates or values above U+10FFFF), or 0.
size_t utf8_sequence(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = b(0);
  size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (len == 0 || s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) > 0x9F) || (lead == 0xF0 && b(1) < 0x90) ||
      (lead == 0xF4 && b(1) > 0x8F))
    return 0;
  return len;
}

}  // namespace

std::string excerpt(std::string_view text, size_t max) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && i < max) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t len = c >= 0x80 ? utf8_sequence(text.substr(i)) : 0;
    if (len > 0 && i + len <= max) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    if (len > 0) break;  // a character that does not fit whole
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
    ++i;
  }
  if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace reading
