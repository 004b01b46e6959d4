#pragma once

#include "engine/dsp/filters/FIRFilter.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/modulation/ArenaCopiedDelayLine.h"
#include "engine/effects/modulation/Rotary2.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <memory>
#include <vector>

namespace zeq
{

inline constexpr int rotaryCabinetCount = 7;
const std::array<RotaryCabinet, rotaryCabinetCount>& rotaryCabinets();

// The older rotary model: mono sum through a tanh drive, a crossover into a drum (a level and tone
// shelf following the drum's angle to each microphone) and a horn heard through the image sources
// of its box, plus a six-line feedback network tuned to the box's modes.
class Rotary : public RotaryModel
{
public:
    class State : public RotaryState
    {
    public:
        using RotaryState::RotaryState;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        const RotaryCabinet& cabinetRecord() const;
        // Both microphones' images of the horn at its current direction; returns the image count.
        int computeReflections(ReflectionPair (*pairs)[38]) const;

        float micAngle = 90.0f;
        int hornFilter = 1;
        bool drumCrossover = true;
        float hornDeceleration = 0.0f, hornAcceleration = 0.0f;
        float drumAcceleration = 0.0f, drumDeceleration = 0.0f;
        OnePoleSection drumShelves[2];
        std::shared_ptr<FIRFilter> hornA, hornB;
        ReflectionPair previous[2][38] = {};
        ArenaCopiedDelayLine boxLines[6];
        OnePoleFilter boxDampers[6];
        float preparedRate = 0.0f; // the rate its lines and filters were made for
    };

    explicit Rotary(const String& name = String(""));
    ~Rotary() override;

    static const std::vector<ImageTriple>& imageSources(int order, int microphone);
    static int computeMicReflections(const Vec3& mouth, const Vec3& mic, int microphone, const RotaryCabinet& box,
                                     double sampleRate, ReflectionPair* out, int order, double speedOfSound,
                                     double reflection);

protected:
    void render(ScratchArena& arena, ProcessingElementState& state, unsigned frames, float** channels,
                unsigned nch, float fs) override;
};

} // namespace zeq
