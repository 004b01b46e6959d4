#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "utils/text/String.h"

namespace zeq
{

class ParameterOwner;

// The text of an input level in volts, as the circuit models show and read it: "1.50 V" from
// 1 V up, else whole millivolts ("200 mV", truncated).
String formatVoltage(float value);

// Reads "300 mV" (any case), "1.2V" or a bare number (above 2 taken as millivolts). False, with
// value 0, when no number can be read.
bool parseVoltage(const String& text, float& value);

// Installs both on an "InputVoltage" description.
void useVoltageText(ParameterDescription<float>& description);

} // namespace zeq
