// tarnwick render: glyph sets from fonts as PBM files with a label list, and
// single lines of text.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "degrade.h"
#include "font_choice.h"
#include "image_io.h"
#include "line_render.h"
#include "pen_check.h"
#include "pen_digits.h"
#include "progress.h"
#include "render.h"

namespace fs = std::filesystem;

namespace cli {
namespace {

// Produces labelled sets of glyph images, drawn from fonts or by synthetic pen writers, or a
// single image of one text line. run() picks the mode: a text line comes first, then pen digits,
// then fonts. Both set modes open labels.tsv and pass each sample to write_sample(), which derives
// the image's path and its label row from the sample's source string. The label stream is shared
// by all samples of a run and is checked after closing, before the summary is printed.
struct RenderOptions {
  FontChoice fonts;
  std::string chars = "!-~";
  std::vector<int> ems = {24, 32, 48, 64, 96};
  int degraded = 0;
  uint64_t seed = 1;
  bool handwriting = false;
  bool scanned = false;
  int pen_writers = 0;
  int pen_check = 0;
  bool degraded_only = false;
  bool png = false;
  std::string line;
  std::string output;
};

// A file-name-safe form of a font name.
std::string slug(const std::string &name) {
  std::string s;
  // The cast matters: std::isalnum is undefined for negative values, which bytes of non-ASCII
  // names have where char is signed. "Font Name" becomes "Font-Name".
  for (char c : name) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return s.empty() ? "font" : s;
}

void write(const std::string &path, const Bitmap &g) {
  std::string error;
  if (!builder::write_image(path, g, error)) throw Error(error.empty() ? path + ": cannot write" : error);
}

// Only the first chosen font and the first size are used; without sizes the em is 48. Here -o
// names a file, not a folder.
void render_line(const RenderOptions &o, const std::vector<FontFile> &fonts) {
  if (fonts.empty()) throw CLI::ValidationError("--line needs a font (--font FILE)");
  if (o.output.empty()) throw CLI::ValidationError("--line needs -o FILE");
  Bitmap g = render_text_line(fonts[0].path, o.line, o.ems.empty() ? 48 : o.ems[0]);
  write(o.output, g);
  if (!quiet()) std::cout << o.output << ": \"" << o.line << "\" in " << fonts[0].name() << "\n";
}

// Writes one sample and its label line. The sample's source reads
// "Font Name:U+XXXX@EM" with "#K" for the K-th degraded variant.
void write_sample(const RenderOptions &o, const builder::Sample &s, std::ofstream &labels) {
  // Searching from the end finds the marker even if the font name holds ":U+" itself, and starting
  // the next searches at the marker ignores any '@' or '#' in the name.
  size_t tag = s.source.rfind(":U+");
  std::string font = s.source.substr(0, tag);
  size_t at = s.source.find('@', tag), hash = s.source.find('#', tag);
  // For "Font Name:U+0041@32#2" this takes the two characters between '@' and '#', giving "32",
  // and the path becomes Font-Name/32/u0041-d2.pbm. Without '#', all the rest is the size.
  std::string em = s.source.substr(at + 1, hash == std::string::npos ? std::string::npos : hash - at - 1);
  char base[32];
  std::snprintf(base, sizeof base, "u%04X", static_cast<unsigned>(s.codepoint));
  std::string name = base;
  if (hash != std::string::npos) name += "-d" + s.source.substr(hash + 1);
  fs::path rel = fs::path(slug(font)) / em / (name + (o.png ? ".png" : ".pbm"));
  fs::path full = fs::path(o.output) / rel;
  std::error_code ec;
  // A folder that already exists is no error, so this can run for every sample.
  fs::create_directories(full.parent_path(), ec);
  if (ec) throw Error(full.parent_path().string() + ": cannot create the folder");
  write(full.string(), s.glyph);
  // The row follows the image, so an image that failed to write leaves no label behind. Paths are
  // relative to the output folder, and the third column stays empty.
  labels << rel.string() << "\t" << utf8(s.codepoint) << "\t\t" << font
         << (hash != std::string::npos ? " degraded" : "") << "\n";
}

// Opens DIR/labels.tsv, creating DIR.
std::ofstream open_labels(const std::string &dir, std::string &path) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error(dir + ": cannot create the folder");
  path = (fs::path(dir) / "labels.tsv").string();
  // Binary mode keeps "\n" from becoming CRLF on Windows. Opening also empties a label list left
  // by an earlier run. The path goes back to the caller for its messages after closing.
  std::ofstream labels(path, std::ios::binary);
  if (!labels) throw Error(path + ": cannot write the label list");
  return labels;
}

// Synthetic handwritten digits: every writer writes each digit of --chars,
// in the training synthesizer's hand (--pen-writers) or the check's.
void render_pen_digits(const RenderOptions &o, bool check) {
  std::vector<uint32_t> cps;
  for (uint16_t c : codes_of_text(o.chars, 3, true)) cps.push_back(c);
  // One digit is enough: "a7" passes, "abc" is refused, and the default "!-~" passes because its
  // range contains 0-9. The other characters stay in the list handed to the sample functions.
  if (std::none_of(cps.begin(), cps.end(), [](uint32_t c) { return c >= '0' && c <= '9'; }))
    throw CLI::ValidationError(std::string(check ? "--pen-check" : "--pen-writers") +
                               " draws digits only: --chars has none of 0-9");
  const int writers = check ? o.pen_check : o.pen_writers;
  std::string labels_path;
  std::ofstream labels = open_labels(o.output, labels_path);
  long written = 0;
  Progress bar("render: writers", static_cast<size_t>(writers));
  for (int k = 0; k < writers; ++k) {
    // The check flag selects both the writer count above and the generator here. Each call gets
    // the writer's index and the same seed.
    for (const builder::Sample &s : check ? builder::pen_check_writer_samples(cps, k, o.seed)
                                          : builder::pen_digit_writer_samples(cps, k, o.seed)) {
      write_sample(o, s, labels);
      ++written;
    }
    bar.update(static_cast<size_t>(k) + 1);
  }
  bar.finish();
  // Closing writes out the buffered rows, so a full disk may show only now; the stream state is
  // therefore tested after it.
  labels.close();
  if (!labels) throw Error(labels_path + ": cannot write the label list");
  if (!quiet())
    std::cout << o.output << ": " << written << " images from " << writers << " writers, labels in "
              << labels_path << "\n";
}

// The order of the checks matters. A text line goes first because render_line() has its own
// message for a missing -o, and pen digits go before the test for fonts because they need none.
void run(const RenderOptions &o) {
  std::vector<FontFile> fonts = choose_fonts(o.fonts);
  if (!o.line.empty()) return render_line(o, fonts);
  if (o.output.empty()) throw CLI::ValidationError("-o DIR is required");
  if (o.pen_writers > 0 && o.pen_check > 0) throw CLI::ValidationError("--pen-writers and --pen-check exclude each other");
  if (o.pen_writers > 0 || o.pen_check > 0) return render_pen_digits(o, o.pen_check > 0);
  if (fonts.empty())
    throw CLI::ValidationError(
        "no font chosen (--font FILE, --fonts train|validation, --pen-writers N or --pen-check N)");
  // --scanned changes only the degraded copies, so with none requested it would have no effect.
  if (o.scanned && o.degraded == 0) throw CLI::ValidationError("--scanned needs --degraded N");
  builder::FontSampleOptions so;
  for (uint16_t c : codes_of_text(o.chars, 3, true)) so.codepoints.push_back(c);
  so.em_sizes = o.ems;
  so.degraded = o.degraded;
  so.degrade = o.handwriting ? builder::DegradeOptions::handwriting() : builder::DegradeOptions::print();
  // Derived from the preset chosen just above, so --scanned combines with --handwriting instead of
  // replacing it.
  if (o.scanned) so.degrade = so.degrade.scanned();
  so.seed = o.seed;
  so.clean = !o.degraded_only;
  std::string labels_path;
  std::ofstream labels = open_labels(o.output, labels_path);
  long written = 0;
  Progress bar("render: faces", fonts.size());
  // One face at a time keeps memory small.
  for (size_t f = 0; f < fonts.size(); ++f) {
    long of_face = 0;
    for (const builder::Sample &s : builder::render_samples({fonts[f]}, so)) {
      write_sample(o, s, labels);
      ++of_face;
    }
    written += of_face;
    if (verbose()) std::fprintf(stderr, "render: %s: %ld images\n", fonts[f].name().c_str(), of_face);
    bar.update(f + 1);
  }
  bar.finish();
  labels.close();
  if (!labels) throw Error(labels_path + ": cannot write the label list");
  if (!quiet())
    std::cout << o.output << ": " << written << " images from " << fonts.size()
            << " faces, labels in " << labels_path << "\n";
}

}  // namespace

// The shared pointer captured by the callback keeps the bound option fields alive after this
// function returns. A pen count of 0, the default, leaves that mode off, which is why the checks
// allow it.
void add_render_command(CLI::App &app) {
  auto o = std::make_shared<RenderOptions>();
  auto *cmd = app.add_subcommand("render", "Render glyph sets (PBM + labels.tsv) or a text line");
  add_font_options(*cmd, o->fonts);
  cmd->add_option("--chars", o->chars, "Characters, ranges allowed (default !-~)")->capture_default_str();
  add_size_options(*cmd, o->ems, o->degraded);
  cmd->add_option("--seed", o->seed, "Seed of the degradations")->capture_default_str();
  cmd->add_flag("--degraded-only", o->degraded_only, "Leave out the clean renderings");
  cmd->add_flag("--handwriting", o->handwriting, "Stronger, handwriting-like degradations");
  cmd->add_flag("--scanned", o->scanned, "Scan-like degraded copies (plain blur, threshold jitter, specks)");
  cmd->add_option("--pen-writers", o->pen_writers, "Synthetic handwritten digits of this many pen writers instead of fonts")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--pen-check", o->pen_check,
                  "Handwritten digits of this many writers in the check's own hand (ballpoint, felt pen, pencil; "
                  "scanned), drawn apart from the training synthesizer")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("--png", o->png, "Write PNG instead of PBM");
  cmd->add_option("--line", o->line, "Render this text as one line into -o FILE");
  cmd->add_option("-o,--output", o->output, "Output folder (glyph sets) or file (--line)");
  cmd->callback([o] { run(*o); });
}

}  // namespace cli
