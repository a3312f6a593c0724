// Failures raised as the Python package's own exceptions (tarnwick.Error and
// its subclasses, defined in tarnwick/_errors.py), carrying the engine's
// status code and its message.
#pragma once

#include <cstdint>
#include <string>

namespace pytarnwick {

// The family of a failure that has no engine status of its own.
enum class ErrorKind { generic, dictionary, user_dictionary, recognition, restriction, glyph };

// Throws pybind11::error_already_set with the matching exception set.
[[noreturn]] void raise_error(ErrorKind kind, int32_t status, const std::string &message);

// Turns reading::Error into tarnwick exceptions; called once at import.
void register_error_translator();

}  // namespace pytarnwick
