// A window of a render drawn by gnuplot: A and B above, C below.
#pragma once

#include <cstdint>
#include <memory>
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

// A drawn plot in a new file beside its name, which it takes at commit(); a
// plot never committed leaves nothing, and the file of that name as it was.
class DrawnPlot {
 public:
  virtual ~DrawnPlot() = default;
  virtual bool commit(std::string* error) = 0;
};

// Draws the window for png. The y-scales come from the finite samples alone;
// NaN and infinite samples of C are marked along the bottom and top edges.
// No text of the user's reaches gnuplot's parser unquoted: gnuplot runs in a
// private folder on a script and data with fixed names, and the picture is
// copied beside png afterwards. Null with a message in *error when it cannot
// be drawn; *notice says when the title shows characters as '?'.
std::unique_ptr<DrawnPlot> drawPlot(const std::string& png, const PlotWindow& window,
                                    std::string* notice, std::string* error);

}  // namespace semhost
