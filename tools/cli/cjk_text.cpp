// tarnwick charset and tarnwick man-text: the character lists and the text
// from which the Japanese and Chinese dictionaries are built.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

#include "bigram_text.h"
#include "charsets.h"
#include "cli_common.h"

namespace cli {
namespace {

// Supplies the raw material for training: one subcommand prints the characters of a named code
// set, the other writes the text of manual pages to a file. Registration only binds options to
// shared storage; CLI11 calls the run functions once the arguments are parsed, and they report
// failure by throwing Error.
void run_charset(const std::string &name) {
  std::vector<uint32_t> cps = builder::charset_codepoints(name);
  if (builder::charset_language(name).empty()) throw Error("charset: unknown code set " + name);
  if (cps.empty()) throw Error("charset: the system cannot convert the code set " + name);
  std::string text;
  for (uint32_t cp : cps) text += utf8(cp);
  std::cout << text << "\n";
}

void run_man_text(const std::vector<std::string> &folders, const std::string &output) {
  std::string text, error;
  if (!builder::man_page_text(folders, text, error)) throw Error("man-text: " + error);
  std::ofstream out(output, std::ios::binary);
  out << text;
  // Closing before the test flushes the buffer, so a file that never opened and a write that
  // failed late both show in the stream state.
  out.close();
  if (!out) throw Error(output + ": cannot write the text");
  std::cout << output << ": " << text.size() << " bytes of text\n";
}

}  // namespace

void add_cjk_text_commands(CLI::App &app) {
  // The callbacks run after this function has returned, so they share ownership of the option
  // storage; captured references to locals would dangle.
  auto name = std::make_shared<std::string>();
  auto *cs = app.add_subcommand(
      "charset", "Print every character of a code set (for --chars): jis0208, gb2312 or big5-1");
  cs->add_option("NAME", *name, "jis0208 (JA), gb2312 (CN_S) or big5-1 (CN_T)")->required();
  cs->callback([name] { run_charset(*name); });

  auto folders = std::make_shared<std::vector<std::string>>();
  auto output = std::make_shared<std::string>();
  auto *mt = app.add_subcommand("man-text", "Write the plain text of manual pages (for train --words)");
  mt->add_option("FOLDER", *folders, "Folders of manual pages (roff, gzip-compressed or plain)")->required();
  mt->add_option("-o,--output", *output, "Text file to write")->required();
  mt->callback([folders, output] { run_man_text(*folders, *output); });
}

}  // namespace cli
