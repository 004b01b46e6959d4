/*
 * Translates between note lengths in beats, their names and their positions in one constant table.
 * Free times and rates are converted to beats with the tempo, matched to a table position by
 * beatsToSyncIndex, and turned back into an exact length by syncNoteMultiplier. Nothing here
 * changes after start-up, so the functions share no mutable state.
 */
#include "engine/parameters/TempoSync.h"

#include <cstring>

namespace zeq
{

namespace
{

struct SyncNote
{
    const char* name;
    float beats;
};

// The entries must stay in strictly descending order of length, because beatsToSyncIndex takes the
// first one that fits. Dotted and triplet notes are therefore mixed in by length: "1/2 dot" (3)
// comes before "1/1 tri" (2.67).
constexpr SyncNote kSyncNotes[kTempoSyncCount] = {{"32x", 128.0f},
                                                  {"16x", 64.0f},
                                                  {"8x", 32.0f},
                                                  {"7x", 28.0f},
                                                  {"6x", 24.0f},
                                                  {"5x", 20.0f},
                                                  {"4x", 16.0f},
                                                  {"3x", 12.0f},
                                                  {"2x", 8.0f},
                                                  {"1/1 dot", 6.0f},
                                                  {"1/1", 4.0f},
                                                  {"1/2 dot", 3.0f},
                                                  {"1/1 tri", 8.0f / 3.0f},
                                                  {"1/2", 2.0f},
                                                  {"1/4 dot", 1.5f},
                                                  {"1/2 tri", 4.0f / 3.0f},
                                                  {"1/4", 1.0f},
                                                  {"1/8 dot", 0.75f},
                                                  {"1/4 tri", 2.0f / 3.0f},
                                                  {"1/8", 0.5f},
                                                  {"1/16 dot", 0.375f},
                                                  {"1/8 tri", 1.0f / 3.0f},
                                                  {"1/16", 0.25f},
                                                  {"1/32 dot", 0.1875f},
                                                  {"1/16 tri", 1.0f / 6.0f},
                                                  {"1/32", 0.125f},
                                                  {"1/64 dot", 0.09375f},
                                                  {"1/32 tri", 1.0f / 12.0f},
                                                  {"1/64", 0.0625f},
                                                  {"1/64 tri", 1.0f / 24.0f}};

// A length a hair below a table value still snaps to it.
constexpr float threshold(int index) noexcept
{
    return kSyncNotes[index].beats - 0.0001f;
}

} // namespace

float syncNoteMultiplier(int index) noexcept
{
    // This check also catches kTempoSyncCount, the index tempoSyncIndexFromName returns for an
    // unknown name, and gives 0 beats for it.
    if (index < 0 || index >= kTempoSyncCount)
        return 0.0f;
    return kSyncNotes[index].beats;
}

String tempoSyncValueName(int index)
{
    if (index < 0 || index >= kTempoSyncCount)
        return String("");
    return String(kSyncNotes[index].name);
}

int tempoSyncIndexFromName(const String& name, bool* found)
{
    for (int i = 0; i < kTempoSyncCount; ++i)
    {
        if (name == String(kSyncNotes[i].name))
        {
            if (found != nullptr)
                *found = true;
            return i;
        }
    }
    if (found != nullptr)
        *found = false;
    return kTempoSyncCount;
}

bool syncIndexFromName(const String& text, int& index)
{
    bool found = false;
    index = tempoSyncIndexFromName(text, &found);
    return found;
}

int beatsToSyncIndex(float beats) noexcept
{
    // Picks the longest note that is not longer than the given length, not the nearest one:
    // 0.99995 snaps to "1/4", but 0.9 drops to "1/8 dot" (0.75). Lengths above 128 give "32x".
    for (int i = 0; i < kTempoSyncCount - 1; ++i)
        if (beats >= threshold(i))
            return i;
    // The last entry needs no comparison: it takes whatever is shorter than the rest, including
    // zero, negative lengths and NaN.
    return kTempoSyncCount - 1;
}

float snapBeatsToSyncValue(float seconds, float tempo) noexcept
{
    // Seconds times beats per minute, divided by 60, gives beats: 0.5 s at tempo 120 is 1 beat, a
    // "1/4".
    const float beats = seconds * tempo * oneSixtieth;
    return syncNoteMultiplier(beatsToSyncIndex(beats));
}

float snapRateToSyncValue(float rateHz, float tempo) noexcept
{
    // One cycle lasts 1 / rateHz seconds, so 3 Hz at tempo 120 gives 40 / 60, about 0.667 beats, a
    // "1/4 tri". With a positive tempo, a rate of 0 gives infinity and ends at the longest note.
    const float beats = tempo / rateHz * oneSixtieth;
    return syncNoteMultiplier(beatsToSyncIndex(beats));
}

} // namespace zeq
