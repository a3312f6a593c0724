// tarnwick read: the text of page and line images, as plain text, TSV, JSON
// or hOCR, with an optional overlay picture of what was found.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "read/output.h"
#include "read/overlay.h"
#include "read/reader.h"

namespace cli {
namespace {

// Reads text from a list of images and writes it to standard output in one of four formats. The
// options are parsed into one shared structure, from which the run builds the image list and the
// reader's settings, then a single reader and a single writer that serve all images. Each image is
// opened, its pages are read in order into one document, and that document goes to the writer. An
// image that fails is reported and the next one follows; the exit status tells of it at the end.
struct ReadCommand {
  std::string dict = "ascii";
  reading::ReaderOptions reader;
  bool tsv = false, json = false, hocr = false;
  bool invert = false, no_deskew = false, no_rotate = false, single_line = false, vertical = false, horizontal = false;
  bool no_words = false;
  int threshold = 0;
  int threads = -1;  // not given: reading::default_line_threads()
  std::string overlay;
  std::string list;
  std::vector<std::string> images;
};

std::vector<std::string> list_file(const std::string &path) {
  std::ifstream f(path);
  if (!f) throw Error(path + ": cannot read the image list");
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line)) {
    // A list with Windows line ends would otherwise leave a carriage return at the end of each
    // path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines and lines starting with '#' are skipped; other lines are taken whole, spaces
    // included.
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// The English word list: beside the default dictionaries, or as the build
// made it. Empty when there is none: lines are read without word knowledge.
std::string default_word_list() {
  namespace fs = std::filesystem;
  // Searched in order, so a list in the data folder wins over the one in the build folder.
  std::vector<fs::path> places;
  if (const std::string dir = data_dir(); !dir.empty()) places.push_back(fs::path(dir) / reading::kEnglishWordsFile);
#ifdef TARNWICK_BUILD_WORDS_DIR
  places.push_back(fs::path(TARNWICK_BUILD_WORDS_DIR) / reading::kEnglishWordsFile);
#endif
  // With an error code the check does not throw: a place that cannot be examined counts as having
  // no list.
  std::error_code ec;
  for (const fs::path &p : places)
    if (fs::is_regular_file(p, ec)) return p.string();
  return {};
}

// One input: its pages read, the overlay written when asked. Throws Error
// naming the file, also when nothing in it reads as text.
reading::Document read_one(reading::Reader &reader, const std::string &path, const ReadCommand &o) {
  reading::Document doc;
  doc.source = path;
  reading::ImageFile file = reading::ImageFile::open(path, image_limits());
  std::string why;  // what the layout found instead of text
  for (int32_t n = 1; n <= file.page_count(); ++n) {
    reading::Image image = file.page(n);
    reading::PageLayout layout;
    try {
      doc.pages.push_back(reader.read_page(image, &layout));
    } catch (const Error &e) {
      // Puts the file and page in front of the message and keeps the status of the original error.
      throw Error(path + reading::page_label(n, file.page_count()) + ": " + e.what(), e.status);
    }
    // The first page that gives a reason supplies the one shown if the whole file turns out empty.
    if (why.empty()) why = layout.empty_reason;
    // Written inside the loop, while this page's layout and image still exist, and after the page
    // has joined the document that is passed along.
    if (!o.overlay.empty())
      reading::write_overlay(reading::overlay_path(o.overlay, n, file.page_count()), layout, doc, n, &image);
  }
  // Tested only after the last page, so a blank page among others is no failure, but a file
  // without a single character is.
  if (reading::character_count(doc) == 0)
    throw Error(path + ": no text found" + (why.empty() ? std::string() : " (" + why + ")"));
  return doc;
}

void run(ReadCommand &o) {
  std::vector<std::string> images = o.images;
  if (!o.list.empty())
    for (std::string &p : list_file(o.list)) images.push_back(std::move(p));
  // Thrown as a CLI11 error so that main reports it as a usage fault with status 2; both checks
  // come before any dictionary is loaded.
  if (images.empty()) throw CLI::ValidationError("no image given (IMAGE... or --list FILE)");
  if (!o.overlay.empty() && images.size() > 1) throw CLI::ValidationError("--overlay takes one image");
  o.reader.dictionary = resolve_dictionary(o.dict);
  // Zero stands for "not given", which the option's range of 1..255 keeps apart from real values;
  // the automatic threshold then stays.
  if (o.threshold != 0) o.reader.binarize.threshold = o.threshold;
  if (o.invert) o.reader.binarize.polarity = reading::Polarity::light_on_dark;
  o.reader.layout.deskew = !o.no_deskew;
  o.reader.orientation = !o.no_rotate;
  o.reader.layout.single_line = o.single_line;
  if (o.vertical) o.reader.direction = reading::TextDirection::vertical;
  if (o.horizontal) o.reader.direction = reading::TextDirection::horizontal;
  // Zero is a valid request for one thread per core, so only the initial -1 selects the default.
  o.reader.threads = o.threads >= 0 ? o.threads : reading::default_line_threads();
  if (!o.no_words) o.reader.words = default_word_list();
  // Built after all settings are in place and once for all images, so the dictionary is not loaded
  // anew for each.
  reading::Reader reader(o.reader);

  const auto format = o.tsv    ? reading::OutputFormat::tsv
                      : o.json ? reading::OutputFormat::json
                      : o.hocr ? reading::OutputFormat::hocr
                               : reading::OutputFormat::text;
  int failures = 0;
  {
    // The inner block ends the writer's life before the exit below is thrown.
    reading::OutputWriter writer(std::cout, format,
                                 reading::text_language(reader.recognizer().dictionary().code_language));
    for (const std::string &path : images) {
      try {
        writer.write(read_one(reader, path, o));
      } catch (const Error &e) {
        ++failures;
        // Sends out the results so far, so that the message follows them when both streams go to
        // the same terminal.
        std::cout.flush();
        std::cerr << "tarnwick: " << e.what() << "\n";
      }
    }
  }
  // Carries only the status, as each failure has already been printed.
  if (failures > 0) throw Exit{1};
}

}  // namespace

void add_read_command(CLI::App &app) {
  // Owned by the callback as well, since CLI11 writes through references to its fields after this
  // function has returned.
  auto o = std::make_shared<ReadCommand>();
  auto *cmd = app.add_subcommand("read", "Read the text of page or line images");
  cmd->add_option("-d,--dict", o->dict,
                  "Base dictionary file or default name (ascii, digits, ja; zh-hans and zh-hant for simplified "
                  "and traditional Chinese)")
      ->capture_default_str();
  cmd->add_option("-u,--user", o->reader.user, "User dictionary to recognize with as well");
  cmd->add_option("--restrict", o->reader.restrict_chars, "Only these characters (ranges such as 0-9 allowed)");
  cmd->add_option("--reject", o->reader.line.reject_below,
                  "Characters scoring below this (0..10000) are shown as U+FFFD")
      ->capture_default_str()
      ->check(CLI::Range(0, 10000));
  cmd->add_option("--threshold", o->threshold, "Global threshold 1..255 instead of the automatic one")
      ->check(CLI::Range(1, 255));
  cmd->add_flag("--invert", o->invert, "Light text on a dark ground");
  cmd->add_flag("--no-deskew", o->no_deskew, "Do not estimate and correct skew");
  cmd->add_flag("--no-rotate", o->no_rotate,
                "Do not try a page that reads poorly upside down and sideways");
  // The option --words is created inside the call so that the two can exclude each other; the same
  // form pairs --vertical with --horizontal below.
  cmd->add_flag("--no-words", o->no_words, "Do not prefer readings that make words of the English word list")
      ->excludes(cmd->add_option("--words", o->reader.user_words,
                                 "Your own words, one a line, preferred as well as those of the English word list")
                     ->check(CLI::ExistingFile));
  cmd->add_flag("--single-line", o->single_line, "Each image is one text line (no page layout)");
  cmd->add_flag("--vertical", o->vertical, "Text in columns, top to bottom, right to left")
      ->excludes(cmd->add_flag("--horizontal", o->horizontal,
                               "Text in lines even where Japanese or Chinese looks vertical"));
  auto *tsv = cmd->add_flag("--tsv", o->tsv, "Tab-separated rows per word and character, with a header");
  auto *json = cmd->add_flag("--json", o->json, "JSON output");
  auto *hocr = cmd->add_flag("--hocr", o->hocr, "hOCR output");
  // With these exclusions at most one format flag is set, so the order of the tests in run does
  // not matter.
  tsv->excludes(json)->excludes(hocr);
  json->excludes(hocr);
  cmd->add_option("--threads", o->threads,
                  "Threads reading the lines of a page (0: one per core; default: one per core, "
                  "at most 4; 1: no other threads)")
      ->check(CLI::Range(0, 256));
  cmd->add_option("--overlay", o->overlay, "Write a PNG of the lines, boxes and readings over the input");
  cmd->add_option("--list", o->list, "File with one image path a line");
  cmd->add_option("IMAGE", o->images, "Images (PNM, PNG, JPEG, TIFF, BMP; - for standard input)");
  // Runs within app.parse, so what run throws reaches the handlers in main.
  cmd->callback([o] { run(*o); });
}

}  // namespace cli
