// Training from end to end: a sample added from an image to a user
// dictionary over a real generation-6 base dictionary is what a recognizer
// created afterwards answers for that image, before and after a save.
#include <gtest/gtest.h>

#include "dic/base.h"
#include "user/user_fixture.h"

using testutil::Bitmap;
using testutil::LeakCheck;

namespace {

// Two classes of a 4 x 4 x 4 quad mesh, no projection, one zero axis each;
// class c has the reference vector refs + 4 + 200 c, so class 0 lies close
// to a sample whose features are refs, but not as close as the sample itself.
dicwriter::Gen6Base base_model(const std::vector<int16_t> &refs) {
  dicwriter::Gen6Base m;
  m.tag = "BET";
  m.codes = {0x30, 0x31};
  m.raw_dim = m.proj_dim = 64;
  m.feature_type = 0;
  m.mesh_w = m.mesh_h = m.directions = 4;
  m.fine_method = '!';
  m.axis_count = 1;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 64; ++i) m.templates.push_back(static_cast<int16_t>(refs[i] + 4 + 200 * c));
    for (int i = 0; i < 64; ++i) m.templates.push_back(0);
  }
  return m;
}

dicwriter::UserDict user_model() {
  dicwriter::UserDict u;
  u.generation = 6;
  u.tag = "BET";
  u.capacity = 4;
  u.count = 0;
  u.raw_dim = u.proj_dim = 64;
  u.axis_count = 1;
  u.method = '!';
  return u;
}

// A ring with a bar: a shape with strokes in every direction.
Bitmap sample() {
  Bitmap b(120, 100);
  for (int y = 20; y < 70; ++y)
    for (int x = 30; x < 80; ++x) {
      const int dx = x - 55, dy = y - 45, r2 = dx * dx + dy * dy;
      if ((r2 >= 400 && r2 <= 625) || (dx + dy >= -2 && dx + dy <= 2 && r2 < 400)) b.set(x, y);
    }
  return b;
}

uint16_t best_code(orec_t *rec, const Bitmap &bm, orec_rect_t rect) {
  orec_image_t image = bm.image();
  uint16_t codes[8] = {}, scores[8] = {};
  EXPECT_EQ(orec_recognition(rec, &image, &rect, codes, scores, 8), 0);
  return codes[0];
}

}  // namespace

TEST(UserTrain, AddedSampleIsRecognizedAndSurvivesASave) {
  LeakCheck leaks;
  const Bitmap bm = sample();
  // The sample's own features, from the extractor the base dictionary names.
  std::vector<int16_t> features(64, 0);
  {
    odic_base_t *probe = odic_base_new(testutil::write_temp(
        "train_probe.dic", dicwriter::write_gen6(base_model(features))).c_str());
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(probe->extractor, nullptr);
    ASSERT_EQ(probe->extractor(bm.bits.data() + 20 * bm.bytes_per_row, bm.bytes_per_row, 50, 30,
                               50, features.data(), nullptr),
              0);
    EXPECT_EQ(odic_base_delete(probe), 0);
  }
  odic_base_t *base = odic_base_new(
      testutil::write_temp("train_base.dic", dicwriter::write_gen6(base_model(features))).c_str());
  ASSERT_NE(base, nullptr);
  odic_user_t *user = usertest::load("train_user.dic", user_model(), 1);
  ASSERT_NE(user, nullptr);

  orec_image_t image = bm.image();
  orec_rect_t rect = {0, 0, 120, 100};
  ASSERT_EQ(odic_user_add(base, user, &image, &rect, 0x41), 0);
  EXPECT_EQ(rect.x, 30);
  EXPECT_EQ(rect.y, 20);
  EXPECT_EQ(rect.width, 50);
  EXPECT_EQ(rect.height, 50);
  EXPECT_EQ(odic_user_num(user), 1);
  EXPECT_EQ(std::vector<int16_t>(user->vectors.data(), user->vectors.data() + 64), features);

  orec_t *rec = orec_new(base, user);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(best_code(rec, bm, rect), 0x41);
  // Attached: neither deleted nor trained further, but it can be saved.
  EXPECT_EQ(odic_user_delete(user), 41211);
  orec_rect_t again = {0, 0, 120, 100};
  EXPECT_EQ(odic_user_add(base, user, &image, &again, 0x42), 41607);
  const std::string saved = testutil::temp_path("train_saved.dic");
  EXPECT_EQ(odic_user_save(user, saved.c_str()), 0);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_user_delete(user), 0);

  odic_user_t *reloaded = odic_user_new(saved.c_str(), 0);
  ASSERT_NE(reloaded, nullptr);
  rec = orec_new(base, reloaded);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(best_code(rec, bm, rect), 0x41);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_user_delete(reloaded), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}
