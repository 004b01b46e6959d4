/*
 * Exposes a bipolar filter core as a render element with three controls: Cutoff, Q and
 * MappingMode. Registration fills the shared ids, and the constructor binds them to free functions
 * that read and write the core inside whichever state they are handed. Rendering passes the
 * caller's buffers to that same core, so a setter acts on the object that process runs. Loading
 * lets the base class read the attributes first and then converts documents older than the current
 * version.
 */
#include "engine/effects/eq/ZeqFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    // Zero until registerZeqFilterTable has run, which is why the id accessors and the constructor
    // call registerParameterTables before reading them.
    unsigned cutoff = 0, q = 0, mappingMode = 0;
} ids;

void registerZeqFilterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.cutoff = r.registerFloat(makeLabelledFloat("Cutoff", nullptr, 0.0f, -1.0f, 1.0f, Filter));
    ids.q = r.registerFloat(makeLabelledFloat("Q", nullptr, 0.0f, 0.0f, 1.0f, NoUnit));
    ParameterDescription<int> mode = makeNamedListDescription("MappingMode", 0, {"Standard", "Legacy 1", "Legacy 2"});
    mode.displayName = String("Mapping Mode");
    ids.mappingMode = r.registerInt(mode);
}

using State = ZeqFilterState;

float getCutoff(void*, const ElementState& s)
{
    // The casts in these getters and setters are unchecked: they rely on the constructor
    // installing State objects.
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
int getMode(void*, const ElementState& s)
{
    return static_cast<const State&>(s).filter.getMappingMode();
}
void setMode(void*, ElementState& s, int v)
{
    static_cast<State&>(s).filter.setMappingMode(v);
}

} // namespace

ZEQ_PARAMETER_TABLE(ZeqFilter, &registerZeqFilterTable);

// ----- state -------------------------------------------------------------------------------------------

void ZeqFilterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    filter.prepare(static_cast<int>(getBusChannelCount(0)), sampleRate);
}

ElementState* ZeqFilterState::clone(ScratchArena& arena) const
{
    return new (arena) ZeqFilterState(*this);
}

bool ZeqFilterState::restartable() const
{
    // An exact type match, not a dynamic_cast: a derived state could hold fields that a copy of
    // the ZeqFilterState part would miss.
    return typeid(*this) == typeid(ZeqFilterState);
}

bool ZeqFilterState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const ZeqFilterState&>(prototype));
}

// ----- element -----------------------------------------------------------------------------------------

unsigned ZeqFilter::cutoffId()
{
    registerParameterTables();
    return ids.cutoff;
}

unsigned ZeqFilter::qId()
{
    registerParameterTables();
    return ids.q;
}

unsigned ZeqFilter::mappingModeId()
{
    registerParameterTables();
    return ids.mappingMode;
}

ZeqFilter::ZeqFilter(const String& name) : BasicProcessingElement(String("ZeqFilter"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("ZEQ Filter"));
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, ids.cutoff, ParameterGetter<float>(this, &getCutoff),
                                 ParameterSetter<float>(this, &setCutoff)),
        new ParameterInfo<float>(*this, ids.q, ParameterGetter<float>(this, &getQ), ParameterSetter<float>(this, &setQ)),
    };
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, ids.mappingMode, ParameterGetter<int>(this, &getMode),
                               ParameterSetter<int>(this, &setMode)),
    };
    registerParameters(String("ZeqFilter"), &floats, nullptr, &ints, nullptr);
    // The position in this array is what toParameterId looks up, so reordering it changes which
    // parameter a generic index reaches.
    aliases = {ids.cutoff, ids.q, ids.mappingMode};
}

ZeqFilter::~ZeqFilter()
{
    emitDestroyed();
}

unsigned ZeqFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void ZeqFilter::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    // Set after the base call, so this class's version is the one the caller gets back.
    version = currentVersion;
}

bool ZeqFilter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base read comes first because the conversions below overwrite its result. Version -1
    // takes both, the "ZeqFreq" attribute and the legacy mapping; version 0 takes just the
    // mapping; version 1 keeps the mode it was saved with.
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
        applyLegacyFloat(*this, node, "ZeqFreq", ids.cutoff);
    // Older documents were written for the table mapping; version 1 saves its own.
    if (version < currentVersion)
        setIntParameter(ids.mappingMode, legacyMapping);
    return true;
}

std::int32_t ZeqFilter::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void ZeqFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr)
        return;
    // Channels beyond kMaxChannels are not handed to the core. The minimum is taken on the
    // unsigned count, before the narrowing to int.
    const int count = static_cast<int>(std::min<std::uint32_t>(getChannelCount(), ZeqFilterHelper2::kMaxChannels));
    static_cast<State&>(state).filter.process(channels, frames, count);
}

} // namespace zeq
