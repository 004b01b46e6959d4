#pragma once

#include "engine/oscillators/granular/PSOLAOscillatorState.h"
#include "engine/synth/SampleBasedOscillator.h"

#include <atomic>
#include <vector>

namespace zeq
{

// "PSOLAOscillator": a pitched sample played at any note by pitch-synchronous overlap-add. The
// sample's pitch periods are marked once (read from the marker file beside it, or analysed and
// the file written when its folder can be written); each note rebuilds the sound from grains
// anchored on the marks, spaced by the transposed local period, so that the formants stay. The
// read position moves at a speed of its own; "Timbre" transposes the grains' content.
//
// The sample copy, marks and voicing are replaced only while no voice plays: a load stops the
// voices under the voice lock first. The player does not follow later edits of the sample.
class PSOLAOscillator : public SampleBasedOscillator
{
public:
    PSOLAOscillator();
    ~PSOLAOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;
    std::size_t getVoiceArenaBytes() override;

    // 1000 x the longest span of two periods among the marks; 100 without marks.
    double longestTwoPeriodSpanMs() const;
    // The same in seconds as the voices size their buffers: 0.1 without marks, 0 with one or two.
    double longestTwoPeriodSpan() const;

    const std::vector<float>& getSampleCopy() const noexcept { return sampleCopy; }
    const std::vector<double>& getMarks() const noexcept { return marks; }
    const std::vector<float>& getVoicing() const noexcept { return voicing; }
    int getCopyFrames() const noexcept { return copyFrames; }
    int getCopyChannels() const noexcept { return copyChannels; }
    // The channels the voices' outputs hold (the sample's, 1 without one), readable without the
    // sample lock, which the audio thread must never wait for.
    int outputChannels() const noexcept { return renderChannels.load(std::memory_order_acquire); }
    float getSourceRate() const noexcept { return sourceRate; }
    // How the marks of the last load were found.
    bool marksWereAnalysed() const noexcept { return analysed; }
    int voiceChannels() const;

    static unsigned directionId();
    static unsigned positionId();
    static unsigned speedId();
    static unsigned timbreId();
    static unsigned timbreVariationId();
    static unsigned pulseId();
    static unsigned unvoicedJitterId();
    static unsigned unvoicedPositionVariationId();
    static unsigned loopModeId();

private:

    std::vector<float> sampleCopy;
    std::vector<float> voicing;
    std::vector<double> marks;
    int copyFrames = 0;
    int copyChannels = 0;
    std::atomic<int> renderChannels{1};
    float sourceRate = 44100.0f;
    bool analysed = false;
};

} // namespace zeq
