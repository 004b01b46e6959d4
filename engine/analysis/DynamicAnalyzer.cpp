/*
 * Measures the level distribution of the first channel while passing the audio through. The audio
 * path feeds each block into the histogram held by the render state, after bringing the histogram
 * in line with the two atomic settings, and getHistogram reads the published result from the
 * shared state. The parameter ids are filled by the table registration, so each use of them is
 * preceded by a call that triggers it.
 */
#include "engine/analysis/DynamicAnalyzer.h"
#include "engine/elements/ParameterTables.h"

#include "engine/analysis/ElementSettings.h"
#include "engine/parameters/ParameterMapper.h"

#include <boost/make_shared.hpp>

#include <array>
#include <cmath>
#include <mutex>
#include <typeinfo>

namespace zeq
{

namespace
{

std::array<unsigned, 2> ids{}; // "Decay", "RangeDecibels"

} // namespace

// ----- state ------------------------------------------------------------------------------------------

DynamicAnalyzer::State::State(Element* owner) : ProcessingElementState(owner) {}

// The histogram isn't in the initialiser list, so the copy gets a default-constructed one instead
// of the counts of the other state.
DynamicAnalyzer::State::State(const State& other) : ProcessingElementState(other) {}

DynamicAnalyzer::State::~State() = default;

void DynamicAnalyzer::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    histogram.prepare(sampleRate);
}

// Resetting the histogram drops the counts of the current window, but the smoothed distribution
// keeps its shares.
void DynamicAnalyzer::State::reset()
{
    ProcessingElementState::reset();
    histogram.reset();
}

ElementState* DynamicAnalyzer::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// Only an exact State may be restarted in place, since restartFrom knows nothing of fields that a
// derived class would add.
bool DynamicAnalyzer::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy takes no histogram: a new one, prepared.
bool DynamicAnalyzer::State::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked, so the prototype must be a State. The base values are restarted
    // before the sample rate is read for the histogram.
    restartValuesFrom(static_cast<const State&>(prototype));
    histogram.restart();
    histogram.prepare(getSampleRate());
    return true;
}

// ----- element ----------------------------------------------------------------------------------------

namespace
{
void registerDynamicAnalyzerTable()
{
    // The same range goes to the description and the mapper, so the logarithmic scale covers
    // exactly the values that the setting accepts.
    const ParameterRange<float> decayRange{1.0f, 1000.0f};
    ids[0] = registerFloatSetting("Decay", 10.0f, decayRange, Seconds, 7, nullptr,
                                  boost::make_shared<LogMapper>(decayRange, 0.0));
    ids[1] = registerFloatSetting("RangeDecibels", 96.0f, {48.0f, 144.0f}, Decibels, 0, "dB range");
}
} // namespace

ZEQ_PARAMETER_TABLE(DynamicAnalyzer, &registerDynamicAnalyzerTable);

void DynamicAnalyzer::registerParameterDescriptions()
{
    registerParameterTables();
}

unsigned DynamicAnalyzer::decayId()
{
    registerParameterTables();
    return ids[0];
}

unsigned DynamicAnalyzer::rangeDecibelsId()
{
    registerParameterTables();
    return ids[1];
}

DynamicAnalyzer::DynamicAnalyzer(const String& name) : BasicProcessingElement(String("DynamicAnalyzer"), name)
{
    // Must run before the bindSetting calls below, which would otherwise get ids that are still
    // zero.
    registerParameterDescriptions();
    setDisplayType(String("Dynamic Analyzer"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{bindSetting(*this, ids[0], decay),
                                              bindSetting(*this, ids[1], rangeDecibels)};
    registerParameters(String("DynamicAnalyzer"), &floats, nullptr, nullptr, nullptr);
}

DynamicAnalyzer::~DynamicAnalyzer()
{
    emitDestroyed();
}

// Without an order array the generic parameters follow the ids: the first is Decay and the second
// RangeDecibels.
unsigned DynamicAnalyzer::toParameterId(unsigned index) const
{
    return genericToOwnId(index, ids.data(), ids.size());
}

std::int32_t DynamicAnalyzer::getTailLength()
{
    return 0;
}

std::uint32_t DynamicAnalyzer::binCountFor(float range) noexcept
{
    const float bins = std::ceil(range);
    // Written as a negation so that NaN also ends up here. A range of 96 gives 96 bins, 96.2 gives
    // 97, and 0 gives 1.
    if (!(bins >= 1.0f))
        return 1;
    // Limits the value before the cast, which would be undefined for a float too large for the
    // integer type.
    if (bins > static_cast<float>(LevelHistogram::maxBins))
        return LevelHistogram::maxBins;
    return static_cast<std::uint32_t>(bins);
}

void DynamicAnalyzer::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                              bool&)
{
    LevelHistogram& histogram = static_cast<State&>(state).histogram;
    // Read once per block, so the decibel range and the bin count agree even if another thread
    // changes the setting meanwhile.
    const float range = getRangeDecibels();
    // Converts seconds to samples: 10 s at 48000 Hz is 480000.
    histogram.setDecaySamples(state.getSampleRate() * getDecay());
    histogram.setRange(-range, 0.0f);
    const std::uint32_t bins = binCountFor(range);
    // Resizing throws away the counts of the current window, so doing it on every block would keep
    // a window from filling up.
    if (bins != histogram.binCount())
        histogram.resize(bins);
    if (channels != nullptr && getChannelCount() > 0 && channels[0] != nullptr)
        histogram.accumulate(channels[0], frames);
}

void DynamicAnalyzer::getHistogram(std::vector<float>& out) const
{
    if (!isPrepared())
        return;
    // The cast yields null when there is no state or it is of another type, and out then stays as
    // it is. It also stays so when read gives up.
    if (const auto* state = dynamic_cast<const State*>(getSharedState()))
        state->histogram.read(out);
}

} // namespace zeq
