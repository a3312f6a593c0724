// tarnwick info DICT: what a base or user dictionary holds.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli_common.h"
#include "dic/base.h"
#include "user/user.h"

namespace cli {
namespace {

std::string method_name(int32_t code) {
  if (code == 0) return "none";
  char buf[32];
  if (code > 0x20 && code < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c' (0x%02X)", static_cast<char>(code), code);
  else
    std::snprintf(buf, sizeof buf, "0x%02X", code);
  return buf;
}

template <class T>
size_t bytes_of(const tw::Array<T> &a) {
  return a.size() * sizeof(T);
}
size_t bytes_of(const tw::ByteBlock &b) { return b.size(); }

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
  f.seekg(32 + 4 + 2 * static_cast<std::streamoff>(class_count) + 12);
  int32_t v[3];
  if (!f.read(reinterpret_cast<char *>(v), sizeof v)) return m;
  m.w = v[0];
  m.h = v[1];
  m.directions = v[2];
  m.ok = true;
  return m;
}

void print_codes(const uint16_t *codes, int32_t n, int32_t language) {
  std::cout << "codes:        ";
  int32_t shown = n <= 100 ? n : 40;
  for (int32_t i = 0; i < shown; ++i) std::cout << code_display(codes[i], language);
  if (shown < n) std::cout << " ... (" << n - shown << " more)";
  std::cout << "\n";
}

void info_base(const std::string &path) {
  BasePtr owner = load_base(path);
  const odic_base_t &b = *owner;
  bool numeral = std::memcmp(b.header, "VELKOR NUM", 10) == 0;
  std::cout << "file:         " << path << "\n"
            << "kind:         base dictionary" << (numeral ? " (numeral)" : "")
            << (b.language == 7 ? " (gradient)" : "") << "\n"
            << "magic:        " << magic_text(b.header) << "\n"
            << "generation:   " << b.generation << "\n"
            << "language:     " << language_name(b.language) << " (" << b.language << ")\n"
            << "classes:      " << b.class_count << "\n";
  if (b.class_count > 0 && b.codes) print_codes(b.codes.data(), b.class_count, b.language);
  size_t memory = sizeof(odic_base_t) + bytes_of(b.codes) + bytes_of(b.projection) +
                  bytes_of(b.class_records) + bytes_of(b.templates) +
                  bytes_of(b.signature_thresholds) + bytes_of(b.rejection_masks) +
                  bytes_of(b.neighbours) + bytes_of(b.group_sizes) + bytes_of(b.group_starts) +
                  bytes_of(b.group_members) + bytes_of(b.biases) + bytes_of(b.freq_offsets) +
                  bytes_of(b.freq_counts) + bytes_of(b.freq_pairs) + bytes_of(b.grad_projection) +
                  bytes_of(b.grad_classes);
  if (b.layout == odic_layout::gen6 || b.layout == odic_layout::gen34 ||
      b.layout == odic_layout::num2) {
    std::cout << "extractor:    type " << b.feature_type;
    if (b.layout == odic_layout::gen6) {
      Mesh m = read_mesh(path, b.class_count);
      if (m.ok) std::cout << ", mesh " << m.w << " x " << m.h << ", " << m.directions << " directions";
    }
    std::cout << "\n"
              << "dimensions:   raw " << b.raw_dim << ", projected " << b.proj_dim << ", axes "
              << b.axis_count << "\n";
  }
  std::cout << "fine method:  " << method_name(b.fine_method) << "\n";
  std::cout << "sections:    ";
  bool any = false;
  auto section = [&](bool present, const std::string &text) {
    if (!present) return;
    std::cout << (any ? ", " : " ") << text;
    any = true;
  };
  section(b.projection_code == 0x11 || !b.projection.empty(), "projection");
  section(b.fine_method != 0, "fine " + method_name(b.fine_method));
  section(b.coarse_method == 0x31 || !b.rejection_masks.empty(), "coarse '1'");
  if (b.expansion_method != 0 || b.neighbour_width > 0) {
    std::string e = b.expansion_method != 0 ? method_name(b.expansion_method) : "'A'";
    e += " (width " + std::to_string(b.neighbour_width) + ", thresholds " +
         std::to_string(b.expansion_params[0]) + "/" + std::to_string(b.expansion_params[1]) +
         ", slope " + std::to_string(b.expansion_params[2]) + ", offset " +
         std::to_string(b.expansion_params[3]) + ")";
    section(true, "expansion " + e);
  }
  section(b.bias_code == 0x51 || !b.biases.empty(), "biases 'Q'");
  section(b.frequency_code == 0x61 || !b.freq_pairs.empty(),
          "bigram 'a' (" + std::to_string(b.freq_pairs.size()) + " pairs)");
  if (b.score_code == 0x71) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "score 'q' (%.6g, %.6g, %.6g, %.6g, %.6g)", b.score.s1,
                  b.score.s2, b.score.s3, b.score.s4, b.score.s5);
    section(true, buf);
  }
  if (!any) std::cout << " none";
  std::cout << "\n"
            << "memory:       " << memory << " bytes\n";
}

void info_user(const std::string &path) {
  UserPtr owner = load_user(path, false);
  const odic_user_t &u = *owner;
  std::cout << "file:         " << path << "\n"
            << "kind:         user dictionary\n"
            << "magic:        " << magic_text(u.header) << "\n"
            << "generation:   " << u.generation << "\n"
            << "language:     " << language_name(u.language) << " (" << u.language << ")\n"
            << "entries:      " << u.count << " of " << u.capacity << "\n";
  if (u.count > 0 && u.codes) print_codes(u.codes.data(), u.count, u.language);
  std::cout << "method:       " << method_name(u.method) << "\n"
            << "dimensions:   raw " << u.raw_dim << ", projected " << u.proj_dim << ", axes "
            << u.axis_count << "\n"
            << "biases:       " << (u.biases.empty() ? "no" : "yes") << "\n"
            << "memory:       "
            << sizeof(odic_user_t) + bytes_of(u.codes) + bytes_of(u.slots) + bytes_of(u.vectors) +
                   bytes_of(u.biases)
            << " bytes\n";
}

}  // namespace

void add_info_command(CLI::App &app) {
  auto *cmd = app.add_subcommand("info", "Show what a base or user dictionary holds");
  auto path = std::make_shared<std::string>();
  cmd->add_option("DICT", *path, "Dictionary file or default dictionary name")->required();
  cmd->callback([path] {
    std::string file = resolve_dictionary(*path);
    std::cout << "library:      tarnwick " << TARNWICK_VERSION_STRING << "\n";
    std::ifstream f(file, std::ios::binary);
    char head[32] = {};
    if (!f || !f.read(head, sizeof head))
      throw Error(file + ": cannot be read or shorter than a dictionary header");
    if (std::strstr(std::string(head, sizeof head).c_str(), "USER") != nullptr)
      info_user(file);
    else
      info_base(file);
  });
}

}  // namespace cli
