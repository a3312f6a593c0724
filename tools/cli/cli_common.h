// Shared pieces of the command line: errors, finding the default data,
// owners of engine objects, images as engine bitmaps and code conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "glyph.h"
#include "read/engine.h"
#include "read/image.h"
#include "tarnwick.h"

namespace CLI {
class App;
}

namespace cli {

// A failure that ends the command: one line for standard error, without
// the program name and without a newline.
using Error = reading::Error;

// Ends a command whose failures were already reported line by line.
struct Exit {
  int code;
};

// "path: meaning (status N)" for an engine status code.
std::string status_text(const std::string &path, int32_t status);

// The folder that holds the default dictionaries and ambiguity-groups.txt:
// next to the executable (../share/tarnwick), the source tree when run from
// a build, or the installed data folder. Empty when none exists.
std::string data_dir();

// A dictionary argument: an existing file path as given, otherwise a name
// such as "ascii" looked up as <name>.dic in the data folder. Throws Error.
std::string resolve_dictionary(const std::string &name_or_path);

// Owners of engine objects.
using reading::BasePtr;
using reading::RecPtr;
using reading::UserPtr;

// Load functions that throw Error with a message naming the file.
BasePtr load_base(const std::string &path);
UserPtr load_user(const std::string &path, bool writable);
// The recognizer is declared after the dictionaries it refers to, so that
// scope exit deletes it first.
RecPtr make_recognizer(odic_base_t *base, odic_user_t *user, const std::string &what);

// An image as the engine reads it: 1 bit per pixel, MSB leftmost, ink set.
using Bitmap = builder::Glyph;

// The size limit of the images the command reads (--max-pixels).
reading::ImageLimits image_limits();

// Reads the first page of an image file (PNG, JPEG, TIFF, PBM/PGM/PPM, BMP),
// thresholded at 50 %. Throws Error ("path: ...") when it cannot.
Bitmap read_bitmap(const std::string &path);

// "JA", "CN_S", "CN_T", "BET", "numeral", "gradient" or "none" for a
// language field value.
std::string language_name(int32_t language);

// Character codes of a dictionary language (the object's language field)
// to and from Unicode. Returns 0 when there is no counterpart.
uint32_t code_to_unicode(uint16_t code, int32_t language);
uint16_t unicode_to_code(uint32_t cp, int32_t language);

// UTF-8 helpers. decode_utf8 throws Error on malformed text.
std::string utf8(uint32_t cp);
std::vector<uint32_t> decode_utf8(const std::string &text);

// "U+0041" (or "0x8140" when the code has no Unicode counterpart).
std::string code_label(uint16_t code, int32_t language);
// The character for display: its UTF-8 text, or code_label when it has none
// or is not printable.
std::string code_display(uint16_t code, int32_t language);

// A list of characters ("0-9A-Z" style ranges allowed when `ranges`) turned
// into dictionary codes. Throws Error for characters the language lacks.
std::vector<uint16_t> codes_of_text(const std::string &text, int32_t language, bool ranges);

// Ambiguity groups: one group a line, characters separated by blanks. Each
// character maps to a group number; characters in no group map to -1.
struct AmbiguityGroups {
  std::vector<std::pair<uint32_t, int>> members;  // sorted by code point
  int group_of(uint32_t cp) const;
  bool same(uint32_t a, uint32_t b) const;
};
// Reads the file; throws Error when it cannot be read.
AmbiguityGroups read_ambiguity_groups(const std::string &path);
// The groups shipped in the data folder (empty when absent).
AmbiguityGroups default_ambiguity_groups();

// True when standard error is a terminal (progress bars go there only then).
bool stderr_is_terminal();

// Registration of the commands (one file each).
void add_recognize_command(CLI::App &app);
void add_read_command(CLI::App &app);
void add_info_command(CLI::App &app);
void add_train_command(CLI::App &app);
void add_render_command(CLI::App &app);
void add_eval_command(CLI::App &app);
void add_user_command(CLI::App &app);
void add_cjk_text_commands(CLI::App &app);

}  // namespace cli
