// tarnwick train writes the same file for any thread count, also when the
// character set is rendered in several parts per face and the handwriting
// and small scan-like copies come after the plain ones; and it names the
// stages it finishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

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
                             " --small-scans 1 --small-scan-em 16"
                             " --mesh 5 -P 24 -K 4 --seed 3";
  // Also with the scan-like copies kept out of the preselection, which
  // then differs.
  const std::string scans = " --scan-share 0.5 --calibration-scan-share 0.5";
  std::string first[2];
  for (int variant = 0; variant < 2; ++variant) {
    const std::string options = common + scans + (variant == 1 ? " --preselection-without-scans" : "");
    std::string files[2];
    int k = 0;
    for (int threads : {1, 6}) {
      files[k] = testutil::temp_path("threads-" + std::to_string(variant) + "-" + std::to_string(threads) + ".dic");
      const auto r = run_tarnwick(options + " --threads " + std::to_string(threads) + " -o " + files[k]);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("train: preselection done after"), std::string::npos) << r.err;
      ++k;
    }
    first[variant] = slurp(files[0]);
    EXPECT_GT(first[variant].size(), 1000u);
    EXPECT_EQ(slurp(files[1]), first[variant]) << "variant " << variant;
  }
  EXPECT_NE(first[0], first[1]);
  const auto bad = run_tarnwick(common + " --threads -2 -o " + testutil::temp_path("bad.dic"));
  EXPECT_NE(bad.status, 0);
}

// The small scan-like copies join the fitted samples only (the calibration
// samples set the preselection), one a character at each size, without
// clean renderings; sizes outside what render takes are refused.
TEST(TrainThreads, SmallScansAddCopiesToTheFittedSamplesOnly) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string base = "train --font " + font + " --validation-font " + font +
                           " --chars A-Z --em 32 --degraded 1 --mesh 5 -P 16 -K 2 --seed 3 --threads 2";
  // The fitted and calibration sample counts that train reports.
  const auto counts = [&](const std::string &more) {
    const auto r = run_tarnwick(base + more + " -o " + testutil::temp_path("small-scans.dic"));
    EXPECT_EQ(r.status, 0) << r.err;
    int fit = -1, calibrate = -1;
    const size_t at = r.err.find("train: 1 faces, ");
    if (at != std::string::npos)
      std::sscanf(r.err.c_str() + at, "train: 1 faces, %d samples to fit; 1 faces, %d", &fit, &calibrate);
    return std::pair{fit, calibrate};
  };
  EXPECT_EQ(counts(""), std::pair(52, 52));
  const auto [fit, calibrate] = counts(" --small-scans 2 --small-scan-em 16,20");
  // 26 characters x 2 sizes x 2 copies, less any that a scan leaves too small.
  EXPECT_LE(fit, 52 + 104);
  EXPECT_GE(fit, 52 + 100);
  EXPECT_EQ(calibrate, 52);
  const auto bad = run_tarnwick(base + " --small-scans 1 --small-scan-em 2 -o " + testutil::temp_path("bad.dic"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--small-scan-em"), std::string::npos) << bad.err;
}

}  // namespace

#endif  // TARNWICK_CLI_PATH
