// semhost: a command-line host for the module libraries. Loads a .sem file and
// shows what it is (info), evaluates it (eval, table), renders voltage modules
// to an audio file (render), and prints the exact conversation with --trace.
//
// Exit codes: 0 success, 1 failure (file, module, I/O), 2 usage, 130
// interrupted render.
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
#include "ModuleKind.h"
#include "Render.h"
#include "Values.h"
#include "host/PluginLibrary.h"
#include "validate/Validate.h"

using namespace semhost;

namespace {

constexpr const char* kVersion = "semhost 1.0.0";

const char* kUsage =
    "usage: semhost <command> [options]\n"
    "\n"
    "commands:\n"
    "  info PLUGIN                 module name, about text and pin table\n"
    "  eval PLUGIN [options]       run one instance and print C\n"
    "  table PLUGIN [--a V] [--b V] [--cap V]\n"
    "                              all sixteen formulas for the given inputs\n"
    "  render PLUGIN [options]     render two sources through a voltage module\n"
    "  validate PLUGIN... [options]\n"
    "                              check plug-ins against their contract\n"
    "\n"
    "  semhost --version           print the version\n"
    "  semhost COMMAND --help      help for one command\n"
    "\n"
    "A PLUGIN named without a folder is the file in the current folder.\n";

// The keys double as the list of commands: run() refuses a first word that is not a key here. The
// text "example:" inside an entry is a marker, since helpFor() inserts its extra paragraphs in
// front of the first one.
const std::map<std::string, std::string> kHelp = {
    {"info",
     "usage: semhost info PLUGIN\n"
     "Shows the module's name, identifier, about text and interface version, and\n"
     "its pins: description index, DSP pin index or \"GUI only\", name, direction,\n"
     "datatype, flags, default text and numbered list items.\n"
     "example: semhost info build/native/plugins/ostrel_binary_i.sem\n"},
    {"eval",
     "usage: semhost eval PLUGIN [--formula F] [--a V] [--b V] [--cap V] [--trace]\n"
     "Creates both objects, initialises the GUI side, sets Formula there, sets A and\n"
     "B (and Cap) and prints C. Voltage modules get constant streams for one block.\n"
     "Values: integers in decimal or 0x hex; floats as decimals, hex floats or\n"
     "bits:0x3F800000; bools as 0, 1, true or false. --trace prints every call.\n"
     "--formula takes an index or a name from the list below; any other whole\n"
     "number goes to the pin as a host could send it, and the formula line shows\n"
     "what the module made of it. Cap is in volts: a sample of 1.0 is 10 V.\n"
     "example: semhost eval build/native/plugins/ostrel_binary_f.sem --formula nota --a 1.0\n"},
    {"table",
     "usage: semhost table PLUGIN [--a V] [--b V] [--cap V]\n"
     "Prints the sixteen formulas with their labels and results for A and B; for\n"
     "bool modules the whole truth table. --cap sets Cap, in volts, on the module\n"
     "that has one (a sample of 1.0 is 10 V; without it Cap is 0 and C is 0).\n"
     "example: semhost table build/native/plugins/ostrel_binary_i.sem --a 5 --b 3\n"
     "example: semhost table build/native/plugins/ostrel_binary_v_8.sem --a 0.5 --b 0.25 --cap 10\n"},
    {"render",
     "usage: semhost render PLUGIN --formula F --a SRC --b SRC --out FILE [--cap V]\n"
     "                      [--rate R] [--block B] [--seconds S] [--channel N]\n"
     "                      [--plot FILE.png [--plot-from S] [--plot-ms MS]]\n"
     "Runs a voltage module block by block as a host does and writes C as 32-bit\n"
     "float samples, every bit kept, into FILE: .wav, .w64, .caf or .aiff, by its\n"
     "extension. A source is an audio file or sine:HZ[:AMP], saw:HZ[:AMP],\n"
     "square:HZ[:AMP], noise[:AMP] or const:V, in sample units (1.0 full scale).\n"
     "--formula takes 0..15 or a name from the list below. Cap is in volts, a\n"
     "sample times 10: --cap 10 caps at full scale, and without --cap the module\n"
     "that has Cap renders silence.\n"
     "Length: --seconds, else the longest file input, else 1 s. A shorter file is\n"
     "padded with zeros, with a notice. Files set the rate and must agree.\n"
     "Channels: each channel runs through an instance of its own into an output\n"
     "with as many channels. A and B with equal counts pair up, channel by\n"
     "channel; a mono file or a generator goes to every channel; other counts\n"
     "need --channel N, which renders channel N (from 1) of each file alone.\n"
     "--plot draws A, B and C with gnuplot, --plot-ms milliseconds (default 10)\n"
     "from --plot-from seconds (default: where A or B first is not zero).\n"
     "Limits: --rate 1..768000 Hz, --seconds up to 86400 (24 hours), --block\n"
     "1..65536, --plot-ms up to 10000. Defaults: --rate 48000 (or the files'),\n"
     "--block 256. In the summary, samples is the length of each channel; the\n"
     "counts by class (normal, zero, ...) cover every channel.\n"
     "On a terminal a render longer than 5 s shows its progress; Ctrl-C stops it\n"
     "and leaves no output file.\n"
     "example: semhost render build/native/plugins/ostrel_binary_v.sem --formula xor \\\n"
     "           --a sine:220 --b sine:330 --out c.wav --plot c.png\n"
     "example: semhost render build/native/plugins/ostrel_binary_v_8.sem --formula and \\\n"
     "           --a c.wav --b noise:0.5 --cap 5 --out capped.wav\n"},
    {"validate",
     "usage: semhost validate PLUGIN... [--seed N] [--iterations K] [--level L]\n"
     "                        [--only NAME] [--in-process]\n"
     "Holds each plug-in to its contract under a hostile host and compares every\n"
     "output bit for bit with an independent model of the module. Checks: library,\n"
     "records, pins, lifecycle, processing, events, gui, realtime, determinism,\n"
     "float-modes.\n"
     "Each check runs in a child process (a crash or a 60 s hang fails it) unless\n"
     "--in-process, which Windows requires. Each line is PASS or FAIL with a reason;\n"
     "a FAIL also prints the command that replays it. The last line is\n"
     "'N passed, N failed'; the exit code is 1 when anything failed.\n"
     "Defaults: --seed 1, --iterations 10, --level 2 (1 quick .. 3 thorough);\n"
     "--seed random picks one and prints it.\n"
     "example: semhost validate build/native/plugins/*.sem --seed 7\n"},
};

// A command's help; eval and render list the formulas before the examples.
std::string helpFor(const std::string& command) {
  // A copy, because the insertions below must not touch the table. at() throws for an unknown
  // command, so run() looks the name up before it calls this.
  std::string text = kHelp.at(command);
  if (command == "eval" || command == "render") {
    // The entries for eval and render must keep an "example:" line: without one find() gives npos
    // and insert() throws std::out_of_range.
    const auto examples = text.find("example:");
    text.insert(examples, "formulas (index, name, label):\n" + formulaNameList());
  }
#if !SEM_HAVE_SNDFILE
  // The search starts afresh after the formula list went in, so this note lands behind that list
  // and directly before the examples.
  if (command == "render")
    text.insert(text.find("example:"), "This semhost is built without libsndfile: it reads no audio files and\n"
                                       "writes .wav only.\n");
#endif
#if defined(_WIN32)
  if (command == "render")
    text.insert(text.find("example:"), "semhost.exe draws no plots: --plot needs gnuplot, on Linux.\n");
#endif
  return text;
}

// The command line after parsing. Switches that take no value have a bool each; anything else that
// starts with two dashes goes into options with its value and is checked against the command
// later.
struct Args {
  std::string command;
  std::string plugin;
  // Keyed by the name without its dashes. A repeated option overwrites the earlier value, so the
  // last one counts.
  std::map<std::string, std::string> options;
  bool trace = false;
  bool help = false;
  bool inProcess = false;
};

// Prints to stderr and returns exit code 2, so that a caller can end with "return usage(...)".
// Standard output stays free for results.
int usage(const std::string& message) {
  std::fprintf(stderr, "semhost: %s\n", message.c_str());
  std::fprintf(stderr, "run 'semhost --help' for usage\n");
  return 2;
}

// The counterpart of usage() for a command line that was well formed but whose file or module did
// not work out; it returns exit code 1.
int failure(const std::string& message) {
  std::fprintf(stderr, "semhost: %s\n", message.c_str());
  return 1;
}

// Turns a flag word into names joined by "|". Each named bit is cleared from the local copy, so
// what is left at the end is the part without a name, and that is printed in hex. With 0x10 left
// over after one name, the text ends in "|0x10"; a word of zero gives "-".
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
    // Room enough for "0x", eight hex digits and the terminator, 11 characters in the longest
    // case.
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%X", flags);
    if (!s.empty()) s += "|";
    s += rest;
  }
  return s.empty() ? "-" : s;
}

// Prints in two stages: the properties come from the library alone, the pin table needs a created
// instance. A module that cannot be created therefore still shows its name and about text before
// the failure.
int commandInfo(const PluginLibrary& lib) {
  ModuleProperties p;
  // Zeroed first, so that a text pointer the module does not fill in reads as null and is printed
  // as "(null)" below.
  std::memset(&p, 0, sizeof p);
  if (lib.getModuleProperties()(0, &p) != 1) return failure(lib.path() + ": no module at index 0");
  std::printf("file:        %s\n", lib.path().c_str());
  std::printf("name:        %s\n", p.name ? p.name : "(null)");
  std::printf("identifier:  %s\n", p.identifier ? p.identifier : "(null)");
  std::printf("interface:   %d\n", p.interfaceVersion);
  std::printf("about:\n");
  std::string about = p.about ? p.about : "";
  std::string::size_type start = 0;
  // Prints the about text one line at a time behind a bar. The test for npos comes after the
  // print, so the last piece is shown too: "a\nb" gives two lines, and an empty text gives one
  // bare bar.
  while (true) {
    const auto at = about.find('\n', start);
    std::printf("  | %s\n", about.substr(start, at == std::string::npos ? std::string::npos : at - start).c_str());
    if (at == std::string::npos) break;
    start = at + 1;
  }
  Instance in(lib);
  if (!in.created()) return failure(lib.path() + ": makeModule did not create both objects");
  std::printf("pins:\n");
  std::printf("  %-4s %-8s %-12s %-9s %-8s %-32s %s\n", "idx", "dsp", "name", "direction", "type",
              "flags", "default");
  for (const auto& pin : in.pins()) {
    // A negative DSP index marks a pin that the DSP side does not have, so the column shows words
    // in place of a number.
    const std::string dsp = pin.dspIndex >= 0 ? std::to_string(pin.dspIndex) : "GUI only";
    std::printf("  %-4d %-8s %-12s %-9s %-8s %-32s %s\n", pin.descIndex, dsp.c_str(),
                ("\"" + pin.name + "\"").c_str(), pin.direction == pinOutput ? "output" : "input",
                datatypeName(pin.datatype), flagNames(pin.flags).c_str(),
                pin.hasDefault ? ("\"" + pin.defaultText + "\"").c_str() : "-");
    // Items are numbered from 0 by their position in the list; a pin without items prints nothing
    // here.
    const auto items = pin.listItems();
    for (size_t k = 0; k < items.size(); ++k)
      std::printf("         %2zu: \"%s\"\n", k, items[k].c_str());
  }
  std::printf("module:      %s, %s pins\n", familyName(classify(in).family),
              datatypeName(classify(in).valueType));
  return 0;
}

// Reads --NAME as a value of the given type; absent gives fallback.
bool optionValue(const Args& args, const std::string& name, int32_t datatype, uint32_t fallback,
                 uint32_t* out, std::string* error) {
  // On a bad value the error text is set and the output word is left unwritten, so a caller must
  // return before it uses the word.
  auto it = args.options.find(name);
  if (it == args.options.end()) {
    *out = fallback;
    // An absent option counts as success. Callers that must tell "not given" from a given zero, as
    // with --cap, ask options.count() themselves.
    return true;
  }
  // The text is read in the datatype of the pin it is meant for, so the same characters can be
  // fine for one module and refused for another.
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
  // Absent is success and leaves the caller's variable as it was, which is how commandValidate()
  // keeps its defaults.
  if (it == args.options.end()) return true;
  const std::string& text = it->second;
  // Digits and nothing else. strtoull would skip leading spaces and take a sign, and "-1" would
  // come back as the largest unsigned value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull reports overflow through errno and does not reset it on success, so it has to be
  // cleared first. The value alone does not show overflow when max is the largest 64-bit number,
  // as it is for --seed.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return false;
  *out = v;
  return true;
}

// The Cap line of eval, table and render.
std::string capText(uint32_t capBits) {
  // Shows the same cap in both units, as a sample of 1.0 stands for 10 V: a cap of 5 V reads as
  // 0.5 in sample units. Nine significant digits are enough to tell any two floats apart.
  const CapValue cap = capValue(capBits);
  char text[96];
  std::snprintf(text, sizeof text, "%.9g V = %.9g in sample units", static_cast<double>(cap.volts),
                static_cast<double>(cap.samples));
  return text;
}

int badFormula(const std::string& text) {
  return usage("--formula: '" + text + "' is no formula; give 0 to 15 or a name (see --help)");
}

// Evaluates one formula once. The Evaluator comes first because the module's kind decides how --a
// and --b are read and whether --cap is allowed at all.
int commandEval(const PluginLibrary& lib, const Args& args) {
  Evaluator ev(lib);
  if (!ev.ok()) return failure(lib.path() + ": not one of the binary formula modules");
  std::string error;
  // a, b and cap start without a value; the chain of optionValue() calls below fills them or the
  // function returns.
  uint32_t formulaWord = 0, a, b, cap;
  // A name or 0..15; any other 32-bit number goes to the pin as it is.
  if (auto it = args.options.find("formula"); it != args.options.end()) {
    // The name or index is tried first and the raw number second. So 20, which is no formula
    // index, still reaches the pin as the word 20, and only text that is neither ends in a usage
    // error.
    if (const auto k = parseFormula(it->second)) formulaWord = static_cast<uint32_t>(*k);
    else if (const auto v = parseValue(it->second, Int)) formulaWord = *v;
    else return badFormula(it->second);
  }
  // The chain stops at the first bad value, so error describes that one. Cap is read as Float,
  // whatever type A and B have.
  if (!optionValue(args, "a", ev.kind().valueType, 0, &a, &error) ||
      !optionValue(args, "b", ev.kind().valueType, 0, &b, &error) ||
      !optionValue(args, "cap", Float, 0, &cap, &error))
    return usage(error);
  // A negative pin index in kind() means that the module has no such pin.
  if (args.options.count("cap") && ev.kind().cap < 0)
    return usage("--cap applies only to a module with a Cap pin");
  // Without --cap the limit is 0 and so is C, which would look like a broken module if nothing
  // were said.
  if (ev.kind().cap >= 0 && !args.options.count("cap")) warnNoCap();
  // Drops the calls recorded so far, so that --trace begins with the evaluation itself.
  ev.instance().clearTrace();
  // A missing --cap is passed on as nullopt and not as the zero that optionValue() filled in, so
  // the evaluator can tell the two apart.
  const uint32_t c = ev.evaluate(static_cast<int32_t>(formulaWord), a, b,
                                 args.options.count("cap") ? std::optional<uint32_t>(cap) : std::nullopt);
  // Reads the Formula pin back from the GUI side, because the module may have changed what it was
  // sent; the output then names the formula it really holds.
  const int32_t used = ev.instance().guiInt(ev.kind().formula);
  if (args.trace)
    for (const auto& e : ev.instance().trace()) std::printf("%s\n", describe(e).c_str());
  // The number is printed as the module left it, while the mask keeps the lookups of label and
  // name within 0 to 15: a pin that still held 20 would print 20 with the label of formula 4.
  std::printf("formula %d \"%s\" (%s)\n", used, formulaLabel(used & 15).c_str(), formulaName(used & 15));
  if (ev.kind().cap >= 0) std::printf("Cap = %s\n", capText(cap).c_str());
  std::printf("C = %s\n", showValue(c, ev.kind().valueType).c_str());
  return 0;
}

// Runs the sixteen formulas through one Evaluator, one after the other, instead of creating an
// instance for each row.
int commandTable(const PluginLibrary& lib, const Args& args) {
  Evaluator ev(lib);
  if (!ev.ok()) return failure(lib.path() + ": not one of the binary formula modules");
  std::string error;
  uint32_t cap;
  // Cap is checked ahead of the bool branch, so that a bad or unsuitable --cap is refused for bool
  // modules as well.
  if (!optionValue(args, "cap", Float, 0, &cap, &error)) return usage(error);
  const bool capGiven = args.options.count("cap") > 0;
  if (capGiven && ev.kind().cap < 0) return usage("--cap applies only to a module with a Cap pin");
  const std::optional<uint32_t> capWord = capGiven ? std::optional<uint32_t>(cap) : std::nullopt;
  // Two bools have just four input pairs, so the table shows them all and needs no values for A
  // and B: 16 rows of 4 columns, 64 evaluations.
  if (ev.kind().valueType == Bool) {
    std::printf("%-3s %-16s  a=0,b=0  a=0,b=1  a=1,b=0  a=1,b=1\n", "#", "formula");
    for (int32_t k = 0; k < 16; ++k) {
      std::printf("%-3d %-16s", k, ("\"" + formulaLabel(k) + "\"").c_str());
      // A is the outer loop and B the inner one, which must match the column heads printed above.
      // The mask shows the lowest bit alone.
      for (uint32_t a = 0; a < 2; ++a)
        for (uint32_t b = 0; b < 2; ++b) std::printf("  %7u", ev.evaluate(k, a, b, std::nullopt) & 1u);
      std::printf("\n");
    }
    return 0;
  }
  // From here on the module works on numbers, and one pair of inputs, zero by default, serves the
  // sixteen rows.
  uint32_t a, b;
  if (!optionValue(args, "a", ev.kind().valueType, 0, &a, &error) ||
      !optionValue(args, "b", ev.kind().valueType, 0, &b, &error))
    return usage(error);
  if (ev.kind().cap >= 0 && !capGiven) warnNoCap();
  std::printf("A = %s\nB = %s\n", showValue(a, ev.kind().valueType).c_str(),
              showValue(b, ev.kind().valueType).c_str());
  if (ev.kind().cap >= 0) std::printf("Cap = %s\n", capText(cap).c_str());
  for (int32_t k = 0; k < 16; ++k)
    std::printf("%-3d %-16s %s\n", k, ("\"" + formulaLabel(k) + "\"").c_str(),
                showValue(ev.evaluate(k, a, b, capWord), ev.kind().valueType).c_str());
  return 0;
}

// A finite number, all of the text.
std::optional<double> finiteNumber(const std::string& text) {
  // strtod converts nothing from an empty text and leaves end at the terminator, so without this
  // test "" would pass as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The first test refuses trailing text such as "10ms"; the second refuses "inf", "nan" and
  // numbers too large for a double, such as 1e999. Callers can then compare with plain < and > and
  // need not think of NaN.
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Checks the options one by one into RenderSettings, then reads the two sources, and only then
// calls render(). A mistake in the settings is thus reported before a source is parsed or a sample
// is rendered.
int commandRender(const PluginLibrary& lib, const Args& args) {
  // These four are looked up without a further test below, and text() throws for an option that is
  // missing, so this check has to come first.
  for (const char* required : {"formula", "a", "b", "out"})
    if (!args.options.count(required)) return usage(std::string("render needs --") + required);
  RenderSettings st;
  std::string error;
  const auto has = [&](const char* name) { return args.options.count(name) > 0; };
  // Uses at(), which throws when the option is absent: call it for a required option or after
  // has().
  const auto text = [&](const char* name) { return args.options.at(name); };

  const auto k = parseFormula(text("formula"));
  if (!k) return badFormula(text("formula"));
  st.formula = *k;
  // st.cap stays empty when the option is missing, which is different from a given cap of 0.
  if (has("cap")) {
    uint32_t word;
    if (!optionValue(args, "cap", Float, 0, &word, &error)) return usage(error);
    st.cap = word;
  }
  // Shared by the three whole-number options below. wholeOption() accepts 0, so each of them adds
  // its own test for less than 1.
  unsigned long long whole = 0;
  if (has("rate")) {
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
    // Zero is refused along with negative lengths. An absent --seconds leaves the setting alone,
    // and the length then follows the sources.
    if (!v || *v <= 0.0 || *v > kMaxSeconds)
      return usage("--seconds " + text("seconds") + ": give a length above 0 and at most 86400 (24 hours)");
    st.seconds = *v;
  }
  st.out = text("out");
  // The extension of the file name decides the format; an unknown one ends here as a usage error.
  const auto format = outputFormatFor(st.out);
  if (!format)
    return usage("--out " + st.out + ": " + outputFormatRule());
  st.format = *format;
  if (has("plot")) {
    st.plot = text("plot");
    // Takes the last four characters; a shorter name gives an empty string and fails the next
    // test. "c.png" and "C.PNG" pass, a mixed "c.Png" does not.
    const auto ext = st.plot.size() >= 4 ? st.plot.substr(st.plot.size() - 4) : std::string();
    if (ext != ".png" && ext != ".PNG") return usage("--plot " + st.plot + ": give a .png file name");
    if (st.plot == st.out) return usage("--plot and --out name the same file");
  } else if (has("plot-from") || has("plot-ms")) {
    // Reached when there is no --plot: the two settings would have no effect, so the user is told.
    return usage("--plot-from and --plot-ms belong with --plot");
  }
  if (has("plot-from")) {
    const auto v = finiteNumber(text("plot-from"));
    // Zero is allowed here, unlike for --plot-ms, since a plot may start at the first sample but
    // must have some width.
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
  // A is parsed before B, so if both are wrong the message is about A. Code 2 means that the
  // source text is malformed; any other nonzero code is treated as a failure.
  for (auto [name, source] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
    const int code = parseSource(text(name), source, &error);
    if (code == 2) return usage(error);
    if (code != 0) return failure(error);
  }
  RenderSummary sum;
  // Code 2 gets the usage hint as well. Other codes are returned unchanged, so that the 130 of an
  // interrupted render reaches the shell.
  const int code = render(lib, a, b, st, &sum, &error);
  if (code == 2) return usage(error);
  if (code != 0) {
    std::fprintf(stderr, "semhost: %s\n", error.c_str());
    return code;
  }
  // The summary is printed after a successful render and takes channels and rate from sum, because
  // they can come from the input files and not from the settings.
  std::printf("wrote %s (%s, %d channel%s, %d Hz, 32-bit float)\n", st.out.c_str(), st.format.name,
              sum.channels, sum.channels == 1 ? "" : "s", sum.rate);
  // Frames become milliseconds and seconds through the rate: at 48000 Hz, 480 frames are 10 ms and
  // a start at frame 24000 is 0.5 s.
  if (!st.plot.empty())
    std::printf("plot  %s (%.6g ms from %.6g s)\n", st.plot.c_str(),
                static_cast<double>(sum.plotFrames) * 1000.0 / sum.rate,
                static_cast<double>(sum.plotStart) / sum.rate);
  std::printf("module    %s\n", sum.moduleName.c_str());
  std::printf("formula   %s\n", formulaSummary(st.formula).c_str());
  // For a module with a Cap pin and no --cap the line shows 0, the limit it ran with.
  if (sum.hasCap) std::printf("cap       %s\n", capText(st.cap.value_or(0u)).c_str());
  std::printf("channels  %d\n", sum.channels);
  std::printf("samples   %lld\n", static_cast<long long>(sum.samples));
  std::printf("blocks    %lld of %d\n", static_cast<long long>(sum.blocks), st.block);
  std::printf("sleeps    %d\n", sum.sleeps);
  std::printf("normal    %lld\nzero      %lld\ndenormal  %lld\ninfinite  %lld\nNaN       %lld\n",
              static_cast<long long>(sum.normal), static_cast<long long>(sum.zero),
              static_cast<long long>(sum.denormal), static_cast<long long>(sum.infinite),
              static_cast<long long>(sum.nan));
  std::printf("peak      %.9g\n", static_cast<double>(sum.peak));
  std::printf("time      %.2f ns per sample\n", sum.nanosPerSample);
  return 0;
}

// Takes the positional arguments themselves, because it accepts several plug-ins, and loads none
// of them here: the paths go to runValidate() as they are.
int commandValidate(const Args& args, const std::vector<std::string>& positional,
                    const char* program) {
  // run() hands over before its own table of allowed options is consulted, so the names are
  // checked here.
  for (const auto& [name, value] : args.options) {
    if (name != "seed" && name != "iterations" && name != "level" && name != "only")
      return usage("unknown option --" + name + " for validate");
  }
  if (args.trace) return usage("--trace belongs to eval");
  if (positional.size() < 2) return usage("validate takes one or more plug-in files");
  semvalidate::ValidateOptions options;
  // positional[0] is the word "validate" itself, so the plug-ins start at index 1.
  options.plugins.assign(positional.begin() + 1, positional.end());
  options.inProcess = args.inProcess;
  options.program = program;
  // Defaults that stand when an option is absent, since wholeOption() then leaves its variable
  // alone.
  unsigned long long seed = 1, iterations = 10, level = 2;
  auto seedOption = args.options.find("seed");
  // The word "random" must be caught before wholeOption(), which accepts digits only.
  if (seedOption != args.options.end() && seedOption->second == "random") {
    std::random_device device;
    // Two draws are mixed into one seed; the first is shifted by 16 bits, so the seed can be wider
    // than a single draw.
    seed = (static_cast<unsigned long long>(device()) << 16) ^ device();
    // Printed so that a random run can be repeated by giving the number to --seed.
    std::printf("seed %llu\n", seed);
  } else if (!wholeOption(args, "seed", ~0ull, &seed)) {
    return usage("--seed takes a whole number or 'random'");
  }
  // The upper limits of 100000 here and 3 for the level also make sure that the casts to int32_t
  // below lose nothing.
  if (!wholeOption(args, "iterations", 100000, &iterations) || iterations == 0)
    return usage("--iterations takes a whole number from 1");
  if (!wholeOption(args, "level", 3, &level) || level == 0)
    return usage("--level takes 1, 2 or 3");
  options.seed = seed;
  options.iterations = static_cast<int32_t>(iterations);
  options.level = static_cast<int32_t>(level);
  auto only = args.options.find("only");
  if (only != args.options.end()) {
    const auto& names = semvalidate::checkNames();
    // The name must match a check exactly, so a misspelled one is an error and not a run that
    // checks nothing.
    if (std::find(names.begin(), names.end(), only->second) == names.end())
      return usage("no check named '" + only->second + "'");
    options.only = only->second;
  }
  return semvalidate::runValidate(options);
}

}  // namespace

namespace {

// Parses the whole command line first and then narrows it down: help, the command, its options,
// and at last the library. Mistakes in the command line's shape are thus found without loading a
// plug-in, whose code would otherwise already be in the process.
int run(int argc, char** argv) {
  Args args;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Only noted, because the command may still follow: "--help eval" and "eval --help" do the
      // same.
      args.help = true;
    } else if (arg == "--version") {
      // Acts at once, so whatever comes after it on the command line is not looked at.
      std::printf("%s\n", kVersion);
      return 0;
    } else if (arg == "--in-process") {
      args.inProcess = true;
    } else if (arg == "--trace") {
      args.trace = true;
    } else if (arg.rfind("--", 0) == 0) {
      // The switches without a value were matched above, so what is left here must have one. Text
      // with a single dash, apart from -h, counts as positional.
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        // Splits at the first "=", so the value may contain more of them. For "--a=5" the sign is
        // at index 3 and the name is the one character from index 2.
        args.options[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
      } else {
        if (i + 1 >= argc) return usage("option " + arg + " needs a value");
        // The next argument is the value whatever it looks like, so that "--a -1" works; "--a
        // --trace" therefore makes "--trace" the value of a.
        args.options[arg.substr(2)] = argv[++i];
      }
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) {
    // Help without a command prints the general text to standard output with exit code 0; no
    // arguments at all is a usage error.
    if (args.help) {
      std::printf("%s", kUsage);
      return 0;
    }
    return usage("no command given");
  }
  args.command = positional[0];
  auto help = kHelp.find(args.command);
  if (help == kHelp.end()) return usage("unknown command '" + args.command + "'");
  // Comes before the plug-in count and the option checks, so help for a command needs no file.
  if (args.help) {
    std::printf("%s", helpFor(args.command).c_str());
    return 0;
  }
  // Leaves early because the rule of exactly one plug-in below does not hold for validate.
  if (args.command == "validate") return commandValidate(args, positional, argv[0]);
  if (args.inProcess) return usage("--in-process belongs to validate");
  if (positional.size() != 2) return usage(args.command + " takes exactly one plug-in file");
  // Needs an entry for each command that gets this far, as at() below throws for one that is
  // missing. A new option must be listed here as well as read by its command.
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
  // lib owns the library and stays in scope until the command returns; the commands just borrow it
  // by reference.
  auto lib = PluginLibrary::load(positional[1], &error);
  if (!lib) return failure(error);
  if (args.command == "info") return commandInfo(*lib);
  if (args.command == "eval") return commandEval(*lib, args);
  if (args.command == "table") return commandTable(*lib, args);
  // What remains is render: the other commands have returned above and unknown names were refused.
  return commandRender(*lib, args);
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever escapes is one line and exit code 1, not an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "semhost: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "semhost: internal error\n");
  }
  // Reached only from one of the handlers above.
  return 1;
}
