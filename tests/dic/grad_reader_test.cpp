// Loading gradient dictionaries of generations 2 and 6: the record layout,
// the score codes of the trailer, truncated bodies and exhausted memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "dic/base.h"
#include "dic/describe.h"
#include "dic/grad_copies.h"
#include "dic/grad_reader.h"
#include "grad_writer.h"
#include "tarnwick.h"

namespace {

using dicwriter::Bytes;
using dicwriter::GradBase;

// Three classes whose every value is distinct, so that a value read into
// the wrong place shows.
GradBase model(int32_t generation) {
  GradBase m;
  m.generation = generation;
  m.codes = {0x30, 0x31, 0x4E00};
  m.sigma = 2.5;
  // In the file the projection is 128 rows of 392 values, one row per component; the loaded object
  // holds it by columns.
  m.projection.resize(392 * 128);
  for (size_t i = 0; i < m.projection.size(); ++i) m.projection[i] = 0.001f * static_cast<float>(i);
  for (int c = 0; c < 3; ++c) {
    dicwriter::GradClass k;
    for (int i = 0; i < 128; ++i) k.mean.push_back(100.0f * c + i);
    k.first = 10.0 + c;
    k.second = 20.0 + c;
    for (int e = 0; e < 20; ++e) k.weights[e] = 0.01 * e + c;
    // Vector e, component i lies at e * 128 + i. The largest index is 2559, well under the step of
    // 10000 between classes, so no two classes share a value.
    for (int i = 0; i < 20 * 128; ++i) k.vectors.push_back(-1.0f * i - 10000.0f * c);
    m.classes.push_back(k);
  }
  return m;
}

// Returns a bare pointer: a test that gets an object must pass it to odic_base_delete, or the leak
// check will report it.
odic_base_t *load(const std::string &name, const Bytes &bytes) {
  return odic_base_new(testutil::write_temp(name + ".dic", bytes).c_str());
}

double record_f64(const odic_base_t &b, int c, size_t at) {
  double v;
  // The records are one byte block, read at a byte offset within a class's record. memcpy avoids
  // any demand on the alignment of that position.
  std::memcpy(&v, b.grad_classes.data() + c * odic_grad_record_size + at, sizeof v);
  return v;
}
float record_f32(const odic_base_t &b, int c, size_t at) {
  float v;
  std::memcpy(&v, b.grad_classes.data() + c * odic_grad_record_size + at, sizeof v);
  return v;
}

TEST(GradReader, LoadsBothGenerationsIntoTheRecordLayout) {
  testutil::LeakCheck leaks;
  for (int32_t generation : {2, 6}) {
    SCOPED_TRACE(generation);
    odic_base_t *b = load("layout" + std::to_string(generation), dicwriter::write_grad(model(generation)));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->generation, generation);
    EXPECT_EQ(b->language, 7);
    EXPECT_EQ(b->layout, odic_layout::gradient);
    EXPECT_EQ(b->fine_method, 0x25);
    EXPECT_EQ(odic_base_num(b), 3);
    // Codes are numbered from 1, so 3 is the last class and 4 is past the end, which answers 0.
    EXPECT_EQ(odic_base_code(b, 3), 0x4E00);
    EXPECT_EQ(odic_base_code(b, 4), 0);
    EXPECT_DOUBLE_EQ(b->grad_sigma, 2.5);
    ASSERT_EQ(b->grad_columns.size(), 50176u);
    // The last value has the same index by rows and by columns, so this shows that the whole block
    // was read but not its order. The next test covers the order.
    EXPECT_FLOAT_EQ(b->grad_columns[50175], 0.001f * 50175);
    ASSERT_EQ(b->grad_classes.size(), 3 * odic_grad_record_size);
    for (int c = 0; c < 3; ++c) {
      EXPECT_DOUBLE_EQ(record_f64(*b, c, odic_grad_first_at), 10.0 + c);
      EXPECT_DOUBLE_EQ(record_f64(*b, c, odic_grad_second_at), 20.0 + c);
      EXPECT_FLOAT_EQ(record_f32(*b, c, odic_grad_mean_at + 4 * 127), 100.0f * c + 127);
      for (int e : {0, 19}) EXPECT_DOUBLE_EQ(record_f64(*b, c, odic_grad_weights_at + 8 * e), 0.01 * e + c);
    }
    EXPECT_EQ(odic_base_delete(b), 0);
  }
}

// The kernels' layouts: the projection by columns, its columns that are
// not finite, and every class's eigenvectors by component, each value held
// once.
TEST(GradReader, LoadsTheKernelLayouts) {
  GradBase m = model(6);
  // Index 5 * 392 + 7 is row 5, column 7; the NaN below goes into the very last cell.
  m.projection[5 * 392 + 7] = std::numeric_limits<float>::infinity();
  m.projection[127 * 392 + 391] = std::numeric_limits<float>::quiet_NaN();
  odic_base_t *b = load("copies", dicwriter::write_grad(m));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->grad_columns.size(), 50176u);
  ASSERT_EQ(b->grad_kept.size(), 392u);
  ASSERT_EQ(b->grad_eigen.size(), 3 * odic_grad_eigen_values);
  for (size_t n : {0, 7, 200, 391})
    for (size_t i : {0, 5, 64, 127})
      if (!(n == 391 && i == 127))
        EXPECT_EQ(b->grad_columns[n * 128 + i], m.projection[i * 392 + n]) << n << ", " << i;
  EXPECT_TRUE(std::isnan(b->grad_columns[391 * 128 + 127]));
  // One value that is not finite marks its whole column with 1, whatever the other 127 hold.
  for (size_t n = 0; n < 392; ++n) EXPECT_EQ(b->grad_kept[n], n == 7 || n == 391 ? 1 : 0) << n;
  // The file keeps each vector together, and memory keeps the 20 vectors' values for one component
  // together. For e = 1 and i = 1, file index 129 moves to 21 and the value stays -129 in class 0.
  for (int c = 0; c < 3; ++c)
    for (int e : {0, 1, 19})
      for (int i : {0, 1, 127})
        EXPECT_EQ(b->grad_eigen[c * odic_grad_eigen_values + i * 20 + e], -128.0f * e - i - 10000.0f * c)
            << c << ", " << e << ", " << i;
  const odic_contents d = odic_list_contents(b);
  // The sum is the object, 3 codes of 2 bytes, the 4-byte floats of the columns and eigenvectors,
  // 392 one-byte column flags and the 3 records. A second copy of any array would break the
  // equality.
  EXPECT_EQ(d.memory_bytes, sizeof(odic_base_t) + 3 * 2 + 4 * (50176 + 3 * odic_grad_eigen_values) + 392 +
                                3 * odic_grad_record_size);
  EXPECT_EQ(odic_base_delete(b), 0);
}

// A generation-2 body has no trailer, so these constants apply. They keep the usual relation:
// (124036776.30629 - 10000 * 10000) / 187418.4154 is about 128.25194, and s2 / 187418.4154 about
// 661.81744.
TEST(GradReader, Generation2TakesTheGradientScoreDefaults) {
  odic_base_t *b = load("gen2score", dicwriter::write_grad(model(2)));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->score_code, 0x71);
  EXPECT_DOUBLE_EQ(b->score.s1, -187418.4154);
  EXPECT_DOUBLE_EQ(b->score.s2, 124036776.30629);
  EXPECT_DOUBLE_EQ(b->score.s3, 10000.0);
  EXPECT_DOUBLE_EQ(b->score.s4, 128.25194);
  EXPECT_DOUBLE_EQ(b->score.s5, 661.81744);
  EXPECT_EQ(odic_base_delete(b), 0);
}

// Any header that begins with the gradient magic is a generation-2 one.
TEST(GradReader, OtherVersionOfTheMagicReadsAsGeneration2) {
  Bytes bytes = dicwriter::write_grad(model(2));
  // Changes one character inside the 32-byte header; the body stays a plain generation-2 one.
  bytes[26] = '7';
  odic_base_t *b = load("v7", bytes);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->generation, 2);
  EXPECT_EQ(odic_base_delete(b), 0);
}

struct ScoreCase {
  int32_t code, a, b, c;
  bool loads;
  odic_score_params expected;
};

TEST(GradReader, Generation6ScoreCodes) {
  // Only 'p' uses a, b and c here, by the same rule as a score section: (80000 - 10000 * 7) / 10 =
  // 1000. Other codes ignore them and load with s3 = 1 and the rest 0. Mind the difference from
  // the tagged sections, where 0x71 carries the values and 0x70, the same number as 'p', switches
  // the stage off.
  const ScoreCase cases[] = {
      {'q', -10, 80000, 7, true, {0.0, 0.0, 1.0, 0.0, 0.0}},
      {0x55, -10, 80000, 7, true, {0.0, 0.0, 1.0, 0.0, 0.0}},
      {'p', -10, 80000, 7, true, {-10.0, 80000.0, 7.0, 1000.0, 8000.0}},
      {'p', -4, 5000, 1, true, {-4.0, 5000.0, 1.0, 0.0, 1250.0}},
      {'p', -4, 0, 1, true, {-4.0, 0.0, 1.0, 0.0, -1.0}},
      {'p', 0, 80000, 7, false, {}},
      {'p', 3, 80000, 7, false, {}},
      {'p', -10, 80000, 0, false, {}},
  };
  testutil::LeakCheck leaks;
  for (const ScoreCase &t : cases) {
    SCOPED_TRACE(testing::Message() << t.code << " " << t.a << " " << t.b << " " << t.c);
    GradBase m = model(6);
    m.score_code = t.code;
    m.score = {t.a, t.b, t.c};
    odic_base_t *b = load("score", dicwriter::write_grad(m));
    ASSERT_EQ(b != nullptr, t.loads);
    if (b == nullptr) continue;
    // The code is kept as stored, even when it is one that selects no calculation.
    EXPECT_EQ(b->score_code, t.code);
    EXPECT_DOUBLE_EQ(b->score.s1, t.expected.s1);
    EXPECT_DOUBLE_EQ(b->score.s2, t.expected.s2);
    EXPECT_DOUBLE_EQ(b->score.s3, t.expected.s3);
    EXPECT_DOUBLE_EQ(b->score.s4, t.expected.s4);
    EXPECT_DOUBLE_EQ(b->score.s5, t.expected.s5);
    EXPECT_EQ(odic_base_delete(b), 0);
  }
}

TEST(GradReader, TruncatedBodiesAreRefused) {
  testutil::LeakCheck leaks;
  const Bytes full6 = dicwriter::write_grad(model(6));
  const Bytes full2 = dicwriter::write_grad(model(2));
  // Pins the layout that the cuts below are measured against: header, class count, projection, an
  // 8-byte sigma, 2-byte codes, then the class blocks. Generation 6 adds 16 bytes, the score code
  // and its three values.
  ASSERT_EQ(full2.size(), 32 + 4 + dicwriter::kGradProjectionBytes + 8 + 3 * 2 +
                              3 * dicwriter::kGradClassBytes);
  ASSERT_EQ(full6.size(), full2.size() + 16);
  struct Cut {
    const Bytes *file;
    size_t keep;
  };
  const size_t classes_at = 32 + 4 + dicwriter::kGradProjectionBytes + 8 + 6;
  const Cut cuts[] = {
      {&full6, full6.size() - 1},                        // last trailer value short
      {&full6, full6.size() - 16},                       // no trailer at all
      {&full6, full6.size() - 12},                       // only the score code
      {&full2, full2.size() - 1},                        // last class block short
      {&full2, classes_at + dicwriter::kGradClassBytes},  // two class blocks missing
      {&full2, classes_at - 1},                          // codes short
      {&full2, 32 + 4 + 1000},                           // inside the projection
      {&full2, 32 + 2},                                  // class count short
  };
  for (const Cut &cut : cuts) {
    SCOPED_TRACE(cut.keep);
    const Bytes bytes(cut.file->begin(), cut.file->begin() + static_cast<long>(cut.keep));
    EXPECT_EQ(load("cut", bytes), nullptr);
  }
  // Bytes after a complete generation-2 body are not read.
  Bytes longer = full2;
  // The extra bytes are too few for a trailer, and a generation-2 load must not look for one.
  longer.resize(longer.size() + 5, 0);
  odic_base_t *b = load("longer", longer);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(odic_base_delete(b), 0);
}

TEST(GradReader, ClassCountOutsideItsRangeIsRefused) {
  // 0, -1 and 32768 are out of range in themselves. 4 is a valid count, but the body has only the
  // 16 trailer bytes to spare, far less than a fourth class block.
  for (int32_t count : {0, -1, 32768, 4}) {
    SCOPED_TRACE(count);
    GradBase m = model(6);
    m.count = count;  // the body still holds three classes
    EXPECT_EQ(load("count", dicwriter::write_grad(m)), nullptr);
  }
}

TEST(GradReader, AllocationFailuresLeaveNothingBehind) {
  const std::string path = testutil::write_temp("oom.dic", dicwriter::write_grad(model(6)));
  for (bool persistent : {false, true}) {
    const int failures = testutil::sweep_alloc_failures(
        [&] {
          odic_base_t *b = odic_base_new(path.c_str());
          if (b == nullptr) return false;
          // The object is freed inside the attempt, so the run that succeeds leaves no memory
          // behind either.
          EXPECT_EQ(odic_base_delete(b), 0);
          return true;
        },
        persistent);
    // The object, the columns, the kept columns, the codes, the records and
    // the eigenvectors.
    EXPECT_EQ(failures, 6);
  }
}

}  // namespace
