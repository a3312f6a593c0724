// tarnwick info DICT: what a base or user dictionary holds.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "dic/describe.h"

namespace cli {
namespace {

// Prints a plain-text report on one dictionary file to standard output. The command's callback
// resolves the given name, reads the first 32 bytes and searches them for "USER" to choose between
// the user and the base report. Each report then loads the file through the library, asks it for a
// description and writes lines of label and value. Both share the helpers that turn method codes,
// header bytes and character codes into readable text. For a base dictionary with a mesh lead-in
// the file is opened once more to fetch the mesh size.
std::string method_name(int32_t code) {
  if (code == 0) return "none";
  char buf[32];
  // Codes strictly between 0x20 and 0x7F show as a character and in hex, so 0x31 gives '1' (0x31);
  // others, the space included, show in hex alone, so 0x05 gives 0x05.
  if (code > 0x20 && code < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c' (0x%02X)", static_cast<char>(code), code);
  else
    std::snprintf(buf, sizeof buf, "0x%02X", code);
  return buf;
}

// The array is taken by reference so that its length is checked by the type. The text ends at the
// first zero byte or after 32 bytes, so a header without a terminator is not read past its end,
// and bytes outside printable ASCII become '?' to keep control codes off the terminal.
std::string magic_text(const uint8_t (&header)[32]) {
  size_t n = 0;
  while (n < 32 && header[n] != 0) ++n;
  std::string s(reinterpret_cast<const char *>(header), n);
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return s;
}

// Mesh geometry of a generation-6 lead-in, which the object does not keep.
struct Mesh {
  int32_t w = 0, h = 0, directions = 0;
  bool ok = false;
};
Mesh read_mesh(const std::string &path, int32_t class_count) {
  Mesh m;
  std::ifstream f(path, std::ios::binary);
  if (!f || class_count < 0) return m;
  // Skips the 32-byte header, 4 bytes, 2 bytes per class and 12 more: with 100 classes the offset
  // is 32 + 4 + 200 + 12 = 248. The class count is widened before the multiplication, so a large
  // one cannot overflow 32 bits.
  f.seekg(32 + 4 + 2 * static_cast<std::streamoff>(class_count) + 12);
  int32_t v[3];
  // The fields are filled only after all twelve bytes have arrived; a short file leaves ok false
  // and the caller leaves the mesh out of its line.
  if (!f.read(reinterpret_cast<char *>(v), sizeof v)) return m;
  m.w = v[0];
  m.h = v[1];
  m.directions = v[2];
  m.ok = true;
  return m;
}

// The codes of entries 1..n, as code_of(index) gives them.
template <class CodeOf>
void print_codes(CodeOf code_of, int32_t n, int32_t language) {
  std::cout << "codes:        ";
  // Up to 100 codes are listed in full; 101 entries print the first 40 and then "(61 more)".
  int32_t shown = n <= 100 ? n : 40;
  for (int32_t i = 1; i <= shown; ++i) std::cout << code_display(code_of(i), language);
  if (shown < n) std::cout << " ... (" << n - shown << " more)";
  std::cout << "\n";
}

void info_base(const std::string &path) {
  // The owner must outlive the raw pointer, which the rest of the function and the lambda passed
  // to print_codes use.
  BasePtr owner = load_base(path);
  const odic_base_t *base = owner.get();
  const odic_description d = odic_describe(base);
  const odic_contents c = odic_list_contents(base);
  // Compares exactly the ten characters of the prefix, so whatever follows them in the header does
  // not matter.
  bool numeral = std::memcmp(c.header, "VELKOR NUM", 10) == 0;
  std::cout << "file:         " << path << "\n"
            << "kind:         base dictionary" << (numeral ? " (numeral)" : "")
            << (d.language == 7 ? " (gradient)" : "") << "\n"
            << "magic:        " << magic_text(c.header) << "\n"
            << "generation:   " << d.generation << "\n"
            << "language:     " << language_name(d.language) << " (" << d.language << ")\n"
            << "classes:      " << d.class_count << "\n";
  if (d.class_count > 0)
    print_codes([base](int32_t i) { return odic_base_code(base, i); }, d.class_count, d.language);
  if (c.vector_features) {
    std::cout << "extractor:    type " << c.feature_type;
    if (c.mesh_lead_in) {
      Mesh m = read_mesh(path, d.class_count);
      if (m.ok) std::cout << ", mesh " << m.w << " x " << m.h << ", " << m.directions << " directions";
    }
    std::cout << "\n"
              << "dimensions:   raw " << d.raw_dim << ", projected " << d.proj_dim << ", axes "
              << d.axis_count << "\n";
  }
  std::cout << "fine method:  " << method_name(d.fine_method) << "\n";
  std::cout << "sections:    ";
  bool any = false;
  // Writes the separator before each item, a space for the first and a comma for later ones. The
  // flag it sets also tells the end of the line whether "none" is due.
  auto section = [&](bool present, const std::string &text) {
    if (!present) return;
    std::cout << (any ? ", " : " ") << text;
    any = true;
  };
  // Here and for the coarse, bias and bigram parts, either the method code or the loaded data is
  // enough for the section to be listed.
  section(c.projection_code == 0x11 || c.has_projection, "projection");
  section(d.fine_method != 0, "fine " + method_name(d.fine_method));
  section(c.coarse_method == 0x31 || c.has_rejection_masks, "coarse '1'");
  if (c.expansion_method != 0 || c.neighbour_width > 0) {
    // A neighbour width without a method code is still reported, under the name 'A'.
    std::string e = c.expansion_method != 0 ? method_name(c.expansion_method) : "'A'";
    e += " (width " + std::to_string(c.neighbour_width) + ", thresholds " +
         std::to_string(c.expansion_params[0]) + "/" + std::to_string(c.expansion_params[1]) +
         ", slope " + std::to_string(c.expansion_params[2]) + ", offset " +
         std::to_string(c.expansion_params[3]) + ")";
    section(true, "expansion " + e);
  }
  section(c.bias_code == 0x51 || d.has_biases, "biases 'Q'");
  section(c.frequency_code == 0x61 || c.bigram_pairs > 0,
          "bigram 'a' (" + std::to_string(c.bigram_pairs) + " pairs)");
  if (c.score_code == 0x71) {
    // Each %.6g takes at most 13 characters, as in -1.23457e-308, so five of them with the text
    // around them fit.
    char buf[160];
    std::snprintf(buf, sizeof buf, "score 'q' (%.6g, %.6g, %.6g, %.6g, %.6g)", c.score.s1,
                  c.score.s2, c.score.s3, c.score.s4, c.score.s5);
    section(true, buf);
  }
  if (!any) std::cout << " none";
  std::cout << "\n"
            << "memory:       " << c.memory_bytes << " bytes\n";
}

void info_user(const std::string &path) {
  UserPtr owner = load_user(path, false);
  const odic_user_t *user = owner.get();
  const odic_user_description u = odic_describe_user(user);
  std::cout << "file:         " << path << "\n"
            << "kind:         user dictionary\n"
            << "magic:        " << magic_text(u.header) << "\n"
            << "generation:   " << u.generation << "\n"
            << "language:     " << language_name(u.language) << " (" << u.language << ")\n"
            << "entries:      " << u.count << " of " << u.capacity << "\n";
  if (u.count > 0)
    print_codes([user](int32_t i) { return odic_user_code(user, i); }, u.count, u.language);
  std::cout << "method:       " << method_name(u.method) << "\n"
            << "dimensions:   raw " << u.raw_dim << ", projected " << u.proj_dim << ", axes "
            << u.axis_count << "\n"
            << "biases:       " << (u.has_biases ? "yes" : "no") << "\n"
            << "memory:       " << u.memory_bytes << " bytes\n";
}

}  // namespace

void add_info_command(CLI::App &app) {
  auto *cmd = app.add_subcommand("info", "Show what a base or user dictionary holds");
  // Shared with the callback because CLI11 stores the argument and runs the callback during the
  // parse, after this function has returned.
  auto path = std::make_shared<std::string>();
  cmd->add_option("DICT", *path, "Dictionary file or default dictionary name")->required();
  cmd->callback([path] {
    std::string file = resolve_dictionary(*path);
    std::cout << "library:      tarnwick " << TARNWICK_VERSION_STRING << "\n";
    std::ifstream f(file, std::ios::binary);
    char head[32] = {};
    if (!f || !f.read(head, sizeof head))
      throw Error(file + ": cannot be read or shorter than a dictionary header");
    // The copy adds a terminator for strstr, which stops at the first zero byte: "USER" counts
    // only when it stands before that.
    if (std::strstr(std::string(head, sizeof head).c_str(), "USER") != nullptr)
      info_user(file);
    else
      info_base(file);
  });
}

}  // namespace cli
