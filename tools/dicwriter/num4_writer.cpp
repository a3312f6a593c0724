/*
 * Writes the class records, then one integer per class, then the sections in the generation-4 form
 * and the raw trailer.
 */
#include "num4_writer.h"

namespace dicwriter {

namespace {

void put_floats(Bytes &out, const std::vector<float> &values, size_t count, float fill) {
  for (size_t i = 0; i < count; ++i) put_f32(out, i < values.size() ? values[i] : fill);
}

}  // namespace

Bytes write_num4(const Num4Base &m) {
  // A negative axis count is written as given but sizes the axes as 0.
  const size_t n = m.classes.size(), K = m.axis_count > 0 ? static_cast<size_t>(m.axis_count) : 0;
  Bytes out = make_header(kNumV4, "");
  put_i32(out, m.count ? *m.count : static_cast<int32_t>(n));
  put_i32(out, m.axis_count);
  for (const Num4Class &c : m.classes) {
    put_u16(out, c.code);
    put_floats(out, c.ref, kNum4Dim, 0.0f);
    // The fill value applies when `per_dim` is empty; a partly filled vector is padded with zeros.
    put_floats(out, c.per_dim, kNum4Dim, c.per_dim.empty() ? c.fill_per_dim : 0.0f);
    put_floats(out, c.axes, K * kNum4Dim, 0.0f);
  }
  for (size_t i = 0; i < n; ++i) put_i32(out, i < m.per_class.size() ? m.per_class[i] : 0);
  for (const Gen4Section &s : m.sections) {
    const Bytes b = encode_gen4_section(s);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), m.trailer.begin(), m.trailer.end());
  return out;
}

}  // namespace dicwriter
