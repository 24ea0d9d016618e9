// semhost's help texts per platform: each build prints only what it can do,
// with examples written as a user types them there (the Linux examples are
// run as printed by semhost_test.sh; semhost.exe's help is what this program
// checks under Wine).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/semhost/Help.h"

namespace {

using semhost::HelpPlatform;

const char* const kCommands[] = {"info", "eval", "table", "render", "validate"};
const HelpPlatform kWindows{true, false, false};
const HelpPlatform kLinux{false, true, true};

// Splits at newlines and drops them. Empty lines are kept as empty strings, but a newline at the
// very end adds no further line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SemhostHelp, WindowsShowsOnlyWhatRunsThere) {
  for (const char* command : kCommands) {
    const std::string text = semhost::helpText(command, kWindows, "  0  and\n");
    ASSERT_FALSE(text.empty()) << command;
    int examples = 0;
    for (const std::string& line : lines(text)) {
      // rfind with position 0 can match only at the start, so this is a prefix test. It also
      // ensures that line.back() below is not called on an empty string.
      if (line.rfind("example:", 0) != 0) continue;
      ++examples;
      EXPECT_EQ(line.rfind("example: tools\\semhost.exe ", 0), 0u) << line;
      EXPECT_EQ(line.find(" .\\ostrel_binary_") != std::string::npos, true) << line;
      EXPECT_NE(line.back(), '\\') << "a continuation line: " << line;
    }
    // Without this count, a help text that had lost its examples would pass, as the checks in the
    // loop would not run.
    EXPECT_GT(examples, 0) << command;
    // These are searched for in the whole text, not just in the example lines, so an option
    // description that mentions one fails as well.
    for (const char* absent : {"build/", "--plot", ".png", "--channel", "--a c.wav", "--a build", ".w64", "gnuplot"})
      EXPECT_EQ(text.find(absent), std::string::npos) << command << " --help shows " << absent;
  }
  const std::string render = semhost::helpText("render", kWindows, "");
  EXPECT_NE(render.find("this semhost reads no audio files"), std::string::npos);
  EXPECT_NE(render.find("into FILE, a .wav file"), std::string::npos);
  const std::string usage = semhost::usageText(kWindows);
  EXPECT_NE(usage.find("tools\\semhost.exe"), std::string::npos);
  EXPECT_EQ(usage.find("build/native"), std::string::npos);
  EXPECT_EQ(semhost::helpCommand("tools\\semhost.exe", "render", kWindows), "tools\\semhost.exe render --help");
  // A program path with a space is put in quotes so that it can be typed as printed, and an empty
  // command leaves just --help after it.
  EXPECT_EQ(semhost::helpCommand("C:\\My Tools\\semhost.exe", "", kWindows),
            "\"C:\\My Tools\\semhost.exe\" --help");
}

TEST(SemhostHelp, LinuxExamplesNameTheBuildFromTheTopOfTheTree) {
  for (const char* command : kCommands) {
    for (const std::string& line : lines(semhost::helpText(command, kLinux, ""))) {
      if (line.rfind("example:", 0) == 0) {
        // The path is relative, so the example works only from the top of the tree.
        EXPECT_EQ(line.rfind("example: build/native/tools/semhost/semhost ", 0), 0u) << line;
      }
    }
  }
  const std::string render = semhost::helpText("render", kLinux, "");
  // Most of these are strings the Windows test requires to be absent. The bracket after FILE.png
  // is left open, so whatever follows it in the help may change freely.
  for (const char* present : {"[--plot FILE.png", "[--channel N]", ".w64", "--a build/c.wav"})
    EXPECT_NE(render.find(present), std::string::npos) << present;
}

}  // namespace
