// Font selection for render and train.
#include "font_choice.h"

#include <CLI/CLI.hpp>

#include <filesystem>

#include "cli_common.h"
#include "render.h"

namespace fs = std::filesystem;

namespace cli {

// Turns the font options of the commands into a list of single faces. The add functions bind the
// options; after parsing, choose_fonts gathers the faces of named files, adds the wanted part of
// the training list and filters the whole by style. default_font_list supplies the list's path
// when none is given. split_training_fonts divides a training part once more, by a hash of the
// family group, so that related faces stay on one side.
std::string default_font_list() {
  std::vector<fs::path> candidates;
  // An installed tree keeps a copy with its data.
  if (std::string dir = data_dir(); !dir.empty()) candidates.push_back(fs::path(dir) / "train-fonts.txt");
#ifdef TARNWICK_BUILD_DATA_DIR
  candidates.push_back(fs::path(TARNWICK_BUILD_DATA_DIR) / ".." / ".." / "shared" / "data" /
                       "train-fonts.txt");
#endif
  // The last resort depends on the current folder, so it is tried only after the data folder and
  // the source tree.
  candidates.push_back(fs::current_path() / ".." / "shared" / "data" / "train-fonts.txt");
  std::error_code ec;
  for (const fs::path &p : candidates)
    if (fs::is_regular_file(p, ec)) return fs::weakly_canonical(p).string();
  return {};
}

void add_font_options(CLI::App &cmd, FontChoice &c) {
  cmd.add_option("--font", c.files, "Font files (every face of each, or FILE:N for face N alone)");
  cmd.add_option("--fonts", c.set, "Fonts of the training list: train, validation or all")
      ->check(CLI::IsMember({"train", "validation", "all"}));
  cmd.add_option("--font-list", c.list, "Font list (default: train-fonts.txt of the data folder or ../shared/data)");
  cmd.add_option("--purpose", c.purpose, "Only list lines for this purpose")->capture_default_str();
  cmd.add_option("--split-modulus", c.modulus,
                 "One font family in N (by a fixed hash of its name) is kept for validation")
      ->capture_default_str();
  cmd.add_option("--styles", c.styles, "Only these styles, comma-separated (e.g. Regular,Bold)");
}

void add_size_options(CLI::App &cmd, std::vector<int> &ems, int &degraded) {
  cmd.add_option("--em", ems, "Em sizes in pixels, 4..1000")
      ->delimiter(',')
      ->check(CLI::Range(4, 1000))
      ->capture_default_str();
  cmd.add_option("--degraded", degraded, "Degraded copies per clean glyph")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

void split_training_fonts(const std::vector<FontFile> &train, int modulus,
                          std::vector<FontFile> &fit, std::vector<FontFile> &calibrate) {
  // Family groups whose hash is 0 modulo `modulus` validate; of the rest,
  // those whose hash is 2 x modulus - 1 modulo 2 x modulus calibrate.
  fit.clear();
  // Both outputs are emptied before the input is read, so neither may be the same vector as train.
  calibrate.clear();
  // With modulus 5 the hash is taken modulo 10: remainder 9 calibrates and the rest fit. As 9
  // modulo 5 is 4, a calibration family is never one whose hash is 0 modulo 5. Widening first
  // keeps the doubling from overflowing int.
  const uint64_t m2 = 2 * static_cast<uint64_t>(modulus);
  for (const FontFile &f : train) {
    uint64_t h = builder::fnv1a(builder::family_group(f.family)) % m2;
    (h == m2 - 1 ? calibrate : fit).push_back(f);
  }
}

std::vector<FontFile> choose_fonts(const FontChoice &c) {
  std::vector<FontFile> out;
  for (std::string file : c.files) {
    // "FILE:N" names face N of a collection alone.
    int only = -1;
    // "a.ttc:2" becomes file a.ttc and face 2. The suffix must be digits only, an existing file
    // with the full name wins, and the limit of five digits keeps std::stoi in range.
    size_t colon = file.rfind(':');
    if (colon != std::string::npos && colon + 1 < file.size() &&
        file.find_first_not_of("0123456789", colon + 1) == std::string::npos && !fs::exists(file) &&
        colon + 6 >= file.size()) {
      only = std::stoi(file.substr(colon + 1));
      file.resize(colon);
    }
    // Face 0 is opened first only to check the file and learn how many faces it has.
    builder::FontRenderer probe(file, 0);
    if (!probe.ok()) throw Error(file + ": not a usable font file");
    if (only >= probe.face_count()) throw Error(file + ": no face " + std::to_string(only));
    for (int i = 0; i < probe.face_count(); ++i) {
      if (only >= 0 && i != only) continue;
      builder::FontRenderer r(file, i);
      if (!r.ok()) continue;
      FontFile f;
      f.path = file;
      f.index = i;
      std::string full = r.family();
      f.family = r.family_name();
      // Drops the family name and one separator: "Demo Sans Bold" with family "Demo Sans" leaves
      // "Bold". Equal names leave an empty style, which the filter below treats as Regular.
      f.style = full.size() > f.family.size() ? full.substr(f.family.size() + 1) : std::string();
      out.push_back(f);
    }
  }
  if (!c.set.empty()) {
    std::string list = c.list.empty() ? default_font_list() : c.list;
    if (list.empty()) throw Error("--fonts: the font list was not found (give --font-list)");
    std::vector<std::string> packages;
    std::vector<FontFile> faces, train, validation;
    std::string error;
    if (!builder::read_font_packages(list, c.purpose, packages, error)) throw Error(error);
    if (!builder::list_package_fonts(packages, faces, error)) throw Error(error);
    // Keyboard, symbol, math and similar faces do not show plain letters.
    std::erase_if(faces, [](const FontFile &f) { return builder::decorative_face(f); });
    if (c.modulus < 2) throw Error("--split-modulus must be 2 or more");
    builder::split_by_family(faces, c.modulus, train, validation);
    // "all" takes faces itself, from which the decorative ones are already gone.
    const std::vector<FontFile> &part = c.set == "train" ? train : c.set == "validation" ? validation : faces;
    out.insert(out.end(), part.begin(), part.end());
  }
  if (!c.styles.empty()) {
    std::vector<FontFile> kept;
    // Commas around both the list and each style allow whole names only, so "Bold" does not pick
    // "Bold Italic". Blanks are not trimmed: in "Regular, Bold" the second entry does not match
    // Bold. The filter also applies to faces given with --font.
    std::string wanted = "," + c.styles + ",";
    for (const FontFile &f : out)
      if (wanted.find("," + (f.style.empty() ? std::string("Regular") : f.style) + ",") !=
          std::string::npos)
        kept.push_back(f);
    out.swap(kept);
  }
  return out;
}

}  // namespace cli
