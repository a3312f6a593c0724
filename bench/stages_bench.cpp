// The recognition stages of the mesh-feature dictionaries data/ascii.dic,
// data/digits.dic and data/ja.dic, each with the plain and the fast
// routines, on rendered glyphs (every third printable character, or every
// 23rd of JIS X 0208, at em 24 to 96):
//   Extract    the band counting on the byte grid (plain) or on bit rows
//              (fast, the extractor's own path), unpacking included
//   CountBandsCopy  the band counting of bit rows by each copy of the counter
//   Project    the raw vector to the projected one
//   Select     the signature selection (release of the previous one, admission)
//   Preselect  selection and expansion (coarse distances, cut-off)
//   Recognize  a whole orec_recognition call
//   WideSelect selection and the wide expansion of orec_recognition_more
//              (coarse distances, the added classes, keeping the best 64)
//   RecognizeMore  a whole orec_recognition_more call for 20 results
// The fine stage is Recognize minus Preselect, Project and Extract.
//
// Skipped (with a message) when a dictionary or the glyph font is absent;
// the dictionaries are found in data/ above the working folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "charsets.h"
#include "common/simd_choice.h"
#include "feat/quad_grid.h"
#include "feat/quad_mesh.h"
#include "rec/distance.h"
#include "rec/preselect.h"
#include "rec/recognizer.h"
#include "rendered_dictionary.h"
#include "tarnwick.h"

namespace {

struct Dictionary : bench_images::RenderedDictionary {
  std::vector<std::vector<int16_t>> raw;  // extracted features per glyph
  int mesh = 0;

  Dictionary(const std::string &file, const char *font, const std::vector<uint32_t> &chars)
      : RenderedDictionary(file, font, chars) {
    if (!why.empty()) return;
    for (const builder::Glyph &g : glyphs) {
      std::vector<int16_t> v(static_cast<size_t>(base->raw_dim));
      base->extractor(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, v.data(), nullptr);
      raw.push_back(std::move(v));
    }
    mesh = base->raw_dim == 144 ? 6 : 7;
  }
};

std::vector<uint32_t> printable() {
  std::vector<uint32_t> out;
  for (uint32_t ch = '!'; ch <= '~'; ch += 3) out.push_back(ch);
  return out;
}

std::vector<uint32_t> japanese() {
  std::vector<uint32_t> cps = builder::charset_codepoints("jis0208"), out;
  for (size_t i = 0; i < cps.size(); i += 23) out.push_back(cps[i]);
  return out;
}

Dictionary &dictionary(int which) {
  static const char *latin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static const char *ja = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
  static Dictionary ascii("ascii.dic", latin, printable());
  static Dictionary digits("digits.dic", latin, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  static Dictionary japanese_dic("ja.dic", ja, japanese());
  return which == 0 ? ascii : which == 1 ? digits : japanese_dic;
}

const char *kNames[] = {"ascii", "digits", "ja"};

// Plain (0) or fast (1) routines for the benchmark's duration.
struct Routines {
  explicit Routines(benchmark::State &state) {
    const bool fast = state.range(1) != 0;
    tw::simd_force(fast ? tw::simd_best : tw::simd_plain);
    state.SetLabel(std::string(kNames[state.range(0)]) + (fast ? " fast" : " plain"));
  }
  ~Routines() { tw::simd_force(tw::simd_best); }
};

void set_raw(orec_t *rec, const std::vector<int16_t> &raw) {
  for (size_t i = 0; i < raw.size(); ++i) rec->raw_features[i] = raw[i];
}

void project(orec_t *rec) {
  orec_project(rec->proj16(), rec->base->proj_dim, rec->base->projection.data(),
               rec->raw_features.data(), rec->base->raw_dim);
}

// The projected vectors of the dictionary's glyphs, made once per benchmark.
std::vector<std::vector<int16_t>> projected_vectors(Dictionary &d) {
  std::vector<std::vector<int16_t>> projected;
  for (const auto &raw : d.raw) {
    set_raw(d.rec, raw);
    project(d.rec);
    projected.emplace_back(d.rec->proj16(), d.rec->proj16() + d.base->proj_dim);
  }
  return projected;
}

int preselect(orec_t *rec) {
  if (orec_select_signature(rec) != 0) return -1;
  return rec->expansion_method == 0x42 ? orec_expand_b(rec) : orec_expand_a(rec);
}

void BM_Extract(benchmark::State &state) {
  Dictionary &d = dictionary(static_cast<int>(state.range(0)));
  if (!d.ready(state)) return;
  Routines routines(state);
  const bool bits = state.range(1) != 0;
  const int bands = 2 * d.mesh - 1;
  std::vector<uint8_t> grid(ofeat_grid_side * ofeat_grid_side);
  std::vector<ofeat_bit_row> rows(ofeat_grid_side);
  int16_t cells[ofeat_max_bands * ofeat_max_bands][4];
  size_t i = 0;
  for (auto _ : state) {
    const builder::Glyph &g = d.glyphs[i++ % d.glyphs.size()];
    int w = g.width, h = g.height;
    int cs[ofeat_max_bands], ce[ofeat_max_bands], rs[ofeat_max_bands], re[ofeat_max_bands];
    if (bits) {
      ofeat_unpack_bits_rect(rows.data(), g.bits.data(), g.bytes_per_row, &h, 0, &w);
    } else {
      ofeat_unpack_rect(grid.data(), g.bits.data(), g.bytes_per_row, &h, 0, &w);
    }
    ofeat_split_bands(w + 1, d.mesh, cs, ce);
    ofeat_split_bands(h + 1, d.mesh, rs, re);
    if (bits)
      ofeat_count_bands_bits(rows.data(), bands, cs, ce, rs, re, cells);
    else
      ofeat_count_bands(grid.data(), w + 2, bands, cs, ce, rs, re, cells);
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(state.iterations());
}

// The band counting of the bit rows alone, by each compiled copy of the
// counter (0 portable, 1 popcount instruction, 2 vector popcounts).
void BM_CountBandsCopy(benchmark::State &state) {
  Dictionary &d = dictionary(static_cast<int>(state.range(0)));
  if (!d.ready(state)) return;
  const int copy = static_cast<int>(state.range(1));
  const int bands = 2 * d.mesh - 1;
  struct Prepared {
    const ofeat_bit_row *rows;
    int cs[ofeat_max_bands], ce[ofeat_max_bands], rs[ofeat_max_bands], re[ofeat_max_bands];
  };
  std::vector<Prepared> glyphs(d.glyphs.size());
  std::vector<ofeat_bit_row> rows(glyphs.size() * ofeat_grid_side);
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const builder::Glyph &g = d.glyphs[k];
    Prepared &p = glyphs[k];
    ofeat_bit_row *own = rows.data() + k * ofeat_grid_side;
    p.rows = own;
    int w = g.width, h = g.height;
    ofeat_unpack_bits_rect(own, g.bits.data(), g.bytes_per_row, &h, 0, &w);
    ofeat_split_bands(w + 1, d.mesh, p.cs, p.ce);
    ofeat_split_bands(h + 1, d.mesh, p.rs, p.re);
  }
  int16_t cells[ofeat_max_bands * ofeat_max_bands][4];
  size_t i = 0;
  for (auto _ : state) {
    const Prepared &p = glyphs[i++ % glyphs.size()];
    if (!ofeat_count_bands_copy(copy, p.rows, bands, p.cs, p.ce, p.rs, p.re, cells)) {
      state.SkipWithError("this processor cannot run the copy");
      return;
    }
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Project(benchmark::State &state) {
  Dictionary &d = dictionary(static_cast<int>(state.range(0)));
  if (!d.ready(state)) return;
  Routines routines(state);
  size_t i = 0;
  for (auto _ : state) {
    set_raw(d.rec, d.raw[i++ % d.raw.size()]);
    project(d.rec);
    benchmark::DoNotOptimize(d.rec->proj16()[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Select(benchmark::State &state) {
  Dictionary &d = dictionary(static_cast<int>(state.range(0)));
  if (!d.ready(state)) return;
  Routines routines(state);
  const std::vector<std::vector<int16_t>> projected = projected_vectors(d);
  const bool whole = state.range(2) != 0;  // with the expansion
  size_t i = 0;
  int64_t candidates = 0;
  for (auto _ : state) {
    const auto &p = projected[i++ % projected.size()];
    for (size_t k = 0; k < p.size(); ++k) d.rec->proj16()[k] = p[k];
    benchmark::DoNotOptimize(whole ? preselect(d.rec) : orec_select_signature(d.rec));
    candidates += d.rec->candidate_count;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["candidates"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kAvgIterations);
}

// One recognition call a glyph, in turn over the dictionary's glyphs.
template <class Call>
void recognize_glyphs(benchmark::State &state, Call call) {
  Dictionary &d = dictionary(static_cast<int>(state.range(0)));
  if (!d.ready(state)) return;
  Routines routines(state);
  size_t i = 0;
  for (auto _ : state) {
    const builder::Glyph &g = d.glyphs[i++ % d.glyphs.size()];
    const orec_image_t image = g.image();
    const orec_rect_t rect{0, 0, g.width, g.height};
    benchmark::DoNotOptimize(call(d.rec, image, rect));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Recognize(benchmark::State &state) {
  uint16_t codes[10], scores[10];
  recognize_glyphs(state, [&](orec_t *rec, const orec_image_t &image, const orec_rect_t &rect) {
    return orec_recognition(rec, &image, &rect, codes, scores, 10);
  });
}

// The wide expansions of orec_recognition_more for 20 results.
int wide_preselect(orec_t *rec) {
  if (orec_select_signature(rec) != 0) return -1;
  if (rec->expansion_method == 0x42)
    orec_expand_wide_b(rec, 20);
  else
    orec_expand_wide_a(rec, 20);
  return 0;
}

void BM_WideSelect(benchmark::State &state) {
  Dictionary &d = dictionary(static_cast<int>(state.range(0)));
  if (!d.ready(state)) return;
  Routines routines(state);
  const std::vector<std::vector<int16_t>> projected = projected_vectors(d);
  size_t i = 0;
  for (auto _ : state) {
    const auto &p = projected[i++ % projected.size()];
    for (size_t k = 0; k < p.size(); ++k) d.rec->proj16()[k] = p[k];
    benchmark::DoNotOptimize(wide_preselect(d.rec));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RecognizeMore(benchmark::State &state) {
  uint16_t codes[64], scores[64];
  recognize_glyphs(state, [&](orec_t *rec, const orec_image_t &image, const orec_rect_t &rect) {
    return orec_recognition_more(rec, &image, &rect, codes, scores, 0, nullptr, 20);
  });
}

void dictionaries_by_routines(benchmark::internal::Benchmark *b) {
  for (int dic = 0; dic < 3; ++dic)
    for (int fast = 0; fast < 2; ++fast) b->Args({dic, fast});
}

void with_expansion(benchmark::internal::Benchmark *b) {
  for (int whole = 0; whole < 2; ++whole)
    for (int dic = 0; dic < 3; ++dic)
      for (int fast = 0; fast < 2; ++fast) b->Args({dic, fast, whole});
}

BENCHMARK(BM_Extract)->Apply(dictionaries_by_routines);
BENCHMARK(BM_CountBandsCopy)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->ArgNames({"dic", "copy"});
BENCHMARK(BM_Project)->Apply(dictionaries_by_routines);
BENCHMARK(BM_Select)->Apply(with_expansion)->ArgNames({"dic", "fast", "expansion"});
BENCHMARK(BM_Recognize)->Apply(dictionaries_by_routines);
BENCHMARK(BM_WideSelect)->Apply(dictionaries_by_routines);
BENCHMARK(BM_RecognizeMore)->Apply(dictionaries_by_routines);

}  // namespace
