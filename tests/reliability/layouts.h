// Writer-made dictionaries of every family for the reliability tests and
// fuzz targets: one small base dictionary per recognizer layout (with a user
// dictionary that fits it where the layout takes one), the loadable base
// families, the user generations, and a few glyph bitmaps. Everything is
// fixed pseudo-random data, so two runs build the same bytes. Depends only
// on the writer and the public header (no test framework), so the fuzz
// targets can use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dicwriter.h"
#include "gen34_writer.h"
#include "grad_writer.h"
#include "num2_writer.h"
#include "num4_writer.h"
#include "tarnwick.h"

namespace layouts {

using dicwriter::Bytes;

// A 64-bit linear congruential sequence.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 2654435761u + 1) {}
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  int16_t small(int span) { return static_cast<int16_t>(static_cast<int>(next() % (2u * span + 1)) - span); }
  float real(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 100000) / 100000.0f; }
};

constexpr int kGen6Classes = 12, kGen6Raw = 64, kGen6Proj = 16, kGen6Axes = 2, kUserSlots = 6;

// A generation-6 dictionary over the 4 x 4 x 4 mesh with fine method '!',
// '"' or '#' and every optional section: projection, signature, expansion
// ('A' or 'B'), biases, bigram tables and score parameters.
inline dicwriter::Gen6Base gen6_model(int32_t method, char expansion, uint64_t seed) {
  Random r(seed);
  dicwriter::Gen6Base m;
  // '#' works on the floating-point features of the sixteen-direction
  // extractor (6 x 6 x 16), the others on the 4 x 4 x 4 quad mesh.
  const bool log = method == '#';
  const int P = log ? 576 : kGen6Proj;
  for (int c = 0; c < kGen6Classes; ++c) m.codes.push_back(static_cast<uint16_t>(0x41 + c));
  m.raw_dim = log ? 576 : kGen6Raw;
  m.proj_dim = P;
  if (log) {
    m.feature_type = 2;
    m.mesh_w = m.mesh_h = 6;
    m.directions = 16;
    m.reserved = 9;
  } else {
    m.mesh_w = m.mesh_h = m.directions = 4;
  }
  m.axis_count = log ? 1 : kGen6Axes;
  if (!log) {
    std::vector<int16_t> projection(kGen6Raw * kGen6Raw);
    for (int16_t &v : projection) v = r.small(3000);
    m.projection = projection;
  }
  m.fine_method = method;
  for (int c = 0; c < kGen6Classes; ++c) {
    if (log) {
      dicwriter::FloatTemplate t;
      for (int i = 0; i < P; ++i) t.ref.push_back(r.real(0.0f, 3.0f));
      for (int i = 0; i < P; ++i) t.axes.push_back(r.real(-0.05f, 0.05f));
      t.per_dim.assign(static_cast<size_t>(P), 1.0f + 0.1f * static_cast<float>(c));
      t.scale = 1500.0f;
      t.factor = 0.001f;
      t.offset = 5.0f;
      m.float_templates.push_back(t);
      continue;
    }
    for (int i = 0; i < P; ++i) m.templates.push_back(r.small(400));
    for (int i = 0; i < kGen6Axes * P; ++i) m.templates.push_back(r.small(700));
    if (method == '"')
      for (int i = 0; i < kGen6Axes; ++i) m.templates.push_back(static_cast<int16_t>(r.next() % 2000));
  }
  dicwriter::Coarse coarse;
  for (int i = 0; i < P; ++i) coarse.thresholds.push_back(r.small(200));
  for (int c = 0; c < kGen6Classes; ++c) coarse.masks.push_back(r.next() & r.next());
  m.coarse = coarse;
  dicwriter::Expansion e;
  e.method = expansion;
  e.params = {1500, 2500, 1000, 300, 0};
  e.width = 3;
  if (expansion == 'A') {
    for (int i = 0; i < kGen6Classes * 3; ++i) e.neighbours.push_back(static_cast<int16_t>(r.next() % kGen6Classes));
  } else {
    uint32_t start = 0;
    for (int c = 0; c < kGen6Classes; ++c) {
      const uint16_t size = static_cast<uint16_t>(r.next() % 4);
      e.group_sizes.push_back(size);
      e.group_starts.push_back(start);
      start += size;
    }
    for (int i = 0; i < kGen6Classes * 3; ++i) e.group_members.push_back(static_cast<int16_t>(r.next() % kGen6Classes));
  }
  m.expansion = e;
  std::vector<int16_t> biases;
  for (int c = 0; c < kGen6Classes; ++c) biases.push_back(r.small(300));
  m.biases = biases;
  dicwriter::Bigram b;
  for (int c = 0; c < kGen6Classes; ++c) {
    b.offsets.push_back(static_cast<uint32_t>(b.pairs.size()));
    b.counts.push_back(static_cast<uint16_t>(c % 3));
    for (int k = 0; k < c % 3; ++k)
      b.pairs.emplace_back(static_cast<uint16_t>((c * 5 + k) % kGen6Classes), static_cast<uint16_t>(200 + 50 * k));
  }
  m.bigram = b;
  m.score = std::array<int32_t, 3>{-10, 80000, 7};
  return m;
}

// A generation-6 user dictionary that fits gen6_model(method): 4 of 6 slots
// in use (the free ones zero, as a save leaves them), with biases.
inline dicwriter::UserDict gen6_user(int32_t method, uint64_t seed) {
  Random r(seed);
  dicwriter::UserDict u;
  u.generation = 6;
  u.capacity = kUserSlots;
  u.count = 4;
  u.codes = {0x41, 0x5A, 0x43, 0x59, 0, 0};
  u.raw_dim = kGen6Raw;
  u.proj_dim = kGen6Proj;
  u.axis_count = kGen6Axes;
  u.method = method;
  const int64_t entry = dicwriter::user_entry_values(u);
  for (int64_t i = 0; i < entry * kUserSlots; ++i) u.vectors.push_back(i < entry * u.count ? r.small(500) : 0);
  u.biases = std::vector<int16_t>(kUserSlots, 600);
  return u;
}

// A user dictionary of generation 2, 3 or 4: `count` entries of 1000 slots.
inline dicwriter::UserDict fixed_user(int32_t generation, int32_t count, bool biases, uint64_t seed,
                                      const std::string &tag = "JA") {
  Random r(seed);
  dicwriter::UserDict u;
  u.generation = generation;
  u.tag = tag;
  u.count = count;
  u.codes.assign(1000, 0);
  for (int32_t s = 0; s < count; ++s) u.codes[static_cast<size_t>(s)] = static_cast<uint16_t>(0x3021 + s * 3);
  u.vectors.assign(1000 * 120, 0);
  for (size_t i = 0; i < static_cast<size_t>(count) * 120; ++i) u.vectors[i] = r.small(500);
  if (biases) u.biases = std::vector<int16_t>(1000, 600);
  return u;
}

constexpr int kGen34Classes = 8;

inline dicwriter::Gen3Base gen3_model(uint64_t seed) {
  Random r(seed);
  dicwriter::Gen3Base m;
  for (int c = 0; c < kGen34Classes; ++c) {
    m.codes.push_back(static_cast<uint16_t>(0x3021 + c));
    m.masks.push_back(r.next() & r.next());
    m.biases.push_back(r.small(300));
  }
  for (int i = 0; i < dicwriter::kGen34ProjDim; ++i) m.thresholds.push_back(r.small(200));
  for (int i = 0; i < 64 * 64; ++i) m.projection.push_back(r.small(3000));
  for (int i = 0; i < kGen34Classes * dicwriter::kGen3NeighbourWidth; ++i)
    m.neighbours.push_back(static_cast<int16_t>(r.next() % kGen34Classes));
  for (int i = 0; i < kGen34Classes * dicwriter::kGen34TemplateValues; ++i) m.templates.push_back(r.small(500));
  return m;
}

inline dicwriter::Gen4Base gen4_model(uint64_t seed) {
  Random r(seed);
  const dicwriter::Gen3Base g3 = gen3_model(seed);
  dicwriter::Gen4Base m;
  m.codes = g3.codes;
  m.projection = g3.projection;
  m.templates = g3.templates;
  m.width = 2;
  for (int i = 0; i < kGen34Classes * m.width; ++i) m.neighbours.push_back(static_cast<int16_t>(r.next() % kGen34Classes));
  m.sections.push_back(dicwriter::gen4_coarse(g3.thresholds, g3.masks));
  dicwriter::Bigram b{{0, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 1}, {{1, 300}, {0, 500}}};
  m.sections.push_back(dicwriter::gen4_bigram(b));
  return m;
}

// The generation-4 numeral dictionary (method '#' over 576 features).
inline dicwriter::Num4Base num4_model(uint64_t seed) {
  Random r(seed);
  dicwriter::Num4Base m;
  m.axis_count = 1;
  for (int c = 0; c < 4; ++c) {
    dicwriter::Num4Class k;
    k.code = static_cast<uint16_t>('0' + c);
    for (int i = 0; i < dicwriter::kNum4Dim; ++i) k.ref.push_back(r.real(0.0f, 3.0f));
    for (int i = 0; i < dicwriter::kNum4Dim; ++i) k.axes.push_back(r.real(-0.05f, 0.05f));
    k.fill_per_dim = 1.0f + 0.25f * static_cast<float>(c);
    m.classes.push_back(k);
  }
  return m;
}

// The generation-2 numeral dictionary (method '$').
inline dicwriter::Num2Base num2_model(uint64_t seed) {
  Random r(seed);
  dicwriter::Num2Base m;
  for (int c = 0; c < 4; ++c) {
    dicwriter::Num2Class k;
    k.code = static_cast<uint16_t>('0' + c);
    for (int i = 0; i < dicwriter::kNum2Dim; ++i) k.ref.push_back(r.small(400));
    for (int i = 0; i < dicwriter::kNum2Axes * dicwriter::kNum2Dim; ++i) k.axes.push_back(r.small(2000));
    for (int i = 0; i < dicwriter::kNum2Axes; ++i) k.weights.push_back(static_cast<int16_t>(r.next() % 8000));
    k.scale = static_cast<uint16_t>(0x1000 + c);
    k.offset = static_cast<uint16_t>(c * 7);
    m.classes.push_back(k);
  }
  return m;
}

// A gradient dictionary (method '%') of generation 2 or 6.
inline dicwriter::GradBase grad_model(int32_t generation, uint64_t seed) {
  Random r(seed);
  dicwriter::GradBase m;
  m.generation = generation;
  m.sigma = 3.0;
  m.projection.resize(392 * 128);
  for (float &v : m.projection) v = r.real(-0.2f, 0.2f);
  for (int c = 0; c < 3; ++c) {
    m.codes.push_back(static_cast<uint16_t>(0x3042 + c));
    dicwriter::GradClass k;
    for (int i = 0; i < 128; ++i) k.mean.push_back(r.real(-1.0f, 1.0f));
    k.first = r.real(-3.0f, 3.0f);
    k.second = r.real(0.0f, 20.0f);
    for (double &w : k.weights) w = r.real(0.0f, 0.05f);
    for (int i = 0; i < 20 * 128; ++i) k.vectors.push_back(r.real(-0.1f, 0.1f));
    m.classes.push_back(k);
  }
  return m;
}

// One recognizer layout: the base file, a user dictionary that fits it (or
// none), and whether the base file is also a memory image.
struct Layout {
  std::string name;
  char method;
  Bytes base;
  std::optional<dicwriter::UserDict> user;
  bool image = false;
};

inline std::vector<Layout> recognizer_layouts() {
  std::vector<Layout> out;
  out.push_back({"gen6_plain", '!', dicwriter::write_gen6(gen6_model('!', 'A', 1)), gen6_user('!', 2)});
  out.push_back({"gen6_weighted", '"', dicwriter::write_gen6(gen6_model('"', 'B', 3)), gen6_user('"', 4)});
  out.push_back({"gen6_log", '#', dicwriter::write_gen6(gen6_model('#', 'A', 5)), std::nullopt});
  out.push_back({"gen3", '!', dicwriter::write_gen3(gen3_model(6)), fixed_user(3, 5, true, 7, "")});
  out.push_back({"gen4", '!', dicwriter::write_gen4(gen4_model(8)), fixed_user(4, 5, false, 9, "JA")});
  out.push_back({"num4", '#', dicwriter::write_num4(num4_model(10)), std::nullopt, true});
  out.push_back({"num2", '$', dicwriter::write_num2(num2_model(11)), std::nullopt, true});
  out.push_back({"grad6", '%', dicwriter::write_grad(grad_model(6, 12)), std::nullopt});
  out.push_back({"grad2", '%', dicwriter::write_grad(grad_model(2, 13)), std::nullopt});
  return out;
}

// Every loadable base family, also those no recognizer serves.
inline std::vector<std::pair<std::string, Bytes>> base_files() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (Layout &l : recognizer_layouts()) out.emplace_back(l.name, std::move(l.base));
  dicwriter::Gen6Base numeral = gen6_model('!', 'B', 14);
  numeral.numeral = true;
  out.emplace_back("gen6_numeral", dicwriter::write_gen6(numeral));
  out.emplace_back("gen5", dicwriter::make_header(dicwriter::kBaseV5, "JA"));
  return out;
}

// User dictionaries of every generation.
inline std::vector<std::pair<std::string, dicwriter::UserDict>> user_models() {
  return {{"user6_plain", gen6_user('!', 15)},
          {"user6_weighted", gen6_user('"', 16)},
          {"user4", fixed_user(4, 3, true, 17, "JA")},
          {"user3", fixed_user(3, 3, false, 18, "")},
          {"user2", fixed_user(2, 3, false, 19, "")}};
}

// A 1-bit bitmap, most significant bit leftmost.
struct Glyph {
  int32_t width, height, bytes_per_row;
  std::vector<uint8_t> bits;
  orec_rect_t rect;
  orec_image_t image() const { return {bits.data(), bytes_per_row, width, height}; }
};

// Glyph `kind` (0..3): a ring, a bar with a cap, a cross, a slanted stroke,
// drawn inside a 56 x 52 bitmap at a different place each.
inline Glyph glyph(int kind) {
  Glyph g{56, 52, 7, std::vector<uint8_t>(7 * 52, 0), {0, 0, 0, 0}};
  auto set = [&](int x, int y) { g.bits[static_cast<size_t>(y) * 7 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
  const int x0 = 3 + kind * 2, y0 = 2 + kind, w = 30 + kind * 3, h = 36 + kind * 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool ink = false;
      switch (kind) {
        case 0: ink = y < 5 || y >= h - 5 || x < 5 || x >= w - 5; break;
        case 1: ink = (x >= w / 2 - 3 && x < w / 2 + 3) || y < 6; break;
        case 2: ink = (x >= w / 2 - 2 && x < w / 2 + 2) || (y >= h / 2 - 2 && y < h / 2 + 2); break;
        default: ink = x * h / w - y >= -4 && x * h / w - y <= 4; break;
      }
      if (ink) set(x0 + x, y0 + y);
    }
  g.rect = {x0 > 1 ? x0 - 1 : 0, y0, w + 2, h + 1};
  return g;
}

}  // namespace layouts
