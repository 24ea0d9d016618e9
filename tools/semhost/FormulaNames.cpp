/*
 * Names each formula by what formula::eval computes. At compile time every formula runs on the
 * four one-bit pairs of a and b, and the packed results index a table of names. Labels are cut
 * from the comma-separated list text, and parseFormula() turns a name or a number back into an
 * index.
 */
#include "FormulaNames.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "formula/Formula.h"

namespace semhost {

namespace {

// The names of the sixteen bit functions of a and b, indexed by the truth
// table f(0,0) f(0,1) f(1,0) f(1,1) read as a 4-bit number, first bit highest.
constexpr std::array<const char*, 16> kNameByTruthTable = {
    "clear", "and", "a-and-not-b", "a", "not-a-and-b", "b", "xor", "or",
    "nor", "xnor", "notb", "a-or-not-b", "nota", "not-a-or-b", "nand", "set"};

struct TruthTable {
  template <int K>
  static constexpr uint32_t get() noexcept {
    auto bit = [](uint32_t a, uint32_t b) { return formula::eval<K, uint32_t>(a, b) & 1u; };
    // XOR gives 0, 1, 1, 0 for the four pairs, so 0110 = 6, and entry 6 of the name table is
    // "xor".
    return bit(0, 0) << 3 | bit(0, 1) << 2 | bit(1, 0) << 1 | bit(1, 1);
  }
};
constexpr auto kTruthTables = formula::makeTable<TruthTable>();

constexpr bool namesAreUnique() {
  for (size_t i = 0; i < kTruthTables.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (kTruthTables[i] == kTruthTables[j]) return false;
  return true;
}
static_assert(namesAreUnique(), "two formulas with one truth table would share a name");

bool sameIgnoringCase(const std::string& text, const char* name) {
  size_t i = 0;
  // Only text is lowered, so the names in the table have to be lower case.
  for (; i < text.size() && name[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != name[i]) return false;
  // Both must end together, or "no" would match "nor".
  return i == text.size() && name[i] == '\0';
}

// The label without the padding some labels carry.
std::string trimmedLabel(int32_t index) {
  std::string label = formulaLabel(index);
  // For a label of spaces alone the search gives npos, and this erases the whole string; the next
  // erase then starts at 0 and does nothing.
  label.erase(0, label.find_first_not_of(' '));
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

}  // namespace

const char* formulaName(int32_t index) {
  if (!formula::isValid(index)) return "?";
  return kNameByTruthTable[kTruthTables[static_cast<size_t>(index)]];
}

std::string formulaLabel(int32_t index) {
  if (!formula::isValid(index)) return "?";
  const std::string all = formula::kListText;
  std::string::size_type start = 0;
  // Each step lands just past the next comma: in "x,y,z" index 2 moves start from 0 to 2 to 4. A
  // label can therefore hold no comma.
  for (int32_t k = 0; k < index; ++k) start = all.find(',', start) + 1;
  const auto end = all.find(',', start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string formulaSummary(int32_t index) {
  return std::to_string(index) + " " + formulaName(index) + " (" + trimmedLabel(index) + ")";
}

std::optional<int32_t> parseFormula(const std::string& text) {
  for (int32_t k = 0; k < formula::kCount; ++k)
    if (sameIgnoringCase(text, formulaName(k))) return k;
  // strtoul would take a sign and read an empty string as 0.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Base 0 reads "0x0A" as 10, and also "010" as octal 8.
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v >= static_cast<unsigned long>(formula::kCount))
    return std::nullopt;
  return static_cast<int32_t>(v);
}

std::string formulaNameList() {
  std::string out;
  for (int32_t k = 0; k < formula::kCount; ++k) {
    char line[80];
    std::snprintf(line, sizeof line, "  %2d  %-12s %s\n", k, formulaName(k), trimmedLabel(k).c_str());
    out += line;
  }
  return out;
}

}  // namespace semhost
