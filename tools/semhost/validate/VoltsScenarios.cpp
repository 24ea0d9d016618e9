// The DSP side of the three voltage modules: blocks of every size at any
// offset, inputs of every sample class, and events between them (statuses of
// every pin, new formula and Cap values, pins and kinds the module must
// ignore), each step compared with the model by the session.
#include <cstdio>
#include <vector>

#include "Inputs.h"
#include "framework/dsp_record.h"

namespace semvalidate {

bool voltsScenario(CheckContext& ctx, Rng rng, Scenario& s) {
  const semref::VoltsPins pins = semref::voltsPins(ctx.kind);
  const float rate = pickRate(rng);
  const int32_t block = pickBlock(rng);
  const bool sendBlock = rng.chance(85);
  semconf::SessionOptions options;
  options.host.capacity = kCapacity;
  Sessions sessions = makeSessions(ctx, s, options);
  if (sessions.empty()) return false;
  const int32_t startClock = rng.chance(20) ? INT32_MAX - rng.below(20000) : rng.below(1 << 20);
  for (auto& se : sessions) {
    if (!step(ctx, *se, se->open(rate, block, sendBlock))) return false;
    se->setClock(startClock);
  }
  semhost::HostCore& first = sessions[0]->host();
  const int32_t dspCount = first.describedDspPins();
  std::vector<uint32_t> a(kCapacity), b(kCapacity);

  for (int32_t k = 0; k < s.steps; ++k) {
    const int32_t frames = pickFrames(rng);
    // Mostly where a host puts a block (its start within one block size of the
    // buffer's start); sometimes anywhere in the buffer.
    const int32_t room = kCapacity - (frames > 0 ? frames : 1) + 1;
    const int32_t moduleBlock = sendBlock ? block : 1024;
    const int32_t offset = rng.chance(70) && moduleBlock > 0
                               ? rng.below(moduleBlock < room ? moduleBlock : room)
                               : rng.below(room);
    const int32_t classA = fillSamples(rng, a.data(), kCapacity);
    const int32_t classB = fillSamples(rng, b.data(), kCapacity);
    for (auto& se : sessions) {
      se->setSamples(pins.a, 0, a.data(), kCapacity);
      se->setSamples(pins.b, 0, b.data(), kCapacity);
      se->setBufferStart(static_cast<int32_t>(static_cast<uint32_t>(se->host().clock) -
                                              static_cast<uint32_t>(offset)));
    }

    // Events at this sample time, before the block.
    const int32_t events = rng.chance(s.eventPercent) ? 1 + rng.below(s.hostile ? 6 : 3) : 0;
    for (int32_t e = 0; e < events; ++e) {
      int32_t kind = eventPinStatus;
      int32_t pin = 0;
      const int32_t status = pickStatus(rng, s.hostile);
      const int32_t what = rng.below(s.hostile ? 8 : 5);
      if (what == 0) {
        const int32_t formula = pickFormula(rng, s.hostile);
        for (auto& se : sessions)
          se->writeVariable(first.descOfDsp(pins.formula), static_cast<uint32_t>(formula));
        pin = pins.formula;
      } else if (what == 1 && pins.cap >= 0) {
        const uint32_t cap = sampleOfClass(rng, rng.below(kClasses));
        for (auto& se : sessions) se->writeVariable(first.descOfDsp(pins.cap), cap);
        pin = pins.cap;
      } else if (what <= 2) {
        pin = pins.a;
      } else if (what == 3) {
        pin = pins.b;
      } else if (what == 4) {
        pin = pins.c;
      } else if (what == 5) {
        pin = rng.chance(50) ? dspCount + rng.below(4) : edgeInt(rng);
      } else {
        constexpr int32_t kinds[] = {1, 2, 3, 20, 22, 100, -1};
        kind = kinds[rng.below(7)];
        pin = rng.below(dspCount);
      }
      const auto value2 = static_cast<int32_t>(rng.word());
      for (auto& se : sessions) {
        const bool ok = kind == eventPinStatus ? se->event(pin, status, value2)
                                               : se->otherEvent(kind, pin, status, value2);
        if (!step(ctx, *se, ok)) return false;
      }
      if (first.statusCount() != 0) s.mix(static_cast<uint32_t>(first.statuses()[0].status));
    }

    // The block.
    char note[64];
    std::snprintf(note, sizeof note, "A %s, B %s", className(classA), className(classB));
    for (auto& se : sessions)
      if (!step(ctx, *se, se->process(offset, frames, note))) return false;
    const uint32_t* c = first.buffer(pins.c);
    for (int32_t i = 0; i < frames; ++i) s.mix(c[offset + i]);
    const int32_t later = frames + rng.below(3);
    for (auto& se : sessions)
      se->setClock(static_cast<int32_t>(static_cast<uint32_t>(se->host().clock) +
                                        static_cast<uint32_t>(later)));
  }
  return true;
}

}  // namespace semvalidate
