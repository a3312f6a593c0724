// The builder calibrates through the engine: the figures it reports are what
// a recognition gives, the candidate list it reads is the engine's, and any
// thread count writes the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>

#include "common/test_util.h"
#include "engine_probe.h"
#include "parallel.h"
#include "samples.h"
#include "train.h"
#include "train_digits.h"

namespace {

using namespace builder;

std::vector<Sample> letters(const std::string &file, std::vector<int> sizes, int degraded) {
  return testtrain::glyphs(file, U"0123456789OoIl", std::move(sizes), degraded);
}

struct Fixture {
  std::vector<Sample> train, validation;
  Fixture() {
    train = letters("DejaVuSans.ttf", {20, 28, 40}, 4);
    std::vector<Sample> bold = letters("DejaVuSans-Bold.ttf", {20, 28, 40}, 4);
    train.insert(train.end(), bold.begin(), bold.end());
    validation = letters("DejaVuSansCondensed.ttf", {24, 36}, 3);
  }
};

// The samples are rendered on the first call and then shared, since the static local lives until
// the program ends. It is const because a test that changed the samples would alter the results of
// the tests after it.
const Fixture &fixture() {
  static const Fixture f;
  return f;
}

TrainOptions small_options() {
  TrainOptions opt;
  opt.mesh = 6;
  opt.proj_dim = 24;
  opt.axis_count = 4;
  opt.subclasses = 2;
  opt.learn_biases = true;
  return opt;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed training the failure is recorded and the model is still written, so a caller may
// see a byte mismatch as well.
dicwriter::Bytes trained_bytes(TrainOptions opt, TrainReport *report = nullptr) {
  dicwriter::Gen6Base model;
  std::string error;
  EXPECT_TRUE(train_gen6(fixture().train, fixture().validation, opt, model, error, report)) << error;
  return dicwriter::write_gen6(model);
}

TEST(BuilderParallel, EveryIndexOnceInFixedContiguousParts) {
  // 40 threads for 29 items covers the case of more threads than work.
  for (int threads : {1, 3, 8, 40}) {
    std::vector<int> seen(29, 0), worker(29, -1);
    // The body writes to the vectors without a lock. This relies on an index going to one worker
    // only, so that no two threads touch the same element.
    parallel_for(seen.size(), threads, [&](size_t i, int w) {
      seen[i] += 1;
      worker[i] = w;
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 29) << threads;
    // Worker numbers that do not decrease along the indices mean that a worker's part is one
    // contiguous run. The initial -1 would show up here or in the next check if an index were
    // skipped.
    EXPECT_TRUE(std::is_sorted(worker.begin(), worker.end())) << threads;
    EXPECT_EQ(worker.front(), 0);
    EXPECT_LT(worker.back(), threads);
  }
  std::atomic<int> calls{0};
  parallel_for(0, 4, [&](size_t, int) { ++calls; });
  EXPECT_EQ(calls.load(), 0);
  // The exception is thrown inside the body, possibly on another thread, and must still reach the
  // caller of parallel_for.
  EXPECT_THROW(parallel_for(10, 4, [](size_t i, int) { if (i == 7) throw std::runtime_error("x"); }),
               std::runtime_error);
  // A positive request is taken as it is; 0 leaves the choice to the function, which must give at
  // least one thread.
  EXPECT_EQ(thread_count(3), 3);
  EXPECT_GE(thread_count(0), 1);
}

TEST(BuilderEngineCalibration, AnyThreadCountWritesTheSameFile) {
  TrainOptions opt = small_options();
  opt.threads = 1;
  const dicwriter::Bytes one = trained_bytes(opt);
  opt.threads = 5;
  EXPECT_EQ(trained_bytes(opt), one);
}

// Without the refit the calibrated model is the written one, so the top-1
// and top-5 the builder reports are exactly what recognition gives on the
// calibration glyphs.
TEST(BuilderEngineCalibration, ReportedFiguresAreTheEnginesRecognitions) {
  TrainOptions opt = small_options();
  opt.refit = false;
  TrainReport report;
  const std::string path = testutil::write_temp("calibrated.dic", trained_bytes(opt, &report));
  odic_base_t *base = odic_base_new(path.c_str());
  ASSERT_NE(base, nullptr);
  orec_t *rec = orec_new(base, nullptr);
  ASSERT_NE(rec, nullptr);
  size_t n = 0, top1 = 0, top5 = 0;
  for (const Sample &s : fixture().validation) {
    if (!recognizable_size(s.glyph)) continue;
    const orec_image_t im = s.glyph.image();
    const orec_rect_t r{0, 0, s.glyph.width, s.glyph.height};
    uint16_t codes[8], scores[8];
    // A glyph the engine gives no result for is left out of n as well. The builder has to leave
    // out the same ones, or the sample counts compared below differ.
    if (orec_recognition(rec, &im, &r, codes, scores, 5) != 0) continue;
    ++n;
    // Code and code point are compared directly, which works because the characters used here are
    // ASCII and have the same value in both.
    top1 += codes[0] == s.codepoint;
    top5 += std::find(codes, codes + 5, s.codepoint) != codes + 5;
  }
  // The recognizer was created from the base, so it is deleted first.
  orec_delete(rec);
  odic_base_delete(base);
  ASSERT_EQ(n, report.validation_samples);
  // Compared without a tolerance: the counts themselves must agree, not just the rates roughly.
  EXPECT_EQ(report.top1, static_cast<double>(top1) / n);
  EXPECT_EQ(report.top5, static_cast<double>(top5) / n);
  EXPECT_GE(report.survival, 0.99);
}

TEST(BuilderEngineCalibration, CandidateListIsTheEnginesSelectionAndRanking) {
  dicwriter::Gen6Base model;
  std::string error;
  ASSERT_TRUE(train_gen6(fixture().train, fixture().validation, small_options(), model, error)) << error;
  // Two recognizers are opened. Number 1 does the full recognition and number 0 the preselection
  // alone, so one result does not overwrite the other within an iteration.
  EngineProbe probe;
  ASSERT_TRUE(probe.open(model, 2, error)) << error;
  int checked = 0;
  for (const Sample &s : fixture().validation) {
    if (!recognizable_size(s.glyph)) continue;
    uint16_t codes[5];
    ASSERT_EQ(probe.recognize(1, s.glyph, codes, 5), 0);
    const std::vector<orec_survivor> ranked = probe.survivors(1);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(model.codes[static_cast<size_t>(ranked[0].class_index)], codes[0]);
    for (size_t k = 1; k < std::min<size_t>(5, ranked.size()); ++k)
      EXPECT_LE(ranked[k - 1].distance, ranked[k].distance);
    // The engine's ranking of the same entries in another order puts a
    // class of the best distance first.
    std::vector<orec_survivor> reversed(ranked.rbegin(), ranked.rend());
    const int first = orec_first_of(probe.recognizer(1), reversed.data(), static_cast<int32_t>(reversed.size()));
    // Distances are compared instead of class numbers because classes with equal distances may
    // swap places when the input order is reversed. The -1 stands for a class that is not in the
    // list.
    auto distance_of = [&](int cls) {
      for (const orec_survivor &e : ranked)
        if (e.class_index == cls) return e.distance;
      return -1;
    };
    EXPECT_EQ(distance_of(first), ranked[0].distance);
    // The preselection alone keeps the same classes, the best coarse
    // distance among them.
    ASSERT_EQ(probe.preselect(0, s.glyph), 0);
    const std::vector<orec_survivor> pre = probe.survivors(0);
    // Sets, because the two lists may hold the same classes in a different order: one is ranked by
    // the final distance, the other carries coarse distances.
    std::set<int32_t> a, b;
    for (const orec_survivor &e : ranked) a.insert(e.class_index);
    int32_t least = 0x7FFF;
    for (const orec_survivor &e : pre) b.insert(e.class_index), least = std::min(least, e.distance);
    EXPECT_EQ(a, b);
    EXPECT_EQ(orec_coarse_best(probe.recognizer(0)), least);
    ++checked;
  }
  // Guards against a loop that passes because nearly all glyphs were skipped.
  EXPECT_GT(checked, 50);
}

TEST(BuilderEngineCalibration, ProbeRefusesAModelTheEngineCannotLoad) {
  dicwriter::Gen6Base bad;  // no classes
  EngineProbe probe;
  std::string error;
  EXPECT_FALSE(probe.open(bad, 1, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
