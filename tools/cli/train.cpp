// tarnwick train: front end to the dictionary builder.
#include <CLI/CLI.hpp>

#include "cli_common.h"

namespace cli {

void add_train_command(CLI::App &app) {
  auto *cmd = app.add_subcommand("train", "Train a generation-6 base dictionary from fonts");
  cmd->allow_extras();
  cmd->callback([] { throw Error("train: the dictionary trainer is not part of this build yet"); });
}

}  // namespace cli
