#pragma once

#include "utils/text/String.h"

#include <array>
#include <cstdint>

namespace zeq
{

class ParameterOwner;

// The cutoff "Freq", resonance "Q" and key tracking "KeyTracking" that most filter effects share
// instead of registering their own.
enum FilterParameter : std::size_t
{
    FilterFreq = 0,
    FilterQ = 1,
    FilterKeyTracking = 2,
};

// Registers the three descriptions once, in that order (the start-up statics run it).
void registerFilterParameters();
// Their registry ids, in the order of FilterParameter; registers them first when needed.
const std::array<std::uint32_t, 3>& filterParameterIds();

// "1.00 kHz (B4)", "440.0 Hz (A3)": the frequency with the name of the nearest note (C3 = 60)
// when that note lies in 0..127. The element is not used.
String formatFrequency(const ParameterOwner* element, float hz);
// Reads "2.5kHz", "2.5 KHZ", "2.5k", "440hz", "440" or a note name ("A3" is 440 Hz), ignoring
// case. False for anything else; hz then holds what the number conversion left (0).
bool parseFrequency(const ParameterOwner* element, const String& text, float& hz);

} // namespace zeq
