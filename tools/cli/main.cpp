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

int fail(const std::string &line, int status) {
  std::fflush(stdout);
  std::cerr << "tarnwick: " << line << "\n";
  return status;
}

}  // namespace

int main(int argc, char **argv) {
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
  cli::add_recognize_command(app);
  cli::add_read_command(app);
  cli::add_info_command(app);
  cli::add_train_command(app);
  cli::add_render_command(app);
  cli::add_eval_command(app);
  cli::add_user_command(app);
  cli::add_cjk_text_commands(app);
  // The commands that read images take a raised limit on their size.
  for (CLI::App *cmd : {app.get_subcommand("recognize"), app.get_subcommand("read"), app.get_subcommand("train"),
                        app.get_subcommand("eval"), app.get_subcommand("user")->get_subcommand("add")})
    cmd->add_option_function<uint64_t>("--max-pixels", builder::set_max_image_pixels,
                                       "Largest image to read, in pixels (default " +
                                           std::to_string(builder::kDefaultMaxImagePixels) + ")");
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
