#pragma once

// The loop an oscillator test's WAV fixture carries, written through libsndfile's instrument
// command before the frames.

#include <sndfile.h>

inline void writeFileLoop(SNDFILE* out, int mode, unsigned start, unsigned end)
{
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_lo = 1;
    instrument.velocity_hi = 127;
    instrument.key_lo = 0;
    instrument.key_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = mode;
    instrument.loops[0].start = start;
    instrument.loops[0].end = end;
    sf_command(out, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
}
