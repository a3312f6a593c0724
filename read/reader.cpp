#include "read/reader.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <exception>
#include <thread>

#include "read/codeset.h"
#include "read/line_rethreshold.h"
#include "read/pix.h"

namespace reading {

std::string page_label(int32_t page, int32_t page_count) {
  return page_count > 1 ? " (page " + std::to_string(page) + ")" : std::string();
}

int64_t character_count(const Document &document) {
  int64_t n = 0;
  for (const ReadPage &p : document.pages)
    for (const ReadBlock &b : p.blocks)
      for (const ReadLine &l : b.lines)
        for (const ReadWord &w : l.words) n += static_cast<int64_t>(w.chars.size());
  return n;
}

int default_line_threads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

Reader::Reader(const ReaderOptions &options) : options_(options) {
  base_ = load_base(options.dictionary);
  if (!options.user.empty()) user_ = load_user(options.user, false);
  pool_ = std::make_unique<BatchRecognizer>(base_.get(), user_.get(), false, options.dictionary);
  const int32_t language = recognizer().dictionary().code_language;
  options_.binarize.dense_script = language >= 0 && language <= 2;  // Japanese, Chinese
  if (!options.restrict_chars.empty())
    pool_->restrict_to(codes_of_characters(options.restrict_chars, language));
  if (!options_.binarize.dense_script && (!options.words.empty() || !options.user_words.empty())) {
    lexicon_ = std::make_unique<Lexicon>(options.words.empty() ? Lexicon() : Lexicon::load(options.words));
    if (!options.user_words.empty()) lexicon_->add_words_file(options.user_words);
  }
}

void Reader::choose_words(ReadLine &line) {
  if (lexicon_ == nullptr) return;
  const int32_t language = recognizer().dictionary().code_language;
  const GlyphRecognizer &rec = recognizer();
  choose_known_words(
      line, *lexicon_, language, [&](uint32_t cp) { return rec.allows(unicode_to_code(cp, language)); },
      options_.line.reject_below);
}

namespace {

// A page reads poorly below this mean character score (a rejected character
// counts 0): upright pages score about 9200-9900, pages upside down or
// sideways 6000-8600.
constexpr double kPoorPage = 9000;
// The lines compared in each orientation (the longest ones), and the gain in
// mean score a turn must bring over the page as it came.
constexpr size_t kOrientationLines = 6;
constexpr double kTurnGain = 300;
// A page read poorly is tried with its skew searched this far either way
// (the usual search ends at LayoutOptions::max_skew_degrees): with the
// quarter turns, text at any angle is found, 45 degrees off one of them
// inside the search rather than at its end.
constexpr double kWideSkewDegrees = 50;
// A page of horizontal lines with less than this share of the ink outside
// their middle bands above them may be upside down (upright Latin pages
// measure 0.59-0.93, upside down 0.16-0.27); and the least ink to tell.
constexpr double kUpsideDownShare = 0.42;
constexpr int64_t kLeastOutsideInk = 500;
// An image whose lines lie within a box this many times longer than wide
// is a line image.
constexpr int kLineImageAspect = 4;

// The indices of the `count` widest lines of a layout, in reading order.
std::vector<size_t> longest_lines(const std::vector<TextLine> &lines, size_t count) {
  std::vector<size_t> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto wider = [&](size_t a, size_t b) {
    const int32_t la = std::max(lines[a].box.width, lines[a].box.height);
    const int32_t lb = std::max(lines[b].box.width, lines[b].box.height);
    return la != lb ? la > lb : a < b;
  };
  if (order.size() > count) {
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(), wider);
    order.resize(count);
  }
  std::sort(order.begin(), order.end());
  return order;
}

// An image of a line or two (a line, a column) is read as it comes: the
// turns would cost more than the line, and a few characters tell the turn
// poorly. A page turned a quarter may lay out as a line or two as well, but
// not as long and thin.
bool one_line_image(const PageLayout &layout) {
  if (layout.lines.empty() || layout.lines.size() > 2) return false;
  orec_rect_t box{};
  for (const TextLine &l : layout.lines) box = union_box(box, l.box);
  const int64_t longer = std::max(box.width, box.height), shorter = std::min(box.width, box.height);
  return longer >= kLineImageAspect * shorter;
}

// The share of the ink of horizontal lines, outside their middle band
// (the rows at least half as inked as the most inked), that lies above it.
// Latin text has more ascenders and capitals than descenders: upright well
// above one half, upside down well below. -1 when there is too little to
// tell.
double ink_above_share(const PageLayout &layout) {
  int64_t above = 0, below = 0;
  std::vector<int> rows;
  for (const TextLine &l : layout.lines) {
    const Bitmap &b = l.bits;
    if (b.empty()) continue;
    rows.assign(static_cast<size_t>(b.height), 0);
    const uint8_t last = static_cast<uint8_t>(0xFFu << ((8 - b.width % 8) % 8));
    int most = 0;
    for (int y = 0; y < b.height; ++y) {
      const uint8_t *row = b.bits.data() + static_cast<size_t>(y) * b.bytes_per_row;
      int n = 0;
      for (int c = 0; c + 1 < b.bytes_per_row; ++c) n += std::popcount(row[c]);
      n += std::popcount(static_cast<uint8_t>(row[b.bytes_per_row - 1] & last));
      rows[static_cast<size_t>(y)] = n;
      most = std::max(most, n);
    }
    int top = 0, bottom = b.height - 1;
    while (top < b.height && 2 * rows[static_cast<size_t>(top)] < most) ++top;
    while (bottom > top && 2 * rows[static_cast<size_t>(bottom)] < most) --bottom;
    for (int y = 0; y < top; ++y) above += rows[static_cast<size_t>(y)];
    for (int y = bottom + 1; y < b.height; ++y) below += rows[static_cast<size_t>(y)];
  }
  return above + below >= kLeastOutsideInk ? static_cast<double>(above) / static_cast<double>(above + below) : -1;
}

std::vector<size_t> all_lines(const PageLayout &layout) {
  std::vector<size_t> out(layout.lines.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = i;
  return out;
}

Image turned_image(const Image &image, int32_t degrees) {
  Image out;
  out.pix = checked_pix(pixRotateOrth(image.pix.get(), degrees / 90), "turning the page");
  out.page = image.page;
  return out;
}

}  // namespace

PageLayout Reader::analyze(const Image &image, bool wide_skew) const {
  LayoutOptions layout = options_.layout;
  if (wide_skew) layout.max_skew_degrees = std::max(layout.max_skew_degrees, kWideSkewDegrees);
  return analyze_page_in_direction(image, options_.direction, options_.binarize, layout);
}

std::vector<ReadLine> Reader::read_lines(const PageLayout &layout, const std::vector<size_t> &which,
                                         const Image *image) {
  // The lines are read side by side, one at a time per thread, into their
  // places; a failure is reported for the first line that failed, as one
  // thread would.
  const size_t n = which.size();
  std::vector<ReadLine> reads(n);
  std::vector<std::exception_ptr> errors(n);
  pool_->for_each(
      n, options_.threads,
      [&](GlyphRecognizer &rec, size_t i) {
        const TextLine &line = layout.lines[which[i]];
        try {
          reads[i] = layout.vertical ? read_vertical_line(line, rec, options_.line)
                                     : reading::read_line(line, rec, options_.line);
          if (image != nullptr)
            reads[i] = reread_darker(*image, layout, line, std::move(reads[i]), [&](const TextLine &darker) {
              return reading::read_line(darker, rec, options_.line);
            });
        } catch (...) {
          errors[i] = std::current_exception();
        }
      },
      1);
  for (const std::exception_ptr &e : errors)
    if (e) std::rethrow_exception(e);
  return reads;
}

ReadPage Reader::read_page(const Image &image, PageLayout *layout_out) {
  PageLayout layout = analyze(image);
  // Ink everywhere (a 1-bit page, kept as it is) holds no text to read.
  const int64_t area = int64_t{layout.binary.width} * layout.binary.height;
  if (area > 0 && ink_count(layout.binary) * 100 >= area * 95)
    throw Error("the image is all black (no text to read)");
  // Hairlines dropped by the page's threshold are a matter of Latin faces.
  std::vector<ReadLine> reads =
      read_lines(layout, all_lines(layout), options_.binarize.dense_script ? nullptr : &image);
  const bool poor = mean_char_score(reads) < kPoorPage ||
                    (!layout.vertical && !options_.binarize.dense_script && [&] {
                      const double share = ink_above_share(layout);
                      return share >= 0 && share < kUpsideDownShare;
                    }());
  if (options_.orientation && !one_line_image(layout) && poor) {
    // Read poorly: perhaps sideways, upside down or skewed far. The longest
    // lines of each turn, read, tell.
    std::vector<ReadLine> sample;
    for (size_t i : longest_lines(layout.lines, kOrientationLines)) sample.push_back(reads[i]);
    double best = mean_char_score(sample) + kTurnGain;
    PageLayout best_layout;
    bool turn = false;
    for (int32_t degrees : {0, 180, 90, 270}) {
      if (degrees == 0 && !options_.layout.deskew) continue;
      PageLayout turned = degrees == 0 ? analyze(image, true)
                                       : analyze(turned_image(image, degrees), options_.layout.deskew);
      const double score = mean_char_score(read_lines(turned, longest_lines(turned.lines, kOrientationLines)));
      if (score > best) {
        best = score;
        turned.rotation = degrees;
        best_layout = std::move(turned);
        turn = true;
      }
    }
    if (turn) {
      layout = std::move(best_layout);
      reads = read_lines(layout, all_lines(layout));
    }
  }
  ReadPage page;
  page.number = image.page;
  page.width = layout.width;
  page.height = layout.height;
  page.skew_degrees = layout.skew_degrees;
  page.rotation = layout.rotation;
  int32_t last_block = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    const TextLine &line = layout.lines[i];
    ReadLine &read = reads[i];
    if (read.words.empty()) continue;
    if (!layout.vertical) choose_words(read);
    to_page_scale(layout, read);
    // Lines arrive in reading order with their block numbers; a new number
    // starts a new block.
    if (page.blocks.empty() || line.block != last_block) {
      page.blocks.emplace_back();
      last_block = line.block;
    }
    ReadBlock &block = page.blocks.back();
    block.box = union_box(block.box, read.box);
    block.lines.push_back(std::move(read));
  }
  if (layout_out != nullptr) *layout_out = std::move(layout);
  return page;
}

ReadLine Reader::read_line(const Bitmap &bits) {
  TextLine line;
  line.bits = bits;
  line.box = {0, 0, bits.width, bits.height};
  const bool vertical = options_.direction == TextDirection::vertical ||
                        (options_.direction == TextDirection::automatic && options_.binarize.dense_script &&
                         runs_vertically(bits));
  if (vertical) return read_vertical_line(line, recognizer(), options_.line);
  ReadLine read = reading::read_line(line, recognizer(), options_.line);
  choose_words(read);
  return read;
}

Document Reader::read(const std::string &path) {
  Document doc;
  doc.source = path;
  ImageFile file = ImageFile::open(path, options_.limits);
  for (int32_t n = 1; n <= file.page_count(); ++n) {
    try {
      doc.pages.push_back(read_page(file.page(n)));
    } catch (const Error &e) {
      throw Error(path + page_label(n, file.page_count()) + ": " + e.what(), e.status);
    }
  }
  return doc;
}

}  // namespace reading
