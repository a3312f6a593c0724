// The coarse stage of a generation-6 dictionary: signature thresholds and
// rejection masks, and the neighbour lists or groups of the expansion.
#pragma once

#include "gen6_model.h"

namespace builder {

// Signature thresholds (the median of each projected component) and the
// rejection masks: a class's mask holds the intervals of the first eight
// components that its training samples, widened by a margin, never reach.
// With `trim` > 0 the range of a class leaves out that share of its samples
// at either end: a few outlying copies (scan-like ones, say) would otherwise
// widen every class's range and let far more classes pass the signature.
// With `shapes` not empty, only the rows i with shapes[i] set count.
void set_coarse(Gen6Model &m, const Projected &t, double margin_share, int margin_min, double trim = 0,
                const std::vector<uint8_t> &shapes = {});

// Neighbour lists from training confusions: for a class X, the classes whose
// samples find X nearest (by the coarse distance) instead of their own class,
// and the classes most often second nearest to X's own samples; filled up
// with the classes whose means are nearest. At most `width` per class.
void set_neighbours(Gen6Model &m, const Projected &t, int width, int threads);

}  // namespace builder
