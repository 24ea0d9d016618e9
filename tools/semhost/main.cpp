// semhost: a command-line host for the module libraries. Loads a .sem file and
// shows what it is (info), evaluates it (eval, table), renders voltage modules
// to an audio file (render), and prints the exact conversation with --trace.
//
// Exit codes: 0 success, 1 a file or its data (module, audio, I/O, a failed
// check), 2 the command line (usage), 130 an interrupted render; the table is
// in Help.cpp, printed by semhost --help.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <random>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Evaluator.h"
#include "FormulaNames.h"
#include "Help.h"
#include "ModuleKind.h"
#include "Render.h"
#include "Values.h"
#include "host/FloatMode.h"
#include "host/PluginLibrary.h"
#include "validate/Validate.h"

using namespace semhost;

namespace {

constexpr const char* kVersion = "semhost 1.0.0";

// The words run accepts as the first positional argument. A new command, unless run sends it off
// early as it does validate, also needs an entry in run's allowed map, whose at() throws for a
// missing key.
const char* const kCommands[] = {"info", "eval", "table", "render", "validate"};

bool isCommand(const std::string& name) {
  return std::find(std::begin(kCommands), std::end(kCommands), name) != std::end(kCommands);
}

// Options that take a value, of any command, and those that take none.
const char* const kValued[] = {"formula", "a", "b", "cap", "rate", "block", "seconds", "channel",
                               "out", "plot", "plot-from", "plot-ms", "seed", "iterations",
                               "level", "only"};
// Decides whether run takes the next argument as the option's value. The list covers all commands
// together; run and commandValidate later refuse an option that the given command does not have.
bool takesValue(const std::string& name) {
  return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
}

// The floating-point mode the process started in, which module calls are
// made in: a host's thread as the user set it up. semhost's own arithmetic
// runs in the default mode, set at start (main).
FloatMode gCallerMode{"the mode semhost started in", kMxcsrMasks, kX87Default};

// What run gathers from the command line. The keys of options carry no dashes, and an option given
// twice keeps its last value.
struct Args {
  std::string command;
  std::string plugin;
  std::map<std::string, std::string> options;
  bool trace = false;
  bool help = false;
  bool inProcess = false;
};

// The program as it was run and the command being run, for the pointer to
// the command's help in a usage message.
std::string gProgram, gCommand;

// Returns the exit code, so that a caller can end with return usage(...). gCommand is still empty
// for an error found while run scans the arguments.
int usage(const std::string& message) {
  std::fprintf(stderr, "semhost: %s\n", message.c_str());
  std::fprintf(stderr, "for usage, run: %s\n", helpCommand(gProgram, gCommand, thisPlatform()).c_str());
  return 2;
}

// A notice or a warning, a line on stderr; nothing for an empty one.
void say(const std::string& notice) {
  if (!notice.empty()) std::fprintf(stderr, "semhost: %s\n", notice.c_str());
}

int failure(const std::string& message) {
  std::fprintf(stderr, "semhost: %s\n", message.c_str());
  return 1;
}

// Each known bit is cleared from the local copy once it is named, so whatever remains is unknown
// and follows the names in hex. No bits at all give "-".
std::string flagNames(uint32_t flags) {
  std::string s;
  auto add = [&](uint32_t bit, const char* name) {
    if (flags & bit) {
      if (!s.empty()) s += "|";
      s += name;
      flags &= ~bit;
    }
  };
  add(FlagGui, "FlagGui");
  add(FlagGuiToDsp, "FlagGuiToDsp");
  add(FlagAutoDuplicate, "FlagAutoDuplicate");
  if (flags) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%X", flags);
    if (!s.empty()) s += "|";
    s += rest;
  }
  return s.empty() ? "-" : s;
}

// Prints the properties before it creates an instance, so the name and the about text are already
// out if makeModule then fails.
int commandInfo(const PluginLibrary& lib) {
  ModuleProperties p;
  // Zeroed so that a field the module leaves alone reads as null or 0, which the prints below
  // allow for.
  std::memset(&p, 0, sizeof p);
  if (lib.getModuleProperties()(0, &p) != 1) return failure(lib.path() + ": no module at index 0");
  std::printf("file:        %s\n", lib.path().c_str());
  std::printf("name:        %s\n", p.name ? p.name : "(null)");
  std::printf("identifier:  %s\n", p.identifier ? p.identifier : "(null)");
  std::printf("interface:   %d\n", p.interfaceVersion);
  std::printf("about:\n");
  std::string about = p.about ? p.about : "";
  std::string::size_type start = 0;
  // One prefixed line for each piece between newlines: an empty text still prints one line, and a
  // newline at the end gives a last empty one.
  while (true) {
    const auto at = about.find('\n', start);
    std::printf("  | %s\n", about.substr(start, at == std::string::npos ? std::string::npos : at - start).c_str());
    if (at == std::string::npos) break;
    start = at + 1;
  }
  InstanceOptions options;
  // gCallerMode is a global, so the pointer stays valid for the whole life of the instance.
  options.floatMode = &gCallerMode;
  Instance in(lib, options);
  if (!in.created()) return failure(lib.path() + ": makeModule did not create both objects");
  std::printf("pins:\n");
  std::printf("  %-4s %-8s %-12s %-9s %-8s %-32s %s\n", "idx", "dsp", "name", "direction", "type",
              "flags", "default");
  for (const auto& pin : in.pins()) {
    const std::string dsp = pin.dspIndex >= 0 ? std::to_string(pin.dspIndex) : "GUI only";
    std::printf("  %-4d %-8s %-12s %-9s %-8s %-32s %s\n", pin.descIndex, dsp.c_str(),
                ("\"" + pin.name + "\"").c_str(), pin.direction == pinOutput ? "output" : "input",
                datatypeName(pin.datatype), flagNames(pin.flags).c_str(),
                pin.hasDefault ? ("\"" + pin.defaultText + "\"").c_str() : "-");
    const auto items = pin.listItems();
    for (size_t k = 0; k < items.size(); ++k)
      std::printf("         %2zu: \"%s\"\n", k, items[k].c_str());
  }
  std::printf("module:      %s, %s pins\n", familyName(classify(in).family),
              datatypeName(classify(in).valueType));
  // Comes after the other uses of the instance, so that a mode fault during any of them can still
  // be reported.
  say(modeFaultWarning(in));
  return 0;
}

// Reads --NAME as a value of the given type; absent gives fallback.
bool optionValue(const Args& args, const std::string& name, int32_t datatype, uint32_t fallback,
                 uint32_t* out, std::string* error) {
  auto it = args.options.find(name);
  // An absent option stores the fallback, so *out is set whenever the result is true. On false
  // only *error is written.
  if (it == args.options.end()) {
    *out = fallback;
    return true;
  }
  const auto v = parseValue(it->second, datatype);
  if (!v) {
    *error = "bad value for --" + name + ": '" + it->second + "' (expected " +
             datatypeName(datatype) + ")";
    return false;
  }
  *out = *v;
  return true;
}

// A whole number option in 0..max; false when it is not one.
bool wholeOption(const Args& args, const char* name, unsigned long long max,
                 unsigned long long* out) {
  auto it = args.options.find(name);
  // An absent option counts as success and leaves *out alone, so the caller must put its default
  // there first or test for the option itself.
  if (it == args.options.end()) return true;
  const std::string& text = it->second;
  // strtoull by itself would take leading blanks and a sign, turning "-1" into the largest value.
  // With digits only, no end pointer is needed either.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  // errno matters when max is the largest value, as for --seed: an overflow returns that same
  // value, which is not above max.
  if (errno != 0 || v > max) return false;
  *out = v;
  return true;
}

// The Cap line of eval, table and render.
std::string capText(uint32_t capBits) {
  // For example, the bits 0x41200000 are 10 V and read "10 V = 1 in sample units".
  const CapValue cap = capValue(capBits);
  char text[96];
  std::snprintf(text, sizeof text, "%.9g V = %.9g in sample units", static_cast<double>(cap.volts),
                static_cast<double>(cap.samples));
  return text;
}

// render comes here for whatever parseFormula refuses, eval only when the text is no integer word
// either.
int badFormula(const std::string& text) {
  return usage("--formula: '" + text + "' is no formula; give 0 to 15 or a name (see --help)");
}

// Evaluates one formula once. The options are all checked before the evaluation, and the notices
// go to stderr, so stdout holds just the trace and the result.
int commandEval(const PluginLibrary& lib, const Args& args) {
  Evaluator ev(lib, &gCallerMode);
  if (!ev.ok()) return failure(lib.path() + ": not one of the binary formula modules");
  std::string error;
  // a, b and cap start without a value: optionValue writes each of them when it succeeds, and a
  // failure returns before they are read.
  uint32_t formulaWord = 0, a, b, cap;
  // A name or 0..15; any other 32-bit number goes to the pin as it is.
  if (auto it = args.options.find("formula"); it != args.options.end()) {
    if (const auto k = parseFormula(it->second)) formulaWord = static_cast<uint32_t>(*k);
    else if (const auto v = parseValue(it->second, Int)) formulaWord = *v;
    else return badFormula(it->second);
  }
  if (!optionValue(args, "a", ev.kind().valueType, 0, &a, &error) ||
      !optionValue(args, "b", ev.kind().valueType, 0, &b, &error) ||
      !optionValue(args, "cap", Float, 0, &cap, &error))
    return usage(error);
  // A negative cap in the kind means the module has no Cap pin.
  if (args.options.count("cap") && ev.kind().cap < 0)
    return usage("--cap applies only to a module with a Cap pin");
  if (ev.kind().cap >= 0 && !args.options.count("cap")) say(noCapWarning());
  // Drops what was recorded while the evaluator was being set up, so that --trace starts with this
  // evaluation.
  ev.instance().clearTrace();
  const uint32_t c = ev.evaluate(static_cast<int32_t>(formulaWord), a, b,
                                 args.options.count("cap") ? std::optional<uint32_t>(cap) : std::nullopt);
  // Read back from the instance rather than taken from formulaWord, so the line below shows the
  // number the instance holds.
  const int32_t used = ev.instance().guiInt(ev.kind().formula);
  if (args.trace)
    for (const auto& e : ev.instance().trace()) std::printf("%s\n", describe(e).c_str());
  // The mask keeps the label and name lookups within the sixteen formulas while the number is
  // printed whole: 17 appears as 17 with the label of formula 1.
  std::printf("formula %d \"%s\" (%s)\n", used, formulaLabel(used & 15).c_str(), formulaName(used & 15));
  if (ev.kind().cap >= 0) std::printf("Cap = %s\n", capText(cap).c_str());
  std::printf("C = %s\n", showValue(c, ev.kind().valueType).c_str());
  say(modeFaultWarning(ev.instance()));
  return 0;
}

// Runs the sixteen formulas through a single Evaluator. A Bool module gets a truth table; the
// others get one result per formula for the same A and B.
int commandTable(const PluginLibrary& lib, const Args& args) {
  Evaluator ev(lib, &gCallerMode);
  if (!ev.ok()) return failure(lib.path() + ": not one of the binary formula modules");
  std::string error;
  uint32_t cap;
  if (!optionValue(args, "cap", Float, 0, &cap, &error)) return usage(error);
  // optionValue yields 0 both for an absent --cap and for --cap 0, so whether it was given is kept
  // separately.
  const bool capGiven = args.options.count("cap") > 0;
  if (capGiven && ev.kind().cap < 0) return usage("--cap applies only to a module with a Cap pin");
  const std::optional<uint32_t> capWord = capGiven ? std::optional<uint32_t>(cap) : std::nullopt;
  // The four input pairs are made in the loops below, so this branch returns before a and b are
  // parsed.
  if (ev.kind().valueType == Bool) {
    std::printf("%-3s %-16s  a=0,b=0  a=0,b=1  a=1,b=0  a=1,b=1\n", "#", "formula");
    for (int32_t k = 0; k < 16; ++k) {
      std::printf("%-3d %-16s", k, ("\"" + formulaLabel(k) + "\"").c_str());
      // a is the outer loop to match the header's columns: 0,0 then 0,1 then 1,0 then 1,1.
      for (uint32_t a = 0; a < 2; ++a)
        for (uint32_t b = 0; b < 2; ++b) std::printf("  %7u", ev.evaluate(k, a, b, std::nullopt) & 1u);
      std::printf("\n");
    }
    say(modeFaultWarning(ev.instance()));
    return 0;
  }
  uint32_t a, b;
  if (!optionValue(args, "a", ev.kind().valueType, 0, &a, &error) ||
      !optionValue(args, "b", ev.kind().valueType, 0, &b, &error))
    return usage(error);
  if (ev.kind().cap >= 0 && !capGiven) say(noCapWarning());
  std::printf("A = %s\nB = %s\n", showValue(a, ev.kind().valueType).c_str(),
              showValue(b, ev.kind().valueType).c_str());
  if (ev.kind().cap >= 0) std::printf("Cap = %s\n", capText(cap).c_str());
  for (int32_t k = 0; k < 16; ++k)
    std::printf("%-3d %-16s %s\n", k, ("\"" + formulaLabel(k) + "\"").c_str(),
                showValue(ev.evaluate(k, a, b, capWord), ev.kind().valueType).c_str());
  say(modeFaultWarning(ev.instance()));
  return 0;
}

// Turns the options into RenderSettings, then parses the two sources, renders and prints the
// summary. The settings are checked before a source is parsed, so a bad number or file name ends
// the command early.
int commandRender(const PluginLibrary& lib, const Args& args) {
  for (const char* required : {"formula", "a", "b", "out"})
    if (!args.options.count(required)) return usage(std::string("render needs --") + required);
  RenderSettings st;
  std::string error;
  const auto has = [&](const char* name) { return args.options.count(name) > 0; };
  // at() throws for an absent key. The four required options were checked above, and the others
  // are read only after has() has found them.
  const auto text = [&](const char* name) { return args.options.at(name); };

  const auto k = parseFormula(text("formula"));
  // Stricter than eval: a number that parseFormula does not know is refused here instead of going
  // to the pin.
  if (!k) return badFormula(text("formula"));
  st.formula = *k;
  if (has("cap")) {
    uint32_t word;
    if (!optionValue(args, "cap", Float, 0, &word, &error)) return usage(error);
    // Stays unset without --cap, so render can tell that case from --cap 0.
    st.cap = word;
  }
  // Shared by the three options below. Each is parsed only when present, so a value left by an
  // earlier one is never taken for the next.
  unsigned long long whole = 0;
  if (has("rate")) {
    // wholeOption has no lower bound of its own and lets 0 through, hence the second test.
    if (!wholeOption(args, "rate", kMaxRate, &whole) || whole < 1)
      return usage("--rate " + text("rate") + ": give a whole number of Hz from 1 to " +
                   std::to_string(kMaxRate));
    st.rate = static_cast<int32_t>(whole);
  }
  if (has("block")) {
    if (!wholeOption(args, "block", kMaxBlock, &whole) || whole < 1)
      return usage("--block " + text("block") + ": give a whole number of samples from 1 to " +
                   std::to_string(kMaxBlock));
    st.block = static_cast<int32_t>(whole);
  }
  if (has("channel")) {
    if (!wholeOption(args, "channel", 1u << 16, &whole) || whole < 1)
      return usage("--channel " + text("channel") + ": give a channel number, from 1");
    st.channel = static_cast<int32_t>(whole);
  }
  if (has("seconds")) {
    const auto v = finiteNumber(text("seconds"));
    if (!v || *v <= 0.0 || *v > kMaxSeconds)
      return usage("--seconds " + text("seconds") + ": give a length above 0 and at most 86400 (24 hours)");
    st.seconds = *v;
  }
  st.moduleMode = &gCallerMode;
  st.out = text("out");
  // The name given to --out decides the format, and a name without one is refused before the
  // sources are parsed.
  const auto format = outputFormatFor(st.out);
  if (!format)
    return usage("--out " + st.out + ": " + outputFormatRule());
  st.format = *format;
  // Comes before the plot options are read, so a platform without plots refuses all three whatever
  // they hold.
  if (!thisPlatform().plots && (has("plot") || has("plot-from") || has("plot-ms")))
    return usage(thisPlatform().web ? "--plot: plots are drawn by the native semhost "
                                      "(build/native/tools/semhost/semhost), not in WebAssembly"
                                    : "--plot: semhost.exe draws no plots; the native semhost on Linux does");
  if (has("plot")) {
    st.plot = text("plot");
    // The size test protects substr: for a name of 3 characters, size() - 4 would wrap round to a
    // huge position and substr would throw.
    const auto ext = st.plot.size() >= 4 ? st.plot.substr(st.plot.size() - 4) : std::string();
    if (ext != ".png" && ext != ".PNG") return usage("--plot " + st.plot + ": give a .png file name");
    if (st.plot == st.out) return usage("--plot and --out name the same file");
  } else if (has("plot-from") || has("plot-ms")) {
    return usage("--plot-from and --plot-ms belong with --plot");
  }
  // 0 is valid here, as the start of the render, while --seconds and --plot-ms must be above 0.
  if (has("plot-from")) {
    const auto v = finiteNumber(text("plot-from"));
    if (!v || *v < 0.0 || *v > kMaxSeconds)
      return usage("--plot-from " + text("plot-from") + ": give seconds from 0 to 86400 (24 hours)");
    st.plotFrom = *v;
  }
  if (has("plot-ms")) {
    const auto v = finiteNumber(text("plot-ms"));
    if (!v || *v <= 0.0 || *v > kMaxPlotMs)
      return usage("--plot-ms " + text("plot-ms") + ": give milliseconds above 0 and at most 10000");
    st.plotMs = *v;
  }
  Source a, b;
  // a comes before b, and the first failure ends the command. The loop copies the pairs, but they
  // hold pointers, so parseSource fills the two sources declared above.
  for (auto [name, source] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
    const int code = parseSource(text(name), source, &error);
    // The code from parseSource chooses the route: 2 goes through usage, which adds the pointer to
    // the help, and anything else but 0 through failure.
    if (code == 2) return usage(error);
    if (code != 0) return failure(error);
  }
  RenderSummary sum;
  const int code = render(lib, a, b, st, &sum, &error);
  if (code == 2) return usage(error);
  // The code is passed on as it is, since failure would turn the 130 of an interrupted render into
  // 1.
  if (code != 0) {
    std::fprintf(stderr, "semhost: %s\n", error.c_str());
    return code;
  }
  for (const std::string& notice : sum.notices) say(notice);
  std::printf("wrote %s (%s, %d channel%s, %d Hz, 32-bit float)\n", st.out.c_str(), st.format.name,
              sum.channels, sum.channels == 1 ? "" : "s", sum.rate);
  if (!st.plot.empty())
    std::printf("plot  %s (%s from %s, sample %lld)\n", st.plot.c_str(),
                timeText(static_cast<double>(sum.plotFrames) / sum.rate).c_str(),
                timeText(static_cast<double>(sum.plotStart) / sum.rate).c_str(),
                static_cast<long long>(sum.plotStart));
  std::printf("module    %s\n", sum.moduleName.c_str());
  std::printf("formula   %s\n", formulaSummary(st.formula).c_str());
  // A module can have a Cap pin without --cap being given; the line then shows Cap as 0 V.
  if (sum.hasCap) std::printf("cap       %s\n", capText(st.cap.value_or(0u)).c_str());
  std::printf("channels  %d\n", sum.channels);
  std::printf("samples   %lld\n", static_cast<long long>(sum.samples));
  std::printf("blocks    %lld of %d\n", static_cast<long long>(sum.blocks), st.block);
  std::printf("sleeps    %d\n", sum.sleeps);
  std::printf("normal    %lld\nzero      %lld\ndenormal  %lld\ninfinite  %lld\nNaN       %lld\n",
              static_cast<long long>(sum.normal), static_cast<long long>(sum.zero),
              static_cast<long long>(sum.denormal), static_cast<long long>(sum.infinite),
              static_cast<long long>(sum.nan));
  std::printf("beyond 1  %lld\n", static_cast<long long>(sum.beyondFullScale));
  std::printf("peak      %.9g\n", static_cast<double>(sum.peak));
  std::printf("time      %.2f ns per sample\n", sum.nanosPerSample);
  // beyondFullScale counts finite samples only, so the three counts do not overlap. The render
  // still succeeds with exit code 0.
  if (sum.beyondFullScale + sum.infinite + sum.nan > 0) {
    std::string what;
    // Leaves out a class with no samples: 3 beyond, 0 infinite and 1 NaN give "3 beyond full
    // scale, 1 NaN".
    auto add = [&](int64_t n, const char* text) {
      if (n == 0) return;
      if (!what.empty()) what += ", ";
      what += std::to_string(n) + text;
    };
    add(sum.beyondFullScale, " beyond full scale");
    add(sum.infinite, " infinite");
    add(sum.nan, " NaN");
    std::fprintf(stderr,
                 "semhost: warning: %s holds samples no player should get (%s); to listen, "
                 "render with the capped module (ostrel_binary_v_8.sem, --cap 10) or put a "
                 "limiter after it\n",
                 st.out.c_str(), what.c_str());
  }
  return 0;
}

// Receives the file names rather than a loaded library, since run calls it before
// PluginLibrary::load. It checks its own options because run's allowed map has no entry for
// validate.
int commandValidate(const Args& args, const std::vector<std::string>& positional,
                    const char* program) {
  for (const auto& [name, value] : args.options) {
    if (name != "seed" && name != "iterations" && name != "level" && name != "only")
      return usage("unknown option --" + name + " for validate");
  }
  if (args.trace) return usage("--trace belongs to eval");
  if (positional.size() < 2) return usage("validate takes one or more plug-in files");
  semvalidate::ValidateOptions options;
  // Index 0 is the word validate itself, so the files start at 1; the size test above guarantees
  // at least one.
  options.plugins.assign(positional.begin() + 1, positional.end());
  options.inProcess = args.inProcess;
  options.program = program;
  // These are the defaults: wholeOption leaves them as they are when the option is absent.
  unsigned long long seed = 1, iterations = 10, level = 2;
  auto seedOption = args.options.find("seed");
  if (seedOption != args.options.end() && seedOption->second == "random") {
    std::random_device device;
    seed = (static_cast<unsigned long long>(device()) << 16) ^ device();
    // Printed so that the same seed can be given again as a number with --seed.
    std::printf("seed %llu\n", seed);
  } else if (!wholeOption(args, "seed", ~0ull, &seed)) {
    return usage("--seed takes a whole number or 'random'");
  }
  if (!wholeOption(args, "iterations", 100000, &iterations) || iterations == 0)
    return usage("--iterations takes a whole number from 1");
  if (!wholeOption(args, "level", 3, &level) || level == 0)
    return usage("--level takes 1, 2 or 3");
  options.seed = seed;
  options.iterations = static_cast<int32_t>(iterations);
  options.level = static_cast<int32_t>(level);
  auto only = args.options.find("only");
  if (only != args.options.end()) {
    // The names come from the validator itself, so a new check there needs no change here, and an
    // unknown name is a usage error before anything runs.
    const auto& names = semvalidate::checkNames();
    if (std::find(names.begin(), names.end(), only->second) == names.end())
      return usage("no check named '" + only->second + "'");
    options.only = only->second;
  }
  return semvalidate::runValidate(options);
}

}  // namespace

namespace {

// Scans all the arguments first, then settles the outcome in a fixed order: missing or unknown
// command, unknown option, help, validate, and last the commands that need a loaded module.
// Options and plain arguments may therefore be mixed freely.
int run(int argc, char** argv) {
  // Comes first because usage puts gProgram in its message, and the scan below can already call
  // it.
  if (argc > 0) gProgram = argv[0];
  Args args;
  std::vector<std::string> positional;
  std::string unknown;  // the first option no command has
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--version") {
      // Answers during the scan, so later arguments are not looked at and an unknown option before
      // it goes unreported.
      std::printf("%s\n", kVersion);
      return 0;
    } else if (arg == "--in-process") {
      args.inProcess = true;
    } else if (arg == "--trace") {
      args.trace = true;
    } else if (arg.rfind("--", 0) == 0) {
      // In --rate=48000 the sign is at index 6, so substr(2, 4) gives "rate". Without the sign the
      // value is the next argument.
      const auto eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (!takesValue(name)) {
        // Only noted for now, because the message names the command, which may come later. No
        // value is skipped either: in --foo 3 the 3 becomes a positional argument.
        if (unknown.empty()) unknown = name;
      } else if (eq != std::string::npos) {
        args.options[name] = arg.substr(eq + 1);
      } else {
        if (i + 1 >= argc) return usage("option " + arg + " needs a value");
        // The next argument is taken whatever it looks like, so --a -1 works, and --out --trace
        // would name a file "--trace".
        args.options[name] = argv[++i];
      }
    } else {
      positional.push_back(arg);
    }
  }
  // Set before the checks below, so that their usage messages can point to the command's own help.
  // An unknown command leaves it empty.
  if (!positional.empty() && isCommand(positional[0])) gCommand = positional[0];
  if (positional.empty()) {
    // Help without a command is a success, but an unknown option beside it takes precedence and
    // ends with 2.
    if (args.help && unknown.empty()) {
      std::printf("%s", usageText(thisPlatform()).c_str());
      return 0;
    }
    if (!unknown.empty()) return usage("unknown option --" + unknown);
    return usage("no command given");
  }
  args.command = positional[0];
  if (!isCommand(args.command)) return usage("unknown command '" + args.command + "'");
  if (!unknown.empty()) return usage("unknown option --" + unknown + " for " + args.command);
  // Placed before the checks on files and on the command's options, so render --help works with no
  // file given.
  if (args.help) {
    std::printf("%s", helpText(args.command, thisPlatform(), formulaNameList()).c_str());
    return 0;
  }
  // Branches off here because validate takes several files, while the lines below insist on
  // exactly one and load it.
  if (args.command == "validate") return commandValidate(args, positional, argv[0]);
  if (args.inProcess) return usage("--in-process belongs to validate");
  if (positional.size() != 2) return usage(args.command + " takes exactly one plug-in file");
  // The options each remaining command takes. at() below throws for a command without an entry, so
  // a new command that gets this far must be added here.
  static const std::map<std::string, std::vector<std::string>> allowed = {
      {"info", {}},
      {"eval", {"formula", "a", "b", "cap"}},
      {"table", {"a", "b", "cap"}},
      {"render", {"formula", "a", "b", "cap", "rate", "block", "seconds", "channel", "out", "plot",
                  "plot-from", "plot-ms"}}};
  for (const auto& [name, value] : args.options) {
    const auto& ok = allowed.at(args.command);
    if (std::find(ok.begin(), ok.end(), name) == ok.end())
      return usage("unknown option --" + name + " for " + args.command);
  }
  if (args.trace && args.command != "eval") return usage("--trace belongs to eval");
  std::string error;
  // Loaded after the checks above, so a misplaced option is reported without opening the module
  // file. lib stays in scope until the command returns, and so outlives the instances made from
  // it.
  auto lib = PluginLibrary::load(positional[1], &error);
  if (!lib) return failure(error);
  if (args.command == "info") return commandInfo(*lib);
  if (args.command == "eval") return commandEval(*lib, args);
  if (args.command == "table") return commandTable(*lib, args);
  // render is all that is left: isCommand let through five names, and the other four have
  // returned.
  return commandRender(*lib, args);
}

}  // namespace

int main(int argc, char** argv) {
  // Module calls are made in the mode the process started in; everything
  // else in the default mode, whatever a host setting or a preloaded library
  // left: the same parsing, generators, summaries and files everywhere.
  gCallerMode.mxcsr = readMxcsr();
  gCallerMode.x87 = readX87ControlWord();
  // Must follow the two reads above: writing first would lose the caller's mode, and modules would
  // then be called in the default one.
  writeX87ControlWord(kX87Default);
  writeMxcsr(kMxcsrMasks);
  // The last resort: whatever escapes is one line and exit code 1, not an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "semhost: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "semhost: internal error\n");
  }
  // Reached only through the two handlers, since run's own result is returned inside the try
  // block.
  return 1;
}
