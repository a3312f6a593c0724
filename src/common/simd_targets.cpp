// Which SIMD targets the processor runs, from its identification, the
// process-wide forced choice of kernels, and the entry points of the SIMD library that the kernels refer to: the two of its
// dispatch and, in builds with its debug checks (the sanitizer builds), the
// report of a failed check. Defining them here means the library's shared object is not
// loaded at all: its static initializer calibrates a timer, which cost every
// process that loaded the engine about 4 ms at start.
#include "common/simd_targets.h"

#include <hwy/highway.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace tw {
namespace {

#if HWY_ARCH_X86

struct cpuid_regs {
  unsigned a = 0, b = 0, c = 0, d = 0;
};

cpuid_regs cpuid(unsigned leaf, unsigned sub) noexcept {
  cpuid_regs r;
  if (__get_cpuid_count(leaf, sub, &r.a, &r.b, &r.c, &r.d) == 0) return cpuid_regs{};
  return r;
}

bool all(unsigned reg, unsigned bits) noexcept { return (reg & bits) == bits; }

// The register state the operating system saves (XCR0), read only when it
// says it has enabled the instruction.
uint64_t saved_state(const cpuid_regs &leaf1) noexcept {
  if ((leaf1.c & (1u << 27)) == 0) return 0;  // OSXSAVE
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (uint64_t{hi} << 32) | lo;
}

// The feature groups that the SIMD library's x86 targets are compiled for.
int64_t detect() noexcept {
  int64_t targets = 0;
  const cpuid_regs leaf1 = cpuid(1, 0), leaf7 = cpuid(7, 0), ext = cpuid(0x80000001u, 0);
  const bool ssse3 = all(leaf1.d, (1u << 25) | (1u << 26)) &&  // SSE, SSE2
                     all(leaf1.c, (1u << 0) | (1u << 9));      // SSE3, SSSE3
  if (!ssse3) return targets;
  targets |= HWY_SSSE3;
  // SSE4.1, SSE4.2, PCLMULQDQ, AES.
  if (!all(leaf1.c, (1u << 19) | (1u << 20) | (1u << 1) | (1u << 25))) return targets;
  targets |= HWY_SSE4;
  const uint64_t state = saved_state(leaf1);
  // AVX, FMA, F16C, MOVBE; AVX2, BMI1, BMI2; LZCNT; the SSE and AVX state.
  if (!all(leaf1.c, (1u << 28) | (1u << 12) | (1u << 29) | (1u << 22)) ||
      !all(leaf7.b, (1u << 5) | (1u << 3) | (1u << 8)) || !all(ext.c, 1u << 5) ||
      (state & 0x6u) != 0x6u)
    return targets;
  targets |= HWY_AVX2;
  // AVX-512 F, DQ, BW, VL and the opmask and upper register state.
  if (!all(leaf7.b, (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31)) || (state & 0xE0u) != 0xE0u)
    return targets;
  targets |= HWY_AVX3;
  return targets;
}

#else

// Elsewhere the kernels run their statically compiled target.
int64_t detect() noexcept { return HWY_STATIC_TARGET; }

#endif

}  // namespace

int64_t simd_processor_targets() noexcept {
  // The fallbacks run everywhere; the baseline target the code was compiled
  // for is there by definition.
  static const int64_t targets = detect() | HWY_STATIC_TARGET | HWY_EMU128 | HWY_SCALAR;
  return targets;
}

namespace {
std::atomic<int> forced_choice{simd_best};
}  // namespace

void simd_force(int choice) noexcept { forced_choice.store(choice, std::memory_order_relaxed); }

int simd_forced() noexcept { return forced_choice.load(std::memory_order_relaxed); }

}  // namespace tw

namespace hwy {

int64_t SupportedTargets() { return tw::simd_processor_targets(); }

ChosenTarget &GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

// A failed debug check of the SIMD library: a programming error.
void Abort(const char *file, int line, const char *format, ...) {
  std::fprintf(stderr, "Abort at %s:%d: ", file, line);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace hwy
