// Rules of the Japanese line reader that need no recognition: katakana and
// the hiragana or kanji that share their glyphs, settled by their neighbours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/cjk_line.h"
#include "read/codeset.h"

namespace {

std::vector<uint32_t> code_points(const std::string &text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  uint32_t cp = 0;
  while (reading::decode_utf8(text, pos, cp)) out.push_back(cp);
  return out;
}

std::string text_of(const std::vector<uint32_t> &cps) {
  std::string out;
  for (uint32_t cp : cps) out += reading::encode_utf8(cp);
  return out;
}

TEST(CjkLine, ScriptTwinsTakeTheFormOfTheirNeighbours) {
  const std::pair<const char *, const char *> cases[] = {
      {"温泉ヘ行く", "温泉へ行く"},      // a particle after kanji is hiragana
      {"ベンチヘ行く", "ベンチへ行く"},  // after katakana too; katakana before it
      {"ヘルメット", "ヘルメット"},
      {"ぺン", "ペン"},
      {"コ一ヒ一", "コーヒー"},          // the long vowel mark after katakana
      {"は一人で", "は一人で"},          // the kanji one elsewhere
      {"ー番", "一番"},                  // nor at the start of a line
      {"力が強い", "力が強い"},          // kanji among kanji and hiragana
      {"メ力ニズム", "メカニズム"},      // katakana among katakana
      {"二口", "二口"},
      {"", ""},
  };
  for (auto [in, want] : cases) {
    std::vector<uint32_t> cps = code_points(in);
    reading::settle_script_twins(cps);
    EXPECT_EQ(text_of(cps), want) << in;
  }
}

}  // namespace
