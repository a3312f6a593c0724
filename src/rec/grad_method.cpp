// The gradient method: storage, the linear preselection 'C' and the
// quadratic distance.
//
// Keys are computed in double precision and kept as single-precision
// floats. Values that a float cannot hold, and the not-a-number values a
// damaged dictionary may produce, become the worst key, so that every
// conversion is defined and the selections see a strict order.
#include "rec/grad_method.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/heap_select.h"
#include "dic/grad_copies.h"
#include "dic/grad_reader.h"
#include "rec/float_simd.h"
#include "grad/pipeline.h"

namespace {

constexpr float worst_key = -std::numeric_limits<float>::infinity();

float key_of(double v) {
  if (std::isnan(v) || v < -double{FLT_MAX}) return worst_key;
  if (v > double{FLT_MAX}) return std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

double f64_at(const uint8_t *p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

float f32_at(const uint8_t *p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A function object, so that the selections inline the comparison.
struct HigherScore {
  bool operator()(const orec_scored &a, const orec_scored &b) const noexcept { return a.score > b.score; }
};

// A distance as the 16-bit value of a candidate entry: its integer part,
// truncated toward zero, in 16 bits; the largest value for distances beyond
// 32 bits, and for the worst.
uint16_t distance16(float negated) {
  const double d = -double{negated};
  if (!(d > -2147483648.0 && d < 2147483648.0)) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(d)));
}

}  // namespace

bool orec_grad_base_usable(const odic_base_t &b) noexcept {
  const int32_t n = b.class_count;
  if (n < 1 || n > odic_max_classes) return false;
  const size_t un = static_cast<size_t>(n);
  return b.codes.size() >= un && b.grad_classes.size() >= un * odic_grad_record_size &&
         b.grad_columns.size() == odic_grad_projection_values &&
         b.grad_kept.size() == size_t{odic_grad_feature} &&
         b.grad_eigen.size() >= un * odic_grad_eigen_values;
}

bool orec_grad_build(orec_t &rec) noexcept {
  rec.set_stages({4, orec_projection_none, orec_fine_gradient, orec_coarse_idle, orec_expansion_c,
                  orec_bias_none, orec_frequency_none, orec_score_dictionary});

  const odic_base_t &base = *rec.base;
  if (!ograd_prepare(rec, base.grad_columns.data(), base.grad_kept.data()) ||
      !rec.grad_scores.allocate(static_cast<size_t>(base.class_count)))
    return false;
  rec.grad_classes = base.grad_classes.data();
  rec.grad_eigen = base.grad_eigen.data();
  rec.grad_sigma = base.grad_sigma;
  return true;
}

int orec_preselect_c(orec_t *rec) noexcept {
  const int32_t n = rec->base->class_count;
  const uint8_t *state = rec->class_state.data();
  orec_scored *scored = rec->grad_scores.data();
  if (scored == nullptr || rec->grad_scores.size() < static_cast<size_t>(n)) return -1;

  const float *feature = ograd_result(*rec);
  const ograd_class_scores_fn class_scores = orec_float_kernels_current().class_scores;
  // The records lie in the dictionary's own allocation and their size is a
  // multiple of 16 bytes, so their mean vectors are float arrays. Blocks of
  // classes are scored at once, those not selected with them.
  static_assert(odic_grad_record_size % 16 == 0 && odic_grad_mean_at % 4 == 0);
  constexpr int32_t block = 32;
  constexpr ptrdiff_t stride = odic_grad_record_size / sizeof(float);
  double first[block], scores[block];
  int32_t count = 0;
  for (int32_t c0 = 0; c0 < n; c0 += block) {
    const int32_t m = n - c0 < block ? n - c0 : block;
    bool any = false;
    for (int32_t k = 0; k < m; ++k) any |= state[c0 + k] == orec_state_selected;
    if (!any) continue;
    const uint8_t *records = rec->grad_classes + static_cast<size_t>(c0) * odic_grad_record_size;
    for (int32_t k = 0; k < m; ++k)
      first[k] = f64_at(records + static_cast<size_t>(k) * odic_grad_record_size + odic_grad_first_at);
    class_scores(reinterpret_cast<const float *>(records + odic_grad_mean_at), stride, m, first, feature,
                 scores);
    for (int32_t k = 0; k < m; ++k)
      if (state[c0 + k] == orec_state_selected)
        scored[count++] = {key_of(scores[k]), static_cast<int16_t>(c0 + k)};
  }
  rec->candidate_count = 0;
  if (count == 0) return -1;

  const int32_t k = count < orec_grad_preselected ? count : orec_grad_preselected;
  tw::heap_select(scored, count, k, HigherScore{});
  for (int32_t t = 0; t < k; ++t) rec->candidates[static_cast<size_t>(t)].class_index = scored[t].class_index;
  rec->candidate_count = k;
  return 0;
}

namespace {

static_assert(odic_grad_eigenpairs == ograd_eigenpairs && odic_grad_projected == 128);
// Means are read as floats in place: records and means start on multiples
// of 4 bytes.
static_assert(odic_grad_record_size % 4 == 0 && odic_grad_mean_at % 4 == 0);

// diff[i] = feature[i] - the class mean's component i, in double precision.
void differences(const float *feature, const uint8_t *record, double *diff) noexcept {
  for (int32_t i = 0; i < odic_grad_projected; ++i)
    diff[i] = double{feature[i]} - double{f32_at(record + odic_grad_mean_at + 4 * i)};
}

double sum_of_squares(const double *diff) noexcept {
  double s = 0.0;
  for (int32_t i = 0; i < odic_grad_projected; ++i) s += diff[i] * diff[i];
  return s;
}

// The distance from the sum of squares and the eigenvector products.
double distance_of(const uint8_t *record, double s, const double *dots, double sigma) noexcept {
  double A = 0.0;
  for (int32_t e = 0; e < odic_grad_eigenpairs; ++e)
    A += f64_at(record + odic_grad_weights_at + 8 * static_cast<size_t>(e)) * dots[e] * dots[e];
  const double argument = 1.0 + (s - A) / sigma;
  if (!(argument > 0.0)) return std::numeric_limits<double>::infinity();
  return 1377.0 * std::log(argument) + f64_at(record + odic_grad_second_at);
}

}  // namespace

double orec_grad_distance(const float *feature, const uint8_t *record, const float *eigen, double sigma) noexcept {
  double diff[odic_grad_projected];
  differences(feature, record, diff);
  const double s = sum_of_squares(diff);
  double dots[odic_grad_eigenpairs];
  for (int32_t e = 0; e < odic_grad_eigenpairs; ++e) {
    double dot = 0.0;
    for (int32_t i = 0; i < odic_grad_projected; ++i)
      dot += double{eigen[static_cast<size_t>(i) * odic_grad_eigenpairs + static_cast<size_t>(e)]} * diff[i];
    dots[e] = dot;
  }
  return distance_of(record, s, dots, sigma);
}

void orec_grad_stage(orec_t *rec) noexcept {
  int32_t count = rec->candidate_count;
  if (count > orec_grad_preselected) count = orec_grad_preselected;
  if (count < 0) count = 0;
  const float *feature = ograd_result(*rec);
  // The differences of every candidate first, then their eigenvector
  // products in one call, which takes the classes in pairs.
  double diffs[orec_grad_preselected * odic_grad_projected], s[orec_grad_preselected];
  double dots[orec_grad_preselected * odic_grad_eigenpairs];
  const float *vectors[orec_grad_preselected];
  for (int32_t pos = 0; pos < count; ++pos) {
    const size_t c = static_cast<size_t>(rec->candidates[static_cast<size_t>(pos)].class_index);
    differences(feature, rec->grad_classes + c * odic_grad_record_size, diffs + pos * odic_grad_projected);
    vectors[pos] = rec->grad_eigen + c * odic_grad_eigen_values;
  }
  // The sums of squares four candidates at a time: four chains, each in
  // the order of i.
  int32_t pos = 0;
  for (; pos + 4 <= count; pos += 4) {
    const double *d = diffs + pos * odic_grad_projected;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int32_t i = 0; i < odic_grad_projected; ++i) {
      s0 += d[i] * d[i];
      s1 += d[i + 128] * d[i + 128];
      s2 += d[i + 256] * d[i + 256];
      s3 += d[i + 384] * d[i + 384];
    }
    s[pos] = s0;
    s[pos + 1] = s1;
    s[pos + 2] = s2;
    s[pos + 3] = s3;
  }
  for (; pos < count; ++pos) s[pos] = sum_of_squares(diffs + pos * odic_grad_projected);
  orec_float_kernels_current().eigen_dots(count, vectors, diffs, dots);
  orec_scored negated[orec_grad_preselected];
  for (int32_t pos = 0; pos < count; ++pos) {
    const int16_t c = rec->candidates[static_cast<size_t>(pos)].class_index;
    const double d = distance_of(rec->grad_classes + static_cast<size_t>(c) * odic_grad_record_size, s[pos],
                                 dots + pos * odic_grad_eigenpairs, rec->grad_sigma);
    negated[pos] = {std::isfinite(d) ? key_of(-d) : worst_key, c};
    rec->class_state[static_cast<size_t>(c)] = orec_state_idle;
  }
  const int32_t k = count < orec_grad_kept ? count : orec_grad_kept;
  tw::heap_select(negated, count, k, HigherScore{});
  for (int32_t t = 0; t < k; ++t) {
    orec_candidate &entry = rec->candidates[static_cast<size_t>(t)];
    entry.class_index = negated[t].class_index;
    entry.distance = distance16(negated[t].score);
  }
  rec->candidate_count = k;
}
