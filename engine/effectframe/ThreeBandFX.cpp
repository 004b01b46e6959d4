/*
 * Splits the input into low, mid and high bands with Butterworth filters, puts each band on its
 * own chain bus and lets the base class render and sum the chains. Setting a crossover only stores
 * the frequency and raises a request; process takes the request at its next block and redesigns
 * the filters. The state holds the filters, the band gains and the lists of inner states, which it
 * owns only when it is a clone with an arena. Filters exist only after prepare, and restartFrom
 * reuses them when their layout still fits.
 */
#include "engine/effectframe/ThreeBandFX.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/filters/Butterworth.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <typeinfo>

namespace zeq
{

namespace
{

// Both ids stay 0 until registerCrossoverParameters has run, so they are read through lowMidFreqId
// and midHighFreqId, which register the tables first.
unsigned lowMidId = 0;
unsigned midHighId = 0;

void registerCrossoverParameters()
{
    static std::once_flag once;
    // Repeated calls register nothing twice, and a thread arriving during the first call waits
    // until both ids are set.
    std::call_once(once,
                   []
                   {
                       auto make = [](const char* name, const char* display, float value)
                       {
                           ParameterDescription<float> d(String(name), value, {20.0f, 20000.0f}, Hertz, Hertz,
                                                         boost::make_shared<LogMapper>(
                                                             ParameterRange<float>{20.0f, 20000.0f}, 0.0),
                                                         false, false, 32);
                           d.displayName = String(display);
                           d.smoothed = false;
                           return ParameterRegistry::instance().registerFloat(d);
                       };
                       lowMidId = make("LowMidFreq", "Low/Mid Freq", 250.0f);
                       midHighId = make("MidHighFreq", "Mid/High Freq", 2000.0f);
                   });
}

ThreeBandFXState* bandStateOf(ElementState& state)
{
    return dynamic_cast<ThreeBandFXState*>(&state);
}

// The field is a template argument, so each crossover gets a plain function of its own. A state of
// another class reads as 0.
template <Relaxed<float> ThreeBandFXState::*Field> float getCrossover(void*, const ElementState& state)
{
    const auto* s = dynamic_cast<const ThreeBandFXState*>(&state);
    return s != nullptr ? (s->*Field).load() : 0.0f;
}

// Only the value is stored, from whatever thread sets it: the filters are the audio thread's,
// which designs them at its next block (keeping their history), and prepare designs too.
template <Relaxed<float> ThreeBandFXState::*Field> void setCrossover(void*, ElementState& state, float value)
{
    ThreeBandFXState* s = bandStateOf(state);
    if (s == nullptr)
        return;
    s->*Field = value;
    // Raised after the value is stored, because process takes the request first and reads the
    // frequencies afterwards.
    s->crossoverDesign.ask();
}

void loadTaps(StateVector<std::shared_ptr<IIRFilter>>& filters, const double* taps, bool keepHistory)
{
    for (const std::shared_ptr<IIRFilter>& f : filters)
        if (f)
            f->setTaps(taps, keepHistory);
}

} // namespace

ZEQ_PARAMETER_TABLE(ThreeBandFX, &registerCrossoverParameters);

// ----- state -------------------------------------------------------------------------------------------

ThreeBandFXState::ThreeBandFXState(Element* owner) : ProcessingElementState(owner), bandStates(3) {}

// Filters are not copied: a clone has none until prepare builds them. A non-null arena also marks
// the state as owner of its inner states, which the destructor, reset and prepare test.
ThreeBandFXState::ThreeBandFXState(const ThreeBandFXState& other, ScratchArena& storage)
    : ProcessingElementState(other), lowMidFreq(other.lowMidFreq), midHighFreq(other.midHighFreq),
      lowGain(other.lowGain), midGain(other.midGain), highGain(other.highGain), arena(&storage)
{
}

ThreeBandFXState::~ThreeBandFXState()
{
    if (arena != nullptr)
        EffectFrame::destroyInnerStates(postStates, bandStates);
}

ElementState* ThreeBandFXState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) ThreeBandFXState(*this, storage);
    if (copy == nullptr)
        return nullptr;
    if (!EffectFrame::cloneInnerStates(postStates, bandStates, copy->postStates, copy->bandStates, storage))
    {
        copy->arena = nullptr; // nothing of its own to destroy
        destroyInArena(copy);
        return nullptr;
    }
    return copy;
}

void ThreeBandFXState::reset()
{
    ProcessingElementState::reset();
    if (arena != nullptr)
        EffectFrame::resetInnerStates(postStates, bandStates);
}

void ThreeBandFXState::prepare(float sampleRate, int blockSize)
{
    // Comes first because the steps below use the state's sample rate and channel count.
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (arena != nullptr)
        EffectFrame::prepareInnerStates(postStates, bandStates, sampleRate, blockSize);
    const std::size_t n = getBusChannelCount(0);
    // A negative size becomes 0 before the unsigned cast; -1 would otherwise turn into 4294967295
    // frames.
    const auto frames = static_cast<std::uint32_t>(std::max(blockSize, 0));
    auto build = [&](StateVector<std::shared_ptr<IIRFilter>>& filters, std::uint32_t order, std::uint32_t sections)
    {
        bindToArena(filters, arena);
        filters.resize(n);
        for (std::shared_ptr<IIRFilter>& f : filters)
        {
            // Each prepare makes new filters, so no history survives from an earlier one. The
            // arena is null for the element's own two states.
            f = makeSharedIn<IIRFilter>(arena, order, nullptr, sections, arena);
            f->resize(frames);
        }
    };
    // The shapes must match the taps setCrossovers loads: two second-order sections for low and
    // high, one fourth-order section for each mid filter. A fourth-order band-pass has two poles
    // per edge, so running two in a row gives order 4 at each edge, as in the outer bands.
    build(lowFilters, 2, 2);
    build(midFilters, 4, 1);
    build(midFilters2, 4, 1);
    build(highFilters, 2, 2);
    // Lets restartFrom detect filters that were sized for another block length.
    preparedBlock = blockSize;
    // The design on the next line covers any pending request. Settling before the frequencies are
    // read means that a value set later raises a request of its own.
    crossoverDesign.settle();
    setCrossovers(lowMidFreq, midHighFreq, false);
}

bool ThreeBandFXState::restartable() const
{
    // Inner states are not asked here; restartInner tests each one just before restarting it.
    return typeid(*this) == typeid(ThreeBandFXState);
}

namespace
{

// Pairs states by position: sizes and null entries must agree. It stops at the first failure, with
// earlier entries already restarted.
bool restartInner(const InnerStates& own, const InnerStates& from)
{
    if (own.size() != from.size())
        return false;
    for (std::size_t i = 0; i < own.size(); ++i)
    {
        if ((own[i] == nullptr) != (from[i] == nullptr))
            return false;
        if (own[i] != nullptr && (!own[i]->restartable() || !own[i]->restartFrom(*from[i])))
            return false;
    }
    return true;
}

bool filtersFit(const StateVector<std::shared_ptr<IIRFilter>>& filters, std::size_t n)
{
    return filters.size() == n &&
           std::all_of(filters.begin(), filters.end(),
                       [](const std::shared_ptr<IIRFilter>& f) { return f != nullptr; });
}

} // namespace

bool ThreeBandFXState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const ThreeBandFXState&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    // The layout is tested before restartInner, so a mismatch there changes nothing. For example,
    // a clone prepared for 2 channels whose bus now has 4 is refused. A failure further on can
    // leave inner states partly restarted, and the caller must then make a new state.
    if (arena == nullptr || preparedBlock != getBlockSize() || !filtersFit(lowFilters, n) ||
        !filtersFit(midFilters, n) || !filtersFit(midFilters2, n) || !filtersFit(highFilters, n) ||
        bandStates.size() != from.bandStates.size() || !restartInner(postStates, from.postStates))
        return false;
    for (std::size_t c = 0; c < bandStates.size(); ++c)
        if (!restartInner(bandStates[c], from.bandStates[c]))
            return false;
    restartValuesFrom(from);
    lowMidFreq = from.lowMidFreq.load();
    midHighFreq = from.midHighFreq.load();
    // The copied gains last only if setCrossovers returns early for want of a sample rate;
    // otherwise it computes them again.
    lowGain = from.lowGain;
    midGain = from.midGain;
    highGain = from.highGain;
    midOpen = true;
    crossoverDesign.settle();
    // History is dropped, so nothing from the clone's previous use rings on in the filters.
    setCrossovers(lowMidFreq, midHighFreq, false);
    return true;
}

// Stores both frequencies and designs all three bands from them. With 250 and 2000 Hz at 48000 Hz,
// f1 is about 0.0052 and f2 about 0.0417. It writes filter taps, so while a state is rendering it
// may be called only from the audio thread.
void ThreeBandFXState::setCrossovers(float lowMid, float midHigh, bool keepHistory)
{
    lowMidFreq = lowMid;
    midHighFreq = midHigh;
    // Equal or crossed frequencies close the mid band. With 3000 and 1000 Hz, low still ends at
    // 1000 and high starts at 3000, since f1 and f2 are sorted below, and process feeds nothing to
    // the mid filters.
    midOpen = midHigh > lowMid;
    const double fs = getSampleRate();
    // Written as a negation so that NaN is refused too. The frequencies and midOpen are already
    // stored; taps and gains stay as they were.
    if (!(fs > 0.0))
        return;
    const double nyquist = 0.5 * fs;
    // The parameter range can exceed half the sample rate: at 32000 Hz, a setting of 20000 is held
    // to 16000, giving a ratio of 0.5.
    const double a = std::min(static_cast<double>(lowMid), nyquist);
    const double b = std::min(static_cast<double>(midHigh), nyquist);
    const double f1 = std::min(a, b) / fs;
    const double f2 = std::max(a, b) / fs;

    const ButterworthDesign low = designButterworth(ButterworthLowPass, f1, f1);
    const ButterworthDesign band = designButterworth(ButterworthBandPass, f1, f2);
    const ButterworthDesign high = designButterworth(ButterworthHighPass, f2, f2);

    const BiquadTaps lowSection = butterworthSectionTaps(low);
    // The same section is loaded twice in a row. setTaps reads the pair as one run of doubles, so
    // BiquadTaps must hold only its taps, with b0 first.
    const std::array<BiquadTaps, 2> lowTaps{lowSection, lowSection};
    loadTaps(lowFilters, &lowTaps[0].b0, keepHistory);
    // The correction is not part of the taps; process applies it by scaling the band.
    lowGain = static_cast<float>(low.gainCorrection);

    const std::array<double, 10> bandTaps = butterworthOrder4Taps(band);
    loadTaps(midFilters, bandTaps.data(), keepHistory);
    loadTaps(midFilters2, bandTaps.data(), keepHistory);
    midGain = static_cast<float>(band.gainCorrection);

    const BiquadTaps highSection = butterworthSectionTaps(high);
    const std::array<BiquadTaps, 2> highTaps{highSection, highSection};
    loadTaps(highFilters, &highTaps[0].b0, keepHistory);
    highGain = static_cast<float>(high.gainCorrection);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned ThreeBandFX::lowMidFreqId()
{
    registerParameterTables();
    return lowMidId;
}

unsigned ThreeBandFX::midHighFreqId()
{
    registerParameterTables();
    return midHighId;
}

ThreeBandFX::ThreeBandFX(const String& typeName, const String& name) : EffectFrame(typeName, name)
{
    setStates(new ThreeBandFXState(this), new ThreeBandFXState(this));
    // Three chains match the three bandStates entries and the band numbers in process: 0 low, 1
    // mid, 2 high.
    resizeChains(3);
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, lowMidFreqId(),
                                 ParameterGetter<float>(this, &getCrossover<&ThreeBandFXState::lowMidFreq>),
                                 ParameterSetter<float>(this, &setCrossover<&ThreeBandFXState::lowMidFreq>)),
        new ParameterInfo<float>(*this, midHighFreqId(),
                                 ParameterGetter<float>(this, &getCrossover<&ThreeBandFXState::midHighFreq>),
                                 ParameterSetter<float>(this, &setCrossover<&ThreeBandFXState::midHighFreq>)),
    };
    registerParameters(typeName, &floats, nullptr, nullptr, nullptr);
}

ThreeBandFX::~ThreeBandFX()
{
    emitDestroyed();
}

InnerStates* ThreeBandFX::postStatesOf(ElementState& state)
{
    ThreeBandFXState* s = bandStateOf(state);
    return s != nullptr ? &s->postStates : nullptr;
}

InnerChainStates* ThreeBandFX::chainStatesOf(ElementState& state)
{
    ThreeBandFXState* s = bandStateOf(state);
    return s != nullptr ? &s->bandStates : nullptr;
}

unsigned ThreeBandFX::toParameterId(unsigned index) const
{
    // Generic ids 0 and 1 stand for the two crossovers. Any other index passes through unchanged,
    // and so does 0.
    if (index != 0 && index == Element::genericParameterId(0))
        return lowMidFreqId();
    if (index != 0 && index == Element::genericParameterId(1))
        return midHighFreqId();
    return index;
}

bool ThreeBandFX::readAttributes(tinyxml2::XMLElement& node, int version)
{
    EffectFrame::readAttributes(node, version);
    // Read after the base attributes, so these values win over what the base has set. Text that
    // gives no finite number leaves the parameter alone.
    if (version == -1)
    {
        if (const std::optional<float> v = parseXmlFloat(node.Attribute("Band1_2")); v && std::isfinite(*v))
            setFloatParameter(lowMidFreqId(), *v);
        if (const std::optional<float> v = parseXmlFloat(node.Attribute("Band2_3")); v && std::isfinite(*v))
            setFloatParameter(midHighFreqId(), *v);
    }
    return true;
}

void ThreeBandFX::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                          bool&)
{
    // The band buses live for this call only.
    ScopedArenaMark mark(context.getRenderArena());
    ThreeBandFXState* s = bandStateOf(state);
    // take consumes the request even when there are no filters yet. Nothing is lost, because
    // prepare designs from the stored frequencies. Keeping the history lets the sound continue
    // across the change.
    if (s != nullptr && s->crossoverDesign.take() && !s->lowFilters.empty())
        s->setCrossovers(s->lowMidFreq, s->midHighFreq, true);
    const std::uint32_t count = getChannelCount();
    std::vector<std::shared_ptr<Bus>>& buses = getChainBuses();
    for (std::size_t b = 0; b < buses.size() && b < 3; ++b)
    {
        Bus* bus = buses[b].get();
        if (bus == nullptr)
            continue;
        bus->prepare(&context.getRenderArena(), frames);
        float** band = bus->getChannels();
        if (band == nullptr || channels == nullptr || s == nullptr)
            continue;
        const float gain = b == 0 ? s->lowGain : (b == 1 ? s->midGain : s->highGain);
        const std::uint32_t n = std::min(count, bus->getChannelCount());
        for (std::uint32_t j = 0; j < n; ++j)
        {
            // Each band reads the untouched input in channels and writes only to its own bus; the
            // input must stay intact until the sum is written.
            if (b == 0 && j < s->lowFilters.size())
                s->lowFilters[j]->process(frames, channels[j], band[j]);
            else if (b == 1 && s->midOpen && j < s->midFilters.size() &&
                     j < s->midFilters2.size())
            {
                s->midFilters[j]->process(frames, channels[j], band[j]);
                s->midFilters2[j]->processInPlace(frames, band[j]);
            }
            else if (b == 2 && j < s->highFilters.size())
                s->highFilters[j]->process(frames, channels[j], band[j]);
            vecScale(frames, band[j], gain);
        }
    }
    // Channels the state has no filters for (a bus widened after it was prepared) pass as they
    // came instead of coming back silent from the sum.
    const std::uint32_t filtered =
        s != nullptr ? static_cast<std::uint32_t>(std::min<std::size_t>(count, s->lowFilters.size())) : count;
    float* kept = nullptr;
    if (channels != nullptr && filtered < count)
    {
        // With 4 channels and filters for 2, channels 2 and 3 are kept, channel 3 starting at
        // offset frames. This must happen before renderChainsAndSum writes the element's bus. If
        // the arena is full, those channels stay as the sum leaves them.
        kept = static_cast<float*>(context.getRenderArena().allocate(sizeof(float) * (count - filtered) * frames));
        if (kept != nullptr)
            for (std::uint32_t j = filtered; j < count; ++j)
                std::copy(channels[j], channels[j] + frames, kept + std::size_t(j - filtered) * frames);
    }
    renderChainsAndSum(context, state, frames);
    // Replaces the summed result in these channels rather than adding to it.
    if (kept != nullptr)
        for (std::uint32_t j = filtered; j < count; ++j)
            std::copy(kept + std::size_t(j - filtered) * frames, kept + std::size_t(j - filtered + 1) * frames,
                      channels[j]);
}

} // namespace zeq
