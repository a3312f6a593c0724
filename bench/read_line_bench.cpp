// Reading text lines in one process: binarization, layout and the line
// reader over every image of the reading evaluation's line sets, the
// dictionary loaded once (the command line loads it once per run).
//
// BM_ReadLineSet/<set>, when TARNWICK_READ_LINES names the sets folder:
//   scripts/read-eval/read_eval.py --sets '*-line-*' --render-only --out build/read-eval
//   TARNWICK_READ_LINES=build/read-eval/sets build/release/tarnwick_bench \
//     --benchmark_filter=BM_ReadLineSet
// Latin sets read with data/ascii.dic, Japanese ones with data/ja.dic (found
// from the current folder upwards). Items are lines; chars counts the
// characters read.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_images.h"
#include "read/reader.h"
#include "set_folders.h"

namespace {

std::vector<std::string> images_of(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && (name.ends_with(".png") || name.ends_with(".jpg"))) out.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void BM_ReadLineSet(benchmark::State &state, const std::string &set) {
  const char *root = std::getenv("TARNWICK_READ_LINES");
  const std::vector<std::string> paths = images_of(std::string(root) + "/" + set);
  const std::string dictionary = bench_images::find_data(set.starts_with("ja-") ? "ja.dic" : "ascii.dic");
  if (paths.empty() || dictionary.empty()) {
    state.SkipWithError("no images or no dictionary");
    return;
  }
  std::vector<reading::Image> images;
  for (const std::string &p : paths) images.push_back(std::move(reading::read_image(p).front()));
  reading::ReaderOptions options;
  options.dictionary = dictionary;
  reading::Reader reader(options);
  int64_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (const reading::Image &image : images) {
      const reading::ReadPage page = reader.read_page(image);
      for (const reading::ReadBlock &b : page.blocks)
        for (const reading::ReadLine &l : b.lines)
          for (const reading::ReadWord &w : l.words) chars += static_cast<int64_t>(w.chars.size());
    }
    benchmark::DoNotOptimize(chars);
  }
  state.counters["chars"] = static_cast<double>(chars);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * images.size()));
}

// Registered for every set folder present when the suite starts.
const bool registered = [] {
  const char *root = std::getenv("TARNWICK_READ_LINES");
  if (root == nullptr) return false;
  for (const std::string &set : bench_sets::set_folders(root, "-line-"))
    benchmark::RegisterBenchmark(("BM_ReadLineSet/" + set).c_str(), BM_ReadLineSet, set)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
