// Failures raised as the Python package's own exceptions (tarnwick.Error and
// its subclasses, defined in tarnwick/_errors.py), carrying the engine's
// status code and its message.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "read/engine.h"

namespace pytarnwick {

// The family of a failure that has no engine status of its own.
enum class ErrorKind { generic, dictionary, user_dictionary, recognition, restriction, glyph };

// Throws pybind11::error_already_set with the matching exception set.
[[noreturn]] void raise_error(ErrorKind kind, int32_t status, const std::string &message);

// Turns reading::Error into tarnwick exceptions; called once at import.
void register_error_translator();

// Runs f, turning a reading::Error into the exception of `kind`.
template <class F>
decltype(auto) translated(ErrorKind kind, F &&f) {
  try {
    return f();
  } catch (const reading::Error &e) {
    raise_error(kind, e.status, e.what());
  }
}

// The same with the interpreter lock released while f runs (f must not
// touch Python objects); the exception is raised once the lock is back.
template <class F>
void without_gil(ErrorKind kind, F &&f) {
  std::optional<reading::Error> failure;
  {
    pybind11::gil_scoped_release unlocked;
    try {
      f();
    } catch (const reading::Error &e) {
      failure = e;
    }
  }
  if (failure) raise_error(kind, failure->status, failure->what());
}

}  // namespace pytarnwick
