// The stages of the floating-point methods on rendered digits (DejaVu Sans,
// em 24 to 96) through data/hash-digits.dic ('#') and data/hw-digits.dic
// (gradient '%'), each with the plain and the fast routines:
//   HashFine       the fine stage of '#' over every class: the plain
//                  extended-precision sums (0), the interleaved ones (1), the
//                  double-precision sums with their error bound (2)
//   GradBlur       the blur and sub-sampling of the pooled planes
//   GradProject    the projection of the 392 gradient values (plain, fast)
//   GradDistance   the fine stage of '%', fifteen quadratic distances
//   GradNormalize  the sampling of each glyph to 64 x 64
//   GradDensity    the line-density map from the spacings (plain, fast),
//                  and (2) the whole line density from the sampled image
//   GradTrace      the contour tracing of each cleaned image (with the copy
//                  that restores it)
//   Recognize      a whole orec_recognition call (plain or fast kernels)
// Skipped (with a message) when a dictionary or the glyph font is absent;
// the dictionaries are found in data/ above the working folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_images.h"
#include "common/simd_choice.h"
#include "dic/grad_reader.h"
#include "grad/contour.h"
#include "grad/normalize.h"
#include "grad/pipeline.h"
#include "rec/float_simd.h"
#include "rec/grad_method.h"
#include "rec/recognizer.h"
#include "rec/subspace_log.h"
#include "rendered_dictionary.h"
#include "tarnwick.h"

namespace {

std::vector<uint32_t> digits() {
  std::vector<uint32_t> chars;
  for (uint32_t ch = '0'; ch <= '9'; ++ch) chars.push_back(ch);
  return chars;
}

struct Dictionary : bench_images::RenderedDictionary {
  explicit Dictionary(const std::string &file)
      : RenderedDictionary(file, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", digits()) {}
  // Recognizes glyph k, which leaves its features in the recognizer.
  int32_t recognize(size_t k) const {
    const builder::Glyph &g = glyphs[k];
    const orec_image_t image{g.bits.data(), g.bytes_per_row, g.width, g.height};
    const orec_rect_t rect{0, 0, g.width, g.height};
    uint16_t codes[10], scores[10];
    return orec_recognition(rec, &image, &rect, codes, scores, 10);
  }
};

Dictionary &hash_digits() {
  static Dictionary d("hash-digits.dic");
  return d;
}

Dictionary &hw_digits() {
  static Dictionary d("hw-digits.dic");
  return d;
}

// Plain (-1) or the best kernels for the benchmark's duration.
struct Kernels {
  explicit Kernels(bool fast) { tw::simd_force(fast ? tw::simd_best : tw::simd_plain); }
  ~Kernels() { tw::simd_force(tw::simd_best); }
};

void BM_HashFine(benchmark::State &state) {
  Dictionary &d = hash_digits();
  if (!d.ready(state)) return;
  const int variant = static_cast<int>(state.range(0));
  state.SetLabel(variant == 0 ? "plain" : variant == 1 ? "interleaved" : "bounded double");
  // The features of every glyph, taken from the recognizer after each call.
  std::vector<std::vector<float>> features;
  for (size_t k = 0; k < d.glyphs.size(); ++k)
    if (d.recognize(k) >= 0) features.emplace_back(d.rec->float_features.data(),
                                                   d.rec->float_features.data() + d.base->proj_dim);
  const orec_t &rec = *d.rec;
  const int32_t B = d.base->axis_count, P = d.base->proj_dim, n = d.base->class_count;
  const orec_log_sums_fn sums = orec_float_kernels_current().log_sums;
  size_t k = 0;
  for (auto _ : state) {
    const float *x = features[k++ % features.size()].data();
    uint32_t total = 0;
    for (int32_t c = 0; c < n; ++c) {
      const float *m = rec.float_refs[c], *axes = rec.float_axes[c];
      const float scale = rec.float_scale[c], factor = rec.float_factor[c], offset = rec.float_offset[c];
      if (variant == 0)
        total += orec_subspace_log_stored(orec_subspace_log_distance(x, m, axes, scale, factor, offset, B, P), 32767);
      else if (variant == 1)
        total += orec_subspace_log_stored(orec_subspace_log_distance_fast(x, m, axes, scale, factor, offset, B, P), 32767);
      else
        total += orec_subspace_log_stored_fast(x, m, axes, rec.float_axis_lengths.data() + c * B,
                                               scale, factor, offset, B, P, 32767, sums);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HashFine)->Arg(0)->Arg(1)->Arg(2);

void BM_GradBlur(benchmark::State &state) {
  Dictionary &d = hw_digits();
  if (!d.ready(state)) return;
  const bool fast = state.range(0) != 0;
  state.SetLabel(fast ? orec_float_target_name(0) : "plain");
  const ograd_blur_decimate_fn blur = orec_float_kernels_target(fast ? 0 : -1).blur_decimate;
  d.recognize(0);
  const float *pooled =
      reinterpret_cast<const float *>(ograd_region_of(d.rec->grad_scratch.data(), ograd_pooled));
  float out[ograd_feature_size];
  for (auto _ : state) {
    blur(pooled, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GradBlur)->Arg(0)->Arg(1);

void BM_GradProject(benchmark::State &state) {
  Dictionary &d = hw_digits();
  if (!d.ready(state)) return;
  const bool fast = state.range(0) != 0;
  state.SetLabel(fast ? orec_float_target_name(0) : "plain");
  const ograd_project_fn project = orec_float_kernels_target(fast ? 0 : -1).project;
  d.recognize(0);
  const float *feature =
      reinterpret_cast<const float *>(ograd_region_of(d.rec->grad_scratch.data(), ograd_features));
  float out[ograd_projected_size];
  for (auto _ : state) {
    project(d.rec->grad_columns, d.rec->grad_kept, feature, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GradProject)->Arg(0)->Arg(1);

void BM_GradDistance(benchmark::State &state) {
  Dictionary &d = hw_digits();
  if (!d.ready(state)) return;
  const bool fast = state.range(0) != 0;
  state.SetLabel(fast ? orec_float_target_name(0) : "plain");
  Kernels kernels(fast);
  d.recognize(0);
  const float *feature = ograd_result(*d.rec);
  orec_t &rec = *d.rec;
  for (auto _ : state) {
    // Fifteen candidates, as the preselection leaves them.
    for (int32_t t = 0; t < orec_grad_preselected; ++t) {
      rec.candidates[static_cast<size_t>(t)].class_index = static_cast<int16_t>(t % d.base->class_count);
      rec.class_state[static_cast<size_t>(t % d.base->class_count)] = orec_state_selected;
    }
    rec.candidate_count = orec_grad_preselected;
    benchmark::DoNotOptimize(feature);
    orec_grad_stage(&rec);
    benchmark::DoNotOptimize(rec.candidates[0].distance);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GradDistance)->Arg(0)->Arg(1);

// The stage inputs of every glyph, as the pipeline of a recognition leaves
// or makes them: the sampled image framed in 200-byte rows, its spacings,
// and the cleaned image with the tracing's marks turned back into ink.
struct GradStageInputs {
  static constexpr size_t image_bytes = size_t{ograd_image_side} * ograd_image_stride;
  std::vector<std::vector<uint8_t>> framed, cleaned;
  std::vector<std::vector<float>> horizontal, vertical;

  explicit GradStageInputs(Dictionary &d) {
    for (size_t k = 0; k < d.glyphs.size(); ++k) {
      d.recognize(k);
      std::vector<uint8_t> f(image_bytes, 0);
      for (int32_t r = 0; r < 63; ++r)
        std::copy_n(d.rec->grad_image.data() + r * 64, 64, f.begin() + (r + 1) * ograd_image_stride + 1);
      const uint8_t *marked = ograd_region_of(d.rec->grad_scratch.data(), ograd_cleaned);
      std::vector<uint8_t> c(marked, marked + image_bytes);
      for (uint8_t &v : c) v = v != 0 ? 1 : 0;
      std::vector<float> h(63 * 64), v(63 * 64), density(63 * 64);
      ograd_line_density(f.data(), h.data(), v.data(), density.data());
      framed.push_back(std::move(f));
      cleaned.push_back(std::move(c));
      horizontal.push_back(std::move(h));
      vertical.push_back(std::move(v));
    }
  }
};

GradStageInputs &grad_stage_inputs() {
  static GradStageInputs inputs(hw_digits());
  return inputs;
}

void BM_GradNormalize(benchmark::State &state) {
  Dictionary &d = hw_digits();
  if (!d.ready(state)) return;
  uint8_t out[ograd_image_size];
  size_t k = 0;
  for (auto _ : state) {
    const builder::Glyph &g = d.glyphs[k++ % d.glyphs.size()];
    benchmark::DoNotOptimize(ograd_normalize(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, out, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GradNormalize);

void BM_GradDensity(benchmark::State &state) {
  Dictionary &d = hw_digits();
  if (!d.ready(state)) return;
  GradStageInputs &in = grad_stage_inputs();
  const int64_t mode = state.range(0);
  state.SetLabel(mode == 2 ? "whole line density" : mode == 1 ? orec_float_target_name(0) : "plain");
  const ograd_density_fn density = orec_float_kernels_target(mode == 1 ? 0 : -1).density;
  std::vector<float> h(63 * 64), v(63 * 64), out(63 * 64);
  size_t k = 0;
  for (auto _ : state) {
    const size_t g = k++ % in.framed.size();
    if (mode == 2)
      ograd_line_density(in.framed[g].data(), h.data(), v.data(), out.data());
    else
      density(in.horizontal[g].data(), in.vertical[g].data(), 63 * 64, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GradDensity)->Arg(0)->Arg(1)->Arg(2);

void BM_GradTrace(benchmark::State &state) {
  Dictionary &d = hw_digits();
  if (!d.ready(state)) return;
  GradStageInputs &in = grad_stage_inputs();
  std::vector<uint8_t> image(GradStageInputs::image_bytes);
  std::vector<int32_t> xs(ograd_contour_capacity), ys(ograd_contour_capacity);
  size_t k = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> &cleaned = in.cleaned[k++ % in.cleaned.size()];
    std::copy(cleaned.begin(), cleaned.end(), image.begin());
    benchmark::DoNotOptimize(ograd_trace_contours(image.data(), xs.data(), ys.data(), ograd_contour_capacity));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GradTrace);

void BM_FloatRecognize(benchmark::State &state) {
  Dictionary &d = state.range(0) == 0 ? hash_digits() : hw_digits();
  if (!d.ready(state)) return;
  const bool fast = state.range(1) != 0;
  state.SetLabel(std::string(state.range(0) == 0 ? "hash-digits" : "hw-digits") +
                 (fast ? " fast" : " plain kernels"));
  Kernels kernels(fast);
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.recognize(k++ % d.glyphs.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FloatRecognize)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// One recognizer per thread over the shared dictionary, fast kernels; the
// rate is the sum over the threads.
void BM_FloatRecognizeThreads(benchmark::State &state) {
  Dictionary &d = state.range(0) == 0 ? hash_digits() : hw_digits();
  if (!d.ready(state)) return;
  state.SetLabel(state.range(0) == 0 ? "hash-digits" : "hw-digits");
  orec_t *rec = orec_new(d.base, nullptr);
  if (rec == nullptr) {
    state.SkipWithError("no recognizer");
    return;
  }
  size_t k = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    const builder::Glyph &g = d.glyphs[k++ % d.glyphs.size()];
    const orec_image_t image{g.bits.data(), g.bytes_per_row, g.width, g.height};
    const orec_rect_t rect{0, 0, g.width, g.height};
    uint16_t codes[10], scores[10];
    benchmark::DoNotOptimize(orec_recognition(rec, &image, &rect, codes, scores, 10));
  }
  orec_delete(rec);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FloatRecognizeThreads)->Arg(0)->Arg(1)->Threads(1)->Threads(15)->UseRealTime();

}  // namespace
