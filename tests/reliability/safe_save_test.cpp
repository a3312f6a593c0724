// Saving never destroys or weakens what the target path names: links are
// followed, nodes that are not regular files and files the caller may not
// write are refused, mode and owner are kept, and nothing is left behind.
// Every file lives in the test's own temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/safe_file.h"
#include "image_io.h"
#include "tools/cli_run.h"
#include "user/user_fixture.h"

namespace fs = std::filesystem;
using dicwriter::Bytes;
using usertest::gen6_model;
using usertest::UserPtr;

namespace {

// An unprivileged user and group for the tests that run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string fresh_folder(const std::string &name) {
  fs::path dir = testutil::temp_path(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A loaded, writable dictionary and the bytes its save writes.
struct Dict {
  UserPtr user{usertest::load("safe-save.dic", gen6_model(3, 3, '!', true))};
  Bytes saved = dicwriter::write_user(gen6_model(3, 3, '!', true));
  int32_t save(const std::string &path) const { return odic_user_save(user.get(), path.c_str()); }
};

const Bytes kOld = {'o', 'l', 'd'};

// Both kinds of temporary file: unnamed (O_TMPFILE) and hidden names.
class SafeFileKinds : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { tw::safe_file_force_named(GetParam()); }
  void TearDown() override { tw::safe_file_force_named(false); }
};

INSTANTIATE_TEST_SUITE_P(TempKinds, SafeFileKinds, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Named" : "Unnamed"; });

}  // namespace

TEST_P(SafeFileKinds, TargetUntouchedUntilCommitAndNothingLeftBehind) {
  testutil::LeakCheck leaks;
  const std::string dir = fresh_folder(GetParam() ? "kind-named" : "kind-unnamed");
  const std::string target = dir + "/t.bin";
  ASSERT_TRUE(dicwriter::write_file(target, {9}));
  {
    tw::SafeFile f;
    ASSERT_TRUE(f.open(target.c_str())) << f.failure();
    EXPECT_EQ(f.unnamed(), !GetParam());
    ASSERT_NE(f.temp_path(), nullptr);
    EXPECT_TRUE(f.write("ab", 2));
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(dicwriter::read_file(f.temp_path()), (Bytes{'a', 'b'}));
    EXPECT_EQ(dicwriter::read_file(target), Bytes{9});
  }
  // Dropped without commit: only the target is left, unchanged.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.bin"});
  EXPECT_EQ(dicwriter::read_file(target), Bytes{9});

  tw::SafeFile f;
  ASSERT_TRUE(f.open(target.c_str()));
  EXPECT_TRUE(f.write("xyz", 3));
  ASSERT_TRUE(f.commit()) << f.failure();
  EXPECT_EQ(dicwriter::read_file(target), (Bytes{'x', 'y', 'z'}));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.bin"});

  // A new file gets the permissions a created file usually gets.
  const std::string fresh = dir + "/new.bin";
  ASSERT_TRUE(tw::safe_file_write(fresh.c_str(), "n", 1, nullptr));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(mode_of(fresh) & 0777, 0666u & ~mask);
}

TEST_P(SafeFileKinds, ShortWritesKeepTheOldFile) {
  const std::string dir = fresh_folder(GetParam() ? "short-named" : "short-unnamed");
  const std::string path = dir + "/user.dic";
  Dict d;
  for (int64_t n : {0, 1, 40, 60}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(dicwriter::write_file(path, kOld));
    tw::safe_file_fail_at(n);
    EXPECT_NE(d.save(path), 0);
    tw::safe_file_fail_at(-1);
    EXPECT_EQ(dicwriter::read_file(path), kOld);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"user.dic"});
  }
}

TEST(SafeSave, SymbolicLinksAreFollowedToTheFileTheyName) {
  const std::string dir = fresh_folder("links");
  Dict d;
  fs::create_directories(dir + "/sub");
  ASSERT_TRUE(dicwriter::write_file(dir + "/sub/real.dic", kOld));
  fs::create_symlink("sub/real.dic", dir + "/link.dic");     // relative, into a folder
  fs::create_symlink("link.dic", dir + "/chain.dic");        // a link to a link
  fs::create_symlink("absent.dic", dir + "/sub/dangling.dic");
  fs::create_symlink(dir + "/sub", dir + "/folder-link");

  ASSERT_EQ(d.save(dir + "/chain.dic"), 0);
  EXPECT_TRUE(fs::is_symlink(dir + "/chain.dic"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.dic"));
  EXPECT_EQ(dicwriter::read_file(dir + "/sub/real.dic"), d.saved);

  // A dangling link gets the file it names, beside the link.
  ASSERT_EQ(d.save(dir + "/sub/dangling.dic"), 0);
  EXPECT_TRUE(fs::is_symlink(dir + "/sub/dangling.dic"));
  EXPECT_EQ(dicwriter::read_file(dir + "/sub/absent.dic"), d.saved);

  // Saving into a folder through a link to it: a folder is no file.
  EXPECT_EQ(d.save(dir + "/folder-link"), 41502);
  EXPECT_TRUE(fs::is_symlink(dir + "/folder-link"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"chain.dic", "folder-link", "link.dic", "sub"}));
  EXPECT_EQ(names_in(dir + "/sub"), (std::vector<std::string>{"absent.dic", "dangling.dic", "real.dic"}));
}

// Each refused target answers 41502, keeps what it was, and the refusal
// explains itself.
TEST(SafeSave, RefusedTargetsStayAsTheyWere) {
  const std::string dir = fresh_folder("refused");
  Dict d;
  struct Case {
    std::string name, why;
  };
  std::vector<Case> cases = {
      {"folder", "is a folder"},
      {"fifo", "not a regular file"},
      {"read-only.dic", "is read-only"},
      {"linked.dic", "hard links"},
      {"loop", "levels of symbolic links"},
      {"no-folder/x.dic", "folder that does not exist"},
      {"file.dic/x.dic", "not a folder"},
  };
  fs::create_directories(dir + "/folder");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_TRUE(dicwriter::write_file(dir + "/read-only.dic", kOld));
  ASSERT_EQ(::chmod((dir + "/read-only.dic").c_str(), 0444), 0);
  ASSERT_TRUE(dicwriter::write_file(dir + "/linked.dic", kOld));
  fs::create_hard_link(dir + "/linked.dic", dir + "/other-name.dic");
  fs::create_symlink("loop", dir + "/loop");
  ASSERT_TRUE(dicwriter::write_file(dir + "/file.dic", kOld));
  // A socket, where its path fits the address.
  sockaddr_un addr{};
  const std::string sock = dir + "/socket";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s >= 0 && sock.size() < sizeof addr.sun_path) {
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    if (::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
      cases.push_back({"socket", "not a regular file"});
  }
  const auto before = names_in(dir);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    const mode_t mode = ::access(path.c_str(), F_OK) == 0 ? mode_of(path) : 0;
    EXPECT_EQ(d.save(path), 41502);
    const char *why = tw::safe_file_refusal(path.c_str());
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
    if (mode != 0) EXPECT_EQ(mode_of(path), mode);
  }
  if (s >= 0) ::close(s);
  EXPECT_EQ(names_in(dir), before);
  EXPECT_EQ(dicwriter::read_file(dir + "/read-only.dic"), kOld);
  EXPECT_EQ(dicwriter::read_file(dir + "/other-name.dic"), kOld);
  EXPECT_EQ(d.save(""), 41502);
}

TEST(SafeSave, PermissionBitsAndOwnerAreKept) {
  const std::string dir = fresh_folder("modes");
  Dict d;
  for (mode_t mode : {0600, 0664, 0640, 0660, 04755}) {
    SCOPED_TRACE(mode);
    const std::string path = dir + "/m.dic";
    ASSERT_TRUE(dicwriter::write_file(path, kOld));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(d.save(path), 0);
    EXPECT_EQ(mode_of(path) & 07777, mode);
    EXPECT_EQ(dicwriter::read_file(path), d.saved);
    fs::remove(path);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "keeping another user's ownership needs root";
  const std::string path = dir + "/theirs.dic";
  ASSERT_TRUE(dicwriter::write_file(path, kOld));
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(d.save(path), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);
}

// As a user who may create files in the folder but not write the target:
// the save is refused although a rename would succeed.
TEST(SafeSave, UnprivilegedUserCannotReplaceAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root, to drop privileges in a child";
  const std::string dir = fresh_folder("unprivileged");
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string theirs = dir + "/root.dic", mine = dir + "/mine.dic";
  ASSERT_TRUE(dicwriter::write_file(theirs, kOld));
  ASSERT_TRUE(dicwriter::write_file(mine, kOld));
  ASSERT_EQ(::chmod(mine.c_str(), 0640), 0);
  ASSERT_EQ(::chown(mine.c_str(), kNobody, kNogroup), 0);
  Dict d;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    if (::access(theirs.c_str(), F_OK) != 0) ::_exit(91);  // the folder is out of reach
    const int refused = d.save(theirs) == 41502 ? 0 : 1;
    const int saved = d.save(mine) == 0 ? 0 : 2;
    ::_exit(refused | saved);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 91) GTEST_SKIP() << "the test folder is not reachable for an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another user's file replaced, 2: own file not saved";
  EXPECT_EQ(dicwriter::read_file(theirs), kOld);
  EXPECT_EQ(dicwriter::read_file(mine), d.saved);
  EXPECT_EQ(mode_of(mine) & 07777, 0640u);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"mine.dic", "root.dic"}));
}

TEST(SafeSave, LongestNameTheFileSystemTakes) {
  const std::string dir = fresh_folder("long-name");
  Dict d;
  const long max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  ASSERT_GT(max, 0);
  const std::string path = dir + "/" + std::string(static_cast<size_t>(max), 'n');
  for (bool named : {false, true}) {
    tw::safe_file_force_named(named);
    EXPECT_EQ(d.save(path), 0);  // created, then replaced
    EXPECT_EQ(d.save(path), 0);
    tw::safe_file_force_named(false);
  }
  EXPECT_EQ(dicwriter::read_file(path), d.saved);
  EXPECT_EQ(names_in(dir).size(), 1u);
  EXPECT_EQ(d.save(path + "n"), 41502);
}

// A save killed between naming its file and the rename leaves a hidden
// name; the next save in the folder removes those of processes gone.
TEST(SafeSave, NextSaveRemovesTemporaryFilesOfDeadProcesses) {
  const std::string dir = fresh_folder("stale");
  Dict d;
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string mine = ".twsave-" + std::to_string(::getpid()) + "-99999";
  for (const std::string &name : {".twsave-" + std::to_string(gone) + "-3", mine,
                                  std::string(".twsave-x-1"), std::string("keep.dic")})
    ASSERT_TRUE(dicwriter::write_file(dir + "/" + name, kOld));
  ASSERT_EQ(d.save(dir + "/user.dic"), 0);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{mine, ".twsave-x-1", "keep.dic", "user.dic"}));
}

// Saves killed at random moments: the target is always the old or the new
// file, and after one more save no temporary file remains.
TEST(SafeSave, KilledSavesLeaveAWholeTargetAndNoLeftovers) {
  const std::string dir = fresh_folder("killed");
  const std::string path = dir + "/user.dic";
  Dict d;
  ASSERT_TRUE(dicwriter::write_file(path, kOld));
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      tw::safe_file_force_named(round % 2 == 1);
      for (;;) d.save(path);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 137 * round));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const Bytes now = dicwriter::read_file(path);
    EXPECT_TRUE(now == kOld || now == d.saved) << "round " << round;
  }
  ASSERT_EQ(d.save(path), 0);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"user.dic"});
}

#ifdef TARNWICK_CLI_PATH

// The command line writes through the same writer: refusals are explained,
// and an empty -o is a usage error rather than "over the input".
TEST(SafeSaveCli, UserCommandsNeverReplaceWhatTheyMayNot) {
  const std::string dir = fresh_folder("cli");
  fs::create_directories(dir + "/folder");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  fs::create_symlink("real.dic", dir + "/link.dic");
  const auto run = [&](const std::string &args) { return testcli::run_tarnwick(args, dir); };

  auto r = run("user new link.dic");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir + "/link.dic"));
  const Bytes empty = dicwriter::read_file(dir + "/real.dic");
  EXPECT_FALSE(empty.empty());
  for (const char *target : {"folder", "fifo"}) {
    r = run(std::string("user new ") + target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find(std::string(target) + ": is a "), std::string::npos) << r.err;
  }
  const builder::Glyph ink = [] {
    builder::Glyph g = builder::Glyph::blank(8, 8);
    for (int y = 0; y < 8; ++y) g.set(y, y);
    return g;
  }();
  std::string error;
  ASSERT_TRUE(builder::write_pbm(dir + "/a.pbm", ink, error)) << error;
  r = run("user add -c a -o folder link.dic a.pbm");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("folder: is a folder (status 41502)"), std::string::npos) << r.err;
  for (const char *empty : {"user remove -o '' link.dic 1", "user new ''"}) {
    r = run(empty);
    EXPECT_EQ(r.status, 2) << empty;
    EXPECT_NE(r.err.find("needs a file name"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dicwriter::read_file(dir + "/real.dic"), empty);
  ASSERT_EQ(::chmod((dir + "/real.dic").c_str(), 0444), 0);
  r = run("user new link.dic");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("link.dic: is read-only"), std::string::npos) << r.err;
  EXPECT_EQ(dicwriter::read_file(dir + "/real.dic"), empty);
}
#endif
