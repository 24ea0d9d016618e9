// assist_probe: two costs of this processor that no port table holds, each
// timed against a baseline in the same run; after Google Benchmark's own
// output the program prints each case's ratio to its baseline (medians when
// repeated).
//
//   assist/<op>/<operands>   a 256-bit multiply, FMA or add over 64 vectors
//                            whose operands or results are denormal, against
//                            the same instruction on normal operands: the
//                            microcode assist a denormal takes, per vector.
//                            fma-bias is the AVX2 path's tenth of a tiny word,
//                            fma(R, 0.1, 2^-126): a result in the denormal
//                            range computed from normal operands.
//   switch/<caller's word>   a 256-sample multiply inside the modules' mode
//                            switch (FloatModeGuard) in the form that
//                            carries the caller's flags, the caller's MXCSR
//                            holding no flag, the inexact flag the multiply
//                            raises or every flag, with and without
//                            flush-to-zero + denormals-are-zero; against the
//                            same multiply with no switch. What the switch
//                            costs on some processors depends on these words.
//   switch-clearing/<...>    the same with the switch in its other form,
//                            loading the modules' word without the caller's
//                            flags: the comparison that decides between the
//                            two forms on a processor (the guard takes one by
//                            the processor's maker).
//
// Every operand is a pattern stored in memory, so no case is folded at
// compile time. The timed functions are compiled for AVX2 and FMA, the rest
// for the base instruction set: on a processor without them the program
// times nothing and says so.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/FloatModeGuard.h"
#include "host/FloatMode.h"

namespace {

constexpr int kVectors = 64;
constexpr int kLanes = 8;

// The operand classes: the word of every lane and the constant it meets.
struct Operands {
  const char* name;
  uint32_t word;
  float constant;
};
// 0x00700000 is denormal and ten times it is normal; 0x00000123 is denormal
// and so is ten times it; 0x00900000 is normal and a tenth of it denormal.
constexpr Operands kOperands[] = {
    {"normal", 0x3F800000u, 10.0f},
    {"denormal-in", 0x00700000u, 10.0f},
    {"denormal-in-out", 0x00000123u, 10.0f},
    {"denormal-out", 0x00900000u, 0.1f},
};

enum class Op { Mul, Fma, Add, FmaBias };

alignas(32) std::array<float, kVectors * kLanes> gIn;
alignas(32) std::array<float, kVectors * kLanes> gOut;

#define PROBE_AVX2 __attribute__((target("avx2,fma")))

template <Op kOp>
PROBE_AVX2 __attribute__((noinline)) void apply(const float* x, float* y, __m256 k) {
  const __m256 bias = _mm256_castsi256_ps(_mm256_set1_epi32(0x00800000));
  for (int i = 0; i < kVectors * kLanes; i += kLanes) {
    const __m256 v = _mm256_load_ps(x + i);
    __m256 r;
    if constexpr (kOp == Op::Mul) r = _mm256_mul_ps(v, k);
    if constexpr (kOp == Op::Fma) r = _mm256_fmadd_ps(v, k, _mm256_setzero_ps());
    if constexpr (kOp == Op::Add) r = _mm256_add_ps(v, k);
    if constexpr (kOp == Op::FmaBias) r = _mm256_fmadd_ps(v, k, bias);
    _mm256_store_ps(y + i, r);
  }
}

template <Op kOp>
PROBE_AVX2 void timeAssist(benchmark::State& state, const Operands& operands) {
  gIn.fill(std::bit_cast<float>(operands.word));
  const __m256 k = _mm256_set1_ps(operands.constant);
  // The modules' own mode, with every flag already raised, so that only the
  // operands differ between the cases.
  const semhost::FloatMode own{"own", FloatModeGuard::kOwnMode | semhost::kMxcsrFlags,
                               semhost::kX87Default};
  const semhost::FloatModeCall mode(own);
  for (auto _ : state) {
    apply<kOp>(gIn.data(), gOut.data(), k);
    benchmark::ClobberMemory();
  }
  state.counters["per_vector"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kVectors,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// No switch, the baseline.
struct NoSwitch {};

// The guard in each of its two forms, whichever this processor's maker.
struct CarryingSwitch {
  const FloatModeGuard mode{true};
};
struct ClearingSwitch {
  const FloatModeGuard mode{false};
};

// The routine of the switch cases: 256 samples times a tenth, as the plain
// variant's loop does on normal data, inside Switch.
template <class Switch>
PROBE_AVX2 __attribute__((noinline)) void tenths(const float* x, float* y) {
  [[maybe_unused]] const Switch mode;
  apply<Op::Mul>(x, y, _mm256_set1_ps(0.1f));
}

template <class Switch>
void timeSwitch(benchmark::State& state, uint32_t callerFlags) {
  gIn.fill(1.5f);
  const semhost::FloatMode callerMode{"caller", semhost::kMxcsrMasks | callerFlags,
                                      semhost::kX87Default};
  const semhost::FloatModeCall caller(callerMode);
  for (auto _ : state) {
    tenths<Switch>(gIn.data(), gOut.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Google Benchmark's console output, then each case over its baseline: the
// same operation on normal operands, or the multiply without the switch.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  static bool isSwitch(const std::string& name) { return name.rfind("switch", 0) == 0; }
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        const auto counter = run.counters.find(isSwitch(run.run_name.function_name)
                                                   ? "per_call"
                                                   : "per_vector");
        if (counter != run.counters.end()) {
          // The first repetition, until the median (reported after the
          // repetitions) stands for them all.
          const std::string& name = run.run_name.function_name;
          if (median)
            seconds_[name] = counter->second.value;
          else
            seconds_.emplace(name, counter->second.value);
        }
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n| case | ns | over its baseline |\n|---|---|---|\n");
    for (const auto& [name, seconds] : seconds_) {
      const std::string base = isSwitch(name)
                                   ? std::string("switch/none")
                                   : name.substr(0, name.rfind('/')) + "/normal";
      const auto b = seconds_.find(base);
      if (b == seconds_.end() || b->second <= 0.0) continue;
      std::printf("| %s | %.2f | %.2f |\n", name.c_str(), seconds * 1e9, seconds / b->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

template <Op kOp>
void addAssist(const char* opName) {
  for (const Operands& operands : kOperands) {
    const std::string name = std::string("assist/") + opName + "/" + operands.name;
    benchmark::RegisterBenchmark(name.c_str(), [&operands](benchmark::State& state) {
      timeAssist<kOp>(state, operands);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  using semhost::kMxcsrDaz, semhost::kMxcsrFlags, semhost::kMxcsrFtz, semhost::kMxcsrInexact;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    std::fprintf(stderr, "assist_probe: this processor has no AVX2 with FMA; nothing timed\n");
    return 0;
  }
  addAssist<Op::Mul>("mul");
  addAssist<Op::Fma>("fma");
  addAssist<Op::Add>("add");
  addAssist<Op::FmaBias>("fma-bias");
  benchmark::RegisterBenchmark("switch/none",
                               [](benchmark::State& s) { timeSwitch<NoSwitch>(s, 0u); });
  const struct {
    const char* name;
    uint32_t flags;
  } callers[] = {{"clear", 0u},
                 {"inexact", kMxcsrInexact},
                 {"all-flags", kMxcsrFlags},
                 {"ftz-daz-clear", kMxcsrFtz | kMxcsrDaz},
                 {"ftz-daz-inexact", kMxcsrFtz | kMxcsrDaz | kMxcsrInexact}};
  for (const auto& c : callers) {
    const uint32_t flags = c.flags;
    benchmark::RegisterBenchmark((std::string("switch/") + c.name).c_str(),
                                 [flags](benchmark::State& s) {
                                   timeSwitch<CarryingSwitch>(s, flags);
                                 });
    benchmark::RegisterBenchmark((std::string("switch-clearing/") + c.name).c_str(),
                                 [flags](benchmark::State& s) {
                                   timeSwitch<ClearingSwitch>(s, flags);
                                 });
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
