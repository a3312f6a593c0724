/*
 * Turns finished Documents into one of four formats on a stream the caller owns. The OutputWriter
 * constructor writes what comes once at the head, write() hands each document to the helper for
 * its format, and finish() closes what the head opened. The helpers walk pages, blocks and lines
 * in stored order. Two counters tie the calls together: documents_ decides the separators, and
 * pages_ keeps hOCR ids unique across documents.
 */
#include "read/output.h"

#include <cstdio>

#include "read/codeset.h"

namespace reading {
namespace {

// `format` must take exactly one unsigned value. The width 4 the callers give is a minimum, so
// 0x1F600 still prints in full.
std::string hex(const char *format, uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A field of a TSV row: tabs, newlines and backslashes escaped.
std::string tsv_field(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// Escapes the double quote too, so the result fits element text and double-quoted attributes
// alike.
std::string xml_text(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Gives "O:9100 0:8800" in the candidates' order. A plain space is labelled U+0020, so it cannot
// be taken for the separator.
std::string alternatives(const ReadChar &c) {
  std::string out;
  for (const Candidate &k : c.candidates) {
    if (!out.empty()) out += ' ';
    out += candidate_label(k) + ":" + std::to_string(k.score);
  }
  return out;
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chain
// of + where it inlines this.
std::string json_box(const orec_rect_t &b) {
  std::string out = "[";
  for (int32_t v : {b.x, b.y, b.width, b.height}) {
    if (out.size() > 1) out += ", ";
    out += std::to_string(v);
  }
  return out + "]";
}

// hOCR wants corners, not sizes: x 10, y 20, width 30, height 5 becomes "bbox 10 20 40 25".
std::string hocr_box(const orec_rect_t &b) {
  return "bbox " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.x + b.width) + " " +
         std::to_string(b.y + b.height);
}

void write_text(std::ostream &out, const Document &doc, bool first_document) {
  // The blank line goes before a block, so no separator follows the last one. From the second
  // document on this starts false, which parts the documents as well.
  bool first = first_document;
  for (const ReadPage &page : doc.pages)
    for (const ReadBlock &block : page.blocks) {
      if (!first) out << "\n";
      first = false;
      for (const ReadLine &line : block.lines) out << line.text() << "\n";
    }
}

void write_tsv(std::ostream &out, const Document &doc) {
  // Indices count from 1, and 0 means the row stands for something larger: a word row has char 0,
  // a page row has 0 from block on. The order must match the header the constructor writes.
  auto row = [&](const char *level, const ReadPage &p, size_t b, size_t l, size_t w, size_t c,
                 const orec_rect_t &box, int score, const std::string &text, const std::string &alts) {
    out << level << '\t' << tsv_field(doc.source) << '\t' << p.number << '\t' << b << '\t' << l << '\t' << w
        << '\t' << c << '\t' << box.x << '\t' << box.y << '\t' << box.width << '\t' << box.height << '\t'
        << score << '\t' << tsv_field(text) << '\t' << tsv_field(alts) << '\n';
  };
  for (const ReadPage &p : doc.pages) {
    // A page read turned says so in a row of its own, its text the turn.
    if (p.rotation != 0)
      row("page", p, 0, 0, 0, 0, {0, 0, p.width, p.height}, 0, "rotation " + std::to_string(p.rotation), "");
    for (size_t b = 0; b < p.blocks.size(); ++b)
      for (size_t l = 0; l < p.blocks[b].lines.size(); ++l) {
        const ReadLine &line = p.blocks[b].lines[l];
        for (size_t w = 0; w < line.words.size(); ++w) {
          const ReadWord &word = line.words[w];
          row("word", p, b + 1, l + 1, w + 1, 0, word.box, word.score(), word.text(), "");
          for (size_t c = 0; c < word.chars.size(); ++c) {
            const ReadChar &ch = word.chars[c];
            row("char", p, b + 1, l + 1, w + 1, c + 1, ch.box, ch.score, ch.text, alternatives(ch));
          }
        }
      }
  }
}

// Separators go before each element but the first, so empty lists come out as [] and no comma
// trails. The closing brace gets no newline, since write() or finish() adds what follows it.
void write_json(std::ostream &out, const Document &doc) {
  out << "  {\"source\": " << json_string(doc.source) << ", \"pages\": [";
  for (size_t pi = 0; pi < doc.pages.size(); ++pi) {
    const ReadPage &p = doc.pages[pi];
    out << (pi ? ",\n" : "\n") << "    {\"page\": " << p.number << ", \"width\": " << p.width
        << ", \"height\": " << p.height << ", \"skew_degrees\": " << p.skew_degrees << ", \"rotation\": " << p.rotation
        << ", \"blocks\": [";
    for (size_t bi = 0; bi < p.blocks.size(); ++bi) {
      const ReadBlock &b = p.blocks[bi];
      out << (bi ? ",\n" : "\n") << "      {\"box\": " << json_box(b.box) << ", \"lines\": [";
      for (size_t li = 0; li < b.lines.size(); ++li) {
        const ReadLine &l = b.lines[li];
        out << (li ? ",\n" : "\n") << "        {\"box\": " << json_box(l.box) << ", \"text\": " << json_string(l.text())
            << ", \"words\": [";
        for (size_t wi = 0; wi < l.words.size(); ++wi) {
          const ReadWord &w = l.words[wi];
          out << (wi ? ",\n" : "\n") << "          {\"box\": " << json_box(w.box) << ", \"text\": "
              << json_string(w.text()) << ", \"score\": " << w.score() << ", \"chars\": [";
          for (size_t ci = 0; ci < w.chars.size(); ++ci) {
            const ReadChar &c = w.chars[ci];
            out << (ci ? ", " : "") << "{\"box\": " << json_box(c.box) << ", \"text\": " << json_string(c.text)
                << ", \"score\": " << c.score << ", \"rejected\": " << (c.rejected ? "true" : "false")
                << ", \"alternatives\": [";
            for (size_t k = 0; k < c.candidates.size(); ++k)
              out << (k ? ", " : "") << "{\"char\": " << json_string(candidate_label(c.candidates[k]))
                  << ", \"code\": " << c.candidates[k].code << ", \"score\": " << c.candidates[k].score << "}";
            out << "]}";
          }
          out << "]}";
        }
        out << "]}";
      }
      out << "]}";
    }
    out << "]}";
  }
  out << "]}";
}

void write_hocr(std::ostream &out, const Document &doc, int &pages) {
  for (const ReadPage &p : doc.pages) {
    // `pages` is the writer's own counter, so ids run on across documents: after a three-page
    // document the next begins at page_4, while ppageno still follows the page's own number.
    const int n = ++pages;
    const std::string id = std::to_string(n);
    // The source needs both escapes in this order: json_string makes it a quoted string inside the
    // title, then xml_text turns those quotes into entities so they do not end the attribute.
    out << " <div class=\"ocr_page\" id=\"page_" << id << "\" title=\"image " << xml_text(json_string(doc.source))
        << "; " << hocr_box({0, 0, p.width, p.height}) << "; ppageno " << (p.number - 1);
    // The page as read was the image turned clockwise by this.
    if (p.rotation != 0) out << "; textangle " << p.rotation;
    out << "\">\n";
    for (size_t bi = 0; bi < p.blocks.size(); ++bi) {
      const ReadBlock &b = p.blocks[bi];
      const std::string bid = id + "_" + std::to_string(bi + 1);
      out << "  <div class=\"ocr_carea\" id=\"block_" << bid << "\" title=\"" << hocr_box(b.box) << "\">\n"
          << "   <p class=\"ocr_par\" id=\"par_" << bid << "\" title=\"" << hocr_box(b.box) << "\">\n";
      for (size_t li = 0; li < b.lines.size(); ++li) {
        const ReadLine &l = b.lines[li];
        const std::string lid = bid + "_" + std::to_string(li + 1);
        out << "    <span class=\"ocr_line\" id=\"line_" << lid << "\" title=\"" << hocr_box(l.box) << "\">";
        for (size_t wi = 0; wi < l.words.size(); ++wi) {
          const ReadWord &w = l.words[wi];
          // Scores run to 10000 and x_wconf to 100; the whole-number division drops the rest, so
          // 9876 gives 98.
          out << (wi ? " " : "") << "<span class=\"ocrx_word\" id=\"word_" << lid << "_" << (wi + 1) << "\" title=\""
              << hocr_box(w.box) << "; x_wconf " << w.score() / 100 << "\">" << xml_text(w.text()) << "</span>";
        }
        out << "</span>\n";
      }
      out << "   </p>\n  </div>\n";
    }
    out << " </div>\n";
  }
}

}  // namespace

std::string json_string(const std::string &s) {
  std::string out = "\"";
  // Unsigned matters: as a signed char, a UTF-8 byte such as 0xE3 would be negative, pass the test
  // below 0x20 and be escaped as a control character.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += hex("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string candidate_label(const Candidate &c) {
  // Tested first because 0 would also fall in the control range below; a space, 0x20, goes on to
  // become U+0020.
  if (c.cp == 0) return hex("0x%04X", c.code);
  if (c.cp < 0x21 || (c.cp >= 0x7F && c.cp < 0xA0)) return hex("U+%04X", c.cp);
  return encode_utf8(c.cp);
}

const char *text_language(int32_t code_language) {
  switch (code_language) {
  case 0: return "ja";
  case 1: return "zh-Hans";
  case 2: return "zh-Hant";
  default: return "en";
  }
}

// Writes the head at once. `out` must outlive the writer, whose destructor may still write the
// tail.
OutputWriter::OutputWriter(std::ostream &out, OutputFormat format, const std::string &language)
    : out_(out), format_(format) {
  if (format_ == OutputFormat::tsv)
    out_ << "level\tsource\tpage\tblock\tline\tword\tchar\tleft\ttop\twidth\theight\tscore\ttext\talternatives\n";
  if (format_ == OutputFormat::json) out_ << "[";
  if (format_ == OutputFormat::hocr)
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
            "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\""
         << xml_text(language) << "\" lang=\"" << xml_text(language)
         << "\">\n<head>\n"
            " <title></title>\n"
            " <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
            " <meta name=\"ocr-system\" content=\"tarnwick\"/>\n"
            " <meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par ocr_line ocrx_word\"/>\n"
            "</head>\n<body>\n";
}

// Call it before finish(), as the tail must come last. documents_ goes up only after the switch,
// because the text and JSON branches take 0 to mean the first document.
void OutputWriter::write(const Document &doc) {
  switch (format_) {
  case OutputFormat::text: write_text(out_, doc, documents_ == 0); break;
  case OutputFormat::tsv: write_tsv(out_, doc); break;
  case OutputFormat::json:
    out_ << (documents_ ? ",\n" : "\n");
    write_json(out_, doc);
    break;
  case OutputFormat::hocr: write_hocr(out_, doc, pages_); break;
  }
  ++documents_;
  out_.flush();
}

void OutputWriter::finish() {
  if (finished_) return;
  // Set before writing: if the stream throws, the destructor does not write the tail a second
  // time.
  finished_ = true;
  // With no documents the bracket is closed on the line that opened it, giving [].
  if (format_ == OutputFormat::json) out_ << (documents_ ? "\n]\n" : "]\n");
  if (format_ == OutputFormat::hocr) out_ << "</body>\n</html>\n";
  out_.flush();
}

// Destructors are noexcept by default, so an exception leaving here would end the program. A
// caller who wants to hear of a failed write calls finish() first.
OutputWriter::~OutputWriter() {
  try {
    finish();
  } catch (...) {
  }
}

}  // namespace reading
