// tarnwick read: the text of one printed line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>

#include "builtin_digits.h"
#include "cli_common.h"
#include "dic/base.h"
#include "read_cjk.h"
#include "segment.h"

namespace cli {
namespace {

constexpr int kCandidates = 8;  // distinct characters kept per box

struct Result {
  uint16_t codes[kCandidates] = {};
  uint16_t scores[kCandidates] = {};
  int32_t count = 0;
};

// Where a character sits relative to the line: what a glyph normalized to its
// box no longer shows, and what tells 'o' from 'O' or '-' from '_'.
enum class Place { tall, short_, high, mid, low };

Place observed_place(const orec_rect_t &box, const LineMetrics &m) {
  double ascent = std::max(1, m.baseline - m.top);
  double top = (m.baseline - box.y) / ascent;
  double bottom = (m.baseline - (box.y + box.height - 1)) / ascent;
  if (bottom > 0.45) return Place::high;
  if (top < 0.35) return Place::low;
  if (top < 0.75 && bottom > 0.15) return Place::mid;
  if (top < 0.8) return Place::short_;
  return Place::tall;
}

Place expected_place(uint32_t cp) {
  switch (cp) {
  case '\'': case '`': case '"': case '^': return Place::high;
  case '_': case ',': case '.': return Place::low;
  case '-': case '~': case '=': case '+': return Place::mid;
  default: break;
  }
  if (cp < 0x80 && std::string("acegmnopqrsuvwxyz").find(static_cast<char>(cp)) != std::string::npos)
    return Place::short_;
  return Place::tall;
}

// Among the candidates of the best one's ambiguity group, prefers the first
// whose place in the line matches the box.
void settle_by_place(Result &r, const orec_rect_t &box, const LineMetrics &m,
                     const AmbiguityGroups &groups, int32_t language) {
  if (r.count < 2) return;
  uint32_t best = code_to_unicode(r.codes[0], language);
  if (groups.group_of(best) < 0) return;
  Place seen = observed_place(box, m);
  if (expected_place(best) == seen) return;
  for (int32_t i = 1; i < r.count; ++i) {
    uint32_t cp = code_to_unicode(r.codes[i], language);
    if (groups.same(best, cp) && expected_place(cp) == seen) {
      std::swap(r.codes[0], r.codes[i]);
      std::swap(r.scores[0], r.scores[i]);
      return;
    }
  }
}

// Recognizes one box, each character once however many designs the
// dictionary holds of it; marks below 5 x 5 pixels are enlarged first, since
// the engine refuses them.
int32_t recognize_box(orec_t *rec, const odic_base_t &base, const Bitmap &bm,
                      const orec_rect_t &box, Result &r) {
  orec_image_t image = bm.image();
  int32_t st = recognize_rect(rec, base, image, box, r.codes, r.scores, 0, nullptr, kCandidates);
  if (st == OREC_ERR_RECT_TOO_SMALL) {
    int32_t k = (5 + std::max(box.width, box.height) - 1) / std::max(box.width, box.height);
    Bitmap big = Bitmap::blank(box.width * k, box.height * k);
    for (int32_t y = 0; y < big.height; ++y)
      for (int32_t x = 0; x < big.width; ++x)
        if (bm.get(box.x + x / k, box.y + y / k)) big.set(x, y);
    image = big.image();
    st = recognize_rect(rec, base, image, {0, 0, big.width, big.height}, r.codes, r.scores, 0,
                        nullptr, kCandidates);
  }
  r.count = 0;
  if (st == 0)
    while (r.count < kCandidates && r.codes[r.count] != 0) ++r.count;
  return st;
}

void run(const std::string &dict, const std::string &path) {
  Bitmap bm = read_bitmap(path);
  long ink = builder::ink_count(bm);
  if (ink == 0) throw Error(path + ": the image is empty (no ink)");
  if (ink == static_cast<long>(bm.width) * bm.height)
    throw Error(path + ": the image is all black");

  std::string dict_path = resolve_dictionary(dict);
  BasePtr base = load_base(dict_path);
  RecPtr rec = make_recognizer(base.get(), nullptr, dict_path);
  const int32_t language = base->language;
  if (language >= 0 && language <= 2) {
    // Japanese and Chinese lines: square cells instead of word shapes.
    std::cout << read_cjk_text(rec.get(), *base, bm) << "\n";
    return;
  }
  const bool bigrams = base->frequency_code == 0x61 && !base->freq_pairs.empty();
  AmbiguityGroups groups = default_ambiguity_groups();

  LineMetrics metrics;
  std::vector<LineChar> chars = segment_line(bm, &metrics);
  std::vector<Result> results(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    int32_t st = recognize_box(rec.get(), *base, bm, chars[i].box, results[i]);
    if (st != 0 && st != OREC_MORE_ERR_NO_RESULT && st != OREC_ERR_RECT_TOO_LARGE)
      throw Error(status_text(path, st));
  }
  // Re-rank with the neighbours' best codes of the first pass; a word gap
  // means no neighbour.
  if (bigrams) {
    std::vector<uint16_t> best(chars.size(), 0);
    for (size_t i = 0; i < chars.size(); ++i)
      if (results[i].count > 0) best[i] = results[i].codes[0];
    for (size_t i = 0; i < chars.size(); ++i) {
      if (results[i].count == 0) continue;
      int32_t prev = i > 0 && !chars[i - 1].space_after ? best[i - 1] : 0;
      int32_t next = i + 1 < chars.size() && !chars[i].space_after ? best[i + 1] : 0;
      int32_t st = orec_freq2(rec.get(), results[i].codes, results[i].scores, results[i].count,
                              prev, next);
      if (st != 0 && st != OREC_FREQ2_ERR_NO_TABLES) throw Error(status_text(path, st));
    }
  }
  std::string text;
  for (size_t i = 0; i < chars.size(); ++i) {
    Result &r = results[i];
    if (r.count == 0) {
      text += "?";
    } else {
      settle_by_place(r, chars[i].box, metrics, groups, language);
      uint32_t cp = code_to_unicode(r.codes[0], language);
      text += cp != 0 ? utf8(cp) : "?";
    }
    if (chars[i].space_after) text += " ";
  }
  std::cout << text << "\n";
}

}  // namespace

void add_read_command(CLI::App &app) {
  auto dict = std::make_shared<std::string>("ascii");
  auto image = std::make_shared<std::string>();
  auto *cmd = app.add_subcommand("read", "Read one printed line of text from an image");
  cmd->add_option("-d,--dict", *dict, "Base dictionary file or default name")
      ->capture_default_str();
  cmd->add_option("IMAGE", *image, "PBM or PNG image of one line")->required();
  cmd->callback([dict, image] { run(*dict, *image); });
}

}  // namespace cli
