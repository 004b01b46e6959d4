#pragma once

#include "engine/dsp/filters/IIRFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/platform/Random.h"
#include "utils/render/ArenaAllocator.h"

#include <boost/container/static_vector.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Vinyl;

// Render state of the record effect: the settings with their derived gains, the wear and era
// filters of every channel, and the generators of the noise sources (turntable rotation, scratch
// marks, the dust event, the two noise-loop phases).
class VinylState : public ProcessingElementState
{
public:
    struct ScratchMark
    {
        std::int32_t table = 0;
        std::int32_t trigger = 0; // frame within the revolution
        std::int32_t position = 0;
        std::uint8_t active = 0;
    };

    using WearFilters = std::array<std::shared_ptr<IIRFilter>, 4>;
    using EraFilters = std::array<std::shared_ptr<IIRFilter>, 2>;

    static constexpr int maxScratchMarks = 10;

    explicit VinylState(Element* owner);
    VinylState(const VinylState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    // Copies everything; the filters stay shared with the source until this state is prepared.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // Settings as stored; every one goes through its setter, which also updates what it drives.
    void setMechanicalNoiseGain(float db);
    void setWear(float percent);
    void setElectricalNoiseGain(float db);
    void setDustGain(float db);
    void setDustAmount(float percent);
    void setScratchGain(float db);
    void setScratchAmount(float percent);
    void setYear(std::int32_t year);
    void setRpmType(std::int32_t type);
    void setMixToMono(bool on);

    // Wear / 10 rounded half away from zero, at most 10.
    static int wearIndexFor(float wear) noexcept;
    // The wear curve of row index for one sample.
    static float wearCurve(int index, float x) noexcept;
    // The number of scratch marks for an amount in percent.
    static int scratchMarkCountFor(float amount) noexcept;
    // Frames of one turntable revolution at the rate.
    static std::uint32_t framesPerRevolutionFor(double sampleRate, std::int32_t rpmType) noexcept;

    void updateWearFilters(bool onlyWhenChanged);
    void updateYearFilters();
    void updateRevolutionLength();
    void scheduleDust(bool keepPlaying);
    void drawScratchMarks(bool keepActive);

    // The whole render: wear, events, noise loops, era filters, mono sum, on the channels the
    // state was prepared for (further channels pass unchanged).
    void render(const Vinyl& tables, unsigned frames, float** channels, unsigned channelCount);

    float mechanicalNoiseGainDb = -30.0f;
    float wear = 0.0f;
    float electricalNoiseGainDb = -30.0f;
    float dustGainDb = -30.0f;
    float dustAmount = 0.0f;
    float scratchGainDb = -60.0f;
    float scratchAmount = 0.0f;
    std::uint8_t mixToMono = 0;
    std::int32_t year = 5;
    std::int32_t rpmType = 0;

    float mechanicalGain = 0.0f;
    float electricalGain = 0.0f;
    float dustGain = 0.0f;
    float scratchGain = 0.0f;
    std::int32_t wearIndex = 0;

    std::vector<WearFilters, ArenaAllocator<WearFilters>> wearFilters;
    std::vector<EraFilters, ArenaAllocator<EraFilters>> eraFilters;

    std::uint32_t rotation = 0;
    std::uint32_t framesPerRevolution = 0;
    std::uint32_t mechanicalPhase = 0;
    std::uint32_t electricalPhase = 0;
    std::int32_t dustCountdown = 0;
    std::uint8_t dustActive = 0;
    std::int32_t dustTable = 0;
    std::int32_t dustPosition = 0;
    // Room for every mark in the state itself, so neither a redraw nor a copy allocates.
    boost::container::static_vector<ScratchMark, maxScratchMarks> scratchMarks;
    // Sized for the block at prepare; a longer call fills it in pieces.
    std::vector<float, ArenaAllocator<float>> work;
    // A render clone's: where its filters and work memory are made when it is prepared.
    ScratchArena* arena = nullptr;
    // The engine's 15-bit generator, one per state, seeded from the process-wide one when the
    // state is prepared: a render clone's dust and scratches do not depend on what other states
    // drew meanwhile, and a seeded process gives the same events again.
    Rand15 random;

private:
    bool preparedHere() const noexcept;
    void addNoiseLoop(unsigned frames, const std::vector<float>& array, std::uint32_t& phase, float* channel,
                      float gain);

    float preparedRate = 0.0f;
};

// Makes a signal sound played from a worn record of an era: band-limiting and a level-dependent
// compression by wear, dust crackle and scratch clicks tied to the turntable's rotation, looped
// mechanical and electrical noise, the era's filter pair and an optional mono sum. Its tail is
// endless: the noises go on over silence.
class Vinyl : public BasicProcessingElement
{
public:
    struct SampleTable
    {
        const std::int16_t* samples;
        std::uint32_t count; // values (twice the frames for the interleaved stereo tables)
    };

    static constexpr int dustTableCount = 13;
    static constexpr int scratchTableCount = 3;
    static const SampleTable dustTables[dustTableCount];
    static const SampleTable scratchTables[scratchTableCount]; // left and right interleaved
    static const SampleTable mechanicalTable;
    static const SampleTable electricalTable;

    explicit Vinyl(const String& name = String(""));
    ~Vinyl() override;

    static unsigned mechanicalNoiseGainId();
    static unsigned wearId();
    static unsigned electricalNoiseGainId();
    static unsigned dustGainId();
    static unsigned dustAmountId();
    static unsigned scratchGainId();
    static unsigned scratchAmountId();
    static unsigned yearId();
    static unsigned rpmTypeId();
    static unsigned mixToMonoId();

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // The tables converted for the prepared rate (empty before the first prepare).
    std::array<std::vector<float>, dustTableCount> dust;
    std::array<std::vector<float>, scratchTableCount> scratchLeft;
    std::array<std::vector<float>, scratchTableCount> scratchRight;
    std::vector<float> mechanical;
    std::vector<float> electrical;

private:
    void convertTables(float sampleRate);

    std::array<unsigned, 10> aliases{};
};

} // namespace zeq
