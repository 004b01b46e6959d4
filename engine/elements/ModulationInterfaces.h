#pragma once

// What the element model needs of the modulation layer. The layer above implements these
// classes (the per-parameter envelope, its connections and the mapping curves); the element
// base only drives them through the operations declared here.

#include "engine/elements/Element.h"

#include <vector>

namespace zeq
{

class ParameterInfoBase;

// The render state of a parameter envelope, as far as the owning element reads it.
class ElementParamEnvelopeState : public ElementState
{
public:
    using ElementState::ElementState;
    ElementParamEnvelopeState(const ElementParamEnvelopeState&) = default;

    float* buffer = nullptr; // control values of the current span, from the render arenas
    uint8_t constant = 1;    // buffer holds one value valid for the whole span
    uint8_t changed = 0;     // the value differs from what the owner last received
};

// The modulation envelope of one modulatable parameter: a child of the element whose
// parameter it serves, of type "ElementParamEnvelope", named ">" followed by the parameter's
// name; its connections are its children.
class ElementParamEnvelope : public Element
{
public:
    // Installed by the modulation layer; until then parameters get no envelope.
    using Creator = ElementParamEnvelope* (*)(ParameterInfoBase& parameter, Element& owner);
    static void setCreator(Creator creator) noexcept;
    static Creator getCreator() noexcept;

    ElementParamEnvelope(ParameterInfoBase& parameter, Element& owner);

    ParameterInfoBase& getParameter() const noexcept { return *parameter; }
    Element& getOwner() const noexcept { return *owner; }

    // The envelope's own state for this render (the voice's state inside a per-voice render).
    virtual ElementParamEnvelopeState& stateIn(RenderContext& context) = 0;
    // The modulation list is not empty.
    virtual bool hasActiveConnections() const = 0;
    // One control value per frame, read by the element itself.
    virtual bool isPerFrame() const = 0;
    // Fills the state's control buffer for a span of frames (one value per 32 frames plus one,
    // or one per frame when per-frame) and sets its constant and changed flags. May raise the
    // target state's needs-refresh flag while the value glides.
    virtual void computeBlock(RenderContext& context, int frames, ElementParamEnvelopeState& state,
                              ElementState& target) = 0;
    // The prototype state and then the shared state re-read their base value from the parameter.
    virtual void syncFromParameter() = 0;

    virtual void startVoice(RenderContext& context, const EngineEvent& event, unsigned offset) = 0;
    using Element::startVoice;

    virtual void addConnection(const String& connectionName, const ConnectionRequest& settings,
                               bool lock) = 0;
    virtual void removeConnection(SignalConnection* connection) = 0;
    using Element::removeConnection;
    // Removes the connections a reload replaces (all of them when all is set).
    virtual void clearConnections(bool all) = 0;
    virtual bool readConnectionXml(tinyxml2::XMLElement& child, XmlLoadContext& context, int version) = 0;
    // The modulation list for 0, the edition list otherwise.
    virtual const std::vector<SignalConnection*>& getConnectionList(int list) const = 0;

private:
    ParameterInfoBase* parameter;
    Element* owner;
};

// One route from a modulation source to an envelope; a child of the envelope.
class SignalConnection : public Element
{
public:
    using Element::Element;
    // The source was resolved and bound.
    virtual bool isSourceBound() const = 0;
};

// A user mapping curve held by an element; also a child of it. The element reads mappers from
// XML by creating the registered type "ControlSignalMapper".
class ControlSignalMapper : public Element
{
public:
    using Element::Element;
    virtual void setDisplayName(const String& displayName) = 0;
};

} // namespace zeq
