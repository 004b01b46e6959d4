#pragma once

#include "utils/text/String.h"

namespace zeq
{

// The texts of time rulers and time and position labels (the envelope editor's). Numbers are
// written in fixed notation with '.', whatever the user's locale.

// A duration with a unit that fits its size: "0 s" up to 0 (and for a value that is not a
// number), microseconds below a millisecond, milliseconds below a second, else seconds with two
// decimals ("12.3 us", "250 ms", "2.00 s"; "inf s" for infinity).
String formatDuration(float seconds);

// A position in beats as bar, beat and sixteenth, each counted from 1 ("3.1.1" for 8 beats in
// 4/4); a beat fraction of 0.875 or more rounds to a fifth sixteenth. Empty for a position below
// zero or not finite, a bar that is not a positive finite number of beats, and bar or beat
// counts past the int range.
String formatBeatPosition(double beats, double beatsPerBar);

// A ruler label: seconds, milliseconds or microseconds with at most 2 decimals (fewer for coarse
// scales and grid steps), trailing zeros dropped ("1.5 s", "20.5 ms"); empty below a
// microsecond (0 gives "0 s") and for a value that is not a number; "inf s" for infinity.
String formatRulerTime(double seconds, double scale, double gridStep);

// The decimals, at most maxDecimals, that value needs once trailing zeros go: the largest k for
// which round(value * 10^k) is not a multiple of 10, else 0 (also for a value that is not finite).
int countSignificantDecimals(double value, int maxDecimals);

} // namespace zeq
