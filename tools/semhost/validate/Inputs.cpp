/*
 * Turns a seeded generator into test inputs and holds the plumbing the scenarios share. The pick
 * functions mix listed boundary sizes with random ones, and the sample functions build float bit
 * patterns by class. Every choice draws from the caller's Rng, so adding or reordering a draw
 * changes what a given seed produces. Failures travel from a session through step into the
 * context, and withRun then tags them with the run.
 */
#include "Inputs.h"

#include <bit>
#include <cstdio>

#include "framework/pin_description.h"
#include "verification/reference/EdgeValues.h"

namespace semvalidate {

namespace {
constexpr int32_t kBlocks[] = {1, 2, 3, 31, 32, 33, 256, 1024, 4096};
// Unlike a block size, a frame count may be 0; it comes only from this table, since the random
// branch of pickFrames starts at 1.
constexpr int32_t kFrames[] = {0, 1, 2, 3, 31, 32, 33, 256, 1024, 4096};
constexpr int32_t kBlockCount = static_cast<int32_t>(sizeof kBlocks / sizeof kBlocks[0]);
constexpr int32_t kFrameCount = static_cast<int32_t>(sizeof kFrames / sizeof kFrames[0]);
// Indexed by the case numbers of sampleOfClass, so both must keep the same order; the extra last
// name is for a buffer whose class changes per sample.
const char* const kClassNames[kClasses + 1] = {
    "zeros", "signed zeros", "denormals", "NaN payloads", "infinities",
    "random bits", "audio", "small normals", "edge values", "mixed"};
}  // namespace

float pickRate(Rng& rng) { return kRates[rng.below(kRateCount)]; }

int32_t pickBlock(Rng& rng) {
  if (rng.chance(15)) return 1 + rng.below(kCapacity);
  return kBlocks[rng.below(kBlockCount)];
}

int32_t pickFrames(Rng& rng) {
  if (rng.chance(20)) return 1 + rng.below(kCapacity);
  return kFrames[rng.below(kFrameCount)];
}

const char* className(int32_t cls) { return cls >= 0 && cls <= kClasses ? kClassNames[cls] : "?"; }

uint32_t sampleOfClass(Rng& rng, int32_t cls) {
  const uint32_t sign = rng.chance(50) ? 0x80000000u : 0u;
  switch (cls) {
    case 0: return 0u;
    case 1: return sign;
    // The remainder plus one is 1 to 0x7FFFFF, so the mantissa is never zero: here that rules out
    // a plain zero, in the next case an infinity.
    case 2: return sign | (1u + rng.word() % 0x7FFFFFu);
    case 3: return sign | 0x7F800000u | (1u + rng.word() % 0x7FFFFFu);
    case 4: return sign | 0x7F800000u;
    case 5: return rng.word();
    // 24 random bits convert to float exactly and land in [-1, 1): 12582912 / 8388608 - 1 = 0.5.
    case 6: return std::bit_cast<uint32_t>(static_cast<float>(rng.word() >> 8) / 8388608.0f - 1.0f);
    case 7:
      return sign | ((1u + static_cast<uint32_t>(rng.below(40))) << 23) | (rng.word() & 0x7FFFFFu);
    default:
      return semref::kEdgeWords[rng.below(static_cast<int32_t>(semref::kEdgeWordCount))];
  }
}

int32_t fillSamples(Rng& rng, uint32_t* data, int32_t n) {
  const int32_t cls = rng.below(kClasses + 1);
  for (int32_t i = 0; i < n; ++i)
    data[i] = sampleOfClass(rng, cls == kClasses ? rng.below(kClasses) : cls);
  return cls;
}

int32_t edgeInt(Rng& rng) {
  return semref::kEdgeInts[rng.below(static_cast<int32_t>(semref::kEdgeIntCount))];
}

int32_t pickStatus(Rng& rng, bool hostile) {
  if (hostile && rng.chance(15)) return edgeInt(rng);
  return rng.below(3);
}

int32_t pickFormula(Rng& rng, bool hostile) {
  if (hostile && rng.chance(15)) return edgeInt(rng);
  return rng.below(16);
}

uint32_t guiValue(Rng& rng, int32_t datatype, bool hostile) {
  // Even a run that is not hostile gets an edge integer now and then: 20% of 15%, about 3%.
  if (datatype == List) return static_cast<uint32_t>(pickFormula(rng, hostile || rng.chance(20)));
  if (datatype == Float) return sampleOfClass(rng, rng.below(kClasses));
  if (datatype == Bool) return hostile && rng.chance(30) ? rng.word() : static_cast<uint32_t>(rng.below(2));
  return rng.chance(50) ? rng.word() : static_cast<uint32_t>(rng.below(64) - 32);
}

// An empty result means failure, with the reason already in ctx.
Sessions makeSessions(CheckContext& ctx, const Scenario& s, semconf::SessionOptions options) {
  options.host.modes = s.modes;
  options.checkAllocations = s.realtime;
  Sessions sessions;
  for (int32_t i = 0; i < s.instances; ++i) {
    sessions.push_back(
        std::make_unique<semconf::Session>(ctx.getProperties, ctx.make, ctx.kind, options));
    if (!step(ctx, *sessions.back(), sessions.back()->made())) return {};
  }
  return sessions;
}

bool step(CheckContext& ctx, const semconf::Session& session, bool ok) {
  return ok || ctx.fail("%s", session.failure().c_str());
}

uint64_t runSeed(const CheckContext& ctx, int32_t k) {
  // k + 1 keeps run 0 from using the check's seed unmixed.
  Rng r(ctx.seed ^ (0xD1B54A32D192ED03ull * static_cast<uint64_t>(k + 1)));
  return r.next();
}

int32_t stepsFor(const CheckContext& ctx, int32_t base) {
  // A base of 12 gives 12, 36 or 96 steps.
  return ctx.level <= 1 ? base : ctx.level == 2 ? base * 3 : base * 8;
}

bool withRun(CheckContext& ctx, int32_t k, bool ok) {
  // An already tagged failure keeps its first tag, so nested calls are harmless.
  if (!ok && ctx.failure.find(" [run ") == std::string::npos) {
    char note[32];
    std::snprintf(note, sizeof note, " [run %d]", k + 1);
    ctx.failure += note;
  }
  return ok;
}

bool dspScenario(CheckContext& ctx, Rng rng, Scenario& s) {
  switch (semref::familyOf(ctx.kind)) {
    case semref::Family::Voltage: return voltsScenario(ctx, rng, s);
    case semref::Family::Value: return valueScenario(ctx, rng, s);
    default: return guiOnlyDspScenario(ctx, rng, s);
  }
}

}  // namespace semvalidate
