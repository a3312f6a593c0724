#include "errors.h"

#include <pybind11/pybind11.h>

#include "read/engine.h"

namespace py = pybind11;

namespace pytarnwick {

namespace {

const char *kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::dictionary: return "dictionary";
    case ErrorKind::user_dictionary: return "user_dictionary";
    case ErrorKind::recognition: return "recognition";
    case ErrorKind::restriction: return "restriction";
    case ErrorKind::glyph: return "glyph";
    case ErrorKind::generic: break;
  }
  return "generic";
}

// Sets the Python error for a failure; the classes are looked up at the time
// of the failure, so the package's modules may import in any order.
void set_error(ErrorKind kind, int32_t status, const std::string &message) {
  py::object make = py::module_::import("tarnwick._errors").attr("error_for_status");
  py::object exc = make(status, message, kind_name(kind));
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
}

}  // namespace

void raise_error(ErrorKind kind, int32_t status, const std::string &message) {
  set_error(kind, status, message);
  throw py::error_already_set();
}

void register_error_translator() {
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const reading::Error &e) {
      set_error(ErrorKind::generic, e.status, e.what());
    }
  });
}

}  // namespace pytarnwick
