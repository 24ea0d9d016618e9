// Short names for the sixteen formulas, for the command line: "xor" rather
// than 4. Each formula's name is read off its truth table in formula::eval,
// so a name always says what the formula at that index computes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace semhost {

// The short name of formula 0..15, e.g. "xor", "a-and-not-b", "set".
const char* formulaName(int32_t index);
// The Formula list pin's label of formula 0..15, e.g. " a XOR b -> c".
std::string formulaLabel(int32_t index);
// "4 xor (a XOR b -> c)": index, name and label, for what a command ran.
std::string formulaSummary(int32_t index);
// A formula index from "0".."15" (or 0x hex) or a short name, any case.
std::optional<int32_t> parseFormula(const std::string& text);
// Every index with its name and label, one formula a line, for --help.
std::string formulaNameList();

}  // namespace semhost
