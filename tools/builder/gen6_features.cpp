/*
 * Runs the extractor in parallel, each sample writing only its own slots, then gathers the
 * successes serially, so row order does not depend on thread timing.
 */
#include "gen6_features.h"

#include "parallel.h"

namespace builder {

RawSet extract_features(const std::vector<Sample> &samples, const std::map<uint32_t, int> &class_of,
                        ofeat_extractor_fn fn, int R, int threads, std::vector<const Glyph *> *kept) {
  // A label of -1 marks a sample that was skipped or whose extraction failed.
  std::vector<int> label(samples.size(), -1);
  std::vector<int16_t> buf(samples.size() * static_cast<size_t>(R));
  parallel_for(samples.size(), threads, [&](size_t i, int) {
    const Sample &s = samples[i];
    auto it = class_of.find(s.codepoint);
    if (it == class_of.end() || !recognizable_size(s.glyph)) return;
    const Glyph &g = s.glyph;
    if (fn(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, &buf[i * R], nullptr) == 0) label[i] = it->second;
  });
  RawSet out;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (label[i] < 0) continue;
    out.label.push_back(label[i]);
    out.design.push_back(samples[i].design);
    out.shapes_preselection.push_back(samples[i].shapes_preselection);
    for (int j = 0; j < R; ++j) out.raw.push_back(static_cast<uint16_t>(buf[i * R + j]));
    // These pointers lead into `samples`, which must stay alive and unmoved while `kept` is used.
    if (kept) kept->push_back(&samples[i].glyph);
  }
  return out;
}

}  // namespace builder
