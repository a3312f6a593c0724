// Shared pieces of the command line.
#include "cli_common.h"

#include "codeset.h"
#include "excerpt.h"
#include "image_io.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace cli {

// Gives the commands their common services, many of them thin forwards to the reading and builder
// libraries. What is worked out here is the search for the data folder, the lookup of dictionary
// names in it, the display of character codes and the ambiguity groups. The lookup and the default
// groups both depend on data_dir, which takes the first candidate folder that holds recognizable
// data. An absent data folder or group file gives an empty result, while a dictionary or file the
// user named and that cannot be used throws Error.
std::string status_text(const std::string &path, int32_t status) {
  return reading::status_text(path, status);
}

namespace {

// One of the three files is enough, so a folder with only the group file also ends the search. The
// error_code overloads turn a missing folder into false instead of an exception.
bool is_data_dir(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p / "ascii.dic", ec) || fs::is_regular_file(p / "digits.dic", ec) ||
         fs::is_regular_file(p / "ambiguity-groups.txt", ec);
}

// Depends on the Linux /proc link; where it cannot be read the path is empty and the candidate
// relative to the executable is left out.
fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::string comma_list(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// "ascii, digits, ja" for the dictionaries in `dir`, sorted; "none" when it
// holds none.
std::string default_dictionary_names(const fs::path &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened ends the loop at once, so the caller's message says "none" and
  // is not replaced by a filesystem exception.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".dic" && it->is_regular_file(ec)) names.push_back(it->path().stem().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? "none" : comma_list(names);
}

// The folders data_dir() tries, in order.
std::vector<fs::path> data_dir_candidates() {
  // The entries are not tested here, because resolve_dictionary also prints them to tell the user
  // where it looked.
  std::vector<fs::path> candidates;
  fs::path exe = executable_dir();
  if (!exe.empty()) candidates.push_back(exe / ".." / "share" / "tarnwick");
#ifdef TARNWICK_BUILD_DATA_DIR
  candidates.push_back(TARNWICK_BUILD_DATA_DIR);
#endif
#ifdef TARNWICK_INSTALL_DATA_DIR
  candidates.push_back(TARNWICK_INSTALL_DATA_DIR);
#endif
  return candidates;
}

}  // namespace

std::string data_dir() {
  for (const fs::path &p : data_dir_candidates())
    if (is_data_dir(p)) return fs::weakly_canonical(p).string();
  return {};
}

std::string resolve_dictionary(const std::string &name) {
  std::error_code ec;
  // An existing file wins over a default name: a file called "ascii" in the current folder hides
  // the shipped dictionary.
  if (fs::is_regular_file(name, ec)) return name;
  bool plain_name = name.find('/') == std::string::npos && !name.empty();
  if (plain_name) {
    std::string dir = data_dir();
    // "ascii" and "ascii.dic" both lead to ascii.dic. The length test makes a bare ".dic" count as
    // a name without an extension.
    std::string file = name.size() > 4 && name.ends_with(".dic") ? name : name + ".dic";
    if (!dir.empty() && fs::is_regular_file(fs::path(dir) / file, ec))
      return (fs::path(dir) / file).string();
    if (dir.empty()) {
      std::vector<std::string> looked;
      for (const fs::path &p : data_dir_candidates()) looked.push_back(fs::weakly_canonical(p, ec).string());
      throw Error(name + ": no such file, and no data folder with default dictionaries found (looked in " +
                  comma_list(looked) + ")");
    }
    if (!fs::is_directory(name, ec))
      throw Error(name + ": no such dictionary file, nor a default dictionary in " + dir + " (" +
                  default_dictionary_names(dir) + ")");
  }
  if (fs::is_directory(name, ec)) throw Error(name + ": is a folder, not a dictionary file");
  throw Error(name + ": no such dictionary file");
}

BasePtr load_base(const std::string &path) { return reading::load_base(path); }

UserPtr load_user(const std::string &path, bool writable) {
  return reading::load_user(path, writable);
}

RecPtr make_recognizer(odic_base_t *base, odic_user_t *user, const std::string &what) {
  return reading::make_recognizer(base, user, what);
}

std::string language_name(int32_t language) { return reading::language_name(language); }

std::string utf8(uint32_t cp) { return builder::encode_utf8(cp); }

std::vector<uint32_t> decode_utf8(const std::string &text) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  uint32_t cp = 0;
  while (pos < text.size()) {
    if (!builder::decode_utf8(text, pos, cp)) throw Error("\"" + builder::excerpt(text) + "\": not valid UTF-8 text");
    out.push_back(cp);
  }
  return out;
}

uint32_t code_to_unicode(uint16_t code, int32_t language) {
  return reading::code_to_unicode(code, language);
}

uint16_t unicode_to_code(uint32_t cp, int32_t language) {
  return reading::unicode_to_code(cp, language);
}

std::string code_label(uint16_t code, int32_t language) {
  // Sixteen bytes hold the longest result: "U+" with eight hexadecimal digits and the terminator
  // take eleven.
  char buf[16];
  uint32_t cp = code_to_unicode(code, language);
  if (cp != 0)
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  else
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(code));
  return buf;
}

std::string code_display(uint16_t code, int32_t language) {
  uint32_t cp = code_to_unicode(code, language);
  // The first test also catches 0, the mark for no counterpart, so such codes show in their 0x
  // form. The others keep control characters, surrogates and values beyond Unicode out of the
  // terminal.
  if (cp <= 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
    return code_label(code, language);
  return utf8(cp);
}

std::vector<uint16_t> codes_of_text(const std::string &text, int32_t language, bool ranges) {
  return reading::codes_of_characters(text, language, ranges);
}

int AmbiguityGroups::group_of(uint32_t cp) const {
  // INT_MIN sorts before every group number, so the search lands on the first entry of the code
  // point. A character listed in several groups therefore belongs to the lowest-numbered one. This
  // needs members sorted as pairs.
  auto it = std::lower_bound(members.begin(), members.end(), std::make_pair(cp, INT_MIN));
  return it != members.end() && it->first == cp ? it->second : -1;
}

bool AmbiguityGroups::same(uint32_t a, uint32_t b) const {
  if (a == b) return true;
  int g = group_of(a);
  // Without the test for a real group, two different characters that are in no group would both
  // give -1 and count as alike.
  return g >= 0 && g == group_of(b);
}

AmbiguityGroups read_ambiguity_groups(const std::string &path) {
  std::ifstream f(path);
  if (!f) throw Error(path + ": cannot read the ambiguity groups");
  AmbiguityGroups g;
  std::string line;
  int group = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string item;
    bool any = false;
    while (in >> item) {
      std::vector<uint32_t> cps = decode_utf8(item);
      // Items of several code points are skipped, and a line left with no member uses up no group
      // number.
      if (cps.size() != 1) continue;
      g.members.push_back({cps[0], group});
      any = true;
    }
    if (any) ++group;
  }
  std::sort(g.members.begin(), g.members.end());
  return g;
}

AmbiguityGroups default_ambiguity_groups() {
  std::string dir = data_dir();
  std::error_code ec;
  // Tested beforehand because read_ambiguity_groups throws on a missing file, whereas absent
  // defaults are allowed.
  if (dir.empty() || !fs::is_regular_file(fs::path(dir) / "ambiguity-groups.txt", ec)) return {};
  return read_ambiguity_groups((fs::path(dir) / "ambiguity-groups.txt").string());
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace cli

namespace cli {

Bitmap read_bitmap(const std::string &path) {
  Bitmap bm;
  std::string error;
  if (!builder::read_image(path, bm, error)) throw Error(error.empty() ? path + ": cannot read" : error);
  if (bm.empty()) throw Error(path + ": the image has no pixels");
  return bm;
}

reading::ImageLimits image_limits() { return builder::image_limits(); }

}  // namespace cli
