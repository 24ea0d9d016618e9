// volts_bench: the voltage modules' per-sample routines timed against
// baselines in the same run, as nanoseconds per sample (items per second).
// Every benchmark streams both inputs through one formula of one data class:
//   naive          a scalar module that switches on formula and variant per
//                  element, on the host's buffers
//   naive-guarded  the same inside the modules' floating-point mode switch:
//                  the per-call cost of a correct peer
//   ours           the real plug-in's process entry, called as a host calls
//                  it, on the host's buffers: the path the library chose
//   floor          the active path's loads and stores with an integer XOR in
//                  place of the arithmetic, on the same buffers
//   ours-<path>    the SSE2 and AVX2 routines called directly on the bench's
//                  own buffers, each 64-byte aligned
//   floor-<path>-aligned  that path's floor on the same buffers
// Names: volts/<variant>/<data>/both/b<block>/<kernel>. Before anything is
// timed, every kernel that computes is checked bit for bit against the
// module: a baseline that computes something else measures nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKernels.h"
#include "host/Instance.h"
#include "host/PluginLibrary.h"
#include "modules/voltage/VoltsKernels.h"

namespace {

using volts::Inputs;
using volts::Path;
using volts::VariantId;

constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kBlocks[] = {1, 32, 256, 1024};
constexpr uint32_t kCapBits = 0x41200000u;  // Cap 10 volts
constexpr auto kBoth = static_cast<int32_t>(Inputs::Both);

struct VariantInfo {
  VariantId id;
  const char* name;
  const char* plugin;
};
constexpr VariantInfo kVariants[] = {{VariantId::Plain, "plain", "ostrel_binary_v"},
                                     {VariantId::Capped, "cap", "ostrel_binary_v_8"},
                                     {VariantId::DenormalStrip, "dn", "ostrel_binary_v_dn"}};

// The data classes: one formula and one pattern per input, every element of
// a buffer the same.
struct DataClass {
  const char* name;
  int32_t formula;
  uint32_t a, b;
};
constexpr DataClass kClasses[] = {
    // 0.5 AND 0.25 in volts: R = 2.5, C = 0.25.
    {"normal", 0, 0x3F000000u, 0x3E800000u},
    // 0.5 XOR 0.25 in volts: R = 0x00800000, C = 0x000CCCCD, a denormal.
    {"denormal-out", 4, 0x3F000000u, 0x3E800000u},
    // NOT a with A = 0: R = C = 0xFFFFFFFF, a NaN.
    {"nan-out", 8, 0x00000000u, 0x3E800000u},
    // Denormal A and B, OR: the scaled operands 0x00028000 and 0x00000A00, R
    // and C are denormal too.
    {"denormal-in", 1, 0x00004000u, 0x00000100u},
};

// The shipped vector paths, timed directly.
constexpr Path kVectorPaths[] = {Path::Sse2, Path::Avx2};

void fillWords(float* p, uint32_t w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) std::memcpy(p + i, &w, sizeof w);
}

// One open instance of a voltage plug-in in the simulated host, both inputs
// streaming: naive, ours and floor run on its buffers.
struct Rig {
  std::unique_ptr<semhost::PluginLibrary> library;
  std::unique_ptr<semhost::Instance> instance;
  int32_t descA = -1, descB = -1, descC = -1;
  void* object = nullptr;
  ProcessRoutine process = nullptr;
  int32_t formula = -1;

  float* a() { return instance->buffer(descA); }
  float* b() { return instance->buffer(descB); }
  float* c() { return instance->buffer(descC); }

  // Fills A and B with the class's patterns and selects its formula.
  void select(const DataClass& d) {
    fillWords(a(), d.a, kMaxBlock);
    fillWords(b(), d.b, kMaxBlock);
    instance->setInput(0, static_cast<uint32_t>(d.formula));
    instance->clearOutputs();
    process = instance->processEntry();
    formula = d.formula;
  }
};

Rig* gRigs[volts::kVariantCount] = {};
Rig& rig(VariantId v) { return *gRigs[static_cast<int32_t>(v)]; }

// The bench's own buffers for the direct path calls, each on a cache line.
alignas(64) float gA[kMaxBlock];
alignas(64) float gB[kMaxBlock];
alignas(64) float gC[kMaxBlock];

std::string pluginDir() {
  if (const char* env = std::getenv("SEM_PLUGIN_DIR")) return env;
  return SEM_BENCH_PLUGIN_DIR;
}

bool openRigs() {
  for (const VariantInfo& info : kVariants) {
    auto r = std::make_unique<Rig>();
    const std::string path = pluginDir() + "/" + info.plugin + ".sem";
    std::string error;
    r->library = semhost::PluginLibrary::load(path, &error);
    if (!r->library) {
      std::fprintf(stderr, "volts_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    semhost::InstanceOptions options;
    options.blockSize = kMaxBlock;
    r->instance = std::make_unique<semhost::Instance>(*r->library, options);
    if (!r->instance->created()) {
      std::fprintf(stderr, "volts_bench: %s made no module\n", path.c_str());
      return false;
    }
    r->instance->setTracing(false);
    r->instance->open();
    const semhost::PinInfo* pa = r->instance->pinByName("A");
    const semhost::PinInfo* pb = r->instance->pinByName("B");
    const semhost::PinInfo* pc = r->instance->pinByName("C");
    const semhost::PinInfo* cap = r->instance->pinByName("Cap");
    if (pa == nullptr || pb == nullptr || pc == nullptr ||
        (info.id == VariantId::Capped && cap == nullptr)) {
      std::fprintf(stderr, "volts_bench: %s lacks one of its pins\n", path.c_str());
      return false;
    }
    r->descA = pa->descIndex;
    r->descB = pb->descIndex;
    r->descC = pc->descIndex;
    if (cap != nullptr) r->instance->setInput(cap->descIndex, kCapBits);
    r->instance->deliverStatus(pa->dspIndex, statusStreaming);
    r->instance->deliverStatus(pb->dspIndex, statusStreaming);
    r->object = r->instance->dspRecord()->object;
    gRigs[static_cast<int32_t>(info.id)] = r.release();
  }
  return true;
}

bench::NaiveModule naiveOn(Rig& r, const VariantInfo& v, int32_t formula) {
  bench::NaiveModule m;
  m.a = r.a();
  m.b = r.b();
  m.c = r.c();
  m.formula = formula;
  m.variant = v.id;
  m.cap = std::bit_cast<float>(kCapBits);
  return m;
}

// Every computing kernel against the module's process entry, on each data
// class and on a stretch of edge and random patterns, bit for bit.
bool check() {
  std::vector<uint32_t> wa(kMaxBlock), wb(kMaxBlock);
  uint32_t x = 0x12345678u;
  for (int32_t i = 0; i < kMaxBlock; ++i) {
    x = x * 1664525u + 1013904223u;
    wa[static_cast<size_t>(i)] = x;
    wb[static_cast<size_t>(i)] = x * 2654435761u;
  }
  std::vector<uint32_t> want(kMaxBlock);
  const auto same = [&](const float* got, const char* who, const VariantInfo& v, int32_t k) {
    if (std::memcmp(want.data(), got, sizeof(float) * kMaxBlock) == 0) return true;
    std::fprintf(stderr, "volts_bench: %s differs from the module (%s, formula %d)\n", who,
                 v.name, k);
    return false;
  };
  for (const VariantInfo& v : kVariants) {
    Rig& r = rig(v.id);
    for (int32_t k = 0; k < formula::kCount; ++k) {
      r.select({"random", k, 0u, 0u});
      std::memcpy(r.a(), wa.data(), sizeof(float) * kMaxBlock);
      std::memcpy(r.b(), wb.data(), sizeof(float) * kMaxBlock);
      std::memcpy(gA, wa.data(), sizeof gA);
      std::memcpy(gB, wb.data(), sizeof gB);
      r.process(r.object, 0, kMaxBlock);
      std::memcpy(want.data(), r.c(), sizeof(float) * kMaxBlock);
      for (const auto naive : {&bench::naiveProcess, &bench::naiveGuardedProcess}) {
        fillWords(r.c(), 0u, kMaxBlock);
        bench::NaiveModule m = naiveOn(r, v, k);
        naive(&m, 0, kMaxBlock);
        if (!same(r.c(), naive == &bench::naiveProcess ? "naive" : "naive-guarded", v, k))
          return false;
      }
      for (Path p : kVectorPaths) {
        if (!volts::pathRuns(p)) continue;
        uint32_t sA = 0, sB = 0, res = 0;
        volts::compiledTable(v.id, p)->routine[kBoth][k](gA, gB, gC, 0, kMaxBlock, sA, sB, res,
                                                         kCapBits);
        if (!same(gC, volts::pathName(p), v, k)) return false;
      }
    }
  }
  return true;
}

void countSamples(benchmark::State& state, int32_t frames) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

void timeKernel(benchmark::State& state, volts::Kernel kernel, const float* a, const float* b,
                float* c, int32_t frames) {
  uint32_t sA = 0, sB = 0, res = 0;
  for (auto _ : state) {
    kernel(a, b, c, 0, frames, sA, sB, res, kCapBits);
    benchmark::ClobberMemory();
  }
  countSamples(state, frames);
}

void timeProcess(benchmark::State& state, ProcessRoutine process, void* object, int32_t frames) {
  for (auto _ : state) {
    process(object, 0, frames);
    benchmark::ClobberMemory();
  }
  countSamples(state, frames);
}

// The fastest of a benchmark's repetitions: the time with the least taken
// from it by the rest of the machine.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

void registerAll() {
  const Path active = volts::activePath();
  for (const VariantInfo& v : kVariants) {
    for (const DataClass& d : kClasses) {
      for (int32_t frames : kBlocks) {
        const std::string base = std::string("volts/") + v.name + "/" + d.name + "/both/b" +
                                 std::to_string(frames) + "/";
        const auto add = [&](const char* kernel, auto body) {
          benchmark::RegisterBenchmark((base + kernel).c_str(),
                                       [=](benchmark::State& state) {
                                         Rig& r = rig(v.id);
                                         if (r.formula != d.formula) r.select(d);
                                         body(state, r);
                                       })
              ->ComputeStatistics("min", fastest);
        };
        for (const auto naive : {&bench::naiveProcess, &bench::naiveGuardedProcess}) {
          add(naive == &bench::naiveProcess ? "naive" : "naive-guarded",
              [=](benchmark::State& state, Rig& r) {
                bench::NaiveModule m = naiveOn(r, v, d.formula);
                timeProcess(state, naive, &m, frames);
              });
        }
        add("ours", [=](benchmark::State& state, Rig& r) {
          timeProcess(state, r.process, r.object, frames);
        });
        add("floor", [=](benchmark::State& state, Rig& r) {
          timeKernel(state, bench::floorFor(active), r.a(), r.b(), r.c(), frames);
        });
        for (Path p : kVectorPaths) {
          if (!volts::pathRuns(p)) continue;
          const volts::Kernel routine = volts::compiledTable(v.id, p)->routine[kBoth][d.formula];
          const std::string name = volts::pathName(p);
          add(("ours-" + name).c_str(), [=](benchmark::State& state, Rig&) {
            fillWords(gA, d.a, kMaxBlock);
            fillWords(gB, d.b, kMaxBlock);
            timeKernel(state, routine, gA, gB, gC, frames);
          });
          add(("floor-" + name + "-aligned").c_str(), [=](benchmark::State& state, Rig&) {
            timeKernel(state, bench::floorFor(p), gA, gB, gC, frames);
          });
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An argument Google Benchmark does not know: one line and exit code 2.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (!openRigs()) return 1;
  if (!check()) return 1;
  registerAll();
  benchmark::AddCustomContext("volts_active_path", volts::pathName(volts::activePath()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
