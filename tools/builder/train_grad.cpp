#include "train_grad.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>

#include "codeset.h"
#include "design_split.h"
#include "lda.h"
#include "score_line.h"
#include "parallel.h"
#include "dic/grad_copies.h"
#include "dic/grad_reader.h"
#include "grad/contour.h"
#include "grad/pipeline.h"
#include "rec/grad_method.h"
#include "rec/recognizer.h"

namespace builder {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr int kRaw = odic_grad_feature;       // 392
constexpr int kProj = odic_grad_projected;    // 128
constexpr int kPairs = odic_grad_eigenpairs;  // 20
constexpr int kPreselected = orec_grad_preselected;

// The pipeline projects its 392 values before it returns; the extractor
// reads them from the scratch block and ignores the projection.
const float kZeroProjection[odic_grad_projection_values] = {};
const uint8_t kNoneKept[odic_grad_feature] = {};  // zero columns are all finite

// Samples as 392-value rows with their class.
struct FeatureSet {
  std::vector<float> x;  // size() x kRaw
  std::vector<int> label;
  size_t size() const { return label.size(); }
  const float *row(size_t i) const { return x.data() + i * kRaw; }
};

// One class in the projected space.
struct ClassFit {
  VectorXd mean;      // kProj
  VectorXd eval;      // kProj, descending
  MatrixXd evec;      // kProj x kPairs, leading eigenvectors
  int count = 0;
};

struct Fit {
  std::vector<float> projection;  // kProj rows of kRaw values
  std::vector<ClassFit> classes;
  double minor = 1;  // mean over the classes of their minor eigenvalues
};

// Discriminant projection, then per class the mean and the eigenpairs of its
// covariance in the projected space.
Fit fit_model(const FeatureSet &s, const std::vector<int> &labels, int n, const GradOptions &opt) {
  const size_t N = s.size();
  const MatrixXd V = lda(
      labels,
      [&](size_t first, size_t rows) {
        MatrixXd B(static_cast<Eigen::Index>(rows), kRaw);
        for (size_t i = 0; i < rows; ++i)
          for (int j = 0; j < kRaw; ++j) B(static_cast<Eigen::Index>(i), j) = s.row(first + i)[j];
        return B;
      },
      n, kRaw, kProj, opt.ridge, opt.spread);

  Fit fit;
  fit.projection.assign(static_cast<size_t>(kProj) * kRaw, 0.0f);
  MatrixXd W(kProj, kRaw);
  for (int j = 0; j < kProj; ++j) {
    for (int i = 0; i < kRaw; ++i) {
      const float f = static_cast<float>(V(j, i));
      fit.projection[static_cast<size_t>(j) * kRaw + static_cast<size_t>(i)] = f;
      W(j, i) = f;  // the values the dictionary holds
    }
  }

  // Projected samples, grouped by class.
  std::vector<std::vector<size_t>> members(static_cast<size_t>(n));
  for (size_t i = 0; i < N; ++i) members[static_cast<size_t>(labels[i])].push_back(i);
  fit.classes.resize(static_cast<size_t>(n));
  std::vector<MatrixXd> covs(static_cast<size_t>(n));
  MatrixXd pooled = MatrixXd::Zero(kProj, kProj);
  double pooled_weight = 0;
  for (int c = 0; c < n; ++c) {
    const std::vector<size_t> &m = members[static_cast<size_t>(c)];
    ClassFit &cf = fit.classes[static_cast<size_t>(c)];
    cf.count = static_cast<int>(m.size());
    MatrixXd B(static_cast<Eigen::Index>(m.size()), kRaw);
    for (size_t i = 0; i < m.size(); ++i)
      for (int j = 0; j < kRaw; ++j) B(static_cast<Eigen::Index>(i), j) = s.row(m[i])[j];
    MatrixXd Z = B * W.transpose();
    cf.mean = m.empty() ? VectorXd::Zero(kProj) : VectorXd(Z.colwise().mean().transpose());
    if (m.size() < 2) continue;
    Z.rowwise() -= cf.mean.transpose();
    covs[static_cast<size_t>(c)] = Z.transpose() * Z / static_cast<double>(m.size() - 1);
    pooled += static_cast<double>(m.size() - 1) * covs[static_cast<size_t>(c)];
    pooled_weight += static_cast<double>(m.size() - 1);
  }
  if (pooled_weight > 0) pooled /= pooled_weight;
  double minor_sum = 0;
  int minor_classes = 0;
  for (int c = 0; c < n; ++c) {
    ClassFit &cf = fit.classes[static_cast<size_t>(c)];
    cf.eval = VectorXd::Zero(kProj);
    cf.evec = MatrixXd::Zero(kProj, kPairs);
    if (covs[static_cast<size_t>(c)].size() == 0) continue;
    // Shrunk toward the covariance pooled over all classes: the directions
    // in which the training fonts of one design happen to agree get some of
    // the variance that the fonts of the others show.
    MatrixXd cov = opt.pool > 0 ? MatrixXd((1 - opt.pool) * covs[static_cast<size_t>(c)] + opt.pool * pooled)
                                : covs[static_cast<size_t>(c)];
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(cov);
    cf.eval = es.eigenvalues().reverse().cwiseMax(0.0);
    for (int k = 0; k < kPairs; ++k) {
      VectorXd v = es.eigenvectors().col(kProj - 1 - k);
      fix_sign(v);
      cf.evec.col(k) = v;
    }
    minor_sum += cf.eval.tail(kProj - kPairs).mean();
    ++minor_classes;
  }
  if (minor_classes > 0 && minor_sum > 0) fit.minor = minor_sum / minor_classes;
  return fit;
}

// Classes of a sample set: one per design of each character.
struct Designs {
  std::vector<int> label;    // class of every sample
  std::vector<int> char_of;  // character of every class, ascending
  Fit fit;
};

// Fits the characters, splits each into designs in the characters'
// projected space, and fits the designs as classes.
Designs fit_designs(const FeatureSet &s, int characters, const GradOptions &opt) {
  Designs d;
  Fit by_char = fit_model(s, s.label, characters, opt);
  if (opt.subclasses <= 1) {
    d.label = s.label;
    d.char_of.resize(static_cast<size_t>(characters));
    std::iota(d.char_of.begin(), d.char_of.end(), 0);
    d.fit = std::move(by_char);
    return d;
  }
  std::vector<float> z(s.size() * kProj);
  for (size_t i = 0; i < s.size(); ++i) ograd_project(by_char.projection.data(), s.row(i), z.data() + i * kProj);
  MatrixXd Z(static_cast<Eigen::Index>(s.size()), kProj);
  for (size_t i = 0; i < s.size(); ++i)
    for (int j = 0; j < kProj; ++j) Z(static_cast<Eigen::Index>(i), j) = z[i * kProj + static_cast<size_t>(j)];
  d.label = split_designs(s.label, Z, characters, opt.subclasses, opt.subclass_share, d.char_of);
  d.fit = fit_model(s, d.label, static_cast<int>(d.char_of.size()), opt);
  return d;
}

// The class log-determinant term of a modified quadratic discriminant,
// relative to the residual variance: sum of ln(lambda / delta) over the
// eigenvalues above delta.
double log_det_term(const ClassFit &c, double delta) {
  double l = 0;
  for (int k = 0; k < kPairs; ++k)
    if (c.eval(k) > delta) l += std::log(c.eval(k) / delta);
  return l;
}

// The dictionary model of a fit with a residual variance factor and a bias
// factor. Scores are set later.
dicwriter::GradBase make_model(const Fit &fit, const std::vector<uint16_t> &codes, double residual_factor,
                               double bias_factor, int generation) {
  dicwriter::GradBase m;
  m.generation = generation;
  m.codes = codes;
  m.projection = fit.projection;
  const double delta = residual_factor * fit.minor;
  m.sigma = delta;
  // Near its own mean, 1377 ln(1 + Q) changes by 1377 / (1 + kProj) per unit
  // of the quadratic form Q; the bias is the log-determinant in those units.
  const double unit = 1377.0 / (1.0 + kProj);
  std::vector<double> bias(codes.size());
  for (size_t c = 0; c < codes.size(); ++c) bias[c] = bias_factor * unit * log_det_term(fit.classes[c], delta);
  const double lowest = bias.empty() ? 0.0 : *std::min_element(bias.begin(), bias.end());
  m.classes.resize(codes.size());
  for (size_t c = 0; c < codes.size(); ++c) {
    const ClassFit &cf = fit.classes[c];
    dicwriter::GradClass &k = m.classes[c];
    k.mean.resize(kProj);
    double norm = 0;
    for (int i = 0; i < kProj; ++i) {
      k.mean[static_cast<size_t>(i)] = static_cast<float>(cf.mean(i));
      norm += double{k.mean[static_cast<size_t>(i)]} * double{k.mean[static_cast<size_t>(i)]};
    }
    // The linear preselection then ranks by Euclidean distance to the means.
    k.first = -0.5 * norm;
    k.vectors.resize(static_cast<size_t>(kPairs) * kProj);
    for (int e = 0; e < kPairs; ++e) {
      // Shrunk weights below 1 keep s - A positive: ||d||^2 minus less than
      // the whole of its part along orthonormal axes.
      const double lambda = cf.eval(e);
      k.weights[static_cast<size_t>(e)] = lambda > delta ? 1.0 - delta / lambda : 0.0;
      for (int i = 0; i < kProj; ++i)
        k.vectors[static_cast<size_t>(e) * kProj + static_cast<size_t>(i)] = static_cast<float>(cf.evec(i, e));
    }
    // Biases from 0 up, so that no distance goes below 0.
    k.second = bias[c] - lowest;
  }
  return m;
}

void put_f64(uint8_t *p, double v) { std::memcpy(p, &v, sizeof v); }
void put_f32(uint8_t *p, float v) { std::memcpy(p, &v, sizeof v); }

// The class records and their eigenvectors as the engine keeps them in memory.
struct EngineClasses {
  std::vector<uint8_t> records;
  std::vector<float> eigen;
};

EngineClasses engine_classes(const dicwriter::GradBase &m) {
  EngineClasses r{std::vector<uint8_t>(m.classes.size() * odic_grad_record_size, 0),
                  std::vector<float>(m.classes.size() * odic_grad_eigen_values)};
  for (size_t c = 0; c < m.classes.size(); ++c) {
    uint8_t *rec = r.records.data() + c * odic_grad_record_size;
    const dicwriter::GradClass &k = m.classes[c];
    put_f64(rec + odic_grad_first_at, k.first);
    put_f64(rec + odic_grad_second_at, k.second);
    for (int i = 0; i < kProj; ++i) put_f32(rec + odic_grad_mean_at + 4 * static_cast<size_t>(i), k.mean[static_cast<size_t>(i)]);
    for (int e = 0; e < kPairs; ++e) {
      put_f64(rec + odic_grad_weights_at + 8 * static_cast<size_t>(e), k.weights[static_cast<size_t>(e)]);
      odic_grad_set_eigenvector(r.eigen.data() + c * odic_grad_eigen_values, e,
                                k.vectors.data() + static_cast<size_t>(e) * kProj);
    }
  }
  return r;
}

// A distance as the engine stores it in a candidate: truncated, 16 bits,
// the largest value for the worst.
uint32_t distance16(double d) {
  if (!(d > -2147483648.0 && d < 2147483648.0)) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(d)));
}

struct Evaluation {
  size_t samples = 0, top1 = 0, top5 = 0, survived = 0;
  std::vector<uint32_t> correct;    // top-1 distance of the correctly recognized samples
  std::vector<uint32_t> runner_up;  // their second distance
};

// Recognizes the samples the way the engine does: engine projection, linear
// preselection of the best 15, engine quadratic distances.
Evaluation evaluate(const dicwriter::GradBase &m, const std::vector<int> &char_of, const FeatureSet &s,
                    int threads) {
  const EngineClasses engine = engine_classes(m);
  const size_t n = m.classes.size();
  struct Outcome {
    bool survived = false, top1 = false, top5 = false, second = false;
    uint32_t correct = 0, runner_up = 0;
  };
  std::vector<Outcome> out(s.size());
  std::vector<std::vector<float>> zs(static_cast<size_t>(threads), std::vector<float>(kProj));
  std::vector<std::vector<std::pair<double, size_t>>> linears(static_cast<size_t>(threads),
                                                               std::vector<std::pair<double, size_t>>(n));
  parallel_for(s.size(), threads, [&](size_t i, int w) {
    std::vector<float> &z = zs[static_cast<size_t>(w)];
    std::vector<std::pair<double, size_t>> &linear = linears[static_cast<size_t>(w)];
    Outcome &o = out[i];
    ograd_project(m.projection.data(), s.row(i), z.data());
    for (size_t c = 0; c < n; ++c) {
      double score = m.classes[c].first;
      for (int j = 0; j < kProj; ++j) score += double{z[static_cast<size_t>(j)]} * double{m.classes[c].mean[static_cast<size_t>(j)]};
      linear[c] = {-score, c};
    }
    const size_t k = std::min<size_t>(n, kPreselected);
    std::partial_sort(linear.begin(), linear.begin() + static_cast<std::ptrdiff_t>(k), linear.end());
    const size_t truth = static_cast<size_t>(s.label[i]);
    std::vector<std::pair<uint32_t, size_t>> fine;
    for (size_t t = 0; t < k; ++t) {
      const size_t c = linear[t].second;
      if (static_cast<size_t>(char_of[c]) == truth) o.survived = true;
      fine.push_back({distance16(orec_grad_distance(z.data(), engine.records.data() + c * odic_grad_record_size,
                                                           engine.eigen.data() + c * odic_grad_eigen_values, m.sigma)), c});
    }
    std::sort(fine.begin(), fine.end());
    // Characters in order of their best class, as the command lists them.
    std::vector<size_t> order;
    std::vector<uint32_t> best;
    for (const auto &[dist, c] : fine) {
      const size_t ch = static_cast<size_t>(char_of[c]);
      if (std::find(order.begin(), order.end(), ch) != order.end()) continue;
      order.push_back(ch);
      best.push_back(dist);
    }
    for (size_t t = 0; t < order.size() && t < 5; ++t)
      if (order[t] == truth) o.top5 = true;
    if (!order.empty() && order[0] == truth) {
      o.top1 = true;
      o.correct = best[0];
      o.second = order.size() > 1;
      if (o.second) o.runner_up = best[1];
    }
  });
  Evaluation ev;
  ev.samples = s.size();
  for (const Outcome &o : out) {
    ev.survived += o.survived;
    ev.top5 += o.top5;
    if (!o.top1) continue;
    ++ev.top1;
    ev.correct.push_back(o.correct);
    if (o.second) ev.runner_up.push_back(o.runner_up);
  }
  return ev;
}

double share(size_t part, size_t whole) { return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

uint32_t percentile(std::vector<uint32_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

// The features of the usable samples, in sample order, with one extractor
// per thread.
bool features_of(const std::vector<Sample> &samples, const std::map<uint32_t, int> &class_of,
                 std::vector<GradExtractor> &ex, FeatureSet &out) {
  std::vector<int> label(samples.size(), -1);
  std::vector<float> x(samples.size() * kRaw);
  parallel_for(samples.size(), static_cast<int>(ex.size()), [&](size_t i, int w) {
    const Sample &s = samples[i];
    auto it = class_of.find(s.codepoint);
    if (it == class_of.end() || !recognizable_size(s.glyph) ||
        !ex[static_cast<size_t>(w)].extract(s.glyph, &x[i * kRaw]))
      return;
    label[i] = it->second;
  });
  out.x.reserve(samples.size() * kRaw);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (label[i] < 0) continue;
    out.x.insert(out.x.end(), x.begin() + static_cast<std::ptrdiff_t>(i * kRaw),
                 x.begin() + static_cast<std::ptrdiff_t>((i + 1) * kRaw));
    out.label.push_back(label[i]);
  }
  return out.size() > 0;
}

}  // namespace

GradExtractor::GradExtractor() : rec_(std::make_unique<orec_t>()) {
  if (!ograd_prepare(*rec_, kZeroProjection, kNoneKept)) rec_.reset();
}

GradExtractor::~GradExtractor() = default;

bool GradExtractor::ok() const { return rec_ != nullptr; }

bool GradExtractor::extract(const Glyph &g, float *out) {
  if (!rec_ || g.empty()) return false;
  const orec_image_t image = g.image();
  const orec_rect_t rect{0, 0, g.width, g.height};
  if (ograd_extract(6, rec_.get(), &image, &rect) != 0) return false;
  std::memcpy(out, ograd_region_of(rec_->grad_scratch.data(), ograd_features), sizeof(float) * kRaw);
  return true;
}

bool train_grad(const std::vector<Sample> &train, const std::vector<Sample> &validation, const GradOptions &opt,
                dicwriter::GradBase &out, std::string &error, GradReport *report) {
  if (!known_language(opt.tag)) return error = "unknown language tag " + opt.tag, false;
  if (opt.generation != 2 && opt.generation != 6) return error = "the generation must be 2 or 6", false;
  if (!(opt.ridge >= 0) || !(opt.spread >= 0) || opt.residual_factors.empty() || opt.bias_factors.empty())
    return error = "bad regularization options", false;
  for (double f : opt.residual_factors)
    if (!(f > 0)) return error = "residual factors must be positive", false;
  if (!(opt.pool >= 0 && opt.pool <= 1)) return error = "the pooled share must lie in 0..1", false;

  // Classes: the distinct characters of the training samples, by code.
  std::map<uint16_t, uint32_t> by_code;
  for (const Sample &s : train) {
    const uint16_t code = unicode_to_code(opt.tag, s.codepoint);
    if (code == 0) {
      std::ostringstream m;
      m << "U+" << std::hex << std::uppercase << s.codepoint << " has no code in " << opt.tag;
      return error = m.str(), false;
    }
    by_code[code] = s.codepoint;
  }
  if (by_code.size() > static_cast<size_t>(odic_max_classes)) return error = "too many classes", false;
  std::vector<uint16_t> codes;
  std::map<uint32_t, int> class_of;
  for (const auto &[code, cp] : by_code) {
    class_of[cp] = static_cast<int>(codes.size());
    codes.push_back(code);
  }
  const int n = static_cast<int>(codes.size());

  const int threads = thread_count(opt.threads);
  std::vector<GradExtractor> ex(static_cast<size_t>(threads));
  for (const GradExtractor &e : ex)
    if (!e.ok()) return error = "out of memory", false;
  FeatureSet fit_set, check_set;
  if (!features_of(train, class_of, ex, fit_set)) return error = "no usable training samples", false;
  features_of(validation, class_of, ex, check_set);
  const bool own_check = check_set.size() == 0;
  const FeatureSet &check = own_check ? fit_set : check_set;

  std::ostringstream log;
  log << "gradient: " << n << " classes, " << fit_set.size() << " samples to fit, " << check.size()
      << (own_check ? " (the same) samples" : " samples") << " to choose on\n";

  auto class_codes = [&](const Designs &d) {
    std::vector<uint16_t> c;
    for (int ch : d.char_of) c.push_back(codes[static_cast<size_t>(ch)]);
    return c;
  };
  Designs designs = fit_designs(fit_set, n, opt);
  if (designs.char_of.size() > static_cast<size_t>(odic_max_classes)) return error = "too many classes", false;
  log << "gradient: " << designs.char_of.size() << " classes for the designs; mean minor eigenvalue "
      << designs.fit.minor << "\n";

  // Residual variance and bias strength: the best top-1 on the check
  // samples; the first of equal figures wins.
  double best_residual = opt.residual_factors[0], best_bias = opt.bias_factors[0];
  Evaluation best;
  bool have_best = false;
  for (double rf : opt.residual_factors) {
    for (double bf : opt.bias_factors) {
      Evaluation ev =
          evaluate(make_model(designs.fit, class_codes(designs), rf, bf, opt.generation), designs.char_of, check, threads);
      log << "gradient: residual x" << rf << ", bias x" << bf << ": top-1 " << 100 * share(ev.top1, ev.samples)
          << " %\n";
      if (!have_best || ev.top1 > best.top1) {
        best = std::move(ev);
        best_residual = rf;
        best_bias = bf;
        have_best = true;
      }
    }
  }
  const double survival = share(best.survived, best.samples);
  log << "gradient: chose residual x" << best_residual << ", bias x" << best_bias << "; top-1 "
      << 100 * share(best.top1, best.samples) << " %, top-5 " << 100 * share(best.top5, best.samples)
      << " %, preselection keeps the true class for " << 100 * survival << " %\n";
  {
    const Evaluation own =
        evaluate(make_model(designs.fit, class_codes(designs), best_residual, best_bias, opt.generation),
                 designs.char_of, fit_set, threads);
    log << "gradient: top-1 on the fitted samples " << 100 * share(own.top1, own.samples) << " %\n";
  }
  if (survival < opt.survive)
    log << "gradient: warning: the preselection keeps fewer than " << 100 * opt.survive << " % of the true classes\n";

  // Score line from the distances of the correct results: full score up to
  // their 10th percentile, none from the median runner-up distance on.
  const double full = percentile(best.correct, 0.10);
  const double zero = best.runner_up.empty() ? full + 4000 : std::max<double>(percentile(best.runner_up, 0.5), full + 8);
  std::array<int32_t, 3> line{};
  if (opt.generation == 6 && !score_line(static_cast<int64_t>(full), static_cast<int64_t>(zero), line))
    return error = "the distances fit no score line", false;

  if (opt.refit && !own_check) {
    FeatureSet all = fit_set;
    all.x.insert(all.x.end(), check_set.x.begin(), check_set.x.end());
    all.label.insert(all.label.end(), check_set.label.begin(), check_set.label.end());
    designs = fit_designs(all, n, opt);
    log << "gradient: fitted again on " << all.size() << " samples, " << designs.char_of.size() << " classes\n";
  }
  if (designs.char_of.size() > static_cast<size_t>(odic_max_classes)) return error = "too many classes", false;
  out = make_model(designs.fit, class_codes(designs), best_residual, best_bias, opt.generation);
  out.trailer = true;
  out.score_code = 'p';
  out.score = line;
  log << "gradient: sigma " << out.sigma;
  if (opt.generation == 6)
    log << ", score line (" << line[0] << ", " << line[1] << ", " << line[2] << "): 10000 up to " << full
        << ", 0 from " << zero;
  log << "\n";

  if (report) {
    report->train_samples = fit_set.size();
    report->validation_samples = own_check ? 0 : check_set.size();
    report->classes = static_cast<int>(designs.char_of.size());
    report->characters = n;
    report->top1 = share(best.top1, best.samples);
    report->top5 = share(best.top5, best.samples);
    report->survival = survival;
    report->residual_factor = best_residual;
    report->bias_factor = best_bias;
    report->sigma = out.sigma;
    report->score_a = line[0];
    report->score_b = line[1];
    report->score_c = line[2];
    report->full_distance = full;
    report->zero_distance = zero;
    report->log = log.str();
  }
  return true;
}

}  // namespace builder
