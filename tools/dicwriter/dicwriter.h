// The dictionary writer: in-memory models of dictionary files and the exact
// bytes of each file format. Tests make all their fixture files with it and
// the dictionary builder writes its output through it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dic/describe.h"

namespace dicwriter {

using Bytes = std::vector<uint8_t>;

// Little-endian appenders.
void put_u8(Bytes &out, uint8_t v);
void put_u16(Bytes &out, uint16_t v);
void put_i16(Bytes &out, int16_t v);
void put_i32(Bytes &out, int32_t v);
void put_u32(Bytes &out, uint32_t v);
void put_f32(Bytes &out, float v);
void put_f64(Bytes &out, double v);

// The 32-byte header: `magic` at offset 0 and, when not empty, `tag` at
// offset 26; every other byte 0.
Bytes make_header(const std::string &magic, const std::string &tag);

// Magic texts.
inline constexpr const char *kBaseV6 = "VELKOR BASE INTEL_DIC v6";
inline constexpr const char *kNumV6 = "VELKOR NUM  INTEL_DIC v6";
inline constexpr const char *kBaseV5 = "VELKOR BASE INTEL_DIC v5";
inline constexpr const char *kBaseV4 = "VELKOR BASE INTEL_DIC v4";
inline constexpr const char *kNumV4 = "VELKOR NUM  INTEL_DIC v4";
inline constexpr const char *kBaseV3 = "VELKOR BASE INTEL_DIC v3";
inline constexpr const char *kCnBaseV2 = "VELKOR CN_BASE INTEL_DIC v2";
inline constexpr const char *kNumV2 = "VELKOR NUM  INTEL_DIC v2";
inline constexpr const char *kHwBaseV6 = "VELKOR HW_BASE INTEL_DIC v6";
inline constexpr const char *kHwBaseV2 = "VELKOR HW_BASE INTEL_DIC v2";
inline constexpr const char *kUserV6 = "VELKOR USER INTEL_DIC v6";
inline constexpr const char *kUserV5 = "VELKOR USER INTEL_DIC v5";
inline constexpr const char *kUserV4 = "VELKOR USER INTEL_DIC v4";
inline constexpr const char *kUserV3 = "VELKOR USER INTEL_DIC v3";
inline constexpr const char *kCnUserV2 = "VELKOR CN_USER INTEL_DIC v2";

// Expansion section ('A' neighbour lists or 'B' groups).
struct Expansion {
  int32_t method = 'A';               // 'A' (0x41) or 'B' (0x42)
  std::array<int32_t, 5> params = {};  // T1, T2, slope (per thousand), offset, unused
  int32_t width = 0;                   // neighbour_width W
  std::vector<int16_t> neighbours;     // 'A': n x W
  std::vector<uint16_t> group_sizes;   // 'B': n
  std::vector<uint32_t> group_starts;  // 'B': n
  std::vector<int16_t> group_members;  // 'B': n x W
};

struct Coarse {
  std::vector<int16_t> thresholds;  // proj_dim
  std::vector<uint32_t> masks;      // n
};

struct Bigram {
  std::vector<uint32_t> offsets;  // n
  std::vector<uint16_t> counts;   // n
  std::vector<std::pair<uint16_t, uint16_t>> pairs;  // (class index, weight)
};

// A '#' template of one class.
struct FloatTemplate {
  std::vector<float> ref;         // proj_dim
  std::vector<float> axes;        // K x proj_dim
  std::vector<float> per_dim;     // proj_dim
  uint32_t aux1 = 0, aux2 = 0;
  float scale = 0, factor = 0, offset = 0;
};

// A raw section: written as its tag, then (unless tag_only) its length and
// payload. `length` overrides the payload size in the length field.
struct RawSection {
  int32_t tag = 0;
  bool tag_only = false;
  Bytes payload;
  std::optional<int32_t> length;
};

// A generation-6 base dictionary (general or numeral).
struct Gen6Base {
  bool numeral = false;      // "VELKOR NUM  INTEL_DIC v6" instead of BASE
  std::string tag = "BET";   // language tag at offset 26
  std::vector<uint16_t> codes;
  int32_t raw_dim = 64, proj_dim = 64;
  int32_t feature_type = 0, mesh_w = 4, mesh_h = 4, directions = 4, reserved = 0;
  std::optional<std::vector<int16_t>> projection;  // raw_dim x raw_dim
  int32_t fine_method = '!';  // '!', '"' or '#'; 0 writes no fine section
  int32_t axis_count = 0;
  // '!' and '"': per class the reference vector, K axis vectors and ('"')
  // K weights, all classes one after another.
  std::vector<int16_t> templates;
  std::vector<FloatTemplate> float_templates;  // '#'
  std::optional<Coarse> coarse;
  std::optional<Expansion> expansion;
  std::optional<std::vector<int16_t>> biases;
  std::optional<Bigram> bigram;
  std::optional<std::array<int32_t, 3>> score;  // 'q': a, b, c
  std::vector<RawSection> before;  // raw sections written before the known ones
  std::vector<RawSection> after;   // and after them
};

// Encoders of the known generation-6 sections (tag, length and payload).
Bytes encode_raw(const RawSection &s);
Bytes encode_projection(const std::vector<int16_t> &matrix);
Bytes encode_fine(const Gen6Base &m);
Bytes encode_coarse(const Coarse &c);
Bytes encode_expansion(const Expansion &e);
Bytes encode_biases(const std::vector<int16_t> &b);
Bytes encode_bigram(const Bigram &b);
Bytes encode_score(const std::array<int32_t, 3> &abc);

// The lead-in of a generation-6 body (class count to reserved).
Bytes encode_gen6_leadin(const Gen6Base &m);

// The whole file: header, lead-in, `before`, the known sections in the order
// projection, fine, coarse, expansion, biases, bigram, score, then `after`.
Bytes write_gen6(const Gen6Base &m);

// A user dictionary of generation 2, 3, 4 or 6.
struct UserDict {
  int32_t generation = 6;
  std::string tag = "BET";  // generations 4, 5 and 6
  int32_t capacity = 1000;  // generation 6 only; 1000 for the others
  int32_t count = 0;
  std::vector<uint16_t> codes;    // capacity codes (padded with 0)
  int32_t raw_dim = 64, proj_dim = 24, axis_count = 4, method = '!';  // generation 6
  std::vector<int16_t> vectors;   // capacity entries (padded with 0)
  std::optional<std::vector<int16_t>> biases;  // capacity biases
  bool magic_v5 = false;  // write the generation-5 user magic (never loadable)
};

// Values per entry of a user dictionary model.
int64_t user_entry_values(const UserDict &u);

Bytes write_user(const UserDict &u);

// An empty generation-6 user dictionary of `capacity` slots that fits the
// base dictionary `base` describes: its geometry, method and language, and
// biases where it has them. Empty, with the reason in `why`, when the base
// takes no user dictionary or the capacity does not fit beside its classes.
std::optional<UserDict> empty_user_for(const odic_description &base, int32_t capacity,
                                       std::string &why);

// Writes bytes as the new contents of a file through the engine's safe
// writer (links followed, the old file kept until the new one is whole,
// folders, devices and read-only files refused). False on any failure, with
// "path: why" in *error when error is not null.
bool write_file(const std::string &path, const Bytes &bytes, std::string *error = nullptr);
Bytes read_file(const std::string &path);

}  // namespace dicwriter
