// tarnwick train: front end to the dictionary builder.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <mutex>

#include "cli_common.h"
#include "progress.h"
#include "codeset.h"
#include "dicwriter.h"
#include "font_choice.h"
#include "grad_writer.h"
#include "parallel.h"
#include "pen_digits.h"
#include "num2_writer.h"
#include "train.h"
#include "train_float.h"
#include "train_gen4.h"
#include "train_grad.h"
#include "train_num2.h"

namespace cli {
namespace {

// Holds the parsed command line. add_train_command binds options directly to these fields and run
// reads them once parsing is done. The initial values here double as the defaults that the help
// text shows wherever an option calls capture_default_str.
struct TrainCliOptions {
  FontChoice fonts;
  std::vector<std::string> validation_fonts;
  std::vector<std::string> labels;
  std::vector<std::string> validation_labels;
  // A range on code points, from 0x21 to 0x7E inclusive: 94 characters, without the space.
  std::string chars = "!-~";
  std::string upright_italics;
  // Read as a flat list of pairs, not as a character set, so a '-' in it is an ordinary character
  // and not a range.
  std::string moved_tails;
  int light_copies = 0;
  std::vector<int> ems = {24, 32, 48, 64, 96};
  int degraded = 2;
  bool handwriting = false;
  int handwriting_copies = 0;
  int small_scans = 0;
  bool small_scan_loops = false;
  std::vector<int> small_scan_ems = {16, 20, 24, 28};
  double stroke_prob = -1;  // chance of thickening and of thinning a degraded copy; < 0: the preset's
  double scan_share = 0;
  double calibration_scan_share = -1;  // < 0: as scan_share
  bool preselection_without_scans = false;
  double style_share = 0;
  int pen_writers = 0;
  std::string format = "gen6";
  // The options of the other trainers hold only what is special to them. Seed, tag, numeral flag
  // and thread count are given once in `train`, and run copies over those that the chosen format
  // takes.
  builder::Num2Options num2;
  builder::GradOptions grad;
  builder::FloatOptions hash;
  // Kept as text so that the parser can fill it; run checks it with letter and stores the
  // character code in train.method. The same goes for `expansion`.
  std::string method = "\"";
  std::string expansion = "A";
  builder::TrainOptions train;
  std::string output;
};

// Turns a one-letter option into its character code. The size test comes first, so an empty value
// is rejected before s[0] is looked at, and so is a longer one: "AB" fails although both letters
// are allowed.
int letter(const std::string &s, const std::string &allowed, const char *what) {
  if (s.size() != 1 || allowed.find(s[0]) == std::string::npos)
    throw Error(std::string("train: ") + what + " must be one of " + allowed);
  return s[0];
}

// The code points of a character set such as "!-~" or "a-z0-9": ranges are
// read on code points, whatever the dictionary's code set.
std::vector<uint32_t> character_set(const std::string &chars) {
  // Scans from left to right and keeps duplicates: "a-ca" gives a, b, c, a. An empty string gives
  // an empty list.
  std::vector<uint32_t> out;
  // Decoding comes first so that a character of several bytes is one element and can be either end
  // of a range.
  const std::vector<uint32_t> cps = decode_utf8(chars);
  for (size_t i = 0; i < cps.size(); ++i) {
    // A '-' makes a range only with a character on both sides and an end not below the start.
    // Otherwise the three are taken literally: "a-" gives a and '-', and "z-a" gives z, '-' and a.
    // A range may itself start with '-': "--/" gives the three characters from '-' to '/'.
    if (i + 2 < cps.size() && cps[i + 1] == '-' && cps[i + 2] >= cps[i]) {
      // Bounds the expansion of a mistyped range: one range yields at most 65536 code points,
      // since a difference of exactly 0xFFFF still passes.
      if (cps[i + 2] - cps[i] > 0xFFFF) throw Error("train: character range too large");
      for (uint32_t c = cps[i]; c <= cps[i + 2]; ++c) out.push_back(c);
      // Skips the '-' and the end; the loop's own increment then steps past the start. In "a-z0-9"
      // the next round begins at '0'.
      i += 2;
    } else {
      out.push_back(cps[i]);
    }
  }
  return out;
}

// The kinds of samples rendered from each face: the plain ones with their
// degraded copies, then, without clean renderings and with seeds of their
// own, handwriting-like copies and scan-like copies at small sizes (print
// of 16-28 px as a scanner gives it: a wider threshold range, strokes that
// vanish or merge).
std::vector<builder::FontSampleOptions> sample_kinds(const builder::FontSampleOptions &so, int handwriting_copies,
                                                     int small_scans, const std::vector<int> &small_scan_ems,
                                                     bool small_scan_loops = false) {
  // The plain kind must stay in front and the others must keep its code points, because
  // font_samples cuts the character runs of every kind from the first one's list.
  std::vector<builder::FontSampleOptions> kinds{so};
  // Starts from a full copy of the plain options, so whatever is not overwritten here, such as
  // sizes, light copies, upright italics and moved tails, carries over to the extra kind.
  auto extra = [&](int copies, const builder::DegradeOptions &degrade, uint64_t seed) {
    builder::FontSampleOptions o = so;
    // The plain kind already covers the clean renderings; leaving them on would put the same
    // images into the samples once per kind.
    o.clean = false;
    o.degraded = copies;
    o.degrade = degrade;
    o.seed = seed;
    return o;
  };
  // The two extra kinds derive their seeds with different offsets, so they differ from each other
  // for any base seed: a seed of 1 gives 38 here and 42 for the small scans.
  if (handwriting_copies > 0)
    kinds.push_back(extra(handwriting_copies, builder::DegradeOptions::handwriting(), so.seed * 31 + 7));
  if (small_scans > 0) {
    builder::FontSampleOptions o = extra(small_scans, so.degrade.small_scanned(), so.seed * 31 + 11);
    o.degrade.keep_loops = small_scan_loops;
    o.em_sizes = small_scan_ems;
    // The small scans drop the special variants of a glyph that the copied options would otherwise
    // bring along. The handwriting kind above keeps them.
    o.light_copies = 0;
    o.upright_italics.clear();
    o.moved_tails.clear();
    kinds.push_back(std::move(o));
  }
  return kinds;
}

// The samples of every face, rendered on `threads` threads in parts (a face,
// a run of its characters, one of `kinds`) and joined in the order of a
// single pass: per face its samples of each kind in turn, each in character
// order. Each glyph's degradations are seeded by its face, character and
// size, so any thread count gives the same samples.
std::vector<builder::Sample> font_samples(const std::vector<FontFile> &faces,
                                          const std::vector<builder::FontSampleOptions> &kinds, int threads) {
  // A face with a large character set is split into several parts, so that one such face does not
  // hold up a single thread while the others are idle.
  constexpr size_t kCharsPerPart = 256;
  // Needs at least one kind. The reference stays valid because `kinds` is not changed while the
  // parts are rendered.
  const std::vector<uint32_t> &codepoints = kinds.front().codepoints;
  // Rounds up: 94 characters make one run, 600 make three. An empty character set still counts as
  // one run, which then has no characters.
  const size_t runs = std::max<size_t>(1, (codepoints.size() + kCharsPerPart - 1) / kCharsPerPart);
  const size_t parts_per_face = runs * kinds.size();
  // One slot per part, numbered by face, then kind, then run. With 600 characters and two kinds a
  // face has 6 parts; part 10 is face 1, and its remainder 4 gives run 1 of kind 1, that is
  // characters 256 to 511. The vector is sized before the threads start and must not grow while
  // they run.
  std::vector<std::vector<builder::Sample>> per_part(faces.size() * parts_per_face);
  // Rendering takes most of a small training: show it on a terminal.
  Progress bar("train: rendering", per_part.size());
  // Guards both the counter and the bar, which the worker threads share.
  std::mutex bar_lock;
  size_t parts_done = 0;
  builder::parallel_for(per_part.size(), builder::thread_count(threads), [&](size_t i, int) {
    const FontFile &face = faces[i / parts_per_face];
    const size_t run = i % parts_per_face % runs;
    // A copy of its own for each part, since its code points are replaced below while other
    // threads read the same kind.
    builder::FontSampleOptions o = kinds[i % parts_per_face / runs];
    // Both ends are clamped to the list, so the last run may be short: with 600 characters, run 2
    // covers 512 to 599.
    const size_t first = std::min(codepoints.size(), run * kCharsPerPart);
    const size_t last = std::min(codepoints.size(), first + kCharsPerPart);
    o.codepoints.assign(codepoints.begin() + static_cast<std::ptrdiff_t>(first),
                        codepoints.begin() + static_cast<std::ptrdiff_t>(last));
    // Needs no lock, because each part writes only its own slot.
    per_part[i] = builder::render_samples({face}, o);
    // Taken after the rendering, so threads wait for each other only while the bar is updated.
    const std::lock_guard<std::mutex> hold(bar_lock);
    bar.update(++parts_done);
  });
  bar.finish();
  std::vector<builder::Sample> out;
  // Joins by slot number and not by the order in which the threads finished; this is what keeps
  // the result the same for any thread count. The samples are moved, which leaves the parts empty
  // of their data.
  for (std::vector<builder::Sample> &part : per_part)
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return out;
}

// Writes the trained model, then prints the trainer's log and a summary.
void write_and_report(const std::string &output, const dicwriter::Bytes &bytes, const builder::TrainerReport &r,
                      const std::string &detail) {
  std::string why;
  // Writing comes before any printing, so a failed write throws without a summary that would
  // suggest a finished dictionary.
  if (!dicwriter::write_file(output, bytes, &why)) throw Error(why);
  std::cout << r.log;
  // Ends an unfinished last line of the log, so that the summary starts on a line of its own.
  if (!r.log.empty() && r.log.back() != '\n') std::cout << "\n";
  std::cout << output << ": " << r.classes << " classes for " << r.characters << " characters" << detail
            << ", calibration top-1 " << r.top1 * 100 << " %";
  // A negative top5 marks a report without that figure, and the summary then leaves it out.
  if (r.top5 >= 0) std::cout << ", top-5 " << r.top5 * 100 << " %";
  std::cout << "\n";
}

// Trains a dictionary of one format with its trainer and writer; `detail`
// adds to the summary what the report says about the format.
template <class Model, class Report, class Options, class Trainer, class Writer>
void train_format(const TrainCliOptions &o, const std::vector<builder::Sample> &train,
                  const std::vector<builder::Sample> &validation, const Options &options, Trainer trainer,
                  Writer writer, std::string (*detail)(const Report &) = nullptr) {
  // Callers name Model and Report explicitly, as the compiler cannot deduce Model from the
  // arguments; the types of the options, trainer and writer are deduced.
  Model model;
  Report report;
  std::string error;
  // A trainer that reports failure ends the command here, before the output file is written.
  if (!trainer(train, validation, options, model, error, &report)) throw Error("train: " + error);
  write_and_report(o.output, writer(model), report, detail ? detail(report) : "");
}

// Carries out the command: checks the options, chooses the faces, renders and collects two lists
// of samples, one to fit and one to calibrate, and hands both to the trainer of the chosen format.
// The cheap checks stand first so that a wrong letter, tag or format fails before the long
// rendering. `o` is not const because the checked letters are stored in it.
void run(TrainCliOptions &o) {
  if (o.output.empty()) throw Error("train: -o OUTPUT is required");
  o.train.method = letter(o.method, "!\"", "--method");
  o.train.expansion = letter(o.expansion, "AB", "--expansion");
  if (!builder::known_language(o.train.tag)) throw Error("train: unknown language tag " + o.train.tag);
  if (o.format != "gen6" && o.format != "num2" && o.format != "grad" && o.format != "hash" &&
      o.format != "num4" && o.format != "gen4")
    throw Error("train: --format must be gen6, gen4, num2, grad, hash or num4");

  builder::FontSampleOptions so;
  so.codepoints = character_set(o.chars);
  so.upright_italics = character_set(o.upright_italics);
  so.light_copies = o.light_copies;
  {
    // "OQ" becomes the single pair (O, Q). An odd count would leave a base without its derived
    // character, so it is refused.
    const std::vector<uint32_t> pairs = decode_utf8(o.moved_tails);
    if (pairs.size() % 2) throw Error("train: --moved-tails takes pairs of characters (base, then derived), e.g. OQ");
    for (size_t i = 0; i < pairs.size(); i += 2) so.moved_tails.emplace_back(pairs[i], pairs[i + 1]);
  }
  so.em_sizes = o.ems;
  so.degraded = o.degraded;
  // The preset replaces the whole degrade structure, so the single settings below must come after
  // it or they would be lost.
  so.degrade = o.handwriting ? builder::DegradeOptions::handwriting() : builder::DegradeOptions::print();
  // One value sets both chances, and the cap of 0.5 on each keeps their sum at 1 or less: 0.8 is
  // taken as 0.5. A negative value leaves the preset's two chances alone.
  if (o.stroke_prob >= 0) so.degrade.thicken_prob = so.degrade.thin_prob = std::min(o.stroke_prob, 0.5);
  so.degrade.scan_share = o.scan_share;
  so.degrade.style_share = o.style_share;
  so.scans_shape_preselection = !o.preselection_without_scans;
  so.seed = o.train.seed;

  std::vector<FontFile> fit, calibrate;
  if (o.fonts.set == "train" || o.fonts.set == "all") {
    std::vector<FontFile> faces = choose_fonts(o.fonts);
    // The explicit --font files come first in `faces`; they always fit.
    FontChoice only_files = o.fonts;
    // With the set name cleared, the second call returns the explicit files alone; their number
    // tells how many faces at the front of `faces` to skip.
    only_files.set.clear();
    std::vector<FontFile> files = choose_fonts(only_files);
    std::vector<FontFile> listed(faces.begin() + static_cast<std::ptrdiff_t>(files.size()), faces.end());
    // Only the listed faces are divided between fitting and calibration. The explicit files are
    // put back in front of the fitting faces afterwards, so the split cannot send them to
    // calibration.
    split_training_fonts(listed, o.fonts.modulus, fit, calibrate);
    fit.insert(fit.begin(), files.begin(), files.end());
  } else if (o.fonts.set == "validation") {
    throw Error("train: --fonts validation would train on the held-out fonts");
  } else {
    // For other values of the set, the empty one included, all chosen faces go to fitting, and
    // calibration faces come from --validation-font alone.
    fit = choose_fonts(o.fonts);
  }
  if (!o.validation_fonts.empty()) {
    // A fresh choice that takes over only the file list, so the set given with --fonts does not
    // apply to the calibration files.
    FontChoice v;
    v.files = o.validation_fonts;
    std::vector<FontFile> more = choose_fonts(v);
    calibrate.insert(calibrate.end(), more.begin(), more.end());
  }

  std::vector<builder::Sample> train =
      font_samples(fit, sample_kinds(so, o.handwriting_copies, o.small_scans, o.small_scan_ems, o.small_scan_loops), o.train.threads);
  builder::FontSampleOptions vso = so;
  // The exclusive or with a nonzero constant gives a seed that differs from the training seed
  // whatever that is, yet is fixed by it, so runs with the same seed stay repeatable.
  vso.seed = so.seed ^ 0x5DEECE66Dull;
  // A negative share keeps the value of --scan-share that came with the copy of `so`.
  if (o.calibration_scan_share >= 0) vso.degrade.scan_share = o.calibration_scan_share;
  // No small scans here: they would widen the preselection that these set.
  std::vector<builder::Sample> validation =
      font_samples(calibrate, sample_kinds(vso, o.handwriting_copies, 0, {}), o.train.threads);
  for (builder::Sample &s : builder::pen_digit_samples(so.codepoints, o.pen_writers, so.seed)) train.push_back(std::move(s));
  // The division drops the remainder: 10 writers give 2 for calibration, and fewer than 4 give
  // none. The calibration seed keeps these writers apart from the training ones.
  for (builder::Sample &s : builder::pen_digit_samples(so.codepoints, o.pen_writers / 4, vso.seed))
    validation.push_back(std::move(s));
  std::string error;
  // Labelled images join the rendered samples in the same two lists; the first file that cannot be
  // read ends the command.
  for (const std::string &l : o.labels)
    if (!builder::read_labelled(l, train, error)) throw Error(error);
  for (const std::string &l : o.validation_labels)
    if (!builder::read_labelled(l, validation, error)) throw Error(error);
  // Checked only now, because faces, pen writers and labelled files can each supply the samples.
  // Only the fitting list has to be filled; an empty calibration list goes on to the trainer.
  if (train.empty()) throw Error("train: no training samples (give --fonts train, --font or --labels)");

  std::cerr << "train: " << fit.size() << " faces, " << train.size() << " samples to fit; "
            << calibrate.size() << " faces, " << validation.size() << " samples to calibrate\n";
  // Serves both the hash and the num4 format. The common settings are copied from the training
  // options, since their command-line options write there.
  builder::FloatOptions hash = o.hash;
  hash.tag = o.train.tag;
  hash.numeral = o.train.numeral;
  hash.seed = o.train.seed;
  hash.threads = builder::thread_count(o.train.threads);
  // Has no captures, so the unary plus at its uses turns it into the plain function pointer that
  // train_format takes.
  auto axes = [](const builder::FloatReport &r) { return ", K " + std::to_string(r.axis_count); };
  // Each format branch returns the void result of train_format, so exactly one trainer runs.
  if (o.format == "num2") {
    builder::Num2Options num2 = o.num2;
    num2.seed = o.train.seed;
    return train_format<dicwriter::Num2Base, builder::Num2Report>(o, train, validation, num2, builder::train_num2,
                                                                  dicwriter::write_num2);
  }
  if (o.format == "grad") {
    builder::GradOptions grad = o.grad;
    grad.tag = o.train.tag;
    grad.threads = o.train.threads;
    return train_format<dicwriter::GradBase, builder::GradReport>(o, train, validation, grad, builder::train_grad,
                                                                  dicwriter::write_grad);
  }
  // Writes with the same model type and writer as gen6; the trainer and its options are what
  // differ.
  if (o.format == "hash")
    return train_format<dicwriter::Gen6Base, builder::FloatReport>(o, train, validation, hash, builder::train_float,
                                                                   dicwriter::write_gen6, +axes);
  if (o.format == "num4")
    return train_format<dicwriter::Num4Base, builder::FloatReport>(o, train, validation, hash, builder::train_num4,
                                                                   dicwriter::write_num4, +axes);
  if (o.format == "gen4")
    return train_format<dicwriter::Gen4Base, builder::TrainReport>(o, train, validation, o.train, builder::train_gen4,
                                                                   dicwriter::write_gen4,
                                                                   +[](const builder::TrainReport &) {
                                                                     // A fixed remark that does not look at the report;
                                                                     // it tells how to read the top-1 figure printed
                                                                     // after it.
                                                                     return std::string(" (top-1 before the built-in score line)");
                                                                   });
  // The clock starts after rendering, so the stage times count the gen6 training alone.
  const auto start = std::chrono::steady_clock::now();
  // A copy, so that the progress callback can be attached without changing the parsed options.
  builder::TrainOptions gen6 = o.train;
  gen6.progress = [start](const std::string &stage) {
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    std::cerr << "train: " << stage << " done after " << std::fixed << std::setprecision(1) << t.count() << " s\n";
  };
  // The last format left: the check at the start of run lets only known names through, and the
  // others have returned by now.
  train_format<dicwriter::Gen6Base, builder::TrainReport>(
      o, train, validation, gen6, builder::train_gen6, dicwriter::write_gen6,
      +[](const builder::TrainReport &r) { return ", P " + std::to_string(r.proj_dim); });
}

}  // namespace

// Registers the subcommand and binds its options; nothing is trained until the parser invokes the
// callback set at the end. Range checks attached to an option reject a value during parsing, while
// rules without such a check, such as those for format, method and language tag, are enforced in
// run.
void add_train_command(CLI::App &app) {
  // The parser stores references to these fields and fills them after this function has returned,
  // so the options live on the heap; the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<TrainCliOptions>();
  auto *cmd = app.add_subcommand("train", "Train a base dictionary (generation 6, generation-2 numeral or gradient) from fonts or labelled images");
  add_font_options(*cmd, o->fonts);
  cmd->add_option("--validation-font", o->validation_fonts, "Font files to calibrate on");
  cmd->add_option("--labels", o->labels, "Labelled images to train on (TSV)");
  cmd->add_option("--validation-labels", o->validation_labels, "Labelled images to calibrate on");
  cmd->add_option("--chars", o->chars, "Character set, ranges allowed")->capture_default_str();
  cmd->add_option("--upright-italics", o->upright_italics,
                  "Characters whose italic and oblique forms also train upright (sheared back by the face's "
                  "italic angle), e.g. ag for single-storey a and g; ranges allowed");
  cmd->add_option("--moved-tails", o->moved_tails,
                  "Pairs of characters, a letter and the letter it makes with a tail (OQ): the second also trains "
                  "with its tail moved into the first's bowl");
  cmd->add_option("--light-copies", o->light_copies,
                  "Degraded copies per glyph and size of a lighter rendering (strokes thinned to 3 to 5.5 % of the em)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  add_size_options(*cmd, o->ems, o->degraded);
  cmd->add_flag("--handwriting", o->handwriting, "Stronger, handwriting-like degradations");
  cmd->add_option("--handwriting-copies", o->handwriting_copies,
                  "Handwriting-like degraded copies per clean glyph, besides --degraded")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_option("--small-scans", o->small_scans,
                  "Scan-like copies per glyph at each --small-scan-em size, without their clean renderings "
                  "(training faces only)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_flag("--small-scan-loops", o->small_scan_loops,
               "Keep the loops of the --small-scans copies: where the blur opens one (an e without its bar), "
               "the copy is thresholded unblurred");
  // Takes a comma-separated list such as 16,20,24, and the range check applies to each size in it.
  cmd->add_option("--small-scan-em", o->small_scan_ems, "Em sizes in pixels of the --small-scans copies, 4..1000")
      ->delimiter(',')
      ->check(CLI::Range(4, 1000))
      ->capture_default_str();
  // Has no range check: run caps larger values at 0.5, and a negative one selects the preset.
  cmd->add_option("--stroke-prob", o->stroke_prob,
                  "Chance of thickening and, separately, of thinning the strokes of a degraded copy (at most 0.5)");
  cmd->add_option("--scan-share", o->scan_share, "Share of the degraded copies degraded like scans (plain blur, no thin-stroke rescue)")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  cmd->add_option("--style-share", o->style_share,
                  "Share of the degraded copies given a synthetic style (slant, width, stroke contrast)")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  // The field's own -1 lies outside the accepted range, so it can only mean that the option was
  // not given. The default is described in words because showing -1 would say nothing to the user.
  cmd->add_option("--calibration-scan-share", o->calibration_scan_share,
                  "The same share for the calibration faces' copies, which set the preselection (default: --scan-share)")
      ->check(CLI::Range(0.0, 1.0));
  cmd->add_flag("--preselection-without-scans", o->preselection_without_scans,
                "Set the preselection (signature masks, expansion thresholds, cut-off) from the clean and print-like "
                "copies only; the scan-like ones (--scan-share, --calibration-scan-share, --small-scans) still fit "
                "the class models and calibrate the fine stage");
  cmd->add_option("--pen-writers", o->pen_writers,
                  "Synthetic pen writers whose digits join the training (a quarter as many, other seeds, calibrate)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_option("--format", o->format,
                  "gen6, num2 (generation-2 numeral dictionary, method $), grad (gradient dictionary, method %) "
                  "hash (generation 6, method #, sixteen-direction features) "
                  "num4 (generation-4 numeral dictionary, method #; the hash options apply) "
                  "or gen4 (generation-4 general dictionary: mesh 4, P 24, K 4, method !)")
      ->capture_default_str();
  cmd->add_option("--grad-generation", o->grad.generation,
                  "grad: 6 (calibrated score line) or 2 (fixed scores)")
      ->capture_default_str();
  cmd->add_option("--grad-subclasses", o->grad.subclasses,
                  "grad: classes (designs) per character at most")
      ->capture_default_str();
  cmd->add_option("--grad-ridge", o->grad.ridge,
                  "grad: share of the mean within-class variance added before the discriminant analysis")
      ->capture_default_str();
  cmd->add_option("--grad-pool", o->grad.pool,
                  "grad: share of the covariance pooled over all classes mixed into each class's covariance")
      ->capture_default_str();
  cmd->add_option("--hash-axes", o->hash.axis_count, "hash: axes per class")->capture_default_str();
  cmd->add_option("--hash-subclasses", o->hash.subclasses,
                  "hash: classes (designs) per character at most")
      ->capture_default_str();
  cmd->add_option("--hash-noise", o->hash.noise_factors,
                  "hash: noise variances to try, as multiples of the remaining eigenvalues")
      ->delimiter(',');
  cmd->add_option("--hash-tails", o->hash.tails, "hash: tail weights (degrees of freedom) to try")
      ->delimiter(',');
  cmd->add_option("--hash-min-ink", o->hash.min_ink,
                  "hash, num4: leave out training samples with fewer ink pixels")
      ->capture_default_str();
  // Runs a function instead of filling a field, because giving the flag turns a setting off;
  // without it refit keeps the value FloatOptions starts with.
  cmd->add_flag("--hash-no-refit", [o](int64_t) { o->hash.refit = false; },
                "hash, num4: keep the classes fitted on the training fonts alone (no refit with the calibration fonts)");
  cmd->add_option("--num4-noise", o->hash.num4_noise_factors,
                  "num4: shared noise variances to try, as multiples of the mean remaining eigenvalue")
      ->delimiter(',');
  cmd->add_option("--num2-noise", o->num2.noise,
                  "num2: noise variance as a multiple of the remaining eigenvalues (0: choose)")
      ->capture_default_str();
  cmd->add_option("--num2-spread", o->num2.spread,
                  "num2: distance units per unit of normalized distance (0: choose)")
      ->capture_default_str();
  cmd->add_option("--num2-axes", o->num2.axis_count, "num2: axes per class, 0..10")
      ->capture_default_str();
  cmd->add_option("--num2-subclasses", o->num2.subclasses,
                  "num2: classes per character at most (designs found by k-means)")
      ->capture_default_str();
  cmd->add_option("--method", o->method, "Fine method: ! or \"")->capture_default_str();
  // This option and the others that write into o->train reach the gen6 and gen4 trainers as a
  // whole; the remaining formats get only the few fields that run copies.
  cmd->add_option("--feature-type", o->train.feature_type, "Extractor type")->capture_default_str();
  cmd->add_option("--mesh", o->train.mesh, "Mesh size")->capture_default_str();
  cmd->add_option("-P,--proj-dim", o->train.proj_dim, "Projected dimension")->capture_default_str();
  cmd->add_option("-K,--axes", o->train.axis_count, "Axis vectors per class")->capture_default_str();
  cmd->add_option("--subclasses", o->train.subclasses, "Classes (designs) per character at most")
      ->capture_default_str();
  cmd->add_option("--subclass-share", o->train.subclass_share,
                  "Least share of a character's samples that each of its classes (designs) holds (above 0, at most 0.5)")
      ->capture_default_str();
  cmd->add_option("--lda-ridge", o->train.lda_ridge,
                  "Share of the mean within-class variance added before the discriminant analysis")
      ->capture_default_str();
  cmd->add_option("--groups", o->train.groups_path,
                  "Ambiguity groups: calibration counts an answer in the truth's group as right");
  cmd->add_flag("--learn-biases", o->train.learn_biases, "Tune each class's bias on the calibration samples");
  cmd->add_option("--expansion", o->expansion, "Expansion: A (neighbours) or B (groups)")
      ->capture_default_str();
  cmd->add_option("--survive", o->train.survive, "Share of calibration samples whose class must survive preselection")
      ->capture_default_str();
  cmd->add_option("--mask-trim", o->train.mask_trim,
                  "Share of a class's samples at either end that its signature mask ignores (0 to below 0.5)")
      ->capture_default_str();
  cmd->add_option("--tag", o->train.tag, "Language tag: BET, JA, CN_S, CN_T")->capture_default_str();
  cmd->add_flag("--numeral", o->train.numeral, "Write a numeral dictionary");
  cmd->add_option("--words", o->train.bigram_words, "Word list or text for the bigram tables");
  // One seed governs the rendering, the pen writers and the trainers; run derives the calibration
  // seed from it as well.
  cmd->add_option("--seed", o->train.seed, "Seed of the degradations")->capture_default_str();
  cmd->add_option("--threads", o->train.threads,
                  "Worker threads (0: every processor); any count writes the same file")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  // The parser insists that the option is present; run still refuses an empty name.
  cmd->add_option("-o,--output", o->output, "Dictionary file to write")->required();
  // Captures the shared pointer by value, which makes the callback an owner of the options. An
  // Error thrown in run passes out through the parser's call to whoever started the parse.
  cmd->callback([o] { run(*o); });
}

}  // namespace cli
