// Plain text from manual pages in roff form (compressed or not), the real
// text from which the Japanese and Chinese bigram tables are counted.
#pragma once

#include <string>
#include <vector>

namespace builder {

// The running text of a roff page: comments and requests dropped, the words
// of the font and heading macros (.SH, .B, .IR, ...) kept, inline escapes
// (font changes, sizes, special characters, strings) removed. Each output
// line is one input line of text.
std::string roff_to_text(const std::string &roff);

// The plain text of every manual page file below the folders: regular
// files only (links name pages that are already there), in sorted path
// order, gzip-compressed files (".gz") unpacked with gzip. False with a
// message when a folder cannot be read or a file cannot be unpacked.
bool man_page_text(const std::vector<std::string> &folders, std::string &text, std::string &error);

}  // namespace builder
