// The command line's scan-like and handwritten evaluation sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/test_util.h"
#include "tools/cli_run.h"

#ifdef TARNWICK_CLI_PATH

namespace {

using testcli::CliRun;
using testcli::run_tarnwick;

// The path is fixed, so tests that draw from this font have to skip when it is missing.
const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Newlines are counted, so a last row without one would be missed.
long lines_of(const std::string &text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

TEST(PenRender, WritersGiveALabelledSetThatEvalReads) {
  const std::string dir = testutil::temp_path("pen-set");
  const CliRun r = run_tarnwick("render --pen-writers 3 --chars 0-9 --seed 5 -o '" + dir + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  // Three writers by ten digits make the 30 images, and the label file must hold one row for each.
  EXPECT_NE(r.out.find("30 images from 3 writers"), std::string::npos) << r.out;
  const std::string labels = testcli::slurp(dir + "/labels.tsv");
  EXPECT_EQ(lines_of(labels), 30);
  // One folder per writer, the writer in the source column.
  EXPECT_NE(labels.find("\tpen writer 2\n"), std::string::npos) << labels;
  const CliRun ev = run_tarnwick("eval -d digits '" + dir + "/labels.tsv'");
  ASSERT_EQ(ev.status, 0) << ev.err;
  // The padding is part of the searched text, so a change to the report's column layout breaks
  // this check.
  EXPECT_NE(ev.out.find("samples:                     30"), std::string::npos) << ev.out;
  // Another seed, other writings.
  const std::string other = testutil::temp_path("pen-set-2");
  ASSERT_EQ(run_tarnwick("-q render --pen-writers 3 --chars 0-9 --seed 6 -o '" + other + "'").status, 0);
  const std::string labels2 = testcli::slurp(other + "/labels.tsv");
  // The first column of a label row is the image path relative to the set's folder, so the text up
  // to the first tab leads to the first image. The two first images are then compared byte for
  // byte.
  const std::string a = dir + "/" + labels.substr(0, labels.find('\t'));
  const std::string b = other + "/" + labels2.substr(0, labels2.find('\t'));
  // Checked first, so that a difference cannot come from a missing second image.
  ASSERT_TRUE(std::filesystem::exists(b)) << b;
  EXPECT_NE(testcli::slurp(a), testcli::slurp(b));
}

TEST(PenRender, CheckWritersGiveTheirOwnLabelledSet) {
  const std::string dir = testutil::temp_path("check-set"), pen = testutil::temp_path("check-pen");
  const CliRun r = run_tarnwick("render --pen-check 4 --chars 0-9 --seed 5 -o '" + dir + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("images from 4 writers"), std::string::npos) << r.out;
  const std::string labels = testcli::slurp(dir + "/labels.tsv");
  // Four writers by ten digits would be 40 rows; two may be missing, unlike in the set above,
  // where the count is exact.
  EXPECT_GE(lines_of(labels), 38);
  // The trailing space matters: in this set the pen's name follows the writer's number.
  EXPECT_NE(labels.find("\tpen check writer 3 "), std::string::npos) << labels;
  const CliRun ev = run_tarnwick("eval -d hw-digits '" + dir + "/labels.tsv'");
  ASSERT_EQ(ev.status, 0) << ev.err;
  // Not the training synthesizer's writings for the same seed.
  ASSERT_EQ(run_tarnwick("-q render --pen-writers 4 --chars 0-9 --seed 5 -o '" + pen + "'").status, 0);
  // The source column tells the two sets apart, so the marker of the check writers must not turn
  // up here.
  EXPECT_EQ(testcli::slurp(pen + "/labels.tsv").find("pen check"), std::string::npos);
}

TEST(PenRender, TrainingFromPenWritersAloneReadsOtherWriters) {
  const std::string dic = testutil::temp_path("pen-only.dic"), set = testutil::temp_path("pen-others");
  // No font is given, so the samples to fit come from the pen writers: 40 writers by ten digits
  // make the 400 expected below.
  const CliRun t = run_tarnwick("train --chars 0-9 --numeral --pen-writers 40 --seed 3 -o '" + dic + "'");
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.err.find("400 samples to fit"), std::string::npos) << t.err;
  // Seed 11 instead of the training's 3 gives other writers, so the score measures reading of
  // unseen hands and not memory.
  ASSERT_EQ(run_tarnwick("-q render --pen-writers 30 --chars 0-9 --seed 11 -o '" + set + "'").status, 0);
  const CliRun ev = run_tarnwick("eval -d '" + dic + "' '" + set + "/labels.tsv'");
  ASSERT_EQ(ev.status, 0) << ev.err;
  const size_t at = ev.out.find("top-1:");
  ASSERT_NE(at, std::string::npos) << ev.out;
  // "top-1:" has six characters, so the number is read from right behind it. std::stod skips
  // leading blanks and stops at the first character that is not part of the number. The value is a
  // percentage.
  EXPECT_GT(std::stod(ev.out.substr(at + 6)), 85.0) << ev.out;
}

TEST(PenRender, UsageErrors) {
  const std::string dir = testutil::temp_path("pen-bad");
  // Each case pairs a command line with a fragment of the expected message, so the wording around
  // it can change freely.
  const struct {
    std::string args, message;
  } cases[] = {
      {"render --pen-writers 2 --chars a-z -o '" + dir + "'", "--chars has none of 0-9"},
      {"render --font '" + kFont + "' --scanned -o '" + dir + "'", "--scanned needs --degraded N"},
      {"render --pen-writers -1 -o '" + dir + "'", "--pen-writers"},
      {"render --pen-check 2 --chars a-z -o '" + dir + "'", "--pen-check draws digits only"},
      {"render --pen-check 2 --pen-writers 2 -o '" + dir + "'", "exclude each other"},
      {"train --chars 0-9 --pen-writers 2 --scan-share 1.5 -o '" + dir + ".dic'", "--scan-share"},
  };
  for (const auto &c : cases) {
    const CliRun r = run_tarnwick(c.args);
    // Status 2 marks a usage error; a run that fails with another status does not pass.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST(PenRender, ScannedCopiesDifferFromPrintOnes) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  const std::string print = testutil::temp_path("print-set"), scan = testutil::temp_path("scan-set");
  // The text ends in an open quote that is closed once the folder is added. Both runs share it, so
  // --scanned is the only other difference between them.
  const std::string args = "--font '" + kFont + "' --chars e --em 24 --degraded 1 --degraded-only --seed 3 -o '";
  ASSERT_EQ(run_tarnwick("-q render " + args + print + "'").status, 0);
  ASSERT_EQ(run_tarnwick("-q render --scanned " + args + scan + "'").status, 0);
  // The path follows from the arguments: em size 24, 'e' as U+0065, and d0 for the single degraded
  // copy.
  const std::string file = "/DejaVu-Sans-Book/24/u0065-d0.pbm";
  ASSERT_TRUE(std::filesystem::exists(scan + file));
  EXPECT_NE(testcli::slurp(print + file), testcli::slurp(scan + file));
}

}  // namespace

#endif
