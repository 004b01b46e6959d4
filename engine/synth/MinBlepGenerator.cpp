/*
 * Plays one mono analog-style waveform per voice, with the sound itself made by
 * MinBlepGeneratorState. The element holds the Waveform parameter, whose value lives in the voice
 * state; trigger and render copy it into the generator record. Pitch reaches the record
 * separately, as a base frequency written by setPitch.
 */
#include "engine/synth/MinBlepGenerator.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

constinit unsigned waveformParameter = 0;

void registerMinBlepTable()
{
    ParameterDescription<int> waveform(String("Waveform"), MinBlepGeneratorState::Saw,
                                       ParameterRange<int>{1, 6});
    waveform.formatter = [](const ParameterOwner*, int value)
    {
        // Indexed by the value itself, so "None" holds slot 0 although the range starts at 1;
        // values outside 0 to 6 give an empty text.
        static const char* const texts[] = {"None", "Saw", "Square", "Triangle", "Sine", "Noise", "Pulse"};
        return String(value >= 0 && value <= 6 ? texts[value] : "");
    };
    waveformParameter = ParameterRegistry::instance().registerInt(waveform);
}

} // namespace

ZEQ_PARAMETER_TABLE(MinBlepGenerator, &registerMinBlepTable);

unsigned MinBlepGenerator::waveformId()
{
    registerParameterTables();
    return waveformParameter;
}

ElementState* MinBlepGeneratorVoice::clone(ScratchArena& arena) const
{
    return new (arena) MinBlepGeneratorVoice(*this);
}

bool MinBlepGeneratorVoice::restartable() const
{
    // The exact type is compared because restartFrom copies only this class's members; a derived
    // state would keep stale values of its own.
    return typeid(*this) == typeid(MinBlepGeneratorVoice);
}

bool MinBlepGeneratorVoice::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const MinBlepGeneratorVoice&>(prototype);
    restartValuesFrom(from);
    generator = from.generator;
    waveform = from.waveform;
    // The record's rate as prepare sets it: a few values, no memory.
    const float rate = getSampleRate();
    // Must follow the copy of the generator, which overwrote this record's rate with the
    // prototype's.
    MinBlepGeneratorState::prepare(generator, rate > 0.0f ? rate : 44100.0f);
    return true;
}

void MinBlepGeneratorVoice::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    MinBlepGeneratorState::prepare(generator, sampleRate > 0.0f ? sampleRate : 44100.0f);
}

void MinBlepGeneratorVoice::trigger(RenderContext& context)
{
    // Written as a negated comparison so that a NaN rate is replaced too, not just zero or a
    // negative one.
    if (!(generator.sampleRate > 0.0f))
        generator.sampleRate = context.getSampleRate();
    generator.waveform = waveform;
    generator.startPhase = 0.0f;
    MinBlepGeneratorState::resetVoice(generator);
}

MinBlepGenerator::MinBlepGenerator()
    : Oscillator(String("MinBlepGenerator"), String(""), new MinBlepGeneratorVoice(nullptr),
                 new MinBlepGeneratorVoice(nullptr))
{
    // The casts hold because both states were created as MinBlepGeneratorVoice in the initializer
    // above.
    for (ElementState* s : {getPrototypeState(), getSharedState()})
        MinBlepGeneratorState::initVoice(static_cast<MinBlepGeneratorVoice*>(s)->generator, true);
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(
        *this, waveformId(),
        {nullptr,
         +[](void*, const ElementState& s)
         {
             return static_cast<const MinBlepGeneratorVoice&>(s).waveform;
         }},
        {nullptr, +[](void*, ElementState& s, int v)
                  {
                      static_cast<MinBlepGeneratorVoice&>(s).waveform = std::clamp(v, 1, 6);
                  }})};
    registerParameters(String("MinBlepGenerator"), nullptr, nullptr, &ints, nullptr);
    setDisplayType(String("Analog"));
}

MinBlepGenerator::~MinBlepGenerator()
{
    emitDestroyed();
}

unsigned MinBlepGenerator::getNumChannels()
{
    return 1;
}

void MinBlepGenerator::setPitch(OscillatorState& state, RenderContext& context, float x)
{
    auto& voice = static_cast<MinBlepGeneratorVoice&>(state);
    const float p = state.pitch;
    // Key tracking scales only the distance from the base note; the state's own pitch p is taken
    // out first and added back whole. With x 74, base note 60, p 2, tracking 0.5 and no offset, k
    // is 12 * 0.5 + 62 = 68.
    const float k =
        (x - static_cast<float>(getBaseNote()) - p) * getNoteTracking() + 60.0f + p + getPitchOffset();
    const float tuning = context.getTuningReference();
    voice.generator.baseFrequency = 440.0f * std::exp2((k - 69.0f) / 12.0f) * (tuning / 440.0f);
}

unsigned MinBlepGenerator::render(RenderContext&, OscillatorState& state, unsigned frames, float** outputs)
{
    auto& voice = static_cast<MinBlepGeneratorVoice&>(state);
    // Copied on every call, so a changed waveform reaches a sounding voice without a new trigger.
    voice.generator.waveform = voice.waveform;
    MinBlepGeneratorState::render(voice.generator, outputs[0], frames, nullptr);
    return frames;
}

} // namespace zeq
