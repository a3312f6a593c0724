/*
 * Derives a model's coarse tables from projected training samples. One function takes
 * per-component medians and turns each class's trimmed, widened range around them into a bit mask
 * of intervals to reject. The other ranks, for each class, the classes it is confused with, by
 * nearest-reference search over the same samples. The neighbour step reads m.refs, so the
 * reference vectors must be filled before it; the mask step needs only m.P, m.n and samples
 * labelled by class.
 */
#include "coarse_stage.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "parallel.h"
#include "rec/distance.h"

namespace builder {
namespace {

// The engine's signature intervals are 800 units wide.
constexpr int kSignatureStep = 800;

}  // namespace

void set_coarse(Gen6Model &m, const Projected &t, double margin_share, int margin_min, double trim,
                const std::vector<uint8_t> &shapes) {
  m.coarse = m.P >= 8;
  if (!m.coarse) return;
  std::vector<size_t> rows;
  for (size_t i = 0; i < t.size(); ++i)
    if (shapes.empty() || shapes[i]) rows.push_back(i);
  if (rows.empty())  // nothing to shape them: every row
    for (size_t i = 0; i < t.size(); ++i) rows.push_back(i);
  m.thresholds.assign(m.P, 0);
  std::vector<int16_t> col(rows.size());
  for (int j = 0; j < m.P; ++j) {
    for (size_t r = 0; r < rows.size(); ++r) col[r] = t.y[rows[r] * m.P + j];
    std::nth_element(col.begin(), col.begin() + col.size() / 2, col.end());
    m.thresholds[j] = col[col.size() / 2];
  }
  // Each class's range per component, without its `trim` share of samples
  // at either end (the whole range when that share is below one sample).
  std::vector<std::vector<size_t>> members(m.n);
  for (size_t i : rows) members[static_cast<size_t>(t.label[i])].push_back(i);
  std::vector<int32_t> lo(static_cast<size_t>(m.n) * 8, INT32_MAX), hi(static_cast<size_t>(m.n) * 8, INT32_MIN);
  std::vector<int32_t> values;
  for (int c = 0; c < m.n; ++c) {
    const std::vector<size_t> &of = members[static_cast<size_t>(c)];
    if (of.empty()) continue;
    // Rounds down: a trim of 0.02 on 120 samples drops 2 at each end, so the range runs from
    // values[2] to values[117]. Keep trim below one half, or the two ends cross.
    const size_t drop = static_cast<size_t>(trim * static_cast<double>(of.size()));
    for (int k = 0; k < 8; ++k) {
      values.clear();
      // Widened to 32 bits because the difference of two 16-bit values can overflow 16.
      for (size_t i : of) values.push_back(int32_t{t.y[i * m.P + k]} - m.thresholds[k]);
      std::sort(values.begin(), values.end());
      const size_t at = static_cast<size_t>(c) * 8 + k;
      lo[at] = values[drop];
      hi[at] = values[values.size() - 1 - drop];
    }
  }
  m.masks.assign(m.n, 0);
  for (int c = 0; c < m.n; ++c) {
    uint32_t mask = 0;
    for (int k = 0; k < 8; ++k) {
      size_t at = static_cast<size_t>(c) * 8 + k;
      if (lo[at] > hi[at]) continue;  // no samples: reject nothing
      double margin = std::max<double>(margin_min, margin_share * (hi[at] - lo[at]));
      double a = lo[at] - margin, b = hi[at] + margin;
      // Intervals: (-inf, -800), [-800, 0), [0, 800), [800, inf).
      const double edges[5] = {-1e18, -kSignatureStep, 0, kSignatureStep, 1e18};
      // Bit 4k+q rejects interval q of component k. With a = -500 and b = 700 the outer two
      // intervals are out of reach, giving bits 0 and 3 (mask 9) for k = 0.
      for (int q = 0; q < 4; ++q)
        if (b < edges[q] || a >= edges[q + 1]) mask |= 1u << (4 * k + q);
    }
    m.masks[c] = mask;
  }
}

void set_neighbours(Gen6Model &m, const Projected &t, int width, int threads) {
  m.W = std::min(width, m.n - 1);
  m.neighbours.clear();
  m.group_sizes.clear();
  m.group_starts.clear();
  if (m.W <= 0) {
    m.W = 0;
    return;
  }
  const orec_cityblock_fn cityblock = orec_cityblock_current();
  // Per sample its nearest and second nearest class (first of equals).
  std::vector<int> best(t.size()), second(t.size());
  parallel_for(t.size(), threads, [&](size_t i, int) {
    const int16_t *y = &t.y[i * m.P];
    int b = -1, s = -1;
    int32_t db = INT32_MAX, ds = INT32_MAX;
    for (int c = 0; c < m.n; ++c) {
      int32_t d = cityblock(y, &m.refs[static_cast<size_t>(c) * m.P], m.P);
      if (d < db) {
        // The old best moves down to second before it is overwritten.
        s = b, ds = db;
        b = c, db = d;
      } else if (d < ds) {
        s = c, ds = d;
      }
    }
    best[i] = b;
    second[i] = s;
  });
  // Row is the class found, column the class its expansion should bring in: the truth after a
  // miss, the runner-up after a hit.
  std::vector<double> conf(static_cast<size_t>(m.n) * m.n, 0);
  for (size_t i = 0; i < t.size(); ++i) {
    int truth = t.label[i];
    if (best[i] != truth)
      conf[static_cast<size_t>(best[i]) * m.n + truth] += 1;
    else if (second[i] >= 0)
      conf[static_cast<size_t>(truth) * m.n + second[i]] += 1;
  }
  std::vector<int16_t> lists(static_cast<size_t>(m.n) * m.W);
  parallel_for(static_cast<size_t>(m.n), threads, [&](size_t x, int) {
    std::vector<std::tuple<double, int32_t, int>> order;
    for (int c = 0; c < m.n; ++c) {
      if (c == static_cast<int>(x)) continue;
      int32_t d = cityblock(&m.refs[x * m.P], &m.refs[static_cast<size_t>(c) * m.P], m.P);
      // The count is negated so that an ascending sort puts frequent confusions first; distance,
      // then class number, settle ties, so the order is the same on every run.
      order.emplace_back(-conf[x * m.n + c], d, c);
    }
    std::sort(order.begin(), order.end());
    for (int j = 0; j < m.W; ++j) lists[x * m.W + j] = static_cast<int16_t>(std::get<2>(order[j]));
  });
  m.neighbours = lists;
  // Groups here are equally long, so with W = 8 the group of class 3 starts at entry 24.
  if (m.expansion == 'B') {
    m.group_sizes.assign(m.n, static_cast<uint16_t>(m.W));
    m.group_starts.resize(m.n);
    for (int c = 0; c < m.n; ++c) m.group_starts[c] = static_cast<uint32_t>(c) * m.W;
  }
}

}  // namespace builder
