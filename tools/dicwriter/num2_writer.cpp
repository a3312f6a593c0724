/*
 * Writes a count followed by records of equal size, padding short vectors so that each class
 * starts a whole number of records after the count.
 */
#include "num2_writer.h"

namespace dicwriter {

namespace {

void put_padded(Bytes &out, const std::vector<int16_t> &values, size_t count) {
  for (size_t i = 0; i < count; ++i) put_i16(out, i < values.size() ? values[i] : int16_t{0});
}

}  // namespace

Bytes encode_num2_class(const Num2Class &c) {
  Bytes out;
  // The full record is 2 * (64 + 10 * 65) + 6 = 1434 bytes, so the buffer need not grow.
  out.reserve(kNum2RecordBytes);
  put_u16(out, c.code);
  put_padded(out, c.ref, kNum2Dim);
  put_padded(out, c.axes, static_cast<size_t>(kNum2Axes) * kNum2Dim);
  put_padded(out, c.weights, kNum2Axes);
  put_u16(out, c.scale);
  put_u16(out, c.offset);
  return out;
}

Bytes write_num2(const Num2Base &m) {
  Bytes out = make_header(m.magic, "");
  put_i32(out, m.count ? *m.count : static_cast<int32_t>(m.classes.size()));
  for (const Num2Class &c : m.classes) {
    const Bytes record = encode_num2_class(c);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

}  // namespace dicwriter
