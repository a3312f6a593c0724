// The tarnwick command: wires the subcommands and turns every failure into
// one line on standard error and a non-zero exit status.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>

#include "cli_common.h"
#include "image_io.h"

int main(int argc, char **argv) {
  CLI::App app{"tarnwick: recognition of isolated, segmented characters"};
  app.require_subcommand(1);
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fflush(stdout);
    std::cerr << "tarnwick: " << e.what() << " (see tarnwick --help)\n";
    return 2;
  } catch (const cli::Exit &e) {
    return e.code;
  } catch (const cli::Error &e) {
    std::fflush(stdout);
    std::cerr << "tarnwick: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc &) {
    std::fflush(stdout);
    std::cerr << "tarnwick: out of memory\n";
    return 1;
  } catch (const std::exception &e) {
    std::fflush(stdout);
    std::cerr << "tarnwick: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
