// A strided slice of the sweep that `make verify` runs over every word
// (VoltsSweep.h): every kSliceStride-th sample word through the input step and
// every kSliceStride-th formula word through each variant's output step, on
// every compiled path that runs here, with the caller in the default mode and
// in flush-to-zero + denormals-are-zero + round-toward-zero. The same slice on
// every target, so that each one checks the same words.
//
// The sweep itself is held to catching what it is for: paths with one fault
// each must fail exactly the steps that run the faulty routine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "verification/reference/VoltsElement.h"
#include "verification/sweep/VoltsSweep.h"

namespace {

using volts::Inputs;
using volts::VariantId;
using voltssweep::Pass;
using voltssweep::PassTallies;
using voltssweep::Target;

// The premise of the output sweep: per the model, the quiet NaN the drive
// streams scales to itself, so the XOR routine's word is R for every R. (That
// the paths scale it so too is part of the input sweep, which takes in every
// sample word.)
TEST(VoltsSweep, TheOutputDriveGivesTheXorRoutineEveryWord) {
  for (uint32_t top = 0; top < 1024; ++top) {
    for (uint32_t low : {0x000000u, 0x000001u, 0x1FFFFFu, 0x200000u, 0x3FFFFEu, 0x3FFFFFu}) {
      const uint32_t r = (top << 22) | low;
      const voltssweep::OutputDrive d = voltssweep::driveFor(r);
      ASSERT_EQ(d.sampleA, voltsref::toVolts(d.sampleA)) << std::hex << r;
      ASSERT_EQ(r, voltsref::formulaWord(4, voltsref::toVolts(d.sampleA), d.heldB))
          << std::hex << r;
      // The held B depends only on the group the routine is called for.
      ASSERT_EQ(d.heldB, voltssweep::driveFor(r & 0xFFC00000u).heldB) << std::hex << r;
    }
  }
}

TEST(VoltsSweep, ASliceOfEveryWordMatchesTheModelOnEveryPathInBothCallerModes) {
  std::string notKept;
  const std::vector<Target> targets = voltssweep::targetsHere(&notKept);
  ASSERT_FALSE(targets.empty());
  if (!notKept.empty())
    std::printf("sweep slice: not kept by this thread, not checked: %s\n", notKept.c_str());
  int steps = 0;
  for (const Pass& pass : voltssweep::passes()) {
    const PassTallies tallies = voltssweep::sweepPass(pass, voltssweep::kSliceStride, targets);
    for (int step = 0; step < pass.steps(); ++step, ++steps)
      for (size_t t = 0; t < targets.size(); ++t) {
        const voltssweep::Tally& tally = tallies[static_cast<size_t>(step) * targets.size() + t];
        EXPECT_EQ(voltssweep::wordCount(voltssweep::kSliceStride), tally.words);
        if (!tally.ok()) ADD_FAILURE() << voltssweep::reportLine(pass, step, targets[t], tally);
      }
  }
  std::printf("sweep slice: stride %u, %llu words per step, %d steps on %zu targets\n",
              voltssweep::kSliceStride,
              static_cast<unsigned long long>(voltssweep::wordCount(voltssweep::kSliceStride)),
              steps, targets.size());
}

// ---- paths with one fault each

// The scalar path's tables and input step, which the faulty routines call and
// then spoil.
const volts::KernelTable& real(VariantId v) {
  return *volts::compiledTable(v, volts::Path::Scalar);
}
const volts::InputStep kRealInputs = volts::compiledSteps(VariantId::Plain, volts::Path::Scalar)->inputs;

bool isDenormal(uint32_t w) { return (w & 0x7F800000u) == 0u && (w & 0x7FFFFFu) != 0u; }

template <VariantId V>
void xorThen(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
             uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t capBits) noexcept {
  real(V).routine[static_cast<int32_t>(Inputs::AStreams)][4](a, b, c, offset, frames, scaledA,
                                                             scaledB, result, capBits);
}

// Denormal outputs flushed to zero, as flush-to-zero would.
void xorFlushingDenormals(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
                          uint32_t& scaledA, uint32_t& scaledB, uint32_t& result,
                          uint32_t capBits) noexcept {
  xorThen<VariantId::Plain>(a, b, c, offset, frames, scaledA, scaledB, result, capBits);
  for (int32_t i = offset; i < offset + frames; ++i) {
    uint32_t w;
    std::memcpy(&w, c + i, sizeof w);
    if (isDenormal(w)) w &= 0x80000000u;
    std::memcpy(c + i, &w, sizeof w);
  }
}

// A stripped output of a negative R comes out -0.0 instead of +0.0.
void capKeepingTheSign(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
                       uint32_t& scaledA, uint32_t& scaledB, uint32_t& result,
                       uint32_t capBits) noexcept {
  const uint32_t held = scaledB;
  xorThen<VariantId::Capped>(a, b, c, offset, frames, scaledA, scaledB, result, capBits);
  for (int32_t i = offset; i < offset + frames; ++i) {
    uint32_t sample, w;
    std::memcpy(&sample, a + i, sizeof sample);
    std::memcpy(&w, c + i, sizeof w);
    if (w == 0u && ((sample ^ held) & 0x80000000u) != 0u) w = 0x80000000u;
    std::memcpy(c + i, &w, sizeof w);
  }
}

// Returns with the inexact flag raised in the caller's MXCSR.
void xorLeavingAFlag(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
                     uint32_t& scaledA, uint32_t& scaledB, uint32_t& result,
                     uint32_t capBits) noexcept {
  xorThen<VariantId::Plain>(a, b, c, offset, frames, scaledA, scaledB, result, capBits);
  semhost::writeMxcsr(semhost::readMxcsr() | 0x20u);
}

// Denormal samples read as zero, as denormals-are-zero would.
void inputsReadingDenormalsAsZero(const uint32_t* samples, uint32_t* out, int32_t count) noexcept {
  kRealInputs(samples, out, count);
  for (int32_t i = 0; i < count; ++i)
    if (isDenormal(samples[i])) out[i] = samples[i] & 0x80000000u;
}

struct Fault {
  const char* what;
  VariantId variant;         // the table that carries it
  volts::Kernel xorRoutine;  // replaces the XOR routine with B held, or null
  volts::InputStep inputs;   // replaces the input step, or null
  const char* failing;       // a step that must fail
  bool wrongBits;            // whether by its bits (else by the caller's mode)
};

// Whether a step calls what the fault replaced.
bool runsFault(const Fault& f, const Pass& pass, int step) {
  if (pass.samples) return f.inputs != nullptr && step == 0;
  return f.xorRoutine != nullptr && pass.variant == f.variant;
}

// Whether a flag raised on this thread stays raised: an emulator that does
// not model the sticky flags cannot show a module leaving one behind.
bool threadKeepsFlags() {
  const semhost::FloatModeCall caller(semhost::defaultFloatMode());
  semhost::writeMxcsr(semhost::readMxcsr() | 0x20u);
  return (semhost::readMxcsr() & 0x20u) != 0u;
}

TEST(VoltsSweep, CatchesPathsThatAreWrongOrDoNotHandTheCallersModeBack) {
  const Fault faults[] = {
      {"denormal outputs flushed", VariantId::Plain, &xorFlushingDenormals, nullptr, "output plain",
       true},
      {"stripped negatives give -0.0", VariantId::Capped, &capKeepingTheSign, nullptr,
       "output cap +10", true},
      {"a flag left raised", VariantId::Plain, &xorLeavingAFlag, nullptr, "output plain", false},
      {"denormal samples read as zero", VariantId::Plain, nullptr, &inputsReadingDenormalsAsZero,
       "input", true},
  };
  // A coarse stride still meets every class of word thousands of times.
  constexpr uint32_t kStride = 65521;
  for (const Fault& f : faults) {
    if (!f.wrongBits && !threadKeepsFlags()) {
      std::printf("sweep faults: this thread does not keep raised flags, not checked: %s\n",
                  f.what);
      continue;
    }
    volts::KernelTable tables[volts::kVariantCount];
    Target target{"faulty", &semhost::defaultFloatMode(), {},
                  f.inputs != nullptr ? f.inputs : kRealInputs};
    for (int32_t v = 0; v < volts::kVariantCount; ++v) {
      tables[v] = real(static_cast<VariantId>(v));
      target.tables[v] = &tables[v];
    }
    volts::KernelTable& spoiled = tables[static_cast<int32_t>(f.variant)];
    if (f.xorRoutine != nullptr)
      spoiled.routine[static_cast<int32_t>(Inputs::AStreams)][4] = f.xorRoutine;
    const std::vector<Target> targets{target};
    bool failed = false;
    for (const Pass& pass : voltssweep::passes()) {
      const PassTallies tallies = voltssweep::sweepPass(pass, kStride, targets);
      for (int step = 0; step < pass.steps(); ++step) {
        const voltssweep::Tally& tally = tallies[static_cast<size_t>(step)];
        const std::string line = voltssweep::reportLine(pass, step, target, tally);
        if (!runsFault(f, pass, step)) {
          EXPECT_TRUE(tally.ok()) << f.what << ": " << line;
          continue;
        }
        if (pass.stepName(step) != f.failing) continue;
        failed = true;
        EXPECT_FALSE(tally.ok()) << f.what << ": " << line;
        EXPECT_EQ(f.wrongBits, tally.wrong != 0) << f.what << ": " << line;
        EXPECT_EQ(f.wrongBits, tally.modeLost == 0) << f.what << ": " << line;
        if (!f.wrongBits) {
          EXPECT_EQ(tally.calls, tally.modeLost) << f.what << ": " << line;
        }
      }
    }
    EXPECT_TRUE(failed) << f.what << ": no step named " << f.failing;
  }
}

}  // namespace
