// The checks of the contract itself, on the host core alone: the exports,
// the records, the pin descriptions, and a lifecycle under hostile hosts
// (pin counts off, no callback, opcodes that must do nothing, closes in
// either order).
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Inputs.h"
#include "framework/dsp_record.h"
#include "framework/gui_record.h"
#include "framework/pin_description.h"
#include "host/HostCore.h"

namespace semvalidate {

namespace {

using Rig = semhost::HostCore;

// The host of these checks: buffers handed to the pins it counts, the
// buffer start set at every process call.
semhost::CoreOptions rigOptions() {
  // checkRecords and checkPins use these options unchanged; checkLifecycle starts from them and
  // then sets its own capacity, pin count, callback and notification policy for each round.
  semhost::CoreOptions o;
  o.handover = semhost::BufferHandover::Counted;
  o.bufferStart = semhost::BufferStart::AtProcess;
  return o;
}

// A process call; the clock then moves on by the frames.
void processCall(Rig& rig, int32_t offset, int32_t frames) {
  // The module runs against the clock at the start of the block, so the clock must not advance
  // until the call has returned.
  rig.process(offset, frames);
  // The sum is made in unsigned arithmetic because a signed overflow is undefined; a clock of
  // 0x7FFFFFFF plus 1 frame wraps to INT_MIN. With 0 frames the clock stays put.
  if (frames > 0)
    rig.clock = static_cast<int32_t>(static_cast<uint32_t>(rig.clock) + static_cast<uint32_t>(frames));
}

}  // namespace

// ------------------------------------------------------------------ library

bool checkLibrary(CheckContext& ctx) {
  // Tested before anything else, since the rest of the check calls through both pointers.
  if (ctx.getProperties == nullptr || ctx.make == nullptr)
    return ctx.fail("getModuleProperties or makeModule is not exported");
  // Fields the library must leave alone keep the host's patterns.
  ModuleProperties props;
  // Filling every byte with a known pattern makes a write visible: a 32-bit field the library
  // leaves alone still reads 0xA5A5A5A5, which the test of the words at +12 and +16 relies on.
  std::memset(&props, 0xA5, sizeof props);
  if (ctx.getProperties(0, &props) != 1) return ctx.fail("getModuleProperties(0) did not give 1");
  // The identifier is compared as a pointer, so an equal text stored elsewhere fails too. The null
  // tests here also guard the string calls further down.
  if (props.name == nullptr || props.identifier != props.name || props.about == nullptr)
    return ctx.fail("getModuleProperties(0): name, identifier or about missing, or identifier "
                    "is not the name's pointer");
  if (props.interfaceVersion != SEM_INTERFACE_VERSION)
    return ctx.fail("interface version %d, expected %d", props.interfaceVersion,
                    SEM_INTERFACE_VERSION);
  if (props.hostField12 != static_cast<int32_t>(0xA5A5A5A5u) ||
      props.hostField16 != static_cast<int32_t>(0xA5A5A5A5u))
    return ctx.fail("getModuleProperties(0) wrote the host's words at +12 or +16");
  // Comparing over the name's length makes this a prefix test, so any text may follow the name. An
  // empty about text is refused separately, because an empty name would match it.
  if (std::strlen(props.about) == 0 || std::strncmp(props.about, props.name, std::strlen(props.name)) != 0)
    return ctx.fail("the about text does not start with the module name");
  // Index 0 is the one module of a library. For its neighbours and the extreme values the call
  // must give 0, yet still fill in the interface version.
  for (const int32_t index : {1, -1, 2, INT_MIN, INT_MAX}) {
    ModuleProperties other;
    std::memset(&other, 0xA5, sizeof other);
    if (ctx.getProperties(index, &other) != 0)
      return ctx.fail("getModuleProperties(%d) did not give 0", index);
    // The expected record starts from the same fill and gets only the interface version, so
    // comparing all bytes catches a stray write to any field, padding included.
    ModuleProperties expect;
    std::memset(&expect, 0xA5, sizeof expect);
    expect.interfaceVersion = SEM_INTERFACE_VERSION;
    if (std::memcmp(&other, &expect, sizeof other) != 0)
      return ctx.fail("getModuleProperties(%d) wrote more than the interface version", index);
  }
  // The index is the valid one, leaving the null record as the sole reason to refuse.
  if (ctx.getProperties(0, nullptr) != 0) return ctx.fail("getModuleProperties(0, null) did not give 0");
  struct Bad {
    int32_t index, type;
  };
  // Each pair has exactly one thing wrong: the first four have a bad index with a good type (1 or
  // 2), the other five have index 0 with a type outside that range. A refusal can therefore be
  // traced to one argument.
  for (const Bad bad : {Bad{1, 1}, Bad{-1, 1}, Bad{1, 2}, Bad{INT_MIN, 2}, Bad{0, 0}, Bad{0, 3},
                        Bad{0, -1}, Bad{0, INT_MAX}, Bad{0, INT_MIN}}) {
    if (ctx.make(bad.index, bad.type, &Rig::callback, 0) != nullptr)
      return ctx.fail("makeModule(%d, %d) did not return null", bad.index, bad.type);
  }
  // Objects made with and without a callback, several at once, all distinct.
  void* made[6];
  // Even k makes a DSP object (type 1), odd k a GUI object (type 2). Objects 0 to 3 get a
  // callback, 4 and 5 get none, so both types are tried each way. None is closed until all six
  // exist, otherwise a reused address could look like a shared object.
  for (int32_t k = 0; k < 6; ++k) {
    made[k] = ctx.make(0, 1 + (k & 1), k < 4 ? &Rig::callback : nullptr, 0);
    if (made[k] == nullptr) return ctx.fail("makeModule(0, %d) returned null", 1 + (k & 1));
    for (int32_t j = 0; j < k; ++j)
      if (made[j] == made[k]) return ctx.fail("makeModule returned the same object twice");
  }
  // The parity must match the type chosen when the object was made, because the void pointer is
  // cast to that type's record and its dispatcher is called through it.
  for (int32_t k = 0; k < 6; ++k) {
    intptr_t r;
    if (k & 1) {
      auto* g = static_cast<GuiHostRecord*>(made[k]);
      r = g->dispatcher(g, guiClose, 0, 0, nullptr, 0.0f);
    } else {
      auto* d = static_cast<DspHostRecord*>(made[k]);
      r = d->dispatcher(d, dspClose, 0, 0, nullptr, 0.0f);
    }
    if (r != 1) return ctx.fail("closing an object gave %d, expected 1", static_cast<int>(r));
  }
  return true;
}

// ------------------------------------------------------------------ records

bool checkRecords(CheckContext& ctx) {
  // Both rigs exist before either is examined, so state that the module wrongly shares between
  // instances, such as one static record, shows up as the wrong hostData for the first.
  Rig one(ctx.make, rigOptions());
  Rig two(ctx.make, rigOptions());
  for (Rig* rig : {&one, &two}) {
    const DspHostRecord* d = rig->dsp();
    const GuiHostRecord* g = rig->gui();
    if (d == nullptr || g == nullptr) return ctx.fail("makeModule(0, 1 or 2) returned null");
    if (d->magic != SEM_DSP_MAGIC || d->version != SEM_RECORD_VERSION)
      return ctx.fail("DSP record: magic 0x%08X version %d", d->magic, d->version);
    if (d->hostData != reinterpret_cast<intptr_t>(rig))
      return ctx.fail("DSP record: hostData is not the host's fourth makeModule argument");
    if (d->object == nullptr || d->dispatcher == nullptr || d->process == nullptr ||
        d->eventEntry == nullptr)
      return ctx.fail("DSP record: object, dispatcher, process or event entry is null");
    if (d->reserved16 != 0 || d->reserved32[0] != 0 || d->reserved32[1] != 0 ||
        d->reserved32[2] != 0 || d->reserved32[3] != 0)
      return ctx.fail("DSP record: a reserved word is not 0");
    if (g->magic != SEM_GUI_MAGIC || g->version != 1)
      return ctx.fail("GUI record: magic 0x%08X version %d", g->magic, g->version);
    if (g->hostData != reinterpret_cast<intptr_t>(rig))
      return ctx.fail("GUI record: hostData is not the host's fourth makeModule argument");
    if (g->object == nullptr || g->dispatcher == nullptr)
      return ctx.fail("GUI record: object or dispatcher is null");
    for (int32_t k = 0; k < 5; ++k)
      if (g->reserved[k] != 0) return ctx.fail("GUI record: reserved word %d is not 0", k);
    if (static_cast<const void*>(d) == static_cast<const void*>(g))
      return ctx.fail("the DSP and GUI objects share a record");
  }
  // Opcode 13: one record per library, describing the object asked last.
  const ProcessInfo* first = nullptr;
  Rng rng(ctx.seed);
  // Round 0 asks before open, round 1 after it, and round 2 after four random pin events per rig,
  // which may change the process routine. The record's address has to stay the same through all of
  // them.
  for (int32_t round = 0; round < 3; ++round) {
    for (Rig* rig : {&one, &two}) {
      if (round == 1 && !rig->isOpen()) rig->open(48000.0f, 256);
      if (round == 2) {
        for (int32_t e = 0; e < 4; ++e) rig->event(eventPinStatus, rng.below(5), rng.below(3));
      }
      auto* info = reinterpret_cast<const ProcessInfo*>(
          rig->dspDispatch(dspGetProcessInfo, 0, 0, nullptr, 0.0f));
      if (info == nullptr) return ctx.fail("opcode 13 gave null");
      if (first == nullptr) first = info;
      if (info != first) return ctx.fail("opcode 13 gave a different record for another object");
      if (info->count != 1 || info->entrySize != static_cast<int32_t>(sizeof(ProcessDescriptor)) ||
          info->reserved != 0 || info->entries == nullptr)
        return ctx.fail("ProcessInfo: count %d, entry size %d, reserved %d", info->count,
                        info->entrySize, info->reserved);
      // Since the record is shared, it must be read before the other rig asks: it is compared with
      // the process routine of this rig, the one that asked last.
      const ProcessDescriptor& pd = info->entries[0];
      if (pd.entry != rig->dsp()->process || pd.word1 != 0 || pd.word2 != 0 || pd.word3 != 0)
        return ctx.fail("ProcessInfo's descriptor is not the asking object's process routine "
                        "with three 0 words");
      // knownProcess is the routine as the host knows it; a module that replaces the entry in its
      // record silently leaves the two unequal.
      if (rig->knownProcess != rig->dsp()->process)
        return ctx.fail("the process entry changed without hostProcessChanged");
    }
  }
  return true;
}

// ------------------------------------------------------------------ pins

bool checkPins(CheckContext& ctx) {
  Rig rig(ctx.make, rigOptions());
  if (rig.dsp() == nullptr) return ctx.fail("makeModule(0, 1) returned null");
  const std::vector<semref::PinRow> rows = semref::pinTable(ctx.kind);
  const std::vector<int32_t> numbering = semref::dspNumbering(ctx.kind);
  // The loop below uses one index for the module's pins, the expected rows and the numbering, so a
  // differing count has to end the check here.
  if (rig.pinCount() != static_cast<int32_t>(rows.size()))
    return ctx.fail("%d pins described, expected %d", static_cast<int>(rig.pinCount()),
                    static_cast<int>(rows.size()));
  // Two nulls are equal and a null never equals a text, not even an empty one; strcmp is reached
  // only with both pointers set.
  auto same = [](const char* a, const char* b) {
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::strcmp(a, b) == 0);
  };
  for (size_t j = 0; j < rows.size(); ++j) {
    const PinDescription& d = rig.pin(static_cast<int32_t>(j)).d;
    const semref::PinRow& row = rows[j];
    const auto index = static_cast<int>(j);
    if (d.name == nullptr || std::strcmp(d.name, row.name) != 0)
      return ctx.fail("pin %d: name \"%s\", expected \"%s\"", index, d.name ? d.name : "(null)", row.name);
    if (d.direction != row.direction || d.datatype != row.datatype || d.flags != row.flags)
      return ctx.fail("pin %d \"%s\": direction %d datatype %d flags 0x%X, expected %d %d 0x%X",
                      index, row.name, d.direction, d.datatype, d.flags, row.direction,
                      row.datatype, row.flags);
    if (!same(d.defaultText, row.defaultText))
      return ctx.fail("pin %d \"%s\": default text \"%s\", expected \"%s\"", index, row.name,
                      d.defaultText ? d.defaultText : "(none)",
                      row.defaultText ? row.defaultText : "(none)");
    // Only the presence of a variable is compared, not its address or what it holds.
    if ((d.valuePtr != nullptr) != row.hasVariable)
      return ctx.fail("pin %d \"%s\": %s value variable", index, row.name,
                      row.hasVariable ? "no" : "an unexpected");
    if (!row.formulaList && d.listText != nullptr)
      return ctx.fail("pin %d \"%s\": a list text on a pin that is no list", index, row.name);
    if (row.formulaList) {
      if (d.listText == nullptr) return ctx.fail("pin %d \"Formula\": no list text", index);
      std::vector<std::string> labels;
      std::string text = d.listText, item;
      for (const char ch : text) {
        if (ch == ',') {
          labels.push_back(item);
          item.clear();
        } else {
          item += ch;
        }
      }
      // The text after the last comma is a label too: 16 labels need 15 commas, and a trailing
      // comma would add an empty 17th and fail the count. That count is checked before the labels
      // are indexed.
      labels.push_back(item);
      if (labels.size() != 16)
        return ctx.fail("the Formula list splits into %d labels, expected 16",
                        static_cast<int>(labels.size()));
      for (int32_t k = 0; k < 16; ++k)
        if (labels[static_cast<size_t>(k)] != semref::formulaLabel(k))
          return ctx.fail("Formula label %d is \"%s\", expected \"%s\"", k,
                          labels[static_cast<size_t>(k)].c_str(), semref::formulaLabel(k));
    }
    if (rig.pin(static_cast<int32_t>(j)).dspIndex != numbering[j])
      return ctx.fail("pin %d \"%s\": DSP pin %d, expected %d", index, row.name,
                      rig.pin(static_cast<int32_t>(j)).dspIndex, numbering[j]);
    // Fields a pin does not use stay as the caller had them.
    PinDescription filled;
    // The pin is described again straight into a patterned record, and the copy taken before the
    // call shows what the module left alone. Only fields this row does not use are compared, as
    // the others are meant to be written.
    std::memset(&filled, 0x5A, sizeof filled);
    PinDescription untouched = filled;
    rig.dspDispatch(dspDescribePin, index, 0, &filled, 0.0f);
    if (filled.reserved != untouched.reserved)
      return ctx.fail("pin %d \"%s\": describePin wrote the reserved word", index, row.name);
    if (!row.hasVariable && filled.valuePtr != untouched.valuePtr)
      return ctx.fail("pin %d \"%s\": describePin wrote a value pointer", index, row.name);
    if (row.defaultText == nullptr && filled.defaultText != untouched.defaultText)
      return ctx.fail("pin %d \"%s\": describePin wrote a default text", index, row.name);
    if (!row.formulaList && filled.listText != untouched.listText)
      return ctx.fail("pin %d \"%s\": describePin wrote a list text", index, row.name);
    // No record: no crash.
    rig.dspDispatch(dspDescribePin, index, 0, nullptr, 0.0f);
  }
  const auto n = static_cast<int32_t>(rows.size());
  // n is the first index past the pins. For each of these the call must give 0 and leave the whole
  // record as it was, not just the fields tested above.
  for (const int32_t index : {n, n + 1, n + 100, -1, -2, INT_MIN, INT_MAX}) {
    PinDescription d;
    std::memset(&d, 0x5A, sizeof d);
    const PinDescription before = d;
    if (rig.dspDispatch(dspDescribePin, index, 0, &d, 0.0f) != 0)
      return ctx.fail("describePin(%d) is true past the pins", index);
    if (std::memcmp(&d, &before, sizeof d) != 0)
      return ctx.fail("describePin(%d) wrote into the record", index);
    rig.dspDispatch(dspDescribePin, index, 0, nullptr, 0.0f);
  }
  // The same answers after open and after processing.
  rig.open(44100.0f, 64);
  for (size_t j = 0; j < rows.size(); ++j) {
    PinDescription d;
    // Filled with 0 here rather than a pattern: the whole record is compared with the one the host
    // core holds, so fields the module does not write must start out equal as well.
    std::memset(&d, 0, sizeof d);
    rig.dspDispatch(dspDescribePin, static_cast<int32_t>(j), 0, &d, 0.0f);
    if (std::memcmp(&d, &rig.pin(static_cast<int32_t>(j)).d, sizeof d) != 0)
      return ctx.fail("pin %d is described differently after open", static_cast<int>(j));
  }
  return true;
}

// ------------------------------------------------------------------ lifecycle

bool checkLifecycle(CheckContext& ctx) {
  Rng rng(ctx.seed);
  int32_t dspPins = 0;
  // Pins numbered -1 exist on the GUI side only and are not counted: a numbering of 0, 1, -1 gives
  // 2.
  for (const int32_t d : semref::dspNumbering(ctx.kind)) dspPins += d >= 0 ? 1 : 0;
  for (int32_t round = 0; round < 100; ++round) {
    semhost::CoreOptions options = rigOptions();
    options.capacity = 512;
    const int32_t mode = round % 4;  // 0 pins, fewer, exact, more
    // With 4 DSP pins, the modes give 0, then 1 to 3, then 4, then 5 to 10. A module with a single
    // DSP pin gets 0 in the second mode, because below() needs an argument above 0.
    options.pinCount = mode == 0   ? 0
                       : mode == 1 ? (dspPins > 1 ? 1 + rng.below(dspPins - 1) : 0)
                       : mode == 2 ? dspPins
                                   : dspPins + 1 + rng.below(6);
    // Rounds 7, 17, 27 and so on run without a DSP callback.
    options.dspCallback = round % 10 != 7;
    options.notify = kNotifyModes[rng.below(3)];
    Rig rig(ctx.make, options);
    if (rig.dsp() == nullptr || rig.gui() == nullptr)
      return ctx.fail("makeModule(0, 1 or 2) returned null in round %d", round + 1);
    rig.open(pickRate(rng), pickBlock(rng), rng.chance(80));
    if (rng.chance(20)) rig.dspDispatch(dspOpen, 0, 0, nullptr, 0.0f);  // a second open
    rig.guiDispatch(guiInitialise, rng.below(2), 0, nullptr, 0.0f);
    // All rounds draw from one generator, so adding or removing a draw changes every later step
    // for a given seed.
    for (int32_t k = 0; k < 6; ++k) {
      const int32_t what = rng.below(5);
      if (what == 0) {
        // The pin runs from -1 to dspPins + 1, so with 4 pins it is -1 to 5: one index below the
        // valid range and two above it.
        rig.event(eventPinStatus, rng.below(dspPins + 3) - 1, pickStatus(rng, true));
      } else if (what == 1) {
        // Frames are 0 to 63 and the offset is below 512 - frames, which keeps the block inside
        // the capacity set above: 63 frames start at 448 at most and end before element 511.
        const int32_t frames = rng.below(64);
        processCall(rig, rng.below(512 - frames), frames);
      } else if (what == 2) {
        constexpr int32_t opcodes[] = {-1, 4, 5, 7, 9, 10, 11, 14, 15, 16, 22, 100, INT_MIN, INT_MAX};
        // The bound is the length of the list above and has to change with it.
        const int32_t op = opcodes[rng.below(14)];
        const intptr_t r = rig.dspDispatch(op, static_cast<int32_t>(rng.word()),
                                           static_cast<int32_t>(rng.word()), nullptr, 1.5f);
        if (r != 0) return ctx.fail("DSP opcode %d gave %d, expected 0", op, static_cast<int>(r));
        // Opcodes 8 and 12 are called with odd arguments just to see that the module survives
        // them; their results are not looked at.
        rig.dspDispatch(dspOpcodeEight, rng.below(10) - 2, 0, nullptr, 0.0f);
        rig.dspDispatch(dspOpcodeTwelve, static_cast<int32_t>(rng.word()),
                        static_cast<int32_t>(rng.word()), nullptr, 0.0f);
      } else if (what == 3) {
        constexpr int32_t opcodes[] = {-1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 100, INT_MIN};
        const int32_t op = opcodes[rng.below(14)];
        const intptr_t r = rig.guiDispatch(op, rng.below(12) - 2, static_cast<int32_t>(rng.word()),
                                           nullptr, 0.25f);
        if (r != 0) return ctx.fail("GUI opcode %d gave %d, expected 0", op, static_cast<int>(r));
        // Opcode 10 is kept out of the list above because it may answer 0 or 1, not 0 alone.
        const intptr_t ten = rig.guiDispatch(guiOpcodeTen, 0, 0, nullptr, 0.0f);
        if (ten != 0 && ten != 1) return ctx.fail("GUI opcode 10 gave %d", static_cast<int>(ten));
      } else {
        rig.userSet(rng.below(9) - 1, rng.word());
      }
    }
    // Tested once after all six steps, so a failure names the round but not the step that wrote
    // out of bounds.
    if (!rig.guardsIntact()) return ctx.fail("a guard cell was written in round %d", round + 1);
    // Without a callback the module cannot tell the host; otherwise it must.
    if (options.dspCallback && rig.dsp() != nullptr && rig.knownProcess != rig.dsp()->process)
      return ctx.fail("the process entry changed without hostProcessChanged");
    // Close in either order.
    if (rng.chance(50)) {
      rig.closeGui();
      rig.closeDsp();
    } else {
      rig.closeDsp();
      rig.closeGui();
    }
  }
  return true;
}

}  // namespace semvalidate
