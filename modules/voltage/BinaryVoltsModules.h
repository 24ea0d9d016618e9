// The DSP-side classes of the three voltage modules: the shared template
// (BinaryVoltsBase.h) over each variant.
#pragma once

#include "modules/voltage/BinaryVoltsBase.h"

// "Ostrel Binary Volts": the sixteen formulas on two voltage streams, sample
// by sample, with every result passed on as it comes out.
class BinaryVoltsModule final : public BinaryVoltsBase<volts::PlainVolts> {
 public:
  using BinaryVoltsBase::BinaryVoltsBase;
  ~BinaryVoltsModule() override = default;
};

// "Ostrel Binary Volts Cap": every result limited to -Cap..Cap volts and
// denormal or NaN outputs replaced by +0.0.
class BinaryVoltsCapModule final : public BinaryVoltsBase<volts::CappedVolts> {
 public:
  using BinaryVoltsBase::BinaryVoltsBase;
  ~BinaryVoltsCapModule() override = default;
};

// "Ostrel Binary Volts DN": denormal and very small results flushed to +0.0
// in every per-sample routine.
class BinaryVoltsDnModule final : public BinaryVoltsBase<volts::DenormalStripVolts> {
 public:
  using BinaryVoltsBase::BinaryVoltsBase;
  ~BinaryVoltsDnModule() override = default;
};
