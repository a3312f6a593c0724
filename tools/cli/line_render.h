// Rendering a line of text with a font, for samples of `tarnwick read`.
#pragma once

#include <string>

#include "cli_common.h"

namespace cli {

// Renders `text` (UTF-8) on one line at an em of `em_pixels`, with a white
// margin around it. Throws Error when the font cannot be used.
Bitmap render_text_line(const std::string &font_path, const std::string &text, int em_pixels);

}  // namespace cli
