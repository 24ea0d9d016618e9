/*
 * Runs two sources, each an audio file or a generator, through a voltage module and writes the
 * module's output as audio, with a gnuplot picture of a short window on request. Arguments first
 * become sources; the render then settles rate, channels and length, refuses what does not fit,
 * and sets up one module instance per output channel. Each block is pulled once from both sources,
 * copied into every instance, run, counted into the summary and interleaved for the writer.
 * Results are exit codes: 0 for success, 1 or 2 for a refusal or failure, 130 for an interruption,
 * with the message in *error.
 */
#include "Render.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "FormulaNames.h"
#include "Help.h"
#include "ModuleKind.h"
#include "Plot.h"
#include "Values.h"
#include "host/Instance.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace semhost {

namespace {

// Renders longer than this show their progress on a terminal.
constexpr double kProgressAfterSeconds = 5.0;

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The rate is a divisor and must not be zero. 96000 frames at 48000 Hz are shown with the time
// text of 2 seconds.
std::string frames(int64_t count, int32_t rate) {
  return std::to_string(count) + " frames (" + timeText(static_cast<double>(count) / rate) + ")";
}

// "sox IN -r RATE OUT", with OUT named after IN and the rate.
std::string soxCommand(const std::string& in, int32_t rate) {
  std::filesystem::path out(in);
  // Only the file name changes and the folder stays: takes/in.wav at 48000 becomes
  // takes/in-48000.wav, so the suggested command does not write over its own input.
  out.replace_filename(out.stem().string() + "-" + std::to_string(rate) + out.extension().string());
  return "sox " + shellWord(in) + " -r " + std::to_string(rate) + " " + shellWord(out.string());
}

bool stderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// "0:42" or "1:02:03".
std::string clockTime(double seconds) {
  // Adding a half before truncating rounds to the nearest second ahead of the split into fields,
  // so 59.6 becomes 60 and prints as "1:00", not "0:60". It expects a time that is not negative.
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[40];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

// One line on stderr, rewritten in place a few times a second, cleared at the
// end so that the summary follows on a clean line.
class Progress {
 public:
  // The test is on the length of the audio, not on how long the work takes: at 48000 Hz a render
  // needs more than 240000 samples per channel to show progress.
  Progress(int64_t total, int32_t rate)
      : total_(total),
        enabled_(stderrIsTerminal() && static_cast<double>(total) > kProgressAfterSeconds * rate),
        start_(std::chrono::steady_clock::now()) {}
  ~Progress() { clear(); }

  void update(int64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call gets through because nothing is shown yet; later ones are dropped until 200
    // ms have passed, so calling this for every block costs little.
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string left;
    // Assumes that the rest runs at the average speed so far: 2 seconds for the first quarter
    // gives 6 seconds left. Very early estimates would jump about, and done must not be zero as a
    // divisor.
    if (done > 0 && elapsed > 0.2)
      left = ", " + clockTime(elapsed * static_cast<double>(total_ - done) / static_cast<double>(done)) + " left";
    char line[160];
    const int width = std::snprintf(line, sizeof line, "rendering %lld of %lld samples (%d%%)%s",
                                    static_cast<long long>(done), static_cast<long long>(total_),
                                    static_cast<int>(100 * done / total_), left.c_str());
    // The carriage return goes back over the old line, and blanks cover what a shorter text would
    // leave: after 60 columns, a text of 55 is followed by 5 spaces.
    std::fprintf(stderr, "\r%s%*s", line, std::max(0, width_ - width), "");
    std::fflush(stderr);
    // Keeps the widest line so far, which is how many columns clear() has to blank.
    width_ = std::max(width_, width);
    shown_ = true;
  }

  // Can be called repeatedly: it does nothing unless a line is showing. The render calls it before
  // reporting, and the destructor covers the early returns.
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  int64_t total_;
  bool enabled_;
  bool shown_ = false;
  int width_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

// Ctrl-C during a render stops it between blocks, so that the unfinished
// output is removed instead of left behind.
volatile std::sig_atomic_t gInterrupted = 0;
// Setting a volatile sig_atomic_t is among the few things a signal handler may do portably, so all
// cleanup is left to the render loop, which polls the flag.
extern "C" void onInterrupt(int) { gInterrupted = 1; }

// Holds the handlers for as long as it lives and puts the previous ones back. The flag is global,
// so two of these must not overlap.
class InterruptWatch {
 public:
  InterruptWatch() {
    // Reset before the handlers go in, so that an interruption of an earlier render does not stop
    // this one.
    gInterrupted = 0;
    previousInt_ = std::signal(SIGINT, onInterrupt);
    previousTerm_ = std::signal(SIGTERM, onInterrupt);
  }
  ~InterruptWatch() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }
  bool interrupted() const { return gInterrupted != 0; }

 private:
  void (*previousInt_)(int);
  void (*previousTerm_)(int);
};

// One source's samples for a block, one buffer per channel of the source.
class SourceBlock {
 public:
  // Keeps a reference to the source and a pointer to the notices, so both must outlive it. The
  // interleaved buffer is needed for files alone, as a generator writes straight into its channel.
  SourceBlock(Source& source, int32_t block, std::vector<std::string>* notices)
      : source_(source), notices_(notices), channels_(static_cast<size_t>(source.channels()), std::vector<float>(static_cast<size_t>(block))) {
    if (source.file) interleaved_.resize(static_cast<size_t>(block) * channels_.size());
  }

  // Samples pos .. pos + count; a file past its end gives zeros.
  void pull(int64_t pos, int32_t count, double rate) {
    if (!source_.file) {
      for (int32_t i = 0; i < count; ++i) {
        // The generator yields a 32-bit word that is the sample's bit pattern. Copying the bytes
        // keeps it exact, including NaN patterns, where a conversion from integer would give a
        // different value.
        const uint32_t word = source_.generator.at(pos + i, rate);
        std::memcpy(&channels_[0][static_cast<size_t>(i)], &word, sizeof word);
      }
      return;
    }
    // Files are read in sequence and pos does not seek, so calls must follow one another without
    // gaps or repeats. After the first short read the file is left alone and each later block is
    // all zeros.
    const int64_t got = ended_ ? 0 : source_.file->read(interleaved_.data(), count);
    const size_t n = channels_.size();
    for (size_t c = 0; c < n; ++c) {
      float* out = channels_[c].data();
      // Takes one channel out of the interleaved frames: with two channels, frame 3 of channel 1
      // comes from index 7.
      for (int64_t i = 0; i < got; ++i) out[i] = interleaved_[static_cast<size_t>(i) * n + c];
      std::fill(out + got, out + count, 0.0f);
    }
    // Reaching the expected end is ordinary padding and adds no notice here. With blocks of 512
    // and a file of 1000 frames, the second read gives 488, and 512 + 488 equals the expected
    // count. Stopping earlier is reported, once, because ended_ is then set.
    if (got < count && !ended_) {
      ended_ = true;
      const int64_t expected = source_.file->frames();
      if (pos + got < expected)
        notices_->push_back(source_.file->path() + ": only " + std::to_string(pos + got) + " of its " +
                            std::to_string(expected) + " frames could be read; the rest is zeros");
    }
  }
  const float* channel(size_t c) const { return channels_[c].data(); }

 private:
  Source& source_;
  std::vector<std::string>* notices_;
  std::vector<std::vector<float>> channels_;
  std::vector<float> interleaved_;
  bool ended_ = false;
};

// The frames shown in the plot: from a given start, or from the first frame
// where the lead input is not zero (when that never comes, from the start).
// The lead is the file input, A's when both are files, else A.
class PlotCapture {
 public:
  // Without a given start, main_.start stays at -1, meaning not found yet, and detection is on.
  PlotCapture(std::optional<int64_t> start, int64_t length) : length_(length), detect_(!start) {
    if (start) main_.start = *start;
  }
  // Expects frames in ascending order, one call each. While detecting, the first length_ frames
  // are also kept as a fallback, since the lead may stay zero. With a length of 480 and a lead
  // that first moves at frame 1000, main_ gets frames 1000 to 1479 and fallback_ holds 0 to 479. A
  // NaN lead counts as not zero, a negative zero as zero.
  void take(int64_t n, float a, float b, float c, float lead) {
    if (detect_) {
      if (main_.start < 0 && lead != 0.0f) main_.start = n;
      if (n < length_) fallback_.add(a, b, c);
    }
    if (main_.start >= 0 && n >= main_.start && static_cast<int64_t>(main_.c.size()) < length_)
      main_.add(a, b, c);
  }
  // Lets the render stop feeding frames. It stays false while the lead is still zero, even with
  // the fallback complete, so the search goes on to the end.
  bool full() const { return main_.start >= 0 && static_cast<int64_t>(main_.c.size()) >= length_; }
  // The fallback's start is never set, so it is reported as 0. The window can be shorter than
  // length_ when the render ends first. Rate and texts are left for the caller to fill in.
  PlotWindow window() const {
    const Window& w = main_.start >= 0 ? main_ : fallback_;
    PlotWindow out;
    out.start = w.start < 0 ? 0 : w.start;
    out.a = w.a;
    out.b = w.b;
    out.c = w.c;
    return out;
  }

 private:
  struct Window {
    int64_t start = -1;
    std::vector<float> a, b, c;
    void add(float va, float vb, float vc) {
      a.push_back(va);
      b.push_back(vb);
      c.push_back(vc);
    }
  };
  int64_t length_;
  bool detect_;
  Window main_, fallback_;
};

// "a WAV file", "an AIFF file".
std::string aFile(const char* format) {
  return std::string(format[0] == 'A' ? "an " : "a ") + format + " file";
}

}  // namespace

std::string noCapWarning() {
  return "warning: no --cap: Cap is 0 V, which silences the output (Cap is in volts; 10 V is full scale)";
}

// An empty result means no fault was seen, which render() relies on to find the first instance
// with something to report.
std::string modeFaultWarning(const Instance& in) {
  if (in.modeViolations() == 0) return {};
  return "warning: the module did not keep the caller's floating-point mode: " + in.firstModeViolation();
}

// Generator syntax is tried first, so text that parses as one is never opened as a file. Returns 0
// when the source is ready, 2 for a malformed generator and 1 for a file that could not be opened.
int parseSource(const std::string& text, Source* s, std::string* error) {
  s->text = text;
  switch (parseGenerator(text, &s->generator, error)) {
    case GeneratorParse::Parsed: return 0;
    case GeneratorParse::Malformed: return 2;
    case GeneratorParse::NotAGenerator: break;
  }
  // The hint below recognises a missing file by the last 14 characters of the reader's message, ":
  // no such file"; rewording that message would silently drop the hint.
  s->file = AudioReader::open(text, error);
  if (s->file) return 0;
  // A mistyped generator reads as a file name that is not there.
  if (text.find(':') != std::string::npos && error->size() > 14 &&
      error->compare(error->size() - 14, 14, ": no such file") == 0)
    *error += ", and no generator: a source is an audio file or " + std::string(generatorSyntax());
  return 1;
}

// Counters in *sum are added to and notices appended, never reset, so the caller should pass a
// fresh summary. Checks run from cheap to costly, and the output is not created until the
// settings, the names and the module have been accepted.
int render(const PluginLibrary& library, Source& a, Source& b, const RenderSettings& st,
           RenderSummary* sum, std::string* error) {
  auto fail = [&](int code, const std::string& message) {
    *error = message;
    return code;
  };
  std::vector<const Source*> files;
  for (const Source* s : {&a, &b})
    if (s->file) files.push_back(s);

  // The rate: the files', which must agree with each other and with --rate.
  if (files.size() == 2 && files[0]->file->rate() != files[1]->file->rate())
    return fail(1, "sample rate mismatch: " + a.text + " runs at " + std::to_string(a.file->rate()) +
                       " Hz, " + b.text + " at " + std::to_string(b.file->rate()) +
                       " Hz; resample one, e.g. " + soxCommand(b.text, a.file->rate()));
  // 48000 Hz holds only when there is neither a file nor --rate; with files, the loop replaces it
  // by their common rate.
  int32_t rate = st.rate.value_or(48000);
  for (const Source* s : files) {
    const int32_t fileRate = s->file->rate();
    if (st.rate && fileRate != *st.rate)
      return fail(1, "sample rate mismatch: " + s->text + " runs at " + std::to_string(fileRate) +
                         " Hz, not " + std::to_string(*st.rate) + " Hz; leave out --rate, or resample: " +
                         soxCommand(s->text, *st.rate));
    if (fileRate < 1 || fileRate > kMaxRate)
      return fail(1, s->text + ": runs at " + std::to_string(fileRate) + " Hz; render takes 1 Hz to " +
                         std::to_string(kMaxRate) + " Hz");
    rate = fileRate;
  }

  // Channels: equal counts pair up, a mono input goes to every channel;
  // --channel N takes channel N of each file that has more than one.
  int32_t channels = std::max(a.channels(), b.channels());
  // Zero means that no channel was chosen. --channel 1 is accepted when every input is mono, while
  // --channel 2 then has nothing to select and is refused.
  if (st.channel > 0) {
    bool any = false;
    for (const Source* s : files) {
      if (s->channels() == 1) continue;
      any = true;
      if (st.channel > s->channels())
        return fail(2, "--channel " + std::to_string(st.channel) + ": " + s->text + " has " +
                           std::to_string(s->channels()) + " channels");
    }
    if (!any && st.channel > 1)
      return fail(2, "--channel " + std::to_string(st.channel) + ": no input has more than one channel");
    channels = 1;
  } else if (a.channels() != b.channels() && a.channels() != 1 && b.channels() != 1) {
    return fail(2, a.text + " has " + std::to_string(a.channels()) + " channels and " + b.text + " " +
                       std::to_string(b.channels()) +
                       ": the counts must be equal, or one input mono; or render one channel with --channel N");
  }
  // Maps an output channel to a zero-based source channel. A mono source always gives 0; --channel
  // 2 gives 1 for a stereo file; otherwise channels match one to one.
  auto sourceChannel = [&](const Source& s, int32_t out) {
    if (s.channels() == 1) return 0;
    return st.channel > 0 ? st.channel - 1 : out;
  };

  // The length: --seconds, else the longest file, else one second.
  int64_t longest = 0;
  const Source* longestFile = nullptr;
  for (const Source* s : files) {
    if (s->file->frames() <= 0) return fail(1, s->text + ": the file holds no samples (0 frames)");
    if (s->file->frames() > longest) {
      longest = s->file->frames();
      longestFile = s;
    }
  }
  // Counts frames per channel, not samples over all channels; as many frames as the rate make the
  // default of one second.
  int64_t total = rate;
  if (st.seconds) {
    // Rounded to the nearest frame: 0.5 s at 44100 Hz is 22050 frames, while 0.00001 s at 48000 Hz
    // is 0.48, rounds to 0 and is refused.
    total = std::llround(*st.seconds * rate);
    if (total < 1) return fail(2, "--seconds " + number(*st.seconds) + " is less than one sample at " +
                                      std::to_string(rate) + " Hz");
  } else if (!files.empty()) {
    if (static_cast<double>(longest) > kMaxSeconds * rate)
      return fail(1, longestFile->text + ": longer than 24 hours, the longest render; render a part with --seconds");
    total = longest;
  }
  // Four bytes per sample: 10 seconds of stereo at 48000 Hz make 3840000 bytes. The 64-bit product
  // matters because long renders pass what 32 bits hold. A limit of 0 in the format means no
  // limit.
  const uint64_t dataBytes = static_cast<uint64_t>(total) * static_cast<uint64_t>(channels) * 4;
  if (st.format.maxDataBytes != 0 && dataBytes > st.format.maxDataBytes) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s: %s holds at most %.2f GiB of samples, and this render makes %.2f GiB; "
                  "use .w64 or .caf",
                  st.out.c_str(), aFile(st.format.name).c_str(), static_cast<double>(st.format.maxDataBytes) / (1u << 30),
                  static_cast<double>(dataBytes) / (1u << 30));
    return fail(2, text);
  }

  // The plot window, checked before any work.
  const int64_t plotLength = std::max<int64_t>(1, std::llround(st.plotMs * rate / 1000.0));
  std::optional<int64_t> plotFrom;
  if (!st.plot.empty()) {
    if (st.plotFrom) {
      plotFrom = std::llround(*st.plotFrom * rate);
      // Frames run from 0 to total - 1, so a start equal to total is already outside.
      if (*plotFrom >= total)
        return fail(2, "--plot-from " + number(*st.plotFrom) + " s is past the end of the render (" +
                           frames(total, rate) + ")");
    }
    // Asked now, so that a long render is not finished only to fail for want of gnuplot.
    if (!gnuplotFound()) return fail(1, gnuplotMissing());
  }
  // The outputs are written after the render: their names must take them first.
  if (!canCreateBeside(st.out, error)) return 1;
  if (!st.plot.empty() && !canCreateBeside(st.plot, error)) return 1;

  // One instance per channel, each set up as a host sets up a module.
  InstanceOptions options;
  options.sampleRate = static_cast<float>(rate);
  options.blockSize = st.block;
  // The loop copies up to st.block samples into each pin's buffer, so the capacity must not be
  // smaller than the block.
  options.bufferCapacity = st.block;
  options.floatMode = st.moduleMode;
  std::vector<std::unique_ptr<Instance>> instances;
  ModuleKind kind;
  for (int32_t ch = 0; ch < channels; ++ch) {
    auto in = std::make_unique<Instance>(library, options);
    if (!in->created()) return fail(1, library.path() + ": the module could not be created");
    // The trace would grow with every block.
    in->setTracing(false);
    // All instances come from the same library, so the first one's classification, with its pin
    // numbers, serves for all of them.
    if (ch == 0) {
      kind = classify(*in);
      if (kind.family != Family::Voltage)
        return fail(1, library.path() + ": render works on voltage modules; this is a " +
                           familyName(kind.family) + " module (use eval or table)");
      if (st.cap && kind.cap < 0) return fail(2, "--cap applies only to a module with a Cap pin");
    }
    // The formula goes in through its GUI pin and due events are delivered before Cap is set and
    // before any block runs.
    in->open();
    in->initialiseGui(false);
    in->setGuiPinInt(kind.formula, st.formula);
    in->deliverDueEvents();
    if (st.cap) in->setInput(kind.cap, *st.cap);
    instances.push_back(std::move(in));
  }
  const ModuleProperties props = library.properties();
  sum->moduleName = props.name ? props.name : library.path();
  sum->hasCap = kind.cap >= 0;
  sum->rate = rate;
  sum->channels = channels;
  sum->samples = total;

  // The same list is handed to the source blocks, which may add to it during the loop.
  auto& notices = sum->notices;
  if (kind.cap >= 0 && !st.cap) notices.push_back(noCapWarning());
  for (const Source* s : files)
    if (s->file->claimedFrames() > 0)
      notices.push_back(s->text + " is cut short: its header gives " + frames(s->file->claimedFrames(), rate) +
                        ", the file holds " + frames(s->file->frames(), rate));
  for (const Source* s : files)
    if (s->file->frames() < total)
      notices.push_back(s->text + " is " + frames(s->file->frames(), rate) + " long; padded with " +
                        frames(total - s->file->frames(), rate) + " of zeros");

  // Watched from before the output exists, so that no interruption leaves it.
  InterruptWatch interrupt;
  // Declared after the interrupt watch and so destroyed before it: on an early return the handlers
  // are still in place while the writer is torn down.
  auto writer = AudioWriter::create(st.out, st.format, channels, rate, error);
  if (!writer) return 1;

  // Statuses are addressed by the pin's DSP index, whereas buffers are addressed by the pin number
  // itself.
  const int32_t dspA = instances[0]->pins()[static_cast<size_t>(kind.a)].dspIndex;
  const int32_t dspB = instances[0]->pins()[static_cast<size_t>(kind.b)].dspIndex;
  SourceBlock blockA(a, st.block, &notices), blockB(b, st.block, &notices);
  std::vector<float> out(static_cast<size_t>(st.block) * static_cast<size_t>(channels));
  PlotCapture capture(plotFrom, plotLength);
  const bool leadIsB = !a.file && b.file;
  const bool plotting = !st.plot.empty();
  Progress progress(total, rate);
  std::chrono::nanoseconds spent{0};
  for (int64_t pos = 0; pos < total; pos += st.block) {
    // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
    const auto count = static_cast<int32_t>(std::min<int64_t>(st.block, total - pos));
    // Pulled once per block, outside the channel loop, because reading moves a file forward; all
    // instances then share the same samples.
    blockA.pull(pos, count, rate);
    blockB.pull(pos, count, rate);
    for (int32_t ch = 0; ch < channels; ++ch) {
      Instance& in = *instances[static_cast<size_t>(ch)];
      std::copy_n(blockA.channel(static_cast<size_t>(sourceChannel(a, ch))), count, in.buffer(kind.a));
      std::copy_n(blockB.channel(static_cast<size_t>(sourceChannel(b, ch))), count, in.buffer(kind.b));
      // The first block is in place before the statuses: a held input is
      // read from the buffer at the moment its status arrives.
      if (pos == 0) {
        in.deliverStatus(dspA, a.streaming() ? statusStreaming : statusChanged);
        in.deliverStatus(dspB, b.streaming() ? statusStreaming : statusChanged);
      }
      // Only the module's own run is timed, leaving out file access, copying and statistics.
      const auto t0 = std::chrono::steady_clock::now();
      in.runBlock(count);
      spent += std::chrono::steady_clock::now() - t0;
      in.clearOutputs();
      const float* c = in.buffer(kind.c);
      for (int32_t i = 0; i < count; ++i) {
        const float v = c[i];
        out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] = v;
        // For infinite and NaN samples, continue moves on to the next sample, so they are counted
        // but never reach the peak or the full-scale count; the other classes break out of the
        // switch and do.
        switch (classifyFloat(std::bit_cast<uint32_t>(v))) {
          case FloatClass::Normal: ++sum->normal; break;
          case FloatClass::Zero: ++sum->zero; break;
          case FloatClass::Denormal: ++sum->denormal; break;
          case FloatClass::Infinite: ++sum->infinite; continue;
          case FloatClass::NaN: ++sum->nan; continue;
        }
        const float magnitude = std::fabs(v);
        sum->peak = std::max(sum->peak, magnitude);
        // A magnitude of exactly 1.0 is still within full scale.
        if (magnitude > 1.0f) ++sum->beyondFullScale;
      }
      // The plot shows the first output channel alone, and feeding stops once the window is full.
      if (ch == 0 && plotting && !capture.full()) {
        const float* va = in.buffer(kind.a);
        const float* vb = in.buffer(kind.b);
        for (int32_t i = 0; i < count; ++i)
          capture.take(pos + i, va[i], vb[i], c[i], leadIsB ? vb[i] : va[i]);
      }
    }
    if (!writer->write(out.data(), count, error)) return 1;
    ++sum->blocks;
    progress.update(pos + count);
    // Checked after each block, the last one included, so an interruption there still discards the
    // render. 130 is the shell's customary code for Ctrl-C, and SIGTERM gets it here too.
    if (interrupt.interrupted()) {
      progress.clear();
      return fail(130, "interrupted; " + st.out + " not written");
    }
  }
  progress.clear();
  for (const auto& in : instances) sum->sleeps += in->sleepRequests();
  // One warning, from the first channel's instance that saw a fault.
  for (const auto& in : instances)
    if (const std::string warning = modeFaultWarning(*in); !warning.empty()) {
      notices.push_back(warning);
      break;
    }
  // Averaged over every channel's samples: 96 ms for 48000 stereo frames is 1000 ns per sample.
  sum->nanosPerSample = static_cast<double>(spent.count()) / (static_cast<double>(total) * channels);
  // Finishing the audio is separate from giving it its name, so a plot that fails to draw below
  // still ends the run with the audio uncommitted.
  if (!writer->complete(error)) return 1;

  std::unique_ptr<DrawnPlot> picture;
  if (plotting) {
    PlotWindow window = capture.window();
    window.rate = rate;
    window.title = sum->moduleName + ": formula " + formulaSummary(st.formula);
    if (sum->hasCap) {
      // Without --cap the title shows the value for 0, in line with the warning given earlier.
      const CapValue cap = capValue(st.cap.value_or(0u));
      char text[80];
      std::snprintf(text, sizeof text, ", Cap %.9g V (%.9g in sample units)", static_cast<double>(cap.volts),
                    static_cast<double>(cap.samples));
      window.title += text;
    }
    window.inputs = "A = " + a.text + ", B = " + b.text;
    // With several outputs the plot is of the first; with --channel the number shown is the one
    // the user chose.
    if (channels > 1) window.inputs += ", channel 1 of " + std::to_string(channels);
    else if (st.channel > 0) window.inputs += ", channel " + std::to_string(st.channel);
    sum->plotStart = window.start;
    sum->plotFrames = static_cast<int64_t>(window.c.size());
    std::string notice;
    picture = drawPlot(st.plot, window, &notice, error);
    if (!picture) return 1;
    if (!notice.empty()) notices.push_back(notice);
  }
  // The outputs take their names last, the audio first: a run that fails
  // before leaves no new file, and the files of those names as they were.
  if (!writer->commit(error)) return 1;
  if (picture && !picture->commit(error)) return 1;
  return 0;
}

}  // namespace semhost
