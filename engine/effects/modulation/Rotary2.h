#pragma once

#include "engine/convolver/ImpulseResponseConvolver.h"
#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/fft/ConvolutionVoice.h"
#include "engine/dsp/filters/FIRFilter.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/modulation/ArenaCopiedDelayLine.h"
#include "engine/effects/modulation/RotaryCommon.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// One cabinet of the larger rotary model, in metres. The model reflects off the horn's and the
// drum's own boxes instead of the cabinet's height.
struct Rotary2Cabinet : RotaryCabinet
{
    double hornBoxHeight;
};

inline constexpr int rotary2CabinetCount = 7;
const std::array<Rotary2Cabinet, rotary2CabinetCount>& rotary2Cabinets();

// The larger rotary model: mono sum, pre-emphasis, asymmetric saturation and output gain, a
// crossover into drum and horn, each rotor heard by two microphones through its images in the
// cabinet walls, and a convolution with the built-in cabinet response.
class Rotary2 : public RotaryModel
{
public:
    // The rotor directivity: a pattern (0 "Horn" uses the six Chebyshev coefficients).
    struct DirectivityRecord
    {
        int pattern = 0;
        double coefficients[6] = {};
    };

    class State : public RotaryState
    {
    public:
        explicit State(Element* owner) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Both microphones from the four placement parameters and the cabinet.
        void placeMicrophones();
        double delayCompensation(int blockLength) const;
        int computeHornReflections(ReflectionPair (*pairs)[44], double delta) const;
        int computeDrumReflections(ReflectionPair (*pairs)[6], double delta) const;
        const Rotary2Cabinet& cabinetRecord() const;

        float hornAccelerationTime = 1.0f;
        float hornDecelerationTime = 0.5f;
        float drumAccelerationTime = 6.28f;
        float drumDecelerationTime = 2.6f;
        float micWidth = 90.0f;
        float angleSkew = 0.0f;
        float distanceSkew = 0.0f;
        int hornFilter = 3;
        int drumFilter = 1;
        float sphericalDamp = 1.0f;
        bool crossover = true;
        int hornDirectivity = 0;
        int drumDirectivity = 5;
        bool delayCompensationOn = true;
        float outputGain = 1.0f;
        bool saturation = true;
        bool preemphasis = true;
        float hornLengthMod = 1.0f;
        float reverbGain = 0.3f;
        int reverbType = 1;

        float hornSmoothing = 0.0f;
        float hornAccelerationStep = 3.4028235e38f;
        float hornDecelerationStep = 3.4028235e38f;
        float hornSlewedSpeed = 0.0f;
        float drumSmoothing = 0.0f;
        float drumDecelerationStep = 3.4028235e38f;
        float drumAccelerationStep = 3.4028235e38f;
        float drumSlewedSpeed = 0.0f;
        ArenaCopiedDelayLine drumLine;
        std::shared_ptr<FIRFilter> hornA, hornB, hornC, drumA;
        ImpulseResponseConvolver openConvolver;
        ImpulseResponseConvolver closedConvolver;
        // A render clone's: the element's cabinet engine and the clone's own runs of it (in place
        // of the two convolvers above).
        std::shared_ptr<ConvolutionEngine> cabinetSource;
        OwnConvolutionVoice openVoice;
        OwnConvolutionVoice closedVoice;
        SmoothedBiquad preEmphasis, hornDeEmphasis, drumDeEmphasis;
        float preemphasisDepth = 0.5f;
        LinearRamp driveRamp{0.0f};
        LinearRamp outputRamp{0.0f};
        ReflectionPair previousDrum[2][6] = {};
        ReflectionPair previousHorn[2][44] = {};
        DirectivityRecord hornRecord;
        DirectivityRecord drumRecord;
    };

    explicit Rotary2(const String& name = String(""));
    ~Rotary2() override;

    // The cabinet's convolution engine at the rate, built off the audio thread by the element's own
    // states' preparation and read by its render clones; null before.
    std::shared_ptr<ConvolutionEngine> getCabinetEngine() const { return cabinetEngine.load(); }
    void buildCabinetEngine(float sampleRate);

    // Geometry of the model.
    static const std::vector<ImageTriple>& imageSources(int microphone, int order);
    static double directivityCoefficients(double distance, DirectivityRecord& record);
    static double directivityGain(const DirectivityRecord& record, double kappa);
    static double hornLengthModulation(double kappa);
    static int computeMicReflections(const Vec3& source, const Vec3& mic, const Vec3& centre, int microphone,
                                     const Vec3& box, double sampleRate, ReflectionPair* out, int order,
                                     const DirectivityRecord& record, double delta, double lengthMod,
                                     double sphericalDamp, bool drum, double speedOfSound, double reflection);

    struct Polar
    {
        double d0, theta0, d1, theta1;
    };
    struct Cartesian
    {
        double x0, depth0, x1, depth1;
    };
    struct Placement
    {
        double distance, width, angleSkew, distanceSkew;
    };
    static Polar placementToPolar(const Placement& p);
    static Cartesian polarToCartesian(const Polar& p);
    static Cartesian placementToCartesian(const Placement& p);
    static Polar cartesianToPolar(const Cartesian& c);
    static Placement polarToPlacement(const Polar& p);
    static Placement cartesianToPlacement(const Cartesian& c);

protected:
    void render(ScratchArena& arena, ProcessingElementState& state, unsigned frames, float** channels,
                unsigned nch, float fs) override;

private:
    std::atomic<std::shared_ptr<ConvolutionEngine>> cabinetEngine;
    // The engine published last, for a restart to compare with its own without taking a count.
    std::atomic<const ConvolutionEngine*> cabinetEngineNow{nullptr};
    // Engines replaced while a clone may still hold them, freed by a later build or with the element.
    std::vector<std::shared_ptr<ConvolutionEngine>> retiredEngines;
    float cabinetRate = 0.0f;
};

} // namespace zeq
