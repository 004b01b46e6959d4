#pragma once

#include "engine/oscillators/synthesis/TextureSlots.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/synth/Oscillator.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace zeq
{

// An oscillator whose voices play the two streamed texture slots: the slots' loading, attaching,
// saving and readiness, the two slot path parameters, the play positions its voices publish for
// the editor and the seed its voices start their randomness from. The texture and harmonic
// resonators oscillators derive from it.
class TextureSlotsOscillator : public Oscillator
{
public:
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    bool isReady() override;
    unsigned getNumChannels() override;
    unsigned toParameterId(unsigned id) const override;

    void loadSample(const Path& path, int slot);
    void unloadSample(int slot);
    void attachSample(SampleRef* reference, int slot);
    double getPlayPosition(int slot) const noexcept
    {
        return publishedPosition[slot].load(std::memory_order_relaxed);
    }
    TextureSlots& getSlots() noexcept { return slots; }

    std::uint32_t randomSeed = 0;
    std::atomic<double> publishedPosition[2];

protected:
    // pathIds: the ids of the two slot path parameters ("SamplePath", "SamplePath2"); genericOrder:
    // the parameters that the generic ids name, in their order.
    TextureSlotsOscillator(const String& typeName, OscillatorState* prototype, OscillatorState* shared,
                           unsigned pathId0, unsigned pathId1, std::span<const unsigned> genericOrder);

    // The derived constructor's last step: its parameters and the two slot path parameters
    // registered under the type name, then its display type.
    void registerWithSlotPaths(const char* typeName, std::vector<ParameterInfo<float>*>& floats,
                               std::vector<ParameterInfo<bool>*>& bools,
                               std::vector<ParameterInfo<int>*>& ints, const char* displayType);
    // Stops the keygroup's voices and empties both slots: the first step of a derived destructor.
    void releaseSlots();

    TextureSlots slots;

private:
    unsigned pathIds[2];
    std::span<const unsigned> genericOrder;
};

// A slot setter's follow-up on a voice state of the two slots: the slot's read increment.
template <class State, int slot> void updateSlotIncrement(State& state)
{
    state.updatePlaybackIncrement(slot);
}

} // namespace zeq
