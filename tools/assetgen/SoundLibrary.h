#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace zeq::assets
{

// One synthesised sound file of the colour product's libraries: its path inside the archive
// and the WAV bytes.
struct SoundFile
{
    std::string path;
    juce::MemoryBlock wav;
};

// The texture noises ("resource/noise/<category>/<name>.wav"): 44.1 kHz 16-bit loops whose
// end runs into their start without a click.
std::vector<SoundFile> textureLibrary();

// The speaker, microphone and device responses ("resource/fir/<category>/<name>.wav"): mono
// 24-bit 44.1 kHz impulse responses shaped like those devices.
std::vector<SoundFile> impulseResponseLibrary();

// Interleaved frames in -1..1 as a PCM WAV file of 16 or 24 bits.
juce::MemoryBlock encodeWav(const std::vector<float>& interleaved, int channels, int sampleRate, int bits);

} // namespace zeq::assets
