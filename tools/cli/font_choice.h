// Which fonts a command renders: given files, or the training list's
// packages split by family into a training and a validation part.
#pragma once

#include <string>
#include <vector>

#include "samples.h"

namespace CLI {
class App;
}

namespace cli {

using FontFile = builder::FontFace;

struct FontChoice {
  std::vector<std::string> files;  // explicit font files (every face of each)
  std::string set;                 // "train", "validation" or "all" of the list
  std::string list;                // font list; default: the shared training list
  std::string purpose = "latin";   // only the list lines for this purpose
  int modulus = 4;                 // one family in `modulus` (by hash) validates
  std::string styles;              // comma-separated styles to keep; empty: all
};

// The options --font, --fonts, --font-list, --purpose, --split-modulus, --styles.
void add_font_options(CLI::App &cmd, FontChoice &choice);

// The options --em (sizes 4..1000 px) and --degraded (copies per clean
// glyph, not negative), as the commands that render glyphs take them.
void add_size_options(CLI::App &cmd, std::vector<int> &ems, int &degraded);

// The training part of the list split once more, by the same family rule,
// into faces to fit and faces to calibrate on, so that the validation part
// stays unseen by training.
void split_training_fonts(const std::vector<FontFile> &train, int modulus,
                          std::vector<FontFile> &fit, std::vector<FontFile> &calibrate);

// The chosen faces, in a fixed order. Throws Error when the list or a font
// cannot be read.
std::vector<FontFile> choose_fonts(const FontChoice &choice);

// The training list shipped beside the project, or empty.
std::string default_font_list();

}  // namespace cli
