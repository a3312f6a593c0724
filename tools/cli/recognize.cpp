// tarnwick recognize: one ranked candidate list per image.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "builtin_digits.h"
#include "cli_common.h"
#include "read/binarize.h"
#include "read/cutting.h"
#include "read/output.h"

namespace cli {
namespace {

// Turns each given glyph image into a ranked list of candidate characters, printed as plain text,
// tab-separated rows or a JSON array. The command's callback hands the filled options to run(),
// which loads the dictionaries and sets up one recognizer, then takes the images through it in
// turn. An image that fails is reported on standard error while the rest still go through, and the
// failure count decides at the end whether Exit{1} is thrown. A low-scoring whole image is also
// measured by side_by_side_glyphs(), and more than one glyph in it counts as a failure.
struct RecognizeOptions {
  std::string dict = "ascii";
  bool digits = false;
  std::string user;
  std::string restrict_chars;
  std::string exclude_chars;
  int count = 5;
  std::string rect;
  bool tsv = false;
  bool json = false;
  std::string list;
  std::vector<std::string> images;
};

using reading::json_string;

// A score at which a glyph of separate pieces reads as one character.
constexpr uint16_t kClearScore = 7000;

// Glyphs side by side: runs of columns holding ink, apart by white wider
// than a quarter of the ink's height, each at least half as tall as the
// ink (a speck or a dot does not count).
int side_by_side_glyphs(const Bitmap &bm) {
  std::vector<reading::InkPiece> pieces = reading::ink_pieces(bm);
  if (pieces.empty()) return 0;
  int32_t top = pieces[0].y0, bottom = pieces[0].y1;
  for (const auto &p : pieces) top = std::min(top, p.y0), bottom = std::max(bottom, p.y1);
  // Both limits follow the height of all ink together: ink 40 rows high needs 10 white columns to
  // split, while ink 8 rows high would give 2 and is raised to 3.
  const int32_t height = bottom - top + 1, gap = std::max(3, height / 4);
  int glyphs = 0;
  // INT32_MIN means no run is open yet. The loop tests for it before subtracting, since p.x0 -
  // run_x1 would overflow with it.
  int32_t run_x1 = INT32_MIN, run_y0 = 0, run_y1 = 0;
  auto close_run = [&] {
    // Doubling avoids the rounding of height / 2: with a height of 41, a run of 21 rows counts
    // (42) and one of 20 does not (40).
    if (run_x1 != INT32_MIN && (run_y1 - run_y0 + 1) * 2 >= height) ++glyphs;
  };
  for (const auto &p : pieces) {  // sorted by their left edge
    if (run_x1 == INT32_MIN || p.x0 - run_x1 - 1 >= gap) {
      close_run();
      run_y0 = p.y0, run_y1 = p.y1;
    } else {
      run_y0 = std::min(run_y0, p.y0), run_y1 = std::max(run_y1, p.y1);
    }
    // A piece may lie within the columns of a wider earlier one, so the right edge must never move
    // back, or the next gap would be measured too wide.
    run_x1 = std::max(run_x1, p.x1);
  }
  // The loop closes a run only when a later piece starts a new one, so the last run is counted
  // here.
  close_run();
  return glyphs;
}

// Mistakes in the options throw before any image is read; once the loop runs, an Error concerns
// one image only.
void run(const RecognizeOptions &o) {
  std::vector<std::string> images = o.images;
  if (!o.list.empty()) {
    std::ifstream f(o.list);
    if (!f) throw Error(o.list + ": cannot read the image list");
    std::string line;
    while (std::getline(f, line)) {
      // A list with CRLF line ends keeps the '\r' after getline, which would become part of the
      // path; a line of only '\r' turns empty and is skipped below.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') images.push_back(line);
    }
  }
  if (images.empty()) throw CLI::ValidationError("no image given (IMAGE... or --list FILE)");
  if (o.count < 1 || o.count > 64) throw Error("recognize: -n must lie in 1..64");
  orec_rect_t given{};
  if (!o.rect.empty()) {
    // The extra %c catches trailing text: "1,2,3,4" converts 4 items, "1,2,3,4x" converts 5 and
    // "1,2,3" converts 3, so only the first passes.
    char tail = 0;
    if (std::sscanf(o.rect.c_str(), "%d,%d,%d,%d%c", &given.x, &given.y, &given.width,
                    &given.height, &tail) != 4)
      throw CLI::ValidationError("--rect wants X,Y,W,H, not \"" + o.rect + "\"");
  }

  // With --digits the name given by -d is not resolved at all, and this text stands in for a path
  // in messages.
  const std::string dict_path = o.digits ? std::string("built-in digits") : resolve_dictionary(o.dict);
  BasePtr base = o.digits ? load_builtin_digits() : load_base(dict_path);
  UserPtr user;
  if (!o.user.empty()) user = load_user(o.user, false);
  const int32_t language = code_language(*base);
  // The recognizer gets plain pointers, so base and user must outlive it; declared earlier, they
  // are destroyed after it. Without -u the user pointer is null.
  reading::GlyphRecognizer recognizer(base.get(), user.get(), dict_path);

  if (!o.restrict_chars.empty()) {
    std::vector<uint16_t> codes = codes_of_text(o.restrict_chars, language, true);
    // The restriction is set once on the handle, before the loop, whereas the exclusions are
    // passed with every recognize call.
    int32_t st = orec_restrict_set(recognizer.handle(), codes.data(), static_cast<int32_t>(codes.size()));
    if (st != 0) throw Error(status_text(dict_path + " (--restrict)", st));
  }
  uint16_t exclude[8] = {};
  int32_t flags = 0, exclude_count = 0;
  if (!o.exclude_chars.empty()) {
    std::vector<uint16_t> codes = codes_of_text(o.exclude_chars, language, true);
    // This must come before the copy, as the array has eight slots.
    if (codes.size() > 8) throw CLI::ValidationError("--exclude takes at most 8 characters");
    std::copy(codes.begin(), codes.end(), exclude);
    exclude_count = static_cast<int32_t>(codes.size());
    flags = 0x800;
  }

  int failures = 0;
  bool first_json = true;
  if (o.json) std::cout << "[";
  for (const std::string &path : images) {
    // Fresh for each image, so a failed one cannot show candidates of the one before. The 64 slots
    // match the upper limit of -n.
    std::vector<uint16_t> codes(64, 0), scores(64, 0);
    int32_t n = 0;
    std::string error;
    try {
      // Grey, colour and JPEG glyphs through the same binarization as pages.
      Bitmap bm = reading::read_glyph(path, {}, image_limits());
      orec_rect_t rect{0, 0, bm.width, bm.height};
      if (!o.rect.empty()) rect = given;
      std::vector<reading::Candidate> found;
      int32_t st = recognizer.recognize(bm, &rect, o.count, found, flags ? exclude : nullptr,
                                        flags ? exclude_count : 0);
      if (st != 0) throw Error(status_text(path, st));
      // Pieces apart are one character where the whole reads clearly as
      // one ('"', '%', a broken stroke); otherwise several glyphs were given.
      if (o.rect.empty() && found[0].score < kClearScore) {
        const int glyphs = side_by_side_glyphs(bm);
        if (glyphs > 1)
          throw Error(path + ": the image holds " + std::to_string(glyphs) +
                      " characters side by side; recognize reads one (tarnwick read reads lines)");
      }
      for (const reading::Candidate &c : found) {
        codes[static_cast<size_t>(n)] = c.code;
        scores[static_cast<size_t>(n)] = c.score;
        ++n;
      }
    } catch (const Error &e) {
      error = e.what();
    }
    if (!error.empty()) {
      ++failures;
      // Flushing first keeps the message after the results already printed when both streams go to
      // one terminal.
      std::cout.flush();
      std::cerr << "tarnwick: " << error << "\n";
    }
    if (o.json) {
      // The separator goes before each entry, so no comma trails the last one. Failed images get
      // an entry too, hence the flag is cleared before the error branch.
      std::cout << (first_json ? "\n" : ",\n") << "  {\"path\": " << json_string(path);
      first_json = false;
      if (!error.empty()) {
        std::cout << ", \"error\": " << json_string(error) << "}";
        continue;
      }
      std::cout << ", \"candidates\": [";
      for (int32_t i = 0; i < n; ++i) {
        uint16_t c = codes[static_cast<size_t>(i)];
        uint32_t cp = code_to_unicode(c, language);
        std::cout << (i ? ", " : "") << "{\"code\": " << c << ", \"unicode\": "
                  << json_string(code_label(c, language))
                  << ", \"char\": " << json_string(cp ? utf8(cp) : std::string())
                  << ", \"score\": " << scores[static_cast<size_t>(i)] << "}";
      }
      std::cout << "]}";
    } else if (!error.empty()) {
      continue;
    } else if (o.tsv) {
      std::cout << path;
      for (int32_t i = 0; i < n; ++i)
        std::cout << "\t" << code_label(codes[static_cast<size_t>(i)], language) << ":"
                  << scores[static_cast<size_t>(i)];
      std::cout << "\n";
    } else {
      std::cout << path << ":";
      for (int32_t i = 0; i < n; ++i)
        std::cout << "  " << code_display(codes[static_cast<size_t>(i)], language) << " "
                  << scores[static_cast<size_t>(i)];
      std::cout << "\n";
    }
  }
  if (o.json) std::cout << (first_json ? "]\n" : "\n]\n");
  std::cout.flush();
  // Thrown only after the JSON array is closed and flushed, so the output is complete even when
  // images failed.
  if (failures > 0) throw Exit{1};
}

}  // namespace

// The options are bound by reference to fields of *o, and the callback's copy of the shared
// pointer keeps them alive until parsing runs it.
void add_recognize_command(CLI::App &app) {
  auto o = std::make_shared<RecognizeOptions>();
  auto *cmd = app.add_subcommand("recognize", "Recognize the character of each image");
  cmd->add_option("-d,--dict", o->dict, "Base dictionary file or default name (ascii, digits)")
      ->capture_default_str();
  cmd->add_flag("--digits", o->digits,
                "Use the built-in numeral dictionary (digits 0-9, no file needed) instead of -d");
  cmd->add_option("-u,--user", o->user, "User dictionary to recognize with as well");
  cmd->add_option("--restrict", o->restrict_chars,
                  "Only these characters (ranges such as 0-9 allowed)");
  cmd->add_option("--exclude", o->exclude_chars, "Leave out up to 8 characters");
  cmd->add_option("-n", o->count, "Number of candidates, 1..64")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  cmd->add_option("--rect", o->rect, "Rectangle X,Y,W,H (default: the whole image)");
  auto *tsv = cmd->add_flag("--tsv", o->tsv, "Tab-separated: path, then U+XXXX:score, best first");
  auto *json = cmd->add_flag("--json", o->json, "JSON output");
  tsv->excludes(json);
  cmd->add_option("--list", o->list, "File with one image path a line");
  cmd->add_option("IMAGE", o->images, "Glyph images (PNM, PNG, JPEG, TIFF, BMP; grey and colour binarized)");
  cmd->callback([o] { run(*o); });
}

}  // namespace cli
