// Generation-6 training as a pipeline of stages: samples -> features
// (gen6_features) -> projection and class models (class_models) -> coarse
// stage (coarse_stage) -> calibration through the engine (calibration) ->
// sections of the file (gen6_model, bigram_table).
#include "train.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "ambiguity_groups.h"
#include "calibration.h"
#include "class_models.h"
#include "codeset.h"
#include "coarse_stage.h"
#include "feat/extractor.h"
#include "gen6_features.h"
#include "parallel.h"
#include "rec/distance.h"

namespace builder {
namespace {

// The neighbour lists' width for n classes.
int neighbour_width(int n) { return std::min(16, std::max(4, n / 8)); }

// The samples of `v` whose flag is set; all of them when no flag is.
CalibrationSet shaping_subset(const CalibrationSet &v, const std::vector<uint8_t> &shapes) {
  CalibrationSet out = v;
  out.glyph.clear();
  out.label.clear();
  for (size_t i = 0; i < v.size(); ++i)
    if (shapes[i]) out.glyph.push_back(v.glyph[i]), out.label.push_back(v.label[i]);
  return out.size() > 0 ? out : v;
}

bool train_gen6_stages(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                       const TrainOptions &opt, dicwriter::Gen6Base &out, std::string &error, TrainReport *report) {
  std::string tag = opt.numeral ? "BET" : opt.tag;
  if (!known_language(tag)) {
    error = "unknown language tag: " + opt.tag;
    return false;
  }
  if (opt.method != '!' && opt.method != '"') {
    error = "fine method must be '!' or '\"'";
    return false;
  }
  if (opt.expansion != 'A' && opt.expansion != 'B') {
    error = "expansion must be 'A' or 'B'";
    return false;
  }
  ofeat_extractor_fn fn = ofeat_select(opt.feature_type, opt.mesh, opt.mesh, 4, 0, nullptr);
  if ((opt.feature_type != 0 && opt.feature_type != 1) || !fn) {
    error = "no extractor of type " + std::to_string(opt.feature_type) + " for mesh " + std::to_string(opt.mesh);
    return false;
  }
  const int R = 4 * opt.mesh * opt.mesh;
  if (opt.proj_dim < 1 || opt.proj_dim > R) {
    error = "projected dimension must be 1.." + std::to_string(R);
    return false;
  }
  if (opt.axis_count < 0 || opt.axis_count > opt.proj_dim) {
    error = "axis count must be 0..projected dimension";
    return false;
  }
  if (!(opt.subclass_share > 0 && opt.subclass_share <= 0.5)) {
    error = "sub-class share must be above 0 and at most 0.5";
    return false;
  }
  if (!(opt.mask_trim >= 0 && opt.mask_trim < 0.5)) {
    error = "mask trim must be at least 0 and below 0.5";
    return false;
  }
  if (opt.threads < 0) {
    error = "thread count must be 0 (all processors) or more";
    return false;
  }
  const int threads = thread_count(opt.threads);
  auto done = [&](const char *stage) {
    if (opt.progress) opt.progress(stage);
  };
  // Characters: the training characters, sorted by code.
  std::map<uint16_t, uint32_t> by_code;
  for (const Sample &s : train) {
    uint16_t code = unicode_to_code(tag, s.codepoint);
    if (code == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", s.codepoint);
      error = std::string("character ") + hex + " has no code in language " + tag;
      return false;
    }
    by_code[code] = s.codepoint;
  }
  if (by_code.empty()) {
    error = "no training samples";
    return false;
  }
  if (by_code.size() > 32767) {
    error = "too many classes";
    return false;
  }
  std::vector<uint16_t> codes;
  std::map<uint32_t, int> class_of;
  for (const auto &kv : by_code) {
    class_of[kv.second] = static_cast<int>(codes.size());
    codes.push_back(kv.first);
  }
  const int n = static_cast<int>(codes.size());
  std::string log;
  std::vector<uint32_t> codepoints;
  for (uint16_t code : codes) codepoints.push_back(by_code[code]);
  std::vector<int> equiv;
  if (!read_groups(opt.groups_path, codepoints, equiv, error)) return false;

  // Samples -> features.
  orec_processor_check();  // the fast kernels for the builder's own distances
  CalibrationSet cal;
  std::vector<const Glyph *> train_glyphs;
  RawSet ts = extract_features(train, class_of, fn, R, threads, &train_glyphs);
  RawSet vs = extract_features(validation, class_of, fn, R, threads, &cal.glyph);
  if (ts.size() == 0) {
    error = "no training sample of a recognizable size (5..266 pixels)";
    return false;
  }
  log += fmt("samples: %.0f training, %.0f validation, %.0f classes\n", ts.size(), vs.size(), n);
  done("features");
  const bool calibrate_on_training = vs.size() == 0;
  cal.label = calibrate_on_training ? ts.label : vs.label;
  if (calibrate_on_training) cal.glyph = train_glyphs;
  cal.char_codes = codes;
  cal.tag = tag;
  cal.numeral = opt.numeral;
  cal.threads = threads;
  // The calibration samples that set the preselection (all but the
  // scan-like ones when those are kept out of it).
  const CalibrationSet pre = shaping_subset(cal, calibrate_on_training ? ts.shapes_preselection : vs.shapes_preselection);

  // Projection and class models.
  Gen6Model m;
  m.equiv = equiv;
  m.R = R;
  m.method = opt.method;
  m.expansion = opt.expansion;
  m.feature_type = opt.feature_type;
  m.mesh = opt.mesh;
  // The engine copies the raw vector instead of projecting it when P equals
  // R, so a trained projection needs P below R.
  m.P = std::min(opt.proj_dim, R - 1);
  m.K = std::min(opt.axis_count, m.P);
  const ClassFitOptions fit_options{opt.subclasses, opt.subclass_share, opt.lda_ridge, threads};
  ClassFit fit = fit_classes(m, ts, n, fit_options, log);
  const Projected &tp = fit.train;
  const std::vector<ClassStats> &st = fit.stats;
  double sigma2 = fit.sigma2;
  if (calibrate_on_training) log += "calibration on the training samples (no validation samples)\n";
  set_templates(m, st, sigma2, 0.0);
  done("class models");

  // Coarse stage and preselection: loosen the masks until the target
  // survival is within reach.
  double margin_share = 0.25;
  int margin_min = 200;
  for (int round = 0;; ++round) {
    set_coarse(m, tp, margin_share, margin_min, opt.mask_trim, ts.shapes_preselection);
    set_neighbours(m, tp, neighbour_width(m.n), threads);
    double survival = calibrate_preselection(m, pre, opt.survive, log);
    if (survival + 1e-12 >= opt.survive || round >= 4 || !m.coarse) break;
    margin_share *= 2;
    margin_min *= 2;
    log += fmt("masks loosened (survival %.4f): margin %.2f of the range, at least %.0f\n", survival, margin_share,
               margin_min);
  }

  done("preselection");

  // Calibration of the fine stage: keep the noise variance and bias factor
  // that give the best validation top-1 (the first of equals).
  Evaluation best_eval = evaluate(m, cal);
  double base_sigma2 = sigma2;
  for (double f : {0.5, 2.0, 4.0}) {
    set_templates(m, st, base_sigma2 * f, 0.0);
    Evaluation e = evaluate(m, cal);
    if (e.top1_groups > best_eval.top1_groups + 1e-12) best_eval = e, sigma2 = base_sigma2 * f;
  }
  double bias_factor = 0;
  for (double f : {0.5, 1.0}) {
    set_templates(m, st, sigma2, f);
    Evaluation e = evaluate(m, cal);
    if (e.top1_groups > best_eval.top1_groups + 1e-12) best_eval = e, bias_factor = f;
  }
  set_templates(m, st, sigma2, bias_factor);
  done("noise variance and bias factor");
  std::vector<int32_t> shift;  // tuned bias shifts per class
  auto add_shifts = [](Gen6Model &to, const std::vector<int32_t> &by) {
    if (to.bias.empty()) to.bias.assign(to.n, 0);
    for (int c = 0; c < to.n; ++c) to.bias[c] = static_cast<int16_t>(std::clamp(to.bias[c] + by[c], -32768, 32767));
  };
  int learned = 0;
  if (opt.learn_biases && !calibrate_on_training) {
    std::vector<int32_t> d = best_eval.correct_top1;
    int32_t step = 1;
    if (!d.empty()) {
      std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
      step = std::max(1, d[d.size() / 2] / 100);
    }
    shift = tune_biases(m, cal, step, log);
    add_shifts(m, shift);
    for (int32_t x : shift) learned += x != 0;
    double before = best_eval.top1_groups;
    best_eval = evaluate(m, cal);
    log += fmt("bias tuning: %.0f classes moved, steps of %.0f; top-1 in groups %.4f -> %.4f (on the tuning samples)\n",
               learned, step, before, best_eval.top1_groups);
    done("bias tuning");
  }
  if (opt.refit && !calibrate_on_training) {
    // The calibration fonts have done their part; their designs now join the
    // classes. The choices made on them (noise variance relative to the
    // minor eigenvalues, biases, mask margins, preselection thresholds)
    // carry over: the projection is scaled to the same distance units.
    RawSet all = ts;
    all.label.insert(all.label.end(), vs.label.begin(), vs.label.end());
    all.design.insert(all.design.end(), vs.design.begin(), vs.design.end());
    all.shapes_preselection.insert(all.shapes_preselection.end(), vs.shapes_preselection.begin(), vs.shapes_preselection.end());
    all.raw.insert(all.raw.end(), vs.raw.begin(), vs.raw.end());
    Gen6Model refit = m;
    ClassFit afit = fit_classes(refit, all, n, fit_options, log);
    set_templates(refit, afit.stats, afit.sigma2 * (sigma2 / fit.sigma2), bias_factor);
    if (!shift.empty()) {
      // The same classes again: the same shifts; otherwise each character's mean shift.
      std::vector<int32_t> by = shift;
      if (refit.group != m.group) {
        std::vector<double> sum(n, 0), cnt(n, 0);
        for (int c = 0; c < m.n; ++c) sum[m.group[c]] += shift[c], cnt[m.group[c]] += 1;
        by.assign(refit.n, 0);
        for (int c = 0; c < refit.n; ++c)
          by[c] = static_cast<int32_t>(std::lround(sum[refit.group[c]] / std::max(1.0, cnt[refit.group[c]])));
      }
      add_shifts(refit, by);
    }
    set_coarse(refit, afit.train, margin_share, margin_min, opt.mask_trim, all.shapes_preselection);
    set_neighbours(refit, afit.train, neighbour_width(refit.n), threads);
    sigma2 = afit.sigma2 * (sigma2 / fit.sigma2);
    m = std::move(refit);
    // The figures and the score calibration stay those measured on unseen
    // samples: the refitted model would look better on its own samples, and
    // scores calibrated there would fall to 0 on other fonts.
    log += fmt("refit on all samples: %.0f classes\n", m.n);
    done("refit");
  }
  log += std::string("fine: method ") + static_cast<char>(m.method) +
         fmt(", K %.0f, sigma2 %.1f, bias factor %.1f\n", m.K, sigma2, bias_factor);
  log += fmt("validation: top-1 %.4f, top-5 %.4f, survival %.4f, candidates %.1f\n", best_eval.top1, best_eval.top5,
             best_eval.survival, best_eval.candidates);
  log += fmt("validation: top-1 in ambiguity groups %.4f\n", best_eval.top1_groups);

  // Sections of the file.
  dicwriter::Gen6Base g = to_gen6(m, codes, tag, opt.numeral);
  if (!opt.bigram_words.empty()) {
    dicwriter::Bigram b;
    if (!build_bigrams(opt.bigram_words, tag, g.codes, b, error)) return false;
    g.bigram = b;
    log += fmt("bigram: %.0f pairs\n", b.pairs.size());
  }
  g.score = calibrate_score(best_eval.correct_top1);
  log += fmt("score: 10000 below %.0f, 0 above %.0f\n", (*g.score)[1] / 10000.0 - (*g.score)[2], (*g.score)[1] / 10000.0);
  out = std::move(g);
  if (report) {
    report->train_samples = ts.size();
    report->validation_samples = vs.size();
    report->classes = m.n;
    report->characters = n;
    report->proj_dim = m.P;
    report->top1 = best_eval.top1;
    report->top5 = best_eval.top5;
    report->top1_groups = best_eval.top1_groups;
    report->survival = best_eval.survival;
    report->mean_candidates = best_eval.candidates;
    report->t1 = m.t1;
    report->t2 = m.t2;
    report->slope = m.slope;
    report->offset = m.offset;
    report->bias_factor = bias_factor;
    report->learned_biases = learned;
    report->log = log;
  }
  return true;
}

}  // namespace

bool train_gen6(const std::vector<Sample> &train, const std::vector<Sample> &validation, const TrainOptions &opt,
                dicwriter::Gen6Base &out, std::string &error, TrainReport *report) {
  // A candidate dictionary the engine refuses, or exhausted memory, ends the
  // training with a message.
  try {
    return train_gen6_stages(train, validation, opt, out, error, report);
  } catch (const std::exception &e) {
    error = e.what();
    return false;
  }
}

}  // namespace builder
