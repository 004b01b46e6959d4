#pragma once

#include "utils/text/String.h"

namespace zeq
{

// The 30 tempo-sync note values, longest first, in beats (quarter notes).
constexpr int kTempoSyncCount = 30;

// 1/60 in single precision: beats per minute to beats per second, the way the engine rounds it.
inline constexpr float oneSixtieth = 0.016666668f;

// Beats of a tempo-sync index; 0 outside 0..29.
float syncNoteMultiplier(int index) noexcept;

// Name of a tempo-sync index ("1/4", "1/8 dot", "2x"); an empty String outside 0..29.
String tempoSyncValueName(int index);

// The index whose name equals the text exactly; 30 (and found = false) when none does.
int tempoSyncIndexFromName(const String& name, bool* found = nullptr);

// Same lookup with a success result; index is 30 on failure.
bool syncIndexFromName(const String& text, int& index);

// The first index whose threshold (its beats less 0.0001) the length reaches; 29 when none
// (0, negative lengths and NaN included).
int beatsToSyncIndex(float beats) noexcept;

// A time in seconds at the tempo (BPM), snapped down to a table value in beats.
float snapBeatsToSyncValue(float seconds, float tempo) noexcept;

// The length of one cycle of a rate (Hz) at the tempo, snapped down to a table value in beats.
float snapRateToSyncValue(float rateHz, float tempo) noexcept;

} // namespace zeq
