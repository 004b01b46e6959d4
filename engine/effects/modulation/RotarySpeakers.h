#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// The delay lines of one rotor between the first two channels (the only ones read and written,
// whatever the bus width), each half a second long; in the arena when one is given.
struct RotorLineMatrix
{
    RotorLineMatrix(std::int32_t channels, std::int32_t length, ScratchArena* arena = nullptr);

    SimpleDelayLine& at(int row, int column) { return lines[static_cast<std::size_t>(row * channels + column)]; }
    void clear();
    // Every line starts over at length, reading silence past its written mark.
    void restart(std::int32_t length) noexcept;
    // Whether every line holds length samples.
    bool holds(std::int32_t length) const noexcept;

    std::int32_t channels;
    std::vector<SimpleDelayLine, ArenaAllocator<SimpleDelayLine>> lines;
};

// One rotor step of the shared kernel: the rotating source read by two microphones at its two
// distances. Returns the left and right rotor outputs of the frame.
struct RotorFrame
{
    float left;
    float right;
};
RotorFrame rotorFrame(LFOHelper& rotor, RotorLineMatrix& lines, float micDistance, float k, float l, float r);

// Reads a line at a fractional delay (linear interpolation, before the frame's write).
float readRotorLine(const SimpleDelayLine& line, float delay);
// Writes the frame's input and advances the write index.
void writeRotorLine(SimpleDelayLine& line, float x);

class TwoWayRotarySpeakerState : public ProcessingElementState
{
public:
    explicit TwoWayRotarySpeakerState(Element* owner) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    // Parameters copied; rotors, lines and sections shared with the source until it is prepared,
    // then its own, in the arena.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float lowSpeed = 1.57f;
    float highSpeed = 1.92f;
    float depth = 0.27f;
    float micDistance = 1.1f;
    float crossFrequency = 2601.0f;
    std::shared_ptr<LFOHelper> highRotor;
    std::shared_ptr<LFOHelper> lowRotor;
    std::shared_ptr<RotorLineMatrix> lowLines;
    std::shared_ptr<RotorLineMatrix> highLines;
    std::shared_ptr<BiQuadHelper<1>> lowPass;
    std::shared_ptr<BiQuadHelper<0>> highPass;
    ScratchArena* arena = nullptr; // a render clone's
};

// Two rotors over a stereo bus: the low rotor's output low-passed and the high rotor's
// high-passed at one crossover frequency, summed; no dry signal. Other widths pass unchanged.
class TwoWayRotarySpeaker : public BasicProcessingElement
{
public:
    explicit TwoWayRotarySpeaker(const String& name = String(""));
    ~TwoWayRotarySpeaker() override;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

class OneWayRotarySpeakerState : public ProcessingElementState
{
public:
    explicit OneWayRotarySpeakerState(Element* owner) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float speed = 1.57f;
    float depth = 0.27f;
    float micDistance = 1.1f;
    float mix = 1.0f;
    std::shared_ptr<LFOHelper> rotor;
    std::shared_ptr<RotorLineMatrix> lines;
    ScratchArena* arena = nullptr; // a render clone's
};

// One full-range rotor over a stereo bus, blended with the dry signal.
class OneWayRotarySpeaker : public BasicProcessingElement
{
public:
    explicit OneWayRotarySpeaker(const String& name = String(""));
    ~OneWayRotarySpeaker() override;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
