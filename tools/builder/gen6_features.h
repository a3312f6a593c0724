// The raw features of samples, by the dictionary's extractor: the first stage
// of generation-6 training.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "feat/extractor.h"
#include "gen6_model.h"
#include "samples.h"

namespace builder {

// The samples of a known character and a recognizable size whose features
// the extractor gives (R values each), labelled by class_of[codepoint], in
// sample order; `kept` receives their glyphs.
RawSet extract_features(const std::vector<Sample> &samples, const std::map<uint32_t, int> &class_of,
                        ofeat_extractor_fn fn, int R, int threads, std::vector<const Glyph *> *kept = nullptr);

}  // namespace builder
