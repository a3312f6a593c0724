// Removing entries and saving user dictionaries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/safe_file.h"
#include "user/user_fixture.h"

using dicwriter::Bytes;
using dicwriter::UserDict;
using testutil::LeakCheck;
using usertest::entry_of;
using usertest::fixed_model;
using usertest::gen6_model;
using usertest::load;
using usertest::snapshot;
using usertest::UserPtr;

namespace {

// A fresh, empty folder for one test's files.
std::string fresh_folder(const std::string &name) {
  std::filesystem::path dir = testutil::temp_path(name);
  // Leftovers of an earlier run would show up in the folder listings that the tests compare in
  // full.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // The order in which a directory is iterated is unspecified, so the names are sorted to make the
  // comparison stable.
  std::sort(names.begin(), names.end());
  return names;
}

// The model as it should come out of a save: unused slots zeroed and, where
// the dictionary had no biases, the default block when its language asks
// for one.
UserDict as_saved(UserDict m, bool default_biases) {
  // The model comes by value, so the changes stay in this copy. The codes of unused slots are left
  // alone, which means a save is expected to write them as they are.
  const size_t entry = static_cast<size_t>(dicwriter::user_entry_values(m));
  // The generations before 6 have a fixed 1000 slots, so for those the model's own capacity is not
  // consulted.
  const size_t cap = m.generation == 6 ? static_cast<size_t>(m.capacity) : 1000;
  for (size_t i = static_cast<size_t>(m.count) * entry; i < cap * entry; ++i) m.vectors[i] = 0;
  if (!m.biases && default_biases) {
    // Used slots get 600 and the others 0: with capacity 5 and count 3 the block is 600, 600, 600,
    // 0, 0.
    m.biases.emplace(cap, 0);
    for (int32_t s = 0; s < m.count; ++s) (*m.biases)[s] = 600;
  }
  return m;
}

}  // namespace

TEST(UserRemove, ClosesTheGapAndClearsTheLastSlot) {
  LeakCheck leaks;
  for (int32_t method : {'!', '"'}) {
    SCOPED_TRACE(method);
    UserPtr u(load("rm.dic", gen6_model(5, 3, method, true)));
    ASSERT_NE(u.get(), nullptr);
    // Copied before the removal, which moves the values inside the dictionary's own storage.
    const std::vector<int16_t> e1 = entry_of(*u, 1), e2 = entry_of(*u, 2), e3 = entry_of(*u, 3);
    // Entries count from 1, so this removes slot 0 and the entries with codes 0x42 and 0x43 move
    // down by one.
    ASSERT_EQ(odic_user_remove(u.get(), 1), 0);
    EXPECT_EQ(odic_user_num(u.get()), 2);
    EXPECT_EQ(u->codes[0], 0x42);
    EXPECT_EQ(u->codes[1], 0x43);
    EXPECT_EQ(entry_of(*u, 0), e1);
    EXPECT_EQ(entry_of(*u, 1), e2);
    EXPECT_EQ(u->biases[0], -51);
    EXPECT_EQ(u->biases[1], -52);
    // The vacated slot is cleared; the unused slot after it is not touched.
    EXPECT_EQ(u->codes[2], 0);
    EXPECT_EQ(entry_of(*u, 2), std::vector<int16_t>(e2.size(), 0));
    // The cleared slot gets the default bias 600, not 0 like its code and vector.
    EXPECT_EQ(u->biases[2], 600);
    EXPECT_EQ(entry_of(*u, 3), e3);
    EXPECT_EQ(u->codes[3], 0x5555);
    // The entries are moved and the slot records stay: record 0 still points at the start of the
    // vectors, which now hold what was the second entry.
    EXPECT_EQ(u->slots[0].ref, u->vectors.data());
  }
}

TEST(UserRemove, MiddleLastAndOnlyEntry) {
  UserPtr u(load("rm3.dic", fixed_model(3, 3, false)));
  ASSERT_NE(u.get(), nullptr);
  const std::vector<int16_t> e0 = entry_of(*u, 0), e2 = entry_of(*u, 2);
  // The middle of three entries, so the first must stay and the third must move into slot 1.
  ASSERT_EQ(odic_user_remove(u.get(), 2), 0);
  EXPECT_EQ(u->codes[0], 0x3000);
  EXPECT_EQ(u->codes[1], 0x3002);
  EXPECT_EQ(entry_of(*u, 0), e0);
  EXPECT_EQ(entry_of(*u, 1), e2);
  // Now the last of two entries, with nothing behind it to move; the call after it empties the
  // dictionary.
  ASSERT_EQ(odic_user_remove(u.get(), 2), 0);
  ASSERT_EQ(odic_user_remove(u.get(), 1), 0);
  EXPECT_EQ(odic_user_num(u.get()), 0);
  EXPECT_EQ(u->codes[0], 0);
  // An entry of this generation is 24 reference values and 4 axes x 24 components, 120 in all.
  EXPECT_EQ(entry_of(*u, 0), std::vector<int16_t>(120, 0));
  EXPECT_TRUE(u->biases.empty());
  EXPECT_EQ(odic_user_remove(u.get(), 1), 41700);
}

TEST(UserRemove, StatusCodesChangeNothing) {
  struct Case {
    const char *what;
    int32_t index;
    std::function<void(odic_user_t &)> change;
    int32_t status;
  } cases[] = {
      {"index 0", 0, [](odic_user_t &) {}, 41700},
      {"index count + 1", 3, [](odic_user_t &) {}, 41700},
      {"index beyond, before read-only", 3, [](odic_user_t &u) { u.writable = 0; }, 41700},
      {"empty", 1, [](odic_user_t &u) { u.count = 0; }, 41700},
      {"negative count", 1, [](odic_user_t &u) { u.count = -1; }, 41702},
      {"unknown generation counts as negative", 1, [](odic_user_t &u) { u.generation = 9; }, 41702},
      {"read-only", 1, [](odic_user_t &u) { u.writable = 0; }, 41703},
      {"attached", 1, [](odic_user_t &u) { u.attach_count = 1; }, 41703},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UserPtr u(load("rmerr.dic", gen6_model(4, 2, '!', true)));
    // Applied before the snapshot, so the comparison shows what the refused call did and not what
    // the row set up.
    c.change(*u);
    const usertest::Snapshot before = snapshot(*u);
    EXPECT_EQ(odic_user_remove(u.get(), c.index), c.status);
    EXPECT_EQ(snapshot(*u), before);
    // Deletion refuses an unknown generation, so the real one is put back before the dictionary
    // goes out of scope.
    u->generation = 6;
  }
  // Outside the table, because the rows change the dictionary through a reference and cannot stand
  // for a null pointer.
  EXPECT_EQ(odic_user_remove(nullptr, 1), 41701);
}

// Saving writes exactly the file the writer makes of the same dictionary,
// and loading it gives the dictionary back.
TEST(UserSave, RoundTripsEveryGeneration) {
  LeakCheck leaks;
  struct Case {
    const char *what;
    UserDict model;
    // True where the save is expected to write a bias block that the loaded dictionary does not
    // have. In the table that holds for generation 3 and for the tags CN_T and JA.
    bool default_biases;
  } cases[] = {
      {"gen 2 without biases: no block", fixed_model(2, 4, false, ""), false},
      {"gen 2 with biases", fixed_model(2, 4, true, ""), false},
      {"gen 3 without biases: defaults", fixed_model(3, 4, false, "XY"), true},
      {"gen 4 JA with biases", fixed_model(4, 1000, true, "JA"), false},
      {"gen 4 CN_S without biases: no block", fixed_model(4, 0, false, "CN_S"), false},
      {"gen 4 CN_T without biases: defaults", fixed_model(4, 2, false, "CN_T"), true},
      {"gen 6 '\"' with biases", gen6_model(5, 2, '"', true, "BET"), false},
      {"gen 6 '!' BET without biases: no block", gen6_model(5, 2, '!', false, "BET"), false},
      {"gen 6 JA without biases: defaults", gen6_model(5, 3, '!', false, "JA"), true},
  };
  const std::string dir = fresh_folder("roundtrip");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UserPtr u(load("rt.dic", c.model));
    ASSERT_NE(u.get(), nullptr);
    // All rows save to the same name, so from the second one on the save replaces an existing
    // file, and the folder must still hold a single file.
    const std::string path = dir + "/saved.dic";
    ASSERT_EQ(odic_user_save(u.get(), path.c_str()), 0);
    EXPECT_EQ(dicwriter::read_file(path), dicwriter::write_user(as_saved(c.model, c.default_biases)));
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"saved.dic"});
    // Unused slots are zeroed in memory too; the biases stay as they were.
    if (u->count < u->capacity) {
      // Skipped when the dictionary is full, since the last slot then holds a real entry. The
      // first entry just supplies the length.
      EXPECT_EQ(entry_of(*u, u->capacity - 1), std::vector<int16_t>(entry_of(*u, 0).size(), 0));
    }
    // The default block goes to the file alone: a dictionary loaded without biases still has none
    // in memory after the save.
    EXPECT_EQ(u->biases.empty(), !c.model.biases.has_value());

    UserPtr back(odic_user_new(path.c_str(), 0));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->generation, u->generation);
    EXPECT_EQ(back->language, u->language);
    EXPECT_EQ(snapshot(*back).codes, snapshot(*u).codes);
    EXPECT_EQ(snapshot(*back).vectors, snapshot(*u).vectors);
    if (c.default_biases) {
      ASSERT_FALSE(back->biases.empty());
      // Limited to the used slots, because the default block holds 0 in the others.
      for (int32_t s = 0; s < back->count; ++s) EXPECT_EQ(back->biases[s], 600);
    } else {
      EXPECT_EQ(snapshot(*back).biases, snapshot(*u).biases);
    }
  }
}

TEST(UserSave, RefusalsTouchNoFile) {
  LeakCheck leaks;
  const std::string dir = fresh_folder("refusals");
  const std::string path = dir + "/out.dic";
  UserPtr u(load("refuse.dic", gen6_model(3, 1, '!', false)));
  EXPECT_EQ(odic_user_save(nullptr, path.c_str()), 41500);
  EXPECT_EQ(odic_user_save(u.get(), nullptr), 41500);
  // Each field is broken alone and put back before the next, so one condition at a time explains
  // the status.
  u->writable = 0;
  EXPECT_EQ(odic_user_save(u.get(), path.c_str()), 41500);
  u->writable = 1;
  u->count = -1;
  EXPECT_EQ(odic_user_save(u.get(), path.c_str()), 41501);
  u->count = 1;
  u->generation = 9;
  EXPECT_EQ(odic_user_save(u.get(), path.c_str()), 41501);  // its count reads as -1
  u->generation = 6;
  // The folder does not exist, so no file can be opened there. The status is the same 41502 that a
  // failed allocation gives.
  EXPECT_EQ(odic_user_save(u.get(), (dir + "/missing/out.dic").c_str()), 41502);
  EXPECT_TRUE(files_in(dir).empty());
  // An attached dictionary can be saved.
  u->attach_count = 1;
  // Being attached blocks adding, removing and deleting, but not saving. The counter is cleared
  // afterwards so that the dictionary can be deleted.
  EXPECT_EQ(odic_user_save(u.get(), path.c_str()), 0);
  u->attach_count = 0;
}

// A write that stops short at any byte leaves the previous file exactly as
// it was, no temporary file behind, and the used entries unchanged.
TEST(UserSave, FailureAtEveryBytePositionKeepsTheOldFile) {
  LeakCheck leaks;
  const std::string dir = fresh_folder("shortwrite");
  const std::string path = dir + "/user.dic";
  // A different generation from the one being saved, so the old file cannot be mistaken for the
  // new one.
  const Bytes old_bytes = dicwriter::write_user(fixed_model(3, 1, true));
  ASSERT_TRUE(dicwriter::write_file(path, old_bytes));
  UserDict model = gen6_model(3, 2, '"', true, "JA");
  UserPtr u(load("short.dic", model));
  ASSERT_NE(u.get(), nullptr);
  const Bytes full = dicwriter::write_user(as_saved(model, false));
  // 56 bytes up to the codes and 3 codes of 2 bytes make 62. A write that stops before that point
  // gives 41504, a later one 41503.
  const size_t head = 56 + 2 * 3;
  // The whole file is 62 + 66 bytes of entries + 6 of biases, 134 bytes, so the positions run from
  // 0 to 133.
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    LeakCheck each;
    tw::safe_file_fail_at(static_cast<int64_t>(n));
    const int32_t status = odic_user_save(u.get(), path.c_str());
    // Switched off right after the save, before anything else is checked, so that the limit cannot
    // carry over into later writes.
    tw::safe_file_fail_at(-1);
    ASSERT_EQ(status, n < head ? 41504 : 41503);
    ASSERT_EQ(dicwriter::read_file(path), old_bytes);
    ASSERT_EQ(files_in(dir), std::vector<std::string>{"user.dic"});
    // With method '"' an entry has 11 values, so the second one spans values 11 to 21.
    ASSERT_EQ(entry_of(*u, 1), std::vector<int16_t>(model.vectors.begin() + 11, model.vectors.begin() + 22));
  }
  // The same dictionary still saves in full after all the failed tries.
  ASSERT_EQ(odic_user_save(u.get(), path.c_str()), 0);
  EXPECT_EQ(dicwriter::read_file(path), full);
}

TEST(UserSave, FailureInsideTheLargeBlocks) {
  const std::string dir = fresh_folder("shortwrite3");
  const std::string path = dir + "/user.dic";
  const Bytes old_bytes = dicwriter::write_user(gen6_model(2, 1, '!', false));
  ASSERT_TRUE(dicwriter::write_file(path, old_bytes));
  UserPtr u(load("short3.dic", fixed_model(3, 7, false)));
  // Header, count, codes; then the entries; then the default bias block.
  for (int64_t n : {0, 35, 36, 2035, 2036, 10000, 242035, 242036, 243000, 244035}) {
    SCOPED_TRACE(n);
    tw::safe_file_fail_at(n);
    // The codes end at 36 + 2000 = 2036, the entries at 2036 + 240000 = 242036 and the biases at
    // 244036. The positions sit on both sides of these borders. The model has no biases, so the
    // last three fall into the default block that the save adds for this generation.
    EXPECT_EQ(odic_user_save(u.get(), path.c_str()), n < 2036 ? 41504 : 41503);
    tw::safe_file_fail_at(-1);
    EXPECT_EQ(dicwriter::read_file(path), old_bytes);
  }
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"user.dic"});
}

TEST(UserSave, AllocationFailuresKeepTheOldFile) {
  LeakCheck leaks;
  const std::string dir = fresh_folder("saveoom");
  const std::string path = dir + "/user.dic";
  // Need not be a dictionary: the bytes serve to show that a failed save left the file alone.
  const Bytes old_bytes = {1, 2, 3};
  // Without biases the language JA makes the save write the default block, so both ways of
  // producing the block go through the sweep.
  for (bool biases : {false, true}) {
    ASSERT_TRUE(dicwriter::write_file(path, old_bytes));
    UserPtr u(load("saveoom.dic", gen6_model(4, 2, '!', biases, "JA")));
    for (bool persistent : {false, true}) {
      int failures = testutil::sweep_alloc_failures(
          [&] {
            int32_t status = odic_user_save(u.get(), path.c_str());
            if (status == 0) return true;
            EXPECT_EQ(status, 41502);
            EXPECT_EQ(dicwriter::read_file(path), old_bytes);
            EXPECT_EQ(files_in(dir), std::vector<std::string>{"user.dic"});
            return false;
          },
          persistent);
      EXPECT_GE(failures, 1);
      // The sweep ends with a save that succeeds and replaces the file, so the old bytes are put
      // back for the next pass.
      ASSERT_TRUE(dicwriter::write_file(path, old_bytes));
    }
  }
}
