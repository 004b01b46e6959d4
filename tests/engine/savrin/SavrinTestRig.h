#pragma once

// What the colour processor tests share: an engine holding one processor on a bus of
// caller-owned channels, test signals and sample files written for the tests.
#include "engine/savrin/SavrinProcessor.h"
#include "support/TapeEngineRig.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zeq::savrintest
{

using taperig::noise;

// Interleaved frames written as a WAV file (float, or 16-bit when pcm16).
inline bool writeWav(const juce::File& file, const std::vector<float>& interleaved, int channels, int rate,
                     bool pcm16 = false)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const bool ok = sf_writef_float(out, interleaved.data(), frames) == frames;
    sf_close(out);
    return ok;
}

inline std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// An engine with one colour processor on a bus of caller-owned channels, rendering planar blocks.
struct EngineRig : taperig::TapeEngineRig<SavrinProcessor, SavrinParam>
{
    // prepared false: the caller prepares (prepare()) after setting the element up.
    explicit EngineRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 48000.0f,
                       bool prepared = true)
        : TapeEngineRig(
              channels, block, rate, [] { return new SavrinProcessor(String("Savrin")); }, true, prepared)
    {
    }

    // The texture alone on the output: clean tape, texture after it, ungated at unit gain, no
    // speaker, no pad.
    void textureOnly()
    {
        makeClean();
        setInt(SavrinParam::SampleMode, 1);
        setBool(SavrinParam::ApplyGate, false);
        set(SavrinParam::SampleGain, 0.0f);
        setBool(SavrinParam::ApplySpeaker, false);
        set(SavrinParam::OutputPad, 0.0f);
    }

    SavrinProcessor* const savrin = processor;
};

} // namespace zeq::savrintest
