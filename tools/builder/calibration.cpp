#include "calibration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "engine_probe.h"
#include "parallel.h"
#include "score_line.h"

namespace builder {
namespace {

// The engine's cut-off for a generation-6 dictionary: best x slope in
// wrapping 32-bit arithmetic, then / 1000 and + offset.
int32_t cut_limit(int32_t best, int32_t slope, int32_t offset) {
  const uint32_t product = static_cast<uint32_t>(best) * static_cast<uint32_t>(slope);
  const int32_t scaled = static_cast<int32_t>(product) / 1000;
  return static_cast<int32_t>(static_cast<uint32_t>(scaled) + static_cast<uint32_t>(offset));
}

// Preselection parameters that keep every candidate.
constexpr int32_t kNoSlope = 0, kNoCut = 0x7FFFFFFF;
// Thresholds above every clamped distance (never expand) and below every
// distance (always expand).
constexpr int32_t kNever = 0x7FFF, kAlways = -1;

void open_probe(EngineProbe &p, const Gen6Model &m, const CalibrationSet &v) {
  std::string error;
  if (!p.open(to_gen6(m, v.char_codes, v.tag, v.numeral), thread_count(v.threads), error))
    throw std::runtime_error(error);
}

// `m` with the expansion thresholds t1, t2 and no cut-off.
void open_uncut(EngineProbe &p, const Gen6Model &m, int32_t t1, int32_t t2, const CalibrationSet &v) {
  Gen6Model uncut = m;
  uncut.t1 = t1;
  uncut.t2 = t2;
  uncut.slope = kNoSlope;
  uncut.offset = kNoCut;
  open_probe(p, uncut, v);
}

int char_of_code(const CalibrationSet &v, uint16_t code) {
  auto it = std::lower_bound(v.char_codes.begin(), v.char_codes.end(), code);
  return it != v.char_codes.end() && *it == code ? static_cast<int>(it - v.char_codes.begin()) : -1;
}

// The smallest distance of the sample's character among the entries, or -1.
int32_t truth_distance(const Gen6Model &m, const std::vector<orec_survivor> &list, int label) {
  int32_t td = -1;
  for (const orec_survivor &e : list)
    if (m.group[e.class_index] == label && (td < 0 || e.distance < td)) td = e.distance;
  return td;
}

// What the three preselections that a threshold pair can lead to give for
// one sample: none of the expansion steps, the first, both. The engine
// decides on the best distance before expansion (best0).
struct Reach {
  int32_t best0 = 0;
  std::array<int32_t, 3> best{}, truth{-1, -1, -1};
};

int regime(const Reach &r, int32_t t1, int32_t t2) { return r.best0 > t1 ? (r.best0 > t2 ? 2 : 1) : 0; }

}  // namespace

Evaluation evaluate(const Gen6Model &m, const CalibrationSet &v) {
  Evaluation e;
  if (v.size() == 0) return e;
  EngineProbe p;
  open_probe(p, m, v);
  struct Outcome {
    bool hit1 = false, hit5 = false, hit1g = false, alive = false;
    size_t candidates = 0;
    int32_t top = 0;
  };
  std::vector<Outcome> out(v.size());
  parallel_for(v.size(), p.workers(), [&](size_t i, int w) {
    uint16_t codes[5];
    if (p.recognize(w, *v.glyph[i], codes, 5) != 0) return;
    const std::vector<orec_survivor> list = p.survivors(w);
    Outcome &o = out[i];
    o.candidates = list.size();
    o.alive = truth_distance(m, list, v.label[i]) >= 0;
    const int first = char_of_code(v, codes[0]);
    o.hit1 = first == v.label[i];
    o.hit1g = first >= 0 && m.equiv[first] == m.equiv[v.label[i]];
    for (uint16_t c : codes) o.hit5 = o.hit5 || char_of_code(v, c) == v.label[i];
    if (!list.empty()) o.top = list[0].distance;
  });
  size_t hit1 = 0, hit5 = 0, alive = 0, cand = 0, hit1g = 0;
  for (const Outcome &o : out) {
    hit1 += o.hit1, hit5 += o.hit5, hit1g += o.hit1g, alive += o.alive, cand += o.candidates;
    if (o.hit1) e.correct_top1.push_back(o.top);
  }
  double n = static_cast<double>(v.size());
  e.top1 = hit1 / n;
  e.top1_groups = hit1g / n;
  e.top5 = hit5 / n;
  e.survival = alive / n;
  e.candidates = cand / n;
  return e;
}

double calibrate_preselection(Gen6Model &m, const CalibrationSet &v, double survive, std::string &log) {
  const size_t N = v.size();
  m.t1 = m.t2 = kNever;
  m.slope = 1000;
  m.offset = 0x7FFF;
  if (N == 0) return 1.0;
  // The coarse distances once per calibration round: the three
  // preselections without cut-off, every threshold pair read from them.
  std::vector<Reach> reach(N);
  const std::array<std::array<int32_t, 2>, 3> steps = {{{kNever, kNever}, {kAlways, kNever}, {kAlways, kAlways}}};
  for (int r = 0; r < 3; ++r) {
    EngineProbe p;
    open_uncut(p, m, steps[r][0], steps[r][1], v);
    parallel_for(N, p.workers(), [&](size_t i, int w) {
      if (p.preselect(w, *v.glyph[i]) != 0) return;
      Reach &s = reach[i];
      s.best[r] = orec_coarse_best(p.recognizer(w));
      s.truth[r] = truth_distance(m, p.survivors(w), v.label[i]);
      if (r == 0) s.best0 = s.best[0];
    });
  }
  // Candidate thresholds: quantiles of the best coarse distance.
  std::vector<int32_t> bests;
  for (const Reach &s : reach) bests.push_back(s.best0);
  std::sort(bests.begin(), bests.end());
  std::vector<int32_t> levels = {0};
  for (double q : {0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999})
    levels.push_back(bests[std::min(N - 1, static_cast<size_t>(q * N))]);
  levels.push_back(kNever);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  auto alive = [&](int32_t t1, int32_t t2) {
    size_t a = 0;
    for (const Reach &s : reach) a += s.truth[regime(s, t1, t2)] >= 0;
    return static_cast<double>(a) / N;
  };
  // Aim a little above the target before the cut-off takes its share.
  double pre_target = std::min(1.0, survive + (1.0 - survive) * 0.5);
  int32_t best_t1 = 0, best_t2 = 0;
  double best_alive = -1;
  bool found = false;
  for (size_t a = levels.size(); a-- > 0 && !found;) {
    for (size_t b = levels.size(); b-- > a && !found;) {
      double s = alive(levels[a], levels[b]);
      if (s > best_alive) best_alive = s, best_t1 = levels[a], best_t2 = levels[b];
      if (s >= pre_target) found = true;
    }
  }
  m.t1 = best_t1;
  m.t2 = best_t2;
  if (!found && alive(0, 0) >= best_alive) m.t1 = m.t2 = 0;  // not reachable: expand always
  // Cut-off: for each slope, the smallest offset that keeps enough true
  // classes; then the slope whose cut keeps the fewest candidates.
  std::vector<int32_t> best(N), truth(N);
  for (size_t i = 0; i < N; ++i) {
    const int r = regime(reach[i], m.t1, m.t2);
    best[i] = reach[i].best[r];
    truth[i] = reach[i].truth[r];
  }
  size_t need = static_cast<size_t>(std::ceil(survive * N - 1e-9));
  size_t have = 0;
  for (int32_t t : truth) have += t >= 0;
  if (need > have) need = have;
  const std::vector<int32_t> slopes = {1000, 1100, 1200, 1300, 1500, 1700, 2000, 2500, 3000};
  std::vector<int32_t> offsets;
  for (int32_t slope : slopes) {
    std::vector<int64_t> req;  // offset needed by each sample with its class present
    for (size_t i = 0; i < N; ++i)
      if (truth[i] >= 0) req.push_back(int64_t{truth[i]} - cut_limit(best[i], slope, 0) + 1);
    if (req.empty()) break;
    std::sort(req.begin(), req.end());
    int64_t off = need == 0 ? req.front() : req[need - 1];
    offsets.push_back(static_cast<int32_t>(std::clamp<int64_t>(off, 1, 0x7FFF)));
  }
  // The candidates each cut would keep, counted on the chosen thresholds'
  // preselection without cut-off.
  std::vector<std::vector<int32_t>> kept(N, std::vector<int32_t>(offsets.size(), 0));
  if (!offsets.empty()) {
    EngineProbe p;
    open_uncut(p, m, m.t1, m.t2, v);
    parallel_for(N, p.workers(), [&](size_t i, int w) {
      if (p.preselect(w, *v.glyph[i]) != 0) return;
      const int32_t b = orec_coarse_best(p.recognizer(w));
      for (const orec_survivor &e : p.survivors(w))
        for (size_t s = 0; s < offsets.size(); ++s) kept[i][s] += e.distance < cut_limit(b, slopes[s], offsets[s]);
    });
  }
  double pick_cost = 1e300;
  for (size_t s = 0; s < offsets.size(); ++s) {
    double cost = 0;
    for (size_t i = 0; i < N; ++i) cost += kept[i][s];
    if (cost < pick_cost) pick_cost = cost, m.slope = slopes[s], m.offset = offsets[s];
  }
  log += fmt("preselection: T1 %.0f, T2 %.0f, cut-off best x %.3f + %.0f\n", m.t1, m.t2, m.slope / 1000.0, m.offset);
  size_t survived = 0;
  for (size_t i = 0; i < N; ++i) survived += truth[i] >= 0 && truth[i] < cut_limit(best[i], m.slope, m.offset);
  return static_cast<double>(survived) / N;
}

std::vector<int32_t> tune_biases(const Gen6Model &m, const CalibrationSet &v, int32_t step, std::string &log) {
  constexpr int kBiasSteps = 24;
  constexpr int kBiasMinGain = 3;
  constexpr int kPasses = 4;
  EngineProbe p;
  open_probe(p, m, v);
  // Per sample the survivors in preselection order with their fine
  // distances before the biases.
  std::vector<std::vector<orec_survivor>> lists(v.size());
  parallel_for(v.size(), p.workers(), [&](size_t i, int w) {
    if (p.preselect(w, *v.glyph[i]) != 0) return;
    lists[i] = p.survivors(w);
    for (orec_survivor &e : lists[i]) e.distance = orec_unbiased_fine(p.recognizer(w), e.class_index);
  });
  std::vector<int32_t> b(m.n, 0), shift(m.n, 0);
  if (!m.bias.empty())
    for (int c = 0; c < m.n; ++c) b[c] = m.bias[c];
  std::vector<std::vector<size_t>> touched(m.n);
  for (size_t i = 0; i < v.size(); ++i)
    for (const orec_survivor &e : lists[i]) touched[e.class_index].push_back(i);
  auto biased = [](int32_t d, int32_t bias) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{d} + bias, 0, 32767));
  };
  auto right_answer = [&](size_t i, int win) { return win >= 0 && m.equiv[m.group[win]] == m.equiv[v.label[i]]; };
  // The engine's first result for sample i when class c has the bias
  // `value` and every other class its bias in b.
  std::vector<std::vector<orec_survivor>> scratch(static_cast<size_t>(p.workers()));
  auto engine_first = [&](size_t i, int c, int32_t value, int w) {
    std::vector<orec_survivor> &list = scratch[static_cast<size_t>(w)];
    list = lists[i];
    for (orec_survivor &e : list) e.distance = biased(e.distance, e.class_index == c ? value : b[e.class_index]);
    return orec_first_of(p.recognizer(w), list.data(), static_cast<int32_t>(list.size()));
  };
  // Per sample the class's own distance and the smallest biased distance of
  // the other candidates: a unique smallest distance comes first in any
  // ranking, so only equal distances need the engine's own ranking.
  struct Rivals {
    int32_t own = 0, least = INT32_MAX;
    int equals = 0, winner = -1;
  };
  for (int pass = 0; pass < kPasses; ++pass) {
    int moved = 0;
    for (int c = 0; c < m.n; ++c) {
      const std::vector<size_t> &samples = touched[c];
      std::vector<Rivals> rivals(samples.size());
      parallel_for(samples.size(), p.workers(), [&](size_t j, int) {
        Rivals &r = rivals[j];
        for (const orec_survivor &e : lists[samples[j]]) {
          if (e.class_index == c) {
            r.own = e.distance;
            continue;
          }
          const int32_t d = biased(e.distance, b[e.class_index]);
          if (d < r.least) r.least = d, r.winner = e.class_index, r.equals = 0;
          r.equals += d == r.least;
        }
      });
      const int32_t keep = b[c];
      std::vector<int32_t> values = {keep};
      for (int k = 1; k <= kBiasSteps; ++k)
        for (int sign : {-1, 1}) values.push_back(std::clamp(keep + sign * k * step, -16000, 16000));
      std::vector<int> right(values.size(), 0);
      parallel_for(values.size(), p.workers(), [&](size_t k, int w) {
        for (size_t j = 0; j < samples.size(); ++j) {
          const Rivals &r = rivals[j];
          const int32_t d = biased(r.own, values[k]);
          const int win = d < r.least ? c : d > r.least && r.equals == 1 ? r.winner : engine_first(samples[j], c, values[k], w);
          right[k] += right_answer(samples[j], win);
        }
      });
      const int base = right[0];
      int best = base;
      int32_t pick = keep;
      for (size_t j = 1; j < values.size(); ++j)
        if (right[j] > best) best = right[j], pick = values[j];
      if (best - base < kBiasMinGain) pick = keep;
      b[c] = pick;
      if (pick != keep) {
        shift[c] += pick - keep;
        ++moved;
      }
    }
    log += fmt("bias tuning pass %.0f: %.0f classes moved\n", pass + 1, moved);
    if (moved == 0) break;
  }
  return shift;
}

std::array<int32_t, 3> calibrate_score(std::vector<int32_t> d) {
  int32_t l0 = 1000, l1 = 8000;
  if (!d.empty()) {
    std::sort(d.begin(), d.end());
    double med = d[d.size() / 2], p90 = d[std::min(d.size() - 1, d.size() * 9 / 10)];
    l0 = static_cast<int32_t>(med);
    l1 = static_cast<int32_t>(std::min(32767.0, 10.0 * p90 - 9.0 * med));
    l1 = std::max(l1, l0 + std::max(100, l0));
    l1 = std::min(l1, 32767);
    if (l1 <= l0) l0 = l1 - 1;
  }
  std::array<int32_t, 3> line{};
  score_line(l0, l1, line);  // l1 <= 32767: always fits
  return line;
}

}  // namespace builder
