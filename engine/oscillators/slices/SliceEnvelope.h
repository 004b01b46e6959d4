#pragma once

#include <array>
#include <cstdint>

namespace zeq::VarizoZedavor
{

// The values of one envelope stage from start to end over length frames: constant, linear, or
// curved (each value one multiplication and one addition from the one before).
class EnvelopeSegment
{
public:
    // curve 0 is linear; curve c reaches (1 - c) / 2 of the way at half the length. A length of 0
    // starts at the end.
    void set(double startValue, double endValue, double curve, std::uint32_t frames);
    // count values into out; past the segment's end, the end value.
    void render(std::uint32_t count, float* out);
    // Coefficients again from start, end, skew and length, keeping the position.
    void recompute();

    double getCurrent() const noexcept { return current; }
    std::uint32_t getRemaining() const noexcept { return remaining; }
    bool isConstant() const noexcept { return constant; }

private:
    void coefficients();

    double start = 0.0;
    double end = 0.0;
    double skew = 0.5;
    double current = 0.0;
    std::uint32_t length = 0;
    std::uint32_t remaining = 0;
    double step = 0.0;
    double multiplier = 0.0;
    bool constant = true;
    bool linear = false;
};

// A gain envelope of three timed stages (attack 0 to 1, hold at 1, decay to the sustain level)
// and an optional sustain; without sustain the audio after the decay is silenced and the
// envelope is off. One serves as a slice's gate (linear, no sustain), another as its optional
// attack-hold-decay-sustain envelope (curved).
class SliceEnvelope
{
public:
    enum Stage : std::uint32_t
    {
        attackStage = 0,
        holdStage = 1,
        decayStage = 2,
        sustainStage = 3,
        offStage = 4
    };

    void configure(std::uint32_t attackLength, std::uint32_t holdLength, std::uint32_t decayLength, bool hasSustain,
                   float sustainLevel, bool enabled, bool linear);
    void trigger();
    // Multiplies frames [offset, offset + frames) of every channel; leaves them untouched while off.
    void apply(float* const* buffers, std::uint32_t channels, std::uint32_t frames, std::uint32_t offset);
    bool isActive() const noexcept { return stage != offStage; }
    Stage getStage() const noexcept { return stage; }

    // Where the stage values of one pass go; capacity values (a block at most). Without one the
    // envelope works through a small buffer of its own, in more passes.
    void setValueBuffer(float* values, std::uint32_t capacity) noexcept;
    // As a fresh envelope given the same value buffer.
    void restart() noexcept;

private:
    void enter(Stage next);
    std::uint32_t stageLength() const noexcept;

    EnvelopeSegment segment;
    std::uint32_t attackLength = 0;
    std::uint32_t holdLength = 0;
    std::uint32_t decayLength = 0;
    std::uint32_t sustainLength = 0; // always 0
    bool hasSustain = false;
    float sustainLevel = 0.0f;
    bool linear = false;
    bool enabled = false;
    Stage stage = offStage;
    std::uint32_t position = 0;
    float* values = nullptr;
    std::uint32_t capacity = 0;
    std::array<float, 32> ownValues{};
};

} // namespace zeq::VarizoZedavor
