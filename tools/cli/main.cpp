// The tarnwick command: wires the subcommands and turns every failure into
// one line on standard error and an exit status shared by every subcommand:
//   0  success
//   1  a data or recognition failure (cli::Error, cli::Exit{1}, I/O, memory)
//   2  a usage error: anything CLI11 refuses, including option checks; a
//      subcommand that finds a usage fault itself throws CLI::ValidationError
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli_common.h"
#include "image_io.h"
#include "man_page.h"
#include "progress.h"

namespace {

constexpr int exit_data_failure = 1;
constexpr int exit_usage = 2;

// "user add" for the deepest subcommand the parse reached ("" for none).
std::string subcommand_path(const CLI::App &app) {
  std::string path;
  for (const CLI::App *at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
  return path;
}

// The subcommands by the names they add, in the order of the help.
struct Command {
  const char *name;
  void (*add)(CLI::App &);
};
constexpr Command kCommands[] = {
    {"recognize", cli::add_recognize_command}, {"read", cli::add_read_command},
    {"info", cli::add_info_command},           {"train", cli::add_train_command},
    {"render", cli::add_render_command},       {"eval", cli::add_eval_command},
    {"user", cli::add_user_command},           {"charset", cli::add_cjk_text_commands},
    {"man-text", cli::add_cjk_text_commands},
};

// The subcommands a call needs set up: the one it names (its first word
// that is not a flag; no global option takes a value), none for a version
// query without one, and all of them otherwise (no name, an unknown one, or
// the manual page), for the help and the messages. Setting up only what is
// used spares a short call most of its own start-up work: CLI11 builds and
// checks every option of every subcommand it is given.
std::vector<const Command *> commands_to_set_up(int argc, char **argv) {
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--man-page") break;
    if (arg == "--version") version = true;
    if (arg[0] == '-') continue;
    for (const Command &c : kCommands)
      if (arg == c.name) return {&c};
    break;
  }
  std::vector<const Command *> all;
  if (version) return all;
  for (const Command &c : kCommands)
    if (c.add != cli::add_cjk_text_commands || std::string_view(c.name) == "charset")
      all.push_back(&c);
  return all;
}

int fail(const std::string &line, int status) {
  std::fflush(stdout);
  std::cerr << "tarnwick: " << line << "\n";
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // One short run: the dictionaries are mapped, not copied (they are
  // replaced by rename, never rewritten in place).
  reading::map_dictionary_files(true);
  CLI::App app{"tarnwick: recognition of isolated, segmented characters", "tarnwick"};
  app.require_subcommand(1);
  // -q and -v are accepted after the subcommand too.
  app.fallthrough();
  app.set_version_flag("--version", "tarnwick " TARNWICK_VERSION_STRING);
  auto *quiet = app.add_flag_callback(
      "-q,--quiet", [] { cli::set_verbosity(cli::Verbosity::quiet); },
      "No progress bars or summaries, only results and errors");
  app.add_flag_callback(
         "-v,--verbose", [] { cli::set_verbosity(cli::Verbosity::verbose); },
         "More detail on the work as it goes")
      ->excludes(quiet);
  // Prints the manual page (made by the build); hidden from the help.
  app.add_flag_callback(
         "--man-page",
         [&app] {
           std::cout << cli::man_page(app, TARNWICK_VERSION_STRING);
           throw CLI::Success();
         })
      ->group("");
  for (const Command *c : commands_to_set_up(argc, argv)) c->add(app);
  // The commands that read images take a raised limit on their size.
  for (CLI::App *cmd : app.get_subcommands([](const CLI::App *) { return true; })) {
    const std::string &name = cmd->get_name();
    if (name == "user") cmd = cmd->get_subcommand("add");
    else if (name != "recognize" && name != "read" && name != "train" && name != "eval") continue;
    cmd->add_option_function<uint64_t>("--max-pixels", builder::set_max_image_pixels,
                                       "Largest image to read, in pixels (default " +
                                           std::to_string(builder::kDefaultMaxImagePixels) + ")");
  }
  // After the subcommands, which would otherwise inherit it.
  app.footer(
      "Exit status: 0 success, 1 a data or recognition failure, 2 a usage error.\n"
      "See 'tarnwick SUBCOMMAND --help' for the options of each subcommand.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version, --man-page
    const std::string sub = subcommand_path(app);
    return fail((sub.empty() ? "" : sub + ": ") + e.what() + " (see tarnwick " +
                    (sub.empty() ? "" : sub + " ") + "--help)",
                exit_usage);
  } catch (const cli::Exit &e) {
    return e.code;
  } catch (const cli::Error &e) {
    return fail(e.what(), exit_data_failure);
  } catch (const std::bad_alloc &) {
    return fail("out of memory", exit_data_failure);
  } catch (const std::exception &e) {
    return fail(e.what(), exit_data_failure);
  }
  return 0;
}
