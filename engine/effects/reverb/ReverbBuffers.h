#pragma once

namespace zeq
{

class BiquadBank;
class OnePoleBank;

// Give back the storage of a reverb network's filter banks: the destructors of the networks use
// them, and so does building or copying a network that fails half-way. A released bank is empty
// and can be sized again.

// The two vectors (states and coefficients) of a one-pole bank.
void freeReverbBufferPair(OnePoleBank& bank) noexcept;
// The arrays of a biquad bank: its sections, float coefficients and states.
void freeReverbLineBuffers(BiquadBank& bank) noexcept;

} // namespace zeq
