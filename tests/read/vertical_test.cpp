// Vertical Japanese text: quarter turns, telling columns from lines, the
// layout of a page of columns (right to left, boxes in the page) and
// columns read top to bottom with the turned forms of brackets and the
// long vowel mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/binarize.h"
#include "read/codeset.h"
#include "read/page_fixture.h"
#include "read/reader.h"
#include "read/vertical_line.h"

namespace {

using pagefix::GreyPage;
using reading::Bitmap;

#define NEED_FONT()                    \
  if (pagefix::japanese_font().empty()) \
  GTEST_SKIP() << "no IPA Gothic"

std::vector<std::string> characters(const std::string &text) {
  std::vector<std::string> out;
  size_t pos = 0, start = 0;
  uint32_t cp = 0;
  while (reading::decode_utf8(text, pos, cp)) {
    out.push_back(text.substr(start, pos - start));
    start = pos;
  }
  return out;
}

// Sets `text` as a column from the top at x: one character under the other,
// upright, `em` apart.
void set_column(GreyPage &page, const std::string &text, int em, int x, int top) {
  int y = top + em * 7 / 8;
  for (const std::string &c : characters(text)) {
    page.text(pagefix::japanese_font(), c, em, x, y);
    y += em;
  }
}

Bitmap ink_of(const GreyPage &page) { return reading::binarize(page.image()).bits; }

TEST(Vertical, QuarterTurnsMovePixelsAndUndoEachOther) {
  Bitmap b = Bitmap::blank(5, 3);
  b.set(0, 0);
  b.set(4, 1);
  const Bitmap cw = reading::turn_quarter(b, true);
  ASSERT_EQ(cw.width, 3);
  ASSERT_EQ(cw.height, 5);
  // Clockwise, (x, y) goes to (height - 1 - y, x).
  EXPECT_TRUE(cw.get(2, 0));
  EXPECT_TRUE(cw.get(1, 4));
  EXPECT_EQ(reading::ink_count(cw), 2);
  const Bitmap back = reading::turn_quarter(cw, false);
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.bits, b.bits);
  EXPECT_EQ(reading::turn_quarter(Bitmap::blank(0, 4), true).width, 4);
}

TEST(Vertical, ColumnsAreToldFromLines) {
  NEED_FONT();
  const std::string text = "私たちは木陰に腰を下ろした少し休もうかと父が言い";
  struct Case {
    const char *what;
    bool columns;
    int count;  // lines or columns
    bool vertical;
    size_t length = 14;  // characters of each
    const char *own = nullptr;  // the text instead of a stretch of `text`
  };
  const Case cases[] = {
      {"one line", false, 1, false},
      {"one column", true, 1, true},
      {"a page of lines", false, 6, false},
      {"a page of columns", true, 6, true},
      // Characters parted by white are no columns.
      {"a short line", false, 1, false, 2, "い、"},
  };
  const int em = 24, pitch = em * 3 / 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int length = static_cast<int>(c.length) * em, across = c.count * pitch + 2 * em;
    GreyPage page(c.columns ? across : length + 2 * em, c.columns ? length + 2 * em : across);
    // Each line or column a different stretch of the text.
    const std::vector<std::string> chars = characters(text);
    for (int k = 0; k < c.count; ++k) {
      std::string part;
      for (size_t i = 0; i < c.length; ++i) part += chars[(static_cast<size_t>(k) * 5 + i) % chars.size()];
      if (c.own != nullptr) part = c.own;
      if (c.columns)
        set_column(page, part, em, page.width() - em - (k + 1) * pitch, em);
      else
        page.text(pagefix::japanese_font(), part, em, em, em + em * 7 / 8 + k * pitch);
    }
    EXPECT_EQ(reading::runs_vertically(ink_of(page)), c.vertical);
  }
  EXPECT_FALSE(reading::runs_vertically(Bitmap::blank(40, 40)));
}

TEST(Vertical, PageOfColumnsReadRightToLeft) {
  NEED_FONT();
  const std::vector<std::string> texts = {"少し休もうか", "と父が言い", "私たちは木陰に"};
  const int em = 32, pitch = 48;
  GreyPage page(4 * pitch + 2 * em, 9 * em);
  for (size_t k = 0; k < texts.size(); ++k)
    set_column(page, texts[k], em, page.width() - em - static_cast<int>(k + 1) * pitch, em);

  reading::BinarizeOptions dense;
  dense.dense_script = true;
  const reading::PageLayout layout =
      reading::analyze_page_in_direction(page.image(), reading::TextDirection::automatic, dense);
  ASSERT_TRUE(layout.vertical);
  ASSERT_EQ(layout.lines.size(), texts.size());
  EXPECT_EQ(layout.width, page.width());
  EXPECT_EQ(layout.height, page.height());
  for (size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(k);
    const reading::TextLine &l = layout.lines[k];
    // Small grey text is laid out at twice its size; boxes are in the layout's pixels.
    const int s = layout.scale;
    const int x = page.width() - em - static_cast<int>(k + 1) * pitch;
    EXPECT_NEAR(l.box.x, s * x, s * em / 4);
    EXPECT_NEAR(l.box.y, s * em, s * em / 4);
    EXPECT_GT(l.box.height, 4 * l.box.width);
    // The crop is upright: its ink is where the page has it.
    ASSERT_EQ(l.bits.width, l.box.width);
    ASSERT_EQ(l.bits.height, l.box.height);
    EXPECT_EQ(reading::ink_count(l.bits), pagefix::ink_in(layout.binary, l.box.x, l.box.y, l.box.width,
                                                          l.box.height));
  }
  // Without dense script the page stays horizontal.
  EXPECT_FALSE(reading::analyze_page_in_direction(page.image(), reading::TextDirection::automatic).vertical);

  reading::ReaderOptions o;
  o.dictionary = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  reading::Reader reader(o);
  const reading::ReadPage read = reader.read_page(page.image());
  std::vector<std::string> got;
  for (const reading::ReadBlock &b : read.blocks)
    for (const reading::ReadLine &l : b.lines) got.push_back(l.text());
  EXPECT_EQ(got, texts);
}

// A column with the vertical forms of the face: brackets and the long vowel
// mark turned a quarter clockwise, the full stop at the top right of its cell.
TEST(Vertical, TurnedFormsAreReadTurnedBack) {
  NEED_FONT();
  const int em = 32;
  const std::string text = "「ラーメンを食べた」。";
  const std::vector<std::string> chars = characters(text);
  Bitmap column = Bitmap::blank(2 * em, static_cast<int>(chars.size() + 2) * em);
  for (size_t k = 0; k < chars.size(); ++k) {
    const bool turned = chars[k] == "「" || chars[k] == "」" || chars[k] == "ー";
    GreyPage cell(em, em);
    if (chars[k] == "。")  // drawn at the bottom left, set at the top right
      cell.text(pagefix::japanese_font(), chars[k], em, em / 2, em * 3 / 8);
    else
      cell.text(pagefix::japanese_font(), chars[k], em, 0, em * 7 / 8);
    Bitmap ink = ink_of(cell);
    if (turned) ink = reading::turn_quarter(ink, true);
    const int top = (static_cast<int>(k) + 1) * em;
    for (int y = 0; y < ink.height; ++y)
      for (int x = 0; x < ink.width; ++x)
        if (ink.get(x, y)) column.set(em / 2 + x, top + y);
  }
  reading::ReaderOptions o;
  o.dictionary = std::string(TARNWICK_SOURCE_DIR) + "/data/ja.dic";
  o.direction = reading::TextDirection::vertical;
  reading::Reader reader(o);
  EXPECT_EQ(reader.read_line(column).text(), text);
  // Read as a line, the turned forms are other characters.
  o.direction = reading::TextDirection::horizontal;
  reading::Reader horizontal(o);
  EXPECT_NE(horizontal.read_line(column).text(), text);
}

// Upright in a column, く looks like an angle bracket, which a column holds
// turned, and 3 like Cyrillic з.
TEST(Vertical, UprightReadingsTakeTheKanaTheyLookLike) {
  using C = reading::Candidate;
  const struct {
    std::vector<C> candidates;
    uint32_t want;
  } cases[] = {
      {{{0, 0x3008, 9104}, {0, 0x304F, 9080}, {0, 0x226A, 7709}}, 0x304F},  // 〈 く: く
      {{{0, 0x3008, 9104}, {0, 0x226A, 7709}}, 0x3008},                     // nothing close
      {{{0, 0x3008, 9500}, {0, 0x304F, 8000}}, 0x3008},                     // too far behind
      {{{0, 0x0437, 7718}, {0, 0x0417, 7697}, {0, 0xFF13, 7477}}, 0xFF13},  // з З ３: ３
      {{{0, 0x306E, 9000}, {0, 0x3008, 8990}}, 0x306E},
  };
  for (const auto &c : cases) EXPECT_EQ(reading::upright_in_column(c.candidates), c.want) << c.want;
}

// The readings of an oblong cell upright and turned back: which holds the
// turned form that was printed.
TEST(Vertical, TurnedFormsWinOverSignsAndLatinLettersUpright) {
  using C = reading::Candidate;
  const struct {
    std::vector<C> upright, turned;
    uint32_t want;  // first turned candidate afterwards, 0: the upright reading stays
  } cases[] = {
      {{{0, 0x00AC, 10000}}, {{0, 0x250C, 10000}, {0, 0x300C, 9500}}, 0x300C},  // ¬ | ┌ 「: 「
      {{{0, 0xFF2C, 10000}}, {{0, 0x300D, 9400}}, 0x300D},                     // Ｌ | 」 close behind
      {{{0, 0x304F, 10000}}, {{0, 0x300D, 9400}}, 0},                          // く stands
      {{{0, 0xFF11, 10000}}, {{0, 0x4E00, 9800}}, 0},                          // so does １
      {{{0, 0xFF29, 9000}}, {{0, 0x4E00, 9000}}, 0x30FC},                      // Ｉ | 一: the long vowel mark
      {{{0, 0x00AC, 10000}}, {{0, 0x250C, 10000}, {0, 0x300C, 8000}}, 0},      // 「 too far behind ┌
  };
  for (const auto &c : cases) {
    std::vector<C> turned = c.turned;
    const bool taken = reading::take_turned_form(c.upright, turned);
    EXPECT_EQ(taken ? turned.front().cp : 0u, c.want) << c.upright.front().cp;
  }
}

}  // namespace
