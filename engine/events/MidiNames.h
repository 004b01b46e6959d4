#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

// "Volume MSB", "Hold Pedal" ...; unnamed numbers read "CC#" and the number. n is taken
// modulo 256; numbers 128..255 are unnamed.
String midiControllerName(unsigned n);
// 127 for expression (11 and 43), else 0; n taken modulo 256 (128..255 give 0).
std::uint8_t defaultControllerValue(unsigned n);
// "C" .. "B" for note mod 12; with the octave note / 12 - 2 appended (60 is "C3").
String midiNoteName(int note, bool withOctave);
// A decimal note number, or a note name ("C", "db", "A#") with an optional octave (C3 is 60
// with middleCOctave 3; no octave means the octave of middle C). False for anything else.
bool parseMidiNoteName(const String& text, int middleCOctave, int& note);

} // namespace zeq
