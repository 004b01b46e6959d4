/*
 * Wraps a compressor core as an element with eleven parameters. The core's own settings are the
 * parameter values: getters and setters go straight to the core of the state they are handed, so
 * no second copy can fall out of step. The state passes prepare, reset, restart and clone on to
 * the core, and the element's process() hands it the audio once non-finite samples are dealt with.
 * Positions in the id array follow the Index enum, which ties together registration, binding and
 * the reading of older attribute names.
 */
#include "engine/effects/dynamics/CompExp.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled by registerCompExpTable and zero before that; ids() makes sure of the registration before
// handing it out.
std::array<unsigned, 11> compExpIds{};

// The order matches the order of registration below, and the values are positions in compExpIds. A
// new entry needs a larger array as well, both here and in the return type of ids().
enum Index : std::size_t
{
    AutoMakeUp,
    MakeUpGain,
    CompThreshold,
    CompRatio,
    CompAttack,
    CompRelease,
    GateThreshold,
    GateRatio,
    GateAttack,
    GateRelease,
    Mix
};

// Takes the description by value and changes its display name alone; the name it was built with,
// such as "CompRatio", stays as it is.
ParameterDescription<float> shown(ParameterDescription<float> d, const char* displayName)
{
    d.displayName = String(displayName);
    return d;
}

// The times' control middle sits at the given value.
boost::shared_ptr<ParameterMapper> timeMapper(float middle, float maximum)
{
    return boost::make_shared<CurveMapper>(0.5f, middle, ParameterRange<float>{0.0f, maximum});
}

void registerCompExpTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<bool> autoMakeUp(String("AutoMakeUp"), false);
    autoMakeUp.displayName = String("Auto MakeUp");
    compExpIds[AutoMakeUp] = r.registerBool(autoMakeUp);
    compExpIds[MakeUpGain] =
        r.registerFloat(shown(dynamicsFloat("MakeUpGain", 0.0f, -30.0f, 30.0f, Decibels), "MakeUp Gain"));
    compExpIds[CompThreshold] = r.registerFloat(
        shown(dynamicsFloat("CompThreshold", 0.0f, -130.0f, 0.0f, Decibels), "Comp Threshold"));
    compExpIds[CompRatio] =
        r.registerFloat(shown(dynamicsFloat("CompRatio", 10.0f, 1.0f, 30.0f, NoUnit), "Comp Ratio"));
    // With the middle at 30 ms, half of the control's travel covers 0 to 30 ms and the other half
    // 30 to 500 ms. A linear control would have 250 ms there and leave little room for short
    // attacks.
    compExpIds[CompAttack] = r.registerFloat(
        shown(dynamicsFloat("CompAttack", 10.0f, 0.0f, 500.0f, Milliseconds, 0, timeMapper(30.0f, 500.0f)),
              "Comp Attack"));
    compExpIds[CompRelease] = r.registerFloat(shown(
        dynamicsFloat("CompRelease", 100.0f, 0.0f, 5000.0f, Milliseconds, 0, timeMapper(100.0f, 5000.0f)),
        "Comp Release"));
    // The default is the bottom of the range, unlike the 0 dB that readAttributes() puts in for
    // older files lacking this attribute.
    compExpIds[GateThreshold] = r.registerFloat(
        shown(dynamicsFloat("GateThreshold", -130.0f, -130.0f, 0.0f, Decibels), "Gate Threshold"));
    compExpIds[GateRatio] =
        r.registerFloat(shown(dynamicsFloat("GateRatio", 1.0f, 0.1f, 30.0f, NoUnit), "Gate Ratio"));
    compExpIds[GateAttack] = r.registerFloat(
        shown(dynamicsFloat("GateAttack", 10.0f, 0.0f, 500.0f, Milliseconds, 0, timeMapper(30.0f, 500.0f)),
              "Gate Attack"));
    compExpIds[GateRelease] = r.registerFloat(shown(
        dynamicsFloat("GateRelease", 100.0f, 0.0f, 5000.0f, Milliseconds, 0, timeMapper(100.0f, 5000.0f)),
        "Gate Release"));
    compExpIds[Mix] =
        r.registerFloat(shown(dynamicsFloat("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent), "Mix"));
}

using State = CompExpState;

// Both overloads cast without a check, so the state passed in must be a CompExpState. The const
// one lets getters work on a state they may not change.
CompressorCore& coreOf(ElementState& state)
{
    return static_cast<State&>(state).core;
}

const CompressorCore& coreOf(const ElementState& state)
{
    return static_cast<const State&>(state).core;
}

// Each parameter reads and writes the core's own setting.
template <float (CompressorCore::*Get)() const, void (CompressorCore::*Set)(float)>
ParameterInfo<float>* bindCore(Element& element, unsigned id)
{
    // The core's accessors are template arguments, so the lambdas capture nothing and the unary
    // plus can turn them into plain function pointers. Each parameter thus gets its own pair of
    // functions, with no data stored to tell them apart.
    return new ParameterInfo<float>(
        element, id,
        ParameterGetter<float>(
            &element, +[](void*, const ElementState& s) -> float { return (coreOf(s).*Get)(); }),
        ParameterSetter<float>(
            &element, +[](void*, ElementState& s, float v) { (coreOf(s).*Set)(v); }));
}

// The legacy names of the floats, in their order; AutoMakeUp and Mix have none.
struct LegacyName
{
    // Must match the file's spelling exactly, as XML names are case-sensitive: "CompExpMakeupGain"
    // has a small u where the parameter "MakeUpGain" has a capital.
    const char* attribute;
    Index parameter;
};

constexpr LegacyName legacyNames[] = {
    {"CompExpMakeupGain", MakeUpGain},   {"CompExpCompThreshold", CompThreshold},
    {"CompExpCompRatio", CompRatio},     {"CompExpCompAttack", CompAttack},
    {"CompExpCompRelease", CompRelease}, {"CompExpGateThreshold", GateThreshold},
    {"CompExpGateRatio", GateRatio},     {"CompExpGateAttack", GateAttack},
    {"CompExpGateRelease", GateRelease},
};

} // namespace

ZEQ_PARAMETER_TABLE(CompExp, &registerCompExpTable);

// ----- state -------------------------------------------------------------------------------------------

CompExpState::CompExpState(const CompExpState& other, ScratchArena* arena)
    : ProcessingElementState(other), core(other.core, arena)
{
}

ElementState* CompExpState::clone(ScratchArena& arena) const
{
    // The arena is given twice: once for the state object itself and once for the copy
    // constructor, which passes it on to the core.
    return new (arena) State(*this, &arena);
}

void CompExpState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Written as a negation so that a NaN rate is turned away along with zero and negative ones.
    // The core is then left as it was.
    if (!(sampleRate > 0.0f))
        return;
    core.prepare(static_cast<double>(sampleRate), blockSize, getBusChannelCount(0));
}

bool CompExpState::restartable() const
{
    // Restarting is offered for exactly this type; a derived state might hold fields that
    // restartFrom() does not carry over.
    return typeid(*this) == typeid(CompExpState);
}

bool CompExpState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const CompExpState&>(prototype);
    // The rate is tested first, so without one the core is not touched. The core may also refuse,
    // and the base values are taken over after it has accepted, so a refusal leaves them alone.
    if (!(getSampleRate() > 0.0f) || !core.restartFrom(from.core, getSampleRate(), getBusChannelCount(0)))
        return false;
    restartValuesFrom(from);
    return true;
}

void CompExpState::reset()
{
    core.reset();
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 11>& CompExp::ids()
{
    registerParameterTables();
    return compExpIds;
}

CompExp::CompExp(const String& name) : BasicProcessingElement(String("CompExp"), name)
{
    setDisplayType(String("Compressor Expander"));
    setStates(new State(this), new State(this));
    // Fetched through ids(), which registers the tables first; reading compExpIds directly could
    // bind every parameter to id 0.
    const std::array<unsigned, 11>& id = ids();
    // AutoMakeUp is the one switch among the parameters. bindCore handles float accessors, so this
    // one is bound by hand, in the same way, and goes into a list of its own.
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, id[AutoMakeUp],
        ParameterGetter<bool>(
            this, +[](void*, const ElementState& s) -> bool { return coreOf(s).getAutoMakeup(); }),
        ParameterSetter<bool>(
            this, +[](void*, ElementState& s, bool v) { coreOf(s).setAutoMakeup(v); }))};
    std::vector<ParameterInfo<float>*> floats{
        bindCore<&CompressorCore::getMakeup, &CompressorCore::setMakeup>(*this, id[MakeUpGain]),
        bindCore<&CompressorCore::getThreshold, &CompressorCore::setThreshold>(*this, id[CompThreshold]),
        bindCore<&CompressorCore::getRatio, &CompressorCore::setRatio>(*this, id[CompRatio]),
        bindCore<&CompressorCore::getAttack, &CompressorCore::setAttack>(*this, id[CompAttack]),
        bindCore<&CompressorCore::getRelease, &CompressorCore::setRelease>(*this, id[CompRelease]),
        bindCore<&CompressorCore::getGateThreshold, &CompressorCore::setGateThreshold>(*this,
                                                                                       id[GateThreshold]),
        bindCore<&CompressorCore::getGateRatio, &CompressorCore::setGateRatio>(*this, id[GateRatio]),
        bindCore<&CompressorCore::getGateAttack, &CompressorCore::setGateAttack>(*this, id[GateAttack]),
        bindCore<&CompressorCore::getGateRelease, &CompressorCore::setGateRelease>(*this, id[GateRelease]),
        bindCore<&CompressorCore::getMix, &CompressorCore::setMix>(*this, id[Mix]),
    };
    registerParameters(String("CompExp"), &floats, &bools, nullptr, nullptr);
}

CompExp::~CompExp()
{
    emitDestroyed();
}

unsigned CompExp::toParameterId(unsigned index) const
{
    // The index is mapped over the ids in enum order, where position 0 is the switch AutoMakeUp
    // and the floats start at 1.
    return mapGenericAlias(index, ids());
}

bool CompExp::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // Reads the current form first; for version -1 the older names are then applied on top.
    BasicProcessingElement::readAttributes(node, version);
    if (version != -1)
        return true;
    const std::array<unsigned, 11>& id = ids();
    for (const LegacyName& legacy : legacyNames)
    {
        // The result tells whether the attribute was there. It matters for the gate threshold
        // alone: if that is missing, 0 dB is set explicitly, while the other parameters keep the
        // value they already have.
        const bool read = applyLegacyFloat(*this, node, version, legacy.attribute, id[legacy.parameter]);
        // Older files without a gate threshold had the expander start at 0 dB.
        if (!read && legacy.parameter == GateThreshold)
            setFloatParameter(id[GateThreshold], 0.0f);
    }
    return true;
}

std::int32_t CompExp::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void CompExp::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // The core may have been prepared for a different number of channels than the element now has,
    // so the smaller count is used. Channels beyond it are neither cleaned up nor processed.
    const std::uint32_t count = std::min(getChannelCount(), s.core.getChannelCount());
    // Done before the core runs, so that a NaN or infinity does not get into the level detector or
    // look-ahead it keeps between blocks.
    silenceNonFinite(channels, count, frames);
    s.core.process(frames, channels, count);
}

} // namespace zeq
