// What was read, written out: plain text (one line per text line, a blank
// line between blocks and between pages), TSV (a row per word and per
// character, with a header), JSON and hOCR.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "read/page.h"

namespace reading {

enum class OutputFormat { text, tsv, json, hocr };

// Writes documents one after another in one format: the TSV header, the
// JSON array and the hOCR head and tail once around all of them.
class OutputWriter {
 public:
  // `language`: the BCP 47 tag the hOCR head declares (text_language).
  OutputWriter(std::ostream &out, OutputFormat format, const std::string &language = "en");
  void write(const Document &document);
  // Closes the JSON array or the hOCR body; called by the destructor when
  // not called before.
  void finish();
  ~OutputWriter();

  OutputWriter(const OutputWriter &) = delete;
  OutputWriter &operator=(const OutputWriter &) = delete;

 private:
  std::ostream &out_;
  OutputFormat format_;
  int documents_ = 0;
  int pages_ = 0;  // hOCR pages written, for their ids
  bool finished_ = false;
};

// The BCP 47 tag of the text a dictionary reads, from the code set of its
// codes (odic_description::code_language): "ja" for JIS X 0208, "zh-Hans"
// for GB2312, "zh-Hant" for Big5, "en" for the Latin and digit dictionaries.
const char *text_language(int32_t code_language);

// `s` as a JSON string, quotes included.
std::string json_string(const std::string &s);

// A candidate for display: its UTF-8 text, or U+XXXX for a code point that
// is not printable, or the code ("0x8140") when it has no code point.
std::string candidate_label(const Candidate &c);

}  // namespace reading
