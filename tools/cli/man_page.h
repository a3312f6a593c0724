// The manual page, made from the help texts of the command and its
// subcommands, so that the two never disagree.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace cli {

// Section-1 page in roff for `app` and every subcommand it has.
std::string man_page(const CLI::App &app, const std::string &version);

}  // namespace cli
