#pragma once

#include "engine/containers/GainPanState.h"
#include "engine/containers/HasAuxEffectsInterface.h"
#include "engine/containers/HasInsertEffectsInterface.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/signals/Signal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class AuxEffect;
class Bus;
class BusRouter;
struct MixValue;
template <typename T> class ParameterInfo;

using BasicSynthElementState = GainPanState;

// Base of the synth containers (synth, parts group, part, program, layer, keygroup). Each builds
// its signal on a bus of its own from what it holds, runs its chain over it and mixes the result
// into its bus 0 with its "Gain" and "Pan":
//   1. the auxes whose "PreInsert" is on get a copy of the signal,
//   2. the insert effects process it in place (not while "BypassInsertFX" is on),
//   3. the other auxes get a copy,
//   4. what the auxes return is added to the signal,
//   5. every bus router whose send level is not 0 gets the signal: a "PreFader" one as it is, the
//      others with the container's gain and pan,
//   6. the signal goes into bus 0 with the gain and pan.
// So the auxes return through the container's own fader. A keygroup places its oscillators with
// its gain and pan instead (each voice has its own) and adds its voices unscaled.
//
// Lists change on the message thread: inserts under the insert lock, auxes and routers under the
// tree's lock, which the render only try-locks.
class BasicSynthElement : public ProcessingElement,
                          public HasInsertEffectsInterface,
                          public HasAuxEffectsInterface
{
public:
    enum SynthFlag : std::uint8_t
    {
        BypassInsertFXFlag = 0x01,
        MuteFlag = 0x02
    };

    BasicSynthElement(const String& typeName, const String& name);
    ~BasicSynthElement() override;

    // ----- insert effects ---------------------------------------------------------------------------
    // Appends; an unnamed effect is named "InsertFX" with a free number.
    bool addInsertEffect(ProcessingElement* effect) { return addInsert(effect); }
    // Into slot index, growing the list with empty slots; what was there is taken out.
    bool setInsertEffect(ProcessingElement* effect, unsigned index) { return setInsertAt(effect, index); }
    bool setInsertAt(ProcessingElement* effect, unsigned index) override;
    bool insertInsertAt(ProcessingElement* effect, unsigned index) override;
    bool addInsert(ProcessingElement* effect) override;
    bool removeInsertAt(unsigned index) override;
    bool removeInsert(ProcessingElement* effect) override;
    void removeAllInserts() override;
    bool isInsertFXBypassed() const noexcept { return (synthFlags & BypassInsertFXFlag) != 0; }

    // ----- auxes (named "Aux" with a number from 0) ---------------------------------------------
    bool addAuxEffect(AuxEffect* aux) override;
    bool removeAuxEffect(AuxEffect* aux) override;
    void removeAllAuxEffects() override;

    // ----- bus routers --------------------------------------------------------------------------
    bool addBusRouter(BusRouter* router);
    bool removeBusRouter(BusRouter* router);
    void removeAllBusRouters();
    const std::vector<BusRouter*>& getBusRouters() const noexcept { return routers; }

    // ----- values ---------------------------------------------------------------------------------
    float getGain() const;
    float getPan() const;
    const String& getDisplayName() const noexcept { return displayName; }
    void setDisplayName(const String& text);
    // The signal bus: what the container built in the current render.
    Bus* getSignalBus() const noexcept { return signalBus.get(); }

    static unsigned gainId();
    static unsigned panId();
    static unsigned displayNameId();

    // ----- overrides ----------------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void prepare() override;
    void setBus(unsigned index, Bus* bus) override;
    void addConnection(const ConnectionRequest& request, bool lock) override;

    SignalN<dummy_mutex, BasicSynthElement*, AuxEffect*> auxAdded;
    SignalN<dummy_mutex, BasicSynthElement*, BusRouter*> routerAdded;

protected:
    // Subclasses with a state class of their own hand their two states in; the parameters live
    // in them.
    BasicSynthElement(const String& typeName, const String& name, BasicSynthElementState* prototype,
                      BasicSynthElementState* shared);

    // Steps 1 to 5 of the chain over the signal (frames long, offset the state's render offset
    // into the gain and pan streams).
    void renderChain(RenderContext& context, BasicSynthElementState& state, Bus& signal, unsigned frames);
    // Step 6: the signal into the destination with the gain and pan (Gain x extraGain when given).
    void mixOut(RenderContext& context, BasicSynthElementState& state, Bus& signal, Bus& destination,
                unsigned frames);
    // A whole render: fill(signal) builds the signal from what the container holds, then steps 1
    // to 6 run (step 6 not while muted, for a container that honours its mute).
    template <class Fill>
    void renderSignal(RenderContext& context, unsigned frames, ProcessingElementState& baseState,
                      bool honoursMute, Fill&& fill)
    {
        auto& state = static_cast<BasicSynthElementState&>(baseState);
        if (Bus* signal = beginSignal(context, state, frames))
        {
            fill(*signal);
            endSignal(context, state, *signal, frames, honoursMute);
        }
    }
    // The gain and pan of this render (constant or per frame, from the state's render offset).
    MixValue gainStream(RenderContext& context, BasicSynthElementState& state);
    MixValue panStream(RenderContext& context, BasicSynthElementState& state);
    // Called when the tree below changed in a way that changes what a voice holds.
    virtual void voiceTreeChanged();
    // The signal bus was made anew (or went): the subclass points its children at it. The old
    // buses live until this returns.
    virtual void signalBusChanged();
    // The layout of the signal bus for a given bus 0 (the same, by default).
    virtual std::uint32_t signalLayoutFor(const Bus& output) const;
    // Extra children of the container's XML, written after the chain's lists and read back.
    virtual void writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context);
    virtual bool readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version);

    ParameterInfo<float>* getGainInfo() const noexcept { return gainInfo; }
    ParameterInfo<float>* getPanInfo() const noexcept { return panInfo; }
    void setSynthFlag(std::uint8_t flag, bool on) noexcept
    {
        synthFlags =
            on ? static_cast<std::uint8_t>(synthFlags | flag) : static_cast<std::uint8_t>(synthFlags & ~flag);
    }
    bool hasSynthFlag(std::uint8_t flag) const noexcept { return (synthFlags & flag) != 0; }

private:
    friend struct BasicSynthElementAccess;

    void bindParameters();
    bool adoptInsert(ProcessingElement* effect);
    // The signal bus prepared for this render (from the render offset 0); null when there is none.
    Bus* beginSignal(RenderContext& context, BasicSynthElementState& state, unsigned frames);
    void endSignal(RenderContext& context, BasicSynthElementState& state, Bus& signal, unsigned frames,
                   bool honoursMute);
    void wireChainBuses();
    void renderAuxes(RenderContext& context, Bus& signal, unsigned frames, bool preInsert);
    bool readLegacyChain(tinyxml2::XMLElement& node, XmlLoadContext& context);
    bool readInsertList(tinyxml2::XMLElement& list, XmlLoadContext& context, int version);

    ParameterInfo<float>* gainInfo = nullptr; // owned by the element's parameter list
    ParameterInfo<float>* panInfo = nullptr;
    String displayName;
    std::vector<BusRouter*> routers;
    std::unique_ptr<Bus> signalBus;
    std::unique_ptr<Bus> auxInput;
    std::unique_ptr<Bus> auxReturn;
    std::unique_ptr<Bus> routerInput;
    std::uint8_t synthFlags = 0;
};

} // namespace zeq
