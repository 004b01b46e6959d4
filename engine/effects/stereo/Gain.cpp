/*
 * Scales every channel in place by one gain, which is either constant over the block or different
 * for each frame. The constructor binds the Volume parameter to GainState::gain, and process asks
 * spanGain whether to use that stored value or the envelope's buffer. The choice is made once per
 * block and shared by all channels, so they stay aligned in level. No audio is kept between
 * blocks.
 */
#include "engine/effects/stereo/Gain.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"

#include <array>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned volumeParameterId = 0;

// The gain of +12 dB.
constexpr float largestVolume = 3.98107f;

void registerGainTable()
{
    const ParameterRange<float> range{0.0f, largestVolume};
    ParameterDescription<float> volume(String("Volume"), 1.0f, range, ParameterUnit::Gain, 0,
                                       boost::shared_ptr<ParameterMapper>(new DummyMapper(range)), false, false, 1);
    // Hosts and sliders put 0 dB at 80 % of the travel.
    volume.controlMapper.reset(new CurveMapper(0.8f, 1.0f, range));
    volume.modulation.reset(new MultiplicativeParameterModulation);
    volume.envelopeOption = 1;
    // Clears this one flag and keeps the others that the description already carries.
    volume.flags = static_cast<uint8_t>(volume.flags & ~RangeChecked);
    volumeParameterId = ParameterRegistry::instance().registerFloat(volume);
}

} // namespace

ZEQ_PARAMETER_TABLE(Gain, &registerGainTable);

// The frames pointer, when set, points into the envelope's own buffer and is not a copy, so it has
// to be used before that buffer is written again. With an offset of 64, frame 0 of the span reads
// buffer[64]; a negative offset counts as 0. A null info, no envelope, no buffer or a constant
// envelope all fall back to stateValue.
SpanGain spanGain(const ParameterInfo<float>* info, RenderContext& context, float stateValue,
                  std::int32_t offset) noexcept
{
    if (info != nullptr)
        if (ElementParamEnvelope* envelope = info->getEnvelope())
        {
            // A single value is already in the state; an envelope's buffer is written only in
            // the blocks it is computed, which are all the blocks it varies in.
            const ElementParamEnvelopeState& es = envelope->stateIn(context);
            if (es.buffer != nullptr && es.constant == 0)
                return {es.buffer + (offset > 0 ? offset : 0), 0.0f};
        }
    return {nullptr, stateValue};
}

ElementState* GainState::clone(ScratchArena& arena) const
{
    return new (arena) GainState(*this);
}

// The exact type is compared, so a derived state answers false: restartFrom copies the gain alone
// and would miss fields added by a subclass.
bool GainState::restartable() const
{
    return typeid(*this) == typeid(GainState);
}

// The cast is unchecked, so the prototype has to be a GainState.
bool GainState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const GainState&>(prototype);
    restartValuesFrom(from);
    gain = from.gain;
    return true;
}

// Registration comes first because the id is 0 until the table has run.
unsigned Gain::volumeId()
{
    registerParameterTables();
    return volumeParameterId;
}

Gain::Gain(const String& name) : BasicProcessingElement(String("Gain"), name)
{
    setStates(new GainState(this), new GainState(this));
    volume = bindStateField<GainState, float, &GainState::gain>(*this, volumeId());
    std::vector<ParameterInfo<float>*> floats{volume};
    registerParameters(String("Gain"), &floats, nullptr, nullptr, nullptr);
}

Gain::~Gain()
{
    emitDestroyed();
}

unsigned Gain::toParameterId(unsigned index) const
{
    const std::array<unsigned, 1> list{volumeId()};
    return mapGenericAlias(index, list);
}

// Each output sample depends on the input sample of the same frame alone, so nothing rings on
// after the input ends.
std::int32_t Gain::getTailLength()
{
    return 0;
}

void Gain::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr || frames == 0)
        return;
    const GainState& s = static_cast<const GainState&>(state);
    const SpanGain g = spanGain(volume, context, s.gain, s.renderOffset);
    const std::uint32_t count = getChannelCount();
    if (g.frames == nullptr)
    {
        // Exactly 1 leaves the samples as they are, so the whole pass over the buffers can be
        // skipped.
        if (g.value == 1.0f)
            return;
        for (std::uint32_t c = 0; c < count; ++c)
        {
            float* buffer = channels[c];
            for (unsigned i = 0; i < frames; ++i)
                buffer[i] *= g.value;
        }
        return;
    }
    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* buffer = channels[c];
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] *= g.frames[i];
    }
}

} // namespace zeq
