// Rendering two sources through a voltage module, block by block, to an audio
// file: one module instance per channel, streamed from the inputs to the
// output, so that memory stays the same whatever the length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "Sources.h"
#include "host/FloatMode.h"
#include "host/Instance.h"
#include "host/PluginLibrary.h"

namespace semhost {

// The limits of a render, checked before it starts.
inline constexpr int32_t kMaxRate = 768000;
inline constexpr double kMaxSeconds = 24.0 * 3600.0;
inline constexpr int32_t kMaxBlock = 65536;
inline constexpr double kMaxPlotMs = 10000.0;

// A signal source: a generator (Sources.h), or an audio file read a block at
// a time.
struct Source {
  std::string text;  // as given
  Generator generator;                // when there is no file
  std::shared_ptr<AudioReader> file;
  bool streaming() const { return file != nullptr || generator.streaming(); }
  int32_t channels() const { return file ? file->channels() : 1; }
};

// Parses a generator (Sources.h) or an audio file name. Returns 0, or the
// exit code with a message in *error: 2 for a malformed generator, 1 for a
// file that cannot be read.
int parseSource(const std::string& text, Source* source, std::string* error);

// The warning that the capped module without --cap has Cap 0: silence.
std::string noCapWarning();
// The warning that a module did not hand the caller's floating-point mode
// back, a fault of the module which its results may show; empty when the
// instance saw none.
std::string modeFaultWarning(const Instance& instance);

struct RenderSettings {
  int32_t formula = 0;
  std::optional<uint32_t> cap;
  std::optional<int32_t> rate;     // unset: the files' rate, or 48000
  int32_t block = 256;
  std::optional<double> seconds;   // unset: the longest file input, or 1 s
  int32_t channel = 0;             // 1..: that channel of each file alone; 0: all
  std::string out;
  OutputFormat format{};
  std::string plot;
  std::optional<double> plotFrom;  // seconds; unset: where the input turns non-silent
  double plotMs = 10.0;
  const FloatMode* moduleMode = nullptr;  // every module call is made in it, when given
};

struct RenderSummary {
  std::string moduleName;
  bool hasCap = false;
  int32_t rate = 0;
  int32_t channels = 0;
  int64_t samples = 0;  // per channel
  int64_t blocks = 0;
  int32_t sleeps = 0;   // over every channel's instance
  // Output samples by class, over every channel.
  int64_t normal = 0, zero = 0, denormal = 0, infinite = 0, nan = 0;
  int64_t beyondFullScale = 0;  // finite samples above 1.0 in magnitude
  float peak = 0.0f;
  double nanosPerSample = 0.0;
  int64_t plotStart = 0, plotFrames = 0;
  // The notices and warnings of the render (an input padded or cut short,
  // Cap 0, ...), each a line, said when it succeeds.
  std::vector<std::string> notices;
};

// Returns 0 on success, or the exit code (1 file or module, 2 usage, 130
// interrupted) with a one-line message in *error, which is then all there is
// to say. Progress goes to stderr on a terminal.
int render(const PluginLibrary& library, Source& a, Source& b, const RenderSettings& settings,
           RenderSummary* summary, std::string* error);

}  // namespace semhost
