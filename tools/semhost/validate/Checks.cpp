// The check entry points of `semhost validate` that run scenarios: each runs
// the scenario generators of the module's family (Inputs.h) so many times, at
// so many steps, in the modes it names.
#include "Checks.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Inputs.h"
#include "host/FloatMode.h"

namespace semvalidate {

bool CheckContext::fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  semconf::keepFirstFailure(&failure, format, args);
  va_end(args);
  return false;
}

namespace {

// One run of the processing check: blocks, with some events between them.
Scenario processingRun(const CheckContext& ctx) {
  Scenario s;
  s.steps = stepsFor(ctx, 12);
  s.eventPercent = 35;
  return s;
}

// One run of the events check: storms of hostile events, few blocks.
Scenario eventsRun(const CheckContext& ctx) {
  Scenario s;
  s.steps = stepsFor(ctx, 16);
  s.eventPercent = 90;
  s.hostile = true;
  return s;
}

}  // namespace

bool checkProcessing(CheckContext& ctx) {
  int32_t runs = ctx.iterations;
  if (semref::familyOf(ctx.kind) == semref::Family::Voltage && ctx.level >= 3 && runs < kRateCount)
    runs = kRateCount;
  for (int32_t k = 0; k < runs; ++k) {
    Scenario s = processingRun(ctx);
    if (!withRun(ctx, k, dspScenario(ctx, Rng(runSeed(ctx, k)), s))) return false;
  }
  return true;
}

bool checkEvents(CheckContext& ctx) {
  for (int32_t k = 0; k < ctx.iterations; ++k) {
    Scenario s = eventsRun(ctx);
    if (!withRun(ctx, k, dspScenario(ctx, Rng(runSeed(ctx, k)), s))) return false;
  }
  return true;
}

bool checkGui(CheckContext& ctx) {
  for (int32_t k = 0; k < ctx.iterations; ++k) {
    Rng rng(runSeed(ctx, k));
    const int32_t m = k % 3;
    Scenario s;
    s.steps = stepsFor(ctx, 16);
    s.hostile = true;
    s.instances = k % 2 == 0 ? 1 : 3;
    const bool crossfire = k % 4 == 3;
    if (!guiScenario(ctx, rng, s, kNotifyModes[m], crossfire)) {
      char note[96];
      std::snprintf(note, sizeof note, " (%s, %d instance%s%s)", kNotifyNames[m], s.instances,
                    s.instances > 1 ? "s" : "", crossfire ? ", writes poking the next one" : "");
      ctx.failure += note;
      return withRun(ctx, k, false);
    }
  }
  return true;
}

// The DSP and GUI runs with every call into the module (process routines,
// event entries, the GUI object's handlers with their pin reads and writes,
// the opcodes that do nothing) armed: none may allocate or free.
bool checkRealtime(CheckContext& ctx) {
  for (int32_t k = 0; k < ctx.iterations; ++k) {
    Scenario dsp;
    dsp.steps = stepsFor(ctx, 8);
    dsp.eventPercent = 60;
    dsp.hostile = true;
    dsp.realtime = true;
    if (!withRun(ctx, k, dspScenario(ctx, Rng(runSeed(ctx, k)), dsp))) return false;
    Scenario gui;
    gui.steps = stepsFor(ctx, 8);
    gui.hostile = true;
    gui.realtime = true;
    if (!withRun(ctx, k, guiScenario(ctx, Rng(runSeed(ctx, k) + 1), gui, kNotifyModes[k % 3], false)))
      return false;
  }
  return true;
}

namespace {

// The outcome of one run in a mode: a failure of the run, or a call (close
// included, made as the run's rigs went away) that did not hand the mode back.
// Every reason starts with the mode's name.
bool inMode(CheckContext& ctx, const semhost::ModeWatch& watch, int32_t k, bool ok) {
  if (ok && watch.faulted) ok = ctx.fail("%s", watch.describe().c_str());
  if (ok) return true;
  const std::string prefix = std::string(watch.mode->name) + ": ";
  if (ctx.failure.compare(0, prefix.size(), prefix) != 0) ctx.failure.insert(0, prefix);
  return withRun(ctx, k, false);
}

}  // namespace

// The processing and events runs again, and a few short GUI runs, with the
// host's thread in each hostile floating-point mode: every call into the
// module is made in that mode and must give the model's bits (the model
// computes outside those calls, in the thread's default mode), hand the mode
// back exactly, sticky flags and x87 control word included, and call the
// host only in the host's mode.
bool checkFloatModes(CheckContext& ctx) {
  std::string skipped;
  int32_t run = 0;
  for (const semhost::FloatMode* mode : semhost::modesKept(false, &skipped)) {
    semhost::ModeWatch watch(*mode);
    for (int32_t k = 0; k < ctx.iterations; ++k, ++run) {
      const uint64_t seed = runSeed(ctx, run);
      Scenario processing = processingRun(ctx);
      processing.modes = &watch;
      if (!inMode(ctx, watch, k, dspScenario(ctx, Rng(seed), processing))) return false;
      Scenario events = eventsRun(ctx);
      events.modes = &watch;
      if (!inMode(ctx, watch, k, dspScenario(ctx, Rng(seed + 1), events))) return false;
      // The GUI side, cheaply: each notification policy once, the last with
      // three instances.
      if (k < 3) {
        Scenario gui;
        gui.steps = stepsFor(ctx, 8);
        gui.hostile = true;
        gui.instances = k == 2 ? 3 : 1;
        gui.modes = &watch;
        if (!inMode(ctx, watch, k,
                    guiScenario(ctx, Rng(seed + 2), gui, kNotifyModes[k], false)))
          return false;
      }
    }
  }
  if (!skipped.empty())
    ctx.note = "not checked, this processor or emulator does not keep them as set: " + skipped;
  return true;
}

bool checkDeterminism(CheckContext& ctx) {
  for (int32_t k = 0; k < ctx.iterations; ++k) {
    const uint64_t seed = runSeed(ctx, k);
    // Two instances side by side, fed the same: each step compares both.
    Scenario pair;
    pair.steps = stepsFor(ctx, 8);
    pair.instances = 2;
    pair.hostile = true;
    if (!withRun(ctx, k, dspScenario(ctx, Rng(seed), pair))) return false;
    Scenario again = pair;
    again.digest = Scenario{}.digest;
    if (!withRun(ctx, k, dspScenario(ctx, Rng(seed), again))) return false;
    if (again.digest != pair.digest)
      return withRun(ctx, k, ctx.fail("a DSP run repeated with the same seed gave other bits"));
    Scenario gui;
    gui.steps = stepsFor(ctx, 8);
    gui.instances = 2;
    Scenario guiAgain = gui;
    if (!withRun(ctx, k, guiScenario(ctx, Rng(seed), gui, semhost::GuiNotify::Deferred, false)) ||
        !withRun(ctx, k, guiScenario(ctx, Rng(seed), guiAgain, semhost::GuiNotify::Deferred, false)))
      return false;
    if (gui.digest != guiAgain.digest)
      return withRun(ctx, k, ctx.fail("a GUI run repeated with the same seed gave other writes"));
  }
  return true;
}

}  // namespace semvalidate
