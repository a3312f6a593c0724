// tarnwick recognize and eval with the built-in numeral dictionary (a
// generation-4 numeral one, method '#'): no dictionary file is named or
// needed; and the '#' digits dictionary of data/ by its name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/cli_run.h"
#include "common/test_util.h"

#ifdef TARNWICK_CLI_PATH

namespace {

using CliResult = testcli::CliRun;

// Runs the command from an empty folder.
CliResult tarnwick(const std::string &args) {
  return testcli::run_tarnwick(args, testutil::temp_path("digits-cwd"));
}

const std::string kSamples = std::string(TARNWICK_SOURCE_DIR) + "/examples/samples/";

TEST(CliDigits, RecognizeWithTheBuiltInDictionary) {
  CliResult r = tarnwick("recognize --digits --tsv -n 3 '" + kSamples + "digit-3.pbm' '" + kSamples +
                   "digit-8.pbm'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string three, eight;
  std::getline(lines, three);
  std::getline(lines, eight);
  EXPECT_NE(three.find("digit-3.pbm\tU+0033:"), std::string::npos) << r.out;
  EXPECT_NE(eight.find("digit-8.pbm\tU+0038:"), std::string::npos) << r.out;
  // Three different characters, each listed once.
  EXPECT_EQ(std::count(eight.begin(), eight.end(), '\t'), 3) << eight;
  EXPECT_EQ(eight.find("U+0038", eight.find("U+0038") + 1), std::string::npos) << eight;

  // Leaving the best answer out gives another digit first.
  CliResult x = tarnwick("recognize --digits --tsv -n 1 --exclude 8 '" + kSamples + "digit-8.pbm'");
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(x.out.find("U+0038"), std::string::npos) << x.out;
  EXPECT_NE(x.out.find("\tU+003"), std::string::npos) << x.out;

  // A rectangle without ink is a one-line error.
  CliResult blank = tarnwick("recognize --digits --rect 0,0,2,2 '" + kSamples + "digit-8.pbm'");
  EXPECT_EQ(blank.status, 1);
  EXPECT_NE(blank.err.find("no ink"), std::string::npos) << blank.err;
}

TEST(CliDigits, EvalWithTheBuiltInDictionary) {
  const std::string labels = testutil::temp_path("digits-labels.tsv");
  {
    std::ofstream f(labels);
    f << kSamples << "digit-3.pbm\t3\n" << kSamples << "digit-8.pbm\t8\n";
  }
  CliResult r = tarnwick("eval --digits '" + labels + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("built-in digits"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(2 of 2)"), std::string::npos) << r.out;
  // The samples spread over recognizer threads count the same.
  CliResult threaded = tarnwick("eval --digits --threads 3 '" + labels + "'");
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  const auto tallies = [](const std::string &out) { return out.substr(0, out.find("characters per")); };
  EXPECT_EQ(tallies(threaded.out), tallies(r.out));
}

// The '#' digits dictionary of data/ is found by its name and, like the
// built-in one, goes through the whole-rectangle recognition.
TEST(CliDigits, HashDigitsDictionaryByName) {
  CliResult r = tarnwick("recognize -d hash-digits --tsv -n 2 '" + kSamples + "digit-3.pbm' '" + kSamples +
                         "digit-8.pbm'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("digit-3.pbm\tU+0033:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("digit-8.pbm\tU+0038:"), std::string::npos) << r.out;
}

}  // namespace

#endif
