// The line reader's stages on small fixtures (specks, pieces of one
// character, word spaces, context rules), the outputs on a hand-made
// document, and the reader end to end on pages the suite draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "page_fixture.h"
#include "read/context.h"
#include "read/cutting.h"
#include "read/line_reader.h"
#include "read/output.h"
#include "read/reader.h"

namespace {

using reading::Bitmap;
using reading::Candidate;
using reading::LineChar;
using reading::LineMetrics;

constexpr int32_t kUnicode = 3;  // a language field whose codes are code points

void fill(Bitmap &b, int x, int y, int w, int h) {
  for (int v = y; v < y + h; ++v)
    for (int u = x; u < x + w; ++u) b.set(u, v);
}

LineMetrics metrics() {
  LineMetrics m;
  m.top = 10, m.bottom = 50, m.baseline = 40, m.x_height = 14, m.cap_height = 20, m.stroke = 3;
  return m;
}

LineChar ch(std::vector<uint32_t> cps, orec_rect_t box) {
  LineChar c;
  c.box = box;
  uint16_t score = 9000;
  for (uint32_t cp : cps) c.candidates.push_back({static_cast<uint16_t>(cp), cp, score--});
  return c;
}

// A character with the given candidates and scores, in this order.
LineChar scored(orec_rect_t box, std::vector<std::pair<uint32_t, uint16_t>> cps) {
  LineChar c;
  c.box = box;
  for (auto [cp, score] : cps) c.candidates.push_back({static_cast<uint16_t>(cp), cp, score});
  return c;
}

std::string best_text(const std::vector<LineChar> &chars) {
  std::string s;
  for (const LineChar &c : chars) {
    s += static_cast<char>(c.best());
    if (c.space_after) s += ' ';
  }
  return s;
}

// A slab-serif stem of the small letters at x: stem 26..40, foot and head
// serifs.
void slab_stem(Bitmap &b, int x) {
  fill(b, x + 4, 26, 3, 15);
  fill(b, x, 38, 11, 3);
  fill(b, x + 4, 26, 5, 2);
}

// A tall stem at x = 30 (the line's capitals) and an o at 40..51 x 26..40.
void capital_and_ring(Bitmap &b) {
  fill(b, 30, 20, 3, 21);
  fill(b, 40, 26, 12, 3);
  fill(b, 40, 38, 12, 3);
  fill(b, 40, 26, 3, 15);
  fill(b, 49, 26, 3, 15);
}

TEST(LineCutting, SpecksGoDotsAndPeriodsStay) {
  // A stem with its dot (an i), a period on the baseline, a lone pixel
  // high in the line, another between the letters and one under a stem,
  // and an italic i whose dot stands right of its stem's columns.
  Bitmap b = Bitmap::blank(80, 50);
  fill(b, 10, 20, 3, 21);  // stem 20..40
  fill(b, 10, 14, 3, 3);   // dot
  fill(b, 20, 38, 3, 3);   // period
  fill(b, 30, 20, 3, 21);
  b.set(40, 12);           // speck high up
  b.set(25, 30);           // speck between letters
  b.set(31, 45);           // speck under a stem
  fill(b, 50, 26, 3, 15);  // italic i: stem 26..40
  fill(b, 54, 20, 2, 2);   // and its dot, one column right of the stem
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  ASSERT_EQ(pieces.size(), 9u);
  LineMetrics m = reading::measure_line(b, pieces);
  EXPECT_EQ(m.baseline, 40);
  EXPECT_EQ(m.stroke, 3);
  pieces = reading::drop_specks(std::move(pieces), m);
  EXPECT_EQ(pieces.size(), 6u);
  std::vector<reading::InkPiece> groups = reading::join_by_geometry(std::move(pieces), m);
  ASSERT_EQ(groups.size(), 4u);  // i, period, stem, italic i
  EXPECT_EQ(groups[0].y0, 14);
  EXPECT_EQ(groups[0].y1, 40);
  EXPECT_EQ(groups[2].y1, 40);  // the speck under it is gone
  EXPECT_EQ(groups[3].y0, 20);
  EXPECT_EQ(groups[3].x1, 55);
}

TEST(LineCutting, APeriodUnderAnRsArmStaysApartTheRingOfAPercentJoins) {
  Bitmap b = Bitmap::blank(80, 50);
  fill(b, 10, 26, 3, 15);  // r: stem 26..40
  fill(b, 10, 26, 9, 3);   // and its arm, out to x 18
  fill(b, 17, 38, 3, 3);   // a period under the arm's end
  for (int y = 20; y <= 40; ++y) fill(b, 50 + (40 - y) / 2, y, 3, 1);  // the slash of a %
  fill(b, 58, 33, 7, 2);   // its lower ring, clear of the slash, out past it
  fill(b, 58, 39, 7, 2);
  fill(b, 58, 33, 2, 8);
  fill(b, 63, 33, 2, 8);
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  ASSERT_EQ(pieces.size(), 4u);
  const std::vector<reading::InkPiece> groups = reading::join_by_geometry(std::move(pieces), metrics());
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].x1, 18);  // the r alone
  EXPECT_EQ(groups[1].x0, 17);  // the period
  EXPECT_EQ(groups[2].x1, 64);  // slash and ring
}

TEST(LineCutting, TheStrokesOfAQuoteStayALoneSpeckBesideThemGoes) {
  // Two stems set the line; a pair of short strokes hangs from the top of
  // the capitals ('"'), a square speck of the same ink hangs there alone.
  Bitmap b = Bitmap::blank(90, 50);
  fill(b, 10, 20, 3, 21);
  fill(b, 30, 20, 3, 21);
  fill(b, 50, 20, 2, 4);
  fill(b, 54, 20, 2, 4);
  fill(b, 75, 20, 3, 3);
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  const LineMetrics m = reading::measure_line(b, pieces);
  ASSERT_EQ(m.stroke, 3);
  pieces = reading::drop_specks(std::move(pieces), m);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[2].x0, 50);
  EXPECT_EQ(pieces[3].x0, 54);
}

TEST(LineCutting, ADotOverASerifedStemStaysASpeckOverABowlGoes) {
  // Slab-serif i's (a stem with a foot wider than a stem is thin) with
  // their dots rounded, and an o with a speck of a stroke's size above it.
  Bitmap b = Bitmap::blank(90, 50);
  for (int x : {10, 60}) {
    slab_stem(b, x);
    fill(b, x + 5, 20, 3, 2);  // dot, a corner short of a stroke squared
    fill(b, x + 6, 22, 2, 1);
  }
  capital_and_ring(b);
  fill(b, 45, 21, 2, 2);  // speck over the o
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  ASSERT_EQ(pieces.size(), 7u);
  const LineMetrics m = reading::measure_line(b, pieces);
  ASSERT_EQ(m.stroke, 3);
  pieces = reading::drop_specks(std::move(pieces), m);
  ASSERT_EQ(pieces.size(), 6u);
  for (const reading::InkPiece &p : pieces) EXPECT_FALSE(p.x0 == 45 && p.y0 == 21) << "the speck is kept";
  const std::vector<reading::InkPiece> groups = reading::join_by_geometry(std::move(pieces), m);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].y0, 20);  // both i's with their dots
  EXPECT_EQ(groups[3].y0, 20);
}

TEST(LineCutting, ANarrowDotCloseAboveASerifedStemStaysOneFarAboveGoes) {
  // Slab-serif stems with a dot a pixel narrower than the line's stroke:
  // close above the small letters it is the dot of an i, high above the
  // line it is a speck over an r that lost its arm.
  Bitmap b = Bitmap::blank(90, 50);
  slab_stem(b, 10);
  slab_stem(b, 60);
  fill(b, 15, 21, 2, 3);  // the dot, rows 21..23
  fill(b, 65, 2, 2, 3);   // the speck, rows 2..4
  capital_and_ring(b);
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  ASSERT_EQ(pieces.size(), 6u);
  const LineMetrics m = reading::measure_line(b, pieces);
  ASSERT_EQ(m.stroke, 3);
  pieces = reading::drop_specks(std::move(pieces), m);
  ASSERT_EQ(pieces.size(), 5u);
  for (const reading::InkPiece &p : pieces) EXPECT_NE(p.y0, 2) << "the speck is kept";
  const std::vector<reading::InkPiece> groups = reading::join_by_geometry(std::move(pieces), m);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].y0, 21);  // the i with its dot
}

TEST(LineCutting, ADotHighAboveAStemIsASpeck) {
  // Two short stems of the small letters under dots of a stroke squared:
  // one close above (an i), one as far above as the capitals are over the
  // small letters and more (a speck over an r that lost its arm).
  Bitmap b = Bitmap::blank(60, 50);
  fill(b, 30, 20, 3, 21);  // a tall stem: the line's capitals
  fill(b, 10, 26, 3, 15);
  fill(b, 10, 21, 3, 3);  // rows 21..23: 2 white rows above the stem
  fill(b, 45, 26, 3, 15);
  fill(b, 45, 14, 3, 3);  // rows 14..16: 9 white rows above the stem
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  const LineMetrics m = reading::measure_line(b, pieces);
  ASSERT_EQ(m.stroke, 3);
  ASSERT_EQ(m.cap_height - m.x_height, 6);
  pieces = reading::drop_specks(std::move(pieces), m);
  ASSERT_EQ(pieces.size(), 4u);
  for (const reading::InkPiece &p : pieces) EXPECT_NE(p.y0, 14) << "the speck is kept";
}

TEST(LineCutting, TheDotsOfAHeavyColonStayTogether) {
  // Short stems set the small letters (12 rows), a tall one the capitals;
  // a colon of heavy dots fills the small letters' height, its dots two
  // rows apart.
  Bitmap b = Bitmap::blank(60, 50);
  fill(b, 30, 20, 3, 21);
  fill(b, 10, 29, 3, 12);
  fill(b, 20, 29, 3, 12);
  fill(b, 40, 29, 4, 5);  // rows 29..33
  fill(b, 40, 36, 4, 5);  // rows 36..40
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  const LineMetrics m = reading::measure_line(b, pieces);
  ASSERT_EQ(m.stroke, 3);
  ASSERT_EQ(m.x_top(), 29);
  pieces = reading::drop_specks(std::move(pieces), m);
  ASSERT_EQ(pieces.size(), 5u);
  const std::vector<reading::InkPiece> groups = reading::join_by_geometry(std::move(pieces), m);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[3].y0, 29);
  EXPECT_EQ(groups[3].y1, 40);
}

TEST(LineCutting, ALineOfFewAscendersKeepsItsXHeight) {
  // Twelve small letters (14 rows) and one ascender (20 rows), all on the
  // baseline at row 40: the usual height is the x-height, not the capitals'.
  Bitmap b = Bitmap::blank(200, 50);
  for (int k = 0; k < 12; ++k) fill(b, 2 + k * 14, 27, 10, 14);
  fill(b, 180, 21, 3, 20);
  const std::vector<reading::InkPiece> pieces = reading::ink_pieces(b);
  const LineMetrics m = reading::measure_line(b, pieces);
  EXPECT_EQ(m.baseline, 40);
  EXPECT_EQ(m.x_height, 14);
  EXPECT_EQ(m.cap_height, 20);
  EXPECT_FALSE(m.one_height);
  // Without the ascender the heights cannot tell small letters from
  // capitals; taken as small letters, 14 rows are their x-height.
  Bitmap flat = Bitmap::blank(200, 50);
  for (int k = 0; k < 12; ++k) fill(flat, 2 + k * 14, 27, 10, 14);
  const LineMetrics one = reading::measure_line(flat, reading::ink_pieces(flat));
  EXPECT_TRUE(one.one_height);
  const LineMetrics small = reading::as_small_letters(one);
  EXPECT_EQ(small.x_height, 14);
  EXPECT_GT(small.cap_height, 14);
  EXPECT_EQ(small.x_top(), 27);
}

TEST(LineCutting, ALetterFarWiderThanTheLinesOwnIsTakenForTwo) {
  // Readings scored as sure give their letters' widths (two at least), an
  // n, h or u the width of an n for wide letters the line has not shown.
  auto sure = [](uint32_t cp, int32_t width, uint16_t score = 9500) {
    reading::CutChar c;
    c.box = {0, 0, width, 12};
    c.candidates = {{static_cast<uint16_t>(cp), cp, score}};
    return c;
  };
  struct Case {
    const char *what;
    std::vector<reading::CutChar> line;
    uint32_t cp;
    int32_t width;
    bool penalized;
  } cases[] = {
      {"m wider than the line's m", {sure('m', 19), sure('m', 19), sure('m', 23)}, 'm', 23, true},
      {"m a pixel over the line's m", {sure('m', 19), sure('m', 19)}, 'm', 20, false},
      {"m from the n's width", {sure('n', 12), sure('h', 12), sure('u', 13)}, 'm', 24, true},
      {"m an n's width allows", {sure('n', 12), sure('h', 12)}, 'm', 22, false},
      {"one m alone tells nothing", {sure('m', 23)}, 'm', 23, false},
      {"unsure readings tell nothing", {sure('n', 9, 6000), sure('n', 9, 6000)}, 'n', 14, false},
      {"h wider than the n", {sure('n', 11)}, 'h', 17, true},
      {"narrow letters are not judged", {sure('e', 10), sure('e', 10)}, 'e', 16, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const reading::LetterWidths widths = reading::letter_widths(c.line);
    EXPECT_EQ(reading::width_penalty(c.cp, c.width, widths) > 0, c.penalized);
  }
}

TEST(LineContext, WordSpacesFromTheLinesOwnGaps) {
  const LineMetrics m = metrics();
  struct Case {
    std::vector<int> gaps;  // between 10-pixel-wide characters
    std::string expect;
  } cases[] = {
      {{1, 2, 1, 7, 1, 2, 8, 1}, "aaaa aaa aa"},  // two clear clusters
      {{1, 2, 1, 2, 1, 2}, "aaaaaaa"},            // one word: no spaces
      {{7, 8, 7, 8}, "a a a a a"},                // spaced words of one letter
      {{2, 3, 2, 3}, "aaaaa"},                    // tight letters only
  };
  for (const Case &c : cases) {
    std::vector<LineChar> chars;
    int x = 0;
    chars.push_back(ch({'a'}, {x, 26, 10, 14}));
    for (int g : c.gaps) {
      x += 10 + g;
      chars.push_back(ch({'a'}, {x, 26, 10, 14}));
    }
    reading::mark_word_spaces(chars, Bitmap::blank(x + 10, 50), m);
    EXPECT_EQ(best_text(chars), c.expect);
  }
  // The arm of an f reaches over the white after it: the space after it is
  // narrower than the others by the arm's reach, and still a space.
  Bitmap b = Bitmap::blank(120, 50);
  std::vector<LineChar> chars;
  int x = 0;
  for (int g : {0, 1, 2, 4, 1, 8, 1, 2}) {
    x += g;
    const bool f = chars.size() == 2;
    chars.push_back(ch({f ? uint32_t{'f'} : uint32_t{'a'}}, {x, f ? 20 : 26, 10, f ? 21 : 15}));
    if (f) fill(b, x, 20, 3, 21), fill(b, x, 20, 10, 3);
    x += 10;
  }
  reading::mark_word_spaces(chars, b, m);
  EXPECT_EQ(best_text(chars), "aaf aa aaa");
}

TEST(LineContext, PlaceAndNeighboursSettleLookAlikes) {
  const LineMetrics m = metrics();
  const orec_rect_t tall{0, 20, 10, 21}, small{0, 26, 10, 15}, high{0, 20, 3, 5}, low{0, 38, 3, 6},
      descends{0, 26, 10, 19}, bracket{0, 19, 5, 27}, middle{0, 32, 8, 2}, underline{0, 39, 10, 2};
  struct Case {
    std::vector<std::vector<uint32_t>> cands;
    std::vector<orec_rect_t> boxes;
    std::string expect;
  } cases[] = {
      {{{'c', 'C'}, {'o'}}, {tall, small}, "Co"},       // C by its height
      {{{'S'}, {'o'}}, {small, small}, "so"},           // s although only S was listed
      {{{'s', '5', 'S'}, {'m'}}, {tall, small}, "Sm"},  // S, not the digit ranked between
      {{{','}}, {high}, "'"},                           // a comma high up is an apostrophe
      {{{'\''}}, {low}, ","},
      {{{'*', '.'}}, {low}, "."},  // a heavy dot on the baseline
      {{{'P'}}, {descends}, "p"},
      {{{'2'}, {'O'}, {'4'}}, {tall, tall, tall}, "204"},   // digits beside digits
      {{{'1'}, {'l'}, {'5'}}, {tall, tall, tall}, "115"},
      {{{'b'}, {'0'}, {'x'}}, {tall, small, small}, "box"},  // a letter between letters
      {{{'A'}, {'S'}, {'C'}, {'l'}, {'I'}}, {tall, tall, tall, tall, tall}, "ASCII"},
      {{{'h'}, {'e'}, {'I'}, {'p'}}, {tall, small, tall, descends}, "help"},
      {{{'\'', 'l'}}, {tall}, "l"},  // a mark as tall as a letter
      {{{'a'}, {'!', 'i'}, {'e'}}, {small, tall, small}, "aie"},  // a broken letter between letters
      {{{'a'}, {'!'}}, {small, tall}, "a!"},
      // A stem tied between i, l and I: I among capitals, left as i
      // among small letters (its dot may have joined it).
      {{{'U'}, {'N'}, {'i', 'l', 'I'}, {'X'}}, {tall, tall, tall, tall}, "UNIX"},
      {{{'d'}, {'i', 'l', 'I'}, {'r'}}, {tall, tall, small}, "dir"},
      // Capitals counted in the stem's run of letters, not the whole word.
      {{{'P'}, {'O'}, {'S'}, {'l', 'I'}, {'X'}, {'-'}, {'d'}, {'e'}, {'f'}},
       {tall, tall, tall, tall, tall, small, tall, small, tall},
       "POSIX-def"},
      // A t reaching below the baseline is the bracket the engine ties it with.
      {{{'t', '('}, {'s'}}, {bracket, small}, "(s"},
      {{{'\'', 't', 'i', '('}, {'s'}}, {bracket, small}, "(s"},
      // A stem as j standing on the baseline is an i; as l only as tall as
      // the small letters, a small letter ranked nearly as well, or an i.
      {{{'d'}, {'j', 'l'}, {'n'}}, {tall, tall, small}, "din"},
      {{{'a'}, {'l', '['}, {'m'}}, {small, small, small}, "aim"},
      {{{'o'}, {'I', 'r'}}, {small, small}, "or"},
      // A tilde between letters (or a number and a letter) is the dash of
      // its place; before a word it is a home folder.
      {{{'m'}, {'~', '-'}, {'w'}}, {small, middle, small}, "m-w"},
      {{{'5'}, {'~', '-'}, {'b'}}, {tall, middle, tall}, "5-b"},
      {{{'t'}, {'~', '-', '_'}, {'u'}}, {tall, underline, small}, "t_u"},
      {{{'~', '-'}, {'u'}}, {middle, small}, "~u"},
      {{{'5'}, {'~', '-'}, {'6'}}, {tall, middle, tall}, "5~6"},
  };
  for (const Case &c : cases) {
    std::vector<LineChar> chars;
    for (size_t i = 0; i < c.cands.size(); ++i) {
      orec_rect_t box = c.boxes[i];
      box.x = static_cast<int32_t>(i) * 12;
      chars.push_back(ch(c.cands[i], box));
    }
    reading::settle_by_context(chars, m, kUnicode);
    EXPECT_EQ(best_text(chars), c.expect);
  }
}

TEST(LineContext, ABarStandingAsAWordOfProseIsALetter) {
  const LineMetrics m = metrics();
  // Words of one line, each letter where it belongs; a bar as tall as an
  // l, or (`pipe_shaped`) reaching below the baseline.
  auto line = [](std::vector<std::string> words, std::vector<uint32_t> bar_cands, bool pipe_shaped) {
    std::vector<LineChar> chars;
    int32_t x = 0;
    for (const std::string &w : words) {
      for (char c : w) {
        const bool bar = c == '|';
        const reading::Place place = reading::expected_place(static_cast<uint32_t>(c));
        orec_rect_t box{x, 20, 10, 21};
        if (bar) box = {x, 20, 3, pipe_shaped ? 28 : 21};
        else if (place == reading::Place::small) box = {x, 26, 10, 15};
        else if (place == reading::Place::descends) box = {x, 26, 10, 19};
        chars.push_back(ch(bar ? bar_cands : std::vector<uint32_t>{static_cast<uint32_t>(c)}, box));
        x += 12;
      }
      chars.back().space_after = true;
      x += 10;
    }
    chars.back().space_after = false;
    return chars;
  };
  struct Case {
    std::vector<std::string> words;
    std::vector<uint32_t> bar;
    bool pipe_shaped;
    std::string expect;
  } cases[] = {
      {{"and", "|", "is"}, {'|', 'l', 'I'}, false, "and l is"},
      {{"|", "is"}, {'|', 'I', 'l'}, false, "I is"},   // the engine's order between l and I
      {{"and", "|", "is"}, {'|', '!'}, false, "and | is"},  // no letter ranked near
      {{"ls", "|", "grep"}, {'|', 'l', 'I'}, true, "ls | grep"},  // a pipe reaches below the baseline
      {{"cat", "a/b", "|", "wc"}, {'|', 'l', 'I'}, false, "cat a/b | wc"},  // a line of code
  };
  for (const Case &c : cases) {
    std::vector<LineChar> chars = line(c.words, c.bar, c.pipe_shaped);
    reading::settle_by_context(chars, m, kUnicode);
    EXPECT_EQ(best_text(chars), c.expect);
  }
}

TEST(LineContext, ALetterAsShortAsAMarkOnTheBaselineIsTheMark) {
  const LineMetrics m = metrics();
  const orec_rect_t low{0, 37, 4, 4}, comma{0, 37, 3, 7}, small{0, 26, 4, 15}, high{0, 20, 3, 5},
      middle{0, 31, 5, 2};
  struct Case {
    orec_rect_t box;
    std::vector<std::pair<uint32_t, uint16_t>> cands;
    uint32_t expect;
  } cases[] = {
      {low, {{'i', 10000}, {'.', 9826}}, '.'},  // a period read as an i
      {comma, {{'j', 9000}, {'i', 8000}, {',', 7000}}, ','},
      {low, {{'o', 9000}, {'.', 6000}}, 'o'},  // no mark nearly as good
      {small, {{'i', 10000}, {'.', 9826}}, 'i'},  // as tall as the small letters
      {low, {{'-', 9000}, {'.', 8000}}, '-'},  // marks are left to the context rules
      {high, {{'i', 9000}, {'.', 8900}, {'\'', 8500}}, '\''},  // the mark of that place
      {middle, {{'r', 9000}, {'-', 8000}}, '-'},
  };
  for (const Case &c : cases) {
    std::vector<LineChar> chars{scored(c.box, c.cands)};
    reading::marks_read_as_letters(chars, m);
    EXPECT_EQ(chars[0].best(), c.expect) << static_cast<char>(c.cands[0].first);
  }
  // The search makes such a reading pay too.
  EXPECT_TRUE(reading::out_of_place('i', low, m));
  EXPECT_FALSE(reading::out_of_place('.', low, m));
}

TEST(LineContext, APeriodTheCutTookIntoTheLastLetterIsSplitOff) {
  const LineMetrics m = metrics();
  // A t (stem and bar) and a dot right of it, in one box; the dot on the
  // baseline apart, raised, or joined to the t by its foot.
  struct Case {
    int dot_top;
    bool foot;
    bool word_end;
    std::string expect;
  } cases[] = {
      {38, false, true, "t."},
      {38, false, false, "t"},  // inside a word: no period
      {30, false, true, "t"},   // above the baseline
      {38, true, true, "t"},    // one piece with the t
  };
  for (const Case &c : cases) {
    Bitmap b = Bitmap::blank(60, 50);
    fill(b, 33, 22, 3, 19);
    fill(b, 30, 26, 11, 3);
    fill(b, 41, c.dot_top, 3, 3);
    if (c.foot) fill(b, 33, 39, 9, 2);
    std::vector<LineChar> chars{ch({'t', 'f'}, {30, 22, 14, 19})};
    if (!c.word_end) chars.push_back(ch({'s'}, {46, 26, 8, 15}));
    reading::settle_by_shape(chars, b, m, kUnicode);
    EXPECT_EQ(best_text(chars), c.expect + (c.word_end ? "" : "s")) << c.dot_top << c.foot;
    if (c.expect == "t.") EXPECT_EQ(chars[0].box.width + chars[1].box.width, 14);
  }
}

TEST(LineContext, ShapeTellsAFromOIFromLAndPeriodFromComma) {
  const LineMetrics m = metrics();
  // A ring (o) and a ring with a stem along its right side (a single-story
  // a), both read as o first; a square dot on the baseline and a dot with a
  // tail below it, both read as comma first.
  Bitmap b = Bitmap::blank(80, 50);
  auto ring = [&](int x) {
    fill(b, x + 3, 26, 8, 3);
    fill(b, x + 3, 38, 8, 3);
    fill(b, x, 29, 3, 9);
    fill(b, x + 11, 29, 3, 9);
  };
  ring(0);
  ring(20);
  fill(b, 34, 26, 3, 15);  // the stem, into the bottom right corner
  fill(b, 45, 38, 3, 3);
  fill(b, 55, 38, 3, 3);
  fill(b, 56, 41, 2, 4);
  fill(b, 65, 26, 3, 15);  // a stem with a dot above it, and one without
  fill(b, 65, 20, 3, 3);
  fill(b, 72, 20, 3, 21);
  std::vector<LineChar> chars = {ch({'o', 'a'}, {0, 26, 14, 15}), ch({'o', 'a'}, {20, 26, 17, 15}),
                                 ch({',', '.'}, {45, 38, 3, 3}),  ch({',', '.'}, {55, 38, 3, 7}),
                                 ch({'l'}, {65, 20, 3, 21}),      ch({'l'}, {72, 20, 3, 21})};
  reading::settle_by_shape(chars, b, m, kUnicode);
  EXPECT_EQ(best_text(chars), "oa.,il");
}

TEST(LineContext, ShapeAndRanksSettleWhatTheEngineTies) {
  // Stems read as i first with l as good: a plain one is an l at a size
  // where dots stand apart, one with its dot apart stays i. Square dots on
  // the baseline read as period first, comma nearly as well: the one that
  // the engine ranks as an apostrophe well above the period, reaching a
  // pixel below the baseline, has a tail the box is too small to show.
  struct Rect {
    int x, y, w, h;
  };
  struct Case {
    std::vector<Rect> ink;
    std::vector<LineChar> chars;
    std::string expect;
  } cases[] = {
      {{{2, 20, 3, 21}, {12, 26, 3, 15}, {12, 20, 3, 3}},
       {scored({2, 20, 3, 21}, {{'i', 10000}, {'l', 10000}}), scored({12, 20, 3, 21}, {{'i', 10000}, {'l', 10000}})},
       "li"},
      {{{2, 39, 3, 3}, {12, 38, 3, 3}},
       {scored({2, 39, 3, 3}, {{'.', 7000}, {',', 6900}, {'\'', 9000}}),
        scored({12, 38, 3, 3}, {{'.', 7000}, {',', 6900}, {'\'', 7500}})},
       ",."},
      // Dots taller than wide or ranked as apostrophes that stand on the
      // baseline, reaching no lower: the periods of light and typewriter faces.
      {{{2, 36, 3, 5}, {12, 38, 1, 3}},
       {scored({2, 36, 3, 5}, {{',', 5800}, {'.', 8800}, {'\'', 10000}}),
        scored({12, 38, 1, 3}, {{',', 9000}, {'.', 7700}, {'\'', 10000}})},
       ".."},
      // A light face's period of one column and two rows, read as comma
      // first: taller than wide by rounding, not by a tail.
      {{{2, 39, 1, 2}}, {scored({2, 39, 1, 2}, {{',', 9000}, {'.', 8900}, {'\'', 9500}})}, "."},
      // Read as a g the engine is unsure of, with u ranked next: an open
      // fork on a descender is a y, a closed bowl over one stays g; a g
      // the engine is sure of stays g.
      {{{2, 26, 2, 8}, {8, 26, 2, 20}},
       {scored({2, 26, 8, 20}, {{'g', 6500}, {'u', 5900}})},
       "y"},
      {{{2, 26, 8, 2}, {2, 32, 8, 2}, {2, 26, 2, 8}, {8, 26, 2, 20}},
       {scored({2, 26, 8, 20}, {{'g', 6500}, {'u', 5900}})},
       "g"},
      {{{2, 26, 2, 8}, {8, 26, 2, 20}},
       {scored({2, 26, 8, 20}, {{'g', 8900}, {'u', 5900}})},
       "g"},
      // A plain stem tied between l and I beginning a word: I before a
      // consonant (In), l before a vowel (la); a dotted stem stays i.
      {{{2, 20, 3, 21}, {12, 26, 8, 15}},
       {scored({2, 20, 3, 21}, {{'i', 10000}, {'l', 10000}, {'I', 10000}}), scored({12, 26, 8, 15}, {{'n', 9000}})},
       "In"},
      {{{2, 20, 3, 21}, {12, 26, 8, 15}},
       {scored({2, 20, 3, 21}, {{'l', 10000}, {'I', 10000}}), scored({12, 26, 8, 15}, {{'a', 9000}})},
       "la"},
      {{{2, 26, 3, 15}, {2, 20, 3, 3}, {12, 26, 8, 15}},
       {scored({2, 20, 3, 21}, {{'i', 10000}, {'l', 10000}, {'I', 10000}}), scored({12, 26, 8, 15}, {{'n', 9000}})},
       "in"},
  };
  for (Case &c : cases) {
    Bitmap b = Bitmap::blank(30, 50);
    for (const Rect &r : c.ink) fill(b, r.x, r.y, r.w, r.h);
    reading::settle_by_shape(c.chars, b, metrics(), kUnicode);
    EXPECT_EQ(best_text(c.chars), c.expect);
  }
  // A heavy face's i whose dot touches its stem by a pixel is still an i.
  LineMetrics heavy = metrics();
  heavy.stroke = 5;
  Bitmap b = Bitmap::blank(30, 50);
  fill(b, 2, 19, 5, 5);
  b.set(4, 24);
  fill(b, 2, 25, 5, 16);
  std::vector<LineChar> chars = {scored({2, 19, 5, 22}, {{'i', 10000}, {'l', 10000}})};
  reading::settle_by_shape(chars, b, heavy, kUnicode);
  EXPECT_EQ(best_text(chars), "i");
}

TEST(LineContext, AnArmJoinedToTheDotOfAnIIsTwoLetters) {
  // Read as one h or n: an f whose bar joins the stem of an i under a dot
  // apart; an r whose arm reaches the dot over a stem apart. A plain h
  // stays, and so does one under a speck smaller than the line's dots.
  const LineMetrics m = metrics();
  struct Case {
    const char *what;
    void (*draw)(Bitmap &);
    uint32_t read_as;
    std::string expect;
  } cases[] = {
      {"fi, the dot apart", [](Bitmap &b) { fill(b, 2, 21, 3, 20), fill(b, 2, 21, 7, 3), fill(b, 0, 27, 15, 3),
                                            fill(b, 12, 27, 3, 14), fill(b, 12, 22, 3, 3); },
       'h', "fi"},
      {"ri, the stem apart", [](Bitmap &b) { fill(b, 2, 27, 3, 14), fill(b, 2, 27, 8, 3), fill(b, 9, 23, 2, 4),
                                             fill(b, 10, 22, 4, 3), fill(b, 11, 28, 3, 13); },
       'n', "ri"},
      {"a plain h", [](Bitmap &b) { fill(b, 2, 21, 3, 20), fill(b, 2, 27, 13, 3), fill(b, 12, 27, 3, 14); },
       'h', "h"},
      {"an h under a speck", [](Bitmap &b) { fill(b, 2, 21, 3, 20), fill(b, 2, 27, 13, 3), fill(b, 12, 27, 3, 14),
                                             b.set(13, 23); },
       'h', "h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap b = Bitmap::blank(40, 50);
    c.draw(b);
    // An i beside it with the line's usual dot.
    fill(b, 30, 27, 3, 14), fill(b, 30, 22, 3, 3);
    std::vector<LineChar> chars = {scored({0, 21, 15, 20}, {{c.read_as, 9000}}),
                                   scored({30, 22, 3, 19}, {{'i', 9000}})};
    reading::settle_by_shape(chars, b, m, kUnicode);
    EXPECT_EQ(best_text(chars), c.expect + "i");
  }
}

TEST(LineContext, AStemThatStopsAboveTheBowlsBottomStillMakesAnA) {
  // A single-story a whose bowl rounds off below the stem (its bottom
  // right corner is white), beside a ring of the same size: both read as
  // o first.
  const LineMetrics m = metrics();
  Bitmap b = Bitmap::blank(40, 50);
  for (int x : {0, 20}) {
    fill(b, x + 3, 28, 7, 3);
    fill(b, x + 3, 38, 7, 3);
    fill(b, x, 31, 3, 7);
    fill(b, x + 10, 31, 3, 7);
  }
  fill(b, 11, 26, 3, 13);  // the stem, rows 26..38
  std::vector<LineChar> chars = {ch({'o', 'a'}, {0, 26, 14, 15}), ch({'o', 'a'}, {20, 28, 13, 13})};
  reading::settle_by_shape(chars, b, m, kUnicode);
  EXPECT_EQ(best_text(chars), "ao");

  // A blurred one: the bowl's left side as long as the stem, off the very
  // edge but for a few rows, and the corner rounded.
  Bitmap blurred = Bitmap::blank(20, 50);
  fill(blurred, 3, 28, 8, 3);
  fill(blurred, 3, 38, 8, 3);
  fill(blurred, 1, 29, 3, 11);
  fill(blurred, 0, 32, 1, 4);
  fill(blurred, 11, 26, 3, 13);
  std::vector<LineChar> one = {ch({'o', 'a'}, {0, 26, 14, 15})};
  reading::settle_by_shape(one, blurred, m, kUnicode);
  EXPECT_EQ(best_text(one), "a");
}

reading::Document sample_document() {
  reading::Document doc;
  doc.source = "in\tput.png";
  reading::ReadPage page;
  page.width = 200, page.height = 100;
  auto word = [](std::string text, int x) {
    reading::ReadWord w;
    for (char c : text) {
      reading::ReadChar rc;
      rc.box = {x, 10, 8, 12};
      x += 10;
      rc.candidates = {{static_cast<uint16_t>(c), static_cast<uint32_t>(c), 9000}, {'8', '8', 4000}};
      rc.text = std::string(1, c);
      rc.score = 9000;
      w.chars.push_back(rc);
      w.box = reading::union_box(w.box, rc.box);
    }
    return w;
  };
  reading::ReadLine l1;
  l1.words = {word("a<b", 10), word("c", 50)};
  reading::ReadChar rejected;
  rejected.box = {60, 10, 8, 12};
  rejected.candidates = {{'x', 'x', 1200}};
  rejected.text = "\xEF\xBF\xBD";
  rejected.rejected = true;
  l1.words[1].chars.push_back(rejected);
  reading::ReadBlock b1, b2;
  b1.lines = {l1};
  reading::ReadLine l2;
  l2.words = {word("d", 10)};
  b2.lines = {l2};
  page.blocks = {b1, b2};
  doc.pages = {page};
  return doc;
}

std::string written(reading::OutputFormat format) {
  std::ostringstream out;
  {
    reading::OutputWriter w(out, format);
    w.write(sample_document());
  }
  return out.str();
}

TEST(Output, TextTsvJsonAndHocr) {
  EXPECT_EQ(written(reading::OutputFormat::text), "a<b c\xEF\xBF\xBD\n\nd\n");

  std::istringstream tsv(written(reading::OutputFormat::tsv));
  std::vector<std::string> rows;
  for (std::string row; std::getline(tsv, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 1u + 4 + 3 + 2);  // header, words with their characters
  EXPECT_EQ(rows[0], "level\tsource\tpage\tblock\tline\tword\tchar\tleft\ttop\twidth\theight\tscore\ttext\talternatives");
  EXPECT_EQ(rows[1], "word\tin\\tput.png\t1\t1\t1\t1\t0\t10\t10\t28\t12\t9000\ta<b\t");
  EXPECT_EQ(rows[2], "char\tin\\tput.png\t1\t1\t1\t1\t1\t10\t10\t8\t12\t9000\ta\ta:9000 8:4000");
  EXPECT_EQ(rows[7], "char\tin\\tput.png\t1\t1\t1\t2\t2\t60\t10\t8\t12\t0\t\xEF\xBF\xBD\tx:1200");
  EXPECT_EQ(rows[8].substr(0, 24), "word\tin\\tput.png\t1\t2\t1\t1");

  const std::string json = written(reading::OutputFormat::json);
  EXPECT_EQ(json.front(), '[');
  EXPECT_NE(json.find("\"source\": \"in\\u0009put.png\""), std::string::npos);
  EXPECT_NE(json.find("\"text\": \"a<b c\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_NE(json.find("\"rejected\": true, \"alternatives\": [{\"char\": \"x\", \"code\": 120, \"score\": 1200}]"),
            std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 3), "\n]\n");

  const std::string hocr = written(reading::OutputFormat::hocr);
  EXPECT_NE(hocr.find("class=\"ocr_page\" id=\"page_1\""), std::string::npos);
  EXPECT_NE(hocr.find("title=\"bbox 10 10 38 22; x_wconf 90\">a&lt;b</span>"), std::string::npos);
  EXPECT_NE(hocr.find("id=\"block_1_2\""), std::string::npos);
  EXPECT_EQ(hocr.substr(hocr.size() - 8), "</html>\n");
}

std::string ascii_dictionary() { return std::string(TARNWICK_SOURCE_DIR) + "/data/ascii.dic"; }

TEST(Reader, ReadsADrawnPageInBlocksAndRejectsWhenAsked) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  pagefix::GreyPage page(900, 400);
  page.text(pagefix::latin_font(), "Reading 42 lines", 40, 40, 80);
  page.text(pagefix::latin_font(), "then another", 40, 40, 130);
  page.text(pagefix::latin_font(), "A new block", 40, 40, 300);
  reading::ReaderOptions o;
  o.dictionary = ascii_dictionary();
  reading::Reader reader(o);
  reading::ReadPage read = reader.read_page(page.image());
  ASSERT_EQ(read.blocks.size(), 2u);
  ASSERT_EQ(read.blocks[0].lines.size(), 2u);
  EXPECT_EQ(read.blocks[0].lines[0].text(), "Reading 42 lines");
  EXPECT_EQ(read.blocks[0].lines[1].text(), "then another");
  EXPECT_EQ(read.blocks[1].lines[0].text(), "A new block");
  const orec_rect_t box = read.blocks[0].lines[0].words[0].chars[0].box;  // the R
  EXPECT_NEAR(box.x, 43, 3);
  EXPECT_NEAR(box.y + box.height, 80, 2);

  // Nothing reaches a score above the top of the scale: every character
  // is shown as unknown, its candidates kept.
  o.line.reject_below = 10001;
  reading::Reader strict(o);
  const reading::ReadLine line = strict.read_page(page.image()).blocks[0].lines[0];
  for (const reading::ReadWord &w : line.words)
    for (const reading::ReadChar &c : w.chars) {
      EXPECT_TRUE(c.rejected);
      EXPECT_EQ(c.text, "\xEF\xBF\xBD");
      EXPECT_FALSE(c.candidates.empty());
    }
}

// The lines of a page read on several threads, with a restriction that
// every thread's recognizer must keep: the same document, row for row, as on
// one thread.
TEST(Reader, LinesOnSeveralThreadsReadAsOnOne) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  pagefix::GreyPage page(900, 700);
  const char *texts[] = {"Seven lines of", "text in two", "blocks, read", "side by side",
                         "in their order", "2,048 words", "and the end."};
  for (int i = 0; i < 7; ++i) page.text(pagefix::latin_font(), texts[i], 36, 40, 70 + 60 * i + (i >= 4 ? 150 : 0));
  auto tsv_of = [&](int threads, const std::string &restriction) {
    reading::ReaderOptions o;
    o.dictionary = ascii_dictionary();
    o.restrict_chars = restriction;
    o.threads = threads;
    reading::Reader reader(o);
    reading::Document doc;
    doc.source = "page";
    doc.pages.push_back(reader.read_page(page.image()));
    std::ostringstream out;
    {
      reading::OutputWriter w(out, reading::OutputFormat::tsv);
      w.write(doc);
    }
    return out.str();
  };
  for (const std::string restriction : {"", "a-z ,."}) {
    SCOPED_TRACE("restriction '" + restriction + "'");
    const std::string one = tsv_of(1, restriction);
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 60);
    EXPECT_EQ(tsv_of(4, restriction), one);
    EXPECT_EQ(tsv_of(0, restriction), one);
  }
}

TEST(Reader, ADotAfterAWordSpaceIsASpeckAPeriodClosingAWordStays) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  pagefix::GreyPage page(500, 100);
  const int end = page.text(pagefix::latin_font(), "the end.", 40, 40, 70);
  page.rect(22, 66, 5, 5, 0);        // before the first word
  page.rect(end + 14, 66, 5, 5, 0);  // a word space after the period
  reading::Reader reader(reading::ReaderOptions{ascii_dictionary()});
  const auto result = reader.read_page(page.image());
  ASSERT_EQ(result.blocks.size(), 1u);
  EXPECT_EQ(result.blocks[0].lines.at(0).text(), "the end.");
}

TEST(Reader, ALineOfSmallLettersOnlyIsNoLineOfCapitals) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  pagefix::GreyPage page(500, 100);
  page.text(pagefix::latin_font(), "user namespace", 30, 20, 60);
  reading::Reader reader(reading::ReaderOptions{ascii_dictionary()});
  EXPECT_EQ(reader.read_page(page.image()).blocks.at(0).lines.at(0).text(), "user namespace");
}

TEST(Reader, RestrictionAndBadInputs) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  pagefix::GreyPage page(500, 100);
  page.text(pagefix::latin_font(), "2O48 l0", 40, 20, 70);
  reading::ReaderOptions o;
  o.dictionary = ascii_dictionary();
  o.restrict_chars = "0-9";
  reading::Reader digits(o);
  EXPECT_EQ(digits.read_page(page.image()).blocks.at(0).lines.at(0).text(), "2048 10");

  // A blank page reads as nothing; an all-black 1-bit page is an error.
  reading::Reader reader(reading::ReaderOptions{ascii_dictionary()});
  EXPECT_TRUE(reader.read_page(pagefix::GreyPage(200, 100).image()).blocks.empty());
  // Specks and a scratch alone are no text.
  pagefix::GreyPage specks(300, 100);
  for (int k = 0; k < 40; ++k) specks.rect((k * 37) % 290 + 3, (k * 53) % 90 + 3, 2, 2, 0);
  specks.rect(100, 50, 3, 6, 0);
  EXPECT_TRUE(reader.read_page(specks.image()).blocks.empty());
  Bitmap black = Bitmap::blank(60, 40);
  fill(black, 0, 0, 60, 40);
  EXPECT_THROW(reader.read_page(reading::image_from_bitmap(black)), reading::Error);
  try {
    reader.read("/nonexistent/page.png");
    ADD_FAILURE() << "no error";
  } catch (const reading::Error &e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/page.png"), std::string::npos);
  }
  o.restrict_chars = "\xE3\x81\x82";  // a kana the Latin dictionary lacks
  EXPECT_THROW(reading::Reader{o}, reading::Error);
}

}  // namespace
