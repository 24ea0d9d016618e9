/*
 * Puts together the text semhost prints for --help, from fixed wording and pieces chosen by a
 * HelpPlatform, which says what a build can do and how its examples are typed. helpText() picks
 * the text of one command and hands render, the longest, to renderHelp(); small helpers spell the
 * program and plug-in paths for most example lines. The list of formulas comes in from the caller.
 * Nothing is printed or stored here: the functions return strings, and as the platform is a
 * parameter, one build can produce the text of another. thisPlatform() describes the build that is
 * running.
 */
#include "Help.h"

namespace semhost {

namespace {

// The program and a plug-in as a user types them there.
std::string program(const HelpPlatform& p) {
  if (p.web) return "node build/web/semhost-web.mjs";
  return p.windows ? "tools\\semhost.exe" : "build/native/tools/semhost/semhost";
}
// file can be a pattern as well as a name: the help of validate passes *.sem for the user's shell
// to expand.
std::string plugin(const HelpPlatform& p, const std::string& file) {
  if (p.web) return file;
  return p.windows ? ".\\" + file : "build/native/plugins/" + file;
}
std::string example(const HelpPlatform& p, const std::string& command, const std::string& file,
                    const std::string& rest) {
  return "example: " + program(p) + " " + command + " " + plugin(p, file) + rest + "\n";
}

// Shared by render, eval and table, so that the three describe values in the same words. It is a
// plain char pointer, hence the std::string around it where it follows a literal: two pointers
// cannot be joined with +.
const char* kValues =
    "Values: integers in decimal or 0x hex; floats as decimals, hex floats or\n"
    "bits:0x3F800000; bools as 0, 1, true or false.\n";

// The text grows in reading order. Where a piece is chosen by platform, each branch must stop at
// the same point, mid-line or after a newline, because the next piece carries on from there.
std::string renderHelp(const HelpPlatform& p, const std::string& formulas) {
  std::string t =
      "usage: semhost render PLUGIN --formula F --a SRC --b SRC --out FILE [--cap V]\n"
      "                      [--rate R] [--block B] [--seconds S]";
  // The second usage line is still open here. Both branches close it, so that --plot starts on a
  // line of its own.
  t += p.audioFiles ? " [--channel N]\n" : "\n";
  if (p.plots) t += "                      [--plot FILE.png [--plot-from S] [--plot-ms MS]]\n";
  t += "Runs a voltage module block by block as a host does and writes C as 32-bit\n";
  // web is tested before audioFiles because thisPlatform() sets both for WebAssembly, and that
  // build's wording names WAV files alone.
  if (p.web)
    t += "float samples, every bit kept, into FILE, a .wav file. A source is a WAV\n"
         "file or sine:HZ[:AMP], saw:HZ[:AMP], square:HZ[:AMP], noise[:AMP] or\n"
         "const:V, in sample units (1.0 full scale).\n";
  else if (p.audioFiles)
    t += "float samples, every bit kept, into FILE: .wav, .w64, .caf or .aiff, by its\n"
         "extension. A source is an audio file or sine:HZ[:AMP], saw:HZ[:AMP],\n"
         "square:HZ[:AMP], noise[:AMP] or const:V, in sample units (1.0 full scale).\n";
  else
    t += "float samples, every bit kept, into FILE, a .wav file. A source is\n"
         "sine:HZ[:AMP], saw:HZ[:AMP], square:HZ[:AMP], noise[:AMP] or const:V, in\n"
         "sample units (1.0 full scale); this semhost reads no audio files.\n";
  t += "HZ is 0 to 1e9, AMP any finite number, V a float value (below).\n"
       "--formula takes 0..15 or a name from the list below. Cap is in volts, a\n"
       "sample times 10: --cap 10 caps at full scale, and without --cap the module\n"
       "that has Cap renders silence.\n";
  if (p.audioFiles)
    t += "Length: --seconds, else the longest file input, else 1 s. A shorter file is\n"
         "padded with zeros, and a file shorter than its header says is read as far\n"
         "as it goes, each with a notice. Files set the rate and must agree.\n"
         "Channels: each channel runs through an instance of its own into an output\n"
         "with as many channels. A and B with equal counts pair up, channel by\n"
         "channel; a mono file or a generator goes to every channel; other counts\n"
         "need --channel N, which renders channel N (from 1) of each file alone.\n";
  else
    t += "Length: --seconds, else 1 s.\n";
  if (p.plots)
    t += "--plot draws A, B and C with gnuplot, --plot-ms milliseconds (default 10)\n"
         "from --plot-from seconds (default: where the file input, or A, first is not\n"
         "zero). Like --out, it must name a file, not a folder, in a folder that\n"
         "takes a new file: both are checked before the render starts.\n";
  t += "Limits: --rate 1..768000 Hz, --seconds up to 86400 (24 hours), --block\n"
       "1..65536";
  // Carries on the line that ends in "1..65536". The plot limit is named just where plots exist,
  // and both endings leave a space before "Defaults".
  t += p.plots ? ", --plot-ms up to 10000. " : ". ";
  t += "Defaults: --rate 48000";
  t += p.audioFiles ? " (or the files'),\n" : ",\n";
  t += "--block 256. In the summary, samples is the length of each channel; the\n"
       "counts by class (normal, zero, ...) cover every channel, and a warning says\n"
       "how many samples lie beyond full scale or are infinite or NaN: before\n"
       "listening, use the capped module or a limiter.\n"
       "On a terminal a render longer than 5 s shows its progress; Ctrl-C stops it\n"
       "and leaves no output file, nor does any other failure. Notices come with\n"
       "the summary; a render that fails says only why, in one line.\n";
  t += kValues;
  t += "formulas (index, name, label):\n" + formulas;
  // Goes between the plug-in and its options in the longer examples. A POSIX shell joins lines at
  // a backslash before the newline; cmd.exe does not, so Windows gets a single space and one long
  // line.
  const std::string next = p.windows ? " " : " \\\n           ";
  if (p.plots)
    t += example(p, "render", "ostrel_binary_v.sem",
                 next + "--formula xor --a sine:220 --b sine:330 --out build/c.wav --plot build/c.png");
  else
    t += example(p, "render", "ostrel_binary_v.sem",
                 " --formula xor --a sine:220 --b sine:330 --out " +
                     std::string(p.windows ? "c.wav" : "build/c.wav"));
  // With plots, the example before this one writes build/c.wav and this one reads it as A, so the
  // two must keep their order and agree on the name.
  if (p.audioFiles)
    t += example(p, "render", "ostrel_binary_v_8.sem",
                 next + "--formula and --a build/c.wav --b noise:0.5 --cap 5 --out build/capped.wav");
  else
    t += example(p, "render", "ostrel_binary_v_8.sem",
                 " --formula and --a sine:220 --b noise:0.5 --cap 5 --out " +
                     std::string(p.windows ? "capped.wav" : "build/capped.wav"));
  return t;
}

}  // namespace

// Quoting is the default: a word stays bare only if it consists wholly of the listed characters,
// so one nobody thought of gets quoted too. build/c.wav comes back unchanged, while a name with a
// space gains quotes. An empty word becomes '', since bare it would vanish from the command line.
std::string shellWord(const std::string& s) {
  if (!s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789._/+-:,@%") == std::string::npos)
    return s;
  std::string out = "'";
  // A POSIX shell has no escape inside single quotes, so a quote has to end the quoted part, add
  // an escaped quote and open a new part: it's becomes 'it'\''s'.
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

HelpPlatform thisPlatform() {
  // The values stand in the order windows, audioFiles, plots; web keeps its default, false.
  HelpPlatform p{false, false, false};
#if defined(_WIN32)
  p.windows = true;
#else
  p.plots = true;
#endif
#if SEM_HAVE_SNDFILE
  p.audioFiles = true;
#endif
#if defined(__EMSCRIPTEN__)
  // Replaces the whole description, so it must come last: _WIN32 is not defined in this build, and
  // the #else above has already set plots.
  p = HelpPlatform{false, true, false, true};
#endif
  return p;
}

// Only the program is quoted; command is added as it is, so it must be a plain word. "semhost"
// with "render" gives "semhost render --help".
std::string helpCommand(const std::string& program, const std::string& command,
                        const HelpPlatform& p) {
  // The space belongs to the command, so an empty one gives "--help" with no gap before it.
  const std::string help = (command.empty() ? std::string() : command + " ") + "--help";
  // The WebAssembly build runs under its runner, which is what a user types.
  if (p.web) return "node build/web/semhost-web.mjs " + help;
  // argv[0] can be empty, and the line would then start with a space and name no program.
  const std::string typed = program.empty() ? std::string("semhost") : program;
  // cmd.exe takes a name in double quotes, which no file name holds.
  if (p.windows)
    return (typed.find_first_of(" &()^%!<>|") == std::string::npos ? typed : "\"" + typed + "\"") +
           " " + help;
  return shellWord(typed) + " " + help;
}

// The commands are listed by hand: a new one needs a line here as well as a branch in helpText().
std::string usageText(const HelpPlatform& p) {
  std::string t =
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
      "  semhost COMMAND --help      help for one command, with examples\n"
      "\n"
      "A PLUGIN named without a folder is the file in the current folder.\n";
  // The folders named here must agree with what program() and plugin() print, because the examples
  // use relative paths that work from that folder alone.
  if (p.windows)
    t += "The examples run in the folder of the unpacked release, as tools\\semhost.exe.\n";
  else if (p.web)
    t += "This is semhost in WebAssembly (build/web/semhost-web.mjs): a PLUGIN is a\n"
         "module's file name, in any folder; validate and plots are the native\n"
         "semhost's. The examples run from the top of the source tree after\n"
         "'make playground'.\n";
  else
    t += "The examples run from the top of the source tree after 'make demo', where\n"
         "semhost is build/native/tools/semhost/semhost and the plug-ins are in\n"
         "build/native/plugins/.\n";
  t += "\n"
       "exit codes:\n"
       "  0    success\n"
       "  1    a file or its data: a plug-in that cannot be loaded or is not a\n"
       "       module for the command, an input that cannot be read or is damaged,\n"
       "       inputs at different rates, an output that cannot be written, a\n"
       "       missing or failing gnuplot, a validate check that failed\n"
       "  2    the command line: an unknown command or option, a missing or bad\n"
       "       value, a value out of its limits, an option the module, the input\n"
       "       files or this semhost do not have (--cap, --channel, --plot),\n"
       "       channel counts that do not pair, an output too long for its format\n"
       "  130  a render interrupted (Ctrl-C); it leaves no output file\n";
  return t;
}

// Command names are compared exactly, case included. formulas must end in a newline when it is not
// empty, because eval and render put the next example straight after it.
std::string helpText(const std::string& command, const HelpPlatform& p,
                     const std::string& formulas) {
  if (command == "info")
    return "usage: semhost info PLUGIN\n"
           "Shows the module's name, identifier, about text and interface version, and\n"
           "its pins: description index, DSP pin index or \"GUI only\", name, direction,\n"
           "datatype, flags, default text and numbered list items.\n" +
           example(p, "info", "ostrel_binary_i.sem", "");
  if (command == "eval")
    return "usage: semhost eval PLUGIN [--formula F] [--a V] [--b V] [--cap V] [--trace]\n"
           "Creates both objects, initialises the GUI side, sets Formula there, sets A and\n"
           "B (and Cap) and prints C. Voltage modules get constant streams for one block.\n" +
           std::string(kValues) +
           "--trace prints every call.\n"
           "--formula takes an index or a name from the list below; any other whole\n"
           "number goes to the pin as a host could send it, and the formula line shows\n"
           "what the module made of it. Cap is in volts: a sample of 1.0 is 10 V.\n"
           "formulas (index, name, label):\n" +
           formulas + example(p, "eval", "ostrel_binary_f.sem", " --formula nota --a 1.0");
  // Takes no list of formulas, as the command's own output already shows all sixteen with their
  // labels.
  if (command == "table")
    return "usage: semhost table PLUGIN [--a V] [--b V] [--cap V]\n"
           "Prints the sixteen formulas with their labels and results for A and B; for\n"
           "bool modules the whole truth table. --cap sets Cap, in volts, on the module\n"
           "that has one (a sample of 1.0 is 10 V; without it Cap is 0 and C is 0).\n" +
           std::string(kValues) + example(p, "table", "ostrel_binary_i.sem", " --a 5 --b 3") +
           example(p, "table", "ostrel_binary_v_8.sem", " --a 0.5 --b 0.25 --cap 10");
  if (command == "render") return renderHelp(p, formulas);
  if (command == "validate") {
    std::string t =
        "usage: semhost validate PLUGIN... [--seed N] [--iterations K] [--level L]\n"
        "                        [--only NAME] [--in-process]\n"
        "Holds each plug-in to its contract under a hostile host and compares every\n"
        "output bit for bit with an independent model of the module. Checks: library,\n"
        "records, pins, lifecycle, processing, events, gui, realtime, determinism,\n"
        "float-modes.\n"
        "Each check runs in a child process (a crash or a 60 s hang fails it) unless\n"
        "--in-process, which Windows requires. Each line is PASS or FAIL with a reason;\n"
        "a FAIL also prints the command that replays it. A file that cannot be loaded\n"
        "is one FAIL line with the reason. The last line is 'N passed, N failed'; the\n"
        "exit code is 1 when anything failed.\n"
        "Defaults: --seed 1, --iterations 10, --level 2 (1 quick .. 3 thorough);\n"
        "--seed random picks one and prints it.\n";
    // The Windows example carries --in-process, which the text above says is required there, and
    // names two files; the POSIX one leaves a pattern to the shell. WebAssembly has no validate,
    // so its text points to the native program.
    if (p.web)
      t += "It runs in the native semhost only: build/native/tools/semhost/semhost\n"
           "validate build/native/plugins/*.sem\n";
    else if (p.windows)
      t += "example: " + program(p) + " validate --in-process " + plugin(p, "ostrel_binary_v.sem") +
           " " + plugin(p, "ostrel_binary_i.sem") + "\n";
    else
      t += "example: " + program(p) + " validate " + plugin(p, "*.sem") + " --seed 7\n";
    return t;
  }
  // The branches above all return some text, so an empty result tells the caller that the command
  // is unknown.
  return {};
}

}  // namespace semhost
