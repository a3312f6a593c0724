// Pages and lines read through the reading layer's Reader, handed to Python
// as nested tuples that the package turns into its dataclasses.
#pragma once

#include <pybind11/pybind11.h>

namespace pytarnwick {

// Registers the class _tarnwick.Reader.
void add_reader(pybind11::module_ &m);

}  // namespace pytarnwick
