// The out-of-memory loop over the allocating calls and layouts that the
// per-family tests leave out: each allocation fails in turn, once and from
// then on; the call must report its failure, leave its inputs as they were
// and leave no engine block behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "rec/recognizer.h"
#include "reliability/layouts.h"
#include "user/user.h"
#include "user/user_fixture.h"

namespace {

using dicwriter::Bytes;
using testutil::LeakCheck;

// Runs the sweep once with single and once with persistent failures and
// checks that at least `min_failures` allocations were failed before the
// call went through.
void sweep_both(const std::function<bool()> &attempt, int min_failures) {
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "once");
    EXPECT_GE(testutil::sweep_alloc_failures(attempt, persistent), min_failures);
  }
}

const layouts::Layout *find_layout(const std::vector<layouts::Layout> &all, const std::string &name) {
  for (const layouts::Layout &l : all)
    if (l.name == name) return &l;
  ADD_FAILURE() << "no layout " << name;
  return nullptr;
}

// Base families whose loaders have no sweep of their own.
TEST(AllocSweep, BaseLoaders) {
  LeakCheck leaks;
  for (const auto &[name, bytes] : layouts::base_files()) {
    if (name != "gen6_weighted" && name != "gen6_log" && name != "gen6_numeral" && name != "gen5" &&
        name != "grad2")
      continue;
    SCOPED_TRACE(name);
    const std::string path = testutil::write_temp("sweep_" + name + ".dic", bytes);
    sweep_both(
        [&] {
          odic_base_t *b = odic_base_new(path.c_str());
          if (b == nullptr) return false;
          EXPECT_EQ(odic_base_delete(b), 0);
          return true;
        },
        1);
    EXPECT_EQ(dicwriter::read_file(path), bytes);
  }
}

// User generations whose loaders have no sweep of their own.
TEST(AllocSweep, UserLoaders) {
  LeakCheck leaks;
  for (const auto &[name, model] : layouts::user_models()) {
    if (name != "user6_plain" && name != "user3" && name != "user2") continue;
    SCOPED_TRACE(name);
    const std::string path = testutil::write_temp("sweep_" + name + ".usr", dicwriter::write_user(model));
    for (int32_t writable : {0, 1})
      sweep_both(
          [&] {
            odic_user_t *u = odic_user_new(path.c_str(), writable);
            if (u == nullptr) return false;
            EXPECT_EQ(odic_user_delete(u), 0);
            return true;
          },
          3);  // the object, codes, vectors (and slots)
  }
}

// A layout's base and user dictionaries, loaded; deleted in order at exit.
struct Loaded {
  odic_base_t *base = nullptr;
  odic_user_t *user = nullptr;
  Loaded(const layouts::Layout &l, int32_t writable) {
    base = odic_base_new(testutil::write_temp("sweep_" + l.name + ".dic", l.base).c_str());
    EXPECT_NE(base, nullptr);
    if (l.user) {
      user = odic_user_new(
          testutil::write_temp("sweep_" + l.name + ".usr", dicwriter::write_user(*l.user)).c_str(),
          writable);
      EXPECT_NE(user, nullptr);
    }
  }
  ~Loaded() {
    if (user != nullptr) EXPECT_EQ(odic_user_delete(user), 0);
    if (base != nullptr) EXPECT_EQ(odic_base_delete(base), 0);
  }
};

// Recognizer creation over the layouts without a sweep of their own; a
// failed creation leaves both dictionaries' counts at zero.
TEST(AllocSweep, RecognizerCreation) {
  LeakCheck leaks;
  const std::vector<layouts::Layout> all = layouts::recognizer_layouts();
  for (const char *name : {"gen6_weighted", "gen4", "grad6"}) {
    SCOPED_TRACE(name);
    const layouts::Layout *l = find_layout(all, name);
    ASSERT_NE(l, nullptr);
    for (int32_t writable : {0, 1}) {
      Loaded d(*l, writable);
      ASSERT_NE(d.base, nullptr);
      sweep_both(
          [&] {
            orec_t *rec = orec_new(d.base, d.user);
            if (rec == nullptr) {
              EXPECT_EQ(d.base->ref_count, 0);
              if (d.user != nullptr) EXPECT_EQ(d.user->attach_count, 0);
              return false;
            }
            EXPECT_EQ(orec_delete(rec), 0);
            return true;
          },
          3);
    }
  }
}

// What a restriction failure must keep: the class states and stored codes.
struct RestrictState {
  std::vector<uint8_t> states;
  std::vector<uint16_t> codes;
  bool operator==(const RestrictState &) const = default;
};

RestrictState restrict_state(const orec_t &rec) {
  RestrictState s;
  s.states.assign(rec.class_state.data(), rec.class_state.data() + rec.class_state.size());
  const uint16_t *codes = nullptr;
  int32_t count = 0;
  if (orec_restrict_get(const_cast<orec_t *>(&rec), &codes, &count) == 0) s.codes.assign(codes, codes + count);
  return s;
}

// Replacing a restriction on every layout: on failure (50505) the previous
// restriction stays in force.
TEST(AllocSweep, RestrictionOnEveryLayout) {
  LeakCheck leaks;
  for (const layouts::Layout &l : layouts::recognizer_layouts()) {
    SCOPED_TRACE(l.name);
    Loaded d(l, 0);
    ASSERT_NE(d.base, nullptr);
    orec_t *rec = orec_new(d.base, d.user);
    ASSERT_NE(rec, nullptr);
    const int32_t n = odic_base_num(d.base);
    const uint16_t first[] = {odic_base_code(d.base, n)};
    ASSERT_EQ(orec_restrict_set(rec, first, 1), 0);
    const RestrictState before = restrict_state(*rec);
    // Repeats, a code of no class, and a user code where there is one.
    std::vector<uint16_t> codes = {odic_base_code(d.base, 1), 0x7FFF, odic_base_code(d.base, 2),
                                   odic_base_code(d.base, 1)};
    if (d.user != nullptr) codes.push_back(odic_user_code(d.user, 1));
    sweep_both(
        [&] {
          const int32_t status = orec_restrict_set(rec, codes.data(), static_cast<int32_t>(codes.size()));
          if (status != 0) {
            EXPECT_EQ(status, OREC_RESTRICT_ERR_NO_MEMORY);
            EXPECT_EQ(restrict_state(*rec), before);
            return false;
          }
          tw::mem_fail_after(0, false);  // the checks below allocate
          EXPECT_NE(restrict_state(*rec), before);
          EXPECT_EQ(orec_restrict_set(rec, first, 1), 0);
          return true;
        },
        1);
    EXPECT_EQ(orec_delete(rec), 0);
  }
}

// Adding a sample on every layout that takes user entries: a failure
// (41600) leaves the dictionary unchanged. The rectangle is tightened to the
// ink before the working buffers are allocated, so a failed call has
// written back the same rectangle a successful one does.
TEST(AllocSweep, UserAddOnEveryLayout) {
  LeakCheck leaks;
  const layouts::Glyph g = layouts::glyph(0);
  const orec_image_t image = g.image();
  for (const layouts::Layout &l : layouts::recognizer_layouts()) {
    if (!l.user) continue;
    SCOPED_TRACE(l.name);
    Loaded d(l, 1);
    ASSERT_NE(d.user, nullptr);
    const usertest::Snapshot before = usertest::snapshot(*d.user);
    orec_rect_t tight = g.rect;
    ASSERT_EQ(odic_user_add(d.base, d.user, &image, &tight, 0x4D), 0);
    ASSERT_EQ(odic_user_remove(d.user, before.count + 1), 0);
    ASSERT_EQ(usertest::snapshot(*d.user), before);
    sweep_both(
        [&] {
          orec_rect_t rect = g.rect;
          const int32_t status = odic_user_add(d.base, d.user, &image, &rect, 0x4D);
          if (status != 0) {
            EXPECT_EQ(status, ODIC_USER_ADD_ERR_ARGUMENT);
            EXPECT_EQ(usertest::snapshot(*d.user), before);
            EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}),
                      std::vector<int32_t>({tight.x, tight.y, tight.width, tight.height}));
            return false;
          }
          tw::mem_fail_after(0, false);
          EXPECT_EQ(odic_user_num(d.user), before.count + 1);
          EXPECT_EQ(odic_user_remove(d.user, before.count + 1), 0);
          return true;
        },
        1);
  }
}

// Saving every generation under failing allocations: 41502, the old file
// intact and no temporary file left beside it.
TEST(AllocSweep, UserSaveEveryGeneration) {
  LeakCheck leaks;
  const std::filesystem::path dir = testutil::temp_path("sweep_save");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "user.dic").string();
  const Bytes old_bytes = {7, 7, 7};
  for (const auto &[name, model] : layouts::user_models()) {
    if (name == "user6_plain") continue;  // generation 6 has its own sweep
    SCOPED_TRACE(name);
    for (bool biases : {false, true}) {
      dicwriter::UserDict m = model;
      if (!biases) m.biases.reset();
      else if (!m.biases) m.biases = std::vector<int16_t>(static_cast<size_t>(m.generation == 6 ? m.capacity : 1000), 5);
      usertest::UserPtr u(usertest::load("sweep_save_" + name + ".usr", m, 1));
      ASSERT_NE(u.get(), nullptr);
      ASSERT_TRUE(dicwriter::write_file(path, old_bytes));
      // Without biases of its own the save needs a block for the defaults;
      // the file's path copies are made in either case.
      sweep_both(
          [&] {
            const int32_t status = odic_user_save(u.get(), path.c_str());
            if (status != 0) {
              EXPECT_EQ(status, ODIC_USER_SAVE_ERR_OPEN);
              EXPECT_EQ(dicwriter::read_file(path), old_bytes);
              EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                                      std::filesystem::directory_iterator()),
                        1);
              return false;
            }
            tw::mem_fail_after(0, false);  // the checks below allocate
            odic_user_t *back = odic_user_new(path.c_str(), 0);
            EXPECT_NE(back, nullptr);
            EXPECT_EQ(odic_user_num(back), m.count);
            EXPECT_EQ(odic_user_delete(back), 0);
            EXPECT_TRUE(dicwriter::write_file(path, old_bytes));
            return true;
          },
          biases ? 1 : 2);
    }
  }
}

}  // namespace
