#pragma once

#include "engine/processing/ProcessingElement.h"

namespace zeq
{

class Bus;
template <typename T> class ParameterInfo;

class BusRouterState : public ProcessingElementState
{
public:
    using ProcessingElementState::ProcessingElementState;
    BusRouterState(const BusRouterState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;

    float gain = 0.0f;
};

// Sends what its container feeds into bus 0, scaled by "Gain", into a named bus of another
// element of the tree. "Destination" is a path relative to the router, a '/' and the bus name
// ("../../Main Out"); one without a '/' names a bus of the router itself. Files of older versions
// name only the bus: the router then looks for it among its ancestors and, once found, rewrites
// the destination as the relative path to it. Type key "BusRouter".
//
// The destination is resolved when the router gets a bus and when the tree is initialised; a
// destination that names no element or no bus resolves to none, and the router writes nothing.
class BusRouter : public ProcessingElement
{
public:
    explicit BusRouter(const String& name);
    ~BusRouter() override;

    void initialize() override;
    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void setBus(unsigned index, Bus* bus) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

    // Applies pending changes first; containers skip a router whose send level is 0.
    bool isSendGainZero();
    // Fed before the container's own gain and pan when true.
    bool isPreFader() const noexcept { return preFader; }
    // The element the destination names (the router itself without a '/'), or null.
    Element* getDestinationElement();
    Bus* getDestinationBus() const noexcept { return destinationBus; }
    const String& getDestination() const noexcept { return destination; }
    bool hasLegacyDestination() const noexcept { return legacyDestination; }

    static unsigned gainId();
    static unsigned destinationId();
    static unsigned preFaderId();

private:
    friend struct BusRouterAccess;

    void resolveDestination();

    ParameterInfo<float>* gainInfo = nullptr; // owned by the element's parameter list
    Bus* destinationBus = nullptr;
    String destination;
    bool preFader = false;
    bool legacyDestination = false;
};

} // namespace zeq
