/*
 * Gives a synth its output stage: the signal on an internal bus passes auxes, inserts and routers
 * and is then mixed, with gain and pan, into output bus 0. For a block the caller takes the bus
 * from beginSignal, fills it, and hands it to endSignal with the same state. Inserts, auxes and
 * routers are child elements whose order is kept in lists, and they work on four internal buses
 * that setBus builds anew for each output it is given. Preparing, wiring, rendering and saving all
 * walk those same lists, so a child has to be both listed and wired to take part. Loading empties
 * the lists and fills them again through the same add methods that other callers use.
 */
#include "engine/synth/BasicSynthElement.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/BusMixer.h"
#include "engine/containers/BusRouter.h"
#include "engine/containers/ChildLists.h"
#include "engine/containers/ContainerXml.h"
#include "engine/containers/ModulationStream.h"
#include "engine/containers/SendGain.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/MonitoringHelper.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/startup/LoadSteps.h"

#include <tinyxml2.h>

#include <algorithm>
#include <exception>
#include <iterator>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

// The ids under which the registry knows the three parameters. They read 0 until
// registerSynthTable has run.
struct SynthTable
{
    unsigned gain = 0;
    unsigned pan = 0;
    unsigned displayName = 0;
};

// Being constinit, this is set up before any dynamic initialiser runs. A static object elsewhere
// may therefore trigger the registration early, and no later initialisation here puts the ids back
// to 0.
constinit SynthTable synthParameters;

void registerSynthTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    const ParameterRange<float> gainRange{0.0f, sendGainMaximum};
    // 0 dB at 0.8 of the travel; modulation multiplies the level, so an envelope connected with
    // ratio 1 shapes it.
    ParameterDescription<float> gain =
        sendGainDescription(1.0f, "Gain", new CurveMapper(0.8f, 1.0f, gainRange));
    gain.descriptionText = sharedTexts().unset;
    synthParameters.gain = registry.registerFloat(gain);

    const ParameterRange<float> panRange{-1.0f, 1.0f};
    ParameterDescription<float> pan(String("Pan"), 0.0f, panRange, Pan, 0,
                                    boost::shared_ptr<ParameterMapper>(new DummyMapper(panRange)), false,
                                    false, 1);
    pan.controlMapper.reset(new LinearParameterMapper(panRange));
    // The mask is computed as int, hence the cast back to a byte. Only RangeChecked is cleared;
    // the other flags stay as the description set them.
    pan.flags = static_cast<uint8_t>(pan.flags & ~RangeChecked);
    pan.descriptionText = sharedTexts().unset;
    synthParameters.pan = registry.registerFloat(pan);

    ParameterDescription<String> displayName(String("DisplayName"), String(""), false, true);
    // The name is stored with the element but is no target for modulation, so one flag is added
    // and the other taken away in a single step.
    displayName.flags = static_cast<uint8_t>((displayName.flags | Saved) & ~Modulable);
    displayName.descriptionText = sharedTexts().unset;
    synthParameters.displayName = registry.registerString(displayName);
}

// The way to the ids for the accessors and bindParameters: it has the tables registered first,
// since an id read before that would still be 0.
const SynthTable& synthTable()
{
    registerParameterTables();
    return synthParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(BasicSynthElement, &registerSynthTable);

unsigned BasicSynthElement::gainId()
{
    return synthTable().gain;
}
unsigned BasicSynthElement::panId()
{
    return synthTable().pan;
}
unsigned BasicSynthElement::displayNameId()
{
    return synthTable().displayName;
}

// The functions the parameter bindings call with an untyped context. That pointer has to start out
// as a BasicSynthElement*, as bindParameters passes it: a cast back from void* makes no adjustment
// for base classes, so the address of another base would be misread.
struct BasicSynthElementAccess
{
    static BasicSynthElement& of(void* c) { return *static_cast<BasicSynthElement*>(c); }

    static void getDisplayName(void* c, String& out, const ParameterOwner&) { out = of(c).displayName; }
    static void setDisplayName(void* c, const String& v) { of(c).displayName = v; }
    static bool getBypassInserts(void* c, const ParameterOwner&) { return of(c).isInsertFXBypassed(); }
    static void setBypassInserts(void* c, bool v)
    {
        of(c).setSynthFlag(BasicSynthElement::BypassInsertFXFlag, v);
    }
};

// ----- construction ------------------------------------------------------------------------------------

BasicSynthElement::BasicSynthElement(const String& typeName, const String& name)
    : BasicSynthElement(typeName, name, new BasicSynthElementState(nullptr),
                        new BasicSynthElementState(nullptr))
{
}

BasicSynthElement::BasicSynthElement(const String& typeName, const String& name,
                                     BasicSynthElementState* prototype, BasicSynthElementState* shared)
    : ProcessingElement(typeName, name)
{
    // Both states learn their element here and not when they are built, because a subclass creates
    // them as constructor arguments, before this object exists.
    prototype->element = this;
    shared->element = this;
    setStates(prototype, shared);
    setProcessingFlag(ReceivesEventBlocks, true);
    setProcessingFlag(MonitorsOwnOutput, true);
    bindParameters();
}

void BasicSynthElement::bindParameters()
{
    using A = BasicSynthElementAccess;
    const SynthTable& t = synthTable();
    // The gain and pan infos are kept as members besides being registered: getGain, getPan and the
    // two streams read through them without looking up an id.
    gainInfo = GainPanState::bindGain(*this, t.gain);
    panInfo = GainPanState::bindPan(*this, t.pan);
    std::vector<ParameterInfo<float>*> floats{gainInfo, panInfo};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, HasInsertEffectsInterface::bypassInsertFXId(),
                                ParameterGetter<bool>(this, &A::getBypassInserts),
                                ParameterSetter<bool>(this, &A::setBypassInserts))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.displayName, ParameterGetter<String>(this, &A::getDisplayName),
                                  ParameterSetter<String>(this, &A::setDisplayName))};
    registerParameters(String("BasicSynthElement"), &floats, &bools, nullptr, &strings);
}

BasicSynthElement::~BasicSynthElement()
{
    // Told first, while the child lists, the children and the buses still exist for a listener to
    // look at.
    emitDestroyed();
    // The children outlive this part of the element: none may keep a bus that goes with it.
    const Bus* own[] = {signalBus.get(), auxInput.get(), auxReturn.get(), routerInput.get()};
    // The internal buses are null until an output has been set, so the array may hold nulls. The
    // null test on the child's bus keeps an empty slot from matching one of them. Slots that hold
    // other buses are left as they are.
    for (const auto& child : getChildren())
        if (auto* element = dynamic_cast<ProcessingElement*>(child.get()))
            for (unsigned i = 0; i < element->getBusSlotCount(); ++i)
                if (Bus* bus = element->getBus(i);
                    bus != nullptr && std::find(std::begin(own), std::end(own), bus) != std::end(own))
                    element->setBus(i, nullptr);
    // The lists only order children; the children go with the element.
    insertEffects.clear();
    chains.clear();
    routers.clear();
}

float BasicSynthElement::getGain() const
{
    return gainInfo->getFloat(*this);
}

float BasicSynthElement::getPan() const
{
    return panInfo->getFloat(*this);
}

// Goes through the parameter and not straight to the field, unlike the bound setter in
// BasicSynthElementAccess.
void BasicSynthElement::setDisplayName(const String& text)
{
    setStringParameter(displayNameId(), text);
}

// Does nothing at this level. It is called after a connection, insert, aux or router has been
// added, once the new child is wired, so an override sees the finished tree.
void BasicSynthElement::voiceTreeChanged() {}

// Called at the end of setBus for index 0, when the children already hold the new buses. The
// signal bus is null then if the output was taken away.
void BasicSynthElement::signalBusChanged() {}

// The layout setBus gives all four internal buses; here it is simply the output's. An override
// that returns another one has to bear in mind that the mixes below run with layoutCorrection off.
std::uint32_t BasicSynthElement::signalLayoutFor(const Bus& output) const
{
    return output.layout;
}

void BasicSynthElement::addConnection(const ConnectionRequest& request, bool lock)
{
    ProcessingElement::addConnection(request, lock);
    voiceTreeChanged();
}

// ----- insert effects ----------------------------------------------------------------------------------

bool BasicSynthElement::adoptInsert(ProcessingElement* effect)
{
    // The step the three insert-adding methods hand to the list helpers. The effect is named and
    // given its bus before insertAdded is emitted, so listeners don't meet a half-connected one.
    // While there is no signal bus the effect goes without, and wireChainBuses supplies it later.
    nameAndPrepare(*this, *effect, "InsertFX");
    if (signalBus)
        effect->setBus(0, signalBus.get());
    addChildElement(effect);
    insertAdded.emit(this, effect);
    voiceTreeChanged();
    return true;
}

bool BasicSynthElement::setInsertAt(ProcessingElement* effect, unsigned index)
{
    // The result is that of the list helper; the lambda drops what adoptInsert returns.
    return placeInsertAt(*this, effect, index, [this](ProcessingElement* e) { adoptInsert(e); });
}

bool BasicSynthElement::insertInsertAt(ProcessingElement* effect, unsigned index)
{
    return insertInsertBefore(*this, effect, index, [this](ProcessingElement* e) { adoptInsert(e); });
}

bool BasicSynthElement::addInsert(ProcessingElement* effect)
{
    return appendInsert(*this, effect, [this](ProcessingElement* e) { adoptInsert(e); });
}

bool BasicSynthElement::removeInsertAt(unsigned index)
{
    return takeOutInsertAt(*this, index);
}

bool BasicSynthElement::removeInsert(ProcessingElement* effect)
{
    return takeOutInsert(*this, effect);
}

void BasicSynthElement::removeAllInserts()
{
    takeOutAllInserts(*this);
}

// ----- auxes and routers -------------------------------------------------------------------------------

bool BasicSynthElement::addAuxEffect(AuxEffect* aux)
{
    // False means that aux was null or already in the list, and nothing has changed. The lock
    // covers the test and the insertion together, so two threads cannot both find the same aux
    // missing and list it twice.
    ScopedCriticalSection guard(getLock());
    if (aux == nullptr || std::find(chains.begin(), chains.end(), aux) != chains.end())
        return false;
    // Only an unnamed aux gets a generated name; a name it brings along is kept.
    if (aux->getName().isEmpty())
        aux->setName(makeUniqueChildName(String("Aux"), 0));
    chains.push_back(aux);
    // An aux that joins a running element is prepared at once. Otherwise prepare() reaches it
    // later through the list.
    if (isPrepared())
        aux->prepareTree(getSampleRate(), getBlockSize());
    // Slot 0 is what the aux hears and slot 1 is where its result goes. Both are null before an
    // output is set, and wireChainBuses fills them in afterwards.
    aux->setBus(0, auxInput.get());
    aux->setBus(1, auxReturn.get());
    addChildElement(aux);
    auxAdded.emit(this, aux);
    voiceTreeChanged();
    return true;
}

bool BasicSynthElement::removeAuxEffect(AuxEffect* aux)
{
    ScopedCriticalSection guard(getLock());
    return removeListedChild(*this, chains, aux);
}

void BasicSynthElement::removeAllAuxEffects()
{
    ScopedCriticalSection guard(getLock());
    removeAllListedChildren(*this, chains);
}

bool BasicSynthElement::addBusRouter(BusRouter* router)
{
    // Follows the same rules as addAuxEffect: null and duplicates are refused without a change,
    // and a router has one bus, its input, in slot 0.
    ScopedCriticalSection guard(getLock());
    if (router == nullptr || std::find(routers.begin(), routers.end(), router) != routers.end())
        return false;
    if (router->getName().isEmpty())
        router->setName(makeUniqueChildName(String("BusRouter"), 0));
    routers.push_back(router);
    addChildElement(router);
    if (isPrepared())
        router->prepareTree(getSampleRate(), getBlockSize());
    router->setBus(0, routerInput.get());
    routerAdded.emit(this, router);
    voiceTreeChanged();
    return true;
}

bool BasicSynthElement::removeBusRouter(BusRouter* router)
{
    ScopedCriticalSection guard(getLock());
    return removeListedChild(*this, routers, router);
}

void BasicSynthElement::removeAllBusRouters()
{
    ScopedCriticalSection guard(getLock());
    removeAllListedChildren(*this, routers);
}

// ----- preparation and buses ---------------------------------------------------------------------------

void BasicSynthElement::prepare()
{
    ProcessingElement::prepare();
    const float rate = getSampleRate();
    const int frames = getBlockSize();
    // An empty insert slot is a null entry, so this list needs the test wherever it is walked. The
    // other two don't, because their add methods refuse null.
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->prepareTree(rate, frames);
    for (AuxEffect* aux : chains)
        aux->prepareTree(rate, frames);
    for (BusRouter* router : routers)
        router->prepareTree(rate, frames);
    // setBus sizes the buses by the block size of that moment, so a later change has to be passed
    // on here. If the output was set at 256 frames and the element is prepared again for 512, the
    // buses would otherwise stay at 256.
    for (Bus* bus : {signalBus.get(), auxInput.get(), auxReturn.get(), routerInput.get()})
        if (bus != nullptr)
            bus->setNumFrames(static_cast<std::uint32_t>(frames));
}

// Hands each child the current internal buses. After the output has been taken away these are
// null, which is how the children let go of the old ones.
void BasicSynthElement::wireChainBuses()
{
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->setBus(0, signalBus.get());
    for (AuxEffect* aux : chains)
    {
        aux->setBus(0, auxInput.get());
        aux->setBus(1, auxReturn.get());
    }
    for (BusRouter* router : routers)
        router->setBus(0, routerInput.get());
}

void BasicSynthElement::setBus(unsigned index, Bus* bus)
{
    ProcessingElement::setBus(index, bus);
    if (index != 0)
        return;
    // The children see the new buses before the old ones go.
    std::unique_ptr<Bus> oldSignal = std::move(signalBus);
    // Moving the pointers out leaves the members null, which is the state wanted when bus is null.
    // The old buses live in these locals until the function returns, so signalBusChanged can still
    // replace pointers to them as well.
    std::unique_ptr<Bus> oldInput = std::move(auxInput);
    std::unique_ptr<Bus> oldReturn = std::move(auxReturn);
    std::unique_ptr<Bus> oldRouter = std::move(routerInput);
    if (bus != nullptr)
    {
        // New buses are made even if the layout is the same as before, so a pointer to an internal
        // bus must not be kept across this call.
        const auto frames = static_cast<std::uint32_t>(getBlockSize());
        const std::uint32_t layout = signalLayoutFor(*bus);
        signalBus = std::make_unique<Bus>(layout, frames);
        auxInput = std::make_unique<Bus>(layout, frames);
        auxReturn = std::make_unique<Bus>(layout, frames);
        routerInput = std::make_unique<Bus>(layout, frames);
    }
    wireChainBuses();
    signalBusChanged();
}

// ----- render ------------------------------------------------------------------------------------------

MixValue BasicSynthElement::gainStream(RenderContext& context, BasicSynthElementState& state)
{
    // Several calls can fall in one block, one for each post-fader router and one for the output.
    // They cover the same frames as long as state.renderOffset, set to 0 by beginSignal, stays
    // where it is.
    return modulationStream(gainInfo, context, state.gain, state.renderOffset);
}

MixValue BasicSynthElement::panStream(RenderContext& context, BasicSynthElementState& state)
{
    return modulationStream(panInfo, context, state.pan, state.renderOffset);
}

// renderChain calls this once before and once after the inserts. The test on isPreInsert puts each
// aux in just one of the two passes, with the signal as it stands at that point.
void BasicSynthElement::renderAuxes(RenderContext& context, Bus& signal, unsigned frames, bool preInsert)
{
    for (AuxEffect* aux : chains)
    {
        if (aux->isPreInsert() != preInsert)
            continue;
        // Each aux starts from the signal, not from what the one before made of its copy.
        auxInput->setSilent(true);
        signal.copyTo(*auxInput, frames, 0, 0);
        aux->render(context, frames);
    }
}

Bus* BasicSynthElement::beginSignal(RenderContext& context, BasicSynthElementState& state, unsigned frames)
{
    // The offset goes back to 0 even when there is no bus. The result may be null, and endSignal
    // takes a reference, so the caller has to test it in between.
    state.renderOffset = 0;
    Bus* signal = getSignalBus();
    if (signal != nullptr)
        signal->prepare(&context.getRenderArena(), frames);
    return signal;
}

void BasicSynthElement::endSignal(RenderContext& context, BasicSynthElementState& state, Bus& signal,
                                  unsigned frames, bool honoursMute)
{
    // The chain runs even when the element is muted: effects keep processing and routers keep
    // sending. Mute only holds back the mix into the output, and with it the monitor feed, and
    // only if the caller asks for it to be honoured.
    renderChain(context, state, signal, frames);
    if (Bus* out = getBus(0); out != nullptr && !(honoursMute && hasSynthFlag(MuteFlag)))
        mixOut(context, state, signal, *out, frames);
}

void BasicSynthElement::renderChain(RenderContext& context, BasicSynthElementState& state, Bus& signal,
                                    unsigned frames)
{
    ScratchArena& arena = context.getRenderArena();
    const bool withAuxes = !chains.empty() && auxInput && auxReturn;
    if (withAuxes)
    {
        // Both passes share one return bus, prepared once up front and added to the signal after
        // the inserts. What a pre-insert aux sends back therefore skips the inserts.
        auxInput->prepare(&arena, frames);
        auxReturn->prepare(&arena, frames);
        renderAuxes(context, signal, frames, true);
    }
    if (!isInsertFXBypassed() && !insertEffects.empty())
    {
        // Rendering doesn't wait for a change to the inserts: while another thread holds
        // insertLock, this block goes on without them. The null test then skips the empty slots.
        ScopedTryLock guard(insertLock);
        if (guard.isEntered())
            for (ProcessingElement* effect : insertEffects)
                if (effect != nullptr)
                    effect->render(context, frames);
    }
    if (withAuxes)
    {
        // The return joins the signal only after the last aux has run, so no aux hears what
        // another one sent back.
        renderAuxes(context, signal, frames, false);
        auxReturn->addTo(signal, frames, 0, 0);
    }
    if (routers.empty() || !routerInput)
        return;
    for (BusRouter* router : routers)
    {
        // A router that sends nothing is passed over entirely, saving the copy or mix as well as
        // its render.
        if (router->isSendGainZero())
            continue;
        // All routers share this one bus, so it is prepared anew for each and holds only what the
        // current one should hear.
        routerInput->prepare(&arena, frames);
        if (router->isPreFader())
            signal.copyTo(*routerInput, frames, 0, 0);
        else
        {
            // The same settings as in mixOut, so that a post-fader router hears what the output
            // gets; a change to one belongs in the other too. With a gain of 0.5 and before any
            // panning, a sample of 0.8 reaches a pre-fader router as 0.8 and a post-fader one as
            // 0.4.
            BusMix mix;
            mix.panOn = true;
            mix.pan = panStream(context, state);
            mix.gainOn = true;
            mix.gain = gainStream(context, state);
            mix.layoutCorrection = false;
            mixBusInto(mix, signal, *routerInput, frames, arena);
        }
        router->render(context, frames);
    }
}

void BasicSynthElement::mixOut(RenderContext& context, BasicSynthElementState& state, Bus& signal,
                               Bus& destination, unsigned frames)
{
    BusMix mix;
    mix.panOn = true;
    mix.pan = panStream(context, state);
    mix.gainOn = true;
    mix.gain = gainStream(context, state);
    mix.layoutCorrection = false;
    mixBusInto(mix, signal, destination, frames, context.getRenderArena());
    // The container's output as its monitor shows it: its signal before the gain and pan.
    useOutputMonitor(
        [&](MonitoringHelper& monitor)
        {
            if (!monitor.hasUsers(0))
                return;
            // For a silent bus the monitor gets a null pointer and the flag instead of the
            // channels, so whatever the buffers hold is not shown as signal.
            const bool silent = signal.isSilent();
            monitor.feed(0, frames, silent ? nullptr : signal.getChannels(), silent);
        });
}

// ----- XML ---------------------------------------------------------------------------------------------

void BasicSynthElement::writeChildren(tinyxml2::XMLElement&, XmlSaveContext&) {}

// Succeeds by default: a class without further children must not make readXml fail.
bool BasicSynthElement::readChildren(tinyxml2::XMLElement&, XmlLoadContext&, int)
{
    return true;
}

void BasicSynthElement::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // The base class appends this element's node to parent, and it is then picked up as the last
    // child. Nothing else may be appended to parent between the two steps.
    ProcessingElement::writeXml(parent, context);
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    tinyxml2::XMLDocument* document = node->GetDocument();
    // A list is written only if it has entries. Its absence loads as an empty list, because
    // readXml clears all three before reading.
    if (!insertEffects.empty())
    {
        tinyxml2::XMLElement* list = document->NewElement("Inserts");
        node->InsertEndChild(list);
        for (ProcessingElement* effect : insertEffects)
        {
            // The placeholder holds the position: with an effect, an empty slot and another
            // effect, three nodes are written and the last effect returns to index 2.
            if (effect == nullptr)
                list->InsertEndChild(document->NewElement("EmptyInsert"));
            else if (effect->isSaved())
                effect->writeXml(*list, context);
        }
    }
    if (!chains.empty())
    {
        tinyxml2::XMLElement* list = document->NewElement("AuxEffects");
        node->InsertEndChild(list);
        for (AuxEffect* aux : chains)
            if (aux->isSaved())
                aux->writeXml(*list, context);
    }
    if (!routers.empty())
    {
        tinyxml2::XMLElement* list = document->NewElement("BusRouters");
        node->InsertEndChild(list);
        for (BusRouter* router : routers)
            if (router->isSaved())
                router->writeXml(*list, context);
    }
    writeChildren(*node, context);
}

bool BasicSynthElement::readInsertList(tinyxml2::XMLElement& list, XmlLoadContext& context, int version)
{
    // An "EmptyInsert" keeps its slot, so the effects come back at the positions they had.
    bool ok = true;
    // A node that can't be used marks the result as failed but doesn't end the loop, so one
    // unknown effect doesn't cost the ones after it.
    for (tinyxml2::XMLElement* child = list.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        if (String(child->Name()) == "EmptyInsert")
        {
            addInsert(nullptr);
            continue;
        }
        // Holds the new element until addInsert has accepted it; each early continue deletes it on
        // the way.
        std::unique_ptr<Element> created;
        try
        {
            created.reset(ElementRegistry::instance().create(String(child->Name())));
        }
        catch (const std::exception&)
        {
            ok = false;
            continue;
        }
        if (!created)
            continue;
        if (!isInsertKind(*created) || !created->readXml(*child, context, version))
        {
            ok = false;
            continue;
        }
        // The cast relies on isInsertKind having accepted the object above.
        auto* effect = static_cast<ProcessingElement*>(created.get());
        if (addInsert(effect))
            created.release();
        else
            ok = false;
    }
    return ok;
}

bool BasicSynthElement::readLegacyChain(tinyxml2::XMLElement& node, XmlLoadContext& context)
{
    // Older files hold auxes and routers as direct children; the rest is the subclass's.
    ChildListReading how;
    how.otherKindsFail = false;
    how.accepts = [](Element& e)
    {
        return dynamic_cast<AuxEffect*>(&e) != nullptr || dynamic_cast<BusRouter*>(&e) != nullptr;
    };
    // The new object is handed over here, so one that no list accepts has to be deleted. Both
    // kinds arrive in the same pass, and the casts pick the list.
    how.add = [this](Element* e)
    {
        if (auto* aux = dynamic_cast<AuxEffect*>(e))
        {
            if (!addAuxEffect(aux))
                delete aux;
        }
        else if (auto* router = dynamic_cast<BusRouter*>(e))
        {
            if (!addBusRouter(router))
                delete router;
        }
    };
    return readChildList(node, context, -1, how);
}

bool BasicSynthElement::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Held for the whole load, so that others taking this lock don't find the lists half filled.
    // The add and remove methods called below enter it again, so it has to be a lock its own
    // thread can re-enter.
    ScopedCriticalSection guard(getLock());
    const bool own = ProcessingElement::readXml(node, context, version);
    // Loading replaces the chain instead of adding to it. This happens even if the base class
    // reported a failure, which is only remembered for the result.
    removeAllInserts();
    removeAllAuxEffects();
    removeAllBusRouters();
    bool lists = true;
    if (version == -1)
        lists = readLegacyChain(node, context);
    else
    {
        if (tinyxml2::XMLElement* inserts = node.FirstChildElement("Inserts"))
            lists = readInsertList(*inserts, context, version);
        ChildListReading auxes;
        auxes.accepts = [](Element& e)
        {
            return dynamic_cast<AuxEffect*>(&e) != nullptr;
        };
        // The cast is covered by accepts, which lets nothing but an AuxEffect through. An aux that
        // isn't listed has no other owner and is deleted.
        auxes.add = [this](Element* e)
        {
            if (!addAuxEffect(static_cast<AuxEffect*>(e)))
                delete e;
        };
        // The call stands to the left of && on purpose: with lists first, a failed insert would
        // stop the auxes from being read at all. The routers below follow the same order.
        if (tinyxml2::XMLElement* list = node.FirstChildElement("AuxEffects"))
            lists = readChildList(*list, context, version, auxes) && lists;
        ChildListReading routerList;
        routerList.accepts = [](Element& e)
        {
            return dynamic_cast<BusRouter*>(&e) != nullptr;
        };
        routerList.add = [this](Element* e)
        {
            if (!addBusRouter(static_cast<BusRouter*>(e)))
                delete e;
        };
        if (tinyxml2::XMLElement* list = node.FirstChildElement("BusRouters"))
            lists = readChildList(*list, context, version, routerList) && lists;
    }
    // Read into a variable before the results are combined, so that the subclass's children are
    // loaded even when something earlier failed.
    const bool children = readChildren(node, context, version);
    return own && lists && children;
}

} // namespace zeq
