// End to end: characters rendered from a real font train a small dictionary
// (class means of the type-0 mesh features), and other sizes of the same
// characters are then recognized through the public calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "feat/extractor.h"
#include "glyph.h"
#include "rec/preselect.h"
#include "rec/rec_fixture.h"
#include "render.h"

namespace {

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kChars = "0123456789AEHKMXbdg";
constexpr int kMesh = 6, kDim = 4 * kMesh * kMesh;
// A simple projection: every component but the last, divided by 4, which
// brings the distances into the range of the built-in score parameters.
constexpr int kProj = kDim - 1;

std::vector<int16_t> projection() {
  std::vector<int16_t> m(static_cast<size_t>(kDim) * kDim, 0);
  for (int j = 0; j < kProj; ++j) m[static_cast<size_t>(j) * kDim + j] = 1024;
  return m;
}

std::vector<int16_t> features(ofeat_extractor_fn extract, const builder::Glyph &g) {
  std::vector<int16_t> out(kDim);
  EXPECT_EQ(extract(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, out.data(), nullptr), 0);
  return out;
}

class GlyphEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "font not installed: " << kFont;
    font_ = std::make_unique<builder::FontRenderer>(kFont);
    ASSERT_TRUE(font_->ok());
    extract_ = ofeat_select(0, kMesh, kMesh, 4, 0, nullptr);
    ASSERT_NE(extract_, nullptr);

    // One class per character, its reference vector the mean over a few sizes.
    dicwriter::Gen6Base m;
    m.raw_dim = kDim;
    m.proj_dim = kProj;
    m.projection = projection();
    m.feature_type = 0;
    m.mesh_w = m.mesh_h = kMesh;
    m.directions = 4;
    m.fine_method = '!';
    m.axis_count = 1;
    for (char ch : kChars) {
      std::vector<long> sum(kProj, 0);
      const int sizes[] = {24, 36, 56, 80};
      for (int em : sizes) {
        builder::Glyph g;
        ASSERT_TRUE(font_->render(static_cast<uint32_t>(ch), em, g)) << ch;
        const std::vector<int16_t> raw = features(extract_, g);
        std::vector<int16_t> f(kProj);
        orec_project(f.data(), kProj, m.projection->data(), raw.data(), kDim);
        for (int i = 0; i < kProj; ++i) sum[static_cast<size_t>(i)] += f[static_cast<size_t>(i)];
      }
      m.codes.push_back(static_cast<uint16_t>(ch));
      for (long v : sum) m.templates.push_back(static_cast<int16_t>(v / 4));
      for (int i = 0; i < kProj; ++i) m.templates.push_back(0);  // a zero axis
    }
    setup_ = std::make_unique<rectest::Setup>("glyphs", m);
    ASSERT_TRUE(setup_->ok());
  }

  std::unique_ptr<builder::FontRenderer> font_;
  ofeat_extractor_fn extract_ = nullptr;
  std::unique_ptr<rectest::Setup> setup_;
};

TEST_F(GlyphEndToEnd, OtherSizesComeOutFirst) {
  testutil::LeakCheck leaks;
  for (int em : {30, 44, 64}) {
    for (char ch : kChars) {
      builder::Glyph g;
      ASSERT_TRUE(font_->render(static_cast<uint32_t>(ch), em, g));
      const orec_image_t image = g.image();
      const orec_rect_t rect = {0, 0, g.width, g.height};
      uint16_t codes[8], scores[8];
      ASSERT_EQ(orec_recognition(setup_->rec, &image, &rect, codes, scores, 8), 0) << ch << em;
      EXPECT_EQ(codes[0], static_cast<uint16_t>(ch)) << "size " << em << ", best " << char(codes[0]);
      EXPECT_GE(scores[0], 8000) << ch << " at " << em;
      EXPECT_GT(scores[0], scores[7]) << ch << " at " << em;

      // The same glyph in a generous margin, through the sub-rectangle call.
      const builder::Glyph padded = builder::pad(g, 9);
      const orec_image_t pimage = padded.image();
      const orec_rect_t prect = {0, 0, padded.width, padded.height};
      uint16_t more_codes[8], more_scores[8];
      ASSERT_EQ(orec_recognition_more(setup_->rec, &pimage, &prect, more_codes, more_scores, 0,
                                      nullptr, 8),
                0);
      EXPECT_EQ(more_codes[0], codes[0]) << ch << " at " << em;
      EXPECT_EQ(more_scores[0], scores[0]) << ch << " at " << em;
    }
  }
}

}  // namespace
