// Reading pages: an image file (or pixels in memory) through binarization,
// layout and the line reader to a Document. The one entry point of the
// reading layer for the command line and the Python package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/batch.h"
#include "read/binarize.h"
#include "read/engine.h"
#include "read/image.h"
#include "read/layout.h"
#include "read/lexicon.h"
#include "read/line_reader.h"
#include "read/page.h"
#include "read/vertical_line.h"

namespace reading {

struct ReaderOptions {
  std::string dictionary;      // base dictionary file
  std::string user;            // user dictionary file to recognize with as well (optional)
  std::string restrict_chars;  // only these characters ("0-9A-F" ranges allowed); empty: all
  // Known words for Latin lines: a compact word list (Lexicon::load) and a
  // user's own plain list joining it; neither given, no word knowledge.
  std::string words;
  std::string user_words;
  LineReadOptions line;        // rejection threshold, alternatives kept
  BinarizeOptions binarize;
  LayoutOptions layout;
  TextDirection direction = TextDirection::automatic;
  // A page that reads poorly is tried turned a half and a quarter turn each
  // way, and read in the turn whose lines score best.
  bool orientation = true;
  ImageLimits limits;
  // Threads reading the lines of a page, each with a recognizer of its own
  // over the shared dictionaries (0: one per core); the output is the same
  // for any count.
  int threads = 1;
};

// The default count of line threads for a command-line process: one per
// core, at most 4 (more gain little on a page of some dozens of lines).
int default_line_threads();

// The dictionaries and recognizers of one reading set-up; reads any number
// of images, one at a time (the lines of a page on options.threads).
class Reader {
 public:
  // Throws Error when a dictionary cannot be loaded or the restriction
  // names characters the dictionary's code set lacks.
  explicit Reader(const ReaderOptions &options);

  // Every page of an image file ("-": standard input). Throws Error naming
  // the file when it cannot be read.
  Document read(const std::string &path);

  // One page already decoded; `layout` (when given) receives the lines as
  // found, for the overlay picture. Throws Error (without a file name) for
  // a page that is all ink.
  ReadPage read_page(const Image &image, PageLayout *layout = nullptr);

  // One text line already cut and binarized (ink set), in its own
  // coordinates.
  ReadLine read_line(const Bitmap &line);

  GlyphRecognizer &recognizer() { return pool_->single(); }

 private:
  // The lines `which` of a layout read (on options.threads), in that order;
  // with the page's `image`, grey lines read poorly are thresholded again.
  std::vector<ReadLine> read_lines(const PageLayout &layout, const std::vector<size_t> &which,
                                   const Image *image = nullptr);
  // Word knowledge for the lines as finally read (not before: the choices
  // lower the scores that pick a turn or a darker reading).
  void choose_words(ReadLine &line);
  // The layout, its skew searched over kWideSkewDegrees when `wide_skew`.
  PageLayout analyze(const Image &image, bool wide_skew = false) const;

  ReaderOptions options_;
  BasePtr base_;
  UserPtr user_;
  std::unique_ptr<BatchRecognizer> pool_;
  std::unique_ptr<Lexicon> lexicon_;  // none: no word knowledge
};

// " (page N)" for a page of a multi-page file, empty otherwise.
std::string page_label(int32_t page, int32_t page_count);

// Number of characters read in a document (rejected ones included).
int64_t character_count(const Document &document);

}  // namespace reading
