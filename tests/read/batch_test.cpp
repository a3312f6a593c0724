// The batch recognizer: a pool of recognizers over one dictionary gives, on
// any number of threads, exactly what one recognizer gives glyph by glyph.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "dicwriter.h"
#include "read/batch.h"
#include "render.h"
#include "common/test_util.h"

namespace {

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The path is built from a compile-time source directory, so the tests find the dictionary from
// whatever directory they are started in.
const std::string kDictionary = std::string(TARNWICK_SOURCE_DIR) + "/data/ascii.dic";

// Candidates must agree in order and in exact score, with no tolerance: the thread count may not
// change even the last digit of a score.
bool same(const std::vector<reading::Candidate> &a, const std::vector<reading::Candidate> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || a[i].cp != b[i].cp || a[i].score != b[i].score) return false;
  return true;
}

// Sizes the engine takes as they are, with a margin, and glyphs above 266
// pixels that are scaled down; last a blank glyph, which fails with its
// status. Empty when the font is missing.
std::vector<reading::Bitmap> test_glyphs() {
  // The order matters to the tests. Characters run in the outer loop and sizes in the inner one,
  // so glyphs 0 to 2 are '0' at 18, 40 and 400, and glyph 3 is 'O' at 18.
  std::vector<reading::Bitmap> glyphs;
  if (!std::filesystem::exists(kFont)) return glyphs;
  builder::FontRenderer font(kFont);
  const int sizes[] = {18, 40, 400};
  for (char ch : std::string("0Oo1lI8BgQ&%?"))
    for (int em : sizes) {
      builder::Glyph g;
      // A glyph that fails to render is left out here without an error; the count check in SetUp
      // then catches the shifted indices.
      if (font.render(static_cast<uint32_t>(ch), em, g)) glyphs.push_back(reading::pad(g, 3));
    }
  // The blank glyph has to stay last, since the tests find it with back() or by stopping one short
  // of the end.
  glyphs.push_back(reading::Bitmap::blank(20, 20));
  return glyphs;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glyphs_ = test_glyphs();
    // The skip returns from SetUp before the dictionary is loaded, and the test body does not run,
    // so base_ is never used while null.
    if (glyphs_.empty()) GTEST_SKIP() << "font not installed: " << kFont;
    // 13 characters at 3 sizes and the blank glyph make 40.
    ASSERT_EQ(glyphs_.size(), 13u * 3 + 1);
    base_ = reading::load_base(kDictionary);
  }

  std::function<reading::Bitmap(size_t)> source() const {
    // The pool may call this from several threads at once. It only reads glyphs_ and returns a
    // copy, so glyphs_ must not change while a batch runs.
    return [this](size_t i) { return glyphs_[i]; };
  }

  // What one recognizer answers, glyph by glyph.
  std::vector<reading::BatchResult> expected(reading::BatchRecognizer &pool, int32_t count) {
    std::vector<reading::BatchResult> out(glyphs_.size());
    for (size_t i = 0; i < glyphs_.size(); ++i)
      out[i].status = pool.recognize_one(pool.single(), glyphs_[i], nullptr, count,
                                         out[i].candidates);
    return out;
  }

  // Pools take a raw pointer to this dictionary. They are locals of the test bodies, so they are
  // gone before the fixture releases it.
  reading::BasePtr base_;
  std::vector<reading::Bitmap> glyphs_;
};

TEST_F(BatchTest, ListsAndArraysMatchOneRecognizerOnAnyThreadCount) {
  reading::BatchRecognizer pool(base_.get(), nullptr, false, "test");
  for (int32_t count : {1, 5}) {
    const std::vector<reading::BatchResult> want = expected(pool, count);
    EXPECT_EQ(want.back().status, OREC_MORE_ERR_NO_INK);
    EXPECT_EQ(want.front().status, 0);
    // The list of thread counts ends with 0, which must give the same answers as an explicit
    // count.
    for (int threads : {1, 3, 8, 0}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", threads " + std::to_string(threads));
      std::vector<reading::BatchResult> got;
      pool.recognize(glyphs_.size(), threads, count, source(), got);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, want[i].status) << "glyph " << i;
        EXPECT_TRUE(same(got[i].candidates, want[i].candidates)) << "glyph " << i;
      }

      const size_t n = glyphs_.size(), row = static_cast<size_t>(count);
      // The arrays start with values other than the expected padding, so a slot that
      // recognize_into leaves unwritten shows up as a 7, or as a -1 among the statuses.
      std::vector<uint16_t> codes(n * row, 7), scores(n * row, 7);
      std::vector<uint32_t> cps(n * row, 7);
      std::vector<int32_t> statuses(n, -1);
      pool.recognize_into(n, threads, count, source(), codes.data(), cps.data(), scores.data(),
                          statuses.data());
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(statuses[i], want[i].status);
        for (size_t k = 0; k < row; ++k) {
          // Glyph i owns the slots from i * row on; with a count of 5, candidate 3 of glyph 2 sits
          // at 13. When a glyph has fewer candidates than the count, the rest of its row must be
          // zero, or old contents would pass for answers.
          const bool have = k < want[i].candidates.size();
          EXPECT_EQ(codes[i * row + k], have ? want[i].candidates[k].code : 0);
          EXPECT_EQ(cps[i * row + k], have ? want[i].candidates[k].cp : 0u);
          EXPECT_EQ(scores[i * row + k], have ? want[i].candidates[k].score : 0);
        }
      }
    }
  }
}

TEST_F(BatchTest, RestrictionAndExclusionReachEveryRecognizerOfThePool) {
  reading::BatchRecognizer pool(base_.get(), nullptr, false, "test");
  // Grow the pool first, so that the restriction must reach recognizers
  // that already exist as well as later ones.
  std::vector<reading::BatchResult> got;
  pool.recognize(glyphs_.size(), 4, 1, source(), got);
  const std::vector<uint16_t> digits = {'0', '1', '8'};
  pool.restrict_to(digits);
  // The exclusion works on top of the restriction: of '0', '1' and '8' only '0' and '8' may still
  // be answered.
  pool.exclude({'1'});
  // Eight threads are asked for after four, so recognizers added now must take on the same limits
  // as the earlier ones.
  pool.recognize(glyphs_.size(), 8, 3, source(), got);
  // The bound leaves out the blank glyph at the end, whose status is an error.
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    ASSERT_EQ(got[i].status, 0) << "glyph " << i;
    for (const reading::Candidate &c : got[i].candidates)
      EXPECT_TRUE(c.code == '0' || c.code == '8') << "glyph " << i << " gave " << c.code;
  }
  // A restriction that names no class is refused and the old one stays.
  EXPECT_THROW(pool.restrict_to({0x3042}), reading::Error);
  // The list still holds '1', so the exclusion is kept apart from the restriction and does not
  // edit it.
  EXPECT_EQ(pool.restriction(), digits);
  pool.recognize(glyphs_.size(), 8, 1, source(), got);
  EXPECT_EQ(got[0].candidates.at(0).code, '0');
  // Nine entries are refused even though they all repeat one code.
  EXPECT_THROW(pool.exclude(std::vector<uint16_t>(9, 'a')), reading::Error);
}

TEST_F(BatchTest, FailureOfOneGlyphStopsTheBatchAndReachesTheCaller) {
  reading::BatchRecognizer pool(base_.get(), nullptr, false, "test");
  for (int threads : {1, 6}) {
    std::atomic<size_t> done{0};
    // An exception that escaped a worker thread would end the process, so the pool has to carry it
    // to the calling thread with its type intact. The run with one thread must behave the same
    // way.
    EXPECT_THROW(pool.for_each(1000, threads,
                               [&](reading::GlyphRecognizer &, size_t i) {
                                 if (i == 37) throw std::runtime_error("glyph 37");
                                 done.fetch_add(1);
                               }),
                 std::runtime_error);
    EXPECT_LT(done.load(), 1000u);
  }
  EXPECT_EQ(pool.threads_for(3, 8), 3) << "never more threads than glyphs";
  // An empty batch still gets one thread, not zero.
  EXPECT_EQ(pool.threads_for(0, 8), 1);
  EXPECT_EQ(pool.threads_for(100000, 100000), 256) << "a bounded number of recognizers";
}

TEST_F(BatchTest, EditableUserDictionaryKeepsThePoolAtOneRecognizer) {
  // An empty user dictionary that fits the ascii dictionary.
  const odic_description d = odic_describe(base_.get());
  dicwriter::UserDict u;
  u.capacity = 4;
  u.raw_dim = d.raw_dim;
  u.proj_dim = d.proj_dim;
  u.axis_count = d.axis_count;
  u.method = d.fine_method;
  u.codes.assign(4, 0);
  // The entry size is computed from u, so the dimensions and the method are filled in first. The
  // vectors hold one zeroed entry for each of the 4 slots.
  u.vectors.assign(4 * static_cast<size_t>(dicwriter::user_entry_values(u)), 0);
  if (d.has_biases) u.biases = std::vector<int16_t>(4, 600);
  const std::string path = testutil::write_temp("batch.usr", dicwriter::write_user(u));
  for (bool editable : {true, false}) {
    reading::UserPtr user = reading::load_user(path, editable);
    // The pool gets a raw pointer to the user dictionary, so user is declared first and outlives
    // it.
    reading::BatchRecognizer pool(base_.get(), user.get(), editable, "test");
    EXPECT_EQ(pool.threads_for(100, 8), editable ? 1 : 8);
    std::vector<reading::BatchResult> got;
    // Eight threads are requested in the editable case too; the request must still succeed with
    // the single recognizer.
    pool.recognize(glyphs_.size(), 8, 1, source(), got);
    EXPECT_EQ(got[0].status, 0);
  }
}

// Run under ThreadSanitizer with the other concurrency tests: pools on
// several threads, two batches side by side over one dictionary.
TEST(Concurrency, BatchPoolsOverOneDictionaryMatchOneRecognizer) {
  const std::vector<reading::Bitmap> glyphs = test_glyphs();
  if (glyphs.empty()) GTEST_SKIP() << "font not installed: " << kFont;
  reading::BasePtr base = reading::load_base(kDictionary);
  reading::BatchRecognizer a(base.get(), nullptr, false, "a"), b(base.get(), nullptr, false, "b");
  const auto source = [&](size_t i) { return glyphs[i]; };
  std::vector<reading::BatchResult> want, got_a, got_b;
  // The reference is computed on one thread before the second thread starts, so it is complete
  // when both batches are compared with it.
  a.recognize(glyphs.size(), 1, 3, source, want);
  std::thread other([&] { b.recognize(glyphs.size(), 4, 3, source, got_b); });
  a.recognize(glyphs.size(), 4, 3, source, got_a);
  // got_b belongs to the other thread until this join; reading it earlier would be a data race.
  other.join();
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(got_a[i].status, want[i].status);
    EXPECT_TRUE(same(got_a[i].candidates, want[i].candidates)) << "glyph " << i;
    EXPECT_TRUE(same(got_b[i].candidates, want[i].candidates)) << "glyph " << i;
  }
}

}  // namespace
