// The DSP side of the Int, Float and Bool modules: new values in the
// variables and a status for any pin (the module evaluates, announces C and
// holds it), events it must ignore, process calls (a sleep request each) and
// clocks anywhere, the last one wrapping, each step compared with the model
// by the session.
#include "Inputs.h"
#include "framework/dsp_record.h"

namespace semvalidate {

bool valueScenario(CheckContext& ctx, Rng rng, Scenario& s) {
  constexpr int32_t kFormulaPin = 0, kA = 1, kB = 2;  // DSP pins
  Sessions sessions = makeSessions(ctx, s, semconf::SessionOptions{});
  if (sessions.empty()) return false;
  const float rate = pickRate(rng);
  const int32_t block = pickBlock(rng);
  const int32_t startClock = rng.chance(20) ? INT32_MAX - rng.below(8) : rng.below(1 << 20);
  for (auto& se : sessions) {
    if (!step(ctx, *se, se->open(rate, block))) return false;
    se->setClock(startClock);
  }
  semhost::HostCore& first = sessions[0]->host();
  for (int32_t k = 0; k < s.steps; ++k) {
    const int32_t action = rng.below(10);
    if (action <= 5) {
      // New values, then a status for some pin: the module evaluates.
      if (rng.chance(50)) {
        const int32_t f = pickFormula(rng, s.hostile);
        for (auto& se : sessions)
          se->writeVariable(first.descOfDsp(kFormulaPin), static_cast<uint32_t>(f));
      }
      const uint32_t wa = sampleOfClass(rng, rng.below(kClasses));
      const uint32_t wb = sampleOfClass(rng, rng.below(kClasses));
      const bool setA = rng.chance(60), setB = rng.chance(60);
      for (auto& se : sessions) {
        if (setA) se->writeVariable(first.descOfDsp(kA), wa);
        if (setB) se->writeVariable(first.descOfDsp(kB), wb);
      }
      const int32_t pin = rng.below(4);
      const int32_t status = pickStatus(rng, s.hostile);
      for (auto& se : sessions)
        if (!step(ctx, *se, se->event(pin, status))) return false;
      for (size_t n = 0; n < first.statusCount(); ++n) s.mix(first.statuses()[n].word);
    } else if (action == 6) {
      // Events the module must ignore: pins it has none for, kinds it has no use for.
      int32_t kind = eventPinStatus, pin;
      constexpr int32_t kinds[] = {1, 2, 3, 20, 22, 100, -1};
      if (rng.chance(50)) {
        pin = edgeInt(rng);
      } else {
        kind = kinds[rng.below(7)];
        pin = rng.below(4);
      }
      const int32_t status = pickStatus(rng, true);
      const auto value2 = static_cast<int32_t>(rng.word());
      for (auto& se : sessions) {
        const bool ok = kind == eventPinStatus ? se->event(pin, status, value2)
                                               : se->otherEvent(kind, pin, status, value2);
        if (!step(ctx, *se, ok)) return false;
      }
    } else if (action == 7) {
      const int32_t frames = pickFrames(rng);
      const int32_t offset = rng.below(kCapacity);
      for (auto& se : sessions)
        if (!step(ctx, *se, se->process(offset, frames))) return false;
    } else {
      const int32_t clock =
          rng.chance(30) ? INT32_MAX - rng.below(3) : static_cast<int32_t>(rng.word());
      for (auto& se : sessions) se->setClock(clock);
    }
  }
  return true;
}

}  // namespace semvalidate
