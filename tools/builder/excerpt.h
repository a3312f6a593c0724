// Quoting bad input in an error line, from the reading layer.
#pragma once

#include "read/excerpt.h"

namespace builder {

using reading::excerpt;

}  // namespace builder
