// A private scratch folder for the fuzz targets that write files: made once
// under TARNWICK_TEST_TMP (the tests' folder, when replayed as a test),
// TMPDIR or /tmp, emptied per input and removed at exit.
#ifndef TARNWICK_FUZZ_FUZZ_WORK_DIR_H
#define TARNWICK_FUZZ_FUZZ_WORK_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_common {

class WorkDir {
 public:
  explicit WorkDir(const char *name) {
    const char *base = std::getenv("TARNWICK_TEST_TMP");
    if (base == nullptr) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + name + "-XXXXXX";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path(), ec);
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir &) = delete;
  WorkDir &operator=(const WorkDir &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  // Removes everything inside, keeping the folder.
  void clear() const {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
  }

 private:
  std::string path_;
};

}  // namespace fuzz_common

#endif  // TARNWICK_FUZZ_FUZZ_WORK_DIR_H
