// Recognizer creation, destruction and the mode switch: stage codes, the
// per-class tables, the dictionaries' in-use counts and the user dictionary
// compatibility rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rec/rec_fixture.h"

namespace {

using rectest::load_base;
using rectest::load_user;

// Fills in the optional stages that small_model leaves unset, so a recognizer over it has coarse,
// expansion, bias and score data to pick up. Its four classes have references 0, 100, 200 and 300
// in component 0.
dicwriter::Gen6Base full_model() {
  dicwriter::Gen6Base m = rectest::small_model({0, 100, 200, 300});
  m.coarse = dicwriter::Coarse{std::vector<int16_t>(8, 0), std::vector<uint32_t>(4, 0)};
  dicwriter::Expansion e;
  e.method = 'B';
  e.params = {100, 200, 1500, 10, 0};
  e.width = 1;
  // The first group has one member, found at start 0 of group_members, which is 1. The other
  // groups have size 0, so their starts select nothing.
  e.group_sizes = {1, 0, 0, 0};
  e.group_starts = {0, 0, 0, 0};
  e.group_members = {1, 0, 0, 0};
  m.expansion = e;
  // The four values differ, so reading the bias of a neighbouring class would show up in a test.
  m.biases = std::vector<int16_t>{1, 2, 3, 4};
  m.score = std::array<int32_t, 3>{-10, 80000, 7};
  return m;
}

// A user dictionary that fits small_model (P 8, one axis, method '!').
dicwriter::UserDict small_user(int32_t capacity, bool biases) {
  dicwriter::UserDict u;
  u.generation = 6;
  u.capacity = capacity;
  u.count = 1;
  u.codes = {'U'};
  u.raw_dim = 64;
  u.proj_dim = 8;
  u.axis_count = 1;
  u.method = '!';
  // A slot takes 16 values: 8 for the reference and 8 for its one axis. The whole capacity is laid
  // out, although count says that one slot is filled.
  u.vectors.assign(static_cast<size_t>(capacity) * 16, 0);
  u.vectors[0] = 50;
  // One bias per slot of the capacity; 7 does not occur among the base biases 1 to 4, so the two
  // sources can be told apart.
  if (biases) u.biases = std::vector<int16_t>(static_cast<size_t>(capacity), 7);
  return u;
}

TEST(RecognizerNew, CopiesStageCodesAndBuildsTables) {
  // Declared before the Setup, hence destroyed after it, when the recognizer and both dictionaries
  // have been released.
  testutil::LeakCheck leaks;
  dicwriter::UserDict u = small_user(3, true);
  rectest::Setup s("stages", full_model(), &u);
  ASSERT_TRUE(s.ok());
  const orec_t &r = *s.rec;
  const odic_base_t &b = *s.base;
  EXPECT_EQ(r.feature_type, b.feature_type);
  EXPECT_EQ(r.projection_code, 0x11);
  // 0x21 is the character '!' of the model's fine_method, as 0x42 below is the 'B' of its
  // expansion method.
  EXPECT_EQ(r.fine_method, 0x21);
  EXPECT_EQ(r.coarse_method, 0x31);
  EXPECT_EQ(r.expansion_method, 0x42);
  EXPECT_EQ(r.bias_code, 0x51);
  EXPECT_EQ(r.frequency_code, b.frequency_code);
  EXPECT_EQ(r.score_code, 0x71);

  // User slots count by capacity (3), not by filled entries (1). Indices 0 to 3 are base classes
  // and 4 to 6 are the user slots.
  ASSERT_EQ(r.class_space, 4 + 3);
  EXPECT_EQ(r.candidates.size(), 7u);
  EXPECT_EQ(r.class_state.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(r.class_state[i], 0);
  // Base classes read the dictionary's packed copy of their references.
  ASSERT_EQ(b.packed_refs.size(), static_cast<size_t>(4 * b.proj_dim));
  // Compares addresses, not values: class 1 starts proj_dim = 8 values into the packed array.
  EXPECT_EQ(r.class_refs[1], b.packed_refs.data() + b.proj_dim);
  // The copy is not zeroed first: every value of it is written.
  for (size_t i = 0; i < 4; ++i)
    for (int32_t k = 0; k < b.proj_dim; ++k) EXPECT_EQ(r.class_refs[i][k], b.class_records[i].ref[k]);
  EXPECT_EQ(r.class_refs[4], s.user->slots[0].ref);
  // Class 6 is slot 6 - 4 = 2, which holds no entry yet but has its pointer set up already.
  EXPECT_EQ(r.class_axes[6], s.user->slots[2].axes);
  EXPECT_TRUE(r.class_weights.empty());  // method '!' has no weights
  EXPECT_EQ(*r.class_bias[3], 4);
  // Class 5 is user slot 1, hence the 7 of small_user.
  EXPECT_EQ(*r.class_bias[5], 7);
  EXPECT_EQ(r.best_distance, 0x0FFFFFFF);
  EXPECT_EQ(r.candidate_count, 0);
  EXPECT_EQ(r.use_user, 1);
}

// The packed references are made by the first recognizer and shared by the
// next; they stay with the dictionary after both are gone.
TEST(RecognizerNew, RecognizersShareOnePackedCopy) {
  testutil::LeakCheck leaks;
  rectest::Setup s("shared", full_model());
  ASSERT_TRUE(s.ok());
  const int16_t *first = s.base->packed_refs.data();
  orec_t *second = orec_new(s.base, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(s.base->packed_refs.data(), first);
  EXPECT_EQ(second->class_refs[0], s.rec->class_refs[0]);
  // Must go before the Setup ends: its destructor deletes just its own recognizer, and a base
  // still in use refuses deletion.
  EXPECT_EQ(orec_delete(second), 0);
}

TEST(RecognizerNew, WeightedMethodHasWeights) {
  testutil::LeakCheck leaks;
  dicwriter::Gen6Base m = testutil::gen6_model({'x', 'y'});
  m.fine_method = '"';
  m.templates.clear();
  for (int c = 0; c < 2; ++c) {
    // Class 0 gets 0 to 127 and class 1 gets 1 to 128, so the weights 900 and 901 cannot be
    // confused with a vector value.
    for (int i = 0; i < 64 * 2; ++i) m.templates.push_back(static_cast<int16_t>(c + i));
    m.templates.push_back(static_cast<int16_t>(900 + c));  // the one weight
  }
  rectest::Setup s("weighted", m);
  ASSERT_TRUE(s.ok());
  ASSERT_FALSE(s.rec->class_weights.empty());
  EXPECT_EQ(s.rec->class_weights[1][0], 901);
  EXPECT_TRUE(s.rec->class_bias.empty());
}

TEST(RecognizerNew, InUseCounts) {
  testutil::LeakCheck leaks;
  odic_base_t *base = load_base("counts", full_model());
  odic_user_t *shared = load_user("counts-ro", small_user(2, true), 0);
  odic_user_t *editable = load_user("counts-rw", small_user(2, true), 1);
  ASSERT_TRUE(base && shared && editable);

  orec_t *a = orec_new(base, shared);
  orec_t *b = orec_new(base, shared);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(shared->attach_count, 2);  // a read-only dictionary may be shared
  EXPECT_EQ(base->ref_count, 2);

  orec_t *c = orec_new(base, editable);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(orec_new(base, editable), nullptr);  // editable: one recognizer at a time
  // The refused call must leave both counts as they were: 1 here and 3 for the base.
  EXPECT_EQ(editable->attach_count, 1);
  EXPECT_EQ(base->ref_count, 3);

  // A refused delete returns an error and leaves the dictionary alive; the pointers are used again
  // below.
  EXPECT_EQ(odic_base_delete(base), ODIC_BASE_DELETE_ERR_IN_USE);
  EXPECT_EQ(odic_user_delete(shared), ODIC_USER_DELETE_ERR_IN_USE);
  EXPECT_EQ(orec_delete(a), 0);
  EXPECT_EQ(orec_delete(b), 0);
  EXPECT_EQ(orec_delete(c), 0);
  EXPECT_EQ(base->ref_count, 0);
  EXPECT_EQ(shared->attach_count, 0);
  EXPECT_EQ(odic_user_delete(editable), 0);
  EXPECT_EQ(odic_user_delete(shared), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(RecognizerNew, RefusesUserThatDoesNotFit) {
  testutil::LeakCheck leaks;
  struct Case {
    const char *name;
    // Changes one property of a dictionary that otherwise fits. Where the record size depends on
    // it, vectors is resized too, so the file still loads and the refusal comes from orec_new.
    void (*change)(dicwriter::UserDict &);
  };
  const Case cases[] = {
      {"language", [](dicwriter::UserDict &u) { u.tag = "JA"; }},
      {"method",
       [](dicwriter::UserDict &u) {
         u.method = '"';
         // 17 values per slot: the 16 of method '!' and one weight.
         u.vectors.assign(static_cast<size_t>(u.capacity) * (8 + 9), 0);
       }},
      {"proj_dim",
       [](dicwriter::UserDict &u) {
         u.proj_dim = 7;
         // 7 for the reference and 7 for the axis.
         u.vectors.assign(static_cast<size_t>(u.capacity) * 14, 0);
       }},
      {"axis_count",
       [](dicwriter::UserDict &u) {
         u.axis_count = 2;
         // 8 for the reference and 2 * 8 for the axes.
         u.vectors.assign(static_cast<size_t>(u.capacity) * 24, 0);
       }},
      {"raw_dim", [](dicwriter::UserDict &u) { u.raw_dim = 100; }},
      {"no_biases", [](dicwriter::UserDict &u) { u.biases.reset(); }},
      // 4 base classes and 32764 slots cannot be held by 16-bit class indices.
      {"too_many", [](dicwriter::UserDict &u) { u = small_user(32764, true); }},
  };
  odic_base_t *base = load_base("unfit", full_model());
  ASSERT_NE(base, nullptr);
  for (const Case &c : cases) {
    dicwriter::UserDict u = small_user(2, true);
    c.change(u);
    odic_user_t *user = load_user(std::string("unfit-") + c.name, u);
    ASSERT_NE(user, nullptr) << c.name;
    EXPECT_EQ(orec_new(base, user), nullptr) << c.name;
    EXPECT_EQ(user->attach_count, 0) << c.name;
    EXPECT_EQ(odic_user_delete(user), 0);
  }
  // One base served all the refused cases, so a reference kept by any of them would show here.
  EXPECT_EQ(base->ref_count, 0);

  // Exactly 32767 classes together are fine.
  odic_user_t *user = load_user("unfit-limit", small_user(32763, true));
  ASSERT_NE(user, nullptr);
  orec_t *rec = orec_new(base, user);
  ASSERT_NE(rec, nullptr);
  // 4 + 32763 = 32767, the largest value of a signed 16-bit index.
  EXPECT_EQ(rec->class_space, 32767);
  EXPECT_EQ(orec_delete(rec), 0);
  EXPECT_EQ(odic_user_delete(user), 0);

  // A base without biases refuses a user dictionary with them.
  dicwriter::Gen6Base plain = full_model();
  plain.biases.reset();
  odic_base_t *plain_base = load_base("unfit-plain", plain);
  user = load_user("unfit-biased", small_user(2, true));
  ASSERT_TRUE(plain_base && user);
  EXPECT_EQ(orec_new(plain_base, user), nullptr);
  EXPECT_EQ(odic_user_delete(user), 0);
  EXPECT_EQ(odic_base_delete(plain_base), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(RecognizerNew, RefusesGeneration5AndNull) {
  testutil::LeakCheck leaks;
  EXPECT_EQ(orec_new(nullptr, nullptr), nullptr);
  odic_base_t *g5 = odic_base_new(
      testutil::write_temp("g5.dic", dicwriter::make_header(dicwriter::kBaseV5, "BET")).c_str());
  // The loader may turn this file down, in which case there is no base to try.
  if (g5 != nullptr) {
    EXPECT_EQ(orec_new(g5, nullptr), nullptr);
    EXPECT_EQ(g5->ref_count, 0);
    EXPECT_EQ(odic_base_delete(g5), 0);
  }
}

TEST(RecognizerNew, AllocationFailuresLeaveNothing) {
  testutil::LeakCheck leaks;
  odic_base_t *base = load_base("oom", full_model());
  // Loaded as editable, which allows one recognizer at a time: an attachment left by a failed
  // creation would block the next one.
  odic_user_t *user = load_user("oom", small_user(3, true), 1);
  ASSERT_TRUE(base && user);
  // Requires more than 3 failures, so a sweep that hardly failed an allocation does not pass.
  testutil::sweep_recognizer_creation(base, user, [](int failures) { EXPECT_GT(failures, 3); });
  EXPECT_EQ(odic_user_delete(user), 0);
  EXPECT_EQ(odic_base_delete(base), 0);
}

TEST(RecognizerModeSet, SwitchesUserDictionary) {
  testutil::LeakCheck leaks;
  EXPECT_EQ(orec_delete(nullptr), -1);
  // The first number picks the setting and the second is its value: 1 is the user dictionary
  // switch, while 2 is accepted without touching it.
  const int32_t on[2] = {1, 5}, off[2] = {1, 0}, other[2] = {2, 0};
  EXPECT_EQ(orec_mode_set(nullptr, on), -1);
  rectest::Setup s("mode", full_model());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(orec_mode_set(s.rec, nullptr), -1);
  // Switching off comes first because a new recognizer starts with use_user at 1.
  EXPECT_EQ(orec_mode_set(s.rec, off), 0);
  EXPECT_EQ(s.rec->use_user, 0);
  EXPECT_EQ(orec_mode_set(s.rec, other), 0);
  EXPECT_EQ(s.rec->use_user, 0);
  EXPECT_EQ(orec_mode_set(s.rec, on), 0);
  // The value passed was 5; any nonzero value is expected to be stored as 1.
  EXPECT_EQ(s.rec->use_user, 1);
}

}  // namespace
