#include "charsets.h"

#include <algorithm>

#include "codeset.h"

namespace builder {
namespace {

struct Range {
  unsigned first_lead, last_lead;  // lead bytes (rows)
  unsigned first_trail, last_trail;
};

// JIS X 0208: rows 1-8 (symbols, digits, Latin, kana, Greek, Cyrillic, box
// drawing) and 16-84 (kanji levels 1 and 2), cells 1-94.
constexpr Range kJis[] = {{0x21, 0x28, 0x21, 0x7E}, {0x30, 0x74, 0x21, 0x7E}};
// GB2312: rows 1-9 (symbols, digits, Latin, kana, Greek, Cyrillic, pinyin,
// box drawing) and 16-87 (hanzi levels 1 and 2).
constexpr Range kGb[] = {{0x21, 0x29, 0x21, 0x7E}, {0x30, 0x77, 0x21, 0x7E}};
// Big5: symbols 0xA140..0xA3BF and level 1 0xA440..0xC67E, trail bytes
// 0x40..0x7E and 0xA1..0xFE.
constexpr Range kBig5[] = {{0xA1, 0xA3, 0x40, 0x7E}, {0xA1, 0xA3, 0xA1, 0xFE},
                           {0xA4, 0xC6, 0x40, 0x7E}, {0xA4, 0xC5, 0xA1, 0xFE}};

template <size_t N>
std::vector<uint32_t> list(const std::string &tag, const Range (&ranges)[N], uint16_t last) {
  std::vector<uint16_t> codes;
  for (const Range &r : ranges)
    for (unsigned lead = r.first_lead; lead <= r.last_lead; ++lead)
      for (unsigned trail = r.first_trail; trail <= r.last_trail; ++trail) {
        uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
        if (code <= last) codes.push_back(code);
      }
  // Big5's two trail ranges interleave within a row: code order is the
  // dictionary's order.
  std::sort(codes.begin(), codes.end());
  std::vector<uint32_t> out;
  for (uint16_t code : codes) {
    uint32_t cp = code_to_unicode(tag, code);
    if (cp != 0 && unicode_to_code(tag, cp) == code) out.push_back(cp);
  }
  return out;
}

}  // namespace

std::string charset_language(const std::string &name) {
  if (name == "jis0208") return "JA";
  if (name == "gb2312") return "CN_S";
  if (name == "big5-1") return "CN_T";
  return {};
}

std::vector<uint32_t> charset_codepoints(const std::string &name) {
  if (name == "jis0208") return list("JA", kJis, 0x7426);
  if (name == "gb2312") return list("CN_S", kGb, 0x777E);
  if (name == "big5-1") return list("CN_T", kBig5, 0xC67E);
  return {};
}

}  // namespace builder
