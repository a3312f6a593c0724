// Whole recognitions on generated generation-6 dictionaries of 100, 3000 and
// 7000 classes: a 7 x 7 four-direction mesh (196 raw values) projected to 64
// dimensions, signature coarse selection, expansion 'A' (neighbour lists) or
// 'B' (groups), weighted projection distance with 8 axes and class biases.
// Each runs once with the plain and once with the fast distance routines.
//
// The dictionaries are random but deterministic and built around the
// features of the benchmark glyph, so that recognition does the usual work:
// the signature lets a fraction of the classes through, a few classes lie
// close to the sample and the expansion adds related ones.
//
// Counters: "coarse" is the number of classes that received a coarse
// distance in the last recognition, "fine" the number of fine distances.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/simd_choice.h"
#include "dicwriter.h"
#include "feat/extractor.h"
#include "rec/distance.h"
#include "rec/preselect.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace {

constexpr int kRaw = 196;  // 4 directions x 7 x 7
constexpr int kProj = 64;
constexpr int kAxes = 8;
constexpr int kNeighbours = 8;

// A 48 x 48 glyph like a capital A: two slanted strokes and a bar.
struct Glyph {
  static constexpr int side = 48, bytes_per_row = 6;
  std::vector<uint8_t> bits = std::vector<uint8_t>(bytes_per_row * side, 0);
  Glyph() {
    for (int y = 4; y < 44; ++y) {
      const int left = 24 - (y - 4) / 2, right = 24 + (y - 4) / 2;
      for (int t = 0; t < 4; ++t) {
        set(left + t, y);
        set(right - t, y);
      }
    }
    for (int y = 28; y < 32; ++y)
      for (int x = 14; x < 35; ++x) set(x, y);
  }
  void set(int x, int y) { bits[y * bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
  orec_image_t image() const { return {bits.data(), bytes_per_row, side, side}; }
};

const Glyph &glyph() {
  static const Glyph g;
  return g;
}

int16_t clamp16(double v) {
  return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// The dictionary model for n classes and expansion 'A' or 'B'.
dicwriter::Gen6Base make_model(int n, int expansion) {
  std::mt19937 rng(static_cast<uint32_t>(n * 131 + expansion));
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);

  // The glyph's raw features, through the extractor the dictionary names.
  int work_size = 0;
  const ofeat_extractor_fn extract = ofeat_select(0, 7, 7, 4, 0, &work_size);
  std::vector<int16_t> raw(kRaw);
  extract(glyph().bits.data(), Glyph::bytes_per_row, Glyph::side, 0, Glyph::side, raw.data(),
          nullptr);
  double norm = 0;
  for (int16_t v : raw) norm += static_cast<double>(static_cast<uint16_t>(v)) * static_cast<uint16_t>(v);
  norm = std::sqrt(std::max(norm, 1.0));

  dicwriter::Gen6Base m;
  m.tag = "BET";
  m.raw_dim = kRaw;
  m.proj_dim = kProj;
  m.feature_type = 0;
  m.mesh_w = m.mesh_h = 7;
  m.directions = 4;
  m.fine_method = '"';
  m.axis_count = kAxes;
  for (int c = 0; c < n; ++c) m.codes.push_back(static_cast<uint16_t>(0x4E00 + c));

  // A random projection whose outputs spread over about +-1500 for the glyph.
  std::vector<int16_t> projection(static_cast<size_t>(kRaw) * kRaw, 0);
  const double sigma = 1500.0 * 4096.0 / norm;
  for (int j = 0; j < kProj; ++j)
    for (int i = 0; i < kRaw; ++i) projection[j * kRaw + i] = clamp16(sigma * normal(rng));
  m.projection = projection;
  std::vector<int16_t> sample(kProj);
  orec_project(sample.data(), kProj, projection.data(), raw.data(), kRaw);

  // Templates: the reference vectors lie around the sample at distances of
  // every size (a handful close, most far), the axes are random directions of
  // length about 1024, the weights fall from 900.
  std::vector<std::vector<int16_t>> refs(n, std::vector<int16_t>(kProj));
  for (int c = 0; c < n; ++c) {
    const double spread = 60.0 + 1500.0 * uniform(rng);
    for (int i = 0; i < kProj; ++i) refs[c][i] = clamp16(sample[i] + spread * normal(rng));
    m.templates.insert(m.templates.end(), refs[c].begin(), refs[c].end());
    for (int k = 0; k < kAxes; ++k)
      for (int i = 0; i < kProj; ++i) m.templates.push_back(clamp16(128.0 * normal(rng)));
    for (int k = 0; k < kAxes; ++k) m.templates.push_back(static_cast<int16_t>(900 - 90 * k));
  }

  // Signature: thresholds near the sample; a class admits, in each of the
  // eight components, the interval of its reference vector and the one next
  // to it on the side its value is nearer to.
  dicwriter::Coarse coarse;
  coarse.thresholds.assign(kProj, 0);
  for (int k = 0; k < 8; ++k) coarse.thresholds[k] = clamp16(sample[k] + 400.0 * normal(rng));
  for (int c = 0; c < n; ++c) {
    uint32_t mask = 0;
    for (int k = 0; k < 8; ++k) {
      const int offset = refs[c][k] - coarse.thresholds[k] + 1600;  // interval q: [800q, 800q + 800)
      const int own = std::clamp(offset / 800, 0, 3);
      const int within = offset - 800 * own;
      const int other = std::clamp(within < 400 ? own - 1 : own + 1, 0, 3);
      for (int q = 0; q < 4; ++q)
        if (q != own && q != other) mask |= 1u << (4 * k + q);
    }
    coarse.masks.push_back(mask);
  }
  m.coarse = coarse;

  dicwriter::Expansion e;
  e.method = expansion;
  e.params = {3000, 12000, 1500, 1000, 0};
  e.width = kNeighbours;
  std::uniform_int_distribution<int> any_class(0, n - 1);
  for (int c = 0; c < n; ++c) {
    if (expansion == 'A') {
      for (int j = 0; j < kNeighbours; ++j) e.neighbours.push_back(static_cast<int16_t>(any_class(rng)));
    } else {
      e.group_sizes.push_back(static_cast<uint16_t>(1 + rng() % kNeighbours));
      e.group_starts.push_back(static_cast<uint32_t>(c * kNeighbours));
      for (int j = 0; j < kNeighbours; ++j) e.group_members.push_back(static_cast<int16_t>(any_class(rng)));
    }
  }
  m.expansion = e;

  std::vector<int16_t> biases;
  for (int c = 0; c < n; ++c) biases.push_back(static_cast<int16_t>(rng() % 401) - 200);
  m.biases = biases;
  return m;
}

// The dictionary file of (n, expansion), written once per process.
const std::string &dictionary_path(int n, int expansion) {
  static std::map<std::pair<int, int>, std::string> paths;
  auto it = paths.find({n, expansion});
  if (it != paths.end()) return it->second;
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tarnwick_bench_" +
                     std::to_string(getpid()) + "_" + std::to_string(n) + "_" +
                     static_cast<char>(expansion) + ".dic";
  if (!dicwriter::write_file(path, dicwriter::write_gen6(make_model(n, expansion))))
    path.clear();
  return paths.emplace(std::make_pair(n, expansion), path).first->second;
}

// Removes the files at exit.
struct Cleanup {
  std::vector<std::string> files;
  ~Cleanup() {
    for (const std::string &f : files) std::remove(f.c_str());
  }
};
Cleanup cleanup;

void BM_Recognition(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int expansion = static_cast<int>(state.range(1));
  const bool fast = state.range(2) != 0;
  const std::string &path = dictionary_path(n, expansion);
  if (std::find(cleanup.files.begin(), cleanup.files.end(), path) == cleanup.files.end())
    cleanup.files.push_back(path);
  odic_base_t *base = odic_base_new(path.c_str());
  if (base == nullptr) {
    state.SkipWithError("dictionary did not load");
    return;
  }
  tw::simd_force(fast ? tw::simd_best : tw::simd_plain);
  orec_t *rec = orec_new(base, nullptr);
  if (rec == nullptr) {
    odic_base_delete(base);
    state.SkipWithError("recognizer not created");
    return;
  }
  const orec_image_t image = glyph().image();
  const orec_rect_t rect = {0, 0, Glyph::side, Glyph::side};
  uint16_t codes[10], scores[10];
  int32_t status = 0;
  for (auto _ : state) {
    status = orec_recognition(rec, &image, &rect, codes, scores, 10);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(codes[0]);
  }
  if (status != 0) state.SkipWithError("recognition failed");
  // Classes measured in the coarse stage: those the signature and the
  // expansion selected (state byte 1).
  int selected = 0;
  for (int c = 0; c < rec->class_space; ++c) selected += rec->class_state[c] == orec_state_selected;
  state.counters["coarse"] = selected;
  state.counters["fine"] = rec->candidate_count;
  state.SetLabel(fast ? orec_simd_target_name(0) : "plain");
  orec_delete(rec);
  odic_base_delete(base);
  tw::simd_force(tw::simd_best);
}

BENCHMARK(BM_Recognition)
    ->ArgNames({"classes", "expansion", "fast"})
    ->ArgsProduct({{100, 3000, 7000}, {'A', 'B'}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Exactly 100 recognitions of the 3000-class dictionaries, for instruction
// counts: valgrind --tool=callgrind --toggle-collect=orec_recognition
// tarnwick_bench --benchmark_filter=RecognitionFixed/.../fast:1, then divide
// the collected count by 100.
BENCHMARK(BM_Recognition)
    ->Name("BM_RecognitionFixed")
    ->ArgNames({"classes", "expansion", "fast"})
    ->ArgsProduct({{3000}, {'A', 'B'}, {0, 1}})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
