// tarnwick train writes the same file for any thread count, also when the
// character set is rendered in several parts per face and the handwriting
// copies come after the plain ones; and it names the stages it finishes.
#include <gtest/gtest.h>

#include "cli_run.h"

#ifdef TARNWICK_CLI_PATH

namespace {

using testcli::run_tarnwick;
using testcli::slurp;

TEST(TrainThreads, AnyThreadCountWritesTheSameFile) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  // 300 characters: two parts per face.
  const std::string common = "train --font " + font + " --font " + bold + " --validation-font " + font +
                             " --chars '!-~\u00a1-\u017f\u0391-\u03c9' --em 24 --degraded 1 --handwriting-copies 1"
                             " --mesh 5 -P 24 -K 4 --seed 3";
  std::string files[2];
  int k = 0;
  for (int threads : {1, 6}) {
    files[k] = testutil::temp_path("threads-" + std::to_string(threads) + ".dic");
    const auto r = run_tarnwick(common + " --threads " + std::to_string(threads) + " -o " + files[k]);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("train: preselection done after"), std::string::npos) << r.err;
    ++k;
  }
  const std::string one = slurp(files[0]);
  EXPECT_GT(one.size(), 1000u);
  EXPECT_EQ(slurp(files[1]), one);
  const auto bad = run_tarnwick(common + " --threads -2 -o " + testutil::temp_path("bad.dic"));
  EXPECT_NE(bad.status, 0);
}

}  // namespace

#endif  // TARNWICK_CLI_PATH
