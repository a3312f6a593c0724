/*
 * Writes a gradient dictionary as one fixed sequence in which each class block has the same size,
 * because short or missing vectors are filled with zeros.
 */
#include "grad_writer.h"

namespace dicwriter {

namespace {

void put_floats(Bytes &out, const std::vector<float> &values, size_t count) {
  for (size_t i = 0; i < count; ++i) put_f32(out, i < values.size() ? values[i] : 0.0f);
}

}  // namespace

Bytes write_grad(const GradBase &m) {
  Bytes out = make_header(m.generation == 2 ? kHwBaseV2 : kHwBaseV6, "");
  put_i32(out, m.count ? *m.count : static_cast<int32_t>(m.codes.size()));
  put_floats(out, m.projection, static_cast<size_t>(kGradFeature) * kGradProjected);
  put_f64(out, m.sigma);
  for (uint16_t code : m.codes) put_u16(out, code);
  // Stands in for codes that have no entry in `classes`, so the number of blocks matches the
  // number of codes.
  const GradClass empty;
  for (size_t c = 0; c < m.codes.size(); ++c) {
    const GradClass &k = c < m.classes.size() ? m.classes[c] : empty;
    put_floats(out, k.mean, kGradProjected);
    put_f64(out, k.first);
    for (int e = 0; e < kGradEigenpairs; ++e) {
      // Each weight sits directly before its own 128 values; value 5 of pair 2 is read from 2 *
      // 128 + 5 = 261.
      put_f64(out, k.weights[static_cast<size_t>(e)]);
      for (int i = 0; i < kGradProjected; ++i) {
        const size_t at = static_cast<size_t>(e) * kGradProjected + static_cast<size_t>(i);
        put_f32(out, at < k.vectors.size() ? k.vectors[at] : 0.0f);
      }
    }
    put_f64(out, k.second);
  }
  if (m.generation == 6 && m.trailer) {
    put_i32(out, m.score_code);
    for (int32_t v : m.score) put_i32(out, v);
  }
  return out;
}

}  // namespace dicwriter
