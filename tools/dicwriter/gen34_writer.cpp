/*
 * Writes generation-3 and generation-4 dictionaries, whose main arrays carry no tags or lengths of
 * their own. Their positions follow from the class count and fixed dimensions, so short arrays are
 * padded to keep everything behind them in place. Generation 4 then adds tagged sections, and both
 * end with the raw trailer bytes.
 */
#include "gen34_writer.h"

namespace dicwriter {

// Writes exactly `count` values: {7, 8} with a count of 4 gives 7 8 0 0, and values beyond the
// count are dropped.
void put_i16_padded(Bytes &out, const std::vector<int16_t> &values, size_t count) {
  for (size_t i = 0; i < count; ++i) put_i16(out, i < values.size() ? values[i] : int16_t{0});
}

namespace {

void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

template <class T, class Put>
void put_padded(Bytes &out, const std::vector<T> &values, size_t count, Put put) {
  for (size_t i = 0; i < count; ++i) put(out, i < values.size() ? values[i] : T{0});
}

}  // namespace

// Offsets count 16-bit values from the start of the block. Three lists with 2, 0 and 1 pairs give
// the index 3 0 8: the first list takes places 3 to 7, the third 8 to 10. The index, counts and
// pairs together must fit in `kGen3BigramValues`, as the writes are not bounded; within it every
// offset fits in 16 bits.
std::vector<uint16_t> gen3_bigram_block(const PairLists &lists) {
  std::vector<uint16_t> block(kGen3BigramValues, 0);
  size_t next = lists.size();  // lists follow the index table
  for (size_t j = 0; j < lists.size(); ++j) {
    if (lists[j].empty()) continue;
    block[j] = static_cast<uint16_t>(next);
    block[next++] = static_cast<uint16_t>(lists[j].size());
    for (auto [cls, weight] : lists[j]) {
      block[next++] = cls;
      block[next++] = weight;
    }
  }
  return block;
}

Bytes write_gen3(const Gen3Base &m) {
  const size_t n = m.codes.size();
  Bytes out = make_header(kBaseV3, "");
  // An override changes the number in the file, while the arrays below are still sized by `codes`.
  put_i32(out, m.count ? *m.count : static_cast<int32_t>(n));
  put_padded(out, m.masks, n, put_u32);
  put_i16_padded(out, m.thresholds, kGen34ProjDim);
  put_i16_padded(out, m.projection, kGen34RawDim * kGen34RawDim);
  for (uint16_t c : m.codes) put_u16(out, c);
  put_i16_padded(out, m.neighbours, n * kGen3NeighbourWidth);
  put_i16_padded(out, m.templates, n * kGen34TemplateValues);
  put_i16_padded(out, m.biases, n);
  if (m.bigram_block) put_padded(out, *m.bigram_block, kGen3BigramValues, put_u16);
  append(out, m.trailer);
  return out;
}

Gen4Section gen4_coarse(const std::vector<int16_t> &thresholds, const std::vector<uint32_t> &masks) {
  Gen4Section s{0, {}};
  for (int16_t v : thresholds) put_i16(s.payload, v);
  for (uint32_t v : masks) put_u32(s.payload, v);
  return s;
}

Gen4Section gen4_biases(const std::vector<int16_t> &biases) {
  Gen4Section s{1, {}};
  for (int16_t v : biases) put_i16(s.payload, v);
  return s;
}

Gen4Section gen4_bigram(const Bigram &b) {
  Gen4Section s{2, {}};
  for (uint32_t v : b.offsets) put_u32(s.payload, v);
  for (uint16_t v : b.counts) put_u16(s.payload, v);
  for (auto [cls, weight] : b.pairs) {
    put_u16(s.payload, cls);
    put_u16(s.payload, weight);
  }
  return s;
}

// Unlike a generation-6 section, this one has no length field, so a reader must know the payload
// size by other means.
Bytes encode_gen4_section(const Gen4Section &s) {
  Bytes out;
  put_i32(out, s.tag);
  append(out, s.payload);
  return out;
}

Bytes write_gen4(const Gen4Base &m) {
  const size_t n = m.codes.size();
  Bytes out = make_header(kBaseV4, m.tag);
  put_i32(out, static_cast<int32_t>(n));
  for (uint16_t c : m.codes) put_u16(out, c);
  put_i16_padded(out, m.projection, kGen34RawDim * kGen34RawDim);
  put_i16_padded(out, m.templates, n * kGen34TemplateValues);
  put_i32(out, m.width);
  // The width is written even when it is 0. A negative one would become a huge count in the cast,
  // so it skips the neighbours too.
  if (m.width > 0) put_i16_padded(out, m.neighbours, n * static_cast<size_t>(m.width));
  for (const Gen4Section &s : m.sections) append(out, encode_gen4_section(s));
  append(out, m.trailer);
  return out;
}

}  // namespace dicwriter
