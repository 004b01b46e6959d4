#pragma once

#include "engine/effects/reverb/ResonatorBankPair.h"
#include "engine/parameters/ParameterDescription.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ScratchArena.h"

#include <array>
#include <cstdint>
#include <span>

namespace zeq
{

// Render state of a reverb made of a bank of decaying modes per channel: the banks, the shared
// "Decay" and the values the modes were last placed for.
class ModeBankReverbState : public ProcessingElementState
{
public:
    explicit ModeBankReverbState(Element* owner) noexcept : ProcessingElementState(owner) {}

    // Places the modes for the rate and the channels.
    void prepare(float sampleRate, int blockSize) override;
    // Silences the modes; they stay where they are.
    void reset() override;

    // Places every mode from the values (the ringing states stay), unless they, the rate and
    // the channel count are those of the last update.
    virtual void updateModes() noexcept = 0;
    unsigned processedChannels() const noexcept;

    ResonatorBankPair banks;
    float decay = 1.0f;

protected:
    // Whether key (at most keySize values) is what the modes were last placed for; when it is
    // not, it becomes so.
    bool placedFor(std::span<const float> key) noexcept;

private:
    static constexpr std::size_t keySize = 8;
    std::array<float, keySize> placedKey{};
    std::size_t placedKeyLength = 0;
    bool placed = false;
};

// The state of one such reverb, whose render clone is a copy of it in the arena.
template <class State> class ModeBankStateOf : public ModeBankReverbState
{
public:
    using ModeBankReverbState::ModeBankReverbState;

    ElementState* clone(ScratchArena& arena) const override
    {
        return new (arena) State(static_cast<const State&>(*this));
    }
};

// What the mode-bank reverbs share: channels 0 and 1 run through the banks independently and
// further channels pass untouched; all wet, no dry signal, no mix. The tail lasts twice "Decay".
class ModeBankReverb : public BasicProcessingElement
{
public:
    using BasicProcessingElement::BasicProcessingElement;

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

namespace modebank
{

inline constexpr double pi = 3.14159265358979323846;

// Registers a float whose control follows a logarithmic curve over the range.
unsigned registerLogFloat(const char* name, const char* display, float defaultValue, float low, float high,
                          ParameterUnit unit);

// Values set past the range (XML, automation) are held inside it, so no mode grows.
float held(float v, float low, float high, float fallback) noexcept;

} // namespace modebank

} // namespace zeq
