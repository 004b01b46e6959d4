/*
 * Sends the router's own bus 0, scaled by the send gain, into a bus elsewhere in the element tree
 * that is named by a path. The path is text until resolveDestination turns it into destinationBus,
 * which happens in initialize and setBus; renderBlock uses only that pointer and does no lookup.
 * The gain lives in the render state, while the destination and the pre-fader switch live in the
 * element itself. Parameter ids come from one table that is registered once and shared by all
 * routers.
 */
#include "engine/containers/BusRouter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/containers/BusMixer.h"
#include "engine/containers/ModulationStream.h"
#include "engine/containers/SendGain.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/startup/LoadSteps.h"

#include <tinyxml2.h>

#include <algorithm>
#include <new>

namespace zeq
{

ElementState* BusRouterState::clone(ScratchArena& arena) const
{
    return new (arena) BusRouterState(*this);
}

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

struct RouterTable
{
    unsigned gain = 0;
    unsigned destination = 0;
    unsigned preFader = 0;
};

const RouterTable& registeredRouterTable()
{
    // A function-local static is initialised once, even with several threads calling, so the
    // parameters are registered a single time and later calls return the same ids.
    static const RouterTable table = []
    {
        ParameterRegistry& registry = ParameterRegistry::instance();
        RouterTable t;

        t.gain = registry.registerFloat(
            sendGainDescription(0.0f, "Send Level", new CurveMapper(0.9f, ParameterRange<float>{0.0f, sendGainMaximum})));

        ParameterDescription<String> destination(String("Destination"), sharedTexts().unset, false, true);
        // Adds Saved and strips Modulable while keeping the other flags; the cast is needed
        // because the bit operators widen to int.
        destination.flags = static_cast<uint8_t>((destination.flags | Saved) & ~Modulable);
        t.destination = registry.registerString(destination);

        ParameterDescription<bool> preFader(String("PreFader"), false, false, true);
        preFader.flags = static_cast<uint8_t>((preFader.flags | Saved) & ~Modulable);
        t.preFader = registry.registerBool(preFader);
        return t;
    }();
    return table;
}

// Calls registeredRouterTable and not routerTable, because routerTable itself starts
// registerParameterTables.
void registerRouterTable()
{
    (void)registeredRouterTable();
}

const RouterTable& routerTable()
{
    registerParameterTables();
    return registeredRouterTable();
}

} // namespace

ZEQ_PARAMETER_TABLE(BusRouter, &registerRouterTable);

unsigned BusRouter::gainId()
{
    return routerTable().gain;
}
unsigned BusRouter::destinationId()
{
    return routerTable().destination;
}
unsigned BusRouter::preFaderId()
{
    return routerTable().preFader;
}

// Plain functions that the parameter infos call. The void pointer must be the BusRouter pointer
// handed over in the constructor, and the state must be a BusRouterState, as neither cast is
// checked.
struct BusRouterAccess
{
    static BusRouter& of(void* c) { return *static_cast<BusRouter*>(c); }
    static BusRouterState& st(ElementState& s) { return static_cast<BusRouterState&>(s); }

    static float getGain(void*, const ElementState& s) { return static_cast<const BusRouterState&>(s).gain; }
    static void setGain(void*, ElementState& s, float v) { st(s).gain = v; }
    static void getDestination(void* c, String& out, const ParameterOwner&) { out = of(c).destination; }
    static void setDestination(void* c, const String& v)
    {
        // Stores the text only; destinationBus keeps its value until resolveDestination runs. Text
        // set here counts as a full path, hence the legacy flag goes off.
        of(c).destination = v;
        of(c).legacyDestination = false;
    }
    static bool getPreFader(void* c, const ParameterOwner&) { return of(c).preFader; }
    static void setPreFader(void* c, bool v) { of(c).preFader = v; }
};

// ----- construction ------------------------------------------------------------------------------------

// A new router shows an empty destination until something sets one.
BusRouter::BusRouter(const String& name) : ProcessingElement(String("BusRouter"), name)
{
    setStates(new BusRouterState(this), new BusRouterState(this));

    using A = BusRouterAccess;
    const RouterTable& t = routerTable();
    // Kept in a member because renderBlock asks modulationStream for this parameter's values.
    gainInfo = new ParameterInfo<float>(*this, t.gain, ParameterGetter<float>(this, &A::getGain),
                                        ParameterSetter<float>(this, &A::setGain));
    std::vector<ParameterInfo<float>*> floats{gainInfo};
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, t.preFader, ParameterGetter<bool>(this, &A::getPreFader), ParameterSetter<bool>(this, &A::setPreFader))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.destination, ParameterGetter<String>(this, &A::getDestination),
                                  ParameterSetter<String>(this, &A::setDestination))};
    registerParameters(String("BusRouter"), &floats, &bools, nullptr, &strings);
}

BusRouter::~BusRouter()
{
    // Sent from here while the object is still a whole BusRouter; by the time a base destructor
    // runs, its members are gone.
    emitDestroyed();
}

unsigned BusRouter::toParameterId(unsigned index) const
{
    // Generic parameter 0 maps to bypass, 1 to pre-fader and 2 to gain; other indices pass through
    // unchanged. The loop bound must match the length of this array.
    const unsigned ids[] = {Element::bypassId(), preFaderId(), gainId()};
    for (unsigned k = 0; k < 3; ++k)
        if (index == Element::genericParameterId(k))
            return ids[k];
    return index;
}

// ----- XML ---------------------------------------------------------------------------------------------

void BusRouter::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    version = 1;
    Element::writeAttributes(node, version);
}

bool BusRouter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    Element::readAttributes(node, version);
    // Version -1 also passes the test below. The legacy flag has to be raised after the
    // destination is set, because setDestination clears it.
    if (version == -1)
    {
        if (const char* bus = node.Attribute("DstBus"))
            setStringParameter(destinationId(), String(bus));
        if (auto volume = parseXmlFloat(node.Attribute("Volume")))
            setFloatParameter(gainId(), *volume);
    }
    // Before version 1 the destination is a bare bus name.
    if (version < 1)
        legacyDestination = true;
    return true;
}

// ----- destination -------------------------------------------------------------------------------------

void BusRouter::initialize()
{
    Element::initialize();
    resolveDestination();
}

void BusRouter::setBus(unsigned index, Bus* bus)
{
    ProcessingElement::setBus(index, bus);
    resolveDestination();
}

Element* BusRouter::getDestinationElement()
{
    // "../../Main" is cut to "../.." and looked up as "../../"; without a slash the text names a
    // bus of the router itself.
    const std::optional<unsigned> slash = destination.lastIndexOfChar('/');
    if (!slash)
        return this;
    // The trailing '/' lets findElement take a lone ".." (the parent) and an empty part (the root).
    return findElement(destination.left(*slash) + String("/"));
}

// Sets destinationBus from the destination text, or to null when no bus is found, in which case
// renderBlock does nothing.
void BusRouter::resolveDestination()
{
    if (legacyDestination)
    {
        String up;
        // The nearest ancestor that has a bus of this name wins. "Main" found on the grandparent
        // becomes "../../Main", and with the flag off later calls follow that path instead of
        // searching.
        for (Element* ancestor = getParent(); ancestor != nullptr; ancestor = ancestor->getParent())
        {
            // Grows before the type test, since an ancestor that is no ProcessingElement is still
            // one step of the path.
            up += String("../");
            auto* holder = dynamic_cast<ProcessingElement*>(ancestor);
            Bus* bus = holder != nullptr ? holder->findBusByName(destination) : nullptr;
            if (bus == nullptr)
                continue;
            destinationBus = bus;
            destination = up + destination;
            legacyDestination = false;
            return;
        }
        // The name and the legacy flag stay as they are, so the next call searches again.
        destinationBus = nullptr;
        return;
    }
    const std::optional<unsigned> slash = destination.lastIndexOfChar('/');
    const String busName = slash ? destination.mid(*slash + 1) : destination;
    // An element that is gone leaves no bus behind to write into.
    auto* holder = dynamic_cast<ProcessingElement*>(getDestinationElement());
    destinationBus = holder != nullptr ? holder->findBusByName(busName) : nullptr;
}

bool BusRouter::isSendGainZero()
{
    ElementState* prototype = getPrototypeState();
    if (prototype == nullptr)
        return true;
    // Brings parameter changes still waiting into the prototype, so that the answer reflects them
    // and not an older gain.
    applyPendingParameters(*prototype);
    return static_cast<BusRouterState*>(prototype)->gain == 0.0f;
}

// ----- render ------------------------------------------------------------------------------------------

void BusRouter::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& baseState)
{
    Bus* target = destinationBus;
    Bus* source = getBus(0);
    if (target == nullptr || source == nullptr)
        return;
    auto& state = static_cast<BusRouterState&>(baseState);
    state.renderOffset = 0;

    BusMix mix;
    mix.gainOn = true;
    // Either one value or one per frame. Source and gain are both read from frame 0 of this call;
    // only the destination is shifted by the offset.
    mix.gain = modulationStream(gainInfo, context, state.gain, 0);
    ScratchArena& arena = context.getRenderArena();
    const auto offset = static_cast<std::uint32_t>(context.blockOffset);

    if (offset == 0)
    {
        // A mix shorter than the destination writes only its first frames; clearing beforehand
        // makes the rest zero.
        if (target->isSilent() && frames != target->getNumFrames())
            target->clear();
        mixBusInto(mix, *source, *target, frames, arena);
        return;
    }

    // Part of a block: only frames offset .. offset + frames - 1 of the destination are written.
    if (offset >= target->getNumFrames())
        return;
    // The test above keeps this unsigned subtraction from wrapping. With 512 destination frames,
    // offset 384 and 256 frames asked for, 128 are mixed.
    const std::uint32_t n = std::min<std::uint32_t>(frames, target->getNumFrames() - offset);
    const bool wasSilent = target->isSilent();
    float** channels = target->getChannels();
    if (channels == nullptr)
        return;
    if (wasSilent && !target->clearsOnAccess())
        target->clear();
    const std::uint32_t count = target->getChannelCount();
    auto** shifted = static_cast<float**>(arena.allocate(sizeof(float*) * count));
    for (std::uint32_t c = 0; c < count; ++c)
        shifted[c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
    // A view on the target's own samples: its frame 0 is the target's frame at the offset, so
    // mixBusInto needs no offset of its own.
    Bus part(target->layout, n, shifted);
    // Passes on the flag as it was before getChannels was called on the target.
    part.setSilent(wasSilent);
    mixBusInto(mix, *source, part, n, arena);
    // A silent source added nothing, so a target that was silent on entry is flagged silent again
    // after the channel access above.
    if (wasSilent && source->isSilent())
        target->setSilent(true);
}

} // namespace zeq
