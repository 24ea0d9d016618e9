/*
 * Drives one module instance through the host core and a reference model of it in step, and stops
 * at the first difference. A step calls the module, gives the model the same input, then compares
 * host calls, buffers, variables or GUI logs. The mirrors expected_, vars_ and status_ hold what
 * the host supplied, so the model's answer does not rest on what the module wrote. dspOpen must
 * come before events and process calls, which otherwise pass without doing anything. The first
 * failure stays in failure_, and sane() then turns down later steps that reach it.
 */
#include "Session.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/gui_record.h"
#include "framework/host_callback.h"
#include "framework/pin_description.h"
#include "host/AllocCounter.h"

namespace semconf {

using semhost::GuiPinStore;
using semhost::kGuardCells;
using semref::Family;

// The model's GUI object reads and writes through the model's pin store.
class Session::ModelPins final : public semref::GuiPins {
 public:
  // Reads pass through the store as well as writes, because compareGui matches the sequence of
  // both against the module's.
  explicit ModelPins(GuiPinStore& store) : store_(store) {}
  uint32_t get(int32_t index) override { return store_.objectReads(index); }
  void set(int32_t index, uint32_t word) override { store_.objectWrites(index, word); }

 private:
  GuiPinStore& store_;
};

Session::Session(GetModulePropertiesFn getProperties, MakeModuleFn make, semref::Kind kind,
                 const SessionOptions& options)
    : getProperties_(getProperties),
      make_(make),
      kind_(kind),
      family_(semref::familyOf(kind)),
      options_(options),
      volts_(semref::voltsPins(kind)),
      voltsModel_(kind),
      valueModel_(kind),
      guiModel_(kind),
      core_(make, options.host) {
  // Room set aside now lets usual failure lines and the few announcements of one evaluation be
  // stored later without the vectors and strings growing.
  failure_.reserve(512);
  announcements_.reserve(4);
  if (getProperties_ != nullptr) {
    ModuleProperties props;
    std::memset(&props, 0, sizeof props);
    // The name is copied as text so that libraryCalls can later check that index 0 still gives the
    // same one.
    if (getProperties_(0, &props) == 1 && props.name != nullptr) name_ = props.name;
  }
  // The model's store gets the same notification setting and log capacity as the host's, so that
  // both logs can match call for call. It keeps a pointer to this session, which is one reason a
  // session cannot be copied.
  modelStore_.setup(options.host.notify, &Session::notifyModel, this, options.host.logCapacity);
  // The model's pins start as the host's do.
  for (int32_t j = 0; j < semhost::kMaxPins; ++j) modelStore_.prime(j, core_.guiStore().value(j));
  // The hook sits on the module's store only. flushToDsp therefore passes on what happened on the
  // module's side, not what the model computed.
  if (options_.carryToDsp) {
    core_.guiStore().hook = &Session::carry;
    core_.guiStore().hookContext = this;
  }
  // Each shadow copy starts as the host's buffer with its guard cells on both sides. Element i of
  // a pin's buffer is at index kGuardCells + i of its copy, and negative i reaches the front
  // guard.
  expected_.resize(static_cast<size_t>(core_.bufferCount()));
  for (int32_t d = 0; d < core_.bufferCount(); ++d) {
    const uint32_t* b = core_.buffer(d);
    expected_[static_cast<size_t>(d)].assign(b - kGuardCells,
                                             b + options.host.capacity + kGuardCells);
  }
  // These take the place of A, B and C for the model when the module was handed no buffer for one
  // of them.
  zeros_.assign(static_cast<size_t>(options.host.capacity), 0u);
  scratchOut_.assign(static_cast<size_t>(options.host.capacity), 0u);
  // The host starts every input variable at its default value, 0.
  for (int32_t j = 0; j < core_.pinCount(); ++j) {
    const semhost::HostPin& p = core_.pin(j);
    // Output variables belong to the module, so only DSP inputs are set.
    if (p.dspIndex < 0 || p.d.direction != pinInput) continue;
    // The store goes through storeVariable, not straight to the core, so that vars_ and the
    // voltage model start from the same zeros.
    if (p.d.datatype == Int || p.d.datatype == Float) storeVariable(j, 0u, 4);
    if (p.d.datatype == Bool) storeVariable(j, 0u, 1);
  }
}

bool keepFirstFailure(std::string* first, const char* format, va_list args) {
  // A later failure is often a result of the first, so it is dropped and the earlier text stays.
  if (!first->empty()) return false;
  // vsnprintf cuts a longer message to 1023 characters and still ends it with a terminator.
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  *first = line;
  return false;
}

// The constant false lets a check record its reason and leave in one statement, as in return
// fail(...).
bool Session::fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keepFirstFailure(&failure_, format, args);
  va_end(args);
  return false;
}

// Runs f (calls into the module); with checkAllocations, nothing in it may
// allocate or free.
template <class F>
bool Session::watched(const char* what, F f) {
  // Without the option f still runs; only the counting is left out.
  if (!options_.checkAllocations) {
    f();
    return true;
  }
  semhost::AllocCounts counts;
  {
    // The inner block ends the armed scope before the counts are read. The message built by fail,
    // which may allocate itself, is then not counted against the module.
    const semhost::ArmedScope armed(&counts);
    f();
  }
  if (counts.allocations != 0 || counts.frees != 0)
    return fail("%llu allocations and %llu frees inside %s",
                static_cast<unsigned long long>(counts.allocations),
                static_cast<unsigned long long>(counts.frees), what);
  return true;
}

bool Session::sane() {
  // An earlier failure makes this false without a new message, so a caller that goes on stepping
  // cannot turn a failed session into a passing one.
  if (failed()) return false;
  const semhost::ModeWatch* w = core_.modeWatch();
  if (w != nullptr && w->faulted) return fail("%s", w->describe().c_str());
  DspHostRecord* dsp = core_.dsp();
  // Only a host with a callback can be told of a new process routine, so the comparison is left
  // out without one. There, process() takes the entry from the record itself.
  if (dsp != nullptr && options_.host.dspCallback && core_.knownProcess != dsp->process)
    return fail("the record's process entry changed without hostProcessChanged");
  if (core_.queuedEvents != 0) return fail("the module queued an event with hostQueueEvent");
  if (core_.unknownDspCalls != 0) return fail("the module made a DSP host call no host answers");
  // An overflowed log no longer holds every call, so comparing it with the model's would prove
  // nothing.
  if (core_.statusOverflow() || core_.guiStore().logOverflow())
    return fail("the module flooded the host with calls");
  return true;
}

// ------------------------------------------------------------------ setup

bool Session::made() {
  DspHostRecord* d = core_.dsp();
  GuiHostRecord* g = core_.gui();
  if (d == nullptr || g == nullptr) return fail("makeModule(0, 1 or 2) returned null");
  // The host core passes its own address as host data, and both records must carry it back
  // unchanged.
  const auto self = reinterpret_cast<intptr_t>(&core_);
  if (d->magic != SEM_DSP_MAGIC || d->version != SEM_RECORD_VERSION || d->hostData != self ||
      d->object == nullptr || d->reserved16 != 0)
    return fail("the DSP record is not filled as made");
  if (g->magic != SEM_GUI_MAGIC || g->version != 1 || g->hostData != self || g->object == nullptr)
    return fail("the GUI record is not filled as made");
  // The count is compared here; names, types and flags are compared one pin at a time by
  // describeCheck.
  const auto rows = static_cast<int32_t>(semref::pinTable(kind_).size());
  if (core_.pinCount() != rows) return fail("%d pins described, expected %d", core_.pinCount(), rows);
  return sane();
}

// ------------------------------------------------------------------ DSP side

bool Session::dspOpcode(int32_t opcode, int32_t index, int32_t value, uint32_t optBits) {
  // With no DSP record the step passes and is not counted in the statistics.
  if (core_.dsp() == nullptr) return true;
  const int32_t callsBefore = core_.dspHostCalls;
  const float opt = std::bit_cast<float>(optBits);
  uint8_t scratch[64] = {};
  ++stats_.dspOpcodes;
  switch (opcode) {
    case dspOpen: {
      // Cleared first, so that any status found below was sent during this open.
      core_.clearStatuses();
      // Open builds the pin array: the one DSP call that may allocate.
      if (core_.dspDispatch(dspOpen, index, value, scratch, opt) != 0)
        return fail("open returned non-zero");
      // The module's reported count is limited to the described pins: with 3 described, a report
      // of 5 gives 3 and a report of -1 gives 0. Without a callback no count can arrive, so live_
      // is 0 and every later event must be ignored.
      live_ = options_.host.dspCallback ? std::clamp(core_.reportedPinCount(), 0,
                                                     core_.describedDspPins())
                                        : 0;
      std::fill(status_, status_ + semhost::kMaxPins, 0);
      // The model is opened with the last size sent, or 1024 if none was, just as the module takes
      // its own at open.
      if (family_ == Family::Voltage) voltsModel_.open(blockSize_);
      if (family_ == Family::Value) valueModel_.open();
      sleepTracked_ = true;
      if (core_.statusCount() != 0) return fail("open announced a pin status");
      break;
    }
    // Not run through watched, since close is allowed to free memory.
    case dspClose:
      if (core_.dspDispatch(dspClose, index, value, scratch, opt) != 1)
        return fail("close did not return 1");
      return sane();
    case dspSetBlockSize: {
      intptr_t result = 0;
      if (!watched("a DSP opcode",
                   [&] { result = core_.dspDispatch(opcode, index, value, scratch, opt); }))
        return false;
      if (result != 0) return fail("opcode 3 returned %ld", static_cast<long>(result));
      blockSize_ = value;
      // The module's new size and the model's old one may now lead to different sleep requests.
      // process() stops comparing them until the next open, while samples are still compared.
      if (core_.isOpen()) sleepTracked_ = false;  // the model takes the size at open
      if (core_.dspHostCalls != callsBefore) return fail("opcode 3 called the host");
      break;
    }
    case dspDescribePin:
      if (!describeCheck(index)) return false;
      break;
    case dspGetProcessInfo:
      if (!processInfoCheck(index, value)) return false;
      break;
    default: {
      // Opcodes without a case of their own share one contract: answer 0, make no host call,
      // allocate nothing and leave the process entry alone.
      const ProcessRoutine before = core_.dsp()->process;
      intptr_t result = 0;
      if (!watched("a DSP opcode",
                   [&] { result = core_.dspDispatch(opcode, index, value, scratch, opt); }))
        return false;
      if (result != 0)
        return fail("DSP opcode %d gave %ld, expected 0", opcode, static_cast<long>(result));
      if (core_.dspHostCalls != callsBefore) return fail("DSP opcode %d called the host", opcode);
      if (core_.dsp() != nullptr && core_.dsp()->process != before)
        return fail("DSP opcode %d changed the process entry", opcode);
      break;
    }
  }
  return sane();
}

bool Session::open(float rate, int32_t blockSize, bool sendBlock) {
  // Rate and block size go first because they are taken up at open. Without sendBlock, blockSize_
  // keeps its earlier value, and the model opens with that.
  if (!dspOpcode(dspSetSampleRate, 0, 0, std::bit_cast<uint32_t>(rate))) return false;
  if (sendBlock && !dspOpcode(dspSetBlockSize, 0, blockSize, 0)) return false;
  return dspOpcode(dspOpen, 0, 0, 0);
}

bool Session::describeCheck(int32_t index) {
  PinDescription d;
  // The record is filled with a pattern and copied, so that a write to a field the module must
  // leave alone shows up as a difference.
  std::memset(&d, 0x5A, sizeof d);
  const PinDescription before = d;
  const int32_t callsBefore = core_.dspHostCalls;
  intptr_t result = 0;
  if (!watched("a DSP opcode",
               [&] { result = core_.dspDispatch(dspDescribePin, index, 0, &d, 0.0f); }))
    return false;
  if (core_.dspHostCalls != callsBefore) return fail("describePin called the host");
  const std::vector<semref::PinRow> rows = semref::pinTable(kind_);
  if (index < 0 || index >= static_cast<int32_t>(rows.size())) {
    if (result != 0) return fail("describePin(%d) is true past the pins", index);
    // Past the last pin, or below 0, the whole record must stay as it was, not just the answer be
    // 0.
    if (std::memcmp(&d, &before, sizeof d) != 0)
      return fail("describePin(%d) wrote into the record", index);
    return true;
  }
  const semref::PinRow& row = rows[static_cast<size_t>(index)];
  if (result != 1) return fail("describePin(%d) gave %ld", index, static_cast<long>(result));
  if (d.name == nullptr || std::strcmp(d.name, row.name) != 0)
    return fail("describePin(%d): name \"%s\", expected \"%s\"", index, d.name ? d.name : "(null)",
                row.name);
  if (d.direction != row.direction || d.datatype != row.datatype)
    return fail("describePin(%d): direction %d datatype %d, expected %d %d", index, d.direction,
                d.datatype, row.direction, row.datatype);
  // A row without flags leaves the caller's word: not compared.
  if (row.flags != 0 && d.flags != row.flags)
    return fail("describePin(%d): flags 0x%X, expected 0x%X", index, d.flags, row.flags);
  // Checked against the fill pattern, not against 0: the module must not even clear this word.
  if (d.reserved != before.reserved) return fail("describePin(%d) wrote the reserved word", index);
  return true;
}

bool Session::processInfoCheck(int32_t index, int32_t value) {
  const int32_t callsBefore = core_.dspHostCalls;
  intptr_t result = 0;
  if (!watched("a DSP opcode", [&] {
        result = core_.dspDispatch(dspGetProcessInfo, index, value, nullptr, 0.0f);
      }))
    return false;
  if (core_.dspHostCalls != callsBefore) return fail("opcode 13 called the host");
  // The dispatcher returns an address as an integer, so it must be tested for null before any
  // field is read.
  const auto* info = reinterpret_cast<const ProcessInfo*>(result);
  if (info == nullptr) return fail("opcode 13 gave null");
  // 16 bytes on the 32-bit targets; the size of the record here.
  if (info->count != 1 || info->entrySize != static_cast<int32_t>(sizeof(ProcessDescriptor)) ||
      info->reserved != 0 || info->entries == nullptr)
    return fail("ProcessInfo: count %d, entry size %d, reserved %d", info->count, info->entrySize,
                info->reserved);
  const ProcessDescriptor& pd = info->entries[0];
  // The entry is compared with the record's current routine, so the answer has to follow when the
  // module switches routines.
  if (pd.entry != core_.dsp()->process || pd.word1 != 0 || pd.word2 != 0 || pd.word3 != 0)
    return fail("ProcessInfo's descriptor is not the asking object's process routine with three "
                "0 words");
  return true;
}

void Session::writeVariable(int32_t descIndex, uint32_t word) {
  // A size of 0 or less means there is nothing to write by datatype, and the mirror then stays as
  // it is too.
  const int32_t bytes = core_.variableBytes(descIndex);
  if (bytes > 0) storeVariable(descIndex, word, bytes);
}

void Session::storeVariable(int32_t descIndex, uint32_t word, int32_t bytes) {
  // Without a variable to write, the mirror must not change either, or the model would see a value
  // the module never had.
  if (!core_.described(descIndex) || core_.pin(descIndex).d.valuePtr == nullptr) return;
  core_.storeVariable(descIndex, word, bytes);
  // One byte gives 0xFF and two give 0xFFFF. Four is a case apart because shifting a 32-bit value
  // by 32 is undefined.
  const uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
  uint32_t& mirror = vars_[descIndex];
  // A short store keeps the upper bytes. With 0x11223344 held, storing 2 bytes of 0xAABBCCDD
  // leaves 0x1122CCDD.
  mirror = (mirror & ~mask) | (word & mask);
  if (family_ != Family::Voltage) return;
  const semhost::HostPin& p = core_.pin(descIndex);
  // The model gets the merged word, not the argument, since after a short store the module reads
  // the old upper bytes as well.
  if (p.guiToDsp()) voltsModel_.setFormulaVariable(static_cast<int32_t>(mirror));
  // A negative cap index means this kind has no such pin.
  if (volts_.cap >= 0 && p.dspIndex == volts_.cap) voltsModel_.setCapVariable(mirror);
}

bool Session::handed(int32_t dspPin) const {
  // Described hands over every pin, Counted only those below the count the module reported, and
  // any other setting none.
  switch (options_.host.handover) {
    case semhost::BufferHandover::Described: return true;
    case semhost::BufferHandover::Counted: return dspPin < core_.reportedPinCount();
    default: return false;
  }
}

// What a voltage input's current sample is for the module: the host's buffer
// at the clock's place in it. A clock outside the block the module was told
// about, or a pin without a buffer, reads as 0.
uint32_t Session::currentSample(int32_t dspPin) const {
  if (dspPin >= live_ || !handed(dspPin)) return 0u;
  // Subtracting as unsigned lets the clock wrap without signed overflow: a clock of -2147483648
  // and a start of 2147483647 give offset 1.
  const auto offset = static_cast<int32_t>(static_cast<uint32_t>(core_.clock) -
                                           static_cast<uint32_t>(core_.bufferStart));
  // The block size told to the module may exceed the buffer, so the offset is limited by the real
  // capacity before the shadow copy is read.
  if (offset >= options_.host.capacity) return 0u;
  return semref::heldSample(expected_[static_cast<size_t>(dspPin)].data() + kGuardCells, offset,
                            blockSize_);
}

bool Session::event(int32_t pin, int32_t status, int32_t value2) {
  if (!core_.isOpen() || core_.dsp() == nullptr) return true;
  const int32_t callsBefore = core_.dspHostCalls;
  core_.clearStatuses();
  // Only the value family has its C followed as a variable; its word is taken before the event so
  // that an ignored event can be shown to have left it alone.
  const int32_t descC = family_ == Family::Value ? core_.descOfDsp(3) : -1;
  const uint32_t cBefore = core_.variableWord(descC);
  if (!watched("the event entry", [&] { core_.event(eventPinStatus, pin, status, value2); }))
    return false;
  if (!sane()) return false;
  const int32_t sent = static_cast<int32_t>(core_.statusCount());
  // Announced indices are checked before anything else, so even an event that should have been
  // ignored is reported by the pin it wrongly named.
  for (int32_t k = 0; k < sent; ++k)
    if (core_.statuses()[k].dspIndex < 0 || core_.statuses()[k].dspIndex >= live_)
      return fail("a status %d for DSP pin %d made the module announce pin %d, which it lacks",
                  status, pin, core_.statuses()[k].dspIndex);
  // This return also protects status_, which is indexed by pin below.
  if (pin < 0 || pin >= live_) {
    ++stats_.ignoredEvents;
    if (core_.dspHostCalls != callsBefore || core_.variableWord(descC) != cBefore)
      return fail("a status %d for DSP pin %d (the module has %d) was not ignored", status, pin,
                  live_);
    return true;
  }
  // Stored before the model selects, because the selection must already see the new status.
  status_[pin] = status;
  const int32_t now = core_.clock;
  if (family_ == Family::Voltage) {
    // An input the module did not build counts as status 0.
    const int32_t sA = volts_.a < live_ ? status_[volts_.a] : 0;
    const int32_t sB = volts_.b < live_ ? status_[volts_.b] : 0;
    ++stats_.selections;
    const int32_t cStatus =
        voltsModel_.select(sA, sB, currentSample(volts_.a), currentSample(volts_.b));
    // Every accepted event must announce C exactly once if the module has it, even when its status
    // is the same as before.
    const int32_t expected = volts_.c < live_ ? 1 : 0;
    if (sent != expected)
      return fail("a status %d for DSP pin %d made the module send %d statuses, expected %d for C",
                  status, pin, sent, expected);
    stats_.announcements += sent;
    if (expected == 1) {
      const semhost::StatusCall& got = core_.statuses()[0];
      if (got.dspIndex != volts_.c || got.status != cStatus || got.time != now)
        return fail("after a status %d for DSP pin %d the module sent (pin %d, status %d, time %d), "
                    "expected (pin %d, status %d, time %d)",
                    status, pin, got.dspIndex, got.status, got.time, volts_.c, cStatus, now);
    }
  } else if (family_ == Family::Value) {
    ++stats_.evaluations;
    std::vector<semref::Announcement>& want = announcements_;  // at most two, reserved
    want.clear();
    // The inputs come from the mirror of what the host stored, looked up by description index
    // because DSP pins are numbered separately.
    const uint32_t c =
        valueModel_.evaluate(static_cast<int32_t>(vars_[core_.descOfDsp(0)]),
                             vars_[core_.descOfDsp(1)], vars_[core_.descOfDsp(2)], now,
                             3 < live_, &want);
    if (sent != static_cast<int32_t>(want.size()))
      return fail("a status %d for DSP pin %d made the module send %d statuses, expected %d",
                  status, pin, sent, static_cast<int>(want.size()));
    stats_.announcements += sent;
    for (int32_t k = 0; k < sent; ++k) {
      const semhost::StatusCall& got = core_.statuses()[k];
      const semref::Announcement& w = want[static_cast<size_t>(k)];
      // Each announcement is matched with the word recorded for that call, since C may change
      // between two of them. The check after the loop covers only its final word.
      if (got.dspIndex != 3 || got.status != statusChanged || got.time != w.time ||
          got.word != w.word)
        return fail("announcement %d of C after a status for DSP pin %d: (pin %d, status %d, "
                    "time %d, C 0x%08X), expected (pin 3, status 1, time %d, C 0x%08X)",
                    k + 1, pin, got.dspIndex, got.status, got.time, got.word, w.time, w.word);
    }
    const uint32_t held = core_.variableWord(descC);
    if (held != c) return fail("C holds 0x%08X after the evaluation, expected 0x%08X", held, c);
  } else {
    return fail("a GUI-only module has a DSP pin %d", pin);
  }
  // A change holds for one event only. After A reports statusChanged, a later event for B finds A
  // as statusStatic.
  if (status == statusChanged) status_[pin] = statusStatic;
  return true;
}

bool Session::otherEvent(int32_t kind, int32_t pin, int32_t status, int32_t value2) {
  if (!core_.isOpen() || core_.dsp() == nullptr) return true;
  const int32_t callsBefore = core_.dspHostCalls;
  // Unlike a pin status, these events must not even switch the process routine, so the entry is
  // compared as well.
  const ProcessRoutine before = core_.dsp()->process;
  const int32_t descC = family_ == Family::Value ? core_.descOfDsp(3) : -1;
  const uint32_t cBefore = core_.variableWord(descC);
  if (!watched("the event entry", [&] { core_.event(kind, pin, status, value2); })) return false;
  ++stats_.ignoredEvents;
  if (core_.dspHostCalls != callsBefore || core_.dsp()->process != before ||
      core_.variableWord(descC) != cBefore)
    return fail("an event of kind %d for DSP pin %d was not ignored", kind, pin);
  return sane();
}

void Session::setSamples(int32_t dspPin, int32_t offset, const uint32_t* words, int32_t count) {
  uint32_t* real = core_.buffer(dspPin);
  if (real == nullptr || offset < 0) return;
  // Words past the end are dropped: with a capacity of 64 and offset 60, a count of 10 becomes 4.
  // An offset beyond the capacity gives a negative count and writes nothing.
  count = std::min(count, options_.host.capacity - offset);
  if (count <= 0) return;
  std::memcpy(real + offset, words, sizeof(uint32_t) * static_cast<size_t>(count));
  // The shadow copy needs the same words; otherwise compareBuffers would take the host's own input
  // for a module write.
  std::memcpy(expected_[static_cast<size_t>(dspPin)].data() + kGuardCells + offset, words,
              sizeof(uint32_t) * static_cast<size_t>(count));
}

bool Session::process(int32_t offset, int32_t frames, const char* note) {
  if (!core_.isOpen() || core_.dsp() == nullptr) return true;
  // Buffers are handed over before the counters are read, so host calls counted below come from
  // the process routine alone.
  core_.handBuffers();
  const int32_t callsBefore = core_.dspHostCalls;
  const int32_t sleepsBefore = core_.sleepRequests;
  core_.clearStatuses();
  // Without a callback the host never hears of a new routine: it reads the
  // record's entry itself.
  if (!options_.host.dspCallback) core_.knownProcess = core_.dsp()->process;
  if (!watched("the process routine", [&] { core_.process(offset, frames); })) return false;
  const int32_t sleeps = core_.sleepRequests - sleepsBefore;
  const int32_t calls = core_.dspHostCalls - callsBefore;
  ++stats_.processCalls;
  stats_.sleeps += sleeps;
  if (core_.statusCount() != 0) return fail("a process call sent a pin status");
  // Sleep requests are the only host calls a process routine may make, so both counts must be
  // equal.
  if (calls != sleeps)
    return fail("a process call made %d host calls besides %d sleep requests", calls - sleeps,
                sleeps);
  if (!sane()) return false;
  if (family_ != Family::Voltage) {
    // Outside the voltage family there are no samples to compute, and each process call must ask
    // for sleep exactly once if there is a callback.
    const int32_t want = options_.host.dspCallback ? 1 : 0;
    if (sleeps != want)
      return fail("a process call made %d sleep requests, expected %d", sleeps, want);
    return true;
  }
  bool mustSleep;
  const int32_t a = volts_.a, b = volts_.b, c = volts_.c;
  if (handed(a) && handed(b) && handed(c)) {
    // The model writes its C straight into the shadow copy, which makes that copy the expected
    // result for compareBuffers. The range from offset for frames must fit the capacity.
    mustSleep = voltsModel_.process(expected_[static_cast<size_t>(a)].data() + kGuardCells,
                                    expected_[static_cast<size_t>(b)].data() + kGuardCells,
                                    expected_[static_cast<size_t>(c)].data() + kGuardCells,
                                    offset, frames);
    if (frames > 0) stats_.samplesChecked += frames;
  } else {
    // The model still runs without buffers, so that its state and its sleep decision keep pace
    // with the module's. Its output goes to scratchOut_, and the shadow copies stay unchanged, as
    // the real buffers must.
    mustSleep = voltsModel_.process(zeros_.data(), zeros_.data(), scratchOut_.data(), offset,
                                    frames);
  }
  if (!compareBuffers(offset, frames, note)) return false;
  if (options_.host.dspCallback && sleepTracked_ && sleeps != (mustSleep ? 1 : 0))
    return fail("a process call of %d frames made %d sleep requests, expected %d", frames, sleeps,
                mustSleep ? 1 : 0);
  return true;
}

bool Session::compareBuffers(int32_t offset, int32_t frames, const char* note) {
  const int32_t capacity = options_.host.capacity;
  // C comes first, so a wrong output is reported ahead of a modified input. Only voltage modules
  // get here, as the three indices have meaning for them alone.
  for (const int32_t d : {volts_.c, volts_.a, volts_.b}) {
    const uint32_t* got = core_.buffer(d) - kGuardCells;
    const uint32_t* want = expected_[static_cast<size_t>(d)].data();
    const size_t cells = static_cast<size_t>(capacity + 2 * kGuardCells);
    // Words are compared bit for bit, so a different NaN pattern or a negative zero counts as a
    // difference.
    if (std::memcmp(got, want, sizeof(uint32_t) * cells) == 0) continue;
    // The search needs no bound because memcmp has just found a difference.
    size_t k = 0;
    while (got[k] == want[k]) ++k;
    // Index 0 of the copy is cell -kGuardCells, so negative cells lie in the front guard and cells
    // from capacity on in the back one.
    const int32_t i = static_cast<int32_t>(k) - kGuardCells;
    if (i < 0 || i >= capacity)
      return fail("a process call of %d frames at offset %d wrote a guard cell (cell %d of DSP "
                  "pin %d)",
                  frames, offset, i, d);
    if (d != volts_.c)
      return fail("a process call of %d frames at offset %d modified an input buffer (DSP pin "
                  "%d, cell %d)",
                  frames, offset, d, i);
    // Offset 16 with 32 frames covers cells 16 to 47. A difference at 48 is a write beyond the
    // block, not a wrong sample.
    const bool inside = i >= offset && i < offset + frames;
    return fail("C[%d] is 0x%08X, expected 0x%08X (%s the block at offset %d of %d frames%s%s)", i,
                got[k], want[k], inside ? "inside" : "outside", offset, frames,
                note != nullptr ? "; " : "", note != nullptr ? note : "");
  }
  return true;
}

// ------------------------------------------------------------------ GUI side

void Session::notifyModel(void* self, int32_t index) {
  static_cast<Session*>(self)->modelNotified(index);
}

void Session::modelNotified(int32_t index) {
  // A closed GUI object no longer reacts to pins, so later changes reach the model's store but not
  // the model.
  if (modelClosed_) return;
  modelStore_.call([&] {
    ModelPins pins(modelStore_);
    guiModel_.pinChanged(pins, index);
    return 0;
  });
}

void Session::carry(void* self, GuiPinStore&, int32_t index, uint32_t word, bool) {
  auto* s = static_cast<Session*>(self);
  // The flag telling who wrote is ignored: any write the hook reports on a GUI-to-DSP pin is
  // carried.
  if (!s->core_.described(index) || !s->core_.pin(index).guiToDsp()) return;
  // This can run inside a watched module call, so a fixed array is used instead of a growing one.
  // Values beyond kMaxCarried are not kept.
  if (s->toDspCount_ < kMaxCarried) s->toDsp_[s->toDspCount_++] = Carried{index, word};
}

bool Session::guiOpcode(int32_t opcode, int32_t index, int32_t value, uint32_t optBits) {
  if (core_.gui() == nullptr) return true;
  uint8_t scratch[64] = {};
  intptr_t result = 0;
  const auto call = [&] {
    result = core_.guiDispatch(opcode, index, value, scratch, std::bit_cast<float>(optBits));
  };
  // Close deletes the object: the one GUI call that may free.
  if (opcode == guiClose) {
    call();
  } else if (!watched("the GUI object", call)) {
    return false;
  }
  char when[64];
  switch (opcode) {
    case guiInitialise:
      if (!modelClosed_) {
        modelStore_.call([&] {
          ModelPins pins(modelStore_);
          // Only an index of exactly 1 keeps the values; any other number is a plain initialise.
          guiModel_.initialise(pins, index == 1);
          return 0;
        });
      }
      std::snprintf(when, sizeof when, index == 1 ? "initialise keeping values" : "initialise");
      break;
    case guiPinChanged:
      modelNotified(index);
      std::snprintf(when, sizeof when, "after a notification for pin %d", index);
      break;
    case guiClose:
      // Set once and never cleared: the model takes no further initialise or notification in this
      // session.
      modelClosed_ = true;
      std::snprintf(when, sizeof when, "close");
      break;
    default:
      std::snprintf(when, sizeof when, "GUI opcode %d", opcode);
      break;
  }
  // Close answers 1 and every other GUI opcode 0, unknown ones included.
  const intptr_t want = opcode == guiClose ? 1 : 0;
  if (result != want)
    return fail("GUI opcode %d gave %ld, expected %ld", opcode, static_cast<long>(result),
                static_cast<long>(want));
  return compareGui(when);
}

bool Session::userWrite(int32_t index, uint32_t word) {
  if (core_.gui() == nullptr) return true;
  if (!watched("the GUI object", [&] { core_.userSet(index, word); })) return false;
  // The model's store gets the same change after the module has finished, and compareGui then
  // compares the two complete logs.
  modelStore_.userSet(index, word);
  char when[64];
  std::snprintf(when, sizeof when, "after pin %d was set to 0x%08X", index, word);
  return compareGui(when);
}

void Session::prime(int32_t index, uint32_t word) {
  core_.guiStore().prime(index, word);
  modelStore_.prime(index, word);
}

bool Session::flushToDsp() {
  const int32_t count = toDspCount_;
  // Emptied before the loop, so a failure halfway leaves no old values for the next flush.
  toDspCount_ = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (core_.dsp() == nullptr) return true;
    // All four bytes are stored whatever the datatype. Values go out in the order written, each
    // with its own event, so two writes to one pin are not merged.
    storeVariable(toDsp_[k].descIndex, toDsp_[k].word, 4);
    if (core_.isOpen() &&
        !event(core_.pin(toDsp_[k].descIndex).dspIndex, statusChanged, 0))
      return false;
  }
  return true;
}

bool Session::compareGui(const char* when) {
  if (!sane()) return false;
  const GuiPinStore& got = core_.guiStore();
  const GuiPinStore& want = modelStore_;
  // The shared part is compared before the lengths, so the message names the first call that
  // differs and not just a wrong total.
  const size_t n = std::min(got.callCount(), want.callCount());
  auto name = [](int32_t opcode) {
    return opcode == hostGetPinValue ? "read" : opcode == hostSetPinValue ? "write" : "call";
  };
  for (size_t k = 0; k < n; ++k) {
    const semhost::GuiCall& g = got.calls()[k];
    const semhost::GuiCall& w = want.calls()[k];
    if (!(g == w))
      return fail("%s: GUI call %d was a %s of pin %d (0x%08X, opcode %d), expected a %s of pin "
                  "%d (0x%08X, opcode %d)",
                  when, static_cast<int>(k + 1), name(g.opcode), g.index, g.word, g.opcode,
                  name(w.opcode), w.index, w.word, w.opcode);
  }
  if (got.callCount() != want.callCount())
    return fail("%s: %d GUI pin reads and writes, expected %d", when,
                static_cast<int>(got.callCount()), static_cast<int>(want.callCount()));
  // Values are compared as well as calls, which catches a pin changed by some way other than a
  // logged call.
  for (int32_t i = 0; i < semhost::kMaxPins; ++i)
    if (got.value(i) != want.value(i))
      return fail("%s: GUI pin %d holds 0x%08X, expected 0x%08X", when, i, got.value(i),
                  want.value(i));
  stats_.guiCalls += static_cast<long>(got.callCount());
  if (got.callCount() != 0) stats_.lastGuiWord = got.calls()[got.callCount() - 1].word;
  // Logs are cleared only after a match, so each comparison covers the calls since the last one
  // that passed.
  core_.guiStore().clearLog();
  modelStore_.clearLog();
  return true;
}

// ------------------------------------------------------------------ exports

bool Session::libraryCalls(int32_t index, int32_t type) {
  ModuleProperties props;
  // The pattern makes untouched fields recognisable, both the host's own words and, for other
  // indices, the texts.
  std::memset(&props, 0xA5, sizeof props);
  const ModuleProperties before = props;
  const int32_t result = core_.intoModule("getModuleProperties", "index", index,
                                          [&] { return getProperties_(index, &props); });
  // The version must be filled in for any index, even one that names no module.
  if (props.interfaceVersion != SEM_INTERFACE_VERSION)
    return fail("interface version %d for index %d, expected %d", props.interfaceVersion, index,
                SEM_INTERFACE_VERSION);
  if (props.hostField12 != before.hostField12 || props.hostField16 != before.hostField16)
    return fail("getModuleProperties(%d) wrote the host's words at +12 or +16", index);
  if (index == 0) {
    // Name and identifier must be the same pointer, not just equal texts, while name_ is compared
    // by content with what the constructor read.
    if (result != 1 || props.name != props.identifier || props.name == nullptr ||
        props.about == nullptr || name_ != props.name)
      return fail("getModuleProperties(0) did not fill the texts");
  } else if (result != 0 ||
             std::memcmp(&props, &before, offsetof(ModuleProperties, hostField12)) != 0) {
    // Fields before hostField12 must still hold the pattern, apart from the check that the answer
    // is 0.
    return fail("getModuleProperties(%d) gave %d or wrote a text", index, result);
  }
  // The properties have been checked by now; only makeModule is left out, since this pair would
  // build a real object that nobody here owns.
  if (index == 0 && (type == objectTypeDsp || type == objectTypeGui)) return sane();
  void* made = core_.intoModule("makeModule", "object type", type, [&] {
    return make_(index, type, &semhost::HostCore::callback, 0);
  });
  if (made != nullptr) return fail("makeModule(%d, %d) made an object", index, type);
  return sane();
}

}  // namespace semconf
