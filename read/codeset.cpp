/*
 * Maps Unicode code points to the 16-bit dictionary codes of a language and back. BET uses the
 * code point itself; JA, CN_S and CN_T go through iconv with UTF-8 as the Unicode side, so
 * encode_utf8 prepares its input one way and decode_utf8 reads its output the other. The overloads
 * taking a language number pick a tag and call the tag versions. Zero means no mapping in both
 * directions, and codes_of_characters turns it into an Error. Conversions share no state.
 */
#include "read/codeset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "read/engine.h"
#include "read/excerpt.h"

namespace reading {
namespace {

// Null covers both BET and unknown tags, so callers that get it must still test for BET.
const char *charset_of(const std::string &tag) {
  if (tag == "JA") return "EUC-JP";
  if (tag == "CN_S") return "GB2312";
  if (tag == "CN_T") return "BIG5";
  return nullptr;
}

// GB2312 as iconv's table has it, except two codes that Chinese text writes
// with other characters (GB 18030 maps them so): the middle dot of 马克·吐温
// is U+00B7, not the katakana one, and the dash of —— U+2014, not U+2015.
// The older characters still map to the codes.
struct Remapped {
  uint16_t code;
  uint32_t cp;
};
// Codes are in row/cell form without high bits. Both directions look here before asking iconv, so
// U+00B7 gives 0x2124 and comes back as U+00B7.
constexpr Remapped kGbRemapped[] = {{0x2124, 0x00B7}, {0x212A, 0x2014}};

// One conversion with a fresh descriptor; returns the bytes written, or -1.
int convert(const char *to, const char *from, const char *in, size_t in_len, char *out, size_t out_cap) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  // iconv takes a non-const input pointer but does not write through it.
  char *ip = const_cast<char *>(in);
  char *op = out;
  size_t il = in_len, ol = out_cap;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  int result = -1;
  if (r != static_cast<size_t>(-1) && il == 0) {
    // Flush any shift state.
    if (iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1)) result = static_cast<int>(op - out);
  }
  iconv_close(cd);
  return result;
}

}  // namespace

bool known_language(const std::string &tag) { return tag == "BET" || charset_of(tag) != nullptr; }

uint16_t unicode_to_code(const std::string &tag, uint32_t cp) {
  // Zero is reserved for "no code", and surrogates are not characters UTF-8 can carry.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  const char *cs = charset_of(tag);
  // Above 0xFFFF the cast would drop high bits: U+1F600 would pass for 0xF600.
  if (!cs) return tag == "BET" && cp <= 0xFFFF ? static_cast<uint16_t>(cp) : 0;
  if (tag == "CN_S")
    for (const Remapped &r : kGbRemapped)
      if (r.cp == cp) return r.code;
  std::string in = encode_utf8(cp);
  char out[8];
  int n = convert(cs, "UTF-8", in.data(), in.size(), out, sizeof out);
  // ASCII comes back as one byte and the EUC-JP supplementary set as three; neither fits a
  // two-byte code.
  if (n != 2) return 0;
  unsigned b0 = static_cast<unsigned char>(out[0]), b1 = static_cast<unsigned char>(out[1]);
  // Big5 keeps its bytes as they are, since its second byte may lie below 0xA1.
  if (tag == "CN_T") return static_cast<uint16_t>(b0 << 8 | b1);
  // EUC: both bytes in 0xA1..0xFE; the row/cell form drops the high bits.
  if (b0 < 0xA1 || b0 > 0xFE || b1 < 0xA1 || b1 > 0xFE) return 0;
  // For JA, U+3042 is A4 A2 in EUC, which becomes 0x2422.
  return static_cast<uint16_t>((b0 << 8 | b1) - 0x8080);
}

uint32_t code_to_unicode(const std::string &tag, uint16_t code) {
  if (code == 0) return 0;
  const char *cs = charset_of(tag);
  if (!cs) {
    if (tag != "BET" || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code;
  }
  if (tag == "CN_S")
    for (const Remapped &r : kGbRemapped)
      if (r.code == code) return r.cp;
  char in[2];
  unsigned v = code;
  if (tag != "CN_T") {
    unsigned row = v >> 8, cell = v & 0xFF;
    // With both bytes in this range, adding 0x8080 sets each high bit with no carry between them.
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return 0;
    v += 0x8080;
  }
  in[0] = static_cast<char>(v >> 8);
  in[1] = static_cast<char>(v & 0xFF);
  char out[8];
  int n = convert("UTF-8", cs, in, 2, out, sizeof out);
  if (n <= 0) return 0;
  std::string s(out, static_cast<size_t>(n));
  size_t pos = 0;
  uint32_t cp = 0;
  // The output must be exactly one code point; leftover bytes count as no mapping.
  if (!decode_utf8(s, pos, cp) || pos != s.size()) return 0;
  return cp;
}

// Advances pos only on success, but cp may already be overwritten when it returns false.
bool decode_utf8(const std::string &s, size_t &pos, uint32_t &cp) {
  if (pos >= s.size()) return false;
  unsigned char c = static_cast<unsigned char>(s[pos]);
  int extra;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    ++pos;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The lead byte and all its continuation bytes must lie within the string; pos is below the
  // size, so the subtraction cannot wrap.
  if (s.size() - pos <= static_cast<size_t>(extra)) return false;
  for (int i = 1; i <= extra; ++i) {
    unsigned char d = static_cast<unsigned char>(s[pos + i]);
    if ((d & 0xC0) != 0x80) return false;
    cp = cp << 6 | (d & 0x3F);
  }
  // Refuses overlong forms: C0 AF would decode to 0x2F, below the minimum 0x80 for two bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += extra + 1;
  return true;
}

// Does not check its argument, so callers must rule out surrogates and values above 0x10FFFF where
// they need valid UTF-8.
std::string encode_utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

const char *language_tag(int32_t language) {
  switch (language) {
  case 0: return "JA";
  case 1: return "CN_S";
  case 2: return "CN_T";
  default: return "BET";
  }
}

uint32_t code_to_unicode(uint16_t code, int32_t language) {
  return code == 0 ? 0 : code_to_unicode(language_tag(language), code);
}

uint16_t unicode_to_code(uint32_t codepoint, int32_t language) {
  return unicode_to_code(language_tag(language), codepoint);
}

bool second_level_ideograph(uint16_t code, int32_t language) {
  // The row number is the high byte less 0x20: 0x50 is row 48.
  const unsigned row = code >> 8;
  switch (language) {
  case 0: return row >= 0x50 && row <= 0x74;  // JIS row/cell, rows 48..84
  case 1: return row >= 0x58 && row <= 0x77;  // GB2312 row/cell, rows 56..87
  case 2: return code >= 0xC940 && code <= 0xF9D5;
  default: return false;
  }
}

// Finer than language_tag: 4 and 7 have names of their own here, yet their codes are handled as
// BET.
std::string language_name(int32_t language) {
  switch (language) {
  case 0: return "JA";
  case 1: return "CN_S";
  case 2: return "CN_T";
  case 3: return "BET";
  case 4: return "numeral";
  case 7: return "gradient";
  case -1: return "CN (generation 2)";
  default: return "none";
  }
}

std::vector<uint16_t> codes_of_characters(const std::string &text, int32_t language, bool ranges) {
  std::vector<uint32_t> cps;
  for (size_t pos = 0; pos < text.size();) {
    uint32_t cp = 0;
    if (!decode_utf8(text, pos, cp)) throw Error("\"" + excerpt(text) + "\": not valid UTF-8 text");
    cps.push_back(cp);
  }
  std::vector<uint32_t> all;
  for (size_t i = 0; i < cps.size(); ++i) {
    // A hyphen makes a range only between two characters in ascending order; in "-9", "9-" or
    // "z-a" it stands for itself.
    if (ranges && i + 2 < cps.size() && cps[i + 1] == '-' && cps[i + 2] >= cps[i]) {
      // Caps one range at 65536 characters before it is expanded.
      if (cps[i + 2] - cps[i] > 0xFFFF) throw Error("\"" + excerpt(text) + "\": range too large");
      for (uint32_t c = cps[i]; c <= cps[i + 2]; ++c) all.push_back(c);
      // Together with the loop's own step this passes the range's end, so "a-c-e" gives a, b, c, a
      // hyphen and e.
      i += 2;
    } else {
      all.push_back(cps[i]);
    }
  }
  std::vector<uint16_t> out;
  for (uint32_t cp : all) {
    const uint16_t code = unicode_to_code(cp, language);
    // A single character without a code, even inside a range, fails the whole list.
    if (code == 0)
      throw Error("\"" + encode_utf8(cp) + "\": character has no code in the " +
                  language_name(language) + " code set");
    // Compares codes, not characters, as two characters can share one; the first occurrence sets
    // the order.
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  return out;
}

}  // namespace reading
