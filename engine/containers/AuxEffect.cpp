/*
 * Renders an aux return: the insert effects work in turn on bus 0, and the result is mixed into
 * bus 1 with the return's gain and pan. Changes to the insert list go through shared helpers that
 * receive adopt as the step for a new effect, which names, prepares and connects it before it
 * becomes a child. Loading holds insertLock while it replaces the list, and rendering merely tries
 * that lock, so a block that meets a load is skipped. When the output monitor has users, the same
 * mix is made again into a private bus.
 */
#include "engine/containers/AuxEffect.h"
#include "engine/elements/ParameterTables.h"

#include "engine/containers/BusMixer.h"
#include "engine/containers/ContainerXml.h"
#include "engine/containers/ModulationStream.h"
#include "engine/containers/SendGain.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/MonitoringHelper.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <new>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

struct AuxTable
{
    unsigned gain = 0;
    unsigned pan = 0;
    unsigned preInsert = 0;
    unsigned displayName = 0;
};

// The static table is filled on the first call and kept, so the parameters are registered once and
// later calls return the same ids.
const AuxTable& registeredAuxTable()
{
    static const AuxTable table = []
    {
        ParameterRegistry& registry = ParameterRegistry::instance();
        AuxTable t;

        // Hosts and editors see 0 dB at 0.8 of the travel.
        t.gain = registry.registerFloat(sendGainDescription(
            1.0f, "Return Gain", new CurveMapper(0.8f, 1.0f, ParameterRange<float>{0.0f, sendGainMaximum})));

        const ParameterRange<float> panRange{-1.0f, 1.0f};
        ParameterDescription<float> pan(String("Pan"), 0.0f, panRange, Pan, 0,
                                        boost::shared_ptr<ParameterMapper>(new DummyMapper(panRange)), false,
                                        false, 1);
        // The description is built with a DummyMapper; its control mapper is replaced by a linear
        // one over the same -1 to 1.
        pan.controlMapper.reset(new LinearParameterMapper(panRange));
        pan.flags = static_cast<uint8_t>(pan.flags & ~RangeChecked);
        t.pan = registry.registerFloat(pan);

        ParameterDescription<bool> preInsert(String("PreInsert"), true, false, true);
        // Saved with the element but closed to modulation: the value is a plain bool behind a
        // getter and setter, without a stream like those of gain and pan.
        preInsert.flags = static_cast<uint8_t>((preInsert.flags | Saved) & ~Modulable);
        t.preInsert = registry.registerBool(preInsert);

        ParameterDescription<String> displayName(String("DisplayName"), String(""), false, true);
        displayName.flags = static_cast<uint8_t>((displayName.flags | Saved) & ~Modulable);
        t.displayName = registry.registerString(displayName);
        return t;
    }();
    return table;
}

void registerAuxTable()
{
    (void)registeredAuxTable();
}

const AuxTable& auxTable()
{
    // General registration comes before any id is handed out here. The callback registerAuxTable
    // bypasses this function, so it does not call back into registration.
    registerParameterTables();
    return registeredAuxTable();
}

} // namespace

ZEQ_PARAMETER_TABLE(AuxEffect, &registerAuxTable);

unsigned AuxEffect::gainId()
{
    return auxTable().gain;
}
unsigned AuxEffect::panId()
{
    return auxTable().pan;
}
unsigned AuxEffect::preInsertId()
{
    return auxTable().preInsert;
}
unsigned AuxEffect::displayNameId()
{
    return auxTable().displayName;
}

// Plain functions that the parameter getters and setters call with an untyped owner pointer. The
// cast in of() is unchecked, so the pointer bound with them must be the AuxEffect itself, as it is
// in the constructor.
struct AuxEffectAccess
{
    static AuxEffect& of(void* c) { return *static_cast<AuxEffect*>(c); }

    static bool getPreInsert(void* c, const ParameterOwner&) { return of(c).preInsert; }
    static void setPreInsert(void* c, bool v) { of(c).preInsert = v; }
    static void getDisplayName(void* c, String& out, const ParameterOwner&) { out = of(c).displayName; }
    static void setDisplayName(void* c, const String& v) { of(c).displayName = v; }
};

// ----- construction ------------------------------------------------------------------------------------

AuxEffect::AuxEffect(const String& name) : ProcessingElement(String("AuxEffect"), name), displayName(name)
{
    // renderBlock casts the state it is given to AuxEffectState without a check, so both states
    // set here must be of that type.
    setStates(new AuxEffectState(this), new AuxEffectState(this));
    setProcessingFlag(MonitorsOwnOutput, true);

    using A = AuxEffectAccess;
    const AuxTable& t = auxTable();
    // Both infos are kept as members because mixReturn builds its gain and pan streams from them
    // in each block.
    gainInfo = GainPanState::bindGain(*this, t.gain);
    panInfo = GainPanState::bindPan(*this, t.pan);
    std::vector<ParameterInfo<float>*> floats{gainInfo, panInfo};
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, t.preInsert, ParameterGetter<bool>(this, &A::getPreInsert), ParameterSetter<bool>(this, &A::setPreInsert))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.displayName, ParameterGetter<String>(this, &A::getDisplayName),
                                  ParameterSetter<String>(this, &A::setDisplayName))};
    registerParameters(String("AuxEffect"), &floats, &bools, nullptr, &strings);
}

AuxEffect::~AuxEffect()
{
    // Listeners hear of the end while the members of this class still exist; the monitor bus goes
    // afterwards.
    emitDestroyed();
    monitorBus.reset();
}

// Translates the four generic ids by mode and passes other ids through. The second generic id
// means gain normally but bypass in chain mode, where the display name comes first and the
// pre-insert switch has no generic id.
unsigned AuxEffect::toParameterId(unsigned index) const
{
    const unsigned normal[] = {Element::bypassId(), gainId(), panId(), preInsertId()};
    const unsigned chain[] = {displayNameId(), Element::bypassId(), gainId(), panId()};
    for (unsigned k = 0; k < 4; ++k)
        if (index == Element::genericParameterId(k))
            return chainMode ? chain[k] : normal[k];
    return index;
}

// ----- preparation and buses ---------------------------------------------------------------------------

void AuxEffect::prepare()
{
    ProcessingElement::prepare();
    // The inserts run at this element's rate and block size. Slots in the list may be null, so
    // each loop over it checks.
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->prepareTree(getSampleRate(), getBlockSize());
}

void AuxEffect::startVoice(RenderContext& context, const EngineEvent& event)
{
    // Calls Element's version directly and forwards the event to the inserts here, after this
    // element has handled it.
    Element::startVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->startVoice(context, event);
}

void AuxEffect::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    Element::releaseVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->releaseVoice(context, event);
}

void AuxEffect::endVoice(RenderContext& context, const EngineEvent& event)
{
    Element::endVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->endVoice(context, event);
}

void AuxEffect::setBus(unsigned index, Bus* bus)
{
    // The base class stores the bus first, so getBus(0) below already returns the new one for the
    // inserts.
    ProcessingElement::setBus(index, bus);
    if (index == 0)
    {
        for (ProcessingElement* effect : insertEffects)
            if (effect != nullptr)
                effect->setBus(0, getBus(0));
    }
    else if (index == 1)
    {
        if (bus != nullptr)
        {
            // The private bus copies the layout of bus 1 and the current block size. Its channel
            // pointers are set by feedReturnMonitor in each block that is monitored.
            monitorBus = std::make_unique<Bus>(Bus::mainOut, bus->layout, static_cast<std::uint32_t>(getBlockSize()),
                                               nullptr);
            monitorBus->flags = static_cast<std::uint8_t>(Bus::Silent | Bus::ClearOnAccess);
        }
        else
            monitorBus.reset();
    }
}

// ----- the insert list ---------------------------------------------------------------------------------

bool AuxEffect::adopt(ProcessingElement* effect, const boost::shared_ptr<ProcessingElement>* handle)
{
    nameAndPrepare(*this, *effect, "InsertFX");
    // Before preparation the effect gets no bus here; a later setBus on index 0 passes it on to
    // the listed inserts.
    if (isPrepared())
        effect->setBus(0, getBus(0));
    // With a handle the child list shares the caller's ownership; without one it is given the bare
    // pointer.
    if (handle != nullptr)
        addChild(*handle);
    else
        addChildElement(effect);
    // Emitted last, so that listeners find the effect named, prepared and already a child.
    insertAdded.emit(this, effect);
    return true;
}

bool AuxEffect::setInsertAt(ProcessingElement* effect, unsigned index)
{
    return placeInsertAt(*this, effect, index, [this](ProcessingElement* e) { adopt(e, nullptr); });
}

bool AuxEffect::insertInsertAt(ProcessingElement* effect, unsigned index)
{
    return insertInsertBefore(*this, effect, index, [this](ProcessingElement* e) { adopt(e, nullptr); });
}

bool AuxEffect::addInsert(ProcessingElement* effect)
{
    return appendInsert(*this, effect, [this](ProcessingElement* e) { adopt(e, nullptr); });
}

bool AuxEffect::addInsert(const boost::shared_ptr<ProcessingElement>& effect)
{
    // The lambda refers to the caller's handle instead of copying it, so it must run before this
    // call returns.
    return appendInsert(*this, effect.get(), [this, &effect](ProcessingElement* e) { adopt(e, &effect); });
}

bool AuxEffect::removeInsertAt(unsigned index)
{
    return takeOutInsertAt(*this, index);
}

bool AuxEffect::removeInsert(ProcessingElement* effect)
{
    return takeOutInsert(*this, effect);
}

void AuxEffect::removeAllInserts()
{
    takeOutAllInserts(*this);
}

// ----- XML ---------------------------------------------------------------------------------------------

void AuxEffect::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    ProcessingElement::writeXml(parent, context);
    // The base class has just appended this element's node to the parent, so the last child is the
    // one that receives the inserts.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr || insertEffects.empty())
        return;
    tinyxml2::XMLElement* inserts = node->GetDocument()->NewElement("Inserts");
    node->InsertEndChild(inserts);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr && effect->isSaved())
            effect->writeXml(*inserts, context);
}

bool AuxEffect::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Held for the whole load: a render on another thread fails its try-lock and skips the block
    // instead of walking a list that is being replaced.
    ScopedCriticalSection guard(insertLock);
    const bool own = ProcessingElement::readXml(node, context, version);
    // The list in the file replaces the present one; without this the loaded effects would be
    // appended to the old ones.
    removeAllInserts();
    ChildListReading how;
    how.accepts = &isInsertKind;
    // The cast is unchecked and relies on accepts letting through only kinds that are processing
    // elements.
    how.add = [this](Element* e) { addInsert(static_cast<ProcessingElement*>(e)); };
    // A newer file without an Inserts node is no failure: the list simply stays empty.
    bool effects = true;
    if (version == -1)
    {
        // Older files hold the effects as direct children, beside whatever else the aux keeps.
        how.otherKindsFail = false;
        effects = readChildList(node, context, -1, how);
    }
    else if (tinyxml2::XMLElement* inserts = node.FirstChildElement("Inserts"))
    {
        how.emptyTag = "EmptyInsert";
        effects = readChildList(*inserts, context, version, how);
    }
    // A failure in the element's own data does not stop the inserts from being read, but it still
    // makes the result false.
    return own && effects;
}

bool AuxEffect::readAttributes(tinyxml2::XMLElement& node, int version)
{
    Element::readAttributes(node, version);
    if (version != -1)
        return true;
    // "Aux0" is shown as "Aux 1".
    bool numbered = false;
    // The number is what follows the first three characters: "Aux4" gives 4 and is shown as "Aux
    // 5", while "Aux" and "AuxRoom" have no number there and keep their names.
    const int n = getName().length() > 3 ? getName().mid(3).toInt(&numbered) : 0;
    const String shown = numbered ? String("Aux %1").arg(n + 1) : getName();
    setStringParameter(displayNameId(), shown);
    // In these files the return gain is the Volume attribute; if it cannot be parsed, the gain
    // keeps its value.
    if (auto volume = parseXmlFloat(node.Attribute("Volume")))
        setFloatParameter(gainId(), *volume);
    return true;
}

// ----- render ------------------------------------------------------------------------------------------

void AuxEffect::mixReturn(RenderContext& context, Bus& from, Bus& into, unsigned frames, AuxEffectState& state)
{
    BusMix mix;
    mix.gainOn = true;
    // The streams start at renderOffset, which is 0 for the block, so the output mix and the
    // monitor mix cover the same stretch of modulation.
    mix.gain = modulationStream(gainInfo, context, state.gain, state.renderOffset);
    mix.panOn = true;
    mix.pan = modulationStream(panInfo, context, state.pan, state.renderOffset);
    mixBusInto(mix, from, into, frames, context.getRenderArena());
}

void AuxEffect::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& baseState)
{
    // The audio thread must not wait for a load, so a taken lock costs this block: no insert runs
    // and nothing is mixed.
    ScopedTryLock guard(insertLock);
    if (!guard.isEntered())
        return;
    if (insertEffects.empty() && onlyWithInserts)
        return;
    auto& state = static_cast<AuxEffectState&>(baseState);
    state.renderOffset = 0;

    // The return is mixed only if at least one insert is not bypassed. With two inserts, one
    // bypassed, it is mixed; with both bypassed, or with an empty list, bus 1 gets nothing from
    // here.
    bool anyActive = false;
    for (ProcessingElement* effect : insertEffects)
    {
        if (effect == nullptr)
            continue;
        const ProcessingElementState* effectState = effect->renderStateFor(context);
        if (effectState != nullptr && effectState->bypass == 0)
            anyActive = true;
        // Bypassed inserts are rendered too; bypass affects only the decision above and whatever
        // the effect does with it itself.
        effect->render(context, frames);
    }

    Bus* in = getBus(0);
    Bus* out = getBus(1);
    const bool mixes = anyActive && in != nullptr && out != nullptr;
    if (mixes)
        mixReturn(context, *in, *out, frames, state);

    // Fed even when nothing was mixed, so the monitor receives a block for that time too.
    if (monitorBus != nullptr)
        useOutputMonitor([&](MonitoringHelper& monitor) { feedReturnMonitor(context, monitor, frames, state, mixes); });
}

void AuxEffect::feedReturnMonitor(RenderContext& context, MonitoringHelper& monitor, unsigned frames,
                                  AuxEffectState& state, bool mixes)
{
    // Without users the second mix would be wasted work.
    if (!monitor.hasUsers(0))
        return;
    Bus* in = getBus(0);
    // The monitor's rings follow bus 0; where bus 1 has fewer channels, the rest read as zeros
    // instead of past the end of the channel array.
    ScratchArena& arena = context.getRenderArena();
    const std::uint32_t count = monitorBus->getChannelCount();
    // Two channels on bus 1 and six on bus 0 give six buffers: the mix covers the first two and
    // the other four are cleared below.
    const std::uint32_t rings = std::max(count, getBusChannelCount(0));
    auto** channels = static_cast<float**>(arena.allocate(sizeof(float*) * rings));
    for (std::uint32_t c = 0; c < rings; ++c)
        channels[c] = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    // The buffers come from the render arena, so the pointers count for this block only and must
    // be set anew before the bus is used again.
    monitorBus->setChannelPointers(channels);
    monitorBus->prepare(nullptr, frames);
    if (mixes)
        mixReturn(context, *in, *monitorBus, frames, state);
    const bool silent = monitorBus->isSilent();
    if (!silent)
        for (std::uint32_t c = count; c < rings; ++c)
            vecClear(frames, channels[c]);
    // A silent block is passed on as a flag with no channel array, so its buffers need no
    // clearing.
    monitor.feed(0, frames, silent ? nullptr : monitorBus->channels, silent);
}

} // namespace zeq
