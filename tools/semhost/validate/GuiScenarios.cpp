// The GUI side of every module (the formula relay, the GUI-only objects):
// stored values of any kind handed over, initialise, user writes, storms of
// notifications, in each notification policy, one or several instances, the
// writes of one poking the next; and the DSP side of the GUI-only modules,
// which has no pin and only sleeps. Each step compared with the model by the
// session: every GUI read and write in order, every pin value.
#include <cstdio>
#include <vector>

#include "Inputs.h"
#include "framework/dsp_record.h"
#include "framework/pin_description.h"

namespace semvalidate {

namespace {

// Hostile hosts: a write on one instance changes a pin of the next one from
// inside the callback. The same rule runs on the modules' stores and on the
// models'.
struct Crossfire {
  std::vector<semhost::GuiPinStore*> stores;
  int32_t pins = 1;
  int32_t depth = 0;
  uint32_t count = 0;
  static void hook(void* context, semhost::GuiPinStore& self, int32_t index, uint32_t,
                   bool fromModule) {
    auto* c = static_cast<Crossfire*>(context);
    if (!fromModule || c->depth > 0) return;
    size_t i = 0;
    while (c->stores[i] != &self) ++i;
    semhost::GuiPinStore* next = c->stores[(i + 1) % c->stores.size()];
    ++c->depth;
    const int32_t pin = (index + 1 + c->pins) % c->pins;
    next->userSet(pin, pin == 0 ? (++c->count % 18u) : 0x9E3779B9u * ++c->count);
    --c->depth;
  }
  void join(semhost::GuiPinStore& store) {
    stores.push_back(&store);
    store.hook = &Crossfire::hook;
    store.hookContext = this;
  }
};

}  // namespace

bool guiOnlyDspScenario(CheckContext& ctx, Rng rng, Scenario& s) {
  semconf::SessionOptions options;
  options.host.pinCount = rng.chance(50) ? 0 : rng.below(8);
  Sessions sessions = makeSessions(ctx, s, options);
  if (sessions.empty()) return false;
  for (auto& se : sessions) {
    if (se->host().describedDspPins() != 0) return ctx.fail("a GUI-only module describes DSP pins");
    if (!step(ctx, *se, se->open(pickRate(rng), pickBlock(rng)))) return false;
  }
  for (int32_t k = 0; k < s.steps; ++k) {
    const bool process = rng.chance(50);
    const int32_t frames = pickFrames(rng), offset = rng.below(kCapacity);
    const int32_t kind = rng.chance(70) ? 0 : rng.below(30) - 5;
    const int32_t pin = rng.below(10) - 2, status = pickStatus(rng, true);
    for (auto& se : sessions) {
      const bool ok = process                       ? se->process(offset, frames)
                      : kind == 0 || kind == eventDeferredCall ? se->event(pin, status)
                                                    : se->otherEvent(kind, pin, status, 0);
      if (!step(ctx, *se, ok)) return false;
    }
    s.mix(static_cast<uint64_t>(sessions[0]->host().sleepRequests));
  }
  return true;
}

bool guiScenario(CheckContext& ctx, Rng rng, Scenario& s, semhost::GuiNotify notify,
                 bool crossfire) {
  semconf::SessionOptions options;
  options.host.notify = notify;
  Sessions sessions = makeSessions(ctx, s, options);
  if (sessions.empty()) return false;
  const semhost::HostCore& first = sessions[0]->host();
  const int32_t pinCount = first.pinCount();
  // A host may hand over any stored values, out-of-range ones included.
  for (auto& se : sessions) {
    for (int32_t p = 0; p < pinCount; ++p)
      se->prime(p, rng.chance(30) ? 0u : guiValue(rng, first.pin(p).d.datatype, true));
  }
  Crossfire moduleFire, modelFire;
  if (crossfire && s.instances > 1) {
    moduleFire.pins = modelFire.pins = pinCount;
    for (auto& se : sessions) {
      moduleFire.join(se->moduleGui());
      modelFire.join(se->modelGui());
    }
  }
  // After a step on one instance, every instance against its model.
  auto compareAll = [&](const char* when) {
    for (size_t i = 0; i < sessions.size(); ++i) {
      semconf::Session& se = *sessions[i];
      if (!se.compareGui(when))
        return ctx.fail("instance %d, %s", static_cast<int>(i + 1), se.failure().c_str());
    }
    return true;
  };
  auto onInstance = [&](size_t i, bool ok) {
    return ok || ctx.fail("instance %d, %s", static_cast<int>(i + 1),
                          sessions[i]->failure().c_str());
  };
  for (size_t i = 0; i < sessions.size(); ++i) {
    const bool keep = rng.chance(50);
    if (!onInstance(i, sessions[i]->initialiseGui(keep)) ||
        !compareAll(keep ? "initialise keeping values" : "initialise"))
      return false;
  }
  char when[96];
  for (int32_t k = 0; k < s.steps; ++k) {
    const auto i = static_cast<size_t>(rng.below(s.instances));
    semconf::Session& se = *sessions[i];
    bool ok = true;
    if (rng.chance(10)) {
      // A storm: the same pin announced again and again, its value unchanged.
      const int32_t index = rng.below(pinCount + 1) - (rng.chance(10) ? 1 : 0);
      const int32_t count = 1 + rng.below(20);
      for (int32_t n = 0; n < count && ok; ++n) ok = se.guiOpcode(guiPinChanged, index, 0, 0);
      std::snprintf(when, sizeof when, "after %d notifications for pin %d", count, index);
    } else if (rng.chance(5)) {
      const bool keep = rng.chance(70);
      ok = se.initialiseGui(keep);
      std::snprintf(when, sizeof when, "initialise again (keep %d)", keep ? 1 : 0);
    } else {
      int32_t index = rng.below(pinCount);
      if (s.hostile && rng.chance(10)) index = edgeInt(rng);
      const int32_t type = first.described(index) ? first.pin(index).d.datatype : Int;
      const uint32_t word = guiValue(rng, type, s.hostile);
      ok = se.userWrite(index, word);
      std::snprintf(when, sizeof when, "after pin %d was set to 0x%08X", index, word);
    }
    if (!onInstance(i, ok) || !compareAll(when)) return false;
    s.mix(static_cast<uint64_t>(se.stats().guiCalls));
    s.mix(se.stats().lastGuiWord);
  }
  return true;
}

}  // namespace semvalidate
