#include "read/reader.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "read/codeset.h"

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
}

ReadPage Reader::read_page(const Image &image, PageLayout *layout_out) {
  PageLayout layout = analyze_page_in_direction(image, options_.direction, options_.binarize, options_.layout);
  // Ink everywhere (a 1-bit page, kept as it is) holds no text to read.
  const int64_t area = int64_t{layout.binary.width} * layout.binary.height;
  if (area > 0 && ink_count(layout.binary) * 100 >= area * 95)
    throw Error("the image is all black (no text to read)");
  ReadPage page;
  page.number = image.page;
  page.width = layout.width;
  page.height = layout.height;
  page.skew_degrees = layout.skew_degrees;
  // The lines are read side by side, one at a time per thread, into their
  // places; a failure is reported for the first line that failed, as one
  // thread would.
  const size_t n = layout.lines.size();
  std::vector<ReadLine> reads(n);
  std::vector<std::exception_ptr> errors(n);
  pool_->for_each(
      n, options_.threads,
      [&](GlyphRecognizer &rec, size_t i) {
        try {
          reads[i] = layout.vertical ? read_vertical_line(layout.lines[i], rec, options_.line)
                                     : reading::read_line(layout.lines[i], rec, options_.line);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      },
      1);
  for (const std::exception_ptr &e : errors)
    if (e) std::rethrow_exception(e);
  int32_t last_block = 0;
  for (size_t i = 0; i < n; ++i) {
    const TextLine &line = layout.lines[i];
    ReadLine &read = reads[i];
    if (read.words.empty()) continue;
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
  return vertical ? read_vertical_line(line, recognizer(), options_.line)
                  : reading::read_line(line, recognizer(), options_.line);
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
