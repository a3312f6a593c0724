/*
 * Lets Python run the reading layer's Reader and turns the Document it yields into nested tuples.
 * The constructor maps plain arguments onto ReaderOptions and builds the one reader_ that both
 * read methods share. Each read method fills a local Document inside without_gil, holding busy_ so
 * that one object runs one read at a time. Only afterwards does document_tuple create the Python
 * objects, a step that needs the GIL.
 */
#include "reader.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <sstream>

#include "errors.h"
#include "glyph_array.h"
#include "read/output.h"
#include "read/reader.h"

namespace py = pybind11;

namespace pytarnwick {
namespace {

py::tuple box(const orec_rect_t &r) { return py::make_tuple(r.x, r.y, r.width, r.height); }

py::list candidates(const std::vector<reading::Candidate> &found) {
  py::list out;
  for (const reading::Candidate &c : found) out.append(py::make_tuple(c.code, c.cp, c.score));
  return out;
}

// (source, text, pages); page: (number, width, height, skew, blocks, rotation);
// block: (box, lines); line: (box, text, words); word: (box, text, score,
// chars); char: (box, text, score, rejected, candidates).
py::tuple document_tuple(const reading::Document &doc) {
  py::list pages;
  for (const reading::ReadPage &page : doc.pages) {
    py::list blocks;
    for (const reading::ReadBlock &block : page.blocks) {
      py::list lines;
      for (const reading::ReadLine &line : block.lines) {
        py::list words;
        for (const reading::ReadWord &word : line.words) {
          py::list chars;
          for (const reading::ReadChar &c : word.chars)
            chars.append(py::make_tuple(box(c.box), c.text, c.score, c.rejected,
                                        candidates(c.candidates)));
          words.append(py::make_tuple(box(word.box), word.text(), word.score(), chars));
        }
        lines.append(py::make_tuple(box(line.box), line.text(), words));
      }
      blocks.append(py::make_tuple(box(block.box), lines));
    }
    pages.append(py::make_tuple(page.number, page.width, page.height, page.skew_degrees, blocks, page.rotation));
  }
  std::ostringstream text;
  {
    // The inner scope ends the writer before text.str() is taken, so anything it might still put
    // out on destruction is in the string.
    reading::OutputWriter writer(text, reading::OutputFormat::text);
    writer.write(doc);
  }
  return py::make_tuple(doc.source, text.str(), pages);
}

class Reader {
 public:
  Reader(const std::string &dictionary, const std::string &user, const std::string &restrict_chars,
         int reject_below, int candidates, int threshold, std::optional<bool> invert,
         const std::string &method, bool deskew, int threads,
         const std::string &direction, bool rotate, const std::string &words,
         const std::string &user_words) {
    // -1 passes this check and is resolved below; -2 or lower raises before the reader is built.
    if (threads < -1)
      raise_error(ErrorKind::generic, 0,
                  "reader: threads 0 (one per core) or a positive count, not " +
                      std::to_string(threads));
    reading::ReaderOptions o;
    o.dictionary = dictionary;
    o.user = user;
    o.restrict_chars = restrict_chars;
    o.line.reject_below = reject_below;
    o.line.candidates = candidates;
    // Any other string sets nothing here, so the direction stays at the default of ReaderOptions;
    // method below works the same way.
    if (direction == "horizontal") o.direction = reading::TextDirection::horizontal;
    else if (direction == "vertical") o.direction = reading::TextDirection::vertical;
    o.binarize.threshold = threshold;
    // None from Python arrives as an empty optional and leaves the default polarity; True means
    // light ink on a dark ground, False the reverse.
    if (invert) o.binarize.polarity = *invert ? reading::Polarity::light_on_dark
                                              : reading::Polarity::dark_on_light;
    if (method == "global") o.binarize.method = reading::ThresholdMethod::global;
    else if (method == "local") o.binarize.method = reading::ThresholdMethod::local;
    o.layout.deskew = deskew;
    o.orientation = rotate;
    o.words = words;
    o.user_words = user_words;
    // -1: the command line's default.
    o.threads = threads >= 0 ? threads : reading::default_line_threads();
    // An exception here leaves the constructor, so Python never gets a Reader whose reader_ is
    // null, and the read methods can use it unchecked.
    reader_ = translated(ErrorKind::dictionary, [&] { return std::make_unique<reading::Reader>(o); });
  }

  py::tuple read_file(const std::string &path) {
    reading::Document doc;
    // The lock is taken inside the lambda and dropped at its end, so no thread holds busy_ while
    // it waits for the GIL. Locking outside would deadlock: one thread would wait for busy_ with
    // the GIL held, while the owner of busy_ waited for the GIL.
    without_gil(ErrorKind::generic, [&] {
      std::lock_guard<std::mutex> hold(busy_);
      doc = reader_->read(path);
    });
    return document_tuple(doc);
  }

  // A page in memory: a 2-D bool array (ink true), a 2-D uint8 gray image
  // (0 black; unlike a glyph, never taken as a mask) or a 3-D
  // (height, width, 3) uint8 RGB one.
  py::tuple read_array(const py::array &image, const std::string &name) {
    // The number of dimensions alone picks the colour path; an array of any other rank than 3 is
    // checked as a 2-D one.
    const bool rgb = image.ndim() == 3;
    if (rgb && (image.shape(2) != 3 || image.dtype().kind() != 'u'))
      raise_error(ErrorKind::glyph, 0, name + ": a colour page is a uint8 array of shape "
                                              "(height, width, 3)");
    if (!rgb) check_glyph_array(image, 2, name.c_str());
    else check_glyph_array(image, 3, name.c_str());
    // Rows copied contiguously: the reading layer takes a stride between rows.
    py::array copy = py::array::ensure(image, py::array::c_style | py::array::forcecast);
    const GlyphView view = rgb ? GlyphView{} : view_of(copy);
    // Points into copy, which therefore has to stay alive until the lambda below has finished.
    const unsigned char *pixels = static_cast<const unsigned char *>(copy.data());
    const int h = static_cast<int>(image.shape(0)), w = static_cast<int>(image.shape(1));
    const bool gray = !rgb && view.is_uint8;
    reading::Document doc;
    doc.source = name;
    without_gil(ErrorKind::generic, [&] {
      // The strides are those of the contiguous copy: a page 100 pixels wide has 300 bytes a row
      // in RGB and 100 in gray. The conversion comes before the lock, so it can overlap with
      // another thread's read.
      reading::Image page =
          rgb    ? reading::image_from_rgb(pixels, w, h, static_cast<size_t>(w) * 3)
          : gray ? reading::image_from_grey(pixels, w, h, static_cast<size_t>(w))
                 : reading::image_from_bitmap(view.mask_bitmap());
      std::lock_guard<std::mutex> hold(busy_);
      doc.pages.push_back(reader_->read_page(page));
    });
    return document_tuple(doc);
  }

 private:
  std::unique_ptr<reading::Reader> reader_;
  // Serializes read_file and read_array on this object; two Reader objects have separate locks and
  // do not wait for each other.
  std::mutex busy_;
};

}  // namespace

void add_reader(py::module_ &m) {
  // No argument is given a name or default here, so Python passes all fourteen by position, in the
  // constructor's order.
  py::class_<Reader>(m, "Reader")
      .def(py::init<const std::string &, const std::string &, const std::string &, int, int, int,
                    std::optional<bool>, const std::string &, bool, int,
                    const std::string &, bool, const std::string &, const std::string &>())
      .def("read_file", &Reader::read_file)
      .def("read_array", &Reader::read_array);
}

}  // namespace pytarnwick
