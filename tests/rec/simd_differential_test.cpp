// Whole recognitions with every compiled SIMD target forced, against the
// plain routines: the same status, codes, scores and survivors of the
// preselection (order and distances) for every dictionary family and layout,
// on rendered glyphs at several sizes and bit offsets and on noise.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/gen34_fixture.h"
#include "common/gen6_fixture.h"
#include "common/placed_glyph.h"
#include "common/simd_choice.h"
#include "common/test_util.h"
#include "dicwriter.h"
#include "gen34_writer.h"
#include "glyph.h"
#include "rec/distance.h"
#include "rec/distance_routines.h"
#include "rec/recognizer.h"
#include "render.h"
#include "tarnwick.h"

namespace {

constexpr const char *kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kJapaneseFont = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

using Image = testutil::PlacedGlyph;
using testutil::place;

void render_set(const char *font, const std::vector<uint32_t> &chars, std::vector<Image> &out) {
  // A missing font only makes the image set smaller; it is not a failure.
  if (!std::filesystem::exists(font)) return;
  builder::FontRenderer r(font);
  if (!r.ok()) return;
  int k = 0;
  for (uint32_t ch : chars)
    for (int em : {17, 33, 64, 120}) {
      builder::Glyph g;
      // k advances only for glyphs that were rendered, so successive images go through the offsets
      // 0 to 7 without gaps.
      if (r.render(ch, em, g)) out.push_back(place(g, k++ % 8));
    }
}

std::vector<Image> images() {
  std::vector<Image> out;
  std::vector<uint32_t> latin;
  // Codes 33 to 126 in steps of 3 give 32 characters, each tried at four sizes.
  for (uint32_t ch = '!'; ch <= '~'; ch += 3) latin.push_back(ch);
  render_set(kLatinFont, latin, out);
  render_set(kJapaneseFont, {0x3042, 0x30AB, 0x4E00, 0x5B57, 0x6F22, 0x8A9E, 0xFF21, 0x3002}, out);
  // Noise of odd shapes, some at the size limits.
  std::mt19937 rng(5);
  const int shapes[][2] = {{5, 5}, {266, 9}, {9, 266}, {200, 200}, {37, 61}};
  for (const auto &s : shapes) {
    // Three columns are added on the left and x is 3, so the rectangle starts inside a byte. A
    // width of 266 gives rows of 269 bits, rounded up to 34 bytes.
    Image im{s[0] + 3, s[1], (s[0] + 3 + 7) / 8, 3, {}};
    im.bits.resize(static_cast<size_t>(im.bytes_per_row) * im.height);
    // The AND of two random values sets about a quarter of the bits. The fixed seed repeats the
    // same noise in every run.
    for (uint8_t &b : im.bits) b = static_cast<uint8_t>(rng() & rng());
    out.push_back(im);
  }
  return out;
}

// Built once on first use, so the plain run and every target see identical images.
const std::vector<Image> &test_images() {
  static const std::vector<Image> all = images();
  return all;
}

// The defaulted comparison covers all members, and the survivors are compared in order, so equal
// sets in a different order count as a mismatch.
struct Outcome {
  int32_t status;
  std::vector<uint16_t> codes, scores;
  std::vector<std::pair<uint16_t, int16_t>> survivors;
  bool operator==(const Outcome &) const = default;
};

// The recognition is an argument of this call and has finished before the body runs, so the
// candidates read here are those it left in rec.
void record(orec_t *rec, int32_t status, const uint16_t *codes, const uint16_t *scores, int n,
            std::vector<Outcome> &out) {
  Outcome o{status, std::vector<uint16_t>(codes, codes + n), std::vector<uint16_t>(scores, scores + n), {}};
  for (int32_t i = 0; i < rec->candidate_count; ++i)
    o.survivors.emplace_back(rec->candidates[static_cast<size_t>(i)].distance,
                             rec->candidates[static_cast<size_t>(i)].class_index);
  out.push_back(std::move(o));
}

// Both recognition calls on every image.
std::vector<Outcome> recognize_all(orec_t *rec) {
  std::vector<Outcome> out;
  for (const Image &im : test_images()) {
    const orec_image_t image{im.bits.data(), im.bytes_per_row, im.width, im.height};
    const orec_rect_t rect{im.x, 0, im.width - im.x, im.height};
    // Zeroed because record() copies all n entries: places the call does not write then compare
    // equal between runs.
    uint16_t codes[64] = {}, scores[64] = {};
    record(rec, orec_recognition(rec, &image, &rect, codes, scores, 10), codes, scores, 10, out);
    uint16_t more_codes[64] = {}, more_scores[64] = {};
    record(rec, orec_recognition_more(rec, &image, &rect, more_codes, more_scores, 0, nullptr, 20),
           more_codes, more_scores, 20, out);
  }
  return out;
}

// Every target's outcomes against the plain ones, unrestricted and limited
// to every third code of the dictionary.
void expect_targets_match_plain(orec_t *rec) {
  ASSERT_NE(rec, nullptr);
  std::vector<uint16_t> some;
  // Codes of class indexes 0, 3, 6 and so on; for the seven-class fixture these are 'a', 'd' and
  // 'g'.
  for (int32_t i = 0; i < odic_base_num(rec->base); i += 3) some.push_back(odic_base_code(rec->base, i));
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "unrestricted");
    if (restricted)
      ASSERT_EQ(orec_restrict_set(rec, some.data(), static_cast<int32_t>(some.size())), 0);
    // The forced choice holds until it is changed, so the plain results are collected first and
    // anew for each restriction.
    tw::simd_force(tw::simd_plain);
    const std::vector<Outcome> plain = recognize_all(rec);
    for (int t = 0; t < orec_simd_target_count(); ++t) {
      tw::simd_force(t);
      const std::vector<Outcome> fast = recognize_all(rec);
      ASSERT_EQ(fast.size(), plain.size());
      // Each image yields two outcomes, so outcome k belongs to image k / 2; an odd k is the
      // orec_recognition_more call.
      for (size_t k = 0; k < plain.size(); ++k)
        ASSERT_TRUE(fast[k] == plain[k]) << orec_simd_target_name(t) << ", outcome " << k;
    }
    tw::simd_force(tw::simd_best);
  }
  // Leaves the recognizer unrestricted, so a caller can pass it in again after changing its mode.
  EXPECT_EQ(orec_restrict_reset(rec), 0);
}

std::string data_file(const std::string &name) {
  return std::string(TARNWICK_SOURCE_DIR) + "/data/" + name;
}

// A user dictionary that fits `base` (generation 6, methods '!' and '"'):
// a few slots of random vectors near the scale of its references.
dicwriter::UserDict fitting_user(const odic_base_t &base) {
  dicwriter::UserDict u;
  u.tag = base.language == 0 ? "JA" : "BET";
  u.capacity = 6;
  u.count = 4;
  // The dimensions, axis count and method are copied from the base, and user_entry_values() sizes
  // the vectors from this model, so they must be set before the vectors are made.
  u.raw_dim = base.raw_dim;
  u.proj_dim = base.proj_dim;
  u.axis_count = base.axis_count;
  u.method = base.fine_method;
  // Four slots carry 'a' to 'd'; the last two stay empty with code 0.
  for (int s = 0; s < u.capacity; ++s) u.codes.push_back(s < u.count ? static_cast<uint16_t>('a' + s) : 0);
  std::mt19937 rng(9);
  u.vectors.resize(static_cast<size_t>(dicwriter::user_entry_values(u) * u.capacity));
  // Values from -1000 to 1000. The cast to int comes before the subtraction, which would wrap
  // around in unsigned arithmetic.
  for (int16_t &v : u.vectors) v = static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
  // One bias for each slot, and only when the base has biases itself.
  if (!base.biases.empty()) u.biases = std::vector<int16_t>(static_cast<size_t>(u.capacity), 3);
  return u;
}

class SimdDifferential : public ::testing::TestWithParam<const char *> {};

TEST_P(SimdDifferential, DefaultDictionaryMatchesPlain) {
  const std::string path = data_file(GetParam());
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not built";
  if (test_images().empty()) GTEST_SKIP() << "no glyph font installed";
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  orec_t *rec = orec_new(base, nullptr);
  expect_targets_match_plain(rec);
  // A failed ASSERT in the helper returns from the helper only, so rec can still be null here.
  if (rec != nullptr) orec_delete(rec);

  // The generation-6 integer layouts once more with user slots.
  if (base->layout == odic_layout::gen6 && (base->fine_method == 0x21 || base->fine_method == 0x22)) {
    const dicwriter::UserDict model = fitting_user(*base);
    const std::string user_path = testutil::write_temp("fitting.usr", dicwriter::write_user(model));
    odic_user_t *user = odic_user_new(user_path.c_str(), 0);
    ASSERT_NE(user, nullptr);
    orec_t *with_user = orec_new(base, user);
    // The restricted pass draws its codes from the base, so a user slot takes part there only if
    // it shares one of them.
    expect_targets_match_plain(with_user);
    const int32_t hide[2] = {1, 0};
    ASSERT_EQ(orec_mode_set(with_user, hide), 0);  // the user slots hidden
    expect_targets_match_plain(with_user);
    if (with_user != nullptr) orec_delete(with_user);
    // The recognizer using both dictionaries is deleted first, then the user dictionary, and the
    // base last.
    odic_user_delete(user);
  }
  odic_base_delete(base);
}

INSTANTIATE_TEST_SUITE_P(DefaultDictionaries, SimdDifferential,
                         ::testing::Values("ascii.dic", "digits.dic", "ja.dic", "hash-digits.dic",
                                           "hw-digits.dic"),
                         [](const auto &info) {
                           // Test names may not contain '.' or '-', so "hash-digits.dic" becomes
                           // "hash_digits_dic".
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '.' || c == '-') c = '_';
                           return name;
                         });

TEST(SimdDifferentialFixtures, WriterMadeLayoutsMatchPlain) {
  if (test_images().empty()) GTEST_SKIP() << "no glyph font installed";
  struct Fixture {
    const char *name;
    dicwriter::Bytes bytes;
  };
  // Models written by the test itself, so these layouts are covered even when no dictionary has
  // been built in the data directory.
  const std::vector<Fixture> fixtures = {
      {"gen3.dic", dicwriter::write_gen3(gen34test::gen3_model(60))},
      {"gen4.dic", dicwriter::write_gen4(gen34test::gen4_model(60, 5))},
      {"gen6.dic", dicwriter::write_gen6(testutil::gen6_model({'a', 'b', 'c', 'd', 'e', 'f', 'g'}))},
  };
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    odic_base_t *base = odic_base_new(testutil::write_temp(f.name, f.bytes).c_str());
    ASSERT_NE(base, nullptr);
    orec_t *rec = orec_new(base, nullptr);
    expect_targets_match_plain(rec);
    if (rec != nullptr) orec_delete(rec);
    odic_base_delete(base);
  }
}

}  // namespace
