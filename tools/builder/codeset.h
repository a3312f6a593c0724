// Dictionary codes by language, from the reading layer.
#pragma once

#include "read/codeset.h"

namespace builder {

using reading::code_to_unicode;
using reading::decode_utf8;
using reading::encode_utf8;
using reading::known_language;
using reading::unicode_to_code;

}  // namespace builder
