// volts_bench: the voltage modules' per-sample routines timed against two
// references on the same buffers, in nanoseconds per sample.
//   floor-<isa>   the routine's loads and stores with an integer XOR in place
//                 of the arithmetic, running the way the routine's loop runs
//                 on the same buffers, one build per instruction set, on the
//                 host's buffers (the floor of ours)
//   floor-<isa>-aligned  the same on the bench's own buffers (the floor of
//                 ours-<isa>: each path against its own instruction set;
//                 VOLTS_BENCH_OFFSETS moves these buffers, see ours-<path>)
//   floor-<isa>-mode  the active path's floor on the host's buffers inside
//                 the switch to the modules' floating-point mode and back
//                 that every routine makes: the least a call costs with it
//   naive         a scalar module that switches on formula and input case per
//                 element (checked bit for bit against the modules at start-up)
//   ours          the real plug-in's process entry, called as a host calls it,
//                 on the host's buffers: the path the library chose
//   ours-ftz      the same with the calling thread in the "ftz+daz" mode of
//                 host/FloatMode.h, as many hosts leave their audio thread:
//                 what the modules' switch to their own mode and back costs
//   ours-<path>   each compiled path that runs here, in the build a module
//                 takes on this processor (volts::buildForThisProcessor),
//                 called directly on the bench's own buffers (64-byte
//                 aligned unless VOLTS_BENCH_OFFSETS=A,B,C, byte offsets from
//                 a page, moves them)
//   ours-<path>-8reg  the SSE2 and AVX2 paths compiled again with eight
//                 vector registers (bench/ProxySse2.cpp, ProxyAvx2.cpp): the
//                 32-bit deliverables' loops, as near as a 64-bit build gets
// clock/add-chain times a chain of dependent register-to-register integer
// adds, one cycle each on every x86 core: the nanoseconds of a cycle in this
// run, with which
// bench/ratio_table.py turns bench/loop_bounds.py's cycles into time.
// The default grid is what bench/ratio_table.py needs. VOLTS_BENCH_GRID=full
// registers every variant x formula x input case x block size as well
// (=default, or unset: the default grid).
// Benchmark names: volts/<variant>/<data>/<inputs>/b<block>/<kernel> and
// fill/<variant>/static/b<block>/<kernel>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/BenchKernels.h"
#include "formula/Formula.h"
#include "host/FloatMode.h"
#include "host/Instance.h"
#include "host/PluginLibrary.h"
#include "modules/voltage/VoltsKernels.h"
#include "modules/voltage/VoltsPaths.h"
#include "modules/voltage/paths/LoopOrder.h"

#if VOLTS_BENCH_PROXIES
namespace volts::sse2_8reg {
template <class Variant>
const KernelTable* table() noexcept;
}
namespace volts::avx2_8reg {
template <class Variant>
const KernelTable* table() noexcept;
}
#endif

namespace {

using volts::Inputs;
using volts::Path;
using volts::VariantId;

constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kBlocks[] = {1, 32, 256, 1024};
constexpr int32_t kFillBlocks[] = {32, 256, 1024};
// Blocks at which ours-ftz is timed beside ours.
constexpr int32_t kModeBlocks[] = {32, 256, 1024};
constexpr uint32_t kCapBits = 0x41200000u;  // Cap = 10.0 volts
constexpr Path kFloorPaths[] = {Path::Sse2, Path::Avx2, Path::Avx512};
constexpr Path kAllPaths[] = {Path::Scalar, Path::Sse2, Path::Avx2, Path::Avx512};

// The 8-register builds of the 32-bit paths: name, the path whose
// instructions they use, their tables.
struct Proxy {
  const char* name;
  Path path;
  const volts::KernelTable* (*table)(VariantId) noexcept;
};
#if VOLTS_BENCH_PROXIES
// A proxy's tables by variant id, as volts::compiledTable gives a path's.
template <const volts::KernelTable* (*Plain)() noexcept,
          const volts::KernelTable* (*Capped)() noexcept,
          const volts::KernelTable* (*Strip)() noexcept>
const volts::KernelTable* proxyTable(VariantId variant) noexcept {
  switch (variant) {
    case VariantId::Plain: return Plain();
    case VariantId::Capped: return Capped();
    case VariantId::DenormalStrip: return Strip();
  }
  return nullptr;
}
constexpr Proxy kProxies[] = {
    {"sse2-8reg", Path::Sse2,
     &proxyTable<&volts::sse2_8reg::table<volts::PlainVolts>,
                 &volts::sse2_8reg::table<volts::CappedVolts>,
                 &volts::sse2_8reg::table<volts::DenormalStripVolts>>},
    {"avx2-8reg", Path::Avx2,
     &proxyTable<&volts::avx2_8reg::table<volts::PlainVolts>,
                 &volts::avx2_8reg::table<volts::CappedVolts>,
                 &volts::avx2_8reg::table<volts::DenormalStripVolts>>}};
#else
constexpr Proxy kProxies[1] = {{nullptr, Path::Scalar, nullptr}};
#endif

struct VariantInfo {
  VariantId id;
  const char* name;
  const char* plugin;
};
constexpr VariantInfo kVariants[] = {{VariantId::Plain, "plain", "ostrel_binary_v"},
                                     {VariantId::Capped, "cap", "ostrel_binary_v_8"},
                                     {VariantId::DenormalStrip, "dn", "ostrel_binary_v_dn"}};

// The data classes of the table: one formula and one pattern per input, every
// element of a buffer the same.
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
    // and C are denormal too, so every multiply has a denormal operand.
    {"denormal-in", 1, 0x00004000u, 0x00000100u},
};

const char* caseName(Inputs in) {
  switch (in) {
    case Inputs::Both: return "both";
    case Inputs::AStreams: return "a-only";
    case Inputs::BStreams: return "b-only";
  }
  return "?";
}

// Which buffers routine (k, in) reads, from the formula table itself.
struct Reads {
  bool a, b;
};
template <Inputs In>
struct ReadsOf {
  template <int K>
  static constexpr Reads get() noexcept {
    return {volts::kReadsA<K, In>, volts::kReadsB<K, In>};
  }
};
Reads readsOf(int32_t k, Inputs in) {
  static constexpr auto both = formula::makeTable<ReadsOf<Inputs::Both>>();
  static constexpr auto aOnly = formula::makeTable<ReadsOf<Inputs::AStreams>>();
  static constexpr auto bOnly = formula::makeTable<ReadsOf<Inputs::BStreams>>();
  const auto& t = in == Inputs::Both ? both : in == Inputs::AStreams ? aOnly : bOnly;
  return t[static_cast<size_t>(k)];
}

// The floor loop with the loads and stores of routine (k, in).
volts::Kernel floorKernel(const bench::FloorSet& set, int32_t k, Inputs in) {
  const Reads r = readsOf(k, in);
  if (r.a && r.b) return set.both;
  if (r.a) return set.aOnly;
  if (r.b) return set.bOnly;
  return set.store;
}

// ------------------------------------------------------------ the plug-ins

// One open instance of a voltage plug-in in the simulated host, reused by
// every benchmark of its variant: floor, naive and ours run on its buffers.
struct Rig {
  std::unique_ptr<semhost::PluginLibrary> library;
  std::unique_ptr<semhost::Instance> instance;
  int32_t descCap = -1, descA = -1, descB = -1, descC = -1;
  int32_t dspA = -1, dspB = -1;
  void* object = nullptr;

  float* a() { return instance->buffer(descA); }
  float* b() { return instance->buffer(descB); }
  float* c() { return instance->buffer(descC); }

  // Fills A and B, then selects formula k and input case in (a held operand
  // is the sample at the clock, element 0); returns the process entry.
  ProcessRoutine select(int32_t k, Inputs in, const uint32_t* wordsA, const uint32_t* wordsB,
                        int32_t n) {
    std::memcpy(a(), wordsA, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(b(), wordsB, sizeof(float) * static_cast<size_t>(n));
    instance->setInput(0, static_cast<uint32_t>(k));
    instance->deliverStatus(dspA, in != Inputs::BStreams ? statusStreaming : statusStatic);
    instance->deliverStatus(dspB, in != Inputs::AStreams ? statusStreaming : statusStatic);
    instance->clearOutputs();
    return instance->processEntry();
  }

  // Both inputs held: past the three marked selections, so every call is the
  // plain fill of the held output (plus the countdown to hostSleep).
  ProcessRoutine selectStatic(int32_t k, uint32_t wordA, uint32_t wordB) {
    std::fill_n(reinterpret_cast<uint32_t*>(a()), kMaxBlock, wordA);
    std::fill_n(reinterpret_cast<uint32_t*>(b()), kMaxBlock, wordB);
    instance->setInput(0, static_cast<uint32_t>(k));
    for (int i = 0; i < 4; ++i) {
      instance->deliverStatus(dspA, statusStatic);
      instance->deliverStatus(dspB, statusStatic);
    }
    instance->clearOutputs();
    return instance->processEntry();
  }
};

std::string pluginDir() {
  if (const char* env = std::getenv("SEM_PLUGIN_DIR")) return env;
  return SEM_BENCH_PLUGIN_DIR;
}

Rig* gRigs[volts::kVariantCount] = {};

// The caller's mode of ours-ftz, from the table of host/FloatMode.h; found in
// main before anything runs.
const semhost::FloatMode* gFtzDaz = nullptr;

Rig& rig(VariantId v) { return *gRigs[static_cast<int>(v)]; }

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
    if (pa == nullptr || pb == nullptr || pc == nullptr) {
      std::fprintf(stderr, "volts_bench: %s lacks pin A, B or C\n", path.c_str());
      return false;
    }
    r->descA = pa->descIndex;
    r->descB = pb->descIndex;
    r->descC = pc->descIndex;
    r->dspA = pa->dspIndex;
    r->dspB = pb->dspIndex;
    if (info.id == VariantId::Capped) {
      const semhost::PinInfo* cap = r->instance->pinByName("Cap");
      if (cap == nullptr) {
        std::fprintf(stderr, "volts_bench: %s lacks pin Cap\n", path.c_str());
        return false;
      }
      r->descCap = cap->descIndex;
      r->instance->setInput(r->descCap, kCapBits);
    }
    r->object = r->instance->dspRecord()->object;
    gRigs[static_cast<int>(info.id)] = r.release();
  }
  return true;
}

// The bench's own buffers for direct path calls: A, B and C in one arena that
// starts on a page, each at a byte offset of its own. By default each starts
// a page after the one before, so each is aligned to a cache line and all
// three lie at the same place in a page; VOLTS_BENCH_OFFSETS moves them, to
// time the paths on buffers off a cache line, or at different places in a
// page (where a load's address can match a pending store's low 12 bits).
constexpr int32_t kBufferBytes = kMaxBlock * static_cast<int32_t>(sizeof(float));
constexpr int32_t kArenaBytes = 8 * 4096;
constexpr std::array<int32_t, 3> kDefaultOffsets = {0, 4096, 8192};
alignas(4096) float gArena[kArenaBytes / sizeof(float)];
float* gA = gArena;
float* gB = gArena;
float* gC = gArena;

// VOLTS_BENCH_OFFSETS=A,B,C: three byte offsets in the arena, multiples of
// 4, none beyond the arena's last buffer, no two buffers overlapping. An
// empty string or nothing: the default. The reason, if the text is refused.
std::optional<std::string> parseOffsets(const char* text, std::array<int32_t, 3>& offsets) {
  offsets = kDefaultOffsets;
  if (text == nullptr || *text == '\0') return std::nullopt;
  constexpr int32_t kLast = kArenaBytes - kBufferBytes;
  const char* p = text;
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (i > 0 && *p++ != ',') return "is not three offsets A,B,C";
    int32_t value = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + (*p - '0');
      if (value > kLast) return "has an offset beyond " + std::to_string(kLast);
    }
    if (p == start) return "is not three offsets A,B,C";
    if (value % static_cast<int32_t>(sizeof(float)) != 0)
      return "has an offset that is not a multiple of 4";
    offsets[i] = value;
  }
  if (*p != '\0') return "is not three offsets A,B,C";
  for (size_t i = 0; i < offsets.size(); ++i)
    for (size_t j = i + 1; j < offsets.size(); ++j)
      if (std::abs(offsets[i] - offsets[j]) < kBufferBytes)
        return "puts two buffers less than " + std::to_string(kBufferBytes) + " bytes apart";
  return std::nullopt;
}

// A setting's text as a message quotes it: control characters as '?', so
// that the message stays one line.
std::string printable(const char* text) {
  std::string s(text);
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return s;
}

void fillWords(float* p, uint32_t w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) std::memcpy(p + i, &w, sizeof w);
}

uint32_t wordAt(const float* p, int32_t i) {
  uint32_t w;
  std::memcpy(&w, p + i, sizeof w);
  return w;
}

// ------------------------------------------------------------ start-up check

// runsDown's instantiation for the floors' check in verify: the widest
// vector's.
struct FloorCheckOrder {
  static constexpr int32_t kLanes = 16;
};

// Every routine of every variant through the process entry, against the naive
// module and every compiled path that runs here, on patterns that cover
// ordinary values, zeros, denormals, infinities and NaNs of both kinds. The
// process entry is called again with the caller in ftz+daz, as ours-ftz
// calls it: the same bits, and the caller's MXCSR handed back exactly. The
// floor is checked to be the XOR it stands for. A difference stops the bench:
// a baseline that computes something else measures nothing.
bool verify() {
  // ours-ftz only measures something if the mode takes hold on this thread:
  // a multiply with a denormal result flushes to zero in it.
  {
    volatile float smallest = 0x1p-126f, tenth = 0.1f, product = 1.0f;
    bool set = false;
    {
      const semhost::FloatModeCall caller(*gFtzDaz);
      set = caller.intact();
      product = smallest * tenth;
    }
    if (!set || product != 0.0f) {
      std::fprintf(stderr, "volts_bench: the %s mode does not take hold on this thread\n",
                   gFtzDaz->name);
      return false;
    }
  }
  constexpr int32_t n = 203;  // not a multiple of any vector width
  std::vector<uint32_t> wa(n), wb(n);
  const uint32_t edgeWords[] = {0x3F000000u, 0x3E800000u, 0x00000000u, 0x80000000u,
                                0x00000001u, 0x00004000u, 0x807FFFFFu, 0x00800000u,
                                0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F812345u,
                                0xFFFFFFFFu, 0x41200000u, 0xC1A00000u, 0x3DCCCCCDu,
                                0x219392EFu, 0x7F7FFFFFu};
  std::mt19937 rng(11u);
  for (int32_t i = 0; i < n; ++i) {
    const size_t s = static_cast<size_t>(i) % std::size(edgeWords);
    wa[static_cast<size_t>(i)] = i < 60 ? edgeWords[s] : rng();
    wb[static_cast<size_t>(i)] = i < 60 ? edgeWords[(s * 7 + 3) % std::size(edgeWords)] : rng();
  }
  std::vector<float> out(n), inDefault(n);
  auto compare = [&](const float* want, const float* got, const char* who, const VariantInfo& v,
                     int32_t k, Inputs in) {
    for (int32_t i = 0; i < n; ++i) {
      if (wordAt(want, i) != wordAt(got, i)) {
        std::fprintf(stderr,
                     "volts_bench: %s differs from the module (%s, formula %d, %s) at element %d: "
                     "0x%08X, module 0x%08X (a 0x%08X, b 0x%08X)\n",
                     who, v.name, k, caseName(in), i, wordAt(got, i), wordAt(want, i),
                     wa[static_cast<size_t>(i)], wb[static_cast<size_t>(i)]);
        return false;
      }
    }
    return true;
  };
  for (const VariantInfo& v : kVariants) {
    Rig& r = rig(v.id);
    for (int32_t k = 0; k < formula::kCount; ++k) {
      for (Inputs in : {Inputs::Both, Inputs::AStreams, Inputs::BStreams}) {
        const ProcessRoutine entry = r.select(k, in, wa.data(), wb.data(), n);
        fillWords(r.c(), 0x7FA5A5A5u, n);
        entry(r.object, 0, n);
        std::memcpy(inDefault.data(), r.c(), sizeof(float) * static_cast<size_t>(n));
        fillWords(r.c(), 0x7FA5A5A5u, n);
        if (!semhost::callInMode(*gFtzDaz, [&] { entry(r.object, 0, n); })) {
          std::fprintf(stderr,
                       "volts_bench: the process entry (%s, formula %d, %s) does not hand the "
                       "caller's %s mode back\n",
                       v.name, k, caseName(in), gFtzDaz->name);
          return false;
        }
        const std::string inMode = std::string("the process entry in ") + gFtzDaz->name;
        if (!compare(inDefault.data(), r.c(), inMode.c_str(), v, k, in)) return false;
        const float* want = inDefault.data();
        const uint32_t heldA = volts::toVolts(wa[0]);
        const uint32_t heldB = volts::toVolts(wb[0]);

        bench::NaiveModule m;
        m.a = r.a();
        m.b = r.b();
        m.c = out.data();
        m.formula = k;
        m.streamingA = in != Inputs::BStreams;
        m.streamingB = in != Inputs::AStreams;
        m.variant = v.id;
        m.cap = std::bit_cast<float>(kCapBits);
        m.heldA = heldA;
        m.heldB = heldB;
        bench::naiveProcess(&m, 0, n);
        if (!compare(want, out.data(), "naive", v, k, in)) return false;

        // Each path's table (and proxy's) and its build for processors
        // without the assist, where it has one.
        const auto check = [&](const std::string& name, const volts::KernelTable* table) {
          for (const volts::KernelTable* build : {table, table->unassisted}) {
            if (build == nullptr) continue;
            uint32_t sA = heldA, sB = heldB, res = 0;
            fillWords(out.data(), 0x7FA5A5A5u, n);
            build->routine[static_cast<int>(in)][k](r.a(), r.b(), out.data(), 0, n, sA, sB, res,
                                                    kCapBits);
            const std::string who =
                "path " + name + (build == table ? "" : " (without the assist)");
            if (!compare(want, out.data(), who.c_str(), v, k, in)) return false;
          }
          return true;
        };
        for (Path p : kAllPaths) {
          const volts::KernelTable* table = volts::compiledTable(v.id, p);
          if (table == nullptr || !volts::pathRuns(p)) continue;
          if (!check(volts::pathName(p), table)) return false;
        }
        for (const Proxy& proxy : kProxies) {
          if (proxy.name == nullptr || !volts::pathRuns(proxy.path)) continue;
          if (!check(proxy.name, proxy.table(v.id))) return false;
        }
      }
    }
  }
  // The floors that read, on two placements of their buffers in one
  // page-aligned arena: C at the same place in its page as A and B, which
  // takes the loops up, and C 64 bytes ahead of them, which takes them down
  // (runsDown) at this length on every instruction set. Each holds what it
  // stands for, with the held word in scaledA or scaledB as a routine takes
  // it.
  constexpr int32_t fn = 1027;  // at least shortestDown(16), not a multiple of any width
  const size_t page = 4096 / sizeof(uint32_t);
  std::vector<uint32_t> arena(7 * page);
  const uintptr_t skip = (4096 - reinterpret_cast<uintptr_t>(arena.data()) % 4096) % 4096;
  uint32_t* const base = arena.data() + skip / sizeof(uint32_t);
  for (int32_t i = 0; i < fn; ++i) {
    const size_t s = static_cast<size_t>(i), t = static_cast<size_t>(i % n);
    base[s] = wa[t];
    base[2 * page + s] = wb[t] ^ static_cast<uint32_t>(i);
  }
  float* const fa = reinterpret_cast<float*>(base);
  float* const fb = reinterpret_cast<float*>(base + 2 * page);
  const auto outputAt = [&](bool down) {
    return reinterpret_cast<float*>(base + 4 * page + (down ? 16 : 0));
  };
  for (const bool down : {false, true}) {
    if (volts::simd::runsDown<FloorCheckOrder, true, true>(outputAt(down), fa, fb, fn) != down) {
      std::fprintf(stderr, "volts_bench: the floors' check has no placement that runs %s\n",
                   down ? "down" : "up");
      return false;
    }
  }
  const uint32_t heldA = 0x0F0F1234u, heldB = 0xA5000F0Fu;
  for (Path p : kFloorPaths) {
    if (!volts::pathRuns(p)) continue;
    const bench::FloorSets& sets = bench::floorsFor(p);
    for (const auto& [set, which] : {std::pair{&sets.plain, ""},
                                     std::pair{&sets.inMode, " inside the mode switch"}}) {
      const struct {
        volts::Kernel loop;
        const char* name;
        bool readsA, readsB;
      } loops[] = {{set->both, "both", true, true},
                   {set->aOnly, "aOnly", true, false},
                   {set->bOnly, "bOnly", false, true}};
      for (const auto& [loop, name, readsA, readsB] : loops) {
        for (const bool down : {false, true}) {
          float* c = outputAt(down);
          fillWords(c, 0x7FA5A5A5u, fn);
          uint32_t sA = heldA, sB = heldB, res = 0;
          loop(fa, fb, c, 0, fn, sA, sB, res, 0);
          for (int32_t i = 0; i < fn; ++i) {
            const uint32_t want =
                (readsA ? wordAt(fa, i) : heldA) ^ (readsB ? wordAt(fb, i) : heldB);
            if (wordAt(c, i) != want) {
              std::fprintf(stderr,
                           "volts_bench: floor %s of %s%s is not what it stands for at element "
                           "%d (loop running %s)\n",
                           name, volts::pathName(p), which, i, down ? "down" : "up");
              return false;
            }
          }
        }
      }
    }
  }
  return true;
}

// ------------------------------------------------------------ the benchmarks

void countSamples(benchmark::State& state, int32_t frames) {
  const double samples = static_cast<double>(state.iterations()) * frames;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Samples per second of CPU time, inverted: seconds per sample (the console
  // shows it with a unit prefix, e.g. 71.9ps; bench/ratio_table.py reads it).
  state.counters["per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// value, opaque to the optimiser, through a register. Google Benchmark's
// DoNotOptimize passes a value through the two-alternative constraint
// "+m,r", with which GCC 12 has compiled a call through a function pointer
// read from a stack slot it never stored the pointer to.
template <class T>
void opaque(T& value) {
  static_assert(std::is_scalar_v<T> && sizeof(T) <= sizeof(void*), "a value for one register");
  __asm__ volatile("" : "+r"(value) : : "memory");
}

// A routine with the kernel's arguments on the given buffers.
void timeKernel(benchmark::State& state, volts::Kernel kernel, const float* a, const float* b,
                float* c, int32_t frames, uint32_t heldA, uint32_t heldB, uint32_t result) {
  opaque(kernel);
  uint32_t sA = heldA, sB = heldB, res = result;
  for (auto _ : state) {
    kernel(a, b, c, 0, frames, sA, sB, res, kCapBits);
    opaque(res);
    benchmark::ClobberMemory();
    sA = heldA;
    sB = heldB;
  }
  countSamples(state, frames);
}

// A process routine of the host's calling form. With a mode, the calling
// thread is in it for the timed loop only (set before, put back after). A
// routine that leaves another mode behind makes the run an error, not a
// number; only the control bits are compared here, since the benchmark's own
// timing arithmetic raises flags (the start-up check compares the flags too).
void timeProcess(benchmark::State& state, ProcessRoutine process, void* object, int32_t frames,
                 const semhost::FloatMode* mode = nullptr) {
  opaque(process);
  opaque(object);
  std::optional<semhost::FloatModeCall> caller;
  if (mode != nullptr) caller.emplace(*mode);
  for (auto _ : state) {
    process(object, 0, frames);
    benchmark::ClobberMemory();
  }
  const uint32_t control = ~semhost::kMxcsrFlags;
  const uint32_t after = semhost::readMxcsr();
  caller.reset();
  if (mode != nullptr && (after & control) != (mode->mxcsr & control)) {
    state.SkipWithError("the process entry did not hand the caller's floating-point mode back");
    return;
  }
  countSamples(state, frames);
}

// memset of the block through a call like a kernel's: the C library's own
// store loop, the speed a fill is measured against.
bool memsetBlock(const float*, const float*, float* c, int32_t offset, int32_t frames, uint32_t&,
                 uint32_t&, uint32_t&, uint32_t) noexcept {
  std::memset(c + offset, 0, sizeof(float) * static_cast<size_t>(frames));
  return false;
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void add(const std::string& name, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(fn))->ComputeStatistics("min", minOf);
}

struct Config {
  const VariantInfo* variant;
  std::string data;  // the data-class part of the name
  int32_t formula;
  Inputs in;
  uint32_t a, b;
  int32_t frames;
};

// floor-<isa>, floor-<isa>-aligned, naive, ours, ours-ftz, floor-<isa>-mode
// and ours-<path> of one configuration, next to each other so that they run
// close together in time.
// The host's three buffers are separate allocations whose addresses differ
// by a little over 32 KiB, so where they sit relative to each other modulo
// 4 KiB is the host's choice; the floor is timed on both sets of buffers so
// that each kernel is compared with a floor on the very buffers it ran on.
void registerConfig(const Config& cfg) {
  const std::string prefix = std::string("volts/") + cfg.variant->name + "/" + cfg.data + "/" +
                             caseName(cfg.in) + "/b" + std::to_string(cfg.frames) + "/";
  const VariantId id = cfg.variant->id;
  // Floor, naive and the process entry on the host's buffers.
  auto hostSetup = [cfg, id]() {
    std::vector<uint32_t> wa(kMaxBlock, cfg.a), wb(kMaxBlock, cfg.b);
    return rig(id).select(cfg.formula, cfg.in, wa.data(), wb.data(), kMaxBlock);
  };
  for (Path p : kFloorPaths) {
    if (!volts::pathRuns(p)) continue;
    add(prefix + "floor-" + volts::pathName(p), [cfg, id, p, hostSetup](benchmark::State& state) {
      hostSetup();
      Rig& r = rig(id);
      const uint32_t heldA = volts::toVolts(cfg.a);
      const uint32_t heldB = volts::toVolts(cfg.b);
      timeKernel(state, floorKernel(bench::floorsFor(p).plain, cfg.formula, cfg.in), r.a(),
                 r.b(), r.c(), cfg.frames, heldA, heldB, 0u);
    });
  }
  for (Path p : kFloorPaths) {
    if (!volts::pathRuns(p)) continue;
    add(prefix + "floor-" + volts::pathName(p) + "-aligned", [cfg, p](benchmark::State& state) {
      fillWords(gA, cfg.a, kMaxBlock);
      fillWords(gB, cfg.b, kMaxBlock);
      const uint32_t heldA = volts::toVolts(cfg.a);
      const uint32_t heldB = volts::toVolts(cfg.b);
      timeKernel(state, floorKernel(bench::floorsFor(p).plain, cfg.formula, cfg.in), gA, gB, gC,
                 cfg.frames, heldA, heldB, 0u);
    });
  }
  add(prefix + "naive", [cfg, id, hostSetup](benchmark::State& state) {
    hostSetup();
    Rig& r = rig(id);
    bench::NaiveModule m;
    m.a = r.a();
    m.b = r.b();
    m.c = r.c();
    m.formula = cfg.formula;
    m.streamingA = cfg.in != Inputs::BStreams;
    m.streamingB = cfg.in != Inputs::AStreams;
    m.variant = id;
    m.cap = std::bit_cast<float>(kCapBits);
    m.heldA = volts::toVolts(cfg.a);
    m.heldB = volts::toVolts(cfg.b);
    timeProcess(state, &bench::naiveProcess, &m, cfg.frames);
  });
  add(prefix + "ours", [cfg, id, hostSetup](benchmark::State& state) {
    const ProcessRoutine entry = hostSetup();
    timeProcess(state, entry, rig(id).object, cfg.frames);
  });
  if (cfg.in == Inputs::Both &&
      std::find(std::begin(kModeBlocks), std::end(kModeBlocks), cfg.frames) !=
          std::end(kModeBlocks)) {
    // The selection above runs in the thread's own mode; only the process
    // calls see the caller's.
    add(prefix + "ours-ftz", [cfg, id, hostSetup](benchmark::State& state) {
      const ProcessRoutine entry = hostSetup();
      timeProcess(state, entry, rig(id).object, cfg.frames, gFtzDaz);
    });
    // The active path's floor inside the mode switch, on the same buffers:
    // what a call costs at least with the switch every routine makes.
    // (The scalar path is judged by the SSE2 floor, as in floorsFor.)
    const Path active =
        volts::activePath() == Path::Scalar ? Path::Sse2 : volts::activePath();
    add(prefix + "floor-" + volts::pathName(active) + "-mode",
        [cfg, id, active, hostSetup](benchmark::State& state) {
          hostSetup();
          Rig& r = rig(id);
          timeKernel(state, floorKernel(bench::floorsFor(active).inMode, cfg.formula, cfg.in),
                     r.a(), r.b(), r.c(), cfg.frames, volts::toVolts(cfg.a),
                     volts::toVolts(cfg.b), 0u);
        });
  }
  // A table's routine for this configuration, called directly; then the
  // same routine of the table's build for denormal data, where it has one
  // (ours-<path>-denormal), which a module takes after a call that saw
  // denormal operands.
  const auto addOurs = [&](const std::string& name, const volts::KernelTable* table) {
    for (const volts::KernelTable* build : {table, table->denormal}) {
      if (build == nullptr) continue;
      const volts::Kernel kernel = build->routine[static_cast<int>(cfg.in)][cfg.formula];
      add(prefix + "ours-" + name + (build == table ? "" : "-denormal"),
          [cfg, kernel](benchmark::State& state) {
            fillWords(gA, cfg.a, kMaxBlock);
            fillWords(gB, cfg.b, kMaxBlock);
            const uint32_t heldA = volts::toVolts(cfg.a);
            const uint32_t heldB = volts::toVolts(cfg.b);
            timeKernel(state, kernel, gA, gB, gC, cfg.frames, heldA, heldB, 0u);
          });
    }
  };
  for (Path p : kAllPaths) {
    const volts::KernelTable* table = volts::compiledTable(id, p);
    if (table == nullptr || !volts::pathRuns(p)) continue;
    addOurs(volts::pathName(p), volts::buildForThisProcessor(table));
  }
  for (const Proxy& proxy : kProxies) {
    if (proxy.name == nullptr || !volts::pathRuns(proxy.path)) continue;
    addOurs(proxy.name, volts::buildForThisProcessor(proxy.table(id)));
  }
}

// A chain of 1000 dependent integer adds per iteration: one cycle each, so
// per_sample is the length of a cycle. The addend is a register: some cores
// (an Intel server core of this project's) fold a chain of adds of an
// immediate at renaming, about six to a cycle, which made this clock six
// times too fast there.
void registerClock() {
  add("clock/add-chain", [](benchmark::State& state) {
    for (auto _ : state) {
      uint64_t x = 0;
      uint64_t one = 1;
      opaque(one);
      __asm__ volatile(".rept 1000\n\tadd %1, %0\n\t.endr" : "+r"(x) : "r"(one));
      opaque(x);
    }
    countSamples(state, 1000);
  });
}

// The both-static fill of A = 0.5, B = 0.25, formula 0 through the process
// entry, beside memset and the store-only floors, on the host's C buffer.
void registerFill(const VariantInfo& v, int32_t frames) {
  const std::string prefix =
      std::string("fill/") + v.name + "/static/b" + std::to_string(frames) + "/";
  const VariantId id = v.id;
  add(prefix + "memset", [id, frames](benchmark::State& state) {
    rig(id).selectStatic(0, 0x3F000000u, 0x3E800000u);
    timeKernel(state, &memsetBlock, nullptr, nullptr, rig(id).c(), frames, 0u, 0u, 0u);
  });
  for (Path p : kFloorPaths) {
    if (!volts::pathRuns(p)) continue;
    add(prefix + "floor-" + volts::pathName(p), [id, frames, p](benchmark::State& state) {
      rig(id).selectStatic(0, 0x3F000000u, 0x3E800000u);
      timeKernel(state, bench::floorsFor(p).plain.store, nullptr, nullptr, rig(id).c(), frames, 0u,
                 0u, 0x3E800000u);
    });
  }
  add(prefix + "ours", [id, frames](benchmark::State& state) {
    const ProcessRoutine entry = rig(id).selectStatic(0, 0x3F000000u, 0x3E800000u);
    timeProcess(state, entry, rig(id).object, frames);
  });
}

// The data-class part of a name for formula k on the default inputs. Built by
// appending: "f" + std::to_string(k) draws a false -Wrestrict from GCC 12.
std::string formulaData(int32_t k) {
  std::string data = "f";
  data += std::to_string(k);
  return data;
}

void registerAll(bool full) {
  registerClock();
  for (const VariantInfo& v : kVariants) {
    for (const DataClass& d : kClasses)
      for (int32_t frames : kBlocks)
        registerConfig({&v, d.name, d.formula, Inputs::Both, d.a, d.b, frames});
    for (int32_t frames : kFillBlocks) registerFill(v, frames);
    if (!full) {
      // One input held: a few formulas at one block size.
      for (Inputs in : {Inputs::AStreams, Inputs::BStreams})
        for (int32_t k : {0, 4, 8})
          registerConfig({&v, formulaData(k), k, in, 0x3F000000u, 0x3E800000u, 256});
    }
  }
  if (!full) return;
  for (const VariantInfo& v : kVariants)
    for (int32_t k = 0; k < formula::kCount; ++k)
      for (Inputs in : {Inputs::Both, Inputs::AStreams, Inputs::BStreams})
        for (int32_t frames : kBlocks)
          registerConfig({&v, formulaData(k), k, in, 0x3F000000u, 0x3E800000u, frames});
}

}  // namespace

namespace bench {

const FloorSets& floorsFor(Path path) noexcept {
  switch (path) {
    case Path::Avx2: return floor_avx2::kernels();
    case Path::Avx512: return floor_avx512::kernels();
    default: return floor_sse2::kernels();
  }
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Bad input (an argument Google Benchmark does not know, a bad setting in
  // the environment): one line and exit code 2, before anything is loaded.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const char* grid = std::getenv("VOLTS_BENCH_GRID");
  if (grid != nullptr && *grid != '\0' && std::strcmp(grid, "full") != 0 &&
      std::strcmp(grid, "default") != 0) {
    std::fprintf(stderr, "volts_bench: VOLTS_BENCH_GRID=\"%s\" is neither full nor default\n",
                 printable(grid).c_str());
    return 2;
  }
  const bool full = grid != nullptr && std::strcmp(grid, "full") == 0;
  const char* offsetsText = std::getenv("VOLTS_BENCH_OFFSETS");
  std::array<int32_t, 3> offsets;
  if (const auto why = parseOffsets(offsetsText, offsets)) {
    std::fprintf(stderr, "volts_bench: VOLTS_BENCH_OFFSETS=\"%s\" %s\n",
                 printable(offsetsText).c_str(), why->c_str());
    return 2;
  }
  gA = gArena + offsets[0] / sizeof(float);
  gB = gArena + offsets[1] / sizeof(float);
  gC = gArena + offsets[2] / sizeof(float);
  gFtzDaz = semhost::findFloatMode("ftz+daz");
  if (gFtzDaz == nullptr) {
    std::fprintf(stderr, "volts_bench: no ftz+daz mode in the host's table\n");
    return 1;
  }
  if (!openRigs()) return 1;
  if (!verify()) return 1;
  registerAll(full);

  std::string compiled, running;
  for (Path p : kAllPaths) {
    if (volts::compiledTable(VariantId::Plain, p) == nullptr) continue;
    compiled += std::string(compiled.empty() ? "" : ",") + volts::pathName(p);
    if (volts::pathRuns(p)) running += std::string(running.empty() ? "" : ",") + volts::pathName(p);
  }
  benchmark::AddCustomContext("volts_active_path", volts::pathName(volts::activePath()));
  benchmark::AddCustomContext("volts_paths_compiled", compiled);
  benchmark::AddCustomContext("volts_paths_running", running);
  // Whether ours-<path> is the build for processors without the assist where
  // a table has one (bench/ratio_table.py takes that build's loop bounds).
  benchmark::AddCustomContext("volts_unassisted",
                              volts::denormalOperandsAssisted() ? "no" : "yes");
  benchmark::AddCustomContext(
      "volts_host_buffer_align",
      std::to_string(reinterpret_cast<uintptr_t>(rig(VariantId::Plain).c()) % 64));
  // Where in a page the host's buffers A, B and C start (each variant's
  // module has its own): an output a little ahead of an input in its page,
  // by an odd multiple of 16 bytes, slows the loops (see the README).
  std::string hostOffsets;
  const auto page = [](const float* p) {
    return std::to_string(reinterpret_cast<uintptr_t>(p) % 4096);
  };
  for (const VariantInfo& v : kVariants) {
    Rig& r = rig(v.id);
    hostOffsets += std::string(hostOffsets.empty() ? "" : " ") + v.name + ":" + page(r.a()) +
                   "," + page(r.b()) + "," + page(r.c());
  }
  benchmark::AddCustomContext("volts_host_buffer_offsets", hostOffsets);
  benchmark::AddCustomContext("volts_grid", full ? "full" : "default");
  // Where the direct calls' buffers are, from the pointers those calls take,
  // when VOLTS_BENCH_OFFSETS moved them (bench/ratio_table.py then says so).
  if (offsets != kDefaultOffsets) {
    const auto at = [](const float* p) { return std::to_string((p - gArena) * sizeof(float)); };
    benchmark::AddCustomContext("volts_bench_offsets", at(gA) + "," + at(gB) + "," + at(gC));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
