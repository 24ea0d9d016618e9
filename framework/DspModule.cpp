/*
 * Turns the host's opcodes and events into virtual calls on a module, and the module's requests
 * into callback calls that carry its record. Opening builds the pin array from the host's count
 * and the module's own descriptions; status events then reach a pin only if it was initialised
 * there. The current process routine is held both in the host record and in the process
 * descriptor, and the two have to change together. Closing deletes the object, so nothing may use
 * it or its record afterwards.
 */
#include "DspModule.h"

#include <cstring>
#include <new>

namespace {

// Answer of opcode 13, shared by every object of the library; the host reads it
// right after the call, one call at a time.
ProcessInfo processInfo;

// More DSP pins than any module could use: a host count above this is treated
// like an allocation that failed, so a bogus count costs nothing.
constexpr int32_t kMaxDspPins = 1 << 16;

}  // namespace

// ---------------------------------------------------------------- DspPin

void DspPin::init(DspModule* owner, int32_t dspIndex, int32_t type, void* variable) noexcept {
  module = owner;
  index = dspIndex;
  datatype = type;
  valuePtr = variable;
  status = 0;
  // A variable supplied by the module takes the place of storage for every type, so a voltage pin
  // that has one does not ask the host for a buffer here.
  if (variable != nullptr) {
    storage = 0;
    return;
  }
  switch (type) {
    case List:
      // Only the low 16 bits are cleared: 0x12345678 would become 0x12340000. The Bool case does
      // the same with the low 8 bits.
      storage &= ~static_cast<uintptr_t>(0xFFFF);
      break;
    case Bool:
      storage &= ~static_cast<uintptr_t>(0xFF);
      break;
    case Float:
    case Int:
      storage = 0;
      break;
    case Voltage:
      // storage holds the buffer's address, not a sample, so valuePtr becomes a pointer to a
      // pointer and streamBits dereferences it before indexing.
      storage = static_cast<uintptr_t>(
          owner->callHost(hostGetPinBuffer, dspIndex, 0, nullptr, 0.0f));
      break;
    default:
      // Any other type without a variable keeps a null valuePtr.
      return;
  }
  valuePtr = &storage;
}

void DspPin::deliver(int32_t newStatus) noexcept {
  // Stored before the call so that onPinUpdate can read it from the pin. Afterwards only
  // statusChanged falls back to statusStatic; another status stays until the next event.
  status = newStatus;
  module->onPinUpdate(*this);
  if (newStatus == statusChanged) status = statusStatic;
}

intptr_t DspPin::sendStatus(int32_t time, int32_t newStatus) noexcept {
  // The time travels as a plain integer in the pointer argument; it is not an address.
  return module->callHost(hostPinStatusChange, index, newStatus,
                          reinterpret_cast<void*>(static_cast<intptr_t>(time)), 0.0f);
}

uint32_t DspPin::streamBits() noexcept {
  const float* buffer = valuePtr ? *static_cast<float* const*>(valuePtr) : nullptr;
  if (buffer == nullptr) return 0u;
  const auto start = static_cast<int32_t>(module->callHost(hostGetBufferStartClock, index, 0, nullptr, 0.0f));
  const int32_t now = module->sampleClock();
  // A clock outside the block (before the buffer's start, or a block size on)
  // is a host fault: read nothing rather than past the buffer.
  const auto offset = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
  // The unsigned subtraction stays right when the clock wraps: start 0x7FFFFFF0 and now 0x80000010
  // give 32. With a block size of 1024, offset 1023 is the last one read.
  if (offset < 0 || offset >= module->getBlockSize()) return 0u;
  uint32_t bits;
  std::memcpy(&bits, buffer + offset, sizeof bits);
  return bits;
}

// ---------------------------------------------------------------- DspModule

DspModule::DspModule(HostCallback hostCallback, intptr_t hostData) noexcept
    : callback(hostCallback), pins(nullptr), pinArraySize(0), livePins(0) {
  std::memset(&record, 0, sizeof record);
  record.magic = SEM_DSP_MAGIC;
  record.version = SEM_RECORD_VERSION;
  record.hostData = hostData;
  // dispatcherEntry casts this void* straight back to DspModule*, so it must be stored as exactly
  // that type.
  record.object = this;
  record.dispatcher = &DspModule::dispatcherEntry;
  record.eventEntry = &DspModule::eventEntryPoint;
  record.process = &DspModule::idleProcess;
  // Matches record.process, so that setProcess compares its first request with what is really
  // installed.
  processDescriptor = ProcessDescriptor{&DspModule::idleProcess, 0, 0, 0};
  sampleRate = 44100.0f;
  blockSize = 1024;
}

DspModule::~DspModule() { releasePins(); }

void DspModule::releasePins() noexcept {
  if (pins == nullptr) return;
  // The pins were built by placement new in raw memory, so each destructor is run by hand. The
  // bound is pinArraySize, not livePins, because open constructs every entry, even those it never
  // initialises.
  for (int32_t i = 0; i < pinArraySize; ++i) pins[i].~DspPin();
  ::operator delete(static_cast<void*>(pins));
  // The reset makes a second call harmless and lets findPin answer null until open has built a new
  // array.
  pins = nullptr;
  pinArraySize = 0;
  livePins = 0;
}

void DspModule::onPinUpdate(DspPin&) noexcept {}

void DspModule::handleEvent(const DspEvent* event) noexcept {
  if (event == nullptr) return;
  switch (event->kind) {
    // For this kind, extra holds the pin index and value the new status.
    case eventPinStatus:
      // A pin index the host never had a pin for is ignored.
      if (DspPin* pin = findPin(static_cast<int32_t>(event->extra))) pin->deliver(event->value);
      break;
    case eventKindTwo:
      // The low 16 bits of value2 are read as signed, so 0xFFFF arrives as -1.
      onEventKindTwo(event->time, event->value, static_cast<int16_t>(event->value2 & 0xFFFF));
      break;
    case eventDeferredCall:
      // extra holds the function address that postDeferredCall put there.
      if (event->extra != 0) reinterpret_cast<DeferredHandler>(event->extra)(this);
      break;
    default:
      break;
  }
}

intptr_t DspModule::dspDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                               float opt) noexcept {
  switch (static_cast<uint32_t>(opcode)) {
    case dspOpen:
      open();
      return 0;
    case dspClose:
      // onClose runs while the derived object is still whole. The delete requires an object made
      // with new, and after it only a constant is returned.
      onClose();
      delete this;
      return 1;
    case dspSetSampleRate:
      setSampleRate(opt);
      return 0;
    case dspSetBlockSize:
      setBlockSize(value);
      return 0;
    case dspDescribePin: {
      // A host that asks without a record still learns whether the pin
      // exists (so a host counting pins this way counts them right), and
      // nothing is written: the module describes into a record of ours.
      // Modules' describePin therefore never sees a null pointer.
      if (ptr != nullptr) return describePin(index, static_cast<PinDescription*>(ptr)) ? 1 : 0;
      PinDescription scratch;
      std::memset(&scratch, 0, sizeof scratch);
      return describePin(index, &scratch) ? 1 : 0;
    }
    case dspOpcodeEight:
      onOpcodeEight();
      // index serves as a count here; zero or a negative one stops after the first hook.
      if (index > 0) onOpcodeEightCount(index);
      return 0;
    case dspOpcodeTwelve:
      onOpcodeTwelve(value, index, ptr);
      return 0;
    case dspGetProcessInfo:
      processInfo.reserved = 0;
      // Points into this object, so the answer holds only while the module lives, and a later
      // setProcess shows through it.
      processInfo.entries = &processDescriptor;
      processInfo.count = 1;
      processInfo.entrySize = static_cast<int32_t>(sizeof(ProcessDescriptor));
      return reinterpret_cast<intptr_t>(&processInfo);
    default:
      return 0;
  }
}

void DspModule::open() noexcept {
  // A second open starts from scratch instead of leaking the first array.
  releasePins();

  int32_t n = 0;
  if (callback != nullptr) n = static_cast<int32_t>(callHost(hostGetPinCount, 0, 0, nullptr, 0.0f));
  if (n > 0 && n <= kMaxDspPins) {
    void* memory = ::operator new(sizeof(DspPin) * static_cast<size_t>(n), std::nothrow);
    if (memory != nullptr) {
      pins = static_cast<DspPin*>(memory);
      // Every entry is constructed now, whether or not it gets initialised, because releasePins
      // destroys them all.
      for (int32_t k = 0; k < n; ++k) new (&pins[k]) DspPin();
      pinArraySize = n;
    }
  }
  // Without an array no pin may be initialised: the walk below still asks the
  // descriptions, as a module expects, but against a count of 0.
  if (pins == nullptr) n = 0;

  PinDescription description;
  std::memset(&description, 0, sizeof description);
  // j counts descriptions and i counts DSP pins. A GUI-only description advances j alone: with
  // GUI-only, DSP and GUI-to-DSP in that order, descriptions 1 and 2 become pins 0 and 1.
  int32_t j = 0;
  int32_t i = 0;
  bool more = describePin(j, &description);
  while (more && i < n) {
    if ((description.flags & FlagGui) == 0 || (description.flags & FlagGuiToDsp) != 0) {
      pins[i].init(this, i, description.datatype, description.valuePtr);
      ++i;
    }
    // Cleared each time so that a field one description leaves unset does not inherit the previous
    // one's value.
    std::memset(&description, 0, sizeof description);
    ++j;
    more = describePin(j, &description);
  }

  std::memset(&description, 0, sizeof description);
  // j has already moved on, so j - 1 is the description the loop handled last, whichever condition
  // ended it.
  describePin(j - 1, &description);
  const bool guiOnly =
      (description.flags & FlagGui) != 0 && (description.flags & FlagGuiToDsp) == 0;
  if (!guiOnly && (description.flags & FlagAutoDuplicate) != 0) {
    // The host's surplus pins repeat the last description: with 3 DSP pins described and a host
    // count of 5, pins 3 and 4 are copies. They get no module variable, so each copy has storage
    // of its own instead of sharing one.
    for (; i < n; ++i) pins[i].init(this, i, description.datatype, nullptr);
  }
  // Set last, so findPin rejects every index while init is still calling the host. Entries beyond
  // it have a null module, which deliver would dereference.
  livePins = i;
}

void DspModule::onClose() noexcept {}
void DspModule::spareHook(int32_t, int32_t) noexcept {}
void DspModule::setSampleRate(float rate) noexcept { sampleRate = rate; }
void DspModule::setBlockSize(int32_t size) noexcept { blockSize = size; }
float DspModule::getSampleRate() noexcept { return sampleRate; }
int32_t DspModule::getBlockSize() noexcept { return blockSize; }
bool DspModule::describePin(int32_t, PinDescription*) noexcept { return false; }
bool DspModule::spareQueryA(int32_t) noexcept { return false; }
bool DspModule::spareQueryB(int32_t) noexcept { return false; }
void DspModule::onOpcodeEight() noexcept {}
void DspModule::onOpcodeEightCount(int32_t) noexcept {}
void DspModule::onEventKindTwo(int32_t, int32_t, int16_t) noexcept {}
void DspModule::onOpcodeTwelve(int32_t, int32_t, void*) noexcept {}

intptr_t DspModule::callHost(int32_t opcode, int32_t index, int32_t value, void* ptr,
                            float opt) noexcept {
  if (callback == nullptr) return 0;
  return callback(&record, opcode, index, value, ptr, opt);
}

int32_t DspModule::sampleClock() noexcept {
  return static_cast<int32_t>(callHost(hostGetSampleClock, 0, 0, nullptr, 0.0f));
}

int32_t DspModule::setProcess(ProcessRoutine entry, int32_t word1, int32_t word2,
                              int32_t word3) noexcept {
  // Two null entries count as equal whatever their words are.
  if (entry == processDescriptor.entry &&
      (entry == nullptr || (word1 == processDescriptor.word1 &&
                            word2 == processDescriptor.word2 &&
                            word3 == processDescriptor.word3)))
    return 0;
  // Both copies are updated before the host is told, so a host that looks during the notification
  // finds the new routine.
  processDescriptor = ProcessDescriptor{entry, word1, word2, word3};
  record.process = entry;
  if (callback != nullptr) callHost(hostProcessChanged, 0, 0, nullptr, 0.0f);
  return 1;
}

DspPin* DspModule::findPin(int32_t index) noexcept {
  if (pins == nullptr || index < 0 || index >= livePins) return nullptr;
  return &pins[index];
}

intptr_t DspModule::postEvent(int32_t time, int32_t kind, int32_t value, int32_t value2,
                             intptr_t extra) noexcept {
  // The event lives on this stack frame, so its address is valid only during the call.
  DspEvent event{time, kind, value, value2, extra, nullptr};
  return callHost(hostQueueEvent, 0, 0, &event, 0.0f);
}

intptr_t DspModule::postDeferredCall(int32_t time, DeferredHandler handler) noexcept {
  return postEvent(time, eventDeferredCall, 0, 0, reinterpret_cast<intptr_t>(handler));
}

void SEM_CALL DspModule::idleProcess(void*, int32_t, int32_t) {}

void SEM_CALL DspModule::sleepProcess(void* object, int32_t, int32_t) {
  fromObject(object)->callHost(hostSleep, 0, 0, nullptr, 0.0f);
}

intptr_t SEM_CALL DspModule::dispatcherEntry(DspHostRecord* record, int32_t opcode,
                                            int32_t index, int32_t value, void* ptr,
                                            float opt) {
  // The host passes the record here, while the event and process entries receive the object
  // itself.
  return static_cast<DspModule*>(record->object)->dspDispatch(opcode, index, value, ptr, opt);
}

void SEM_CALL DspModule::eventEntryPoint(void* object, DspEvent* event) {
  fromObject(object)->handleEvent(event);
}
