// Recognition with gradient dictionaries: the recognizer's gradient layout,
// the preselection 'C', the gradient stage, and whole recognitions checked
// against a direct computation from the dictionary model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "common/alloc.h"
#include "grad/grad_fixture.h"
#include "grad/pipeline.h"
#include "rec/grad_method.h"
#include "rec/preselect.h"

namespace {

using dicwriter::GradBase;

// The linear score and the quadratic distance of class c, straight from the
// model, in double precision.
double linear_score(const GradBase &m, int c, const float *f) {
  double s = m.classes[c].first;
  for (int i = 0; i < 128; ++i) s += double{f[i]} * m.classes[c].mean[i];
  return s;
}

// Takes the squared distance to the mean, subtracts the weighted squares of the projections on 20
// eigenvectors, and puts the rest on a logarithmic scale. With s = 3 sigma and A = 2 sigma the
// argument is 2, giving 1377 x ln 2, about 954, plus the class constant. If A reaches s + sigma
// there is no logarithm and the result is infinite, so the class sorts last.
double distance(const GradBase &m, int c, const float *f) {
  const dicwriter::GradClass &k = m.classes[c];
  std::vector<double> diff(128);
  double s = 0.0, A = 0.0;
  for (int i = 0; i < 128; ++i) {
    diff[i] = double{f[i]} - k.mean[i];
    s += diff[i] * diff[i];
  }
  for (int e = 0; e < 20; ++e) {
    double dot = 0.0;
    for (int i = 0; i < 128; ++i) dot += double{k.vectors[e * 128 + i]} * diff[i];
    A += k.weights[e] * dot * dot;
  }
  const double argument = 1.0 + (s - A) / m.sigma;
  return argument > 0.0 ? 1377.0 * std::log(argument) + k.second : INFINITY;
}

// Orders class indices best first by a key (no ties in these fixtures).
std::vector<int> best_first(std::vector<int> classes, const std::vector<double> &key, bool larger) {
  // The keys are looked up by class index and not by position in the list, so they have to cover
  // all classes even when the list holds a subset.
  std::stable_sort(classes.begin(), classes.end(), [&](int a, int b) {
    return larger ? key[a] > key[b] : key[a] < key[b];
  });
  return classes;
}

// Distances below s4 score full marks and those above s5 nothing; the line between them is
// truncated, then clamped. With s1 = -1, s2 = 12000 and s3 = 1, a distance of 3500 between the
// limits scores 8500, while 1000 would give 11000 and is clamped to 10000.
uint16_t expected_score(const odic_base_t &b, uint16_t d) {
  const odic_score_params &p = b.score;
  if (d < p.s4) return 10000;
  if (d > p.s5) return 0;
  const double s = std::trunc((d * p.s1 + p.s2) / p.s3);
  return static_cast<uint16_t>(std::clamp(s, 0.0, 10000.0));
}

// Scores spread over distances of a few thousand.
GradBase spread_model(int n, uint64_t seed) {
  GradBase m = gradtest::random_model(n, seed, 6);
  m.score = {-1, 12000, 1};
  return m;
}

// Uses the whole bitmap as the rectangle and leaves the feature in the recognizer, where
// ograd_result finds it. A fatal assertion needs a void function and returns from this helper
// alone, so the calling test carries on after a failure.
void extract_into(orec_t *rec, const testutil::Bitmap &b) {
  const orec_image_t image = b.image();
  const orec_rect_t rect{0, 0, b.width, b.height};
  ASSERT_EQ(ograd_extract(rec->base->generation, rec, &image, &rect), 0);
}

TEST(GradRecognizer, CreationFixesTheGradientStagesAndRefersToTheDictionary) {
  testutil::LeakCheck leaks;
  for (int32_t generation : {2, 6}) {
    SCOPED_TRACE(generation);
    gradtest::Setup s("stages", gradtest::random_model(4, 10, generation));
    ASSERT_TRUE(s.ok());
    const orec_t &r = *s.rec;
    const int32_t stages[8] = {r.feature_type, r.projection_code, r.fine_method, r.coarse_method,
                               r.expansion_method, r.bias_code, r.frequency_code, r.score_code};
    const int32_t expected[8] = {4, 0x10, 0x25, 0x30, 0x43, 0x50, 0x60, 0x71};
    EXPECT_TRUE(std::equal(stages, stages + 8, expected));
    // Equal addresses mean that the recognizer points into the base's tables and holds no copy of
    // them, so the base has to outlive it. The reference count and the refused deletion below
    // enforce that.
    EXPECT_EQ(r.grad_columns, s.base->grad_columns.data());
    EXPECT_EQ(r.grad_kept, s.base->grad_kept.data());
    EXPECT_EQ(r.grad_classes, s.base->grad_classes.data());
    EXPECT_EQ(r.grad_eigen, s.base->grad_eigen.data());
    EXPECT_EQ(r.grad_sigma, s.base->grad_sigma);
    EXPECT_EQ(r.grad_scratch.size(), ograd_scratch_size);
    EXPECT_EQ(r.grad_image.size(), ograd_image_size);
    EXPECT_EQ(s.base->ref_count, 1);
    EXPECT_EQ(odic_base_delete(s.base), ODIC_BASE_DELETE_ERR_IN_USE);
  }
}

TEST(GradRecognizer, UserDictionaryIsRefused) {
  for (int32_t generation : {2, 6}) {
    SCOPED_TRACE(generation);
    gradtest::Setup s("with_user", gradtest::random_model(2, 11, generation));
    ASSERT_TRUE(s.ok());
    dicwriter::UserDict u;
    // The user dictionary has the base's own generation, so a generation mismatch cannot be the
    // reason for the refusal.
    u.generation = generation;
    odic_user_t *user =
        odic_user_new(testutil::write_temp("grad.usr", dicwriter::write_user(u)).c_str(), 0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(orec_new(s.base, user), nullptr);
    // The remaining reference belongs to the recognizer that the fixture created; the refused
    // creation must not leave one of its own.
    EXPECT_EQ(s.base->ref_count, 1);
    EXPECT_EQ(odic_user_delete(user), 0);
  }
}

TEST(GradRecognizer, CreationSurvivesEveryAllocationFailure) {
  const std::string path =
      testutil::write_temp("grad_oom.dic", dicwriter::write_grad(gradtest::random_model(3, 12)));
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  // The object, candidates, states, image, scratch and scores.
  testutil::sweep_recognizer_creation(base, nullptr, [](int failures) { EXPECT_GE(failures, 5); });
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(GradRecognizer, PreselectionKeepsTenClassesInDecreasingScore) {
  const GradBase m = gradtest::random_model(10, 13);
  gradtest::Setup s("presel10", m);
  ASSERT_TRUE(s.ok());
  extract_into(s.rec, gradtest::glyph(50, 60));
  const float *f = ograd_result(*s.rec);
  // Makes the classes selected, which the preselection requires: it passes over idle ones. It has
  // to run before the preselection, just as the extraction has to.
  ASSERT_EQ(orec_select_idle(s.rec), 0);
  ASSERT_EQ(orec_preselect_c(s.rec), 0);
  // Ten classes are fewer than the fifteen the preselection can keep, so none is dropped and the
  // order alone is tested.
  ASSERT_EQ(s.rec->candidate_count, 10);

  std::vector<double> key(10);
  for (int c = 0; c < 10; ++c) key[c] = linear_score(m, c, f);
  std::vector<int> all(10);
  std::iota(all.begin(), all.end(), 0);
  const std::vector<int> order = best_first(all, key, true);
  for (int t = 0; t < 10; ++t) {
    EXPECT_EQ(s.rec->candidates[t].class_index, order[t]) << t;
    EXPECT_EQ(s.rec->class_state[t], orec_state_selected);  // 'C' changes no state
  }
}

TEST(GradRecognizer, PreselectionKeepsTheBestFifteen) {
  const GradBase m = gradtest::random_model(40, 14);
  gradtest::Setup s("presel40", m);
  ASSERT_TRUE(s.ok());
  extract_into(s.rec, gradtest::glyph(30, 30));
  const float *f = ograd_result(*s.rec);
  ASSERT_EQ(orec_select_idle(s.rec), 0);
  // A selected class only: idle classes do not take part.
  s.rec->class_state[7] = orec_state_idle;
  ASSERT_EQ(orec_preselect_c(s.rec), 0);
  ASSERT_EQ(s.rec->candidate_count, 15);
  std::vector<double> key(40);
  std::vector<int> selected;
  for (int c = 0; c < 40; ++c) {
    key[c] = linear_score(m, c, f);
    if (c != 7) selected.push_back(c);
  }
  const std::vector<int> order = best_first(selected, key, true);
  for (int t = 0; t < 15; ++t) EXPECT_EQ(s.rec->candidates[t].class_index, order[t]) << t;

  // No selected class: the preselection fails.
  std::fill(s.rec->class_state.data(), s.rec->class_state.data() + 40, orec_state_idle);
  EXPECT_EQ(orec_preselect_c(s.rec), -1);
}

TEST(GradRecognizer, GradientStageLeavesEightOfTwelveInIncreasingDistance) {
  const GradBase m = spread_model(12, 15);
  gradtest::Setup s("stage12", m);
  ASSERT_TRUE(s.ok());
  extract_into(s.rec, gradtest::glyph(44, 52));
  const float *f = ograd_result(*s.rec);
  // Twelve candidates in a scrambled order, all selected.
  const int scrambled[12] = {5, 11, 0, 3, 8, 1, 10, 6, 2, 9, 4, 7};
  for (int t = 0; t < 12; ++t) {
    // The candidates start with distance 0 in an order unrelated to the model, so a correct final
    // order can only come from distances that the stage computes itself.
    s.rec->candidates[t] = {0, static_cast<int16_t>(scrambled[t])};
    s.rec->class_state[scrambled[t]] = orec_state_selected;
  }
  s.rec->candidate_count = 12;
  orec_grad_stage(s.rec);
  ASSERT_EQ(s.rec->candidate_count, 8);

  std::vector<double> key(12);
  for (int c = 0; c < 12; ++c) key[c] = distance(m, c, f);
  const std::vector<int> order = best_first(std::vector<int>(scrambled, scrambled + 12), key, false);
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(s.rec->candidates[t].class_index, order[t]) << t;
    // The expected value goes through float and is cut to an integer, as the stored distance is:
    // 3500.9 becomes 3500. Two different distances can become equal that way, so the check on
    // neighbouring candidates allows equality.
    EXPECT_EQ(s.rec->candidates[t].distance,
              static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(key[order[t]]))));
    if (t > 0) EXPECT_LE(s.rec->candidates[t - 1].distance, s.rec->candidates[t].distance);
  }
  // The stage returns all twelve classes to idle, the four it dropped included, so that a later
  // recognition can select them again.
  for (int c = 0; c < 12; ++c) EXPECT_EQ(s.rec->class_state[c], orec_state_idle) << c;
}

// A class whose eigen-weights outweigh the residual has no logarithm: it
// gets the worst distance and ranks after every other class.
TEST(GradRecognizer, ClassWithoutLogarithmRanksLast) {
  GradBase m = spread_model(3, 16);
  // Weights this large make the eigenvector part exceed the squared distance plus sigma, so the
  // argument of the logarithm is no longer positive. The other two classes keep their weights and
  // rank ahead.
  for (double &w : m.classes[1].weights) w = 1.0e6;
  gradtest::Setup s("nolog", m);
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap b = gradtest::glyph(40, 40);
  const orec_image_t image = b.image();
  const orec_rect_t rect{0, 0, b.width, b.height};
  uint16_t codes[8], scores[8];
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes, scores, 8), 0);
  EXPECT_EQ(codes[2], 0x101);
  EXPECT_EQ(s.rec->candidates[2].distance, 0xFFFF);
  EXPECT_EQ(scores[2], 0);
}

// Whole recognitions over 20 classes: the output equals what the model
// gives directly (best 15 by linear score, best 8 of them by distance), it
// repeats on a second call, and the call allocates nothing.
TEST(GradRecognizer, EndToEndMatchesTheModel) {
  testutil::LeakCheck leaks;
  // Twenty classes exceed both limits, so the cut to 15 and the cut to 8 each have something to
  // remove.
  const GradBase m = spread_model(20, 17);
  gradtest::Setup s("e2e", m);
  ASSERT_TRUE(s.ok());
  for (const testutil::Bitmap &b : {gradtest::glyph(40, 56), gradtest::glyph(200, 120, 5)}) {
    const orec_image_t image = b.image();
    const orec_rect_t rect{0, 0, b.width, b.height};
    uint16_t codes[10], scores[10];
    std::fill(codes, codes + 10, 0xEEEE);
    std::fill(scores, scores + 10, 0xEEEE);
    // The counter is read right before the call and compared right after it; an allocation placed
    // between the two would be blamed on the recognition.
    const long allocations = tw::mem_total_allocs();
    ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes, scores, 10), 0);
    EXPECT_EQ(tw::mem_total_allocs(), allocations);

    const float *f = ograd_result(*s.rec);
    std::vector<double> linear(20), dist(20);
    for (int c = 0; c < 20; ++c) {
      linear[c] = linear_score(m, c, f);
      dist[c] = distance(m, c, f);
    }
    std::vector<int> all(20);
    std::iota(all.begin(), all.end(), 0);
    // The order of the two steps matters: a class outside the best 15 by linear score must not
    // appear even if its distance is among the smallest.
    std::vector<int> kept = best_first(all, linear, true);
    kept.resize(15);
    const std::vector<int> ranked = best_first(kept, dist, false);
    for (int t = 0; t < 8; ++t) {
      const uint16_t d = static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(dist[ranked[t]])));
      EXPECT_EQ(codes[t], 0x100 + ranked[t]) << t;
      EXPECT_EQ(scores[t], expected_score(*s.base, d)) << t;
    }
    EXPECT_EQ(codes[8], 0xEEEE);  // 8 results: entries past both limits untouched
    for (int c = 0; c < 20; ++c) EXPECT_NE(s.rec->class_state[c], orec_state_excluded);

    // A second run on the same recognizer shows that the first left no class states or candidates
    // behind that change the result.
    uint16_t again_codes[10], again_scores[10];
    ASSERT_EQ(orec_recognition(s.rec, &image, &rect, again_codes, again_scores, 10), 0);
    EXPECT_TRUE(std::equal(codes, codes + 8, again_codes));
    EXPECT_TRUE(std::equal(scores, scores + 8, again_scores));
  }
}

// A class whose mean is the sample's own feature, with no eigen-weight and
// no constant, is at distance 0 and scores 10000.
TEST(GradRecognizer, ClassAtTheSampleIsRecognized) {
  GradBase m = spread_model(10, 18);
  const testutil::Bitmap b = gradtest::glyph(36, 48);
  std::vector<float> f;
  {
    // A first recognizer is needed just to obtain the sample's feature. It is copied out because
    // the probe goes away at the end of the block, and the same bitmap gives the same feature in
    // the recognizer built afterwards.
    gradtest::Setup probe("probe", m);
    ASSERT_TRUE(probe.ok());
    extract_into(probe.rec, b);
    f.assign(ograd_result(*probe.rec), ograd_result(*probe.rec) + 128);
  }
  // With the mean equal to the feature all differences are zero, so the argument is 1, its
  // logarithm 0, and with a zero constant the distance is 0.
  m.classes[4].mean = f;
  m.classes[4].weights.fill(0.0);
  m.classes[4].second = 0.0;
  m.classes[4].first = 1.0e6;  // first in the preselection too
  gradtest::Setup s("at_sample", m);
  ASSERT_TRUE(s.ok());
  const orec_image_t image = b.image();
  const orec_rect_t rect{0, 0, b.width, b.height};
  uint16_t codes[8], scores[8];
  ASSERT_EQ(orec_recognition(s.rec, &image, &rect, codes, scores, 3), 0);
  EXPECT_EQ(codes[0], 0x104);
  EXPECT_EQ(scores[0], 10000);
  // The limit was 3, yet the entries up to the eighth are set to zero. Callers therefore need room
  // for eight codes and eight scores even when they ask for fewer.
  for (int t = 3; t < 8; ++t) {
    EXPECT_EQ(codes[t], 0);
    EXPECT_EQ(scores[t], 0);
  }
}

TEST(GradRecognizer, RecognitionArgumentChecks) {
  gradtest::Setup s("args", gradtest::random_model(3, 19));
  ASSERT_TRUE(s.ok());
  const testutil::Bitmap b(300, 300);
  const orec_image_t image = b.image();
  uint16_t codes[8], scores[8];
  // A side of 266 is the largest accepted and 267 is refused. The bitmap measures 300 x 300, so
  // the refusals come from the rectangle's size and not from its leaving the image.
  const orec_rect_t too_large{0, 0, 267, 20}, too_small{0, 0, 4, 4}, edge{0, 0, 266, 266};
  EXPECT_EQ(orec_recognition(s.rec, &image, &too_large, codes, scores, 8), OREC_ERR_RECT_TOO_LARGE);
  EXPECT_EQ(orec_recognition(s.rec, &image, &too_small, codes, scores, 8), OREC_ERR_RECT_TOO_SMALL);
  EXPECT_EQ(orec_recognition(s.rec, &image, &edge, codes, scores, 8), 0);
}

}  // namespace
