// Synthetic designs and weights: italic glyphs rendered upright by the
// face's italic angle, tails moved into the bowl, design numbers that keep
// their samples in classes of their own, and lighter renderings.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>

#include "design_split.h"
#include "moved_tail.h"
#include "render.h"
#include "samples.h"
#include "train_digits.h"

namespace {

using namespace builder;

const std::string kSans = testtrain::kFonts + "DejaVuSans.ttf";
const std::string kOblique = testtrain::kFonts + "DejaVuSans-Oblique.ttf";

// The oblique face is the upright one slanted by its italic angle (11 degrees).
TEST(BuilderUpright, ItalicSlantFromTheFaceAngle) {
  EXPECT_EQ(FontRenderer(kSans).italic_slant(), 0.0);
  EXPECT_NEAR(FontRenderer(kOblique).italic_slant(), 0.194, 0.01);
  EXPECT_EQ(FontRenderer("/nonexistent.ttf").italic_slant(), 0.0);
}

std::vector<Sample> render(const std::string &file, const std::u32string &chars, const std::u32string &upright,
                           int degraded) {
  FontSampleOptions o;
  o.codepoints.assign(chars.begin(), chars.end());
  o.upright_italics.assign(upright.begin(), upright.end());
  o.em_sizes = {48};
  o.degraded = degraded;
  return render_samples({FontFace{file, 0, "DejaVu Sans", ""}}, o);
}

bool same(const Glyph &a, const Glyph &b) { return a.width == b.width && a.height == b.height && a.bits == b.bits; }

TEST(BuilderUpright, LeaningFacesAddUprightFormsOfTheChosenCharactersOnly) {
  const std::vector<Sample> plain = render(kOblique, U"Il", U"", 2);
  // 'x' is not trained, so it gets no upright form either.
  const std::vector<Sample> more = render(kOblique, U"Il", U"Ix", 2);
  ASSERT_EQ(plain.size(), 6u);
  ASSERT_EQ(more.size(), 9u);
  // The plain samples and their degraded copies are those of a run without the option.
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_TRUE(same(plain[i].glyph, more[i].glyph)) << i;
    EXPECT_EQ(more[i].design, 0);
  }
  for (size_t i = plain.size(); i < more.size(); ++i) {
    EXPECT_EQ(more[i].codepoint, U'I');
    EXPECT_EQ(more[i].design, kUprightItalicDesign);
    EXPECT_NE(more[i].source.find("/upright"), std::string::npos) << more[i].source;
  }
  // Sheared back, the slanted I stands as upright as the upright face's
  // (the same design), much narrower than its slanted self.
  const Glyph &upright = more[6].glyph, &slanted = more[0].glyph;
  const Glyph sans = render(kSans, U"I", U"", 0).at(0).glyph;
  EXPECT_LE(std::abs(upright.width - sans.width), 1);
  EXPECT_GT(slanted.width, upright.width + 4);
  // An upright face has nothing to shear back.
  EXPECT_EQ(render(kSans, U"Il", U"Il", 1).size(), 4u);
}

TEST(BuilderUpright, DesignNumbersNeverShareASubclass) {
  // Character 0: two tight clusters (near 0 and near 10), each holding
  // samples of designs 0 and 1; character 1: one sample; character 2: none.
  const std::vector<int> labels = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::vector<int> design = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  Eigen::MatrixXd z(9, 2);
  z << 0, 0, 0, 0.1, 0.1, 0, 10, 10, 10, 10.1, 10.1, 10, 0.1, 0.1, 10.1, 10.1, 5, 5;
  auto cluster = [&](size_t i) { return z(static_cast<Eigen::Index>(i), 0) > 5; };
  // Sub-classes of character 0 for `most`, with and without design numbers,
  // and whether each sub-class holds one design and one cluster only.
  struct Case {
    int most;
    bool designs;
    int classes;     // of character 0
    bool one_design;
    bool one_cluster;
  };
  for (const Case &c : {
           // The design parts stand even where `most` would allow fewer,
           Case{1, true, 2, true, false},
           Case{2, true, 2, true, false},
           // and are cut across their own clusters when more are allowed.
           Case{4, true, 4, true, true},
           // Without design numbers the clusters decide alone.
           Case{1, false, 1, false, false},
           Case{2, false, 2, false, true},
       }) {
    std::vector<int> group;
    const std::vector<int> sub = split_designs(labels, z, 3, c.most, 0.1, group, c.designs ? design : std::vector<int>{});
    ASSERT_EQ(group.size(), static_cast<size_t>(c.classes + 2)) << c.most << " " << c.designs;
    // Numbered character by character; the others keep one class each.
    EXPECT_TRUE(std::is_sorted(group.begin(), group.end()));
    EXPECT_EQ(group[static_cast<size_t>(c.classes)], 1);
    EXPECT_EQ(group.back(), 2);
    EXPECT_EQ(sub.back(), c.classes) << c.most << " " << c.designs;
    bool one_design = true, one_cluster = true;
    for (size_t i = 0; i < 8; ++i)
      for (size_t j = 0; j < 8; ++j)
        if (sub[i] == sub[j]) one_design &= design[i] == design[j], one_cluster &= cluster(i) == cluster(j);
    EXPECT_EQ(one_design, c.one_design) << c.most << " " << c.designs;
    EXPECT_EQ(one_cluster, c.one_cluster) << c.most << " " << c.designs;
  }
}

}  // namespace

namespace {

using namespace builder;

PlacedGlyph placed(const FontRenderer &r, uint32_t cp, int em) {
  PlacedGlyph p;
  EXPECT_TRUE(r.render(cp, em, Transform{}, p.glyph, p.x, p.y));
  return p;
}

TEST(BuilderMovedTail, TheTailMovesIntoTheBowlOfTheBase) {
  const FontRenderer sans(kSans);
  for (int em : {32, 64}) {
    const PlacedGlyph o = placed(sans, 'O', em), q = placed(sans, 'Q', em);
    // Laid over each other by their origins, O and Q share the bowl: not
    // moving the tail gives Q again, up to the pixels where the two bowls'
    // rasters differ.
    Glyph same_q, moved, centred;
    ASSERT_TRUE(move_tail(o, q, 0, same_q)) << em;
    EXPECT_EQ(same_q.width, q.glyph.width);
    EXPECT_EQ(same_q.height, q.glyph.height);
    EXPECT_GE(ink_count(same_q), ink_count(q.glyph));
    EXPECT_LE(ink_count(same_q), ink_count(q.glyph) * 21 / 20);
    // Moved a third of the way the tail hangs less far below the bowl;
    // moved all the way it lies inside it.
    ASSERT_TRUE(move_tail(o, q, 0.35, moved));
    ASSERT_TRUE(move_tail(o, q, 1, centred));
    EXPECT_LT(moved.height, q.glyph.height) << em;
    EXPECT_EQ(centred.width, o.glyph.width) << em;
    EXPECT_EQ(centred.height, o.glyph.height) << em;
  }
  // Letters that are not one another with a tail.
  Glyph out;
  EXPECT_FALSE(move_tail(placed(sans, 'O', 48), placed(sans, 'X', 48), 0.35, out));  // most of O missing
  EXPECT_FALSE(move_tail(placed(sans, 'O', 48), placed(sans, 'O', 48), 0.35, out));  // no tail
  EXPECT_FALSE(move_tail(placed(sans, 'l', 48), placed(sans, 'b', 48), 0.35, out));  // more than a tail
}

TEST(BuilderMovedTail, SamplesOfLargeEnoughDerivedLettersOnly) {
  FontSampleOptions o;
  o.codepoints = {'O', 'Q'};
  o.em_sizes = {24, 48};
  o.degraded = 1;
  o.moved_tails = {{'O', 'Q'}, {'O', 'C'}};  // C is not trained
  const std::vector<Sample> s = render_samples({FontFace{kSans, 0, "DejaVu Sans", ""}}, o);
  size_t moved = 0;
  for (const Sample &x : s)
    if (x.design == kMovedTailDesign) {
      ++moved;
      EXPECT_EQ(x.codepoint, U'Q');
      EXPECT_NE(x.source.find("@48/tail"), std::string::npos) << x.source;
    }
  EXPECT_EQ(moved, 2 * std::size(kTailShares));
  EXPECT_EQ(s.size(), 8 + moved);
}

}  // namespace

namespace {

using namespace builder;

TEST(BuilderLightCopies, ThinnedOutlinesReachTheDrawnStrokeWidth) {
  const FontRenderer sans(kSans);
  Glyph regular;
  ASSERT_TRUE(sans.render('l', 96, regular));
  // A stem 96 px high: the estimate is its width within a pixel.
  EXPECT_NEAR(stroke_width(regular), regular.width, 1.0);
  for (double by : {-4.0, 2.0}) {
    Transform t;
    t.stroke = by;
    Glyph g;
    ASSERT_TRUE(sans.render('l', 96, t, g));
    EXPECT_NEAR(g.width, regular.width + by, 1.0) << by;
  }
}

TEST(BuilderLightCopies, LighterCopiesOfRegularFacesOnly) {
  FontSampleOptions o;
  o.codepoints = {'4'};
  o.em_sizes = {24, 48};
  o.degrade = DegradeOptions::print();
  o.degrade.noise = 0;
  o.light_copies = 3;
  const std::vector<Sample> regular = render_samples({FontFace{kSans, 0, "DejaVu Sans", ""}}, o);
  ASSERT_EQ(regular.size(), 2 + 2 * 3u);
  const double plain = stroke_width(regular[1].glyph);  // 48 px
  for (size_t i = 2; i < regular.size(); ++i) {
    EXPECT_NE(regular[i].source.find("/light#"), std::string::npos) << regular[i].source;
    if (regular[i].source.find("@48") != std::string::npos) EXPECT_LT(stroke_width(regular[i].glyph), plain * 0.75);
  }
  // The extra-light face is lighter than some of the drawn widths: those
  // copies are left out.
  const size_t light = render_samples({FontFace{testtrain::kFonts + "DejaVuSans-ExtraLight.ttf", 0, "DejaVu Sans", ""}}, o).size();
  EXPECT_GE(light, 2u);
  EXPECT_LT(light, regular.size());
}

}  // namespace
