#pragma once

#include "engine/containers/HasAuxEffectsInterface.h"
#include "engine/processing/BasicProcessingElement.h"

#include <memory>

namespace zeq
{

class AuxEffect;
class Bus;

// An insert effect made of parallel chains, each an aux effect in chain mode with its own serial
// inserts, gain and pan. Every block each chain gets a fresh copy of the rack's input and adds
// its return into one sum, which becomes the rack's output; when no chain returns anything the
// input passes unchanged. The dry signal is never mixed in. A new rack holds one chain, "Chain1".
// Type key "EffectRack" (also the base of effects built on it).
//
// Chains are added and removed under the tree's lock (each operation takes it), which the render
// only try-locks.
class EffectRack : public BasicProcessingElement, public HasAuxEffectsInterface
{
public:
    EffectRack(const String& typeName, const String& name);
    ~EffectRack() override;

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void reset() override;
    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    void prepare() override;
    // The longest tail of any insert of any chain: -1 as soon as one is endless, 0 without chains.
    std::int32_t getTailLength() override;
    void setBus(unsigned index, Bus* bus) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    bool addAuxEffect(AuxEffect* aux) override;
    bool removeAuxEffect(AuxEffect* aux) override;
    void removeAllAuxEffects() override;

    Bus* getChainInput() const noexcept { return chainInput.get(); }
    Bus* getChainSum() const noexcept { return chainSum.get(); }

private:
    void takeOutAllChains();

    std::unique_ptr<Bus> chainInput; // every chain's bus 0, processed in place
    std::unique_ptr<Bus> chainSum;   // every chain's bus 1, which the chains add into
};

} // namespace zeq
