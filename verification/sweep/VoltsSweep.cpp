/*
 * Runs the compiled voltage routines over evenly spaced 32-bit words and compares each output, bit
 * for bit, with the model in VoltsElement.h. targetsHere pairs every path that runs here with
 * every floating-point mode the thread keeps, and sweepPass takes a Sweeper through the blocks of
 * a pass. For each block the expected words are computed once in the default mode, then every
 * target runs on the same input and its differences and lost modes go into its own Tally. The
 * Sweeper's buffers are reused from block to block, so one Sweeper must not serve two sweeps at
 * once.
 */
#include "verification/sweep/VoltsSweep.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "verification/reference/VoltsElement.h"

namespace voltssweep {
namespace {

using volts::Inputs;
using volts::VariantId;

// Formula numbers, used both for the model's formulaWord and as the index into a kernel table's
// routine row, so the two must number the formulas alike.
constexpr int kXor = 4;
constexpr int kAToC = 6;

// Indexed by VariantId, so the order must follow that enum.
const voltsref::Variant kModelOf[] = {voltsref::Variant::Plain, voltsref::Variant::Cap,
                                      voltsref::Variant::Dn};

// The first pass feeds words as input samples; the others feed them as formula results, one pass
// for plain, one for DN and one for each Cap.
std::vector<Pass> makePasses() {
  std::vector<Pass> p;
  p.push_back({"input", true, VariantId::Plain, 0u});
  p.push_back({"output plain", false, VariantId::Plain, 0u});
  p.push_back({"output dn", false, VariantId::DenormalStrip, 0u});
  struct Cap {
    const char* name;
    uint32_t bits;
  };
  // Zeros of both signs, an ordinary Cap, a negative one (-Cap above Cap),
  // the extremes of the finite range, infinities, a NaN that is negative,
  // signalling and has a payload, and the two Caps either side of the
  // smallest whose tenth is normal (1.25 x 2^-123).
  static constexpr Cap kCaps[] = {
      {"output cap +0", 0x00000000u},      {"output cap -0", 0x80000000u},
      {"output cap +10", 0x41200000u},     {"output cap -3", 0xC0400000u},
      {"output cap +2^-149", 0x00000001u}, {"output cap +max", 0x7F7FFFFFu},
      {"output cap +inf", 0x7F800000u},    {"output cap -inf", 0xFF800000u},
      {"output cap -snan", 0xFF812345u},   {"output cap 0x021FFFFF", 0x021FFFFFu},
      {"output cap 0x02200000", 0x02200000u},
  };
  for (const Cap& c : kCaps) p.push_back({c.name, false, VariantId::Capped, c.bits});
  return p;
}

void appendf(std::string& line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// One call adds at most 255 characters and cuts off the rest, so long lines are built from several
// calls.
void appendf(std::string& line, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  line += text;
}

void record(Tally& t, uint32_t word, uint32_t got, uint32_t want) {
  ++t.wrong;
  // Every difference is counted, but only the first kKept are stored as examples.
  if (t.kept < Tally::kKept) t.first[t.kept++] = {word, got, want};
}

// Counts the words of out that differ from want; the block's words name them.
void compare(Tally& t, const uint32_t* words, const uint32_t* want, const void* out, uint32_t n) {
  t.words += n;
  // Blocks that match throughout end here. Comparing patterns rather than floats makes +0 and -0
  // differ and lets equal NaNs match.
  if (std::memcmp(want, out, sizeof(uint32_t) * n) == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(out);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t got;
    std::memcpy(&got, bytes + sizeof(uint32_t) * i, sizeof got);
    if (got != want[i]) record(t, words[i], got, want[i]);
  }
}

// One call into a path, with the caller in the target's mode; the mode must
// come back exactly.
template <class F>
void callPath(Tally& t, const semhost::FloatMode& mode, F&& f) {
  // The caller object must outlive the check below, which has to come straight after f() to see
  // the mode as the path left it.
  const semhost::FloatModeCall caller(mode);
  f();
  ++t.calls;
  // The MXCSR value is taken at the first loss only; later losses just raise the count.
  if (!caller.intact() && t.modeLost++ == 0) t.mxcsrFound = caller.mxcsrNow();
}

}  // namespace

std::string Pass::stepName(int step) const {
  if (!samples) return name;
  return step == 0 ? "input" : "input a->c";
}

const std::vector<Pass>& passes() {
  static const std::vector<Pass> p = makePasses();
  return p;
}

std::vector<Target> targetsHere(std::string* notKept) {
  std::vector<const semhost::FloatMode*> modes;
  for (const char* name : kModeNames) {
    const semhost::FloatMode* mode = semhost::findFloatMode(name);
    // A mode that is unknown or that the thread does not keep is named in notKept and yields no
    // target, so its absence can be reported.
    if (mode != nullptr && semhost::threadKeeps(*mode)) {
      modes.push_back(mode);
    } else if (notKept != nullptr) {
      if (!notKept->empty()) *notKept += ", ";
      *notKept += name;
    }
  }
  std::vector<Target> targets;
  for (int32_t p = 0; p < volts::kPathCount; ++p) {
    const auto path = static_cast<volts::Path>(p);
    // Paths that cannot run here are skipped without an entry in notKept.
    if (!volts::pathRuns(path)) continue;
    for (const semhost::FloatMode* mode : modes) {
      Target t{volts::pathName(path), mode, {},
               volts::compiledSteps(VariantId::Plain, path)->inputs};
      // The tables are stored by VariantId, which is how the sweeps look them up.
      for (int32_t v = 0; v < volts::kVariantCount; ++v)
        t.tables[v] = volts::compiledTable(static_cast<VariantId>(v), path);
      targets.push_back(t);
    }
  }
  return targets;
}

// Rounds up so the last partial step counts: a space of 10 with stride 4 has 3 words, 0, 4 and 8.
// The stride must be at least 1.
uint64_t wordCount(uint32_t stride) { return (kWordSpace + stride - 1) / stride; }

uint64_t blockCount(uint32_t stride) { return (wordCount(stride) + kBlockWords - 1) / kBlockWords; }

void Tally::add(const Tally& other) {
  words += other.words;
  wrong += other.wrong;
  calls += other.calls;
  // This must be tested before modeLost is summed, or the other tally's MXCSR value would never be
  // taken over.
  if (modeLost == 0 && other.modeLost != 0) mxcsrFound = other.mxcsrFound;
  modeLost += other.modeLost;
  for (int i = 0; i < other.kept && kept < kKept; ++i) first[kept++] = other.first[i];
}

Sweeper::Sweeper(const std::vector<Target>& targets)
    : targets_(targets),
      words_(kBlockWords),
      want_(kBlockWords),
      wantComposite_(kBlockWords),
      got_(kBlockWords),
      streamA_(kBlockWords),
      out_(kBlockWords) {
  // Room for the worst case, a run for every word plus the closing entry, so the vector does not
  // grow during a sweep.
  runStarts_.reserve(kBlockWords + 1);
}

void Sweeper::sweep(const Pass& pass, uint64_t block, uint32_t stride, PassTallies& tallies) {
  const uint64_t first = block * kBlockWords;
  const uint64_t end = std::min<uint64_t>(first + kBlockWords, wordCount(stride));
  // A block past the end leaves the tallies untouched.
  if (first >= end) return;
  const auto n = static_cast<uint32_t>(end - first);
  // The product is formed in 64 bits. Since the index is below wordCount, it stays below
  // kWordSpace.
  for (uint32_t i = 0; i < n; ++i) words_[i] = static_cast<uint32_t>((first + i) * stride);
  if (pass.samples)
    sweepSamples(n, tallies);
  else
    sweepOutputs(pass, n, tallies);
}

void Sweeper::sweepSamples(uint32_t n, PassTallies& tallies) {
  {
    // The model computes in the default mode, whatever the thread had.
    const semhost::FloatModeCall modelMode(semhost::defaultFloatMode());
    for (uint32_t i = 0; i < n; ++i) {
      // Signalling NaNs come out quiet here: 0x7F800001 must give 0x7FC00001.
      want_[i] = voltsref::toVolts(words_[i]);
      // Formula 6 ignores its second operand, so the 0 passed for b has no effect. The expected
      // word is the sample scaled up and back down.
      wantComposite_[i] = voltsref::output(voltsref::Variant::Plain,
                                           voltsref::formulaWord(kAToC, want_[i], 0u), 0u, false);
    }
  }
  // Copied as bytes so that signalling NaNs reach the routine unchanged.
  std::memcpy(streamA_.data(), words_.data(), sizeof(uint32_t) * n);
  const size_t count = targets_.size();
  for (size_t t = 0; t < count; ++t) {
    const Target& target = targets_[t];
    const volts::KernelTable& plain = *target.tables[static_cast<int32_t>(VariantId::Plain)];
    Tally& input = tallies[t];
    callPath(input, *target.mode,
             [&] { target.inputs(words_.data(), got_.data(), static_cast<int32_t>(n)); });
    compare(input, words_.data(), want_.data(), got_.data(), n);

    // Tallies are laid out by step and then by target: with 4 targets, target 1 has its input step
    // in entry 1 and its a->c step in entry 5.
    Tally& composite = tallies[count + t];
    uint32_t scaledA = 0, scaledB = 0, result = 0;
    const volts::Kernel aToC = plain.routine[static_cast<int32_t>(Inputs::Both)][kAToC];
    callPath(composite, *target.mode, [&] {
      // The A buffer is passed again as B; a->c takes nothing from B, but the Both routine is
      // given two valid buffers.
      aToC(streamA_.data(), streamA_.data(), out_.data(), 0, static_cast<int32_t>(n), scaledA,
           scaledB, result, 0u);
    });
    compare(composite, words_.data(), wantComposite_.data(), out_.data(), n);
  }
}

void Sweeper::sweepOutputs(const Pass& pass, uint32_t n, PassTallies& tallies) {
  // Scaling a sample cannot produce every word, a signalling NaN for one, so R is made as the XOR
  // of a scaled sample and a held B that is already in scaled form.
  const voltsref::Variant model = kModelOf[static_cast<int32_t>(pass.variant)];
  {
    const semhost::FloatModeCall modelMode(semhost::defaultFloatMode());
    for (uint32_t i = 0; i < n; ++i) {
      const OutputDrive d = driveFor(words_[i]);
      // What the model says the routine computes from these operands; R is
      // words_[i] (the sweep's test checks the drive).
      const uint32_t r = voltsref::formulaWord(kXor, voltsref::toVolts(d.sampleA), d.heldB);
      // The false selects the streaming output, in which DN applies its strip of small values.
      want_[i] = voltsref::output(model, r, pass.capBits, false);
      std::memcpy(&streamA_[i], &d.sampleA, sizeof d.sampleA);
    }
  }
  // One call per run of words that share the held B.
  runStarts_.clear();
  // A new run starts when any of the top ten bits change, as from 0x003FFFFF to 0x00400000. With a
  // stride of 0x00400000 or more every word is a run of its own.
  for (uint32_t i = 0; i < n; ++i)
    if (i == 0 || ((words_[i] ^ words_[i - 1]) & 0xFFC00000u) != 0u) runStarts_.push_back(i);
  // The closing entry gives the last run its end, so run r covers runStarts_[r] up to but not
  // including runStarts_[r + 1].
  runStarts_.push_back(n);
  for (size_t t = 0; t < targets_.size(); ++t) {
    const Target& target = targets_[t];
    const volts::Kernel xorRoutine = target.tables[static_cast<int32_t>(pass.variant)]
                                         ->routine[static_cast<int32_t>(Inputs::AStreams)][kXor];
    Tally& tally = tallies[t];
    for (size_t r = 0; r + 1 < runStarts_.size(); ++r) {
      const uint32_t start = runStarts_[r];
      // The routine receives these as its operand state, so they are set afresh for each run and
      // nothing carries over from the one before.
      uint32_t scaledA = 0, scaledB = driveFor(words_[start]).heldB, result = 0;
      callPath(tally, *target.mode, [&] {
        // B's buffer may be null because the AStreams routine takes B from scaledB. The start
        // offset puts each run in its own place, so together the runs fill out_ from 0 to n - 1
        // for the single compare below.
        xorRoutine(streamA_.data(), nullptr, out_.data(), static_cast<int32_t>(start),
                   static_cast<int32_t>(runStarts_[r + 1] - start), scaledA, scaledB, result,
                   pass.capBits);
      });
    }
    compare(tally, words_.data(), want_.data(), out_.data(), n);
  }
}

PassTallies sweepPass(const Pass& pass, uint32_t stride, const std::vector<Target>& targets) {
  // One entry per step and target, in the layout sweepSamples writes: all targets of step 0, then
  // all of step 1.
  PassTallies tallies(static_cast<size_t>(pass.steps()) * targets.size());
  Sweeper sweeper(targets);
  const uint64_t blocks = blockCount(stride);
  for (uint64_t b = 0; b < blocks; ++b) sweeper.sweep(pass, b, stride, tallies);
  return tallies;
}

std::string reportLine(const Pass& pass, int step, const Target& target, const Tally& tally) {
  std::string line;
  appendf(line, "%-17s %-20s %-20s %11llu words  ", target.path, pass.stepName(step).c_str(),
          target.mode->name, static_cast<unsigned long long>(tally.words));
  if (tally.ok()) return line + "ok";
  line += "FAILED:";
  // A failed tally without any words is named as such, so an empty sweep does not look like a
  // mismatch.
  if (tally.words == 0) line += " nothing swept";
  if (tally.wrong != 0) {
    appendf(line, " %llu differ from the model", static_cast<unsigned long long>(tally.wrong));
    for (int i = 0; i < tally.kept; ++i)
      appendf(line, "%s %s 0x%08X gives 0x%08X, model 0x%08X", i == 0 ? " (" : ";",
              pass.samples ? "sample" : "R", tally.first[i].word, tally.first[i].got,
              tally.first[i].want);
    // The dots show that more words differed than were stored as examples.
    line += tally.wrong > static_cast<uint64_t>(tally.kept) ? "; ...)" : ")";
  }
  // A lost mode is reported as well as wrong words; the semicolon appears only when the mismatch
  // text comes before it.
  if (tally.modeLost != 0)
    appendf(line,
            "%s caller's mode not handed back after %llu of %llu calls (MXCSR 0x%08X, set "
            "0x%08X)",
            tally.wrong != 0 ? ";" : "", static_cast<unsigned long long>(tally.modeLost),
            static_cast<unsigned long long>(tally.calls), tally.mxcsrFound, target.mode->mxcsr);
  return line;
}

}  // namespace voltssweep
