// Several threads, each with its own recognizer over one shared base
// dictionary (and one shared read-only user dictionary where the layout
// takes one), for every recognition method: every result must equal the one
// a single thread computed before. Run under ThreadSanitizer by the tsan
// stage of the test script; in the other builds it checks the results only.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "reliability/layouts.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

// Everything one pass over the glyphs answers, statuses included.
struct Pass {
  std::vector<int32_t> status;
  std::vector<uint16_t> values;
  bool operator==(const Pass &) const = default;
};

void record(Pass &p, int32_t status, const uint16_t *codes, const uint16_t *scores, int n) {
  p.status.push_back(status);
  p.values.insert(p.values.end(), codes, codes + n);
  p.values.insert(p.values.end(), scores, scores + n);
}

// Recognition, sub-rectangle recognition with an exclusion list, the
// re-ranking of the result, then the same recognition under a restriction.
Pass run_pass(orec_t *rec, const std::vector<layouts::Glyph> &glyphs, const std::vector<uint16_t> &subset) {
  Pass p;
  for (const layouts::Glyph &g : glyphs) {
    const orec_image_t image = g.image();
    std::array<uint16_t, 16> codes{}, scores{};
    int32_t status = orec_recognition(rec, &image, &g.rect, codes.data(), scores.data(), 10);
    record(p, status, codes.data(), scores.data(), 10);
    p.status.push_back(orec_freq2(rec, codes.data(), scores.data(), 10, codes[1], codes[2]));
    record(p, 0, codes.data(), scores.data(), 10);

    const uint16_t exclude[8] = {codes[0], 0, 0, 0, 0, 0, 0, 0};
    codes.fill(0);
    scores.fill(0);
    status = orec_recognition_more(rec, &image, &g.rect, codes.data(), scores.data(), 0x800, exclude, 12);
    record(p, status, codes.data(), scores.data(), 12);

    p.status.push_back(orec_restrict_set(rec, subset.data(), static_cast<int32_t>(subset.size())));
    codes.fill(0);
    scores.fill(0);
    status = orec_recognition(rec, &image, &g.rect, codes.data(), scores.data(), 8);
    record(p, status, codes.data(), scores.data(), 8);
    p.status.push_back(orec_restrict_reset(rec));
  }
  return p;
}

TEST(Concurrency, RecognizersOverOneDictionaryMatchASingleThread) {
  testutil::LeakCheck leaks;
  std::vector<layouts::Glyph> glyphs;
  for (int k = 0; k < 4; ++k) glyphs.push_back(layouts::glyph(k));
  for (const layouts::Layout &l : layouts::recognizer_layouts()) {
    SCOPED_TRACE(l.name);
    odic_base_t *base = odic_base_new(testutil::write_temp("mt_" + l.name + ".dic", l.base).c_str());
    ASSERT_NE(base, nullptr);
    odic_user_t *user = nullptr;
    if (l.user) {
      user = odic_user_new(
          testutil::write_temp("mt_" + l.name + ".usr", dicwriter::write_user(*l.user)).c_str(), 0);
      ASSERT_NE(user, nullptr);
    }
    const int32_t n = odic_base_num(base);
    const std::vector<uint16_t> subset = {odic_base_code(base, 1), odic_base_code(base, n)};

    // Creation is serialized by the host: all recognizers exist before the
    // threads start.
    std::vector<orec_t *> recs;
    for (int t = 0; t <= kThreads; ++t) {
      recs.push_back(orec_new(base, user));
      ASSERT_NE(recs.back(), nullptr);
    }
    const Pass expected = run_pass(recs[kThreads], glyphs, subset);
    EXPECT_EQ(expected.status[0], 0) << "the first glyph is recognized";

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r)
          if (!(run_pass(recs[static_cast<size_t>(t)], glyphs, subset) == expected)) mismatches.fetch_add(1);
      });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);

    for (orec_t *rec : recs) EXPECT_EQ(orec_delete(rec), 0);
    if (user != nullptr) EXPECT_EQ(odic_user_delete(user), 0);
    EXPECT_EQ(odic_base_delete(base), 0);
  }
}

}  // namespace
