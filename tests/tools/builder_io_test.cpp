// Rendering, image files, degradations, code sets and labelled lists of the
// dictionary builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <png.h>

#include "codeset.h"
#include "common/test_util.h"
#include "degrade.h"
#include "image_io.h"
#include "render.h"
#include "samples.h"

namespace {

using namespace builder;

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Binary mode keeps the bytes exactly as given, which the malformed image cases need. The
// temporary stream is closed at the end of the statement, so the file is complete when the caller
// reads it.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Despite its name it does not stop the test: a failure is recorded and the glyph is returned in
// whatever state render left it.
Glyph render_or_die(uint32_t cp, int em) {
  FontRenderer r(kSans);
  Glyph g;
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.render(cp, em, g));
  return g;
}

TEST(BuilderRender, GlyphIsCroppedToInkAndScalesWithSize) {
  FontRenderer r(kSans);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.family_name(), "DejaVu Sans");
  Glyph small, big;
  ASSERT_TRUE(r.render('H', 24, small));
  ASSERT_TRUE(r.render('H', 96, big));
  // Cropped: ink on every border row and column.
  orec_rect_t box = ink_box(big);
  EXPECT_EQ(box.x, 0);
  EXPECT_EQ(box.y, 0);
  EXPECT_EQ(box.width, big.width);
  EXPECT_EQ(box.height, big.height);
  // 96 is four times 24. Rounding the small height by up to a pixel is multiplied by four as well,
  // hence the tolerance of 4.
  EXPECT_NEAR(big.height, 4 * small.height, 4);
  // 'H' has two full-height stems: the middle row is ink at both sides.
  EXPECT_TRUE(big.get(0, big.height / 4) && big.get(big.width - 1, big.height / 4));
  // Sampled at a quarter of the height because the crossbar fills the centre of an H; here the gap
  // between the stems must be white.
  EXPECT_FALSE(big.get(big.width / 2, big.height / 4));
}

TEST(BuilderRender, StrokesThinnerThanAPixelStayWhole) {
  // The extra-light face's strokes are narrower than a pixel at these sizes:
  // half coverage alone loses them, the dropout control keeps them.
  FontRenderer r("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf");
  ASSERT_TRUE(r.ok());
  for (int em : {12, 16, 20, 24})
    for (uint32_t cp : {'l', '1', '3', '8', 'o', 'e'}) {
      Glyph g;
      ASSERT_TRUE(r.render(cp, em, g)) << em << " " << static_cast<char>(cp);
      // The lowercase o and e are the shortest characters in the list, so they come closest to
      // this bound.
      EXPECT_GE(g.height, em / 2) << em << " " << static_cast<char>(cp);
      EXPECT_EQ(count_pieces(g), 1) << em << " " << static_cast<char>(cp);
      // A stem must have ink in all its rows, so the glyph is cut into strips one pixel high and
      // each strip's ink box is checked.
      if (cp == 'l')
        for (int y = 0; y < g.height; ++y) EXPECT_TRUE(ink_box(crop(g, orec_rect_t{0, y, g.width, 1})).width > 0) << em << " row " << y;
    }
}

TEST(BuilderRender, SpacesMissingCharactersAndBadFontsGiveNoGlyph) {
  FontRenderer r(kSans);
  Glyph g;
  // Three separate reasons for no glyph follow: a character without ink, a private-use code point
  // the font does not map, and a size of zero.
  EXPECT_FALSE(r.render(' ', 32, g));
  EXPECT_FALSE(r.has_char(0x10FFFD));
  EXPECT_FALSE(r.render(0x10FFFD, 32, g));
  EXPECT_FALSE(r.render('A', 0, g));
  // The constructor does not report a missing file by throwing; ok() tells, and render must still
  // be callable and return false.
  FontRenderer bad(testutil::temp_path("missing.ttf"));
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(bad.render('A', 32, g));
}

TEST(BuilderRender, TransformRotatesTheOutline) {
  FontRenderer r(kSans);
  Glyph upright, turned;
  ASSERT_TRUE(r.render('l', 64, upright));
  Transform t;
  t.rotation = 3.14159265358979 / 2;  // a quarter turn: the tall bar lies flat
  ASSERT_TRUE(r.render('l', 64, t, turned));
  EXPECT_GT(upright.height, 3 * upright.width);
  EXPECT_GT(turned.width, 3 * turned.height);
}

TEST(BuilderImageIo, PbmAndPngRoundTrip) {
  Glyph g = render_or_die('R', 40);
  // write_image gets nothing but the path to choose a format from, so the two extensions take the
  // two writers.
  for (const char *name : {"r.pbm", "r.png"}) {
    std::string path = testutil::temp_path(name), err;
    ASSERT_TRUE(write_image(path, g, err)) << err;
    Glyph back;
    ASSERT_TRUE(read_image(path, back, err)) << err;
    EXPECT_EQ(back.width, g.width);
    EXPECT_EQ(back.height, g.height);
    EXPECT_EQ(back.bits, g.bits) << name;
  }
}

TEST(BuilderImageIo, PlainPbmWithComments) {
  std::string path = testutil::temp_path("plain.pbm"), err;
  // Line breaks in the pixel data do not follow the rows: the second row, 0 1 0, is split over two
  // lines. The reader must count pixels, not lines.
  write_text(path, "P1\n# a comment\n3 2\n1 0 1\n0 1\n0\n");
  Glyph g;
  ASSERT_TRUE(read_image(path, g, err)) << err;
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.height, 2);
  EXPECT_TRUE(g.get(0, 0) && !g.get(1, 0) && g.get(2, 0) && !g.get(0, 1) && g.get(1, 1) && !g.get(2, 1));
}

TEST(BuilderImageIo, PngGreyAndAlphaAreThresholdedOntoWhite) {
  // A 4x1 grey+alpha PNG written with the simplified libpng writer: dark
  // opaque, light opaque, dark transparent, mid-grey half transparent.
  std::string path = testutil::temp_path("ga.png"), err;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 4;
  img.height = 1;
  img.format = PNG_FORMAT_GA;
  // Pairs of grey and alpha, one per pixel: (10, 255), (240, 255), (0, 0) and (0, 200). The third
  // is black but fully transparent, so a reader that ignored alpha would turn it into ink.
  const uint8_t px[8] = {10, 255, 240, 255, 0, 0, 0, 200};
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px, 0, nullptr));
  Glyph g;
  ASSERT_TRUE(read_image(path, g, err)) << err;
  ASSERT_EQ(g.width, 4);
  EXPECT_TRUE(g.get(0, 0));
  EXPECT_FALSE(g.get(1, 0));
  EXPECT_FALSE(g.get(2, 0));  // transparent shows the white paper
  EXPECT_TRUE(g.get(3, 0));   // black at 78 % opacity is dark enough
}

TEST(BuilderImageIo, MalformedFilesFailWithAMessageNamingTheFile) {
  Glyph g = render_or_die('A', 30);
  std::string png = testutil::temp_path("good.png"), err;
  ASSERT_TRUE(write_png(png, g, err));
  std::ifstream in(png, std::ios::binary);
  std::string png_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char *name;
    std::string bytes;
  };
  // The cases fail at different stages. A 16x4 P4 image needs 2 bytes per row, 8 in all, and
  // short.pbm has 5; shortplain.pbm has 3 of its 4 pixels; badpixel.pbm has a 7 where only 0 and 1
  // are allowed. The 12 bytes of header.png hold the 8-byte PNG signature and the length field of
  // the first chunk, nothing more.
  const Case cases[] = {
      {"empty.pbm", ""},
      {"garbage.pbm", "hello world"},
      {"noheight.pbm", "P4\n12\n"},
      {"zero.pbm", "P4\n0 5\n"},
      {"huge.pbm", "P4\n99999999 2\n"},
      {"short.pbm", std::string("P4\n16 4\n") + std::string(5, '\xff')},
      {"badpixel.pbm", "P1\n2 1\n1 7\n"},
      {"shortplain.pbm", "P1\n2 2\n1 0 1\n"},
      {"truncated.png", png_bytes.substr(0, png_bytes.size() / 2)},
      {"header.png", png_bytes.substr(0, 12)},
  };
  for (const Case &c : cases) {
    std::string path = testutil::temp_path(c.name);
    write_text(path, c.bytes);
    Glyph out;
    std::string why;
    EXPECT_FALSE(read_image(path, out, why)) << c.name;
    EXPECT_NE(why.find(path), std::string::npos) << c.name << ": " << why;
  }
  std::string why;
  Glyph out;
  EXPECT_FALSE(read_image(testutil::temp_path("does-not-exist.png"), out, why));
  EXPECT_NE(why.find("cannot open"), std::string::npos);
}

TEST(BuilderDegrade, SeedDecidesTheResult) {
  Glyph g = render_or_die('g', 48);
  DegradeOptions o = DegradeOptions::handwriting();
  Glyph a = degrade(g, 7, o), b = degrade(g, 7, o), c = degrade(g, 8, o);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_NE(a.bits, c.bits);
  // Equal bits with another width would be a different image, so both have to match for the copy
  // to count as unchanged.
  EXPECT_FALSE(a.bits == g.bits && a.width == g.width);
  // The result is cropped to its ink and keeps a similar size.
  orec_rect_t box = ink_box(a);
  EXPECT_EQ(box.width, a.width);
  EXPECT_EQ(box.height, a.height);
  EXPECT_NEAR(a.height, g.height, g.height * 0.4);
  // A glyph without ink has no box to crop to; its bits must come back as they were.
  EXPECT_TRUE(degrade(Glyph::blank(5, 5), 1, o).bits == Glyph::blank(5, 5).bits);
}

TEST(BuilderDegrade, FixedRandomSequence) {
  // The helpers read only the generator's standard sequence.
  std::mt19937_64 rng(42);
  double u = rand_uniform(rng);
  // The shift by 11 keeps the top 53 of 64 bits, as many as a double holds exactly, and the
  // divisor is 2 to the 53rd, so the result lies in [0, 1). The standard fixes the output of
  // mt19937_64 but not that of its distributions, so spelling the formula out pins the same
  // samples on any standard library.
  EXPECT_DOUBLE_EQ(u, static_cast<double>(std::mt19937_64(42)() >> 11) / 9007199254740992.0);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(rand_below(rng, 3), 3u);
    double n = rand_normal(rng);
    EXPECT_TRUE(n > -6 && n < 6);
  }
}

TEST(BuilderDegrade, BlurAndThresholdKeepThinStrokes) {
  // A one-pixel ring: a strong blur with a raised threshold erases it or
  // breaks it into dots. The degradation keeps it whole instead, unless told
  // not to.
  Glyph ring = Glyph::blank(30, 30);
  // 720 steps of half a degree at radius 13 move about 0.11 pixel each, so the rounded points
  // leave no gap and the ring is one piece. It spans 2 to 28 in both directions and stays inside
  // the 30x30 glyph.
  for (int a = 0; a < 720; ++a) {
    double t = a * 3.14159265358979 / 360;
    ring.set(15 + static_cast<int>(std::lround(13 * std::cos(t))), 15 + static_cast<int>(std::lround(13 * std::sin(t))));
  }
  DegradeOptions o;
  o.blur_sigma = 2.0;
  o.threshold_jitter = 0.12;
  o.noise = 0;
  // Noise, thickening and thinning are off because they change the ink count or the number of
  // pieces themselves, and the checks below are meant to see only blur and threshold.
  o.thicken_prob = o.thin_prob = 0;
  int broken_without = 0;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    Glyph d = degrade(ring, seed, o);
    // Doubling one side asks for at least half of the ring's ink without a fraction.
    EXPECT_GE(ink_count(d) * 2, ink_count(ring)) << seed;
    EXPECT_EQ(count_pieces(d), 1) << seed;
    DegradeOptions plain = o;
    plain.keep_thin_strokes = false;
    Glyph p = degrade(ring, seed, plain);
    broken_without += ink_count(p) * 2 < ink_count(ring) || count_pieces(p) != 1;
  }
  // Shows that the settings are harsh enough: without the protection more than 5 of the 20 copies
  // lose half their ink or are no longer one piece, so the checks in the loop do test something.
  EXPECT_GT(broken_without, 5);
}

TEST(BuilderDegrade, DilationAndErosionUndoOnASolidBlock) {
  Glyph g = Glyph::blank(6, 6);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) g.set(x, y);
  Glyph d = dilate(g);
  EXPECT_EQ(ink_count(d), 36);  // 4x4 grows to 6x6 inside the 8x8 result
  // Erosion takes one pixel off all four sides of the block, so 4x4 shrinks to 2x2.
  EXPECT_EQ(ink_count(erode(g)), 4);
}

TEST(BuilderCodeset, LanguagesMapBothWays) {
  struct Case {
    const char *tag;
    uint32_t cp;
    uint16_t code;
  };
  // The code depends on the tag: JA gives the JIS X 0208 row and cell bytes, CN_S those of GB2312,
  // CN_T the Big5 code, and BET the Unicode value itself. The same character therefore has
  // different codes under CN_S and CN_T.
  const Case cases[] = {
      {"JA", 0x3042, 0x2422},    // HIRAGANA A
      {"CN_S", 0x4E2D, 0x5650},  // the character for "middle"
      {"CN_T", 0x4E2D, 0xA4A4},
      {"BET", 'A', 0x41},
      {"BET", 0x20AC, 0x20AC},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(unicode_to_code(c.tag, c.cp), c.code) << c.tag;
    EXPECT_EQ(code_to_unicode(c.tag, c.code), c.cp) << c.tag;
  }
  // 0 means "no such character" in both directions, also for an unknown tag, so callers must test
  // for it before they use the result.
  EXPECT_EQ(unicode_to_code("JA", 'A'), 0);          // single-byte in EUC-JP
  EXPECT_EQ(unicode_to_code("CN_S", 0xAC00), 0);  // Hangul is not in GB2312
  EXPECT_EQ(unicode_to_code("BET", 0x1F600), 0);     // outside 16 bits
  EXPECT_EQ(code_to_unicode("JA", 0x7F7F), 0u);      // outside the row/cell range
  // 0xD800 is a surrogate, not a character, although it fits into 16 bits.
  EXPECT_EQ(code_to_unicode("BET", 0xD800), 0u);
  EXPECT_EQ(unicode_to_code("XX", 'A'), 0);
}

TEST(BuilderCodeset, Utf8) {
  // One code point for each encoded length from one to four bytes.
  for (uint32_t cp : {0x41u, 0xE9u, 0x3042u, 0x1F600u}) {
    std::string s = encode_utf8(cp);
    size_t pos = 0;
    uint32_t back = 0;
    ASSERT_TRUE(decode_utf8(s, pos, back));
    EXPECT_EQ(back, cp);
    EXPECT_EQ(pos, s.size());
  }
  // In order: a lead byte without its continuation, an overlong form of NUL, an encoded surrogate,
  // and a continuation byte without a lead.
  for (const char *bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\x80"}) {
    size_t pos = 0;
    uint32_t cp;
    EXPECT_FALSE(decode_utf8(bad, pos, cp)) << bad;
  }
}

TEST(BuilderLabels, ReadsRelativePathsRectanglesAndCodePoints) {
  std::string dir = testutil::temp_path("labels");
  // With -p the command also succeeds if an earlier run left the directory behind.
  std::string mk = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  Glyph a = render_or_die('a', 32), b = render_or_die('b', 32);
  // b is drawn at (5, 3) inside a larger white page.
  Glyph page = Glyph::blank(b.width + 20, b.height + 10);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.get(x, y)) page.set(x + 5, y + 3);
  std::string err;
  ASSERT_TRUE(write_pbm(dir + "/a.pbm", a, err));
  ASSERT_TRUE(write_png(dir + "/page.png", page, err));
  // The rectangle starts at the page corner and is 10 wider and 6 higher than b, which leaves a
  // margin of 5 at the sides and 3 above and below. The sample must still come out as large as b,
  // so read_labelled has to crop to the ink after cutting out the rectangle. The comment and the
  // blank line must not become samples.
  write_text(dir + "/list.tsv", "# comment\n\na.pbm\ta\npage.png\tU+0062\t0,0," + std::to_string(b.width + 10) + "," +
                                     std::to_string(b.height + 6) + "\tsource name\n");
  std::vector<Sample> s;
  ASSERT_TRUE(read_labelled(dir + "/list.tsv", s, err)) << err;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].codepoint, 'a');
  EXPECT_EQ(s[0].glyph.bits, a.bits);
  EXPECT_EQ(s[1].codepoint, 'b');
  EXPECT_EQ(s[1].source, "source name");
  EXPECT_EQ(s[1].glyph.width, b.width);
  EXPECT_EQ(s[1].glyph.bits, b.bits);
}

TEST(BuilderLabels, BadLinesNameFileAndLine) {
  std::string dir = testutil::temp_path("badlabels");
  std::string mk = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  std::string err;
  ASSERT_TRUE(write_pbm(dir + "/a.pbm", render_or_die('a', 20), err));
  ASSERT_TRUE(write_pbm(dir + "/blank.pbm", Glyph::blank(8, 8), err));
  struct Case {
    std::string line, why;
  };
  // "1,2,3" has one number too few, while "0,0,500,5" is well formed but wider than the small
  // image; the two must give different messages.
  const Case cases[] = {
      {"a.pbm", "separated by tabs"},
      {"a.pbm\tab", "bad character"},
      {"a.pbm\tU+ZZ", "bad character"},
      {"a.pbm\ta\t1,2,3", "bad rectangle"},
      {"a.pbm\ta\t0,0,500,5", "outside"},
      {"missing.pbm\ta", "cannot open"},
      {"blank.pbm\ta", "no ink"},
  };
  for (const Case &c : cases) {
    std::string tsv = dir + "/list.tsv";
    write_text(tsv, "a.pbm\ta\n" + c.line + "\n");
    std::vector<Sample> s;
    EXPECT_FALSE(read_labelled(tsv, s, err)) << c.line;
    EXPECT_NE(err.find(tsv + ":2: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
}

TEST(BuilderFonts, SplitKeepsFamilyGroupsTogether) {
  std::vector<FontFace> faces;
  for (const char *fam : {"Noto Sans", "Noto Serif", "DejaVu Sans", "DejaVu Sans Mono", "Go", "Go Mono", "Hack"})
    faces.push_back(FontFace{"/x", 0, fam, ""});
  std::vector<FontFace> train, val;
  split_by_family(faces, 2, train, val);
  EXPECT_EQ(train.size() + val.size(), faces.size());
  auto side = [&](const std::string &fam) {
    for (const auto &f : val)
      if (f.family == fam) return 1;
    return 0;
  };
  EXPECT_EQ(side("Noto Sans"), side("Noto Serif"));
  EXPECT_EQ(side("DejaVu Sans"), side("DejaVu Sans Mono"));
  EXPECT_EQ(side("Go"), side("Go Mono"));
  EXPECT_TRUE(decorative_face(FontFace{"/x", 0, "Linux Biolinum Keyboard O", ""}));
  EXPECT_FALSE(decorative_face(FontFace{"/x", 0, "Linux Biolinum O", ""}));
}

}  // namespace
