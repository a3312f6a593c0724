// Runs the tarnwick command and captures its exit status and both outputs.
#ifndef TARNWICK_TESTS_TOOLS_CLI_RUN_H
#define TARNWICK_TESTS_TOOLS_CLI_RUN_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/test_util.h"

#ifdef TARNWICK_CLI_PATH

namespace testcli {

struct CliRun {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs `tarnwick <args>` with no input; from folder `cwd` (made if missing)
// when one is given, else from the current folder.
inline CliRun run_tarnwick(const std::string &args, const std::string &cwd = "") {
  static int n = 0;
  const std::string out = testutil::temp_path("cli-out-" + std::to_string(n));
  const std::string err = testutil::temp_path("cli-err-" + std::to_string(n++));
  std::string cmd;
  if (!cwd.empty()) cmd = "mkdir -p '" + cwd + "' && cd '" + cwd + "' && ";
  cmd += std::string("'") + TARNWICK_CLI_PATH + "' " + args + " >'" + out + "' 2>'" + err +
         "' </dev/null";
  CliRun r;
  const int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace testcli

#endif  // TARNWICK_CLI_PATH

#endif  // TARNWICK_TESTS_TOOLS_CLI_RUN_H
