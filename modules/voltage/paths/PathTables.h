// What each path's source defines, for the path choice and the dispatch by
// variant: table<Variant>() (VoltsPaths.h) and steps<Variant>()
// (VoltsSteps.h), in a namespace per path.
#pragma once

#include "modules/voltage/paths/VoltsPaths.h"
#include "modules/voltage/paths/VoltsSteps.h"

#if defined(__x86_64__) || defined(__i386__)
#define VOLTS_X86 1
#endif

#define VOLTS_DECLARE_PATH(ns)                 \
  namespace volts::ns {                        \
  template <class Variant>                     \
  const KernelTable* table() noexcept;         \
  template <class Variant>                     \
  const StepTable* steps() noexcept;           \
  }

VOLTS_DECLARE_PATH(scalar)
#if VOLTS_X86
VOLTS_DECLARE_PATH(sse2)
VOLTS_DECLARE_PATH(avx2)
#endif
#undef VOLTS_DECLARE_PATH

// Defines a path's table<Variant>() and steps<Variant>() from the objects
// kTable<Variant> and kSteps<Variant> of the path's own namespace, and
// instantiates both for the three variants. Each variant's objects are apart,
// so that a library refers to its own variant's routines alone.
#define VOLTS_PATH_TABLES                                                \
  template <class Variant>                                               \
  const KernelTable* table() noexcept {                                  \
    return &kTable<Variant>;                                             \
  }                                                                      \
  template <class Variant>                                               \
  const StepTable* steps() noexcept {                                    \
    return &kSteps<Variant>;                                             \
  }                                                                      \
  template const KernelTable* table<PlainVolts>() noexcept;              \
  template const KernelTable* table<CappedVolts>() noexcept;             \
  template const KernelTable* table<DenormalStripVolts>() noexcept;      \
  template const StepTable* steps<PlainVolts>() noexcept;                \
  template const StepTable* steps<CappedVolts>() noexcept;               \
  template const StepTable* steps<DenormalStripVolts>() noexcept;
