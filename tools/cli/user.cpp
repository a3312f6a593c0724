// tarnwick user new|add|remove|list: user dictionaries.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>

#include "cli_common.h"
#include "common/safe_file.h"
#include "dicwriter.h"
#include "dic/describe.h"

namespace cli {
namespace {

// One object serves all four subcommands, so a field can mean different things: `file` is the
// target of `new` but the input of the others. An empty `output` means that the edited dictionary
// goes back over `file`.
struct UserOptions {
  std::string dict = "ascii";
  std::string file;
  std::string output;
  int capacity = 1000;
  std::string chars;
  std::vector<std::string> images;
  std::vector<int> indices;
};

// Saves through the engine; a refused target is explained in words.
void save(odic_user_t *user, const std::string &path) {
  int32_t st = odic_user_save(user, path.c_str());
  if (st == 0) return;
  // The refusal text is asked for after an open error alone, because other statuses do not point
  // at the path. When it gives no reason, the plain status text below is thrown instead.
  const char *why = st == ODIC_USER_SAVE_ERR_OPEN ? tw::safe_file_refusal(path.c_str()) : nullptr;
  if (why != nullptr) throw Error(path + ": " + why + " (status " + std::to_string(st) + ")");
  throw Error(status_text(path, st));
}

// An empty name: for -o it would silently mean "over the input".
std::string non_empty(const std::string &name) { return name.empty() ? "needs a file name" : ""; }

// The base is described before anything is written, so an unsuitable base or capacity ends in an
// error with `o.file` untouched.
void cmd_new(const UserOptions &o) {
  std::string dict_path = resolve_dictionary(o.dict);
  BasePtr base = load_base(dict_path);
  std::string why;
  const std::optional<dicwriter::UserDict> u =
      dicwriter::empty_user_for(odic_describe(base.get()), o.capacity, why);
  if (!u) throw Error(dict_path + ": " + why);
  std::string error;
  if (!dicwriter::write_file(o.file, dicwriter::write_user(*u), &error)) throw Error(error);
  std::cout << o.file << ": empty user dictionary for " << dict_path << ", capacity "
            << u->capacity << "\n";
}

// Samples are added to the dictionary in memory and saved once after the last image. An error on
// any image throws before the save, so the file on disk keeps its old contents.
void cmd_add(const UserOptions &o) {
  std::string dict_path = resolve_dictionary(o.dict);
  BasePtr base = load_base(dict_path);
  UserPtr user = load_user(o.file, true);
  std::vector<uint16_t> codes = codes_of_text(o.chars, odic_describe(base.get()).language, false);
  // With three images, one or three characters pass, while none or two are refused. This check
  // also keeps `codes[i]` in range in the loop.
  if (codes.size() != 1 && codes.size() != o.images.size())
    throw Error("user add: give one character for all images, or one per image");
  for (size_t i = 0; i < o.images.size(); ++i) {
    Bitmap bm = read_bitmap(o.images[i]);
    orec_image_t image = bm.image();
    // The rectangle takes the full width and height of the bitmap, so the image as a whole is the
    // sample.
    orec_rect_t rect{0, 0, bm.width, bm.height};
    uint16_t code = codes.size() == 1 ? codes[0] : codes[i];
    int32_t st = odic_user_add(base.get(), user.get(), &image, &rect, code);
    if (st != 0) throw Error(status_text(o.images[i], st));
  }
  std::string out = o.output.empty() ? o.file : o.output;
  save(user.get(), out);
  std::cout << out << ": " << odic_user_num(user.get()) << " entries\n";
}

// As in `cmd_add`, the edits stay in memory until every index has been removed, so one bad index
// leaves the file as it was.
void cmd_remove(const UserOptions &o) {
  UserPtr user = load_user(o.file, true);
  std::vector<int> indices = o.indices;
  // From the back, so that earlier indices keep their meaning.
  std::sort(indices.rbegin(), indices.rend());
  // `unique` drops only adjacent duplicates, so it must follow the sort: 3 1 3 becomes 3 3 1, then
  // 3 1. A repeated 3 would otherwise ask for a second removal at that index.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (int index : indices) {
    int32_t st = odic_user_remove(user.get(), index);
    if (st != 0) throw Error(status_text(o.file + " (entry " + std::to_string(index) + ")", st));
  }
  std::string out = o.output.empty() ? o.file : o.output;
  save(user.get(), out);
  std::cout << out << ": " << odic_user_num(user.get()) << " entries\n";
}

void cmd_list(const UserOptions &o) {
  UserPtr user = load_user(o.file, false);
  int32_t n = odic_user_num(user.get());
  const int32_t language = odic_user_language(user.get());
  // Entries are numbered from 1, the same numbers that `user remove` takes.
  for (int32_t i = 1; i <= n; ++i) {
    uint16_t code = odic_user_code(user.get(), i);
    std::cout << i << "\t" << code_label(code, language) << "\t"
              << code_display(code, language) << "\n";
  }
}

}  // namespace

void add_user_command(CLI::App &app) {
  auto *cmd = app.add_subcommand("user", "Create, train, edit and list user dictionaries");
  cmd->require_subcommand(1);
  // The callbacks run during parsing, after this function has returned. Each one holds a copy of
  // the shared pointer, which keeps the options alive until then.
  auto o = std::make_shared<UserOptions>();

  auto *n = cmd->add_subcommand("new", "Write an empty user dictionary that fits a base one");
  n->add_option("-d,--dict", o->dict, "Base dictionary")->capture_default_str();
  // No range is checked here; `empty_user_for` judges the capacity against the chosen base and
  // gives the reason for a refusal.
  n->add_option("--capacity", o->capacity, "Number of slots")->capture_default_str();
  n->add_option("USERDICT", o->file, "File to write")->required()->check(non_empty);
  n->callback([o] { cmd_new(*o); });

  auto *a = cmd->add_subcommand("add", "Add samples from images and save");
  a->add_option("-d,--dict", o->dict, "Base dictionary the user dictionary fits")
      ->capture_default_str();
  a->add_option("-c,--char", o->chars, "The character of the images (one, or one per image)")
      ->required();
  // The check rejects an explicit empty name, so an empty `output` in `cmd_add` can only mean that
  // the option was not given.
  a->add_option("-o,--output", o->output, "Save here instead of over USERDICT")->check(non_empty);
  a->add_option("USERDICT", o->file, "User dictionary")->required();
  a->add_option("IMAGE", o->images, "Sample images (PNG, JPEG, TIFF, PBM/PGM/PPM or BMP)")->required();
  a->callback([o] { cmd_add(*o); });

  auto *r = cmd->add_subcommand("remove", "Remove entries by index (from 1) and save");
  r->add_option("-o,--output", o->output, "Save here instead of over USERDICT")->check(non_empty);
  r->add_option("USERDICT", o->file, "User dictionary")->required();
  r->add_option("INDEX", o->indices, "Entry indices, counted from 1")->required();
  r->callback([o] { cmd_remove(*o); });

  auto *l = cmd->add_subcommand("list", "List the entries");
  l->add_option("USERDICT", o->file, "User dictionary")->required();
  l->callback([o] { cmd_list(*o); });
}

}  // namespace cli
