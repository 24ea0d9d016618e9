// Every 32-bit word through the voltage arithmetic, bit for bit against the
// scalar model (verification/reference/VoltsElement.h), through the routines
// the modules run: all 2^32 sample words through the input step, and all 2^32
// formula words R through each variant's output step (the capped one for a
// set of Cap values). A stride takes every Nth word instead: volts_verify
// sweeps every word (stride 1) on every core, the test program a strided
// slice of the same sweep on every target.
//
// The words are driven through the routines as follows.
//   input       the path's input step (VoltsSteps.h) over a block of sample
//               words.
//   input a->c  the plain variant's routine for formula 6 (a -> c), both
//               inputs streaming, over the same sample words: the scale inside
//               a routine, followed by its tenth.
//   output ...  the routine for formula 4 (a XOR b), A streaming and B held.
//               A quiet NaN sample scales to itself, so with B held at
//               H = (R & 0xFFC00000) ^ 0x7FC00000 and A streaming
//               q = 0x7FC00000 | (R & 0x003FFFFF), R = q ^ H runs through every
//               word of the 2^22 that share R's sign, exponent and bit 22:
//               one call per such group.
// The model is computed once per block of words, in the default mode, and
// every target (a compiled path with the caller in one floating-point mode)
// is compared with it. After each call into a path the caller's mode must be
// back exactly as it was set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/FloatMode.h"
#include "modules/voltage/paths/VoltsPaths.h"
#include "modules/voltage/paths/VoltsSteps.h"

namespace voltssweep {

inline constexpr uint64_t kWordSpace = uint64_t{1} << 32;
// Words per block: the buffers of one block stay in the processor's cache,
// and a block lies inside one group of R words that share a held B.
inline constexpr uint32_t kBlockWords = 1u << 14;
// The stride of the slice that the test program sweeps on every target.
inline constexpr uint32_t kSliceStride = 701;

// The caller modes every path runs in: the default one and the most hostile
// to the arithmetic (flush-to-zero, denormals-are-zero, rounding toward zero).
inline constexpr const char* kModeNames[] = {"default", "ftz+daz+toward-zero"};

// One walk over the words: the sample words through the input step (two
// steps, two report lines), or the formula words through one variant's
// output step.
struct Pass {
  const char* name;          // "input", "output plain", "output cap +10", ...
  bool samples;              // the words are samples: steps "input" and "input a->c"
  volts::VariantId variant;  // whose output step (the input steps: the plain one's tables)
  uint32_t capBits;          // the capped variant's Cap
  int steps() const { return samples ? 2 : 1; }
  std::string stepName(int step) const;
};

// Every pass, in report order: the input, then the plain, denormal-stripping
// and capped output steps; the capped one for Cap = +0, -0, +10, -3, the
// smallest denormal, the largest finite value, +inf, -inf, a signalling NaN,
// and the words either side of the first whose tenth is normal.
const std::vector<Pass>& passes();

// What one sweep calls: the routine tables and the input step of one path,
// with the caller in one floating-point mode.
struct Target {
  const char* path;  // for reports
  const semhost::FloatMode* mode;
  const volts::KernelTable* tables[volts::kVariantCount];
  volts::InputStep inputs;
};

// Every compiled path that runs here, in every mode of kModeNames the thread
// keeps. A mode the thread does not keep even with nothing called (an
// emulator that drops part of MXCSR) cannot be checked: its name goes to
// notKept, separated by ", ".
std::vector<Target> targetsHere(std::string* notKept);

// The held B and streaming A that make the XOR routine's formula word r.
struct OutputDrive {
  uint32_t heldB;    // already in volts, as a selection holds it
  uint32_t sampleA;  // a quiet NaN: single(sampleA x 10.0) is sampleA
};
constexpr OutputDrive driveFor(uint32_t r) noexcept {
  return {(r & 0xFFC00000u) ^ 0x7FC00000u, 0x7FC00000u | (r & 0x003FFFFFu)};
}

// Words 0, stride, 2 stride, ... below 2^32, in blocks of kBlockWords.
uint64_t wordCount(uint32_t stride);
uint64_t blockCount(uint32_t stride);

struct Mismatch {
  uint32_t word;  // the sample or R
  uint32_t got;
  uint32_t want;
};

// The outcome of one step on one target.
struct Tally {
  static constexpr int kKept = 4;
  uint64_t words = 0;
  uint64_t wrong = 0;  // words whose result differs from the model
  uint64_t calls = 0;
  uint64_t modeLost = 0;    // calls after which the caller's mode was not as set
  uint32_t mxcsrFound = 0;  // MXCSR after the first such call
  int kept = 0;
  Mismatch first[kKept] = {};

  bool ok() const { return words > 0 && wrong == 0 && modeLost == 0; }
  void add(const Tally& other);
};

// Tallies of one pass: index step * targets + target.
using PassTallies = std::vector<Tally>;

// Sweeps blocks of a pass. One per thread: it owns the block's buffers.
class Sweeper {
 public:
  explicit Sweeper(const std::vector<Target>& targets);
  // Block `block` of the pass (blocks of blockCount(stride)), added to
  // tallies, which holds pass.steps() x targets entries.
  void sweep(const Pass& pass, uint64_t block, uint32_t stride, PassTallies& tallies);

 private:
  void sweepSamples(uint32_t n, PassTallies& tallies);
  void sweepOutputs(const Pass& pass, uint32_t n, PassTallies& tallies);

  const std::vector<Target>& targets_;
  std::vector<uint32_t> words_, want_, wantComposite_, got_;
  std::vector<float> streamA_, out_;
  std::vector<uint32_t> runStarts_;  // where the held B changes, and the end
};

// A whole pass on the calling thread.
PassTallies sweepPass(const Pass& pass, uint32_t stride, const std::vector<Target>& targets);

// One report line for a step on a target: path, step, mode, words, and ok or
// what failed, with the first words that differ.
std::string reportLine(const Pass& pass, int step, const Target& target, const Tally& tally);

}  // namespace voltssweep
