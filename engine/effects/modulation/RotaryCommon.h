#pragma once

#include "engine/dsp/filters/FIRFilter.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/modulation/ArenaCopiedDelayLine.h"
#include "engine/effects/modulation/RotaryResponses.h"
#include "engine/parameters/ParameterDescription.h"
#include "engine/processing/BasicProcessingElement.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace zeq
{

// What the two rotary models share: the geometry records, the rotor step, the response filters,
// the parameter descriptions and the element's frame around a render.

// (delay in samples, gain) of one path from a rotor to a microphone.
struct ReflectionPair
{
    float delay = 0.0f;
    float gain = 0.0f;
};

struct ImageTriple
{
    int a, b, c;
};

struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};

// One cabinet of a rotary model, in metres.
struct RotaryCabinet
{
    const char* name;
    double width;
    double height;
    double depth;
    double rotorRadius;
};

namespace rotary
{

// Turns a rotor's direction by a radians about the vertical axis, kept of unit length there.
void rotate(Vec3& d, double a);

// The response's taps at the rate into the filter, when both exist.
void loadTaps(std::shared_ptr<FIRFilter>& filter, RotaryResponse response, int rate);

// Named values; a value outside the list has no text. A list not in list style shows as a value.
ParameterDescription<int> namedList(const char* name, const char* display, int value,
                                    std::initializer_list<const char*> names, bool listStyle = true);
ParameterDescription<bool> boolParam(const char* name, const char* display, bool value);

} // namespace rotary

// What the two rotary models' render states share: the values both models' parameters hold, the
// rotors and microphones, the horn's delay line, the crossover into drum and horn and the drum's
// high-pass, and the arena a render clone makes its lines and filters in.
class RotaryState : public ProcessingElementState
{
public:
    explicit RotaryState(Element* owner) noexcept : ProcessingElementState(owner) {}

    float tremoloSpeed = 6.8f;
    float choraleSpeed = 0.8f;
    int speedMode = 2;
    float micDistance = 1.0f;
    float drive = 0.0f;
    float radius = 1.0f;
    int order = 2;
    int cabinet = 0;
    float reflection = 0.9f;
    bool boxReverb = true;
    float drumVolume = 1.0f;
    float hornVolume = 1.0f;
    bool drumHighPass = true;

    // The rotors' speeds and directions, and where the microphones stand.
    float hornSpeed = 0.0f;
    float drumSpeed = 0.0f;
    Vec3 hornDirection{0.0, 0.0, 1.0};
    Vec3 drumDirection{0.0, 0.0, 1.0};
    Vec3 microphones[2] = {};

    ArenaCopiedDelayLine hornLine;
    SmoothedBiquad crossoverLowPass;
    SmoothedBiquad drumHighPassFilter;
    ScratchArena* arena = nullptr; // a render clone's: where its lines and filters are made

protected:
    // The horn's line at the rate, read with linear interpolation; the crossover at 800 Hz and the
    // drum's high-pass at drumHighPassHz.
    void prepareRotorPath(float sampleRate, float drumHighPassHz);
    // Empties the horn's line and both filters.
    void resetRotorPath();
    // What the copy constructor takes from other, the horn's line left out, for a restart.
    void restartRotaryValuesFrom(const RotaryState& other) noexcept;
    // prepareRotorPath on the line it made: the line restarted by its written mark.
    void restartRotorPath(float sampleRate, float drumHighPassHz) noexcept;
    // A copy of a model's state in the arena, its horn line copied there and the arena its own;
    // null without the memory.
    template <class S> static S* copyInto(const S& source, ScratchArena& arena)
    {
        auto* copy = new (arena) S(source);
        if (copy == nullptr)
            return nullptr;
        copy->hornLine.line.copyFrom(source.hornLine.line, &arena);
        copy->arena = &arena;
        return copy;
    }
};

// A rotary model's element: its generic aliases, a tail of one second, and the render of a block
// on at most two channels inside a mark of the render arena.
class RotaryModel : public BasicProcessingElement
{
public:
    using BasicProcessingElement::BasicProcessingElement;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) final;

protected:
    // One block of frames on nch (1 or 2) channels at the rate fs; what it takes from the arena
    // is given back after.
    virtual void render(ScratchArena& arena, ProcessingElementState& state, unsigned frames, float** channels,
                        unsigned nch, float fs) = 0;

    std::vector<unsigned> localOrder;
};

} // namespace zeq
