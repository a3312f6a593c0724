// Chinese lines: the comma, enumeration comma and full stop told by their
// ink, wherever the face sets them in the cell; digits beside the stops
// keep their own width.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "read/binarize.h"
#include "read/cjk_line.h"
#include "read/codeset.h"
#include "read/page_fixture.h"

namespace {

// A w x h box at (1, 1) of a bitmap two pixels larger, inked as `rows`
// draws it ('#' ink).
struct Mark {
  reading::Bitmap bits;
  orec_rect_t box;
};
Mark mark(const std::vector<std::string> &rows) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  Mark m{reading::Bitmap::blank(w + 2, h + 2), orec_rect_t{1, 1, w, h}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#') m.bits.set(x + 1, y + 1);
  return m;
}

TEST(ChineseLine, StopMarksAreToldByTheirInk) {
  const Mark comma = mark({".##.", "####", "####", ".###", "...#", "..#.", ".#.."});
  const Mark tick = mark({"#.....", ".###..", "..###.", "...###", "....##"});
  const Mark ring = mark({"..####..", ".##..##.", "#......#", "#......#", "#......#", "#......#", ".##..##.",
                          "..####.."});
  const Mark tall_ring = mark({"..####..", ".######.", "###..###", "#......#", "#......#", "#......#", "#......#",
                               "#......#", "##...###", ".######.", "..####.."});
  // A brush face's comma, a little white left in its head.
  const Mark brush_comma = mark({".####..", "##..##.", "##..##.", ".#####.", "..####.", "...###.", "....##.",
                                 "....##.", "...##..", "..##...", ".#....."});
  const Mark dot = mark({".##.", "####", "####", ".##."});
  const Mark zero = mark({".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."});
  const struct {
    const Mark &m;
    uint32_t read;
    bool latin;
    uint32_t want;
  } cases[] = {
      {comma, 0x3001, false, 0xFF0C},  // 、 read for the comma's dot and tail
      {tick, 0xFF0C, false, 0x3001},   // ，read for the tick
      {tick, 0x3001, false, 0x3001},
      {ring, 0xFF4F, false, 0x3002},   // ｏ: a ring in the middle of the cell
      {ring, 0x30FB, false, 0x3002},   // ・
      {tall_ring, 'O', false, 0x3002}, // a ring a little taller than wide once binarized
      {brush_comma, 0x3002, false, 0xFF0C},  // 。 read for it: too tall for a ring
      {tall_ring, 0x3002, false, 0x3002},
      {ring, 'o', true, 'o'},          // in a Latin word
      {dot, 0x30FB, false, 0x30FB},    // a solid dot is no ring
      {zero, '0', false, '0'},         // nor is a digit taller than wide
      {ring, 0x53E3, false, 0x53E3},   // nor an ideograph
  };
  for (const auto &c : cases)
    EXPECT_EQ(reading::settle_chinese_stop(c.read, c.m.bits, c.m.box, c.latin), c.want)
        << std::hex << c.read << " -> " << c.want;
}

// Line ink from y 10, 20 thick: a flat stroke across the middle of a cell
// read as a rule or dash is the ideograph one.
TEST(ChineseLine, FlatStrokeAcrossTheMiddleIsOne) {
  const struct {
    orec_rect_t box;
    uint32_t read;
    bool one;
  } cases[] = {
      {{0, 19, 16, 2}, 0xFFE3, true},   // ￣
      {{0, 18, 16, 3}, 0x2500, true},   // ─
      {{0, 19, 12, 2}, 0xFF0D, true},   // －
      {{0, 27, 16, 2}, 0xFF3F, false},  // low: the underscore
      {{0, 11, 16, 2}, 0xFFE3, false},  // high: the overline
      {{0, 19, 6, 2}, 0xFF0D, false},   // a hyphen's width
      {{0, 15, 16, 8}, 0x2500, false},  // no flat stroke
      {{0, 19, 16, 2}, 0x4E8C, false},  // read as another ideograph (二)
  };
  for (const auto &c : cases)
    EXPECT_EQ(reading::flat_rule(c.box, 10, 20, c.read), c.one) << std::hex << c.read << " y " << c.box.y;
}

// The same line, 40 thick, strokes 4 wide: a flat stroke thinner than them
// at or below the middle is the dash, 一 otherwise.
TEST(ChineseLine, ThinFlatStrokeIsTheDash) {
  using C = reading::Candidate;
  const std::vector<C> tie = {{0, 0x4E00, 10000}, {0, 0x2014, 10000}, {0, 0x2500, 10000}};
  const struct {
    orec_rect_t box;
    std::vector<C> cand;
    uint32_t want;
  } cases[] = {
      {{0, 32, 36, 2}, tie, 0x2014},                               // thin, a little low
      {{0, 28, 36, 3}, tie, 0x2014},
      {{0, 22, 36, 6}, tie, 0x4E00},                               // as heavy as the strokes
      {{0, 25, 36, 2}, tie, 0x4E00},                               // thin but above the middle
      {{0, 27, 36, 2}, tie, 0x4E00},                               // just above it (a sans face's thin 一)
      {{0, 32, 36, 2}, {{0, 0x2500, 10000}, {0, 0x4E00, 10000}}, 0x2014},  // read as a rule
      {{0, 32, 36, 2}, {{0, 0x4E00, 10000}, {0, 0x2014, 9000}}, 0x4E00},   // no dash tied
      {{0, 32, 12, 2}, tie, 0x4E00},                               // too short for either
  };
  for (const auto &c : cases)
    EXPECT_EQ(reading::settle_flat_stroke(c.cand[0].cp, c.cand, c.box, 10, 40, 4), c.want)
        << "y " << c.box.y << " h " << c.box.height;
}

// Rendered: the doubled dash of the serif and brush faces, thinner than
// their 一; a row of 一 stays, also where it comes out thinner than the
// line's strokes (Micro Hei at 44 px).
TEST(ChineseLine, DoubledDashStaysADash) {
  const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/zh-hans.dic";
  reading::BasePtr base = reading::load_base(dic);
  reading::GlyphRecognizer rec(base.get(), nullptr, dic);
  const struct {
    const char *font;
    int em;
  } faces[] = {{"/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 48},
               {"/usr/share/fonts/truetype/arphic/ukai.ttc", 48},
               {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 44}};
  for (const auto [font, em] : faces) {
    if (!std::filesystem::exists(font)) continue;
    for (const std::string text : {"他说——我们走吧", "他说一一我们走吧"}) {
      if (std::string(font).find("wqy") != std::string::npos && text.find("—") != std::string::npos)
        continue;  // a sans face's dash is as heavy as its 一
      pagefix::GreyPage page(10 * em, 2 * em);
      page.text(font, text, em, em / 2, em * 3 / 2);
      // Only the flat strokes are compared: the brush face's 他 reads 化.
      std::vector<uint32_t> got, want;
      for (const reading::LineChar &c : reading::read_cjk_chars(rec, reading::binarize(page.image()).bits))
        if (c.best() == 0x4E00 || c.best() == 0x2014) got.push_back(c.best());
      size_t pos = 0;
      for (uint32_t cp = 0; reading::decode_utf8(text, pos, cp);)
        if (cp == 0x4E00 || cp == 0x2014) want.push_back(cp);
      EXPECT_EQ(got, want) << font << " em " << em << ": " << text;
    }
  }
}

TEST(ChineseLine, KanaGiveWayToCloseHanzi) {
  using C = reading::Candidate;
  const std::vector<C> cand = {{0, 0x3081, 6648}, {0, 0x7684, 6300}};  // め, 的 close behind
  EXPECT_EQ(reading::in_cjk_script(cand, true), 0x7684u);
  EXPECT_EQ(reading::in_cjk_script(cand, false), 0x3081u);  // Japanese keeps the kana
  EXPECT_EQ(reading::in_cjk_script({{0, 0x3081, 9000}, {0, 0x7684, 7000}}, true), 0x3081u);  // too far behind
}

TEST(ChineseLine, CommasStopsAndDigitsInALine) {
  const std::string font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "no Noto Sans CJK";
  const std::string text = "我们，你们、他们。今天9点15分到了。";
  for (const char *name : {"zh-hans", "zh-hant"}) {
    const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/" + name + ".dic";
    reading::BasePtr base = reading::load_base(dic);
    reading::GlyphRecognizer rec(base.get(), nullptr, dic);
    for (int em : {20, 32}) {
      pagefix::GreyPage page(20 * em, 2 * em);
      page.text(font, text, em, em / 2, em * 3 / 2);
      std::string got;
      for (const reading::LineChar &c : reading::read_cjk_chars(rec, reading::binarize(page.image()).bits))
        got += reading::encode_utf8(c.best());
      // The traditional set reads 们 as 們 and 点 as 點 or a look-alike:
      // only the marks and digits are compared there.
      if (std::string(name) == "zh-hans") {
        EXPECT_EQ(got, text) << name << " em " << em;
      } else {
        std::vector<uint32_t> marks;
        size_t pos = 0;
        uint32_t cp = 0;
        while (reading::decode_utf8(got, pos, cp))
          if (cp < 0x80 || cp == 0xFF0C || cp == 0x3001 || cp == 0x3002) marks.push_back(cp);
        EXPECT_EQ(marks, (std::vector<uint32_t>{0xFF0C, 0x3001, 0x3002, '9', '1', '5', 0x3002}))
            << name << " em " << em << ": " << got;
      }
    }
  }
}

}  // namespace
