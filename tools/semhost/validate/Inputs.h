// What every scenario of `semhost validate` draws from: the deterministic
// generator, sample rates, block and call sizes, sample classes, statuses,
// formula indices and GUI values (the edge values every harness shares among
// them), and the bookkeeping of runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Checks.h"
#include "verification/conformance/Session.h"

namespace semvalidate {

// ---- the values

inline constexpr float kRates[] = {8000.0f,   11025.0f,  16000.0f,  22050.0f, 32000.0f,
                                   44100.0f,  48000.0f,  88200.0f,  96000.0f, 176400.0f,
                                   192000.0f, 352800.0f, 384000.0f, 705600.0f, 768000.0f,
                                   44100.5f,  47999.99f, 22050.25f, 8000.125f, 767999.9f};
inline constexpr int32_t kRateCount = static_cast<int32_t>(sizeof kRates / sizeof kRates[0]);
// Samples per voltage buffer of the validator's host.
inline constexpr int32_t kCapacity = 8192;

float pickRate(Rng& rng);
int32_t pickBlock(Rng& rng);
int32_t pickFrames(Rng& rng);

// Sample classes: zeros, signed zeros, denormals, NaN payloads (quiet and
// signalling), infinities, random bit patterns, audio-range values, normals
// near the bottom of the range, the edge values; kClasses: a mix of them all.
inline constexpr int32_t kClasses = 9;
const char* className(int32_t cls);
uint32_t sampleOfClass(Rng& rng, int32_t cls);
// Fills n samples with one class (or a mix); returns the class.
int32_t fillSamples(Rng& rng, uint32_t* data, int32_t n);

// An integer at the edges (indices, statuses, formulas out of every range).
int32_t edgeInt(Rng& rng);
int32_t pickStatus(Rng& rng, bool hostile);
int32_t pickFormula(Rng& rng, bool hostile);
// A value for a GUI pin of that datatype.
uint32_t guiValue(Rng& rng, int32_t datatype, bool hostile);

// ---- runs

// One run of a scenario.
struct Scenario {
  int32_t steps = 32;
  int32_t eventPercent = 30;
  bool hostile = false;
  int32_t instances = 1;             // sessions side by side, fed the same
  bool realtime = false;             // module calls must not allocate or free
  semhost::ModeWatch* modes = nullptr;  // module calls made in its mode and watched
  uint64_t digest = 0xCBF29CE484222325ull;
  void mix(uint64_t v) { digest = (digest ^ v) * 0x100000001B3ull; }
};

using Sessions = std::vector<std::unique_ptr<semconf::Session>>;
// The scenario's sessions with these options, made and checked as made; empty
// (with the failure in ctx) when one is not.
Sessions makeSessions(CheckContext& ctx, const Scenario& s, semconf::SessionOptions options);
// A step's outcome: a failure of the session becomes the check's.
bool step(CheckContext& ctx, const semconf::Session& session, bool ok);

inline constexpr semhost::GuiNotify kNotifyModes[] = {
    semhost::GuiNotify::None, semhost::GuiNotify::Reentrant, semhost::GuiNotify::Deferred};
inline constexpr const char* kNotifyNames[] = {"no notifications", "re-entrant notifications",
                                               "deferred notifications"};

// Seeds for run k of a check: reproducible from the check's seed alone.
uint64_t runSeed(const CheckContext& ctx, int32_t k);
// Steps of a run at the check's level.
int32_t stepsFor(const CheckContext& ctx, int32_t base);
// Names the run in a failure.
bool withRun(CheckContext& ctx, int32_t k, bool ok);

// ---- the scenario generators, one file per module family

bool voltsScenario(CheckContext& ctx, Rng rng, Scenario& s);
bool valueScenario(CheckContext& ctx, Rng rng, Scenario& s);
bool guiOnlyDspScenario(CheckContext& ctx, Rng rng, Scenario& s);
// The DSP side of the module's family.
bool dspScenario(CheckContext& ctx, Rng rng, Scenario& s);
// The GUI side of any module; crossfire: a write on one instance changes a
// pin of the next one from inside the callback.
bool guiScenario(CheckContext& ctx, Rng rng, Scenario& s, semhost::GuiNotify notify,
                 bool crossfire);

}  // namespace semvalidate
