// tarnwick eval: accuracy of a dictionary on labelled samples.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "builtin_digits.h"
#include "cli_common.h"
#include "progress.h"
#include "read/batch.h"
#include "samples.h"

namespace cli {
namespace {

// Measures a dictionary against labelled samples and prints the figures. run loads all label
// lists, opens the dictionary and recognizes the samples in batches into a result vector with the
// same indices. Only then does a single thread walk samples and results together, filling the
// totals, the tallies per source and the confusion counts. With the two passes apart the counters
// need no locks, and the reported speed covers recognition alone.
struct EvalOptions {
  std::string dict = "ascii";
  bool digits = false;
  std::string groups;
  std::vector<std::string> lists;
  int confusions = 10;
  bool by_source = false;
  int threads = 1;
};

// Glyphs recognized between two updates of the progress bar.
constexpr size_t kBatch = 2048;

// For one sample the hits nest: top1 implies top5, which implies top10. The group counters include
// exact hits, since a character is always the same as itself. Failed samples stay in samples and
// so lower every percentage.
struct Tally {
  long samples = 0, top1 = 0, top5 = 0, top10 = 0, top1_groups = 0, top5_groups = 0, failed = 0;
  void add(const Tally &t) {
    samples += t.samples;
    top1 += t.top1;
    top5 += t.top5;
    top10 += t.top10;
    top1_groups += t.top1_groups;
    top5_groups += t.top5_groups;
    failed += t.failed;
  }
};

double percent(long part, long whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// The look-alike groups for a dictionary: the file given, else the shipped
// file for its script (CJK groups for JA, CN_S and CN_T).
AmbiguityGroups groups_for(const EvalOptions &o, int32_t language) {
  // A file named by the user must be readable or the command ends. A missing shipped file only
  // gives empty groups, and the figures modulo groups then equal the plain ones.
  if (!o.groups.empty()) return read_ambiguity_groups(o.groups);
  const std::string script = language_name(language);
  const bool cjk = script == "JA" || script == "CN_S" || script == "CN_T";
  if (!cjk) return default_ambiguity_groups();
  const std::string dir = data_dir();
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::path(dir) / "cjk-ambiguity-groups.txt";
  if (dir.empty() || !std::filesystem::is_regular_file(file, ec)) return {};
  if (verbose()) std::fprintf(stderr, "eval: look-alike groups from %s\n", file.string().c_str());
  return read_ambiguity_groups(file.string());
}

void run(const EvalOptions &o) {
  std::vector<builder::Sample> samples;
  for (const std::string &list : o.lists) {
    std::string error;
    if (!builder::read_labelled(list, samples, error)) throw Error(error);
  }
  if (samples.empty()) throw Error("eval: the label lists hold no samples");
  const std::string dict_path = o.digits ? std::string("built-in digits") : resolve_dictionary(o.dict);
  BasePtr base = o.digits ? load_builtin_digits() : load_base(dict_path);
  const int32_t language = code_language(*base);
  // The pool gets a bare pointer, so base is declared before it and is destroyed after it.
  reading::BatchRecognizer pool(base.get(), nullptr, false, dict_path);
  const AmbiguityGroups groups = groups_for(o, language);

  // Recognition first, in batches over the pool's threads; then the tally.
  Progress bar("eval", samples.size());
  // Sized in full before recognition starts: each task writes only its own element, and the vector
  // never moves while threads are using it.
  std::vector<reading::BatchResult> results(samples.size());
  std::chrono::duration<double> busy{0};
  for (size_t first = 0; first < samples.size(); first += kBatch) {
    // The last batch takes what is left: 5000 samples run as 2048, 2048 and 904.
    const size_t n = std::min(kBatch, samples.size() - first);
    auto t0 = std::chrono::steady_clock::now();
    // The samples are recognized where they lie, not copied for the pool.
    pool.for_each(n, o.threads, [&](reading::GlyphRecognizer &rec, size_t i) {
      reading::BatchResult &r = results[first + i];
      r.status = pool.recognize_one(rec, samples[first + i].glyph, nullptr, 10, r.candidates);
    });
    // Elapsed time around the pool call, not the sum over threads; drawing the progress bar and
    // reading the labels stay outside it.
    busy += std::chrono::steady_clock::now() - t0;
    bar.update(first + n);
  }
  bar.finish();

  std::map<std::string, Tally> per_source;
  std::map<std::pair<uint32_t, uint32_t>, long> confusions;
  Tally all;
  for (size_t i = 0; i < samples.size(); ++i) {
    const builder::Sample &l = samples[i];
    const int32_t st = results[i].status;
    // The zeros matter: code 0 ends the candidate list in the loop below and stands for no answer
    // in the verbose line.
    uint16_t codes[10] = {};
    for (size_t k = 0; k < results[i].candidates.size() && k < 10; ++k)
      codes[k] = results[i].candidates[k].code;
    Tally t;
    t.samples = 1;
    if (st != 0) {
      t.failed = 1;
    } else {
      // The rank decides which counters are set. A truth found at k = 3 counts for top-5 and
      // top-10 but not top-1; one at k = 7 counts for top-10 only.
      for (int k = 0; k < 10 && codes[k] != 0; ++k) {
        uint32_t cp = code_to_unicode(codes[k], language);
        if (cp == l.codepoint) {
          t.top10 = 1;
          if (k < 5) t.top5 = 1;
          if (k == 0) t.top1 = 1;
        }
        if (k < 5 && groups.same(cp, l.codepoint)) {
          t.top5_groups = 1;
          if (k == 0) t.top1_groups = 1;
        }
      }
      // Failed samples do not get here and appear only under "no result". An answer from the
      // truth's own group still counts as a confusion and is marked as such in the list.
      if (!t.top1) ++confusions[{l.codepoint, code_to_unicode(codes[0], language)}];
    }
    // The strings behind the c_str() calls are temporaries that live until the end of the fprintf
    // statement, so the pointers must not be stored for later.
    if (verbose() && !t.top1)
      std::fprintf(stderr, "%s: %s read as %s\n", l.source.empty() ? "-" : l.source.c_str(),
                   utf8(l.codepoint).c_str(),
                   t.failed ? "nothing (failed)"
                   : codes[0] ? utf8(code_to_unicode(codes[0], language)).c_str()
                              : "nothing");
    all.add(t);
    per_source[l.source].add(t);
  }

  auto line = [](const char *name, long part, long whole) {
    std::printf("%-28s %7.2f %%  (%ld of %ld)\n", name, percent(part, whole), part, whole);
  };
  std::printf("dictionary:                  %s\n", dict_path.c_str());
  std::printf("samples:                     %ld\n", all.samples);
  line("top-1:", all.top1, all.samples);
  line("top-5:", all.top5, all.samples);
  line("top-10:", all.top10, all.samples);
  line("top-1 modulo groups:", all.top1_groups, all.samples);
  line("top-5 modulo groups:", all.top5_groups, all.samples);
  if (all.failed) std::printf("%-28s %ld\n", "no result:", all.failed);
  std::printf("characters per second:       %.0f%s\n",
              busy.count() > 0 ? static_cast<double>(all.samples) / busy.count() : 0.0,
              o.threads == 1 ? "" : " (all threads)");
  // With a single source the table would only repeat the totals above.
  if (o.by_source && per_source.size() > 1) {
    std::printf("\n%-32s %8s %8s %8s %8s\n", "source", "samples", "top-1", "top-5", "grp-1");
    for (const auto &[name, t] : per_source)
      std::printf("%-32s %8ld %7.2f%% %7.2f%% %7.2f%%\n", name.empty() ? "-" : name.c_str(),
                  t.samples, percent(t.top1, t.samples), percent(t.top5, t.samples),
                  percent(t.top1_groups, t.samples));
  }
  if (o.confusions > 0 && !confusions.empty()) {
    // The map is ordered by character pair, so the entries are copied with the count in front and
    // sorted by it. Ties fall back to the pair, which keeps the output the same from run to run.
    std::vector<std::pair<long, std::pair<uint32_t, uint32_t>>> sorted;
    for (const auto &[pair, n] : confusions) sorted.push_back({n, pair});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::printf("\nmost frequent confusions (truth -> answer, count):\n");
    for (size_t i = 0; i < sorted.size() && i < static_cast<size_t>(o.confusions); ++i) {
      auto [truth, answer] = sorted[i].second;
      std::printf("  %s -> %s  %ld%s\n", utf8(truth).c_str(),
                  answer ? utf8(answer).c_str() : "(none)", sorted[i].first,
                  groups.same(truth, answer) ? "  (same group)" : "");
    }
  }
}

}  // namespace

void add_eval_command(CLI::App &app) {
  // The options refer to fields of this object and the callback shares its ownership, so it still
  // exists when parsing fills it and run reads it.
  auto o = std::make_shared<EvalOptions>();
  auto *cmd = app.add_subcommand("eval", "Measure accuracy on labelled sample images");
  cmd->add_option("-d,--dict", o->dict, "Base dictionary file or default name")
      ->capture_default_str();
  cmd->add_flag("--digits", o->digits,
                "Use the built-in numeral dictionary (digits 0-9, no file needed) instead of -d");
  cmd->add_option("--groups", o->groups,
                  "Ambiguity groups (default: the shipped file for the dictionary's script)");
  cmd->add_option("--confusions", o->confusions, "How many confusions to list")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_flag("--by-font", o->by_source, "Figures per font (the fourth label column)");
  cmd->add_option("--threads", o->threads, "Recognizer threads (0: one per core)")
      ->capture_default_str()
      ->check(CLI::Range(0, 256));
  cmd->add_option("LABELS", o->lists, "Label lists (TSV: path, character[, rect[, font]])")
      ->required();
  cmd->callback([o] { run(*o); });
}

}  // namespace cli
