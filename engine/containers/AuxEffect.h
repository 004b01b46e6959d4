#pragma once

#include "engine/containers/GainPanState.h"
#include "engine/containers/HasInsertEffectsInterface.h"
#include "engine/processing/ProcessingElement.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace zeq
{

class Bus;
template <typename T> class ParameterInfo;

using AuxEffectState = GainPanState;

// A send-and-return chain: its insert effects process bus 0 in place, and the result is added,
// scaled by "Gain" and placed by "Pan", into bus 1. Both buses belong to the owner (a synth
// container, which runs the aux before or after its own inserts as "PreInsert" says, or an effect
// rack, which puts it in chain mode). The aux returns only processed signal: with no active
// (non-bypassed) effect it adds nothing. Type key "AuxEffect".
class AuxEffect : public ProcessingElement, public HasInsertEffectsInterface
{
public:
    explicit AuxEffect(const String& name);
    ~AuxEffect() override;

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    // A voice starts, releases and ends in the inserts too, so each voice renders them with
    // states of its own.
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    void setBus(unsigned index, Bus* bus) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

    // Empty slots are allowed: a null effect makes one, and setInsertAt past the end fills the gap
    // with them.
    bool setInsertAt(ProcessingElement* effect, unsigned index) override;
    bool insertInsertAt(ProcessingElement* effect, unsigned index) override;
    bool addInsert(ProcessingElement* effect) override;
    bool addInsert(const boost::shared_ptr<ProcessingElement>& effect);
    bool removeInsertAt(unsigned index) override;
    bool removeInsert(ProcessingElement* effect) override;
    void removeAllInserts() override;

    bool isPreInsert() const noexcept { return preInsert; }
    const String& getDisplayName() const noexcept { return displayName; }
    // Chain mode (the effect rack's chains): the generic parameters map to the chain layout and
    // the chain renders, and returns nothing, even with an empty list.
    void setChainMode(bool on) noexcept
    {
        chainMode = on;
        onlyWithInserts = !on;
    }
    bool isChainMode() const noexcept { return chainMode; }

    static unsigned gainId();
    static unsigned panId();
    static unsigned preInsertId();
    static unsigned displayNameId();

private:
    friend struct AuxEffectAccess;

    bool adopt(ProcessingElement* effect, const boost::shared_ptr<ProcessingElement>* handle);
    void mixReturn(RenderContext& context, Bus& from, Bus& into, unsigned frames, AuxEffectState& state);
    // What this aux adds, into its output monitor while a display holds it.
    void feedReturnMonitor(RenderContext& context, MonitoringHelper& monitor, unsigned frames,
                           AuxEffectState& state, bool mixes);

    ParameterInfo<float>* gainInfo = nullptr; // owned by the element's parameter list
    ParameterInfo<float>* panInfo = nullptr;
    String displayName;
    std::unique_ptr<Bus> monitorBus; // what this aux adds, for its output monitor
    bool onlyWithInserts = true;
    bool preInsert = true;
    bool chainMode = false;
};

} // namespace zeq
