// Failing I/O: every loader meets a read that stops short at each position
// of its file, and every user generation a write that stops short at each
// position of the saved file. A failed load answers NULL and leaves nothing
// behind; a failed save leaves the earlier file exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/le_read.h"
#include "common/safe_file.h"
#include "common/test_util.h"
#include "reliability/layouts.h"
#include "user/user_fixture.h"

namespace {

using dicwriter::Bytes;
using testutil::LeakCheck;

// Positions at which to fail: all of them in files up to 8 KiB; in larger
// ones every byte of the first and last 2 KiB and of the 64 bytes around
// each `boundary`, and a stride in between (97 bytes, 997 beyond 64 KiB).
// With TARNWICK_FULL_IO_SWEEP=1 every position of every file (a long run).
std::vector<size_t> positions(size_t size, const std::vector<size_t> &boundaries = {}) {
  static const bool full = [] {
    const char *v = std::getenv("TARNWICK_FULL_IO_SWEEP");
    return v != nullptr && std::string(v) == "1";
  }();
  std::vector<size_t> out;
  constexpr size_t edge = 2048;
  const size_t stride = size <= 65536 ? 97 : 997;
  for (size_t n = 0; n < size; ++n) {
    bool near = full || size <= 4 * edge || n < edge || n + edge >= size || n % stride == 0;
    for (size_t b : boundaries) near = near || (n + 32 >= b && n < b + 32);
    if (near) out.push_back(n);
  }
  return out;
}

// Disarms the read hook at scope exit, also when an assertion returns early.
struct ReadHook {
  explicit ReadHook(int64_t at) { tw::file_read_fail_at(at); }
  ~ReadHook() { tw::file_read_fail_at(-1); }
};

TEST(ShortRead, EveryBaseLoaderAtEveryPosition) {
  LeakCheck leaks;
  for (const auto &[name, bytes] : layouts::base_files()) {
    SCOPED_TRACE(name);
    const std::string path = testutil::write_temp("short_" + name + ".dic", bytes);
    for (size_t n : positions(bytes.size())) {
      ReadHook hook(static_cast<int64_t>(n));
      odic_base_t *b = odic_base_new(path.c_str());
      if (b != nullptr) odic_base_delete(b);
      ASSERT_EQ(b, nullptr) << "loaded with a read failing at byte " << n << " of " << bytes.size();
    }
    // The reader starts counting anew for every file: the whole file loads.
    ReadHook at_end(static_cast<int64_t>(bytes.size()));
    odic_base_t *b = odic_base_new(path.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(odic_base_delete(b), 0);
  }
}

TEST(ShortRead, EveryUserLoaderAtEveryPosition) {
  LeakCheck leaks;
  for (const auto &[name, model] : layouts::user_models()) {
    SCOPED_TRACE(name);
    const Bytes bytes = dicwriter::write_user(model);
    const std::string path = testutil::write_temp("short_" + name + ".usr", bytes);
    for (size_t n : positions(bytes.size(), {2036, 2036 + 240000})) {
      ReadHook hook(static_cast<int64_t>(n));
      odic_user_t *u = odic_user_new(path.c_str(), static_cast<int32_t>(n % 2));
      if (u != nullptr) odic_user_delete(u);
      ASSERT_EQ(u, nullptr) << "loaded with a read failing at byte " << n << " of " << bytes.size();
    }
    ReadHook at_end(static_cast<int64_t>(bytes.size()));
    odic_user_t *u = odic_user_new(path.c_str(), 1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(odic_user_delete(u), 0);
  }
}

// Saving every user generation, with and without biases, with a write that
// stops short at each position: the status names the part that failed, the
// earlier file and the folder stay as they were and the entries in use keep
// their values. Generation 6 with weights has its own every-byte test.
TEST(ShortWrite, EveryUserGenerationKeepsTheOldFile) {
  LeakCheck leaks;
  const std::filesystem::path dir = testutil::temp_path("short_write");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "user.dic").string();
  const Bytes old_bytes = {'o', 'l', 'd'};
  for (const auto &[name, model] : layouts::user_models()) {
    if (name == "user6_weighted") continue;
    for (bool biases : {false, true}) {
      SCOPED_TRACE(name + (biases ? " with biases" : " without biases"));
      dicwriter::UserDict m = model;
      const bool gen6 = m.generation == 6;
      const size_t cap = gen6 ? static_cast<size_t>(m.capacity) : 1000;
      if (!biases) m.biases.reset();
      else if (!m.biases) m.biases = std::vector<int16_t>(cap, 9);
      usertest::UserPtr u(usertest::load("short_write_" + name + ".usr", m, 1));
      ASSERT_NE(u.get(), nullptr);
      const usertest::Snapshot before = usertest::snapshot(*u);
      ASSERT_TRUE(dicwriter::write_file(path, old_bytes));

      // Learn the saved size, then restore the earlier file.
      ASSERT_EQ(odic_user_save(u.get(), path.c_str()), 0);
      const Bytes full = dicwriter::read_file(path);
      ASSERT_TRUE(dicwriter::write_file(path, old_bytes));
      const size_t head = gen6 ? 32 + 4 + 4 + 2 * cap + 16 : 32 + 4 + 2 * cap;
      const size_t entries_end = head + cap * static_cast<size_t>(u->entry_values()) * 2;
      for (size_t n : positions(full.size(), {head, entries_end})) {
        tw::safe_file_fail_at(static_cast<int64_t>(n));
        const int32_t status = odic_user_save(u.get(), path.c_str());
        tw::safe_file_fail_at(-1);
        ASSERT_EQ(status, n < head ? ODIC_USER_SAVE_ERR_WRITE_HEAD : ODIC_USER_SAVE_ERR_WRITE_ENTRIES) << n;
        ASSERT_EQ(dicwriter::read_file(path), old_bytes) << n;
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
            << n;
      }
      // Entries in use never change; the save itself works afterwards.
      usertest::Snapshot after = usertest::snapshot(*u);
      const size_t used = static_cast<size_t>(before.count) * static_cast<size_t>(u->entry_values());
      EXPECT_EQ(std::vector<int16_t>(after.vectors.begin(), after.vectors.begin() + static_cast<long>(used)),
                std::vector<int16_t>(before.vectors.begin(), before.vectors.begin() + static_cast<long>(used)));
      EXPECT_EQ(after.codes, before.codes);
      EXPECT_EQ(after.biases, before.biases);
      ASSERT_EQ(odic_user_save(u.get(), path.c_str()), 0);
      EXPECT_EQ(dicwriter::read_file(path), full);
    }
  }
}

}  // namespace
