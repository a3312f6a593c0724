/*
 * Gives tests scratch files in a folder named after the process id, and drives calls through
 * injected allocation failures. The sweep arms the failure, runs the attempt, disarms it and then
 * compares live blocks. Recognizer creation is one such attempt, run in both failure modes.
 */
#include "common/test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "dic/base.h"
#include "user/user.h"

namespace testutil {

std::string temp_path(const std::string &name) {
  const char *env = std::getenv("TARNWICK_TEST_TMP");
  std::filesystem::path dir = env != nullptr ? env : "/tmp/tarnwick-tests";
  dir /= std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

std::string write_temp(const std::string &name, const dicwriter::Bytes &bytes) {
  std::string path = temp_path(name);
  EXPECT_TRUE(dicwriter::write_file(path, bytes)) << path;
  return path;
}

int sweep_alloc_failures(const std::function<bool()> &attempt, bool persistent, int limit) {
  for (int n = 1; n <= limit; ++n) {
    long before = tw::mem_live_blocks();
    tw::mem_fail_after(n, persistent);
    long injected_before = tw::mem_injected_failures();
    bool ok = attempt();
    bool injected = tw::mem_injected_failures() != injected_before;
    tw::mem_fail_after(0, false);
    // Success alone does not end the sweep, since a call may survive a failed allocation. With 5
    // allocations in the call, n = 6 is the first run with nothing injected, and 5 is returned.
    if (ok && !injected) return n - 1;
    if (!ok) {
      EXPECT_EQ(tw::mem_live_blocks(), before) << "leak after failing allocation " << n;
    }
  }
  ADD_FAILURE() << "allocation sweep did not finish";
  return limit;
}

void sweep_recognizer_creation(odic_base_t *base, odic_user_t *user,
                               const std::function<void(int)> &check) {
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent);
    check(sweep_alloc_failures(
        [&] {
          orec_t *rec = orec_new(base, user);
          if (rec == nullptr) {
            // Compared with 0, so callers must pass dictionaries that no recognizer holds.
            EXPECT_EQ(base->ref_count, 0);
            if (user != nullptr) EXPECT_EQ(user->attach_count, 0);
            return false;
          }
          EXPECT_EQ(orec_delete(rec), 0);
          return true;
        },
        persistent));
  }
}

}  // namespace testutil
