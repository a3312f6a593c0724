// Loading user dictionary files, the accessors and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "user/user_fixture.h"

using dicwriter::Bytes;
using dicwriter::UserDict;
using testutil::LeakCheck;
using usertest::fixed_model;
using usertest::gen6_model;
using usertest::load;
using usertest::UserPtr;

namespace {

// Overwrites a little-endian 32-bit value inside a file image.
void poke_i32(Bytes &b, size_t at, int32_t v) {
  // The value is made unsigned before the shift, so negative numbers come out in two's complement:
  // -1 gives four bytes of 0xFF, and 1001 gives 0xE9, 0x03, 0, 0. There is no bounds check, so all
  // four bytes must lie inside the image.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Takes raw bytes, so that a test can load images that were cut or patched after the writer made
// them.
odic_user_t *load_bytes(const std::string &name, const Bytes &bytes, int32_t writable = 1) {
  return odic_user_new(testutil::write_temp(name, bytes).c_str(), writable);
}

}  // namespace

TEST(UserLoad, FixedGenerationsFillEveryField) {
  LeakCheck leaks;
  struct Case {
    int32_t generation;
    std::string tag;
    // Generation 2 has no language and reads as -1, and generation 3 gives 0 whatever its tag
    // says. In generation 4 the tag decides, and BETX shows that a character after BET does no
    // harm.
    int32_t language;
  } cases[] = {{2, "", -1}, {3, "??", 0}, {3, "CN_T", 0}, {4, "JA", 0}, {4, "CN_S", 1},
               {4, "CN_T", 2}, {4, "BETX", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "generation " << c.generation << " tag " << c.tag);
    UserDict model = fixed_model(c.generation, 5, true, c.tag);
    UserPtr u(load("fixed.dic", model, 0));
    ASSERT_NE(u.get(), nullptr);
    EXPECT_EQ(u->generation, c.generation);
    EXPECT_EQ(u->language, c.language);
    // The first 32 bytes of the file are kept unchanged in the dictionary.
    EXPECT_EQ(std::memcmp(u->header, dicwriter::write_user(model).data(), 32), 0);
    // The file does not carry this geometry for generations 2 to 4; the loader fills in the same
    // values for all of them.
    EXPECT_EQ(u->capacity, 1000);
    EXPECT_EQ(u->count, 5);
    EXPECT_EQ(u->method, '!');
    EXPECT_EQ(u->raw_dim, 64);
    EXPECT_EQ(u->proj_dim, 24);
    EXPECT_EQ(u->axis_count, 4);
    EXPECT_EQ(u->attach_count, 0);
    EXPECT_EQ(u->writable, 0);
    ASSERT_EQ(u->codes.size(), 1000u);
    // 1000 slots of 24 + 4 x 24 = 120 values.
    ASSERT_EQ(u->vectors.size(), 120000u);
    ASSERT_EQ(u->slots.size(), 1000u);
    ASSERT_EQ(u->biases.size(), 1000u);
    EXPECT_EQ(u->codes[4], 0x3004);
    // Slot 999 lies far beyond the count of 5. Unused slots are loaded as they stand in the file,
    // codes, vectors and biases alike, and are not cleared.
    EXPECT_EQ(u->codes[999], 0x7777);
    EXPECT_EQ(u->vectors[999 * 120 + 119], model.vectors[999 * 120 + 119]);
    EXPECT_EQ(u->biases[999], 1099);
    EXPECT_EQ(u->slots[7].ref, u->vectors.data() + 7 * 120);
    EXPECT_EQ(u->slots[7].axes, u->vectors.data() + 7 * 120 + 24);
    // Method '!' has no weights, which the slot record shows as a null pointer.
    EXPECT_EQ(u->slots[7].weights, nullptr);
  }
}

TEST(UserLoad, Gen6SlotsPointIntoTheirEntries) {
  LeakCheck leaks;
  for (int32_t method : {'!', '"'}) {
    UserDict model = gen6_model(4, 2, method, true, "CN_T");
    UserPtr u(load("g6.dic", model, 1));
    ASSERT_NE(u.get(), nullptr);
    const size_t entry = method == '"' ? 11 : 9;
    EXPECT_EQ(u->generation, 6);
    EXPECT_EQ(u->language, 2);
    EXPECT_EQ(u->capacity, 4);
    EXPECT_EQ(u->count, 2);
    EXPECT_EQ(u->method, method);
    EXPECT_EQ(u->raw_dim, 6);
    EXPECT_EQ(u->proj_dim, 3);
    EXPECT_EQ(u->axis_count, 2);
    EXPECT_EQ(u->writable, 1);
    ASSERT_EQ(u->vectors.size(), 4 * entry);
    ASSERT_EQ(u->slots.size(), 4u);
    // Covers all four slots although two are in use, since the file stores entries up to the
    // capacity.
    for (size_t i = 0; i < 4 * entry; ++i) EXPECT_EQ(u->vectors[i], model.vectors[i]);
    for (size_t s = 0; s < 4; ++s) {
      EXPECT_EQ(u->slots[s].ref, u->vectors.data() + s * entry);
      // The axis values follow the 3 reference values, and the weights, where there are any,
      // follow the 2 x 3 axis values at offset 9.
      EXPECT_EQ(u->slots[s].axes, u->vectors.data() + s * entry + 3);
      EXPECT_EQ(u->slots[s].weights, method == '"' ? u->vectors.data() + s * entry + 9 : nullptr);
      EXPECT_EQ(u->biases[s], -50 - static_cast<int>(s));
      EXPECT_EQ(u->codes[s], model.codes[s]);
    }
  }
}

// The bias block is optional but never partial: a file loads without it when
// fewer than two bytes follow the entries, and with it when all are there.
TEST(UserLoad, EveryTruncationIsRefusedExceptAtTheOptionalBiasBlock) {
  LeakCheck leaks;
  const Bytes full = dicwriter::write_user(gen6_model(3, 1, '"', true));
  // 56 + 6 bytes of codes + 66 bytes of entries = 128. All three slots are in the file though the
  // count is 1.
  const size_t entries_end = 56 + 2 * 3 + 2 * 11 * 3;
  ASSERT_EQ(full.size(), entries_end + 6);
  for (size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
    UserPtr u(load_bytes("cut.dic", cut));
    // Lengths 128, 129 and 134 load. A single byte after the entries is ignored, while 130 to 133
    // hold a part of the 6 bias bytes and are refused.
    const bool loads = len == full.size() || len == entries_end || len == entries_end + 1;
    ASSERT_EQ(u.get() != nullptr, loads);
    if (u.get() != nullptr) {
      EXPECT_EQ(u->biases.empty(), len != full.size());
    }
  }
}

TEST(UserLoad, FixedSizesDecideTheBiasBlock) {
  LeakCheck leaks;
  const Bytes full = dicwriter::write_user(fixed_model(3, 2, true));
  // 36 + 2000 bytes of codes + 240000 of entries + 2000 of biases.
  ASSERT_EQ(full.size(), 244036u);
  struct Case {
    size_t size;
    bool loads, biases;
  } cases[] = {{242036, true, false}, {244036, true, true}, {243000, false, false},
               {242035, false, false}, {244035, false, false}, {36, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // Cut at 243000 the file has 964 of the 2000 bias bytes and is refused, whereas a cut at
    // 242036, right behind the entries, leaves a dictionary without biases.
    UserPtr u(load_bytes("fixed.dic", Bytes(full.begin(), full.begin() + static_cast<long>(c.size))));
    ASSERT_EQ(u.get() != nullptr, c.loads);
    if (c.loads) {
      EXPECT_EQ(!u->biases.empty(), c.biases);
    }
  }
}

TEST(UserLoad, RefusesBadHeadersAndFields) {
  LeakCheck leaks;
  // Starts from a model with capacity 4, count 2, raw_dim 6, proj_dim 3 and 2 axes, so that what a
  // row changes decides the outcome.
  auto g6 = [](std::function<void(UserDict &)> change) {
    UserDict m = gen6_model(4, 2, '!', false);
    change(m);
    return dicwriter::write_user(m);
  };
  struct Case {
    const char *what;
    Bytes bytes;
    bool loads;
  } cases[] = {
      {"capacity 1", g6([](UserDict &m) { m = gen6_model(1, 1, '!', false); }), true},
      {"capacity 0", g6([](UserDict &m) { m.capacity = 0; m.count = 0; }), false},
      {"capacity 32768", g6([](UserDict &m) { m.capacity = 32768; m.count = 0; }), false},
      {"capacity -1", g6([](UserDict &m) { m.capacity = -1; m.count = 0; }), false},
      {"count = capacity", g6([](UserDict &m) { m.count = 4; }), true},
      {"count > capacity", g6([](UserDict &m) { m.count = 5; }), false},
      {"count < 0", g6([](UserDict &m) { m.count = -1; }), false},
      {"method '#'", g6([](UserDict &m) { m.method = 35; }), false},
      {"method 0", g6([](UserDict &m) { m.method = 0; }), false},
      {"proj_dim 0", g6([](UserDict &m) { m.proj_dim = 0; }), false},
      {"proj_dim -3", g6([](UserDict &m) { m.proj_dim = -3; }), false},
      {"axis_count -1", g6([](UserDict &m) { m.axis_count = -1; }), false},
      {"axis_count above proj_dim", g6([](UserDict &m) { m.axis_count = 4; m.raw_dim = 64; }), true},
      {"axis_count = raw_dim", g6([](UserDict &m) { m.axis_count = 6; }), true},
      {"axis_count above raw_dim", g6([](UserDict &m) { m.axis_count = 7; }), false},
      {"raw_dim below proj_dim", g6([](UserDict &m) { m.raw_dim = 2; }), false},
      {"raw_dim 4097", g6([](UserDict &m) { m.raw_dim = 4097; }), false},
      {"entries beyond the file", [&] {
         // Geometry at its limits: far more entry bytes than the file holds.
         Bytes b = g6([](UserDict &) {});
         for (size_t at : {48u, 52u, 56u}) poke_i32(b, at, 4096);
         return b;
       }(), false},
      {"gen 4 unknown tag", dicwriter::write_user(fixed_model(4, 1, false, "XX")), false},
      {"gen 6 unknown tag", g6([](UserDict &m) { m.tag = "C"; }), false},
      {"gen 3 any tag", dicwriter::write_user(fixed_model(3, 1, false, "XX")), true},
      {"gen 5", g6([](UserDict &m) { m.magic_v5 = true; }), false},
      {"count 1001", [] { Bytes b = dicwriter::write_user(fixed_model(2, 0, false)); poke_i32(b, 32, 1001); return b; }(), false},
      {"count -1", [] { Bytes b = dicwriter::write_user(fixed_model(2, 0, false)); poke_i32(b, 32, -1); return b; }(), false},
      {"count 1000", [] { Bytes b = dicwriter::write_user(fixed_model(2, 0, false)); poke_i32(b, 32, 1000); return b; }(), true},
      {"base magic", [] { Bytes b = dicwriter::write_user(fixed_model(3, 1, false)); std::memcpy(b.data(), dicwriter::kBaseV3, 24); return b; }(), false},
      {"31 bytes", [] { Bytes b = dicwriter::write_user(fixed_model(3, 1, false)); b.resize(31); return b; }(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UserPtr u(load_bytes("bad.dic", c.bytes));
    // A refused file gives a null pointer and no reason. The rows show that the axis count is
    // bounded by raw_dim and not by proj_dim: 6 axes load with a raw_dim of 6, and 7 do not.
    EXPECT_EQ(u.get() != nullptr, c.loads);
  }
}

// A base may keep more axes than projected components; a user dictionary
// of that shape loads, saves and loads back the same, for both methods.
TEST(UserLoad, MoreAxesThanProjectedComponentsRoundTrip) {
  LeakCheck leaks;
  for (int32_t method : {'!', '"'}) {
    SCOPED_TRACE(method);
    UserDict m;
    m.generation = 6;
    m.tag = "JA";
    m.capacity = 3;
    // Count equals capacity, so there are no unused slots for the save to clear, and the saved
    // file can be compared with the model directly.
    m.count = 3;
    m.raw_dim = 9;
    m.proj_dim = 2;
    m.axis_count = 5;
    m.method = method;
    // 2 reference values + 5 x 2 axis values = 12, and 17 with the 5 weights of method '"'.
    const int64_t entry = dicwriter::user_entry_values(m);
    for (int32_t s = 0; s < m.capacity; ++s) {
      m.codes.push_back(static_cast<uint16_t>(0x41 + s));
      // The values differ within an entry and between slots, slot 1 running 100, 99, 98 and so on,
      // so a value read from the wrong offset would be noticed.
      for (int64_t i = 0; i < entry; ++i) m.vectors.push_back(static_cast<int16_t>(100 * s - i));
    }
    // With biases present the save has no default block to add, which the language JA would
    // otherwise call for.
    m.biases = std::vector<int16_t>{7, -8, 9};
    UserPtr u(load("wide.dic", m));
    ASSERT_NE(u.get(), nullptr);
    EXPECT_EQ(u->axis_count, 5);
    // The weights of '"' follow the (5 + 1) x 2 reference and axis values.
    EXPECT_EQ(u->slots[1].axes, u->slots[1].ref + 2);
    if (method == '"') EXPECT_EQ(u->slots[1].weights, u->slots[1].ref + 12);
    const std::string path = testutil::temp_path("wide-saved.dic");
    ASSERT_EQ(odic_user_save(u.get(), path.c_str()), 0);
    EXPECT_EQ(dicwriter::read_file(path), dicwriter::write_user(m));
    UserPtr back(odic_user_new(path.c_str(), 0));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(usertest::snapshot(*back), usertest::snapshot(*u));
  }
}

TEST(UserLoad, LargestCapacityLoads) {
  LeakCheck leaks;
  UserDict m;
  m.generation = 6;
  m.capacity = 32767;
  m.count = 32767;
  // With one component and no axes an entry is a single value, which keeps the file small at the
  // largest capacity. One slot more, 32768, is refused in the table above.
  m.raw_dim = m.proj_dim = 1;
  m.axis_count = 0;
  UserPtr u(load("big.dic", m));
  ASSERT_NE(u.get(), nullptr);
  EXPECT_EQ(odic_user_num(u.get()), 32767);
}

TEST(UserLoad, RefusesBadArguments) {
  const std::string path = testutil::write_temp("ok.dic", dicwriter::write_user(gen6_model(2, 1, '!', false)));
  EXPECT_EQ(odic_user_new(nullptr, 0), nullptr);
  // The second argument must be exactly 0 or 1; other numbers are not taken as true.
  EXPECT_EQ(odic_user_new(path.c_str(), 2), nullptr);
  EXPECT_EQ(odic_user_new(path.c_str(), -1), nullptr);
  EXPECT_EQ(odic_user_new(testutil::temp_path("missing.dic").c_str(), 0), nullptr);
  // The same path loads with a valid argument, so the refusals above were not due to the file.
  UserPtr u(odic_user_new(path.c_str(), 0));
  EXPECT_NE(u.get(), nullptr);
}

TEST(UserAccessors, NumAndCodeBounds) {
  UserPtr u(load("acc.dic", gen6_model(4, 3, '!', false)));
  ASSERT_NE(u.get(), nullptr);
  EXPECT_EQ(odic_user_num(nullptr), 0);
  EXPECT_EQ(odic_user_num(u.get()), 3);
  EXPECT_EQ(odic_user_code(nullptr, 1), 0);
  // Entries count from 1, and an index outside 1 to count gives 0, a code that adding a sample
  // refuses.
  EXPECT_EQ(odic_user_code(u.get(), 0), 0);
  EXPECT_EQ(odic_user_code(u.get(), 1), 0x41);
  EXPECT_EQ(odic_user_code(u.get(), 3), 0x43);
  EXPECT_EQ(odic_user_code(u.get(), 4), 0);  // a slot beyond count
  EXPECT_EQ(odic_user_code(u.get(), -1), 0);
  // With an unknown generation the count reads as -1 and codes read as 0, even though the entries
  // are still there. Removing and saving report such a dictionary with their status for a negative
  // count.
  u->generation = 9;
  EXPECT_EQ(odic_user_num(u.get()), -1);
  EXPECT_EQ(odic_user_code(u.get(), 1), 0);
  u->generation = 6;
  UserPtr empty(load("empty.dic", gen6_model(4, 0, '!', false)));
  EXPECT_EQ(odic_user_num(empty.get()), 0);
  EXPECT_EQ(odic_user_code(empty.get(), 1), 0);
}

TEST(UserDelete, RefusesWhileAttachedOrUnknown) {
  LeakCheck leaks;
  EXPECT_EQ(odic_user_delete(nullptr), 41210);
  // A plain pointer, because the test itself makes the delete call that finally succeeds.
  odic_user_t *u = load("del.dic", gen6_model(2, 1, '!', true));
  ASSERT_NE(u, nullptr);
  u->attach_count = 1;
  // A refused deletion frees nothing, so the dictionary stays usable and the same pointer goes
  // into the next calls.
  EXPECT_EQ(odic_user_delete(u), 41211);
  u->attach_count = 0;
  u->generation = 1;
  EXPECT_EQ(odic_user_delete(u), 41212);
  u->generation = 6;
  EXPECT_EQ(odic_user_delete(u), 0);
}

TEST(UserLoad, AllocationFailuresLeakNothing) {
  LeakCheck leaks;
  // One dictionary of generation 6 and one of the fixed layout, both with biases, so that the
  // optional block is allocated as well.
  for (const UserDict &m : {gen6_model(4, 2, '"', true), fixed_model(4, 3, true)}) {
    const std::string path = testutil::write_temp("oom.dic", dicwriter::write_user(m));
    for (bool persistent : {false, true}) {
      int failures = testutil::sweep_alloc_failures(
          [&] {
            odic_user_t *u = odic_user_new(path.c_str(), 1);
            if (u == nullptr) return false;
            // Released inside the try that succeeds, so that what is still allocated at the end
            // can come from the failed tries alone.
            EXPECT_EQ(odic_user_delete(u), 0);
            return true;
          },
          persistent);
      // A load makes at least four allocations that can fail; the exact number is left open.
      EXPECT_GE(failures, 4);
    }
  }
}
