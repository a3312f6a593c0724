// The local threshold and the unsharp mask of the reading layer against the
// imaging library's, which give the same bits and levels (tested), on a
// grey page of 1400 x 1000 pixels: strokes of text on grainy paper under an
// uneven light, as a small grey page doubled for binarization.
//
// BM_Filter/threshold_library, /threshold_own: Sauvola's threshold, a window
// of 51 pixels, k 0.15. BM_Filter/mask_library, /mask_own: the unsharp mask,
// half width 2, strength 0.5.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdint>

#include "read/pix.h"

namespace {

reading::PixPtr grainy_page() {
  const int w = 1400, h = 1000;
  reading::PixPtr pix(pixCreate(w, h, 8));
  uint32_t seed = 1;
  l_uint32 *data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const bool stroke = (y / 40) % 2 == 1 && (x % 23 < 5 || y % 40 < 4);
      const int light = 230 - 60 * x / w;
      const int level = (stroke ? 50 : light) + static_cast<int>((seed >> 16) % 13) - 6;
      SET_DATA_BYTE(data + static_cast<size_t>(y) * wpl, x, level);
    }
  return pix;
}

Pix *library_threshold(Pix *page) {
  Pix *bits = nullptr;
  pixSauvolaBinarizeTiled(page, 25, 0.15f, 1, 1, nullptr, &bits);
  return bits;
}
Pix *own_threshold(Pix *page) { return reading::sauvola_binarize(page, 25, 0.15f).release(); }
Pix *library_mask(Pix *page) { return pixUnsharpMaskingGray(page, 2, 0.5f); }
Pix *own_mask(Pix *page) { return reading::unsharp_mask_grey(page, 2, 0.5f).release(); }

void BM_Filter(benchmark::State &state, Pix *(*filter)(Pix *)) {
  const reading::PixPtr page = grainy_page();
  for (auto _ : state) {
    reading::PixPtr out(filter(page.get()));
    benchmark::DoNotOptimize(out.get());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1400 * 1000);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Filter, threshold_library, library_threshold)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, threshold_own, own_threshold)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, mask_library, library_mask)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, mask_own, own_mask)->Unit(benchmark::kMillisecond);
