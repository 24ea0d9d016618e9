// semhost's help texts. Each example runs as printed where that semhost
// runs: on Linux from the top of the source tree after `make demo`, on
// Windows from the folder of the unpacked release. A build prints only what
// it can do (audio files, plots).
#pragma once

#include <string>

namespace semhost {

// What a build of semhost can do, and how its examples are written.
struct HelpPlatform {
  bool windows;     // examples call tools\semhost.exe on the release's files
  bool audioFiles;  // reads audio files; writes .wav, .w64, .caf and .aiff
  bool plots;       // draws plots with gnuplot
  bool web = false; // WebAssembly: examples call build/web/semhost-web.mjs with
                    // a module's file name; reads WAV files, writes .wav
};
// This build's.
HelpPlatform thisPlatform();

// The overview of every command (semhost --help).
std::string usageText(const HelpPlatform& platform);
// One command's help, or empty for a command there is none of. formulas is
// the list of formulas (index, name, label), one a line, for eval and render.
std::string helpText(const std::string& command, const HelpPlatform& platform,
                     const std::string& formulas);
// A word of a command semhost prints (a file name, the program), as a POSIX
// shell reads it back: as it is when it holds nothing the shell treats
// specially, else in single quotes.
std::string shellWord(const std::string& word);

// How a user reads a command's help, or the overview's for an empty command:
// the program as it was run (argv[0], quoted for the platform's shell), then
// "render --help". The WebAssembly build names its runner.
std::string helpCommand(const std::string& program, const std::string& command,
                        const HelpPlatform& platform);

}  // namespace semhost
