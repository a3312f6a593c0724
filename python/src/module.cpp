// The extension module tarnwick._tarnwick: the engine's dictionaries and a
// batch recognizer over NumPy glyphs. The package tarnwick wraps these
// low-level classes in its documented API.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <tuple>

#include "dic/describe.h"
#include "errors.h"
#include "glyph_array.h"
#include "gray.h"
#include "reader.h"
#include "read/batch.h"
#include "read/codeset.h"
#include "read/engine.h"
#include "rec/tighten.h"
#include "user_new.h"

namespace py = pybind11;

namespace pytarnwick {
namespace {

// A loaded base dictionary and its description, which is taken once at construction. ptr_ must
// stay declared before info_: members are initialized in that order, and the description is read
// through ptr_.
class Base {
 public:
  explicit Base(const std::string &path) : ptr_(load(path)), info_(odic_describe(ptr_.get())) {}

  odic_base_t *get() const { return ptr_.get(); }
  const odic_description &info() const { return info_; }

  std::vector<uint16_t> codes() const {
    // A negative class count gives an empty list. The engine numbers classes from 1, so out[0]
    // holds the code of class 1.
    std::vector<uint16_t> out(static_cast<size_t>(std::max(0, info_.class_count)));
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = odic_base_code(ptr_.get(), static_cast<int32_t>(i + 1));
    return out;
  }

 private:
  static reading::BasePtr load(const std::string &path) {
    // A reading::Error becomes a dictionary exception here, inside the initializer list, so a
    // failed load never reaches odic_describe.
    return translated(ErrorKind::dictionary, [&] { return reading::load_base(path); });
  }

  reading::BasePtr ptr_;
  odic_description info_;
};

// A loaded user dictionary. Python indexes start at 0 and the engine's at 1, so code() and
// remove() check the index against count() and then add one. Nonzero engine statuses go through
// check() and become user dictionary exceptions.
class User {
 public:
  User(const std::string &path, bool writable) : ptr_(load(path, writable)), writable_(writable) {}

  odic_user_t *get() const { return ptr_.get(); }
  bool writable() const { return writable_; }
  int32_t count() const { return odic_user_num(ptr_.get()); }
  int32_t language() const { return odic_user_language(ptr_.get()); }
  uint16_t code(int32_t index) const {
    // With three entries, index 2 reads the engine's entry 3, while 3 and -1 both raise
    // IndexError; negative indexes do not count from the end.
    if (index < 0 || index >= count()) throw py::index_error("user dictionary entry out of range");
    return odic_user_code(ptr_.get(), index + 1);
  }

  // Trains one sample: the ink of the glyph, scaled into the engine's range
  // as recognition scales it.
  void add(const Base &base, const py::array &glyph, uint16_t code) {
    check_glyph_array(glyph, 2, "glyph");
    const reading::Bitmap g = view_of(glyph).bitmap();
    orec_image_t image = g.image();
    // The box starts as the whole glyph and is passed by pointer to be tightened around the ink. A
    // nonzero result is reported as a glyph without ink, before the dictionary is touched.
    orec_rect_t box{0, 0, g.width, g.height};
    if (orec_tighten(&image, &box) != 0)
      raise_error(ErrorKind::user_dictionary, ODIC_USER_ADD_ERR_NO_INK,
                  reading::status_text("user dictionary add", ODIC_USER_ADD_ERR_NO_INK));
    const reading::Bitmap scaled = reading::scale_into_range(g, box);
    // An empty result leaves the image of g in use. Both g and scaled are named locals, so
    // whichever bitmap is behind the image lives until odic_user_add returns.
    if (!scaled.empty()) image = scaled.image();
    check(odic_user_add(base.get(), ptr_.get(), &image, &box, code), "user dictionary add");
  }
  void remove(int32_t index) {
    if (index < 0 || index >= count()) throw py::index_error("user dictionary entry out of range");
    check(odic_user_remove(ptr_.get(), index + 1), "user dictionary remove");
  }
  // The path takes the place of the operation's name in the error text, so a failed save tells
  // which file it was.
  void save(const std::string &path) { check(odic_user_save(ptr_.get(), path.c_str()), path); }

 private:
  static reading::UserPtr load(const std::string &path, bool writable) {
    return translated(ErrorKind::user_dictionary,
                      [&] { return reading::load_user(path, writable); });
  }
  static void check(int32_t status, const std::string &what) {
    if (status != 0)
      raise_error(ErrorKind::user_dictionary, status, reading::status_text(what, status));
  }

  reading::UserPtr ptr_;
  bool writable_;
};

using CandidateTuple = std::tuple<uint16_t, uint32_t, uint16_t>;  // code, code point, score

// Turns candidates into plain tuples in the same order. pybind11 converts these by itself, so
// Candidate needs no Python class. Building them touches no Python object.
std::vector<CandidateTuple> tuples(const std::vector<reading::Candidate> &found) {
  std::vector<CandidateTuple> out;
  out.reserve(found.size());
  for (const reading::Candidate &c : found) out.emplace_back(c.code, c.cp, c.score);
  return out;
}

// Called before any result storage is set up, because n also sets the width of the arrays in
// recognize_batch_arrays.
void check_count(int32_t n) {
  if (n < 1 || n > 64)
    raise_error(ErrorKind::recognition, 0,
                "n: between 1 and 64 candidates, not " + std::to_string(n));
}

// The glyphs of a batch: a 3-D array, or a sequence of 2-D arrays, held for
// the length of the call.
struct GlyphBatch {
  // Holds the references that keep the pixels behind the views alive. A stack needs one entry for
  // all its views; a list has one entry per view.
  std::vector<py::array> keep;
  std::vector<GlyphView> views;

  explicit GlyphBatch(const py::object &glyphs) {
    if (py::isinstance<py::array>(glyphs) && py::cast<py::array>(glyphs).ndim() == 3) {
      py::array stack = py::cast<py::array>(glyphs);
      check_glyph_array(stack, 3, "glyphs");
      keep.push_back(stack);
      for (long i = 0; i < static_cast<long>(stack.shape(0)); ++i)
        views.push_back(view_of(stack, i));
      return;
    }
    // Arrays and strings also count as sequences, so they are refused by name. Otherwise a 2-D
    // array would be split into its rows, each taken for a glyph.
    if (py::isinstance<py::array>(glyphs) || py::isinstance<py::str>(glyphs) ||
        !py::isinstance<py::sequence>(glyphs))
      raise_error(ErrorKind::glyph, 0,
                  "glyphs: a 3-D array (glyphs along the first axis) or a list of 2-D arrays");
    py::sequence seq = py::cast<py::sequence>(glyphs);
    const size_t n = py::len(seq);
    keep.reserve(n);
    views.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      py::object item = seq[i];
      if (!py::isinstance<py::array>(item))
        raise_error(ErrorKind::glyph, 0,
                    "glyphs[" + std::to_string(i) + "]: not a NumPy array");
      py::array a = py::cast<py::array>(item);
      // The position goes into the name, so a bad fifth item is reported as glyphs[4].
      check_glyph_array(a, 2, ("glyphs[" + std::to_string(i) + "]").c_str());
      // A sequence may create its items on request, and then this reference is the only thing
      // keeping the view's memory valid.
      keep.push_back(a);
      views.push_back(view_of(a));
    }
  }
};

// Recognizes glyphs with a pool built on one base dictionary and an optional user dictionary. The
// recognizing methods check their arguments and prepare views or arrays while holding the
// interpreter lock, then release it, take busy_ and run the pool. Results are turned into Python
// objects once the interpreter lock is back.
class Recognizer {
 public:
  Recognizer(py::object base, py::object user)
      : base_obj_(base), user_obj_(user) {
    // A wrong type fails in these casts, before the pool exists. The references point into the
    // Python objects that base_obj_ and user_obj_ keep alive.
    Base &b = base.cast<Base &>();
    User *u = user.is_none() ? nullptr : &user.cast<User &>();
    pool_ = translated(ErrorKind::recognition, [&] {
      return std::make_unique<reading::BatchRecognizer>(b.get(), u ? u->get() : nullptr,
                                                        u != nullptr && u->writable(),
                                                        "recognizer");
    });
  }

  void restrict_to(const std::vector<uint16_t> &codes) {
    // Waits for a running batch without holding up the interpreter.
    without_gil(ErrorKind::restriction, [&] {
      // busy_ is taken after the interpreter lock is released and dropped before that lock is
      // taken back. No thread waits for one while holding the other, so the two cannot deadlock;
      // the other methods keep the same order.
      std::lock_guard<std::mutex> hold(busy_);
      pool_->restrict_to(codes);
    });
  }
  void exclude(const std::vector<uint16_t> &codes) {
    without_gil(ErrorKind::recognition, [&] {
      std::lock_guard<std::mutex> hold(busy_);
      pool_->exclude(codes);
    });
  }

  // (status, candidates)
  std::pair<int32_t, std::vector<CandidateTuple>> recognize(
      const py::array &glyph, int32_t n, std::optional<std::tuple<int, int, int, int>> rect) {
    check_glyph_array(glyph, 2, "glyph");
    check_count(n);
    // The pixels are copied while the interpreter lock is still held, so the pool works on g alone
    // and not on the caller's array.
    const reading::Bitmap g = view_of(glyph).bitmap();
    orec_rect_t r{};
    if (rect) r = {std::get<0>(*rect), std::get<1>(*rect), std::get<2>(*rect), std::get<3>(*rect)};
    std::vector<reading::Candidate> found;
    int32_t st = 0;
    without_gil(ErrorKind::recognition, [&] {
      std::lock_guard<std::mutex> hold(busy_);
      // Without a rect the pool gets a null pointer, not the zeroed r. The status is returned
      // beside the candidates; only a thrown reading::Error becomes an exception.
      st = pool_->recognize_one(pool_->single(), g, rect ? &r : nullptr, n, found);
    });
    return {st, tuples(found)};
  }

  // (statuses, candidate lists)
  std::pair<std::vector<int32_t>, std::vector<std::vector<CandidateTuple>>> recognize_batch(
      const py::object &glyphs, int32_t n, int threads) {
    check_count(n);
    check_threads(threads);
    // Must be built before the interpreter lock is released, as it handles Python objects, and
    // must outlive the call below, which reads its views.
    GlyphBatch batch(glyphs);
    std::vector<reading::BatchResult> results;
    without_gil(ErrorKind::recognition, [&] {
      std::lock_guard<std::mutex> hold(busy_);
      // Bitmaps are made one by one as the pool asks for index i, not all up front. bitmap() reads
      // only raw pixels, which allows it to run without the interpreter lock.
      pool_->recognize(batch.views.size(), threads, n,
                       [&](size_t i) { return batch.views[i].bitmap(); }, results);
    });
    std::pair<std::vector<int32_t>, std::vector<std::vector<CandidateTuple>>> out;
    out.first.reserve(results.size());
    out.second.reserve(results.size());
    for (const reading::BatchResult &r : results) {
      out.first.push_back(r.status);
      out.second.push_back(tuples(r.candidates));
    }
    return out;
  }

  // (codes, code points, scores, statuses) as arrays
  py::tuple recognize_batch_arrays(const py::object &glyphs, int32_t n, int threads) {
    check_count(n);
    check_threads(threads);
    GlyphBatch batch(glyphs);
    const auto count = static_cast<py::ssize_t>(batch.views.size());
    // One row per glyph and one column per candidate rank, in C order. With n = 5, the third
    // candidate of glyph 2 is element 2 * 5 + 2 = 12 of the flat data.
    py::array_t<uint16_t> codes({count, static_cast<py::ssize_t>(n)});
    py::array_t<uint32_t> cps({count, static_cast<py::ssize_t>(n)});
    py::array_t<uint16_t> scores({count, static_cast<py::ssize_t>(n)});
    py::array_t<int32_t> statuses(count);
    // The raw pointers are fetched now because asking an array for its data needs the interpreter
    // lock. The arrays stay referenced until the return, so the pool can write straight into them.
    uint16_t *c = codes.mutable_data();
    uint32_t *p = cps.mutable_data();
    uint16_t *s = scores.mutable_data();
    int32_t *st = statuses.mutable_data();
    without_gil(ErrorKind::recognition, [&] {
      std::lock_guard<std::mutex> hold(busy_);
      pool_->recognize_into(batch.views.size(), threads, n,
                            [&](size_t i) { return batch.views[i].bitmap(); }, c, p, s, st);
    });
    return py::make_tuple(codes, cps, scores, statuses);
  }

  int threads_for(size_t n, int threads) const { return pool_->threads_for(n, threads); }

 private:
  static void check_threads(int threads) {
    // Zero passes and goes on to the pool as it is.
    if (threads < 0)
      raise_error(ErrorKind::recognition, 0,
                  "threads: 0 (one per core) or a positive count, not " + std::to_string(threads));
  }

  // The dictionaries stay alive while the recognizers refer to them; the pool
  // is declared after them so that it goes first.
  py::object base_obj_, user_obj_;
  std::unique_ptr<reading::BatchRecognizer> pool_;
  // Lets one call at a time use the pool, so restrict_to() and exclude() cannot change the codes
  // in the middle of a batch.
  std::mutex busy_;
};

py::array_t<bool> to_array(const reading::Bitmap &bits) {
  py::array_t<bool> out({static_cast<py::ssize_t>(bits.height), static_cast<py::ssize_t>(bits.width)});
  // Unchecked access skips the bounds test for each pixel; the loops stay within the shape given
  // above. The array is indexed by row and then column, the bitmap by x and then y.
  auto o = out.mutable_unchecked<2>();
  for (int y = 0; y < bits.height; ++y)
    for (int x = 0; x < bits.width; ++x) o(y, x) = bits.get(x, y);
  return out;
}

// The first page of an image file as a binarized glyph, read without the
// interpreter lock.
py::array_t<bool> read_glyph(const std::string &path) {
  reading::Bitmap bits;
  without_gil(ErrorKind::glyph, [&] { bits = reading::read_glyph(path); });
  return to_array(bits);
}

// A page or glyph of gray levels (or a two-level mask) as a bool array of ink.
py::array_t<bool> binarize(const py::array &gray, int threshold, std::optional<bool> invert,
                           const std::string &method, bool glyph) {
  check_glyph_array(gray, 2, "image");
  // check_glyph_array also lets bool arrays through, but those have no gray levels to threshold.
  if (gray.dtype().kind() != 'u')
    raise_error(ErrorKind::glyph, 0, "image: binarization takes uint8 gray levels (0 black)");
  if (threshold < 0 || threshold > 255)
    raise_error(ErrorKind::glyph, 0, "threshold: 1..255, or 0 to choose from the image");
  // Options the caller leaves open keep their defaults: an invert of None does not set the
  // polarity, and "auto" does not set the method.
  reading::BinarizeOptions options;
  options.threshold = threshold;
  if (invert) options.polarity = *invert ? reading::Polarity::light_on_dark
                                         : reading::Polarity::dark_on_light;
  if (method == "global") options.method = reading::ThresholdMethod::global;
  else if (method == "local") options.method = reading::ThresholdMethod::local;
  else if (method != "auto")
    raise_error(ErrorKind::glyph, 0, "method: \"auto\", \"global\" or \"local\", not \"" +
                                         method + "\"");
  // Taken while the interpreter lock is held, since it reads the array's shape and strides. The
  // gray argument keeps the pixels alive during the work below.
  const GlyphView view = view_of(gray);
  reading::Bitmap bits;
  without_gil(ErrorKind::glyph, [&] {
    // Done inside the lambda so that a reading::Error from building the image also becomes a glyph
    // exception.
    reading::Image image = gray_image(view);
    bits = glyph ? reading::binarize_glyph(image, options).bits
                 : reading::binarize(image, options).bits;
  });
  return to_array(bits);
}

const char *kind_name(odic_kind k) {
  // There is no default case, so a compiler can warn when a new kind is not handled. A value
  // outside the enum falls through to "empty".
  switch (k) {
    case odic_kind::general: return "general";
    case odic_kind::gradient: return "gradient";
    case odic_kind::numeral: return "numeral";
    case odic_kind::empty: break;
  }
  return "empty";
}

}  // namespace
}  // namespace pytarnwick

PYBIND11_MODULE(_tarnwick, m) {
  using namespace pytarnwick;
  m.doc() = "Low-level bindings of the tarnwick engine; use the tarnwick package instead.";
  // Covers bound functions that do not use translated() or without_gil(): a reading::Error leaving
  // one of them becomes an exception of the generic kind.
  register_error_translator();

  m.def("status_message", [](int32_t st) { return std::string(tarnwick_status_message(st)); },
        "The engine's text for a status code.");
  m.def("binarize", &binarize, py::arg("gray"), py::arg("threshold") = 0,
        py::arg("invert") = py::none(), py::arg("method") = "auto", py::arg("glyph") = false);
  m.def("read_glyph", &read_glyph, py::arg("path"));
  m.def("code_to_unicode",
        [](uint16_t code, int32_t language) { return reading::code_to_unicode(code, language); });
  m.def("unicode_to_code",
        [](uint32_t cp, int32_t language) { return reading::unicode_to_code(cp, language); });

  add_reader(m);

  // Bound before User, so that the signatures pybind11 writes for write_empty and add show the
  // Python name of this class.
  py::class_<Base>(m, "Base")
      .def(py::init<const std::string &>(), py::arg("path"))
      .def_property_readonly("language", [](const Base &b) { return b.info().language; })
      .def_property_readonly("code_language", [](const Base &b) { return b.info().code_language; })
      .def_property_readonly("kind", [](const Base &b) { return kind_name(b.info().kind); })
      .def_property_readonly("class_count", [](const Base &b) { return b.info().class_count; })
      .def("codes", &Base::codes);

  py::class_<User>(m, "User")
      .def(py::init<const std::string &, bool>(), py::arg("path"), py::arg("writable"))
      .def_static("write_empty",
                  [](const Base &base, const std::string &path, int32_t capacity) {
                    write_empty_user_dictionary(base.get(), path, capacity);
                  })
      .def_property_readonly("writable", &User::writable)
      .def_property_readonly("language", &User::language)
      .def("__len__", &User::count)
      .def("code", &User::code)
      .def("add", &User::add)
      .def("remove", &User::remove)
      .def("save", &User::save);

  // The constructor takes plain objects instead of Base and User references, so that it can hold
  // on to them and accept None for user.
  py::class_<Recognizer>(m, "Recognizer")
      .def(py::init<py::object, py::object>(), py::arg("base"), py::arg("user"))
      .def("restrict", &Recognizer::restrict_to)
      .def("exclude", &Recognizer::exclude)
      .def("recognize", &Recognizer::recognize, py::arg("glyph"), py::arg("n"),
           py::arg("rect") = py::none())
      .def("recognize_batch", &Recognizer::recognize_batch)
      .def("recognize_batch_arrays", &Recognizer::recognize_batch_arrays)
      .def("threads_for", &Recognizer::threads_for);
}
