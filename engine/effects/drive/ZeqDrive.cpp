/*
 * Processes each block in place in three stages: a per-sample saturator, a bipolar filter and an
 * output gain. Parameter setters write into the state they are handed. Drive is turned into the
 * factor k there, ready for the audio loop, while Cutoff and Q live inside the filter and have no
 * second copy in the state. The registry ids sit in one file-wide struct that must be filled
 * before an element binds its parameters, so the constructor and the id accessors call
 * registerParameterTables() first.
 */
#include "engine/effects/drive/ZeqDrive.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// All zero until registerZeqDriveTable has run. The ids belong to the parameter descriptions, so
// all ZeqDrive elements share them.
struct Ids
{
    unsigned drive = 0, cutoff = 0, q = 0, gain = 0;
} ids;

void registerZeqDriveTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.drive = r.registerFloat(ParameterDescription<float>(String("Drive"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    ids.cutoff = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    ids.q = r.registerFloat(ParameterDescription<float>(String("Q"), 0.0f, {0.0f, 1.0f}));
    ids.gain = r.registerFloat(ParameterDescription<float>(String("Gain"), 1.0f, {0.0f, 1.0f}, ParameterUnit::Gain));
}

using State = ZeqDriveState;

// The accessors ignore the void* and work on the state passed in, so one getter and setter pair
// serves both states the element creates.
float getDrive(void*, const ElementState& s)
{
    return static_cast<const State&>(s).drive;
}
void setDrive(void*, ElementState& s, float v)
{
    State& d = static_cast<State&>(s);
    d.drive = v;
    // process() reads k and not drive, so the two must change together. The factor 0.95 keeps the
    // divisor at 0.05 or more for v up to 1: v = 1 gives 0.95 / 0.05 * 2 = 38, v = 0.5 about 1.81,
    // and v = 0 gives 0.
    d.k = (0.95f * v) / (1.0f - 0.95f * v) * 2.0f;
}
float getCutoff(void*, const ElementState& s)
{
    return static_cast<const State&>(s).filter.getCutoff();
}
void setCutoff(void*, ElementState& s, float v)
{
    static_cast<State&>(s).filter.setCutoff(v);
}
float getQ(void*, const ElementState& s)
{
    return static_cast<const State&>(s).filter.getResonance();
}
void setQ(void*, ElementState& s, float v)
{
    static_cast<State&>(s).filter.setResonance(v);
}
float getGain(void*, const ElementState& s)
{
    return static_cast<const State&>(s).gain;
}
void setGain(void*, ElementState& s, float v)
{
    static_cast<State&>(s).gain = v;
}

} // namespace

ZEQ_PARAMETER_TABLE(ZeqDrive, &registerZeqDriveTable);

// ----- state -------------------------------------------------------------------------------------------

ZeqDriveState::ZeqDriveState(Element* owner) noexcept : ProcessingElementState(owner)
{
    filter.setMappingMode(ZeqDrive::tableMapping);
    filter.setCutoff(0.0f);
    filter.setResonance(0.0f);
}

void ZeqDriveState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The filter holds the sole copy of these two settings, so they are read before its prepare
    // and written back after it.
    const float cutoff = filter.getCutoff();
    const float resonance = filter.getResonance();
    // Bus 0 may be wider than the filter can take, hence the cap; process() asks the filter for
    // its count again.
    filter.prepare(static_cast<int>(std::min<unsigned>(getBusChannelCount(0), ZeqFilterHelper2::kMaxChannels)),
                   sampleRate);
    filter.setCutoff(cutoff);
    filter.setMappingMode(ZeqDrive::tableMapping);
    filter.setResonance(resonance);
}

ElementState* ZeqDriveState::clone(ScratchArena& arena) const
{
    return new (arena) ZeqDriveState(*this);
}

bool ZeqDriveState::restartable() const
{
    // An exact type match: a derived state answers false, since restartFrom() here knows nothing
    // of fields it might add.
    return typeid(*this) == typeid(ZeqDriveState);
}

bool ZeqDriveState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned ZeqDrive::driveId()
{
    registerParameterTables();
    return ids.drive;
}

unsigned ZeqDrive::cutoffId()
{
    registerParameterTables();
    return ids.cutoff;
}

unsigned ZeqDrive::qId()
{
    registerParameterTables();
    return ids.q;
}

unsigned ZeqDrive::gainId()
{
    registerParameterTables();
    return ids.gain;
}

ZeqDrive::ZeqDrive(const String& name) : BasicProcessingElement(String("ZeqDrive"), name)
{
    // Has to precede the use of ids below, which would otherwise still be 0.
    registerParameterTables();
    setDisplayType(String("ZEQ Drive"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, ids.drive, ParameterGetter<float>(this, &getDrive),
                                 ParameterSetter<float>(this, &setDrive)),
        new ParameterInfo<float>(*this, ids.cutoff, ParameterGetter<float>(this, &getCutoff),
                                 ParameterSetter<float>(this, &setCutoff)),
        new ParameterInfo<float>(*this, ids.q, ParameterGetter<float>(this, &getQ), ParameterSetter<float>(this, &setQ)),
        new ParameterInfo<float>(*this, ids.gain, ParameterGetter<float>(this, &getGain),
                                 ParameterSetter<float>(this, &setGain)),
    };
    registerParameters(String("ZeqDrive"), &floats, nullptr, nullptr, nullptr);
    aliases = {ids.drive, ids.cutoff, ids.q, ids.gain};
}

ZeqDrive::~ZeqDrive()
{
    emitDestroyed();
}

unsigned ZeqDrive::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool ZeqDrive::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base goes first, so that the older names are applied on top of what it read.
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readLegacyFloat(*this, node, "ZeqDriveQ", ids.q);
        readLegacyFloat(*this, node, "ZeqDriveFreq", ids.cutoff);
        readLegacyFloat(*this, node, "ZeqDriveDrive", ids.drive);
        readLegacyFloat(*this, node, "Volume", ids.gain);
    }
    return true;
}

std::int32_t ZeqDrive::getTailLength()
{
    return 0;
}

void ZeqDrive::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    // Channels past this count skip all three stages and keep their input.
    const int count = std::min(static_cast<int>(getChannelCount()), s.filter.getChannelCount());
    const float k = s.k;
    for (int c = 0; c < count; ++c)
    {
        float* x = channels[c];
        // Computes x(k + 1) / (1 + k|x|). With k = 0 the sample is unchanged, and full scale maps
        // to itself for any k. With k = 38 an input of 0.1 becomes 0.1 / 4.8 * 39, about 0.81. The
        // divisor is at least 1 because k is not negative.
        for (unsigned i = 0; i < frames; ++i)
            x[i] = x[i] / (std::fabs(x[i]) * k + 1.0f) * (k + 1.0f);
    }
    // Filtering after the saturator also shapes the harmonics it adds; the gain comes last, so it
    // does not alter how hard the signal is driven.
    s.filter.process(channels, frames, count);
    for (int c = 0; c < count; ++c)
        vecScale(frames, channels[c], s.gain);
}

} // namespace zeq
