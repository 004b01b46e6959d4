/*
 * Implements one modulation route from a named control-signal source to the parameter whose
 * envelope holds it. A shared table of registry ids is filled first; the constructor then builds
 * the route's parameter objects from it, with callbacks that reach either the render state (ratio,
 * offset) or the route itself (names, mode, switches). Binding looks up source and mapper by name
 * from the envelope's owner, so it needs an envelope, and each bound object is detached again
 * before the route lets go of it. Voice events run through the route's own element code and then
 * on to the bound source. Saving writes the native attributes, or renames them for the export
 * form.
 */
#include "engine/processing/modulation/SignalConnectionImpl.h"

#include "engine/elements/ParameterTables.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ControlSignalMapperImpl.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>
#include <typeinfo>

namespace zeq
{

namespace
{

// Ids handed out by the registry. They are all 0 until registerConnectionTable has run, so read
// them through connectionTable().
struct ConnectionTable
{
    unsigned ratio = 0, source = 0, destination = 0, mapper = 0, mode = 0, bypass = 0, inverted = 0,
             offset = 0;
};

// Constant initialisation puts the zeros in place before any dynamic initialiser runs, so ids
// stored during static start-up are not wiped afterwards.
constinit ConnectionTable connectionParameters;

void registerConnectionTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    ConnectionTable& t = connectionParameters;

    // No range and no mapping; a connection into it scales it.
    ParameterDescription<float> ratio(String("Ratio"), 1.0f, {1.0f, 0.0f});
    // Clears just this one bit and keeps the other default flags; the cast is there because the
    // bit operators widen to int.
    ratio.flags = static_cast<uint8_t>(ratio.flags & ~RangeChecked);
    ratio.modulation.reset(new MultiplicativeParameterModulation);
    ratio.envelopeOption = 1;
    t.ratio = registry.registerFloat(ratio);

    t.source = registry.registerString(
        ParameterDescription<String>(String("Source"), String("???????"), true, true));
    t.destination = registry.registerString(
        ParameterDescription<String>(String("Destination"), String("???????"), true, true));
    t.mapper =
        registry.registerString(ParameterDescription<String>(String("Mapper"), String(""), false, true));

    ParameterDescription<int> mode(String("ConnectionMode"), 0, ParameterRange<int>{0, 1}, NoUnit, 0, true,
                                   true);
    mode.displayName = String("Connection Mode");
    // Any value other than 1 is shown as Modulation, which agrees with the constructor, where
    // every mode but EditionMode counts as Modulation.
    mode.formatter = [](const ParameterOwner*, int value)
    {
        return String(value == 1 ? "Edition" : "Modulation");
    };
    t.mode = registry.registerInt(mode);

    t.bypass = registry.registerBool(ParameterDescription<bool>(String("Bypass"), false, false, true));
    t.inverted = registry.registerBool(ParameterDescription<bool>(String("Inverted"), false, false, true));
    // The id is registered once for all routes, but only an Edition route creates a parameter
    // object for it.
    t.offset = registry.registerFloat(ParameterDescription<float>(String("Offset"), 0.0f, {0.0f, 1.0f}));
}

// Asks for registration on every access, so the ids are valid whichever caller comes first, even
// before a connection exists.
const ConnectionTable& connectionTable()
{
    registerParameterTables();
    return connectionParameters;
}

// The cast is unchecked: it holds because the constructor passes its own this as the context.
// Callbacks registered with a null context must not call it.
SignalConnectionImpl& self(void* context)
{
    return *static_cast<SignalConnectionImpl*>(context);
}

// Unchecked downcast, valid because the constructor gives this element SignalConnectionState
// objects and clone() makes the same type.
SignalConnectionState& st(ElementState& s)
{
    return static_cast<SignalConnectionState&>(s);
}

const SignalConnectionState& st(const ElementState& s)
{
    return static_cast<const SignalConnectionState&>(s);
}

} // namespace

ZEQ_PARAMETER_TABLE(SignalConnection, &registerConnectionTable);

// The copy is built in the arena's memory, so it must not be passed to delete and lasts no longer
// than that memory.
ElementState* SignalConnectionState::clone(ScratchArena& arena) const
{
    return new (arena) SignalConnectionState(*this);
}

// Tests for the exact type: restartFrom copies only the fields known here, so a derived state with
// more fields must not be restarted through it unless it overrides both methods.
bool SignalConnectionState::restartable() const
{
    return typeid(*this) == typeid(SignalConnectionState);
}

// Refreshes an existing state in place instead of cloning the prototype. A field added to the
// class must be copied here too, or a restarted state keeps its previous value. The prototype has
// to be a SignalConnectionState, since the cast does not check.
bool SignalConnectionState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const SignalConnectionState&>(prototype);
    restartValuesFrom(from);
    ratio = from.ratio;
    offset = from.offset;
    return true;
}

unsigned SignalConnectionImpl::ratioId()
{
    return connectionTable().ratio;
}
unsigned SignalConnectionImpl::sourceId()
{
    return connectionTable().source;
}
unsigned SignalConnectionImpl::destinationId()
{
    return connectionTable().destination;
}
unsigned SignalConnectionImpl::mapperId()
{
    return connectionTable().mapper;
}
unsigned SignalConnectionImpl::connectionModeId()
{
    return connectionTable().mode;
}
unsigned SignalConnectionImpl::bypassParameterId()
{
    return connectionTable().bypass;
}
unsigned SignalConnectionImpl::invertedId()
{
    return connectionTable().inverted;
}
unsigned SignalConnectionImpl::offsetId()
{
    return connectionTable().offset;
}

// ----- construction ------------------------------------------------------------------------------------

SignalConnectionImpl::SignalConnectionImpl(const String& connectionName,
                                           ElementParamEnvelopeImpl* destination, const String& sourceText,
                                           ControlSignalSource* boundSource, float ratio, bool saved,
                                           int mode, const String& mapperText,
                                           ControlSignalMapperImpl* boundMapper)
    : SignalConnection(String("SignalConnection"), connectionName), envelope(destination),
      source(boundSource), mapper(boundMapper), mapperName(StringPool::intern(mapperText)),
      sourceName(StringPool::intern(sourceText))
{
    // Mode and saved are settled here for the life of the route; no other code sets these two
    // bits, whereas Bypass and Inverted can change later.
    setFlag(EditionFlag, mode == EditionMode);
    setFlag(SavedFlag, saved);
    const ConnectionTable& t = connectionTable();
    setStates(new SignalConnectionState(this), new SignalConnectionState(this));

    // Ratio lives in the state, not in the route, so the context is null and the callbacks work on
    // whichever state they are handed. That lets different states hold different depths.
    ratioInfo = new ParameterInfo<float>(*this, t.ratio,
                                         {nullptr,
                                          +[](void*, const ElementState& s)
                                          {
                                              return st(s).ratio;
                                          }},
                                         {nullptr, +[](void*, ElementState& s, float v)
                                                   {
                                                       st(s).ratio = v;
                                                   }});
    floatInfos.push_back(ratioInfo);
    // On a Modulation route offsetInfo stays null, and the offset accessors test for that.
    if (mode == EditionMode)
    {
        offsetInfo = new ParameterInfo<float>(*this, t.offset,
                                              {nullptr,
                                               +[](void*, const ElementState& s)
                                               {
                                                   return st(s).offset;
                                               }},
                                              {nullptr, +[](void*, ElementState& s, float v)
                                                        {
                                                            st(s).offset = v;
                                                        }});
        floatInfos.push_back(offsetInfo);
    }
    // The null setter makes the name read-only as a parameter; sourceName is assigned in the
    // constructor alone.
    stringInfos.push_back(new ParameterInfo<String>(*this, t.source,
                                                    {this,
                                                     +[](void* c, String& out, const ParameterOwner&)
                                                     {
                                                         out = self(c).getSourceName();
                                                     }},
                                                    {nullptr, nullptr}));
    stringInfos.push_back(new ParameterInfo<String>(*this, t.destination,
                                                    {this,
                                                     +[](void* c, String& out, const ParameterOwner&)
                                                     {
                                                         // Asks the envelope on each read instead of storing
                                                         // the name, and has a fallback because
                                                         // leaveEnvelope() clears the pointer.
                                                         out = self(c).envelope != nullptr
                                                                   ? self(c).envelope->getParameterName()
                                                                   : String("");
                                                     }},
                                                    {nullptr, nullptr}));
    stringInfos.push_back(new ParameterInfo<String>(*this, t.mapper,
                                                    {this,
                                                     +[](void* c, String& out, const ParameterOwner&)
                                                     {
                                                         out = self(c).getMapperName();
                                                     }},
                                                    {this, +[](void* c, const String& v)
                                                           {
                                                               self(c).setMapperName(v);
                                                           }}));
    // No setter either: the mode decides whether the Offset parameter exists, so it cannot change
    // after construction.
    intInfos.push_back(new ParameterInfo<int>(*this, t.mode,
                                              {this,
                                               +[](void* c, const ParameterOwner&)
                                               {
                                                   return self(c).getMode();
                                               }},
                                              {nullptr, nullptr}));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.bypass,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return self(c).isBypassed();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           self(c).setBypass(v);
                                                       }}));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.inverted,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return self(c).isInverted();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           self(c).setInverted(v);
                                                       }}));
    // Runs once the lists are complete: the float list holds Ratio alone on a Modulation route,
    // and Ratio then Offset on an Edition route.
    registerParameters(String("SignalConnection"), &floatInfos, &boolInfos, &intInfos, &stringInfos);

    // Both states were created with the default ratio of 1, so the argument is written into each.
    // With 0.5 passed in, prototype and shared state both hold 0.5 before the ratio's own
    // envelope, if it has one, is told to sync.
    st(*getPrototypeState()).ratio = ratio;
    st(*getSharedState()).ratio = ratio;
    if (ElementParamEnvelopeImpl* ratioEnvelope = getRatioEnvelope())
        ratioEnvelope->syncFromParameter();
}

SignalConnectionImpl::~SignalConnectionImpl()
{
    // Announced first, while source and mapper are still attached. The mapper is then disconnected
    // so its destroyed signal cannot call into a dead route, and the source drops its pointer to
    // this. If the source went first, sourceGone() has already cleared the pointer and the last
    // step is skipped.
    emitDestroyed();
    releaseMapper();
    if (source != nullptr)
        source->unregisterConnection(this);
    source = nullptr;
}

// Null when Ratio has no envelope, so callers must test the result.
ElementParamEnvelopeImpl* SignalConnectionImpl::getRatioEnvelope() const noexcept
{
    return static_cast<ElementParamEnvelopeImpl*>(ratioInfo->getEnvelope());
}

float SignalConnectionImpl::getRatio() const
{
    return ratioInfo->getFloat(*this);
}

void SignalConnectionImpl::setRatio(float ratio)
{
    ratioInfo->setFloatNow(*this, ratio);
}

float SignalConnectionImpl::getOffset() const
{
    // A Modulation route has no offset parameter and reports 0.
    return offsetInfo != nullptr ? offsetInfo->getFloat(*this) : 0.0f;
}

void SignalConnectionImpl::setOffset(float offset)
{
    // Has no effect on a Modulation route.
    if (offsetInfo != nullptr)
        offsetInfo->setFloatNow(*this, offset);
}

// Changes the name only. The mapper bound so far stays in use until bindSource() runs again and
// looks up the new name.
void SignalConnectionImpl::setMapperName(const String& text)
{
    mapperName = StringPool::intern(text);
}

// ----- binding -----------------------------------------------------------------------------------------

void SignalConnectionImpl::bindSource(bool lock)
{
    // The search starts from the envelope's owner, so a route that has left its envelope cannot be
    // bound again.
    if (envelope == nullptr)
        return;
    Element& owner = envelope->getOwner();
    // A source that is already bound is kept, which makes repeated calls harmless for it: it is
    // not registered twice. The mapper, by contrast, is looked up anew each time.
    if (source == nullptr && !getSourceName().isEmpty())
    {
        // An element of that name which is not a control-signal source gives null from the cast
        // and counts as not found.
        auto* found = dynamic_cast<ControlSignalSource*>(owner.findElement(getSourceName()));
        // Names such as "@VoiceParam Velocity" get a second lookup when no element matches. If
        // that fails too, source stays null and a later call can try again.
        if (found == nullptr && getSourceName().startsWith(String("@"), true))
            found = owner.findControlSignalSource(getSourceName(), lock);
        if (found != nullptr)
        {
            // Registration and pointer change happen under the source's lock. This guard ends with
            // the block, before the envelope's lock is taken below, so this method does not hold
            // both at once.
            ScopedCriticalSection guard(lock ? &found->getLock() : nullptr);
            found->registerConnection(this);
            source = found;
        }
    }

    ScopedCriticalSection guard(lock ? &envelope->getLock() : nullptr);
    // Dropping the old mapper first avoids a second signal connection when the same one is found
    // again, and leaves no mapper if the name is empty or the lookup fails.
    releaseMapper();
    if (!getMapperName().isEmpty())
        if (auto* found = dynamic_cast<ControlSignalMapperImpl*>(owner.findMapper(getMapperName())))
        {
            mapper = found;
            // The route does not own the mapper, so it listens for its destruction to clear the
            // pointer in time.
            found->getSignals().destroyed.connect(this, &SignalConnectionImpl::onMapperDestroyed);
        }
}

// Keeps sourceName, so bindSource() can find the source again. It takes no lock itself.
void SignalConnectionImpl::unbindSource()
{
    if (source == nullptr)
        return;
    source->unregisterConnection(this);
    source = nullptr;
}

// The envelope pointer goes last. Afterwards bindSource() returns at once and voice events stop at
// the route's own element code.
void SignalConnectionImpl::leaveEnvelope()
{
    unbindSource();
    releaseMapper();
    envelope = nullptr;
}

// Disconnects while the pointer is still there to reach the signal. The name is kept, unlike in
// onMapperDestroyed().
void SignalConnectionImpl::releaseMapper()
{
    if (mapper == nullptr)
        return;
    mapper->getSignals().destroyed.disconnect(this, &SignalConnectionImpl::onMapperDestroyed);
    mapper = nullptr;
}

void SignalConnectionImpl::onMapperDestroyed(Element*)
{
    {
        // The render reads the pointer under the tree lock it try-locks.
        ScopedCriticalSection guard(envelope != nullptr ? &envelope->getLock() : &getLock());
        // The name is cleared along with the pointer, so a later bindSource() does not search for
        // the mapper that has gone. No disconnect is made here, as the signal's owner is being
        // destroyed.
        mapper = nullptr;
        mapperName = StringPool::intern(String(""));
    }
    // Sent after the guard's block has closed, so listeners are not called under the lock taken
    // above.
    emitParameterChanged(mapperId());
}

void SignalConnectionImpl::initialize()
{
    Element::initialize();
    // Binds without taking the source's or the envelope's lock, so the caller must make sure that
    // neither is in concurrent use.
    bindSource(false);
}

unsigned SignalConnectionImpl::getParameterIdByName(const char* parameterName) const
{
    // Accepts the name that the export form of writeXml() gives to Ratio. The null test comes
    // first because the name is turned into a String.
    if (parameterName != nullptr && String(parameterName) == "ModulationRatio")
        return ratioId();
    return Element::getParameterIdByName(parameterName);
}

unsigned SignalConnectionImpl::toParameterId(unsigned index) const
{
    const unsigned first = Element::genericParameterId(0);
    // If the first generic id were 10, index 12 would pick entry 2, the Ratio id, while 14 would
    // fall through to the base. A first id of 0 is treated as no such block. The array order is
    // the file format's and must not change.
    if (first != 0 && index >= first && index < first + 4)
    {
        const unsigned mapped[4] = {bypassParameterId(), invertedId(), ratioId(), connectionModeId()};
        return mapped[index - first];
    }
    return Element::toParameterId(index);
}

// ----- voices ------------------------------------------------------------------------------------------

void SignalConnectionImpl::startVoice(RenderContext& context, const EngineEvent& event)
{
    startVoiceAt(context, event, 0);
}

// The offset goes to the source only; the route's own element start does not receive it.
void SignalConnectionImpl::startVoiceAt(RenderContext& context, const EngineEvent& event, unsigned offset)
{
    Element::startVoice(context, event);
    if (source == nullptr)
        return;
    // Pending changes go into the source's prototype before the source is asked or started, so
    // both steps see the current settings.
    source->applyPendingToPrototype();
    if (source->wantsVoiceStart(context))
        source->startVoice(context, event, offset);
}

void SignalConnectionImpl::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    Element::releaseVoice(context, event);
    if (source == nullptr)
        return;
    source->applyPendingToPrototype();
    // Asks the same question as the start does, so a source that declines voice starts is not sent
    // releases either. Ending a voice has its own test, wantsVoiceEnd().
    if (source->wantsVoiceStart(context))
        source->releaseVoice(context, event);
}

void SignalConnectionImpl::endVoice(RenderContext& context, const EngineEvent& event)
{
    Element::endVoice(context, event);
    if (source == nullptr)
        return;
    source->applyPendingToPrototype();
    if (source->wantsVoiceEnd(context))
        source->endVoice(context, event);
}

// ----- XML ---------------------------------------------------------------------------------------------

void SignalConnectionImpl::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    Element::writeAttributes(node, version);
    // Only Edition routes raise the version; a Modulation route leaves it as the base call left
    // it.
    if (getMode() == EditionMode)
        version = 1;
}

bool SignalConnectionImpl::readXml(tinyxml2::XMLElement&, XmlLoadContext&, int)
{
    // The destination envelope reads the node.
    return true;
}

void SignalConnectionImpl::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Element::writeXml(parent, context);
    // Relies on the base call having just appended this route's node as the last one of that name
    // in the parent.
    tinyxml2::XMLElement* node = parent.LastChildElement("SignalConnection");
    if (node == nullptr)
        return;
    node->SetAttribute("Name", getName().c_str());
    // The native form is complete here. The export form also needs the envelope, for the
    // destination name.
    if (!context.exportForm || envelope == nullptr)
        return;

    // The older attribute set of the other sampler's program files.
    const bool inKeygroup = parent.Name() != nullptr && String(parent.Name()) == "Keygroup";
    // The original name is kept beside the renamed one, because the Pitch test below needs the
    // parameter's own name.
    const String parameterName = envelope->getParameterName();
    String destination = parameterName;
    if (destination == "Gain" && inKeygroup)
        destination = String("Volume");
    // Drops the three characters of the leading "../", so "../LFO" is written as "LFO".
    if (parameterName == "Pitch" && inKeygroup && getSourceName().startsWith(String("../"), true))
        node->SetAttribute("Source", getSourceName().mid(3).c_str());
    // Gain inside a Keygroup becomes ">Volume"; elsewhere it becomes ">Gain".
    node->SetAttribute("Destination", String(">%1").arg(destination).c_str());
    if (getSourceName() == "@VoiceParam Velocity")
        node->SetAttribute("Source", "@VoiceParam OriginalVelocity");
    // The numeric attribute gives way to a textual one under another name.
    node->DeleteAttribute("ConnectionMode");
    node->SetAttribute("Mode", getMode() == EditionMode ? "Edition" : "Modulation");

    // Renames an attribute by copying it and deleting the old one. The text is copied into a
    // String first, since the pointer belongs to the node. A missing attribute still produces the
    // new one, with empty text.
    const auto move = [node](const char* from, const char* to)
    {
        const char* value = node->Attribute(from);
        const String kept = value != nullptr ? String(value) : String("");
        node->SetAttribute(to, kept.c_str());
        node->DeleteAttribute(from);
    };
    // Must stay last: the code above still sets Source and Destination under their old names, and
    // a later write would bring those back.
    move("Destination", "ModulationDestination");
    move("Source", "ModulationSource");
    move("Ratio", "ModulationRatio");
}

} // namespace zeq
