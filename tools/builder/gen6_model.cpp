/*
 * Flattens the trained arrays into the writer's model, class by class, and picks the expansion
 * fields that fit the method.
 */
#include "gen6_model.h"

namespace builder {

dicwriter::Gen6Base to_gen6(const Gen6Model &m, const std::vector<uint16_t> &char_codes, const std::string &tag,
                            bool numeral) {
  dicwriter::Gen6Base g;
  g.numeral = numeral;
  g.tag = tag;
  for (int c : m.group) g.codes.push_back(char_codes[static_cast<size_t>(c)]);
  g.raw_dim = m.R;
  g.proj_dim = m.P;
  g.feature_type = m.feature_type;
  g.mesh_w = g.mesh_h = m.mesh;
  g.directions = 4;
  g.reserved = 0;
  // The writer gets a square R x R matrix: the P trained rows, then zeros. With R = 4 and P = 2, 8
  // trained values are followed by 8 zeros.
  std::vector<int16_t> full(static_cast<size_t>(m.R) * m.R, 0);
  std::copy(m.matrix.begin(), m.matrix.end(), full.begin());
  g.projection = full;
  g.fine_method = m.method;
  g.axis_count = m.K;
  // Each class's record is contiguous: P reference values, K axes of P values, then K weights for
  // method '"' only.
  for (int c = 0; c < m.n; ++c) {
    auto ref = m.refs.begin() + static_cast<ptrdiff_t>(c) * m.P;
    g.templates.insert(g.templates.end(), ref, ref + m.P);
    auto ax = m.axes.begin() + static_cast<ptrdiff_t>(c) * m.K * m.P;
    g.templates.insert(g.templates.end(), ax, ax + static_cast<ptrdiff_t>(m.K) * m.P);
    if (m.method == '"') {
      auto w = m.weights.begin() + static_cast<ptrdiff_t>(c) * m.K;
      g.templates.insert(g.templates.end(), w, w + m.K);
    }
  }
  if (m.coarse) g.coarse = dicwriter::Coarse{m.thresholds, m.masks};
  dicwriter::Expansion ex;
  ex.method = m.expansion;
  ex.params = {m.t1, m.t2, m.slope, m.offset, 0};
  ex.width = m.W;
  // 'A' has W neighbours per class; otherwise the same array is a shared pool, addressed through
  // group sizes and starts.
  if (m.expansion == 'A') {
    ex.neighbours = m.neighbours;
  } else if (m.W > 0) {
    ex.group_sizes = m.group_sizes;
    ex.group_starts = m.group_starts;
    ex.group_members = m.neighbours;
  }
  g.expansion = ex;
  if (!m.bias.empty()) g.biases = m.bias;
  return g;
}

}  // namespace builder
