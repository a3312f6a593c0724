// Rules of the Japanese line reader: katakana and the hiragana or kanji that
// share their glyphs, settled by their neighbours; readings in other scripts
// giving way to close kana and ideographs; the voicing marks told from the
// ink; a line image that is not level measured as if it were; the parts of
// a character that lost its joining strokes kept together by the pitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/binarize.h"
#include "read/cjk_line.h"
#include "read/codeset.h"
#include "read/page_fixture.h"
#include "read/reader.h"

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
      {"水たまリが", "水たまりが"},      // hiragana among hiragana
      {"クりスマス", "クリスマス"},
      {"よリニ十分", "より二十分"},      // no chain of twins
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
      {{{0, 0x3022, 9525}, {0, 0x3010, 9409}}, "【"},                     // 〢, a numeral text does not hold
      {{{0, 0x03B1, 9000}}, "α"},                                        // nothing to give way to
  };
  for (const auto &c : cases) EXPECT_EQ(reading::encode_utf8(reading::in_cjk_script(c.candidates)), c.want) << c.want;
  EXPECT_EQ(reading::in_cjk_script({}), 0u);
}

// An ideograph of the code set's second level (嗚 夭), rare in text, gives
// way to a first-level ideograph ranked nearly as well (鳴 天); kana do not
// count, and a first-level first stays.
TEST(CjkLine, RareIdeographsGiveWayToCommonOnes) {
  using C = reading::Candidate;
  const struct {
    int32_t language;
    std::vector<C> candidates;
    uint32_t want;
  } cases[] = {
      {1, {{0x5832, 0x592D, 8786}, {0x4C6C, 0x5929, 8600}}, 0x5929},                              // 夭 天
      {1, {{0x5832, 0x592D, 8786}, {0x4C6C, 0x5929, 7900}}, 0x592D},                              // too far behind
      {0, {{0x534B, 0x55DA, 7893}, {0x2422, 0x3042, 7890}, {0x4C44, 0x9CF4, 7700}}, 0x9CF4},      // 嗚 あ 鳴
      {0, {{0x4C44, 0x9CF4, 8000}, {0x534B, 0x55DA, 8100}}, 0x9CF4},                              // 鳴 first stays
      {2, {{0xC940, 0x4E42, 9000}, {0xA4D1, 0x5929, 8800}}, 0x5929},                              // Big5 level 2
      {2, {{0xA4D4, 0x592D, 9000}, {0xA4D1, 0x5929, 8800}}, 0x592D},                              // both level 1
  };
  for (const auto &c : cases) {
    std::vector<reading::LineChar> chars = {{orec_rect_t{0, 0, 20, 20}, c.candidates, false}};
    reading::prefer_first_level(chars, c.language);
    EXPECT_EQ(chars[0].best(), c.want) << std::hex << c.candidates[0].cp;
    EXPECT_EQ(chars[0].candidates.size(), c.candidates.size());
  }
}

// Small kana are told by their box beside the usual character size (20
// here), set off from the line's top; the rare small vowels only when well
// below it.
TEST(CjkLine, KanaSizeFromTheBox) {
  const struct {
    uint32_t cp;
    int32_t side;
    bool set_off;
    uint32_t want;
  } cases[] = {
      {0x3064, 16, true, 0x3063},   // つ 80 %: っ
      {0x3063, 16, false, 0x3064},  // not set off: つ
      {0x3063, 19, true, 0x3064},   // full size: つ
      {0x3044, 16, true, 0x3044},   // い 80 % stays (a thinned scan)
      {0x3044, 12, true, 0x3043},   // い 60 %: ぃ
      {0x3043, 16, true, 0x3044},
      {0x5B57, 10, true, 0x5B57},   // no kana
  };
  for (const auto &c : cases)
    EXPECT_EQ(reading::settle_kana_size(c.cp, orec_rect_t{0, 4, c.side, c.side}, 20, c.set_off), c.want)
        << std::hex << c.cp << " " << std::dec << c.side;
}

// く and the opening angle brackets score alike: a bracket nothing closes
// is く where the engine ranks it nearly as well.
TEST(CjkLine, UnopenedAngleBracketIsKu) {
  using C = reading::Candidate;
  const struct {
    std::vector<C> candidates;
    uint32_t want;
  } cases[] = {
      {{{0, 0x3008, 10000}, {0, 0x304F, 10000}}, 0x304F},  // 〈 く tied
      {{{0, 0x300A, 9000}, {0, 0x3008, 8900}, {0, 0x304F, 8600}}, 0x304F},  // 《
      {{{0, 0xFF1C, 10000}, {0, 0x304F, 9400}}, 0xFF1C},  // too far behind
      {{{0, 0x304F, 9000}, {0, 0x3008, 9000}}, 0x304F},
      {{{0, 0x3014, 9000}, {0, 0x304F, 9000}}, 0x3014},   // 〔 is no angle bracket
  };
  for (const auto &c : cases)
    EXPECT_EQ(reading::unopened_bracket_kana(c.candidates[0].cp, c.candidates), c.want) << std::hex << c.candidates[0].cp;
}

enum class Corner { none, dots, ring, corner_dot, blob, stroke, joined_dots };

// A 20 x 20 cell: a body in the lower left, and in the top right corner two
// dots, a ring, a dot at the very corner, a blob further in, nothing, a
// stroke across the top, or that stroke with two dots joined to it.
reading::Bitmap voiced_cell(Corner marks) {
  reading::Bitmap b = reading::Bitmap::blank(20, 20);
  for (int y = 8; y < 20; ++y)
    for (int x = 0; x < 12; ++x)
      if (y == 8 || x == 0 || y == 19) b.set(x, y);
  auto block = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) b.set(x, y);
  };
  if (marks == Corner::dots) block(14, 0, 2, 4), block(17, 1, 2, 4);
  if (marks == Corner::ring) block(15, 0, 4, 4), b.clear(16, 1), b.clear(17, 1), b.clear(16, 2), b.clear(17, 2);
  if (marks == Corner::blob) block(12, 3, 4, 4);
  if (marks == Corner::corner_dot) block(17, 0, 2, 3);
  if (marks == Corner::stroke || marks == Corner::joined_dots) block(0, 7, 20, 2);
  // Blur joins the dots to each other and to the stroke's end.
  if (marks == Corner::joined_dots) block(13, 1, 2, 4), block(16, 2, 2, 4), block(15, 3, 1, 1), block(18, 5, 1, 2);
  return b;
}

TEST(CjkLine, VoicingMarksSeenApartPickTheVoicedForm) {
  const std::pair<Corner, int> seen[] = {{Corner::dots, 1},       {Corner::ring, 2},   {Corner::corner_dot, 3},
                                         {Corner::blob, -1},      {Corner::none, -2},  {Corner::stroke, -2},
                                         {Corner::joined_dots, 0}};
  for (auto [marks, want] : seen)
    EXPECT_EQ(reading::voicing_marks_seen(voiced_cell(marks), orec_rect_t{0, 0, 20, 20}), want) << want;
  using C = reading::Candidate;
  const std::vector<C> te = {{0, 0x3066, 9400}, {0, 0x3067, 9000}};  // て で
  const std::vector<C> te_tied = {{0, 0x3066, 9400}, {0, 0x3067, 9200}};
  const std::vector<C> te_even = {{0, 0x3067, 10000}, {0, 0x3066, 10000}};
  const std::vector<C> de_ahead = {{0, 0x3067, 9400}, {0, 0x3066, 9000}};
  const std::vector<C> pa_close = {{0, 0x30D1, 10000}, {0, 0x30D0, 9641}};
  const std::vector<C> pa_ahead = {{0, 0x30D1, 9500}, {0, 0x30D0, 8000}};
  const std::vector<C> ha_even = {{0, 0x30D1, 9500}, {0, 0x30CF, 9500}, {0, 0x30D0, 9000}};
  const std::vector<C> ha = {{0, 0x30CF, 9000}, {0, 0x30D0, 8800}, {0, 0x30D1, 8000}};  // ハ バ パ
  const struct {
    uint32_t cp;
    const std::vector<C> &candidates;
    int seen;
    uint32_t want;
  } cases[] = {
      {0x3066, te, 1, 0x3067},  // dots seen: で
      {0x3067, te, 0, 0x3067},  // none seen is no evidence (blur joins them)
      {0x3066, te, -1, 0x3066},
      {0x3066, te, 2, 0x3066},  // no ring in the t row
      {0x30CF, ha, 2, 0x30D1},  // ring: パ
      {0x30D0, ha, 2, 0x30D1},
      {0x30D1, ha, 1, 0x30D0},
      {0x5B57, te, 1, 0x5B57},  // no kana with voiced forms
      {0x3066, te, 3, 0x3066},  // one dot: only a near tie turns
      {0x30CF, ha, 3, 0x30D0},
      {0x3066, te_tied, 3, 0x3067},
      {0x3067, te, 3, 0x3067},
      {0x3067, te_even, -2, 0x3066},   // none can be there: the plain form on a tie
      {0x3067, de_ahead, -2, 0x3067},  // but not against the engine
      {0x30D1, ha_even, -2, 0x30CF},
      {0x30D1, pa_close, -1, 0x30D0},  // one piece without a hole: the dots joined
      {0x30D1, pa_ahead, -1, 0x30D1},  // unless far behind
  };
  for (const auto &c : cases) EXPECT_EQ(reading::settle_voicing(c.cp, c.candidates, c.seen), c.want) << c.cp;
  // Far behind the engine's first, the marks do not decide.
  EXPECT_EQ(reading::settle_voicing(0x3066, {{0, 0x3066, 9900}, {0, 0x3067, 7000}}, 1), 0x3066u);
}

// A line of text turned a few degrees: its thickness is the characters'
// height, not that plus the rise over its length (the size that the cells
// and marks are judged by).
TEST(CjkLine, LineNotLevelIsMeasuredAsIfLevel) {
  if (pagefix::japanese_font().empty()) GTEST_SKIP() << "no IPA Gothic";
  const std::string text = "天気がいいので公園まで歩いて行った";
  const int em = 24;
  pagefix::GreyPage page(20 * em, 4 * em);
  page.text(pagefix::japanese_font(), text, em, em / 2, em * 5 / 2);
  const reading::Bitmap line = reading::binarize(pagefix::rotated(page.image(), 4)).bits;
  const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  reading::BasePtr base = reading::load_base(dic);
  reading::GlyphRecognizer rec(base.get(), nullptr, dic);
  const reading::CjkCells cells = reading::segment_cjk_cells(rec, line, false);
  EXPECT_LE(cells.thickness, em * 5 / 4);
  EXPECT_NEAR(cells.drift, -0.07, 0.015);  // turned counter-clockwise: rising to the right
  EXPECT_EQ(cells.cells.size(), code_points(text).size());
}

// A speck in the white of the final stop's cell is no mark of its own.
TEST(CjkLine, SpeckAfterTheFinalStopIsDropped) {
  if (pagefix::japanese_font().empty()) GTEST_SKIP() << "no IPA Gothic";
  const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  reading::BasePtr base = reading::load_base(dic);
  reading::GlyphRecognizer rec(base.get(), nullptr, dic);
  const std::string text = "雨が降った。";
  const int em = 24;
  pagefix::GreyPage page(10 * em, 2 * em);
  const int end = page.text(pagefix::japanese_font(), text, em, em / 2, em * 3 / 2);
  page.rect(end - em / 2, em, 3, 3, 0);
  std::string got;
  for (const reading::LineChar &c : reading::read_cjk_chars(rec, reading::binarize(page.image()).bits))
    got += reading::encode_utf8(c.best());
  EXPECT_EQ(got, text);
}

// Characters whose thin horizontal strokes are lost, as in a light 1-bit
// scan: the upright parts left of each are read as one cell, not as strokes
// and small kana of their own.
TEST(CjkLine, PartsOfABrokenCharacterShareItsPitch) {
  if (pagefix::japanese_font().empty()) GTEST_SKIP() << "no IPA Gothic";
  const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  reading::BasePtr base = reading::load_base(dic);
  reading::GlyphRecognizer rec(base.get(), nullptr, dic);
  for (const std::string text : {"土手で元気に走り", "電車の中では"}) {
    const int em = 20;
    pagefix::GreyPage page(12 * em, 2 * em);
    page.text(pagefix::japanese_font(), text, em, em / 2, em * 3 / 2);
    const reading::Bitmap line = reading::binarize(page.image()).bits;
    // Ink one pixel high is a flat stroke: gone.
    reading::Bitmap broken = line;
    for (int x = 0; x < line.width; ++x)
      for (int y = 0; y < line.height; ++y)
        if (line.get(x, y) && (y == 0 || !line.get(x, y - 1)) && (y + 1 == line.height || !line.get(x, y + 1)))
          broken.clear(x, y);
    EXPECT_EQ(reading::segment_cjk_cells(rec, broken, false).cells.size(), code_points(text).size()) << text;
  }
}

// A line two cells of `em` long, inked in blocks and frames (3 px strokes)
// at `origin` inside a white margin.
struct BlockLine {
  static constexpr int em = 20, origin = 2;
  reading::Bitmap b = reading::Bitmap::blank(2 * em + 2 * origin, em + 2 * origin);
  void block(int x, int y, int w, int h) {
    for (int v = y; v < y + h; ++v)
      for (int u = x; u < x + w; ++u) b.set(origin + u, origin + v);
  }
  void frame(int x, int w) {
    block(x, 0, w, 3), block(x, em - 3, w, 3), block(x, 0, 3, em), block(x + w - 3, 0, 3, em);
  }
};

// Two square characters of a bold face that touch, one em apart: the piece
// they make is cut where the pitch puts the boundary (a bridge two pixels
// high), not at a place as thin or thinner nearby, counting the pitch from
// where the first character begins, which may be a piece of its own.
TEST(CjkLine, TouchingCharactersAreCutAtThePitch) {
  const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  reading::BasePtr base = reading::load_base(dic);
  reading::GlyphRecognizer rec(base.get(), nullptr, dic);
  const int em = BlockLine::em, x0 = BlockLine::origin;
  for (const bool apart : {false, true}) {
    BlockLine line;
    auto block = [&](int x, int y, int w, int h) { line.block(x, y, w, h); };
    auto frame = [&](int x, int w) { line.frame(x, w); };
    const reading::Bitmap &b = line.b;
    block(19, 9, 2, 2);  // the bridge
    if (!apart) {
      // The first: a box and a bar joined by one pixel, five before the bridge.
      frame(0, 15), block(15, 10, 1, 1), block(16, 0, 3, em), frame(21, 19);
    } else {
      // The first: a bar over two stems, the bar a piece of its own; the
      // second: a stem joined to a box by two pixels, three after the bridge.
      block(0, 0, 10, 3), block(4, 5, 3, 15), block(7, 12, 9, 2), block(16, 5, 3, 15);
      block(21, 0, 2, em), block(23, 9, 1, 2), frame(24, 16);
    }
    const reading::CjkCells cells = reading::segment_cjk_cells(rec, b, false);
    ASSERT_EQ(cells.cells.size(), 2u) << apart;
    EXPECT_EQ(cells.cells[0].box.x, x0) << apart;
    EXPECT_EQ(cells.cells[1].box.x, x0 + em) << apart;
    EXPECT_EQ(cells.cells[1].box.x + cells.cells[1].box.width, x0 + 2 * em) << apart;
  }
}

// Two characters joined by a diagonal contact, together longer than any one
// character but not half as long again, are cut where they touch.
TEST(CjkLine, TouchingPairLittleLongerThanACharacterIsCut) {
  const std::string dic = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  reading::BasePtr base = reading::load_base(dic);
  reading::GlyphRecognizer rec(base.get(), nullptr, dic);
  const int x0 = BlockLine::origin;
  BlockLine line;
  line.frame(0, 12), line.block(12, 9, 1, 1), line.block(13, 10, 1, 1), line.frame(14, 14);  // 28 px along, 20 thick
  const reading::CjkCells cells = reading::segment_cjk_cells(rec, line.b, false);
  ASSERT_EQ(cells.cells.size(), 2u);
  EXPECT_EQ(cells.cells[0].box.x, x0);
  EXPECT_EQ(cells.cells[1].box.x, x0 + 13);
}

}  // namespace
