// Every shipped dictionary answers the codes and scores recorded on x86-64,
// on whatever processor, word size and SIMD target the tests run: the
// sample images and a set of generated strokes are recognized by each
// dictionary of data/, whole and shrunk to the ink, then re-ranked with the
// bigram tables where the dictionary has them.
//
// The results are compared with TARNWICK_EXPECTED_RESULTS when that file
// exists (the cross-build test presets name the file an x86-64 release run
// of the same tree writes), else with tests/data/recorded-results.tsv. A
// dictionary whose file differs from the one the results were recorded
// with is left out, with a note. Every run writes its own results to
// recorded-results.tsv in the test folder (TARNWICK_TEST_TMP): after a
// deliberate change, copy the file of an x86-64 release run over
// tests/data/recorded-results.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "glyph.h"
#include "image_io.h"
#include "tarnwick.h"

namespace {

namespace fs = std::filesystem;

struct Image {
  std::string name;
  builder::Glyph glyph;
};

// Strokes of a fixed pseudo-random walk, thick enough to look like ink.
builder::Glyph strokes(int width, int height, uint32_t seed) {
  builder::Glyph g;
  g.width = width;
  g.height = height;
  g.bytes_per_row = (width + 7) / 8;
  g.bits.assign(static_cast<size_t>(g.bytes_per_row) * height, 0);
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const int pen = std::max(1, std::min(width, height) / 12);
  for (int stroke = 0; stroke < 3; ++stroke) {
    int x = static_cast<int>(next() % width), y = static_cast<int>(next() % height);
    const int dx = static_cast<int>(next() % 3) - 1, dy = static_cast<int>(next() % 3) - 1;
    for (int step = 0; step < (width + height) / 2; ++step) {
      for (int py = y - pen; py <= y + pen; ++py)
        for (int px = x - pen; px <= x + pen; ++px)
          if (px >= 0 && py >= 0 && px < width && py < height)
            g.bits[static_cast<size_t>(py) * g.bytes_per_row + px / 8] |=
                static_cast<uint8_t>(0x80 >> (px % 8));
      x = std::clamp(x + dx + static_cast<int>(next() % 3) - 1, 0, width - 1);
      y = std::clamp(y + dy + static_cast<int>(next() % 3) - 1, 0, height - 1);
    }
  }
  return g;
}

std::vector<Image> images() {
  std::vector<Image> out;
  std::vector<fs::path> samples;
  for (const auto &e : fs::directory_iterator(fs::path(TARNWICK_SOURCE_DIR) / "examples" / "samples"))
    if (e.path().extension() == ".pbm" && e.path().filename() != "line.pbm") samples.push_back(e.path());
  std::sort(samples.begin(), samples.end());
  for (const fs::path &p : samples) {
    Image im{p.filename().string(), {}};
    std::string error;
    EXPECT_TRUE(builder::read_image(p.string(), im.glyph, error)) << error;
    out.push_back(std::move(im));
  }
  const int sizes[][2] = {{24, 24}, {40, 57}, {64, 64}, {13, 90}, {100, 31}};
  uint32_t seed = 12345;
  for (const auto &s : sizes)
    for (int k = 0; k < 3; ++k) {
      seed = seed * 2654435761u + 1;
      out.push_back({"strokes-" + std::to_string(s[0]) + "x" + std::to_string(s[1]) + "-" +
                         std::to_string(k),
                     strokes(s[0], s[1], seed | 1)});
    }
  return out;
}

// "size:FNV-1a" of a file's bytes.
std::string fingerprint(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  uint64_t h = 0xcbf29ce484222325u, size = 0;
  char buf[1 << 16];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    for (std::streamsize i = 0; i < f.gcount(); ++i) h = (h ^ static_cast<uint8_t>(buf[i])) * 0x100000001b3u;
    size += static_cast<uint64_t>(f.gcount());
  }
  std::ostringstream s;
  s << size << ":" << std::hex << h;
  return s.str();
}

std::string answer(int32_t status, const uint16_t *codes, const uint16_t *scores, int count) {
  std::ostringstream s;
  s << "status " << status;
  for (int i = 0; i < count && codes[i] != 0; ++i) s << " " << std::hex << codes[i] << std::dec << ":" << scores[i];
  return s.str();
}

// One line per dictionary, image and call.
std::vector<std::string> results() {
  std::vector<fs::path> dicts;
  for (const auto &e : fs::directory_iterator(fs::path(TARNWICK_SOURCE_DIR) / "data"))
    if (e.path().extension() == ".dic") dicts.push_back(e.path());
  std::sort(dicts.begin(), dicts.end());
  const std::vector<Image> ims = images();
  std::vector<std::string> lines;
  for (const fs::path &d : dicts) {
    odic_base_t *base = odic_base_new(d.string().c_str());
    const std::string dict = d.filename().string();
    lines.push_back(dict + "\tfile\t" + fingerprint(d));
    if (base == nullptr) {
      lines.push_back(dict + "\tload\tfailed");
      continue;
    }
    lines.push_back(dict + "\tload\tclasses " + std::to_string(odic_base_num(base)));
    orec_t *rec = orec_new(base, nullptr);
    EXPECT_NE(rec, nullptr) << dict;
    if (rec == nullptr) {
      odic_base_delete(base);
      continue;
    }
    for (const Image &im : ims) {
      const orec_image_t image{im.glyph.bits.data(), im.glyph.bytes_per_row, im.glyph.width,
                               im.glyph.height};
      const orec_rect_t whole{0, 0, im.glyph.width, im.glyph.height};
      uint16_t codes[10] = {}, scores[10] = {};
      int32_t st = orec_recognition(rec, &image, &whole, codes, scores, 10);
      lines.push_back(dict + "\t" + im.name + "\twhole\t" + answer(st, codes, scores, 10));
      std::fill(codes, codes + 10, 0);
      st = orec_recognition_more(rec, &image, &whole, codes, scores, 0, nullptr, 10);
      lines.push_back(dict + "\t" + im.name + "\tink\t" + answer(st, codes, scores, 10));
      if (st == 0 && codes[1] != 0) {
        // The neighbours are the two best answers themselves: some pair
        // of them is likely in the tables.
        st = orec_freq2(rec, codes, scores, 10, codes[1], codes[0]);
        lines.push_back(dict + "\t" + im.name + "\tbigram\t" + answer(st, codes, scores, 10));
      }
    }
    orec_delete(rec);
    odic_base_delete(base);
  }
  return lines;
}

// The lines of each dictionary (the first field), in order.
std::map<std::string, std::vector<std::string>> by_dictionary(const std::vector<std::string> &lines) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string &l : lines) out[l.substr(0, l.find('\t'))].push_back(l);
  return out;
}

TEST(RecordedResults, EveryDictionaryAnswersAsRecordedOnX86_64) {
  const std::vector<std::string> actual = results();
  const fs::path mine = fs::path(testutil::temp_path("x")).parent_path().parent_path() /
                        "recorded-results.tsv";
  {
    std::ofstream out(mine, std::ios::binary);
    for (const std::string &l : actual) out << l << "\n";
  }
  fs::path recorded = fs::path(TARNWICK_SOURCE_DIR) / "tests" / "data" / "recorded-results.tsv";
  if (const char *env = std::getenv("TARNWICK_EXPECTED_RESULTS"); env != nullptr && fs::exists(env))
    recorded = env;
  std::ifstream in(recorded);
  ASSERT_TRUE(in) << recorded << " is missing";
  std::vector<std::string> expected;
  for (std::string l; std::getline(in, l);) expected.push_back(l);

  const auto want = by_dictionary(expected), got = by_dictionary(actual);
  int compared = 0, differences = 0;
  for (const auto &[dict, lines] : got) {
    auto it = want.find(dict);
    if (it == want.end() || it->second.empty() || it->second.front() != lines.front()) {
      std::printf("%s: not the file the results were recorded with; left out\n", dict.c_str());
      continue;
    }
    ++compared;
    for (size_t i = 0; i < std::max(lines.size(), it->second.size()); ++i) {
      const std::string a = i < lines.size() ? lines[i] : "(none)";
      const std::string e = i < it->second.size() ? it->second[i] : "(none)";
      if (a != e && ++differences <= 20) ADD_FAILURE() << "recorded: " << e << "\nnow:      " << a;
    }
  }
  EXPECT_EQ(differences, 0) << "compared with " << recorded << "; these results are in " << mine;
  if (compared == 0) GTEST_SKIP() << "no dictionary of data/ matches " << recorded;
}

}  // namespace
