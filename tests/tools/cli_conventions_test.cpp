// Conventions every subcommand of the command line keeps: exit status 0, 1
// for a data failure and 2 for a usage error, with one line on standard
// error; the version, the manual page, -q and -v.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/test_util.h"
#include "tarnwick.h"
#include "tools/cli_run.h"

#ifdef TARNWICK_CLI_PATH

namespace {

using testcli::CliRun;
using testcli::run_tarnwick;

const std::string kSample = std::string(TARNWICK_SOURCE_DIR) + "/examples/samples/char-A.pbm";
const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string labels_of_sample() {
  const std::string path = testutil::temp_path("labels.tsv");
  std::ofstream(path, std::ios::binary) << kSample << "\tA\n";
  return path;
}

TEST(CliConventions, ExitStatusOfEverySubcommand) {
  const std::string missing = testutil::temp_path("missing");
  const std::string labels = labels_of_sample();
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"recognize '" + kSample + "'", 0},
      {"", 2},
      {"no-such-command", 2},
      {"--no-such-option recognize '" + kSample + "'", 2},
      {"recognize -n 0 '" + kSample + "'", 2},
      {"recognize -n 65 '" + kSample + "'", 2},
      {"recognize -n x '" + kSample + "'", 2},
      {"recognize --tsv --json '" + kSample + "'", 2},
      {"recognize", 2},
      {"recognize --rect 1,2 '" + kSample + "'", 2},
      {"recognize --exclude abcdefghi '" + kSample + "'", 2},
      {"recognize '" + missing + ".pbm'", 1},
      {"recognize -d '" + missing + ".dic' '" + kSample + "'", 1},
      {"read", 2},
      {"read '" + missing + ".pbm'", 1},
      {"read --reject 10001 '" + kSample + "'", 2},
      {"read --overlay o.png '" + kSample + "' '" + kSample + "'", 2},
      {"info", 2},
      {"info '" + missing + ".dic'", 1},
      {"eval", 2},
      {"eval --confusions -1 '" + labels + "'", 2},
      {"eval '" + missing + ".tsv'", 1},
      {"eval -d '" + missing + ".dic' '" + labels + "'", 1},
      {"render -o '" + missing + "'", 2},
      {"render --em 2 --font '" + kFont + "' -o '" + missing + "'", 2},
      {"render --font '" + missing + ".ttf' -o '" + missing + "'", 1},
      {"train", 2},
      {"train --em 0 --font '" + kFont + "' -o '" + missing + ".dic'", 2},
      {"train --em 24,2000 --font '" + kFont + "' -o '" + missing + ".dic'", 2},
      {"train --degraded -1 --font '" + kFont + "' -o '" + missing + ".dic'", 2},
      {"train --handwriting-copies -2 --font '" + kFont + "' -o '" + missing + ".dic'", 2},
      {"user add", 2},
      {"user list '" + missing + ".dic'", 1},
      {"charset", 2},
      {"charset no-such-set", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun r = run_tarnwick(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) continue;
    // One line, naming the program; usage errors point at the help.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("tarnwick: ", 0), 0u) << r.err;
    if (c.status == 2) EXPECT_NE(r.err.find("--help)"), std::string::npos) << r.err;
  }
}

TEST(CliConventions, VersionOfToolAndLibrary) {
  const CliRun v = run_tarnwick("--version");
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "tarnwick " TARNWICK_VERSION_STRING "\n");
  const CliRun info = run_tarnwick("info digits");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("library:      tarnwick " TARNWICK_VERSION_STRING "\n"), std::string::npos)
      << info.out;
}

// A call sets up only the subcommand it names: the program's help still
// lists every subcommand, and each that reads images has its size limit.
TEST(CliConventions, HelpOfTheProgramAndOfEachSubcommand) {
  const CliRun all = run_tarnwick("-q --help");
  ASSERT_EQ(all.status, 0) << all.err;
  for (const char *name : {"recognize", "read", "info", "train", "render", "eval", "user", "charset",
                           "man-text"})
    EXPECT_NE(all.out.find("\n  " + std::string(name) + " "), std::string::npos) << name;
  const struct {
    const char *args;
    bool size_limit;
  } cases[] = {{"recognize --help", true}, {"-v read --help", true}, {"train --help", true},
               {"eval --help", true},      {"user add --help", true}, {"info --help", false},
               {"man-text --help", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun r = run_tarnwick(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("--max-pixels") != std::string::npos, c.size_limit) << r.out;
  }
}

// The page holds the help of every subcommand, nested ones too, and the
// exit statuses.
TEST(CliConventions, ManualPageFromTheHelpTexts) {
  const CliRun r = run_tarnwick("--man-page");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(".TH TARNWICK 1 ", 0), 0u);
  for (const char *section : {".SS \"tarnwick recognize\"", ".SS \"tarnwick user add\"",
                              ".SS \"tarnwick eval\"", ".SH EXIT STATUS"})
    EXPECT_NE(r.out.find(section), std::string::npos) << section;
  // Option dashes are escaped, so that man shows them as typed.
  EXPECT_NE(r.out.find("\\-\\-dict"), std::string::npos);
}

TEST(CliConventions, QuietAndVerbose) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  const std::string dir = testutil::temp_path("render");
  const std::string args = "--font '" + kFont + "' --chars AB --em 24 -o '" + dir + "'";
  const CliRun normal = run_tarnwick("render " + args);
  ASSERT_EQ(normal.status, 0) << normal.err;
  EXPECT_NE(normal.out.find("2 images from 1 faces"), std::string::npos) << normal.out;
  // -q before or after the subcommand: the files and nothing on the outputs.
  for (const std::string &cmd : {"-q render " + args, "render -q " + args}) {
    const CliRun quiet = run_tarnwick(cmd);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/labels.tsv"));
  const CliRun verbose = run_tarnwick("render -v " + args);
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("render: DejaVu Sans Book: 2 images"), std::string::npos) << verbose.err;
  EXPECT_EQ(run_tarnwick("-q -v render " + args).status, 2);
  // eval -v names each wrong answer: the sample is no 'B'.
  const std::string wrong = testutil::temp_path("wrong.tsv");
  std::ofstream(wrong, std::ios::binary) << kSample << "\tB\n";
  const CliRun ev = run_tarnwick("eval -v '" + wrong + "'");
  ASSERT_EQ(ev.status, 0) << ev.err;
  EXPECT_NE(ev.err.find(": B read as A"), std::string::npos) << ev.err;
}

// A Japanese dictionary's look-alike groups are the CJK ones, without
// --groups; a Latin one keeps the Latin groups.
TEST(CliConventions, EvalPicksTheGroupsOfTheScript) {
  const std::string labels = labels_of_sample();
  const CliRun ja = run_tarnwick("eval -v -d ja '" + labels + "'");
  ASSERT_EQ(ja.status, 0) << ja.err;
  EXPECT_NE(ja.err.find("groups from "), std::string::npos) << ja.err;
  EXPECT_NE(ja.err.find("cjk-ambiguity-groups.txt"), std::string::npos) << ja.err;
  const CliRun ascii = run_tarnwick("eval -v -d ascii '" + labels + "'");
  ASSERT_EQ(ascii.status, 0) << ascii.err;
  EXPECT_EQ(ascii.err.find("cjk-ambiguity-groups.txt"), std::string::npos) << ascii.err;
}

}  // namespace

#endif  // TARNWICK_CLI_PATH
