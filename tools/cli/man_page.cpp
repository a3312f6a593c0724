// tarnwick(1) from the help texts.
#include "man_page.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace cli {
namespace {

// Help text as roff: backslashes escaped, and a leading dot or quote kept
// from reading as a request.
std::string roff_text(const std::string &text) {
  std::ostringstream out;
  std::istringstream lines(text);
  std::string line;
  // getline drops the line ends and each line gets its own back, so the text ends in a newline
  // even if the input did not, and the .fi that follows starts a line as a request must.
  while (std::getline(lines, line)) {
    std::string escaped;
    for (char c : line) {
      // In roff a backslash starts an escape and a bare hyphen may be set as a typographic one;
      // "--dict" becomes "\-\-dict" and so keeps its plain minus signs.
      if (c == '\\') escaped += "\\e";
      else if (c == '-') escaped += "\\-";
      else escaped += c;
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    out << escaped << "\n";
  }
  return out.str();
}

// Writes one section per subcommand and then descends into its own, handing down the full name as
// the prefix, so a nested one is headed "tarnwick user add". Subcommands with an empty group,
// which CLI11 hides from the help, are left out with all below them.
void subcommand_sections(std::ostringstream &page, const CLI::App &app, const std::string &prefix) {
  for (const CLI::App *sub : app.get_subcommands([](const CLI::App *s) { return !s->get_group().empty(); })) {
    const std::string name = prefix + " " + sub->get_name();
    // The help is already laid out in columns; .nf keeps its line breaks and .fi turns filling on
    // again for what follows.
    page << ".SS \"" << name << "\"\n.nf\n" << roff_text(sub->help()) << ".fi\n";
    subcommand_sections(page, *sub, name);
  }
}

}  // namespace

// The fixed text here is written with its roff escapes in place, while the help texts pass through
// roff_text.
std::string man_page(const CLI::App &app, const std::string &version) {
  std::ostringstream page;
  page << ".TH TARNWICK 1 \"\" \"tarnwick " << version << "\" \"User Commands\"\n"
       << ".SH NAME\ntarnwick \\- recognize isolated characters and train dictionaries\n"
       << ".SH SYNOPSIS\n.B tarnwick\n[\\fB\\-q\\fR|\\fB\\-v\\fR] \\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR]\n"
       << ".br\n.B tarnwick \\-\\-version\n"
       << ".SH DESCRIPTION\n.nf\n" << roff_text(app.help()) << ".fi\n"
       << ".SH SUBCOMMANDS\n";
  subcommand_sections(page, app, "tarnwick");
  page << ".SH EXIT STATUS\n"
       << ".TP\n.B 0\nSuccess.\n"
       << ".TP\n.B 1\nA data or recognition failure: a file that cannot be read or written, a "
          "dictionary that does not load, an image the engine cannot recognize.\n"
       << ".TP\n.B 2\nA usage error: an unknown option, a missing or malformed argument, a value "
          "out of its range.\n"
       << ".SH FILES\n.TP\n.I share/tarnwick/\n"
       << "Default dictionaries (\\-d ascii, digits, ja, ...), ambiguity-groups.txt and "
          "cjk-ambiguity-groups.txt, and the training font list, found beside the executable "
          "(../share/tarnwick) or in the installed data folder.\n";
  return page.str();
}

}  // namespace cli
