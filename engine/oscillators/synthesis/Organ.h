#pragma once

#include "engine/synth/Oscillator.h"
#include "utils/vector/DspMath.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class Organ;

// The voice state: nine drawbar sines with their levels and pans, and the percussion sine.
class OrganState : public OscillatorState
{
public:
    static constexpr unsigned drawbarCount = 9;

    using OscillatorState::OscillatorState;
    OrganState(const OrganState& other) noexcept = default;
    // A voice that was counted and never ended is taken off the element's count.
    ~OrganState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // A voice ended without its release goes off the element's count now, as its destructor
    // would take it off.
    void voiceEnded() noexcept override;
    // Every drawbar and the percussion start at phase 0.
    void trigger(RenderContext& context) override;
    // The note is released: the voice no longer holds back the percussion.
    void onVoiceEnd(RenderContext& context) override;

    double phases[drawbarCount] = {};     // radians, never wrapped
    double increments[drawbarCount] = {}; // radians per frame, set by the pitch update
    float gains[drawbarCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // DrawbarGain / 8
    float pans[drawbarCount] = {};                                                      // -1 left .. 1 right
    std::uint8_t percussion = 0;
    std::uint8_t fastPercussion = 0;
    std::int32_t percussionHarmonic = 3; // a drawbar index: the footage of the percussion sine
    double percussionPhase = 0.0;
    double percussionIncrement = 0.0;
    std::uint8_t counted = 0; // triggered and counted in the element's sounding voices
    std::uint8_t ended = 0;   // its end was counted
};

// "Organ": an additive drawbar organ, stereo. Per voice nine sines at the drawbar footages (16'
// to 1'), each with its level (0 to 8) and pan, and a percussion sine at one footage whose
// decaying envelope all voices of the element share: it restarts only when a note with
// percussion starts while no other note of the element sounds (single-trigger percussion), and
// runs 0.63 s, or 0.3 s when fast.
//
// The shared envelope is rendered once per block for all voices into a buffer indexed by the
// frame within the block, so voices that start inside a block read the values of their own
// frames.
class Organ : public Oscillator
{
public:
    // Semitones of each drawbar above the voice's key, and the footage names.
    static constexpr int drawbarOffsets[OrganState::drawbarCount] = {-12, 7, 0, 12, 19, 24, 28, 31, 36};

    Organ();
    ~Organ() override;

    unsigned toParameterId(unsigned id) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    unsigned getNumChannels() override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    int getActiveVoices() const noexcept { return activeVoices; }
    bool isPercussionDone() const noexcept { return percussionDone; }

    // "16'", "5 1/3'", ... for drawbar indices 0 to 8; an empty text otherwise.
    static String footageToText(int index);

    static unsigned drawbarGainId(unsigned drawbar);
    static unsigned drawbarPanId(unsigned drawbar);
    static unsigned percussionId();
    static unsigned fastPercussionId();
    static unsigned percussionHarmonicId();

private:
    friend class OrganState;

    void voiceEnded() noexcept;
    void restartPercussion(RenderContext& context, const OrganState& voice);
    // The shared envelope's values for frames [at, at + frames) of the current block, filled up
    // to there when no voice did so yet; null when the percussion is over for these frames.
    const float* percussionLevels(RenderContext& context, const OrganState& voice, std::uint32_t at,
                                  std::uint32_t frames);
    void fillPercussion(RenderContext& context, const OrganState& voice, std::uint32_t upTo);

    int activeVoices = 0;               // voices triggered and not yet ended
    bool percussionDone = true;         // the shared envelope has run out
    std::uint64_t percussionBlock = 0;  // block whose values the buffer holds
    std::uint32_t percussionFilled = 0; // frames of that block rendered into the buffer
    CurveSegment normalPercussion;
    CurveSegment fastPercussion;
    std::vector<float> percussionBuffer; // the block size's worth, sized when prepared
    float* percussionValues = nullptr;   // the buffer, or a longer block's copy in the block arena
    std::uint32_t percussionCapacity = 0;
};

} // namespace zeq
