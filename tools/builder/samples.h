// Training and validation samples: rendered from fonts (clean and degraded)
// or read from labelled images, and the discovery and split of the fonts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "degrade.h"
#include "glyph.h"

namespace builder {

struct Sample {
  uint32_t codepoint = 0;
  Glyph glyph;         // cropped to its ink
  std::string source;  // where it came from (font and size, or file and line)
  // 0: the character's designs are found by clustering; otherwise a
  // synthetic design that keeps classes of its own (never shared with the
  // samples of another design number).
  int design = 0;
  // Whether the sample shapes the preselection: a training sample its
  // class's signature mask, a calibration sample the thresholds and cut-off.
  // Every sample fits the class models and calibrates the fine stage.
  bool shapes_preselection = true;
};

// The design number of the upright forms of italic glyphs.
constexpr int kUprightItalicDesign = 1;
// The design number of the letters with moved tails.
constexpr int kMovedTailDesign = 2;

// Recognition refuses rectangles smaller than 5x5 in both directions and
// larger than 266 in either; samples outside that range are left out.
bool recognizable_size(const Glyph &g);

// One face of a font file.
struct FontFace {
  std::string path;
  int index = 0;       // face index inside a collection
  std::string family;  // e.g. "DejaVu Sans"
  std::string style;   // e.g. "Bold"
  std::string name() const { return style.empty() ? family : family + " " + style; }
};

// Package names of a font list file: the first word of every line that is
// neither blank nor a comment; when `purpose` is not empty only the lines
// whose remaining words contain it. False with a message when unreadable.
bool read_font_packages(const std::string &list_path, const std::string &purpose,
                        std::vector<std::string> &packages, std::string &error);

// The installed font files (.ttf, .otf, .ttc) of the packages, as listed by
// `dpkg -L`, sorted, with every face of each file. Files that FreeType cannot
// open are left out. False with a message when a package is not installed.
bool list_package_fonts(const std::vector<std::string> &packages, std::vector<FontFace> &faces,
                        std::string &error);

// A fixed 64-bit FNV-1a hash (the same on every platform).
uint64_t fnv1a(const std::string &s, uint64_t h = 1469598103934665603ull);

// The split key of a family: its first word (up to a space or '-'), so that
// the weights, widths and script variants of one design ("Noto Sans",
// "Noto Serif Display", "Quicksand Light") stay on one side of the split.
std::string family_group(const std::string &family);

// Faces whose glyphs are not plain text letters of their code points:
// keyboard keys, initials, small capitals, symbol, music and math faces.
bool decorative_face(const FontFace &face);

// Splits faces by family group: a whole group goes to validation when
// fnv1a(group) % modulus == 0, otherwise to training. Both outputs keep the
// input order.
void split_by_family(const std::vector<FontFace> &faces, int modulus, std::vector<FontFace> &train,
                     std::vector<FontFace> &validation);

struct FontSampleOptions {
  std::vector<uint32_t> codepoints;
  std::vector<int> em_sizes = {24, 32, 48, 64, 96};
  int degraded = 0;  // degraded variants per clean rendering
  DegradeOptions degrade;
  uint64_t seed = 1;
  bool clean = true;  // include the clean rendering
  // Characters whose italic forms are also rendered upright: an italic or
  // oblique face's glyph sheared back by the face's italic angle, with its
  // own degraded copies. Designs that only italics have (single-storey a
  // and g) are thus learnt upright too. Only code points in `codepoints`.
  std::vector<uint32_t> upright_italics;
  // Pairs (base, derived) such as (O, Q): the derived letter is also
  // rendered with its tail moved into the base's bowl (move_tail, at each
  // of kTailShares), with its own degraded copies. Only derived code points
  // in `codepoints`.
  std::vector<std::pair<uint32_t, uint32_t>> moved_tails;
  // Degraded copies per glyph and size made from a lighter rendering: the
  // outline thinned until its strokes are a width drawn from kLightStroke
  // (share of the em), where the face's are wider. Light faces are few
  // among the training faces, and a scan wipes out or breaks their strokes.
  int light_copies = 0;
  // Whether scan-like degraded copies shape the preselection: without them,
  // the masks keep the narrow ranges of the clean and print-like copies
  // while the class models still learn the scans.
  bool scans_shape_preselection = true;
};

// The stroke widths of the light copies, as shares of the em: from about
// the lightest weight of the training faces to a regular one's half.
inline constexpr double kLightStroke[2] = {0.03, 0.055};

// How far moved tails go towards the bowl's centre: a tail that hangs below
// ends up crossing the bowl, one that crosses it ends up inside.
inline constexpr double kTailShares[] = {0.35};
// Below this em a moved tail is a blob that looks like a speck in the bowl.
constexpr int kLeastTailEm = 32;

// Faces leaning less than this (x per unit of height) count as upright.
constexpr double kLeastItalicSlant = 0.02;

// Renders every code point at every size from every face, then, for a face
// that leans, the upright forms of `upright_italics`. Characters that a
// face lacks, empty glyphs and sizes outside recognizable_size are skipped.
// The degraded variants' seeds derive from the seed, the face, the code point,
// the size and the variant number, so the set is reproducible.
std::vector<Sample> render_samples(const std::vector<FontFace> &faces, const FontSampleOptions &o);

// Reads a labelled list: one sample a line, tab-separated: image path
// (relative to the list's folder unless absolute), the character (UTF-8 text
// of one character or U+XXXX), an optional rectangle x,y,w,h, and an
// optional source name. Blank lines and lines starting with '#' are skipped.
// The glyph is the rectangle (or whole image) cut to its ink. False with
// "file:line: why" in `error` on the first bad line.
// "-" reads the list from standard input (image paths relative to the
// current folder).
bool read_labelled(const std::string &tsv_path, std::vector<Sample> &out, std::string &error);
// The same over a list's text in memory: `name` stands for the list in
// messages; relative image paths are taken from `folder` (empty for the
// current folder, otherwise ending in '/').
bool parse_labelled(std::string_view text, const std::string &name, const std::string &folder,
                    std::vector<Sample> &out, std::string &error);

// Parses a character field: one UTF-8 character or U+XXXX (hex, 1..6 digits).
bool parse_character(const std::string &field, uint32_t &cp);

}  // namespace builder
