#pragma once

#include "engine/effects/reverb/ResonatorBankPair.h"
#include "engine/parameters/ParameterDescription.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ScratchArena.h"

#include <array>
#include <cstdint>
#include <span>
#include <typeinfo>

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

    // Of restartFrom, after the values of from are taken: the modes placed for them (skipped
    // when they are where this state last placed them: the same coefficients) and at rest, as
    // a clone of from prepared now has them.
    void restartModes(const ModeBankReverbState& from) noexcept;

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
    bool restartable() const override { return typeid(*this) == typeid(State); }
    // The prototype's values, the modes placed for this rate and these channels as prepare
    // places them, every resonator at rest.
    bool restartFrom(const ElementState& prototype) override
    {
        if (element == nullptr || !(getSampleRate() > 0.0f))
            return false;
        static_cast<State&>(*this).restartValuesOf(static_cast<const State&>(prototype));
        restartModes(static_cast<const ModeBankReverbState&>(prototype));
        return true;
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
