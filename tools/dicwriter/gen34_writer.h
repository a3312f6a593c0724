// Generation-3 and generation-4 general base dictionaries: the in-memory
// models and their file bytes, and the generation-4 sections that the
// numeral dictionary shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dicwriter.h"

namespace dicwriter {

inline constexpr int kGen34RawDim = 64;
inline constexpr int kGen34ProjDim = 24;
inline constexpr int kGen34TemplateValues = 120;  // 24 reference + 4 x 24 axes
inline constexpr int kGen3NeighbourWidth = 30;
inline constexpr int kGen3BigramValues = 54623;
inline constexpr int kGen3BigramClasses = 3970;

// Per class a list of (class index, weight) pairs.
using PairLists = std::vector<std::vector<std::pair<uint16_t, uint16_t>>>;

// A generation-3 dictionary. Arrays shorter than their full size (given by
// the class count) are padded with zeros, so small models stay small.
struct Gen3Base {
  std::vector<uint16_t> codes;          // n; the class count unless `count` says otherwise
  std::optional<int32_t> count;         // written instead of codes.size()
  std::vector<uint32_t> masks;          // n rejection masks
  std::vector<int16_t> thresholds;      // 24 signature thresholds
  std::vector<int16_t> projection;      // 64 x 64
  std::vector<int16_t> neighbours;      // n x 30
  std::vector<int16_t> templates;       // n x 120
  std::vector<int16_t> biases;          // n
  // The 54623-value bigram block, written after the biases when present
  // (the reader takes it only from dictionaries of exactly 3970 classes).
  std::optional<std::vector<uint16_t>> bigram_block;
  Bytes trailer;                        // raw bytes at the end
};

// A bigram block holding `lists` (one per class, in class order): the
// index table at the front, then each non-empty list as its count and pairs.
std::vector<uint16_t> gen3_bigram_block(const PairLists &lists);

Bytes write_gen3(const Gen3Base &m);

// A generation-4 section: tag 0 (signature thresholds, then masks), 1
// (biases) or 2 (bigram tables), or any raw tag and payload.
struct Gen4Section {
  int32_t tag = 0;
  Bytes payload;
};
Gen4Section gen4_coarse(const std::vector<int16_t> &thresholds, const std::vector<uint32_t> &masks);
Gen4Section gen4_biases(const std::vector<int16_t> &biases);
Gen4Section gen4_bigram(const Bigram &b);
Bytes encode_gen4_section(const Gen4Section &s);

// A generation-4 general dictionary.
struct Gen4Base {
  std::string tag = "JA";
  std::vector<uint16_t> codes;
  std::vector<int16_t> projection;  // 64 x 64
  std::vector<int16_t> templates;   // n x 120
  int32_t width = 0;                // neighbour_width W
  std::vector<int16_t> neighbours;  // n x W (when W > 0)
  std::vector<Gen4Section> sections;
  Bytes trailer;
};

Bytes write_gen4(const Gen4Base &m);

// Appends `count` values of `values`, padded with zeros.
void put_i16_padded(Bytes &out, const std::vector<int16_t> &values, size_t count);

}  // namespace dicwriter
