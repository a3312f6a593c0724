// Saving user dictionaries onto every kind of target, with writes failing at
// a chosen byte. The input is a kind byte, a flag byte, a 32-bit failure
// position and a user dictionary file. Whatever loads (writable) is saved to
// a target of that kind in a scratch folder: a new name, an existing file,
// a link to one, a dangling link, a folder, a FIFO, a read-only file or a
// file with a second name. Refused kinds answer 41502 and stay exactly as
// they were; the others either save a file that loads back with the same
// entries or, after a failed write, keep the old contents; no temporary
// file is ever left in the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/le_read.h"
#include "common/safe_file.h"
#include "dicwriter.h"
#include "fuzz_common.h"
#include "fuzz_work_dir.h"
#include "tarnwick.h"
#include "user/user_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPrefix = 6;

enum Kind : uint8_t { kNew, kExisting, kLink, kDangling, kFolder, kFifo, kReadOnly, kHardLinked, kKinds };

void require(bool ok) {
  if (!ok) std::abort();
}

const dicwriter::Bytes kOld = {'o', 'l', 'd'};

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Makes the target of `kind` in dir; answers the path to save to and the
// file that should receive the contents (empty for refused kinds).
std::string make_target(const fuzz_common::WorkDir &dir, Kind kind, std::string &receiver) {
  const std::string target = dir / "user.dic", real = dir / "real.dic";
  receiver = target;
  switch (kind) {
    case kNew: break;
    case kExisting: require(dicwriter::write_file(target, kOld)); break;
    case kLink:
      require(dicwriter::write_file(real, kOld));
      fs::create_symlink("real.dic", target);
      receiver = real;
      break;
    case kDangling:
      fs::create_symlink("real.dic", target);
      receiver = real;
      break;
    case kFolder: fs::create_directory(target); receiver.clear(); break;
    case kFifo: require(::mkfifo(target.c_str(), 0600) == 0); receiver.clear(); break;
    case kReadOnly:
      require(dicwriter::write_file(target, kOld) && ::chmod(target.c_str(), 0444) == 0);
      receiver.clear();
      break;
    default:
      require(dicwriter::write_file(target, kOld));
      fs::create_hard_link(target, real);
      receiver.clear();
      break;
  }
  return target;
}

bool holds_old(const std::string &path) { return dicwriter::read_file(path) == kOld; }

void check_saved_file(const std::string &path, const odic_user_t *user) {
  odic_user_t *back = odic_user_new(path.c_str(), 0);
  require(back != nullptr);
  require(odic_user_num(back) == odic_user_num(user));
  for (int32_t i = 1; i <= odic_user_num(user); ++i) require(odic_user_code(back, i) == odic_user_code(user, i));
  require(odic_user_delete(back) == 0);
}

void run(const uint8_t *data, size_t size) {
  static const fuzz_common::WorkDir dir("fuzz-user-save");
  const Kind kind = static_cast<Kind>(data[0] % kKinds);
  const bool named = data[1] & 1, failing = data[1] & 2;
  const int64_t fail_at = tw::le_u32(data + 2) % (1u << 20);
  tw::MemReader in(data + kPrefix, size - kPrefix);
  odic_user_t *user = odic_user_load(in, 1);
  if (user == nullptr) return;

  dir.clear();
  std::string receiver;
  const std::string target = make_target(dir, kind, receiver);
  const auto before = names_in(dir.path());
  tw::safe_file_force_named(named);
  if (failing) tw::safe_file_fail_at(fail_at);
  const int32_t status = odic_user_save(user, target.c_str());
  tw::safe_file_fail_at(-1);
  tw::safe_file_force_named(false);

  if (receiver.empty()) {
    require(status == ODIC_USER_SAVE_ERR_OPEN);
    struct stat st {};
    require(::lstat(target.c_str(), &st) == 0);
    if (kind == kFolder) require(S_ISDIR(st.st_mode));
    if (kind == kFifo) require(S_ISFIFO(st.st_mode));
    if (kind == kReadOnly || kind == kHardLinked) require(holds_old(target));
    if (kind == kHardLinked) require(holds_old(dir / "real.dic") && st.st_nlink == 2);
    if (kind == kReadOnly) require((st.st_mode & 0777) == 0444);
    require(names_in(dir.path()) == before);
  } else if (status == 0) {
    check_saved_file(receiver, user);
    if (kind == kLink || kind == kDangling) require(fs::is_symlink(target));
  } else {
    // Only an injected failure stops a save here.
    require(failing && (status == ODIC_USER_SAVE_ERR_WRITE_HEAD || status == ODIC_USER_SAVE_ERR_WRITE_ENTRIES));
    if (kind == kNew || kind == kDangling) require(!fs::exists(receiver));
    else require(holds_old(receiver));
  }
  std::vector<std::string> after = names_in(dir.path());
  if (status == 0 && (kind == kNew || kind == kDangling)) {
    std::vector<std::string> expected = before;
    if (kind == kNew) expected.push_back("user.dic");
    else expected.push_back("real.dic");
    std::sort(expected.begin(), expected.end());
    require(after == expected);
  } else {
    require(after == before);
  }
  require(odic_user_delete(user) == 0);
}

void write_seeds(const std::string &dir) {
  using dicwriter::UserDict;
  UserDict g6;
  g6.generation = 6;
  g6.tag = "JA";
  g6.capacity = 3;
  g6.count = 2;
  g6.codes = {0x41, 0x42};
  g6.raw_dim = 8;
  g6.proj_dim = 2;
  g6.axis_count = 5;  // more axes than projected components
  g6.method = '"';
  g6.biases = std::vector<int16_t>{600, -3, 600};
  UserDict fixed;
  fixed.generation = 3;
  fixed.count = 1;
  fixed.codes = {0x3042};
  const dicwriter::Bytes dicts[2] = {dicwriter::write_user(g6), dicwriter::write_user(fixed)};
  std::vector<dicwriter::Bytes> seeds;
  for (uint8_t kind = 0; kind < kKinds; ++kind)
    for (uint8_t flags : {0, 1, 2, 3}) {
      dicwriter::Bytes b = {kind, flags};
      dicwriter::put_i32(b, kind * 7 + flags * 13);
      const dicwriter::Bytes &d = dicts[(kind + flags) % 2];
      b.insert(b.end(), d.begin(), d.end());
      seeds.push_back(b);
    }
  fuzz_common::write_seed_files(dir, seeds);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kPrefix || size > (1u << 20)) return 0;
  tw::mem_fail_after(0, false);
  run(data, size);
  return 0;
}
