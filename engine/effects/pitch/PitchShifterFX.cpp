/*
 * Wraps a network of per-channel grain shifters as an audio element with five parameters. A setter
 * stores its value in a state's network and then pushes the derived figures into the voices, which
 * work from their own copies during rendering. Voices exist only once a state other than the
 * prototype has been prepared; until then a setter merely stores, and prepare applies the stored
 * values. Rendering hands each channel to its own voice, which replaces the audio in place.
 */
#include "engine/effects/pitch/PitchShifterFX.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

// These stay 0 until registerPitchShifterTable has run, so the static id accessors call
// registerParameterTables before reading them.
unsigned detuneParameterId = 0;
unsigned positionVariationParameterId = 0;
unsigned grainSizeParameterId = 0;
unsigned numVoicesParameterId = 0;
unsigned mixParameterId = 0;

ParameterDescription<float> floatRow(const char* name, float value, float low, float high, ParameterUnit unit,
                                     const char* display)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

void registerPitchShifterTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    detuneParameterId = registry.registerFloat(floatRow("Detune", 0.0f, -1200.0f, 1200.0f, Cents, nullptr));
    positionVariationParameterId = registry.registerFloat(
        floatRow("PositionVariation", 0.02f, 0.0f, 0.1f, NormalizedPercent, "Position Variation"));
    grainSizeParameterId =
        registry.registerFloat(floatRow("GrainSize", 100.0f, 20.0f, 200.0f, Milliseconds, "Grain Size"));
    ParameterDescription<int> voices(String("NumVoices"), 2, ParameterRange<int>{2, 4});
    voices.displayName = String("Num Voices");
    numVoicesParameterId = registry.registerInt(voices);
    mixParameterId = registry.registerFloat(floatRow("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent, "Mix"));
}

using State = PitchShifterFX::State;

// The cast is unchecked: the state passed in must be a PitchShifterFX::State.
PitchShifterNetwork& networkOf(ElementState& s)
{
    return static_cast<State&>(s).network;
}

const PitchShifterNetwork& networkOf(const ElementState& s)
{
    return static_cast<const State&>(s).network;
}

float getDetune(void*, const ElementState& s) { return networkOf(s).detune; }
void setDetune(void*, ElementState& s, float value)
{
    // The voices use a ratio of 2^(detune / 1200), so 1200 cents gives 2 and -1200 gives 0.5.
    // Without the update they would keep the old pitch.
    networkOf(s).detune = value;
    networkOf(s).updateVoiceRatios();
}

float getPositionVariation(void*, const ElementState& s) { return networkOf(s).positionVariation; }
void setPositionVariation(void*, ElementState& s, float value)
{
    // The range in samples is the grain length times this value: at 48 kHz, a 100 ms grain is 4800
    // samples and 0.02 gives offsets of up to 96 samples either way. The delay lines keep their
    // content.
    networkOf(s).positionVariation = value;
    networkOf(s).updatePositionRanges();
}

float getGrainSize(void*, const ElementState& s) { return networkOf(s).grainSize; }
void setGrainSize(void*, ElementState& s, float value)
{
    // updateVoiceTimes also clears every delay line, so a new grain size drops the input heard so
    // far. It recomputes the position range too, as that is a share of the grain length.
    networkOf(s).grainSize = value;
    networkOf(s).updateVoiceTimes();
}

int getNumVoices(void*, const ElementState& s) { return networkOf(s).numVoices; }
void setNumVoices(void*, ElementState& s, int value)
{
    // The network clamps the count to its capacity before the voices use it. This update clears
    // the delay lines as well, even though the grain length stays the same.
    networkOf(s).numVoices = value;
    networkOf(s).updateVoiceTimes();
}

float getMix(void*, const ElementState& s) { return networkOf(s).mix; }
void setMix(void*, ElementState& s, float value)
{
    // The voice takes the square roots of mix and 1 - mix, so the value must stay within 0 to 1;
    // outside it one root is not a number. A mix of 0.25 with two grains gives gains of 0.5 wet
    // and about 0.87 dry.
    networkOf(s).mix = value;
    networkOf(s).updateMix();
}

} // namespace

ZEQ_PARAMETER_TABLE(PitchShifterFX, &registerPitchShifterTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    // The copy also takes over the source's arena pointer, so it must be redirected before prepare
    // builds lines through it. A null result is passed on to the caller.
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->network.arena = &storage; // its lines are made there when it is prepared
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype never renders: it holds no lines, so its clones copy none.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    std::uint32_t channels = 0;
    if (element != nullptr)
        channels = static_cast<const PitchShifterFX*>(element)->getChannelCount();
    // Room is made for 500 ms grains and eight voices, though the parameters stop at 200 ms and
    // four, so setters never need to resize a line. At 48 kHz that is 2 x 24000 samples plus one
    // block.
    network.prepare(sampleRate, static_cast<std::uint32_t>(std::max(blockSize, 1)), PitchShifterFX::voiceCapacity,
                    PitchShifterFX::maxGrainSize, channels);
}

void State::reset()
{
    // Only the delay lines are cleared; grain phases, offsets and random generators carry on,
    // unlike in restartFrom, which rewinds them.
    network.reset();
}

bool State::restartable() const
{
    // The exact type is compared because a derived state could hold members that restartFrom does
    // not carry over.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || element->getPrototypeState() == this)
        return false;
    const auto& owner = *static_cast<const PitchShifterFX*>(element);
    // The block size is raised to at least 1 just as in prepare, or a size of 0 would never match
    // the stored 1. A mismatch returns false before anything has been changed.
    if (!network.fits(owner.getSampleRate(), static_cast<std::uint32_t>(std::max(owner.getBlockSize(), 1)),
                      PitchShifterFX::voiceCapacity, PitchShifterFX::maxGrainSize, owner.getChannelCount()))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    network.restartFrom(from.network);
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned PitchShifterFX::detuneId()
{
    registerParameterTables();
    return detuneParameterId;
}

unsigned PitchShifterFX::positionVariationId()
{
    registerParameterTables();
    return positionVariationParameterId;
}

unsigned PitchShifterFX::grainSizeId()
{
    registerParameterTables();
    return grainSizeParameterId;
}

unsigned PitchShifterFX::numVoicesId()
{
    registerParameterTables();
    return numVoicesParameterId;
}

unsigned PitchShifterFX::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

PitchShifterFX::PitchShifterFX(const String& name) : BasicProcessingElement(String("PitchShifterFX"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Pitch Shifter"));
    using F = ParameterInfo<float>;
    std::vector<ParameterInfo<float>*> floats{
        new F(*this, detuneId(), ParameterGetter<float>(this, &getDetune), ParameterSetter<float>(this, &setDetune)),
        new F(*this, positionVariationId(), ParameterGetter<float>(this, &getPositionVariation),
              ParameterSetter<float>(this, &setPositionVariation)),
        new F(*this, grainSizeId(), ParameterGetter<float>(this, &getGrainSize),
              ParameterSetter<float>(this, &setGrainSize)),
        new F(*this, mixId(), ParameterGetter<float>(this, &getMix), ParameterSetter<float>(this, &setMix)),
    };
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, numVoicesId(), ParameterGetter<int>(this, &getNumVoices),
                               ParameterSetter<int>(this, &setNumVoices)),
    };
    registerParameters(String("PitchShifterFX"), &floats, nullptr, &ints, nullptr);
    // The order is this array's own: grain size comes before position variation, unlike in the
    // registration above. Reordering it changes what toParameterId passes to the mapping.
    aliases = {detuneId(), grainSizeId(), positionVariationId(), numVoicesId(), mixId()};
}

PitchShifterFX::~PitchShifterFX()
{
    emitDestroyed();
}

unsigned PitchShifterFX::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t PitchShifterFX::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return 0;
    const float rate = s->getSampleRate();
    // One second expressed in samples, for example 48000 at 48 kHz. The upper bound keeps the cast
    // within 32 bits, and a rate that is not a number fails the comparisons and gives 0.
    return rate > 0.0f && rate < 2.0e9f ? static_cast<std::int32_t>(rate) : 0;
}

void PitchShifterFX::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                             float** channels, bool&)
{
    if (channels == nullptr || frames == 0)
        return;
    PitchShifterNetwork& network = static_cast<State&>(state).network;
    // A state without voices gives a count of 0 and leaves the audio untouched; the minimum also
    // keeps the index valid if the channel count is now larger than at prepare.
    const std::size_t count = std::min<std::size_t>(getChannelCount(), network.voices.size());
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Each voice takes a scratch buffer of one block from the arena, and this mark scopes it
        // to a single pass of the loop.
        ScopedArenaMark voiceMark(arena);
        network.voices[i].process(channels[i], frames, arena);
    }
}

} // namespace zeq
