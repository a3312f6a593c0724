/*
 * Builds labelled glyph samples from installed fonts and from lists of image files. On the font
 * side, package names from a list file lead to font files and their faces, which are split by
 * family and then rendered at each size with optional altered copies. On the image side, each list
 * line is parsed, its image cut to the ink, and the result appended to the caller's vector. The
 * split and the random seeds both rest on one string hash, so changing that hash changes both.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

#include "codeset.h"
#include "excerpt.h"
#include "image_io.h"
#include "moved_tail.h"
#include "render.h"

namespace builder {

// A glyph is too small only when both sides are under 5, so a thin stroke of 2x40 passes while 4x4
// does not. One side above 266 is enough to refuse it.
bool recognizable_size(const Glyph &g) {
  if (g.width <= 0 || g.height <= 0 || g.width > 266 || g.height > 266) return false;
  return g.width >= 5 || g.height >= 5;
}

// Passing an earlier result as `h` continues that hash: fnv1a("b", fnv1a("a")) equals fnv1a("ab").
// The unsigned char keeps bytes above 127 from being sign-extended, which would make the result
// depend on the platform.
uint64_t fnv1a(const std::string &s, uint64_t h) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

std::vector<std::string> split_words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// Only the tail of `s` is lowered, so `suf` must be given in lower case. The length check comes
// first because the subtraction below it would wrap around.
bool has_suffix(const std::string &s, const char *suf) {
  std::string x(suf);
  if (s.size() < x.size()) return false;
  std::string tail = s.substr(s.size() - x.size());
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == x;
}

// Runs a command and returns its standard output.
bool run_command(const std::string &cmd, std::string &out) {
  struct Closer {
    void operator()(FILE *f) const { pclose(f); }
  };
  out.clear();
  FILE *raw = popen(cmd.c_str(), "r");
  if (!raw) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, raw)) > 0) out.append(buf, n);
  // A non-zero exit status counts as failure even when output was read, so `out` may be filled
  // although the result is false.
  return pclose(raw) == 0;
}

// The name is put unquoted into a shell command line, where a space or ';' would change the
// command; hence the short list of accepted characters.
bool safe_package_name(const std::string &p) {
  if (p.empty()) return false;
  for (char c : p)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) return false;
  return true;
}

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

bool read_font_packages(const std::string &list_path, const std::string &purpose,
                        std::vector<std::string> &packages, std::string &error) {
  std::ifstream in(list_path);
  if (!in) {
    error = list_path + ": cannot open file";
    return false;
  }
  packages.clear();
  std::string line;
  while (std::getline(in, line)) {
    auto w = split_words(line);
    // A '#' marks a comment only at the start of the first word; further along the line it is an
    // ordinary word.
    if (w.empty() || w[0][0] == '#') continue;
    // The search starts after the first word, so a package whose own name equals the purpose is
    // not selected by that alone.
    if (!purpose.empty() && std::find(w.begin() + 1, w.end(), purpose) == w.end()) continue;
    packages.push_back(w[0]);
  }
  return true;
}

bool list_package_fonts(const std::vector<std::string> &packages, std::vector<FontFace> &faces,
                        std::string &error) {
  std::vector<std::string> files;
  for (const auto &p : packages) {
    if (!safe_package_name(p)) {
      error = "bad package name: " + p;
      return false;
    }
    std::string out;
    if (!run_command("dpkg -L " + p + " 2>/dev/null", out)) {
      error = "font package not installed: " + p;
      return false;
    }
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (has_suffix(line, ".ttf") || has_suffix(line, ".otf") || has_suffix(line, ".ttc")) files.push_back(line);
  }
  // Two packages may list the same path, and unique() only drops neighbours, so the sort must come
  // first. It also makes the face order independent of the package order.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  // Cleared only after every package has been listed, so a failure above leaves the caller's faces
  // as they were.
  faces.clear();
  for (const auto &f : files) {
    FontRenderer first(f, 0);
    if (!first.ok()) continue;  // a link to a missing file, or not a font
    int count = std::max(1, first.face_count());
    for (int i = 0; i < count; ++i) {
      FontRenderer r(f, i);
      if (!r.ok()) continue;
      FontFace face;
      face.path = f;
      face.index = i;
      std::string full = r.family();
      // family() is "Family Style"; keep the two apart for the split.
      face.family = r.family_name();
      // The extra 1 skips the space between the names: "DejaVu Sans Bold" with family "DejaVu
      // Sans" leaves "Bold".
      face.style = full.size() > face.family.size() ? full.substr(face.family.size() + 1) : std::string();
      faces.push_back(face);
    }
  }
  return true;
}

std::string family_group(const std::string &family) {
  size_t end = family.find_first_of(" -");
  return end == std::string::npos ? family : family.substr(0, end);
}

bool decorative_face(const FontFace &face) {
  static const char *const kWords[] = {"Keyboard", "Initials", "Smallcaps", "Symbols", "Music", "Math"};
  for (const char *w : kWords)
    if (face.family.find(w) != std::string::npos) return true;
  return false;
}

// Both outputs are emptied before the input is read, so neither may be the same vector as `faces`.
void split_by_family(const std::vector<FontFace> &faces, int modulus, std::vector<FontFace> &train,
                     std::vector<FontFace> &validation) {
  train.clear();
  validation.clear();
  for (const auto &f : faces) {
    // A modulus of 0 or less sends everything to training and keeps the remainder from dividing by
    // zero. A modulus of 5 aims at a fifth of the groups, not of the faces, as groups differ in
    // size.
    bool val = modulus > 0 && fnv1a(family_group(f.family)) % static_cast<uint64_t>(modulus) == 0;
    (val ? validation : train).push_back(f);
  }
}

std::vector<Sample> render_samples(const std::vector<FontFace> &faces, const FontSampleOptions &o) {
  std::vector<Sample> out;
  auto shapes_preselection = [&](uint64_t seed) {
    // The seed asked about here must be the one handed to degrade(), or the flag would describe a
    // different copy.
    return o.scans_shape_preselection || !scan_like(seed, o.degrade);
  };
  // The glyphs that `draw` gives at every size, with their degraded copies;
  // `kind` tells the copies' sources and seeds apart from the plain renderings'.
  auto add = [&](uint64_t face_seed, uint32_t cp, const std::string &face, const std::string &kind, int design,
                 const auto &draw) {
    for (int em : o.em_sizes) {
      Glyph g;
      if (!draw(em, g)) continue;
      char tag[64];
      std::snprintf(tag, sizeof tag, ":U+%04X@%d", cp, em);
      std::string src = face + tag + kind;
      if (o.clean && recognizable_size(g)) out.push_back(Sample{cp, g, src, design});
      for (int k = 0; k < o.degraded; ++k) {
        // Each copy has a seed of its own instead of drawing from a shared generator, so adding a
        // size, character or face leaves the seeds of the others unchanged. The second upright
        // copy of U+0041 at 48 hashes "65/48/1/upright".
        uint64_t seed = fnv1a(std::to_string(cp) + "/" + std::to_string(em) + "/" + std::to_string(k) + kind, face_seed);
        Glyph d = degrade(g, seed, o.degrade);
        // Checked again because degrading can change the ink box; a copy may be kept even when its
        // clean rendering was refused.
        if (recognizable_size(d))
          out.push_back(Sample{cp, std::move(d), src + "#" + std::to_string(k), design, shapes_preselection(seed)});
      }
    }
  };
  // The light copies of one character.
  auto add_light = [&](const FontRenderer &r, uint64_t face_seed, uint32_t cp, const std::string &face) {
    constexpr int kMeasureEm = 96;  // large enough for the stroke width of light faces
    Glyph big;
    if (!r.render(cp, kMeasureEm, big)) return;
    // Measured once at a large em and kept as a share of it, so the same figure serves all the
    // sizes below.
    const double width = stroke_width(big) / kMeasureEm;
    for (int em : o.em_sizes)
      for (int k = 0; k < o.light_copies; ++k) {
        const std::string id = std::to_string(cp) + "/" + std::to_string(em) + "/" + std::to_string(k) + "/light";
        const uint64_t seed = fnv1a(id, face_seed);
        std::mt19937_64 rng(seed);
        const double target = rand_range(rng, kLightStroke[0], kLightStroke[1]);
        // Strokes already as thin as the drawn target are left out rather than thickened, so a
        // light face may yield fewer copies than asked for.
        if (width <= target) continue;
        Transform lighter;
        // Turns the difference in shares into pixels at this size: width 0.08, target 0.04 and em
        // 50 give -2, two pixels off each stroke.
        lighter.stroke = -(width - target) * em;
        Glyph g;
        if (!r.render(cp, em, lighter, g)) continue;
        char tag[64];
        std::snprintf(tag, sizeof tag, ":U+%04X@%d/light#%d", cp, em, k);
        Glyph d = degrade(g, seed, o.degrade);
        if (recognizable_size(d))
          out.push_back(Sample{cp, std::move(d), face + tag, 0, shapes_preselection(seed)});
      }
  };
  auto in = [](const std::vector<uint32_t> &set, uint32_t cp) { return std::find(set.begin(), set.end(), cp) != set.end(); };
  for (const auto &face : faces) {
    FontRenderer r(face.path, face.index);
    if (!r.ok()) continue;
    // The seed follows the face's name and not its path, so moving the font files does not alter
    // the copies.
    uint64_t face_seed = fnv1a(face.name(), fnv1a(std::to_string(o.seed)));
    for (uint32_t cp : o.codepoints)
      if (r.has_char(cp))
        add(face_seed, cp, face.name(), "", 0, [&](int em, Glyph &g) { return r.render(cp, em, g); });
    if (o.light_copies > 0)
      for (uint32_t cp : o.codepoints) add_light(r, face_seed, cp, face.name());
    const double slant = r.italic_slant();
    if (!o.upright_italics.empty() && std::fabs(slant) >= kLeastItalicSlant) {
      Transform upright;
      // The opposite shear cancels the lean: with a slant of 0.2, a point 100 above the baseline
      // moves 20 to the left. A face leaning left has a negative slant and is pushed right.
      upright.shear = -slant;
      for (uint32_t cp : o.codepoints)
        if (r.has_char(cp) && in(o.upright_italics, cp))
          add(face_seed, cp, face.name(), "/upright", kUprightItalicDesign,
              [&](int em, Glyph &g) { return r.render(cp, em, upright, g); });
    }
    for (const std::pair<uint32_t, uint32_t> &pair : o.moved_tails) {
      const uint32_t base = pair.first, derived = pair.second;
      // The base only lends its bowl, so the face must have it but it need not be among the
      // requested code points. The derived letter must be.
      if (!r.has_char(base) || !r.has_char(derived) || !in(o.codepoints, derived)) continue;
      for (size_t k = 0; k < std::size(kTailShares); ++k)
        add(face_seed, derived, face.name(), "/tail" + std::to_string(k), kMovedTailDesign, [&](int em, Glyph &g) {
          PlacedGlyph b, d;
          // Both letters are rendered with their offsets from the pen origin, since cropping alone
          // would lose how they lie over each other. Sizes under the least em stop at the first
          // test, before anything is rendered.
          return em >= kLeastTailEm && r.render(base, em, Transform{}, b.glyph, b.x, b.y) &&
                 r.render(derived, em, Transform{}, d.glyph, d.x, d.y) && move_tail(b, d, kTailShares[k], g);
        });
    }
  }
  return out;
}

bool parse_character(const std::string &f, uint32_t &cp) {
  // The length test lets a lone "U" through to the UTF-8 branch as a character of its own.
  if (f.size() > 2 && (f[0] == 'U' || f[0] == 'u') && f[1] == '+') {
    if (f.size() > 8) return false;
    uint32_t v = 0;
    for (size_t i = 2; i < f.size(); ++i) {
      char c = f[i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    // Zero, surrogates and values past the Unicode range are refused; `cp` is written only on
    // success.
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    cp = v;
    return true;
  }
  size_t pos = 0;
  uint32_t v;
  // The one decoded character must use up the whole field, so "ab" or a letter followed by a
  // combining mark fails.
  if (!decode_utf8(f, pos, v) || pos != f.size() || v == 0) return false;
  cp = v;
  return true;
}

namespace {

bool parse_rect(const std::string &s, orec_rect_t &r) {
  long v[4];
  int n = 0;
  size_t pos = 0;
  while (n < 4) {
    size_t end = s.find(',', pos);
    std::string part = trim(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // At most six digits, and no sign, keeps the number within the range of both stol and int32_t.
    if (part.empty() || part.size() > 6) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    v[n++] = std::stol(part);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (n != 4 || pos == 0 || s.find(',', pos) != std::string::npos) return false;
  r = orec_rect_t{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                  static_cast<int32_t>(v[3])};
  return r.width > 0 && r.height > 0;
}

// The slash is kept so that the result can be put straight in front of a relative path.
std::string folder_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool read_labelled(const std::string &tsv, std::vector<Sample> &out, std::string &error) {
  std::vector<uint8_t> bytes;
  if (!read_input(tsv, bytes, error)) return false;
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  return parse_labelled(text, tsv, tsv == "-" ? std::string() : folder_of(tsv), out, error);
}

// Samples are appended to `out`, which is not cleared; after an error it still holds those of the
// lines before the bad one.
bool parse_labelled(std::string_view text, const std::string &tsv, const std::string &folder,
                    std::vector<Sample> &out, std::string &error) {
  std::string line;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline makes find() return npos, which min() turns into the end of
    // the text.
    const size_t end = std::min(text.find('\n', at), text.size());
    line.assign(text.substr(at, end - at));
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = tsv + ":" + std::to_string(number) + ": ";
    if (trim(line).empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t pos = 0;
    for (;;) {
      // Empty fields are kept, so two tabs in a row give a source name without a rectangle.
      size_t tab = line.find('\t', pos);
      f.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    if (f.size() < 2 || f.size() > 4) {
      error = where + "expected image path, character and optional rectangle and source, separated by tabs";
      return false;
    }
    if (f[0].empty()) {
      error = where + "empty image path";
      return false;
    }
    uint32_t cp;
    if (!parse_character(f[1], cp)) {
      error = where + "bad character '" + excerpt(f[1]) + "' (one character or U+XXXX expected)";
      return false;
    }
    std::string path = f[0][0] == '/' ? f[0] : folder + f[0];
    Glyph img;
    std::string why;
    if (!read_image(path, img, why)) {
      // The reason without the path, which is quoted short.
      const std::string reason = why.compare(0, path.size(), path) == 0 ? why.substr(path.size()) : ": " + why;
      error = where + excerpt(f[0], 120) + reason;
      return false;
    }
    orec_rect_t r{0, 0, img.width, img.height};
    if (f.size() >= 3 && !trim(f[2]).empty()) {
      if (!parse_rect(f[2], r)) {
        error = where + "bad rectangle '" + excerpt(f[2]) + "' (x,y,w,h expected)";
        return false;
      }
      // Coordinates cannot be negative here, so only the right and bottom edges need a test. A
      // rectangle may touch them: x 90 with width 10 fits an image 100 wide.
      if (r.x + static_cast<long>(r.width) > img.width || r.y + static_cast<long>(r.height) > img.height) {
        error = where + "rectangle outside the " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                " image";
        return false;
      }
    }
    // The rectangle is cut first, so ink outside it cannot widen the ink box.
    Glyph g = crop_to_ink(crop(img, r));
    if (g.empty()) {
      error = where + "no ink in the image" + (f.size() >= 3 ? std::string(" rectangle") : std::string());
      return false;
    }
    std::string src = f.size() == 4 && !f[3].empty() ? f[3] : f[0];
    out.push_back(Sample{cp, std::move(g), src});
  }
  return true;
}

}  // namespace builder
