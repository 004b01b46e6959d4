/*
 * Shapes each channel with a soft saturation, runs the bus through two filter cores, then boosts,
 * hard-clips and scales the result. Parameter setters write into a render state and derive the
 * audio coefficients there, so process only reads finished values. The two filter controls have no
 * field of their own: they live inside the cores, which is why preparing, cloning and restarting a
 * state all have to carry them along. Parameter ids come from one table shared by all instances,
 * and it must be registered before anything binds or looks up an id.
 */
#include "engine/effects/eq/DoubleDrive.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

namespace zeq
{

namespace
{

// One set of ids for the whole process. They read 0 until registerDoubleDriveTable has run, so
// code that needs one calls registerParameterTables first.
struct Ids
{
    unsigned preDrive = 0, postDrive = 0, lowFreq = 0, highFreq = 0, gain = 0;
} ids;

void registerDoubleDriveTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.preDrive = r.registerFloat(makeLabelledFloat("PreDrive", "Pre Drive", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.postDrive =
        r.registerFloat(makeLabelledFloat("PostDrive", "Post Drive", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    // The two filter ranges meet at 0, which is also both defaults: the negative half belongs to
    // the low-pass, the positive half to the high-pass, and 0 leaves either filter out.
    ids.lowFreq = r.registerFloat(makeLabelledFloat("LowFreq", "Low Freq", 0.0f, -1.0f, 0.0f, Filter));
    ids.highFreq = r.registerFloat(makeLabelledFloat("HighFreq", "High Freq", 0.0f, 0.0f, 1.0f, Filter));
    ids.gain = r.registerFloat(makeLabelledFloat("Gain", nullptr, 1.0f, 0.0f, 1.0f, Gain));
}

using State = DoubleDriveState;

// The filters' mapping: the shared 801-entry cutoff table.
constexpr int tableMapping = 2;

float getPreDrive(void*, const ElementState& s)
{
    return static_cast<const State&>(s).preDrive;
}
// Keeps the raw value for the getter and the derived k for process. Writing preDrive without k
// would leave the sound on the old setting.
void setPreDrive(void*, ElementState& s, float v)
{
    State& d = static_cast<State&>(s);
    d.preDrive = v;
    d.k = DoubleDrive::saturationCoefficient(v);
}
float getPostDrive(void*, const ElementState& s)
{
    return static_cast<const State&>(s).postDrive;
}
// Same pairing as the pre drive: postDrive is what the getter reports, clipGain is what the audio
// uses.
void setPostDrive(void*, ElementState& s, float v)
{
    State& d = static_cast<State&>(s);
    d.postDrive = v;
    d.clipGain = DoubleDrive::clipGainFor(v);
}

// The member pointer selects the filter, so one template serves both parameters. A state without
// that core reads as 0, the neutral control.
template <SharedFilterCore State::*Filter> float getControl(void*, const ElementState& s)
{
    const SharedFilterCore& f = static_cast<const State&>(s).*Filter;
    return f ? f->getCutoff() : 0.0f;
}
template <SharedFilterCore State::*Filter> void setControl(void*, ElementState& s, float v)
{
    SharedFilterCore& f = static_cast<State&>(s).*Filter;
    // With no core there is nowhere to keep the value, so it is dropped.
    if (f)
        f->setCutoff(v);
}

SharedFilterCore makeFilter()
{
    SharedFilterCore f = SharedFilterCore::create(nullptr);
    f->setMappingMode(tableMapping);
    f->setCutoff(0.0f);
    f->setResonance(0.0f);
    return f;
}

// The control and resonance are read before prepare and set again after it, so they hold whatever
// prepare does to them, and are applied at the new rate.
void prepareFilter(ZeqFilterHelper2& f, int channels, float rate)
{
    const float control = f.getCutoff();
    const float resonance = f.getResonance();
    f.prepare(channels, rate);
    f.setCutoff(control);
    f.setResonance(resonance);
}

} // namespace

ZEQ_PARAMETER_TABLE(DoubleDrive, &registerDoubleDriveTable);

// ----- state -------------------------------------------------------------------------------------------

DoubleDriveState::DoubleDriveState(Element* owner)
    : ProcessingElementState(owner), lowFilter(makeFilter()), highFilter(makeFilter())
{
}

// Takes finished filter copies because a noexcept constructor has no way to report a failed one;
// clone checks them first. The handles are moved in, so each core keeps a single holder, as
// restartFrom requires.
DoubleDriveState::DoubleDriveState(const DoubleDriveState& other, SharedFilterCore low,
                                   SharedFilterCore high) noexcept
    : ProcessingElementState(other), gain(other.gain), preDrive(other.preDrive), k(other.k),
      postDrive(other.postDrive), clipGain(other.clipGain), lowFilter(std::move(low)), highFilter(std::move(high))
{
}

ElementState* DoubleDriveState::clone(ScratchArena& arena) const
{
    // The filters first: a clone without filters of its own would have to share the source's.
    SharedFilterCore low = lowFilter ? SharedFilterCore::copyOf(*lowFilter, &arena) : SharedFilterCore();
    SharedFilterCore high = highFilter ? SharedFilterCore::copyOf(*highFilter, &arena) : SharedFilterCore();
    // A source that lacks either filter ends here too, since its empty handle looks the same as a
    // failed copy.
    if (!low || !high)
        return nullptr;
    return new (arena) DoubleDriveState(*this, std::move(low), std::move(high));
}

void DoubleDriveState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const int channels = static_cast<int>(getBusChannelCount(0));
    if (lowFilter)
        prepareFilter(*lowFilter, channels, sampleRate);
    if (highFilter)
        prepareFilter(*highFilter, channels, sampleRate);
}

bool DoubleDriveState::restartable() const
{
    // Compares the exact type: restartFrom copies just the fields known here, so a derived state
    // with more of them must not be restarted through it.
    return typeid(*this) == typeid(DoubleDriveState);
}

// The values and a copy of each filter as a clone takes them, into this state's own cores.
bool DoubleDriveState::restartFrom(const ElementState& prototype)
{
    // Unchecked cast: the caller must pass a DoubleDriveState.
    const auto& from = static_cast<const DoubleDriveState&>(prototype);
    // All refusals come before the first write, so a false return leaves this state as it was.
    // Both sides must hold the same filters, and each core here must have no other holder, because
    // assigning into a shared core would change the other holder's filter as well.
    if (bool(lowFilter) != bool(from.lowFilter) || bool(highFilter) != bool(from.highFilter) ||
        (lowFilter && lowFilter.holders() != 1) || (highFilter && highFilter.holders() != 1))
        return false;
    restartValuesFrom(from);
    gain = from.gain;
    preDrive = from.preDrive;
    k = from.k;
    postDrive = from.postDrive;
    clipGain = from.clipGain;
    if (lowFilter)
        *lowFilter = *from.lowFilter;
    if (highFilter)
        *highFilter = *from.highFilter;
    // The copied cores arrive with the prototype's setup, so they are prepared again for the rate
    // and block size this state reports. The qualified name bypasses virtual dispatch.
    DoubleDriveState::prepare(getSampleRate(), getBlockSize());
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

float DoubleDrive::saturationCoefficient(float preDrive) noexcept
{
    // The factor 0.95 keeps 1 - a above zero at full drive. PreDrive 0.5 gives a = 0.475 and k =
    // 0.95 / 0.525, about 1.81; PreDrive 1 gives 1.9 / 0.05 = 38.
    const float a = 0.95f * preDrive;
    return 2.0f * a / (1.0f - a);
}

float DoubleDrive::clipGainFor(float postDrive) noexcept
{
    return 32.0f * postDrive + 1.0f;
}

float DoubleDrive::saturate(float x, float k) noexcept
{
    // Full scale maps to itself for every k in range, while quieter samples are lifted: with k =
    // 38, 0.1 becomes 3.9 / 4.8, about 0.81. With k = 0 the input passes unchanged.
    return x * (1.0f + k) / (1.0f + k * std::fabs(x));
}

float DoubleDrive::clip(float x) noexcept
{
    // The negated test matters: for NaN both x < -1 and x > 1 are false, so a plain comparison
    // would let it through to the output.
    if (!(x >= -1.0f))
        return -1.0f;
    return x > 1.0f ? 1.0f : x;
}

unsigned DoubleDrive::preDriveId()
{
    registerParameterTables();
    return ids.preDrive;
}

unsigned DoubleDrive::postDriveId()
{
    registerParameterTables();
    return ids.postDrive;
}

unsigned DoubleDrive::lowFreqId()
{
    registerParameterTables();
    return ids.lowFreq;
}

unsigned DoubleDrive::highFreqId()
{
    registerParameterTables();
    return ids.highFreq;
}

unsigned DoubleDrive::gainId()
{
    registerParameterTables();
    return ids.gain;
}

DoubleDrive::DoubleDrive(const String& name) : BasicProcessingElement(String("DoubleDrive"), name)
{
    // Must precede the bindings below, which take their ids from the table.
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Double Drive"));
    std::vector<ParameterInfo<float>*> floats{
        bindFloat(*this, ids.preDrive, &getPreDrive, &setPreDrive),
        bindFloat(*this, ids.postDrive, &getPostDrive, &setPostDrive),
        bindFloat(*this, ids.lowFreq, &getControl<&State::lowFilter>, &setControl<&State::lowFilter>),
        bindFloat(*this, ids.highFreq, &getControl<&State::highFilter>, &setControl<&State::highFilter>),
        bindStateField<State, float, &State::gain>(*this, ids.gain),
    };
    registerParameters(String("DoubleDrive"), &floats, nullptr, nullptr, nullptr);
    // This order is separate from that of the bindings: high comes before low. toParameterId
    // resolves generic indices against it, so reordering would redirect them to other parameters.
    aliases = {ids.preDrive, ids.highFreq, ids.lowFreq, ids.postDrive, ids.gain};
}

DoubleDrive::~DoubleDrive()
{
    emitDestroyed();
}

unsigned DoubleDrive::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool DoubleDrive::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base reads the node first, so legacy values found below are applied last and win. An
    // attribute that is absent or not a float leaves its parameter alone.
    BasicProcessingElement::readAttributes(node, version);
    // Only legacy XML, which carries no version attribute, used these names.
    if (version != -1 || node.Attribute("DoubleDriveVersion") != nullptr)
        return true;
    applyLegacyFloat(*this, node, "DoubleDriveLowFreq", ids.lowFreq);
    applyLegacyFloat(*this, node, "DoubleDriveHighFreq", ids.highFreq);
    applyLegacyFloat(*this, node, "DoubleDrivePreDrive", ids.preDrive);
    applyLegacyFloat(*this, node, "DoubleDrivePostDrive", ids.postDrive);
    applyLegacyFloat(*this, node, "Volume", ids.gain);
    return true;
}

std::int32_t DoubleDrive::getTailLength()
{
    return tailHundredthOfSecond(getSampleRate());
}

void DoubleDrive::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // Channels beyond the filters' limit are left untouched by every stage, not just by the
    // filters.
    const std::uint32_t count = std::min<std::uint32_t>(getChannelCount(), ZeqFilterHelper2::kMaxChannels);
    const float k = s.k;
    const float boost = s.clipGain;
    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* buffer = channels[c];
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] = saturate(buffer[i], k);
    }
    // The cores take all channels in one call, so the saturation loop has to finish the whole bus
    // before this point.
    if (s.lowFilter)
        s.lowFilter->process(channels, frames, static_cast<int>(count));
    if (s.highFilter)
        s.highFilter->process(channels, frames, static_cast<int>(count));
    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* buffer = channels[c];
        // The boost comes before the clip: at PostDrive 0.25 it is 9, so a sample of 0.2 reaches
        // 1.8 and is held at 1. Even at boost 1 the clip still limits the signal.
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] = clip(buffer[i] * boost);
        // Scaling after the clip moves the ceiling too: a gain of 0.5 keeps the output within -0.5
        // to 0.5.
        vecScale(frames, buffer, s.gain);
    }
}

} // namespace zeq
