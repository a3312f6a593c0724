// Candidate restriction: stored codes, class state bytes, and what a
// recognition returns under a restriction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/gen6_fixture.h"
#include "common/test_util.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace {

// Five digits and eight letters; the user dictionary adds 'A' and 'Z'.
const std::vector<uint16_t> kBaseCodes = {'0', '1', '2', '3', '4', 'A', 'B', 'C',
                                          'D', 'E', 'F', 'G', 'H'};
// Equals the size of kBaseCodes. Class indexes run over the base first, so a user slot s has index
// 13 + s in class_state.
constexpr int32_t kN = 13;
// Positions of 'A', 'B' and '1' in kBaseCodes; they must move with that list, because the tests
// use them to address state bytes.
constexpr size_t kIndexA = 5, kIndexB = 6, kIndex1 = 1;
// Larger than the two codes written, so the state bytes also cover slots that hold no code.
constexpr int32_t kUserCapacity = 4;

// A base dictionary, an optional user dictionary and a recognizer over them,
// deleted in the order the library requires.
struct Rig {
  odic_base_t *base = nullptr;
  odic_user_t *user = nullptr;
  orec_t *rec = nullptr;
  Rig(const std::string &name, bool with_user, bool all_rejecting_signature = false) {
    dicwriter::Gen6Base m = testutil::gen6_model(kBaseCodes);
    if (all_rejecting_signature) {
      // Every mask meets every signature: the signature rejects all classes.
      m.coarse = dicwriter::Coarse{std::vector<int16_t>(64, 0),
                                   std::vector<uint32_t>(kBaseCodes.size(), 0xFFFFFFFFu)};
    }
    base = odic_base_new(testutil::write_temp(name + ".dic", dicwriter::write_gen6(m)).c_str());
    EXPECT_NE(base, nullptr);
    if (with_user) {
      // 'A' repeats a base code on purpose, while 'Z' exists only here, so one restriction can
      // admit classes of both dictionaries and another none of the base.
      dicwriter::UserDict u = testutil::gen6_user_model({'A', 'Z'}, kUserCapacity);
      user = odic_user_new(testutil::write_temp(name + ".usr", dicwriter::write_user(u)).c_str(), 0);
      EXPECT_NE(user, nullptr);
    }
    // EXPECT does not stop a constructor, so a failed load gets this far. The recognizer then
    // stays null and each test ends at its own ASSERT on s.rec.
    if (base != nullptr) rec = orec_new(base, user);
    EXPECT_NE(rec, nullptr);
  }
  ~Rig() {
    if (rec != nullptr) EXPECT_EQ(orec_delete(rec), 0);
    if (user != nullptr) EXPECT_EQ(odic_user_delete(user), 0);
    if (base != nullptr) EXPECT_EQ(odic_base_delete(base), 0);
  }
  // Returns a copy, so a snapshot taken before a call can be compared with the bytes after it.
  std::vector<uint8_t> state() const {
    return {rec->class_state.data(), rec->class_state.data() + rec->class_state.size()};
  }
  // Copies the codes out of the recognizer's array. An empty result stands for a get that failed,
  // so comparing with a non-empty list also checks the status.
  std::vector<uint16_t> stored() const {
    const uint16_t *codes = nullptr;
    int32_t count = -1;
    if (orec_restrict_get(rec, &codes, &count) != 0) return {};
    return {codes, codes + count};
  }
};

int32_t restrict_to(orec_t *rec, const std::vector<uint16_t> &codes) {
  return orec_restrict_set(rec, codes.data(), static_cast<int32_t>(codes.size()));
}

// Recognizes a small blot; returns the status and the eight output entries.
struct Result {
  int32_t status;
  std::vector<uint16_t> codes, scores;
  // A multiset, because a base class and a user slot with the same code can both be returned.
  // Entries of 0 are unused places and are left out.
  std::multiset<uint16_t> found() const {
    std::multiset<uint16_t> s;
    for (uint16_t c : codes)
      if (c != 0) s.insert(c);
    return s;
  }
};
Result recognize(orec_t *rec) {
  testutil::Bitmap bm(24, 24);
  bm.fill_rect(6, 4, 10, 16);
  orec_image_t image = bm.image();
  orec_rect_t rect = {2, 2, 20, 20};
  // The filler 0xEEEE is neither 0 nor a code of the dictionaries, so an output entry that the
  // call does not write shows up in the comparisons.
  Result r{0, std::vector<uint16_t>(8, 0xEEEE), std::vector<uint16_t>(8, 0xEEEE)};
  r.status = orec_recognition(rec, &image, &rect, r.codes.data(), r.scores.data(), 8);
  return r;
}

TEST(Restrict, StatusCodes) {
  // Declared before the rig and therefore destroyed after it, when the recognizer and the
  // dictionaries have already been deleted.
  testutil::LeakCheck leaks;
  Rig s("restrict_status", false);
  ASSERT_NE(s.rec, nullptr);
  const uint16_t known[] = {'A'};
  // None of these has a class here: 'Z' is only in the user dictionary, which this rig leaves out,
  // and the digits end at '4'.
  const uint16_t unknown[] = {'Z', '9', 0};
  const uint16_t *out = nullptr;
  int32_t count = 0;
  struct Row {
    const char *what;
    int32_t got, want;
  };
  // Evaluated in order: the get before any set sees no restriction.
  const Row rows[] = {
      {"get before set", orec_restrict_get(s.rec, &out, &count), 50502},
      {"set null rec", orec_restrict_set(nullptr, known, 1), 50501},
      {"set null codes", orec_restrict_set(s.rec, nullptr, 1), 50503},
      {"set negative count", orec_restrict_set(s.rec, known, -1), 50505},
      {"set count 0", orec_restrict_set(s.rec, known, 0), 50507},
      {"set only unknown codes", orec_restrict_set(s.rec, unknown, 3), 50507},
      {"get after failed sets", orec_restrict_get(s.rec, &out, &count), 50502},
      {"reset null rec", orec_restrict_reset(nullptr), 50501},
      {"get null rec", orec_restrict_get(nullptr, &out, &count), 50501},
      {"get null codes_out", orec_restrict_get(s.rec, nullptr, &count), 50503},
      {"get null count_out", orec_restrict_get(s.rec, &out, nullptr), 50504},
      {"set", orec_restrict_set(s.rec, known, 1), 0},
      {"get after set", orec_restrict_get(s.rec, &out, &count), 0},
      {"reset", orec_restrict_reset(s.rec), 0},
      {"get after reset", orec_restrict_get(s.rec, &out, &count), 50502},
      {"reset again", orec_restrict_reset(s.rec), 0},
  };
  // All calls were already made, top to bottom, while the array was initialized; the loop only
  // compares. Moving a row therefore changes what the later rows see.
  for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(Restrict, StoresDistinctMatchedCodesInRequestOrder) {
  testutil::LeakCheck leaks;
  Rig s("restrict_store", false);
  ASSERT_NE(s.rec, nullptr);
  // Repeats, 0, and codes that no class carries drop out.
  ASSERT_EQ(restrict_to(s.rec, {'B', '7', 'A', 'B', 0, 'A', '1', 'Z'}), 0);
  // 'B', 'A' and '1' stay at their first appearance; '7', 0 and 'Z' match no class, and the second
  // 'B' and 'A' are repeats.
  EXPECT_EQ(s.stored(), (std::vector<uint16_t>{'B', 'A', '1'}));
  const uint16_t *out = nullptr;
  int32_t count = 0;
  ASSERT_EQ(orec_restrict_get(s.rec, &out, &count), 0);
  EXPECT_EQ(out, s.rec->restrict_codes.data()) << "the recognizer's own array, not a copy";
  EXPECT_EQ(count, 3);

  // State bytes go by class index, not by request order: 0xFF marks a class outside the
  // restriction and 0 an admitted one, so bytes 6, 5 and 1 are cleared here.
  std::vector<uint8_t> want(kN, 0xFF);
  want[kIndexA] = want[kIndexB] = want[kIndex1] = 0;
  EXPECT_EQ(s.state(), want);

  // A new restriction replaces the old one entirely.
  ASSERT_EQ(restrict_to(s.rec, {'H'}), 0);
  EXPECT_EQ(s.stored(), (std::vector<uint16_t>{'H'}));
  want.assign(kN, 0xFF);
  // 'H' is the last base class, index 12. The bytes of 'A', 'B' and '1' must be back at 0xFF.
  want[kN - 1] = 0;
  EXPECT_EQ(s.state(), want);
}

TEST(Restrict, DigitsOnlyRecognitionAndReset) {
  testutil::LeakCheck leaks;
  Rig s("restrict_digits", false);
  ASSERT_NE(s.rec, nullptr);
  const std::vector<uint16_t> digits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ASSERT_EQ(restrict_to(s.rec, digits), 0);
  EXPECT_EQ(s.stored(), (std::vector<uint16_t>{'0', '1', '2', '3', '4'}));

  for (int round = 0; round < 2; ++round) {  // the restriction lasts
    Result r = recognize(s.rec);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.found(), (std::multiset<uint16_t>{'0', '1', '2', '3', '4'}));
    // Five admitted classes cannot fill eight places, so the last three must be written as 0 in
    // both arrays.
    for (int i = 5; i < 8; ++i) {
      EXPECT_EQ(r.codes[i], 0) << i;
      EXPECT_EQ(r.scores[i], 0) << i;
    }
  }

  ASSERT_EQ(orec_restrict_reset(s.rec), 0);
  EXPECT_EQ(s.state(), std::vector<uint8_t>(kN, 0));
  Result r = recognize(s.rec);
  ASSERT_EQ(r.status, 0);
  // With all 13 classes admitted again, the eight places are full. Only five classes are digits,
  // so letters must be among the results.
  EXPECT_EQ(r.found().size(), 8u);
  EXPECT_TRUE(std::any_of(r.codes.begin(), r.codes.end(), [](uint16_t c) { return c >= 'A'; }));
}

TEST(Restrict, ResetWithoutRestrictionLeavesStateBytes) {
  Rig s("restrict_reset", false);
  ASSERT_NE(s.rec, nullptr);
  // Alternating 0 and 1 differs from the all-zero state that lifting a restriction leaves, so a
  // reset that cleared the bytes regardless would be noticed.
  for (int i = 0; i < kN; ++i) s.rec->class_state[i] = static_cast<uint8_t>(i % 2);
  const std::vector<uint8_t> before = s.state();
  EXPECT_EQ(orec_restrict_reset(s.rec), 0);
  EXPECT_EQ(s.state(), before);
}

TEST(Restrict, FailedSetKeepsRestrictionAndState) {
  testutil::LeakCheck leaks;
  Rig s("restrict_fail", false);
  ASSERT_NE(s.rec, nullptr);
  ASSERT_EQ(restrict_to(s.rec, {'A', 'B'}), 0);
  s.rec->class_state[kIndexA] = 1;  // as a recognition leaves a selected class
  const std::vector<uint8_t> state = s.state();
  const std::vector<uint16_t> stored = s.stored();
  const uint16_t one[] = {'C'};

  EXPECT_EQ(restrict_to(s.rec, {'Z', '9'}), 50507);
  EXPECT_EQ(orec_restrict_set(s.rec, one, 0), 50507);
  EXPECT_EQ(orec_restrict_set(s.rec, one, -5), 50505);
  EXPECT_EQ(s.state(), state);
  EXPECT_EQ(s.stored(), stored);

  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "once");
    // Runs the set under injected allocation failures. A failed attempt must return 50505 and
    // leave both snapshots valid; the body returns true only when the set went through.
    int failures = testutil::sweep_alloc_failures(
        [&] {
          int32_t rc = restrict_to(s.rec, {'0', '1', '0'});
          if (rc != 0) {
            EXPECT_EQ(rc, 50505);
            EXPECT_EQ(s.state(), state);
            EXPECT_EQ(s.stored(), stored);
            return false;
          }
          EXPECT_EQ(s.stored(), (std::vector<uint16_t>{'0', '1'}));
          return true;
        },
        persistent);
    // Without at least one failure the checks in the failing branch would never have run.
    EXPECT_GT(failures, 0);
    // The successful attempt left '0' and '1' stored, so the restriction and the selected byte are
    // put back for the next pass, which compares with the same snapshots.
    ASSERT_EQ(restrict_to(s.rec, {'A', 'B'}), 0);
    s.rec->class_state[kIndexA] = 1;
  }
}

TEST(Restrict, CodeOfBaseClassAndUserSlotAdmitsBoth) {
  testutil::LeakCheck leaks;
  Rig s("restrict_user", true);
  ASSERT_NE(s.rec, nullptr);
  ASSERT_EQ(restrict_to(s.rec, {'A'}), 0);
  // One byte for each base class and then one for each user slot, 13 + 4 = 17; the slots that do
  // not carry 'A' are excluded like any other class.
  std::vector<uint8_t> want(kN + kUserCapacity, 0xFF);
  want[kIndexA] = want[kN] = 0;  // base 'A' and user slot 0
  EXPECT_EQ(s.state(), want);
  Result r = recognize(s.rec);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.found(), (std::multiset<uint16_t>{'A', 'A'}));

  // A code that only a user slot carries is a valid restriction too; hiding
  // the user dictionary then leaves no class to recognize.
  ASSERT_EQ(restrict_to(s.rec, {'Z'}), 0);
  EXPECT_EQ(s.stored(), (std::vector<uint16_t>{'Z'}));
  r = recognize(s.rec);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.found(), (std::multiset<uint16_t>{'Z'}));
  const int32_t hide_user[2] = {1, 0};
  ASSERT_EQ(orec_mode_set(s.rec, hide_user), 0);
  // The restriction to 'Z' is still in force, and its only class is now hidden, so the recognition
  // reports a status instead of an empty success.
  EXPECT_EQ(recognize(s.rec).status, 40007);

  ASSERT_EQ(orec_restrict_reset(s.rec), 0);
  // The reset clears the bytes of the user slots too, although the user dictionary is still
  // hidden.
  EXPECT_EQ(s.state(), std::vector<uint8_t>(kN + kUserCapacity, 0));
}

TEST(Restrict, SignatureSelectionFallsBackToAdmittedClasses) {
  testutil::LeakCheck leaks;
  Rig s("restrict_signature", false, true);
  ASSERT_NE(s.rec, nullptr);
  ASSERT_EQ(restrict_to(s.rec, {'C', '1'}), 0);
  // The signature admits nothing, yet the call must succeed with exactly the two classes of the
  // restriction, not with all 13.
  Result r = recognize(s.rec);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.found(), (std::multiset<uint16_t>{'C', '1'}));
  // Excluded classes stay excluded through the recognition.
  for (int i = 0; i < kN; ++i)
    if (kBaseCodes[i] != 'C' && kBaseCodes[i] != '1') EXPECT_EQ(s.rec->class_state[i], 0xFF) << i;
}

}  // namespace
