// A module's pins as a constexpr table: one row per pin, in pin order, with
// the constant part of its PinDescription. describeRow answers describePin
// from the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pin_description.h"

// What describePin writes for one pin: name, direction and datatype always,
// each other field only where the row has it, so that the host's own values
// survive in the rest.
struct PinRow {
  const char* name;
  int32_t direction;                // pinInput or pinOutput
  int32_t datatype;                 // PinDatatype
  const char* defaultText = nullptr;  // null: left as the host had it
  const char* listText = nullptr;     // null: left as the host had it
  std::optional<uint32_t> flags{};    // empty: left as the host had it
};

// Writes row index of rows into d and returns true; for any other index
// (compared unsigned, so negatives too) writes nothing and returns false.
// variables, when given, holds the module's variable of every row in row
// order and becomes valuePtr; without it valuePtr is left as it was.
inline bool describeRow(std::span<const PinRow> rows, void* const* variables, int32_t index,
                        PinDescription* d) noexcept {
  if (static_cast<uint32_t>(index) >= rows.size()) return false;
  const PinRow& row = rows[static_cast<uint32_t>(index)];
  if (variables != nullptr) d->valuePtr = variables[index];
  d->name = row.name;
  d->direction = row.direction;
  d->datatype = row.datatype;
  if (row.defaultText != nullptr) d->defaultText = row.defaultText;
  if (row.listText != nullptr) d->listText = row.listText;
  if (row.flags) d->flags = *row.flags;
  return true;
}
