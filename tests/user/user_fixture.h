// Small user dictionary models for the user dictionary tests, and a snapshot
// of a loaded dictionary's contents to check that a failed call changed
// nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "dicwriter.h"
#include "tarnwick.h"
#include "user/user.h"

namespace usertest {

// A generation 2, 3 or 4 dictionary: `count` entries with distinct codes and
// values, and every unused slot filled with nonzero leftovers.
inline dicwriter::UserDict fixed_model(int32_t generation, int32_t count, bool biases,
                                       const std::string &tag = "JA") {
  dicwriter::UserDict u;
  u.generation = generation;
  u.tag = tag;
  u.count = count;
  u.codes.assign(1000, 0);
  u.vectors.assign(1000 * 120, 0);
  for (int32_t s = 0; s < 1000; ++s) {
    u.codes[s] = s < count ? static_cast<uint16_t>(0x3000 + s) : 0x7777;
    for (int32_t i = 0; i < 120; ++i) u.vectors[s * 120 + i] = static_cast<int16_t>(s * 7 - i);
  }
  if (biases) {
    u.biases.emplace(1000, 0);
    for (int32_t s = 0; s < 1000; ++s) (*u.biases)[s] = static_cast<int16_t>(100 + s);
  }
  return u;
}

// A generation-6 dictionary of `capacity` slots with entries of
// proj_dim 3 and 2 axes (11 values for '"', 9 for '!').
inline dicwriter::UserDict gen6_model(int32_t capacity, int32_t count, int32_t method,
                                      bool biases, const std::string &tag = "BET") {
  dicwriter::UserDict u;
  u.generation = 6;
  u.tag = tag;
  u.capacity = capacity;
  u.count = count;
  u.raw_dim = 6;
  u.proj_dim = 3;
  u.axis_count = 2;
  u.method = method;
  const int64_t entry = dicwriter::user_entry_values(u);
  for (int32_t s = 0; s < capacity; ++s) {
    u.codes.push_back(s < count ? static_cast<uint16_t>(0x41 + s) : 0x5555);
    for (int64_t i = 0; i < entry; ++i) u.vectors.push_back(static_cast<int16_t>(1000 * (s + 1) + i));
  }
  if (biases) {
    u.biases.emplace();
    for (int32_t s = 0; s < capacity; ++s) u.biases->push_back(static_cast<int16_t>(-50 - s));
  }
  return u;
}

// Writes a model to a temporary file and loads it.
inline odic_user_t *load(const std::string &name, const dicwriter::UserDict &model,
                         int32_t writable = 1) {
  return odic_user_new(testutil::write_temp(name, dicwriter::write_user(model)).c_str(), writable);
}

// Everything a user dictionary holds, for before/after comparisons.
struct Snapshot {
  int32_t count = 0;
  std::vector<uint16_t> codes;
  std::vector<int16_t> vectors;
  std::vector<int16_t> biases;
  bool has_biases = false;
  bool operator==(const Snapshot &) const = default;
};

inline Snapshot snapshot(const odic_user_t &u) {
  Snapshot s;
  s.count = u.count;
  s.codes.assign(u.codes.data(), u.codes.data() + u.codes.size());
  s.vectors.assign(u.vectors.data(), u.vectors.data() + u.vectors.size());
  s.has_biases = !u.biases.empty();
  if (s.has_biases) s.biases.assign(u.biases.data(), u.biases.data() + u.biases.size());
  return s;
}

// The values of one slot's entry.
inline std::vector<int16_t> entry_of(const odic_user_t &u, int32_t slot) {
  const size_t n = static_cast<size_t>(u.entry_values());
  const int16_t *p = u.vectors.data() + static_cast<size_t>(slot) * n;
  return std::vector<int16_t>(p, p + n);
}

// Deletes a dictionary at scope exit.
struct UserPtr {
  odic_user_t *p = nullptr;
  explicit UserPtr(odic_user_t *u) : p(u) {}
  ~UserPtr() {
    if (p != nullptr) {
      p->attach_count = 0;
      EXPECT_EQ(odic_user_delete(p), 0);
    }
  }
  UserPtr(const UserPtr &) = delete;
  UserPtr &operator=(const UserPtr &) = delete;
  odic_user_t *operator->() const { return p; }
  odic_user_t &operator*() const { return *p; }
  odic_user_t *get() const { return p; }
};

}  // namespace usertest
