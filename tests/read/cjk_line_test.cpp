// Rules of the Japanese line reader that need no recognition: katakana and
// the hiragana or kanji that share their glyphs, settled by their neighbours;
// readings in other scripts giving way to close kana and ideographs.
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

TEST(CjkLine, OtherScriptsGiveWayToCloseKanaAndIdeographs) {
  using C = reading::Candidate;
  const struct {
    std::vector<C> candidates;
    const char *want;
  } cases[] = {
      {{{0, 0x0393, 7506}, {0, 0x5E84, 7337}}, "庄"},                   // Γ, a kanji close behind
      {{{0, 0x2525, 9343}, {0, 0x2510, 9339}, {0, 0x767D, 8400}}, "白"},  // box drawings first
      {{{0, 0x00AC, 9518}, {0, 0x52F9, 8400}}, "¬"},                     // too far behind
      {{{0, 0x4E0A, 8000}, {0, 0x0393, 9000}}, "上"},                    // a kanji first stays
      {{{0, 'L', 8870}, {0, 0x5382, 8870}}, "L"},                       // so does ASCII
      {{{0, 0x03B1, 9000}}, "α"},                                        // nothing to give way to
  };
  for (const auto &c : cases) EXPECT_EQ(reading::encode_utf8(reading::in_cjk_script(c.candidates)), c.want) << c.want;
  EXPECT_EQ(reading::in_cjk_script({}), 0u);
}

}  // namespace
