// What the page, its audio worklet and the command-line runner call in a
// module's WebAssembly program (web/site/js/wasm-host.mjs loads it). The
// program is one module library linked with the host core and semhost's
// command layer, compiled from the same sources as the native tools: a page
// drives the module through the host's Instance, semhost's Evaluator and its
// generators (Sources.h), and semhost's own command line serves the runner
// and the page's render and trace.
//
// Everything runs on the thread that calls, one call at a time. Texts handed
// back live until the next call that returns one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/Instance.h"
#include "host/PluginLibrary.h"
#include "tools/semhost/Evaluator.h"
#include "tools/semhost/ModuleKind.h"
#include "tools/semhost/Sources.h"
#include "tools/semhost/AudioFiles.h"
#include "tools/semhost/Values.h"

#define SEM_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

int semhostMain(int argc, char** argv);  // tools/semhost/main.cpp, renamed in this build

namespace semweb {
// The file name of the library linked into this program (WebEntry.cpp).
const char* linkLibrary();
}

namespace {

using namespace semhost;

std::string gText;  // the last text handed out
std::unique_ptr<PluginLibrary> gLibrary;

// Why the program stopped before semhost's main returned, for the JavaScript
// host's one line; "" where it gave no reason. Exceptions do not unwind in
// this build (a throw stops the program), so semhost's own last resort in its
// main never sees a failed allocation: operator new's handler names it here.
const char* gStopReason = "";
[[noreturn]] void outOfMemory() {
  gStopReason = "out of memory";
  std::abort();
}

// A pin type by its name (Int, Float, Bool, Voltage, List); Int for any other.
int32_t datatypeNamed(const char* name) {
  for (int32_t t : {List, Bool, Voltage, Float, Int})
    if (std::strcmp(name, datatypeName(t)) == 0) return t;
  return Int;
}

const char* handOut(std::string text) {
  gText = std::move(text);
  return gText.c_str();
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out += esc;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// ---- the value and GUI-only views: one instance for C, one for the table.
std::unique_ptr<Evaluator> gEvaluator, gTableEvaluator;
uint32_t gTable[64];

// ---- live audio: one voltage instance driven a render quantum at a time.
struct LiveSource {
  Generator generator;           // unless a file plays
  bool file = false;
  std::vector<float> samples;    // a file's first channel, played in a loop
  int64_t position = 0;          // the next sample's index
  bool statusDue = true;         // the source changed: its status goes out
};

struct Live {
  std::unique_ptr<Instance> instance;
  ModuleKind kind;
  int32_t rate = 48000;
  int32_t quantum = 128;
  int32_t dspA = -1, dspB = -1;
  LiveSource a, b;
  // Samples of C by class since the last read: normal, zero, denormal,
  // infinite, NaN.
  double counts[5] = {};
};
std::unique_ptr<Live> gLive;

void fill(LiveSource& s, float* out, int32_t frames, int32_t rate) {
  if (!s.file) {
    for (int32_t i = 0; i < frames; ++i) {
      const uint32_t word = s.generator.at(s.position + i, rate);
      std::memcpy(out + i, &word, 4);
    }
  } else if (s.samples.empty()) {
    std::fill(out, out + frames, 0.0f);
  } else {
    const auto n = static_cast<int64_t>(s.samples.size());
    for (int32_t i = 0; i < frames; ++i) out[i] = s.samples[static_cast<size_t>((s.position + i) % n)];
  }
  s.position += frames;
}

}  // namespace

// The library's file name; links it on the first call.
SEM_WEB_EXPORT const char* webStart() {
  static const char* name = semweb::linkLibrary();
  if (!gLibrary) {
    std::string error;
    gLibrary = PluginLibrary::load(name, &error);
  }
  return name;
}

SEM_WEB_EXPORT void* webAlloc(int32_t bytes) { return std::malloc(static_cast<size_t>(bytes)); }

// After the program stopped in a command: why, or "".
SEM_WEB_EXPORT const char* webStopReason() { return gStopReason; }
SEM_WEB_EXPORT void webFree(void* p) { std::free(p); }

// semhost's command line: argv[0] is the program, then a command and its
// options, as the native semhost takes them. Returns the exit code.
SEM_WEB_EXPORT int32_t webMain(int32_t argc, char** argv) {
  webStart();
  gStopReason = "";
  std::set_new_handler(outOfMemory);
  const int code = semhostMain(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

// The module as its library describes it, in JSON: properties, family, value
// type, the description indices of Formula, A, B, C and Cap, and every pin.
SEM_WEB_EXPORT const char* webModule() {
  webStart();
  if (!gLibrary) return handOut("null");
  const ModuleProperties props = gLibrary->properties();
  Instance in(*gLibrary);
  const ModuleKind kind = classify(in);
  std::string j = "{\"file\":" + jsonString(webStart());
  j += ",\"name\":" + jsonString(props.name ? props.name : "");
  j += ",\"identifier\":" + jsonString(props.identifier ? props.identifier : "");
  j += ",\"about\":" + jsonString(props.about ? props.about : "");
  j += ",\"interface\":" + std::to_string(props.interfaceVersion);
  j += ",\"family\":" + jsonString(familyName(kind.family));
  j += ",\"valueType\":" + jsonString(datatypeName(kind.valueType));
  j += ",\"formula\":" + std::to_string(kind.formula) + ",\"a\":" + std::to_string(kind.a) +
       ",\"b\":" + std::to_string(kind.b) + ",\"c\":" + std::to_string(kind.c) +
       ",\"cap\":" + std::to_string(kind.cap) + ",\"pins\":[";
  for (size_t k = 0; k < in.pins().size(); ++k) {
    const PinInfo& p = in.pins()[k];
    if (k > 0) j += ",";
    j += "{\"index\":" + std::to_string(p.descIndex) + ",\"dsp\":" + std::to_string(p.dspIndex) +
         ",\"name\":" + jsonString(p.name) + ",\"direction\":" +
         jsonString(p.direction == pinOutput ? "output" : "input") +
         ",\"datatype\":" + jsonString(datatypeName(p.datatype)) +
         ",\"flags\":" + std::to_string(p.flags) + ",\"default\":" +
         (p.hasDefault ? jsonString(p.defaultText) : "null") + ",\"list\":[";
    const auto items = p.listItems();
    for (size_t i = 0; i < items.size(); ++i) j += (i > 0 ? "," : "") + jsonString(items[i]);
    j += "]}";
  }
  return handOut(j + "]}");
}

// A value as semhost reads it for a pin type (Int, Float, Bool, Voltage by
// name): 1 with the word in *word, or 0.
SEM_WEB_EXPORT int32_t webParseValue(const char* text, const char* type, uint32_t* word) {
  const auto v = parseValue(text, datatypeNamed(type));
  if (!v) return 0;
  *word = *v;
  return 1;
}

// A word as semhost shows it for a pin type: "1 (bits 0x3F800000, normal)".
SEM_WEB_EXPORT const char* webShowValue(uint32_t word, const char* type) {
  return handOut(showValue(word, datatypeNamed(type)));
}

// Whether semhost takes text as a generator source ("sine:220:0.5", ...): ""
// when it does, else semhost's reason.
SEM_WEB_EXPORT const char* webCheckSource(const char* text) {
  Generator parsed;
  std::string error;
  switch (parseGenerator(text, &parsed, &error)) {
    case GeneratorParse::Parsed: return handOut("");
    case GeneratorParse::Malformed: return handOut(error);
    case GeneratorParse::NotAGenerator: break;
  }
  return handOut(std::string("bad source '") + text + "': use " + generatorSyntax());
}

// C for A and B under the formula, computed by the module through its events
// (value modules) or its GUI side (GUI-only modules): one instance kept
// across calls, as a patch keeps it.
SEM_WEB_EXPORT uint32_t webEvaluate(int32_t formula, uint32_t a, uint32_t b) {
  webStart();
  if (!gLibrary) return 0;
  if (!gEvaluator) gEvaluator = std::make_unique<Evaluator>(*gLibrary);
  if (!gEvaluator->ok()) return 0;
  return gEvaluator->evaluate(formula, a, b, std::nullopt);
}

// The sixteen formulas for A and B, as semhost table computes them: 16
// words, or for a Bool module the truth table, 16 x 4 bits (a, b = 00, 01,
// 10, 11).
SEM_WEB_EXPORT const uint32_t* webTable(uint32_t a, uint32_t b) {
  webStart();
  if (!gLibrary) return gTable;
  if (!gTableEvaluator) gTableEvaluator = std::make_unique<Evaluator>(*gLibrary);
  Evaluator& ev = *gTableEvaluator;
  if (!ev.ok()) return gTable;
  for (int32_t k = 0; k < 16; ++k) {
    if (ev.kind().valueType == Bool) {
      for (uint32_t x = 0; x < 4; ++x)
        gTable[k * 4 + static_cast<int32_t>(x)] = ev.evaluate(k, x >> 1, x & 1u, std::nullopt) & 1u;
    } else {
      gTable[k] = ev.evaluate(k, a, b, std::nullopt);
    }
  }
  return gTable;
}

// ---- live audio

// A voltage instance for a live stream: set up as semhost render sets one
// up, at the context's rate, one render quantum per block. 1, or 0 when the
// module is not a voltage module.
SEM_WEB_EXPORT int32_t webLiveOpen(int32_t rate, int32_t quantum) {
  webStart();
  gLive.reset();
  if (!gLibrary) return 0;
  auto live = std::make_unique<Live>();
  InstanceOptions options;
  options.sampleRate = static_cast<float>(rate);
  options.blockSize = quantum;
  options.bufferCapacity = quantum;
  live->rate = rate;
  live->quantum = quantum;
  live->instance = std::make_unique<Instance>(*gLibrary, options);
  Instance& in = *live->instance;
  if (!in.created()) return 0;
  in.setTracing(false);
  live->kind = classify(in);
  if (live->kind.family != Family::Voltage) return 0;
  in.open();
  in.initialiseGui(false);
  live->dspA = in.pins()[static_cast<size_t>(live->kind.a)].dspIndex;
  live->dspB = in.pins()[static_cast<size_t>(live->kind.b)].dspIndex;
  gLive = std::move(live);
  return 1;
}

// Source 0 (A) or 1 (B) from semhost's source syntax (sine:HZ[:AMP], ...);
// "file" takes the samples given to webLiveFile. 1, or 0 for a text semhost
// refuses (the source stays as it was).
SEM_WEB_EXPORT int32_t webLiveSource(int32_t which, const char* text) {
  if (!gLive) return 0;
  LiveSource& s = which == 0 ? gLive->a : gLive->b;
  if (std::strcmp(text, "file") == 0) {
    s.file = true;
  } else {
    Generator parsed;
    std::string error;
    if (parseGenerator(text, &parsed, &error) != GeneratorParse::Parsed) return 0;
    s.generator = parsed;
    s.file = false;
  }
  s.statusDue = true;
  return 1;
}

// Room for a file's samples for source 0 or 1 (frames floats), played in a
// loop from the start.
SEM_WEB_EXPORT float* webLiveFile(int32_t which, int32_t frames) {
  if (!gLive) return nullptr;
  LiveSource& s = which == 0 ? gLive->a : gLive->b;
  s.samples.assign(static_cast<size_t>(std::max(frames, 0)), 0.0f);
  s.position = 0;
  s.statusDue = true;
  return s.samples.data();
}

// Formula by index, carried from the GUI side as a host carries it.
SEM_WEB_EXPORT void webLiveFormula(int32_t formula) {
  if (!gLive) return;
  gLive->instance->setGuiPinInt(gLive->kind.formula, formula);
}

// Cap, in volts as a word, for the capped module.
SEM_WEB_EXPORT void webLiveCap(uint32_t word) {
  if (!gLive || gLive->kind.cap < 0) return;
  gLive->instance->setInput(gLive->kind.cap, word);
}

// One block of frames: the sources fill A and B, a changed source sends its
// status (streaming, or changed for a constant, after its block is in
// place), the host runs the block, and C's samples are counted by class.
SEM_WEB_EXPORT int32_t webLiveRun(int32_t frames) {
  if (!gLive) return 0;
  Live& live = *gLive;
  Instance& in = *live.instance;
  frames = std::clamp(frames, 0, live.quantum);
  fill(live.a, in.buffer(live.kind.a), frames, live.rate);
  fill(live.b, in.buffer(live.kind.b), frames, live.rate);
  // Queued for the block's first sample, so that the module reads a held
  // input where the block starts (the buffer's start clock is the block's
  // only once the block runs).
  for (auto [s, dsp] : {std::pair{&live.a, live.dspA}, std::pair{&live.b, live.dspB}}) {
    if (!s->statusDue) continue;
    in.queueStatus(dsp, s->file || s->generator.streaming() ? statusStreaming : statusChanged, in.clock());
    s->statusDue = false;
  }
  in.runBlock(frames);
  in.clearOutputs();
  uint32_t word;
  const float* c = in.buffer(live.kind.c);
  for (int32_t i = 0; i < frames; ++i) {
    std::memcpy(&word, c + i, 4);
    live.counts[static_cast<int32_t>(classifyFloat(word))] += 1;
  }
  return frames;
}

// The block buffers of A (0), B (1) and C (2), quantum samples each.
SEM_WEB_EXPORT float* webLiveBuffer(int32_t which) {
  if (!gLive) return nullptr;
  const ModuleKind& k = gLive->kind;
  return gLive->instance->buffer(which == 0 ? k.a : which == 1 ? k.b : k.c);
}

// The counts of C by class since the last call (normal, zero, denormal,
// infinite, NaN), then cleared.
SEM_WEB_EXPORT const double* webLiveCounts() {
  static double out[5];
  if (!gLive) return out;
  std::memcpy(out, gLive->counts, sizeof out);
  std::memset(gLive->counts, 0, sizeof gLive->counts);
  return out;
}

// An audio file as semhost's render reads it (through the same reader): its
// format in JSON, {"channels", "rate", "frames"} or {"error"}, and its first
// channel's samples, at webAudioSamples until the next call.
std::vector<float> gSamples;
SEM_WEB_EXPORT const char* webReadAudio(const char* path) {
  std::string error;
  auto reader = AudioReader::open(path, &error);
  if (!reader) return handOut("{\"error\":" + jsonString(error) + "}");
  const int32_t channels = reader->channels();
  std::vector<float> block(static_cast<size_t>(4096 * channels));
  gSamples.clear();
  int64_t got;
  while ((got = reader->read(block.data(), 4096)) > 0)
    for (int64_t i = 0; i < got; ++i) gSamples.push_back(block[static_cast<size_t>(i * channels)]);
  return handOut("{\"channels\":" + std::to_string(channels) + ",\"rate\":" +
                 std::to_string(reader->rate()) + ",\"frames\":" + std::to_string(gSamples.size()) + "}");
}
SEM_WEB_EXPORT const float* webAudioSamples() { return gSamples.data(); }

// ---- the arithmetic of this target, for the tests (framework/FloatModeGuard.h):
// word k of a few single-precision results that a flushing, non-nearest or
// non-IEEE mode would change.
SEM_WEB_EXPORT uint32_t webArithmetic(int32_t k) {
  volatile float smallest = 1.17549435e-38f;  // 2^-126
  volatile float denormal = 1.4e-44f;         // 10 x 2^-149
  volatile float one = 1.0f;
  float r = 0.0f;
  switch (k) {
    case 0: r = smallest * 0.1f; break;                 // a denormal product
    case 1: r = denormal * 10.0f; break;                // a denormal operand
    case 2: r = one + 5.96046448e-8f; break;            // 1 + 2^-24: a tie, to even
    case 3: r = one + 5.96046519e-8f; break;            // just above the tie: up
    case 4: r = -(one / 3.0f); break;                   // nearest, not toward zero
    default: break;
  }
  uint32_t w;
  std::memcpy(&w, &r, 4);
  return w;
}
