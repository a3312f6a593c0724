// The signature masks of the coarse stage: a class's range per component
// with and without its outlying samples.
#include <gtest/gtest.h>

#include "coarse_stage.h"

namespace {

using namespace builder;

// Two classes over P = 8 components. In component 0 class 0 sits at -450 to
// -360 with one outlier far up at 2000, class 1 at 0 to 180; the median of
// the component is 0, so the values are also the distances to the signature
// threshold.
Projected two_classes() {
  Projected t;
  auto add = [&](int label, int16_t first) {
    t.label.push_back(label);
    for (int k = 0; k < 8; ++k) t.y.push_back(k == 0 ? first : int16_t{0});
  };
  for (int i = 0; i < 19; ++i) add(0, static_cast<int16_t>(-450 + 5 * i));
  add(0, 2000);
  add(1, 0);
  for (int i = 0; i < 19; ++i) add(1, static_cast<int16_t>(10 * i));
  return t;
}

Gen6Model model() {
  Gen6Model m;
  m.n = 2;
  m.P = 8;
  return m;
}

// The bits of component 0 in a mask: bit q rejects interval q of
// (-inf, -800), [-800, 0), [0, 800), [800, inf).
uint32_t first_component(const Gen6Model &m, int cls) { return m.masks[static_cast<size_t>(cls)] & 0xFu; }

TEST(BuilderCoarse, TrimLeavesOutlyingSamplesOfTheMaskRange) {
  const Projected t = two_classes();
  struct Case {
    double trim;
    uint32_t class0;  // component 0 bits of class 0
  };
  // Margin 0.25 of the range, at least 100. Untrimmed, class 0 spans
  // [-450, 2000], widened to reach every interval: nothing is rejected. A
  // trim below one sample in twenty changes nothing; one sample or more at
  // each end leaves the outlier out, and the range of the others, widened
  // by 100, rejects all but [-800, 0).
  for (const Case &c : {Case{0, 0x0}, Case{0.04, 0x0}, Case{0.05, 0xD}, Case{0.2, 0xD}}) {
    Gen6Model m = model();
    set_coarse(m, t, 0.25, 100, c.trim);
    ASSERT_TRUE(m.coarse);
    EXPECT_EQ(first_component(m, 0), c.class0) << "trim " << c.trim;
    // Class 1 has no outlier: widened by 100 it keeps [-800, 0) and [0, 800).
    EXPECT_EQ(first_component(m, 1), 0x9u) << "trim " << c.trim;
  }
}

TEST(BuilderCoarse, RowsThatDoNotShapeTheMasksLeaveThemAsWithoutThoseRows) {
  const Projected t = two_classes();
  // The outlier (row 19) shapes nothing: class 0's mask is the one its
  // other rows give, with no trim needed.
  std::vector<uint8_t> shapes(t.size(), 1);
  shapes[19] = 0;
  Gen6Model m = model();
  set_coarse(m, t, 0.25, 100, 0, shapes);
  EXPECT_EQ(first_component(m, 0), 0xDu);
  EXPECT_EQ(first_component(m, 1), 0x9u);
  // Thresholds are the median of the shaping rows: class 1 only shifts it.
  for (size_t i = 0; i < 20; ++i) shapes[i] = 0;
  set_coarse(m, t, 0.25, 100, 0, shapes);
  EXPECT_EQ(m.thresholds[0], 90);
  EXPECT_EQ(m.masks[0], 0u);  // no shaping rows: rejects nothing
}

TEST(BuilderCoarse, ClassWithoutSamplesRejectsNothing) {
  Projected t = two_classes();
  Gen6Model m = model();
  m.n = 3;
  set_coarse(m, t, 0.25, 100, 0.1);
  EXPECT_EQ(m.masks[2], 0u);
}

}  // namespace
