// A window of a render drawn by gnuplot: A and B above, C below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace semhost {

struct PlotWindow {
  std::string title;    // the module, its formula and Cap
  std::string inputs;   // what A and B are
  int32_t rate = 0;
  int64_t start = 0;    // the frame the window starts at
  std::vector<float> a, b, c;
};

// Whether gnuplot is on PATH.
bool gnuplotFound();
// What to say when it is not.
std::string gnuplotMissing();

// Draws the window into png. The y-scales come from the finite samples alone;
// NaN and infinite samples of C are marked along the bottom and top edges.
// No text of the user's reaches gnuplot's parser unquoted: gnuplot runs in a
// private folder on a script and data with fixed names, and the picture is
// moved to png afterwards.
bool drawPlot(const std::string& png, const PlotWindow& window, std::string* error);

}  // namespace semhost
