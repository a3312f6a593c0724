/*
 * Runs the generation-6 trainer with its shape options pinned, then repacks the resulting model
 * field by field, turning the optional tables into sections.
 */
#include "train_gen4.h"

namespace builder {

bool train_gen4(const std::vector<Sample> &train, const std::vector<Sample> &validation, TrainOptions opt,
                dicwriter::Gen4Base &out, std::string &error, TrainReport *report) {
  // `opt` is a by-value copy, so these overrides replace whatever the caller set without changing
  // the caller's object.
  opt.method = '!';
  opt.feature_type = 0;
  opt.mesh = 4;
  opt.proj_dim = dicwriter::kGen34ProjDim;
  opt.axis_count = 4;
  opt.expansion = 'A';
  opt.numeral = false;
  dicwriter::Gen6Base m;
  if (!train_gen6(train, validation, opt, m, error, report)) return false;
  const size_t n = m.codes.size();
  if (!m.projection || m.projection->size() != size_t{dicwriter::kGen34RawDim} * dicwriter::kGen34RawDim ||
      m.templates.size() != n * dicwriter::kGen34TemplateValues) {
    error = "the trained model does not have the generation-4 shape";
    return false;
  }
  // Reset only after training and the shape check succeed, so a failed call leaves the caller's
  // `out` as it was.
  out = dicwriter::Gen4Base{};
  out.tag = opt.tag;
  out.codes = m.codes;
  out.projection = *m.projection;
  out.templates = m.templates;
  if (m.expansion && m.expansion->method == 'A' && m.expansion->width > 0) {
    out.width = m.expansion->width;
    out.neighbours = m.expansion->neighbours;
  }
  if (m.coarse) out.sections.push_back(dicwriter::gen4_coarse(m.coarse->thresholds, m.coarse->masks));
  if (m.biases) out.sections.push_back(dicwriter::gen4_biases(*m.biases));
  if (m.bigram) {
    // The loader multiplies the weights by 1.5; store two thirds of them.
    dicwriter::Bigram b = *m.bigram;
    // Multiplying before the integer division keeps precision, and the result rounds down: 100 is
    // stored as 66, and a weight of 1 becomes 0.
    for (auto &pair : b.pairs) pair.second = static_cast<uint16_t>(pair.second * 2 / 3);
    out.sections.push_back(dicwriter::gen4_bigram(b));
  }
  return true;
}

}  // namespace builder
