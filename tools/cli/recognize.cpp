// tarnwick recognize: one ranked candidate list per image.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "builtin_digits.h"
#include "cli_common.h"
#include "dic/base.h"

namespace cli {
namespace {

struct RecognizeOptions {
  std::string dict = "ascii";
  bool digits = false;
  std::string user;
  std::string restrict_chars;
  std::string exclude_chars;
  int count = 5;
  std::string rect;
  bool tsv = false;
  bool json = false;
  std::string list;
  std::vector<std::string> images;
};

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void run(const RecognizeOptions &o) {
  std::vector<std::string> images = o.images;
  if (!o.list.empty()) {
    std::ifstream f(o.list);
    if (!f) throw Error(o.list + ": cannot read the image list");
    std::string line;
    while (std::getline(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') images.push_back(line);
    }
  }
  if (images.empty()) throw CLI::ValidationError("no image given (IMAGE... or --list FILE)");
  if (o.count < 1 || o.count > 64) throw Error("recognize: -n must lie in 1..64");
  orec_rect_t given{};
  if (!o.rect.empty()) {
    char tail = 0;
    if (std::sscanf(o.rect.c_str(), "%d,%d,%d,%d%c", &given.x, &given.y, &given.width,
                    &given.height, &tail) != 4)
      throw CLI::ValidationError("--rect wants X,Y,W,H, not \"" + o.rect + "\"");
  }

  const std::string dict_path = o.digits ? std::string("built-in digits") : resolve_dictionary(o.dict);
  BasePtr base = o.digits ? load_builtin_digits() : load_base(dict_path);
  UserPtr user;
  if (!o.user.empty()) user = load_user(o.user, false);
  const int32_t language = code_language(*base);
  RecPtr rec = make_recognizer(base.get(), user.get(), dict_path);

  if (!o.restrict_chars.empty()) {
    std::vector<uint16_t> codes = codes_of_text(o.restrict_chars, language, true);
    int32_t st = orec_restrict_set(rec.get(), codes.data(), static_cast<int32_t>(codes.size()));
    if (st != 0) throw Error(status_text(dict_path + " (--restrict)", st));
  }
  uint16_t exclude[8] = {};
  int32_t flags = 0;
  if (!o.exclude_chars.empty()) {
    std::vector<uint16_t> codes = codes_of_text(o.exclude_chars, language, true);
    if (codes.size() > 8) throw CLI::ValidationError("--exclude takes at most 8 characters");
    std::copy(codes.begin(), codes.end(), exclude);
    flags = 0x800;
  }

  int failures = 0;
  bool first_json = true;
  if (o.json) std::cout << "[";
  for (const std::string &path : images) {
    std::vector<uint16_t> codes(64, 0), scores(64, 0);
    int32_t n = 0;
    std::string error;
    try {
      Bitmap bm = read_bitmap(path);
      orec_image_t image = bm.image();
      orec_rect_t rect{0, 0, bm.width, bm.height};
      if (!o.rect.empty()) rect = given;
      int32_t st = recognize_rect(rec.get(), *base, image, rect, codes.data(), scores.data(), flags,
                                  exclude, o.count);
      if (st != 0) throw Error(status_text(path, st));
      while (n < o.count && codes[static_cast<size_t>(n)] != 0) ++n;
    } catch (const Error &e) {
      error = e.what();
    }
    if (!error.empty()) {
      ++failures;
      std::cout.flush();
      std::cerr << "tarnwick: " << error << "\n";
    }
    if (o.json) {
      std::cout << (first_json ? "\n" : ",\n") << "  {\"path\": " << json_string(path);
      first_json = false;
      if (!error.empty()) {
        std::cout << ", \"error\": " << json_string(error) << "}";
        continue;
      }
      std::cout << ", \"candidates\": [";
      for (int32_t i = 0; i < n; ++i) {
        uint16_t c = codes[static_cast<size_t>(i)];
        uint32_t cp = code_to_unicode(c, language);
        std::cout << (i ? ", " : "") << "{\"code\": " << c << ", \"unicode\": "
                  << json_string(code_label(c, language))
                  << ", \"char\": " << json_string(cp ? utf8(cp) : std::string())
                  << ", \"score\": " << scores[static_cast<size_t>(i)] << "}";
      }
      std::cout << "]}";
    } else if (!error.empty()) {
      continue;
    } else if (o.tsv) {
      std::cout << path;
      for (int32_t i = 0; i < n; ++i)
        std::cout << "\t" << code_label(codes[static_cast<size_t>(i)], language) << ":"
                  << scores[static_cast<size_t>(i)];
      std::cout << "\n";
    } else {
      std::cout << path << ":";
      for (int32_t i = 0; i < n; ++i)
        std::cout << "  " << code_display(codes[static_cast<size_t>(i)], language) << " "
                  << scores[static_cast<size_t>(i)];
      std::cout << "\n";
    }
  }
  if (o.json) std::cout << (first_json ? "]\n" : "\n]\n");
  std::cout.flush();
  if (failures > 0) throw Exit{1};
}

}  // namespace

void add_recognize_command(CLI::App &app) {
  auto o = std::make_shared<RecognizeOptions>();
  auto *cmd = app.add_subcommand("recognize", "Recognize the character of each image");
  cmd->add_option("-d,--dict", o->dict, "Base dictionary file or default name (ascii, digits)")
      ->capture_default_str();
  cmd->add_flag("--digits", o->digits,
                "Use the built-in numeral dictionary (digits 0-9, no file needed) instead of -d");
  cmd->add_option("-u,--user", o->user, "User dictionary to recognize with as well");
  cmd->add_option("--restrict", o->restrict_chars,
                  "Only these characters (ranges such as 0-9 allowed)");
  cmd->add_option("--exclude", o->exclude_chars, "Leave out up to 8 characters");
  cmd->add_option("-n", o->count, "Number of candidates, 1..64")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  cmd->add_option("--rect", o->rect, "Rectangle X,Y,W,H (default: the whole image)");
  auto *tsv = cmd->add_flag("--tsv", o->tsv, "Tab-separated: path, then U+XXXX:score, best first");
  auto *json = cmd->add_flag("--json", o->json, "JSON output");
  tsv->excludes(json);
  cmd->add_option("--list", o->list, "File with one image path a line");
  cmd->add_option("IMAGE", o->images, "PBM or PNG images");
  cmd->callback([o] { run(*o); });
}

}  // namespace cli
