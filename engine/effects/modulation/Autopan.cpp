/*
 * Moves a stereo signal between its two channels with a low-frequency oscillator, in one of four
 * modes; with another channel count it varies the level of all channels together. process has
 * withLfoCurve supply one oscillator value per frame and passes them to pan, which rewrites the
 * samples in place. processSilent only moves the oscillator on, so that the motion does not pause
 * during silence. Rate, depth and mode are read from the render state, while tempo sync belongs to
 * the element.
 */
#include "engine/effects/modulation/Autopan.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// These three are 0 until registerAutopanTable has run, so the id functions and the constructor
// call registerParameterTables first.
unsigned speedParameterId = 0;
unsigned depthParameterId = 0;
unsigned modeParameterId = 0;

void registerAutopanTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // Normalised n gives 21^n - 1 Hz.
    speedParameterId = r.registerFloat(ParameterDescription<float>(
        String("Speed"), 3.0f, {0.0f, 20.0f}, SyncHertz, 0, boost::make_shared<LogMapper>(ParameterRange<float>{0.0f, 20.0f}, 1.0)));
    ParameterDescription<float> depth(String("Depth"), 1.0f, {0.0f, 1.0f}, NormalizedPercent);
    depth.modulation = boost::make_shared<MultiplicativeParameterModulation>();
    depthParameterId = r.registerFloat(depth);
    modeParameterId =
        r.registerInt(makeNamedListDescription("Mode", Autopan::Balance, {"Linear", "Equal-power", "Balance", "Rotate"}));
}

// Scales the equal-power gains: at the centre each is sqrt(0.5) * 0.7071 = 0.5, half of the sum.
constexpr float halfSqrt2 = 0.70710677f;

} // namespace

ZEQ_PARAMETER_TABLE(Autopan, &registerAutopanTable);

ElementState* AutopanState::clone(ScratchArena& arena) const
{
    return new (arena) AutopanState(*this);
}

bool AutopanState::restartable() const
{
    // A derived state does not qualify: restartFrom works on the fields of AutopanState alone.
    return typeid(*this) == typeid(AutopanState);
}

bool AutopanState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

unsigned Autopan::speedId()
{
    registerParameterTables();
    return speedParameterId;
}

unsigned Autopan::depthId()
{
    registerParameterTables();
    return depthParameterId;
}

unsigned Autopan::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

Autopan::Autopan(const String& name) : SineLfoEffect(String("Autopan"), name)
{
    using State = AutopanState;
    registerParameterTables();
    setStates(new State(this), new State(this));
    ParameterInfo<float>* speed = bindStateField<float, &State::rate>(*this, speedParameterId);
    // The limits repeat the range the Speed parameter is registered with; keep the two in step.
    sync.govern(speed, 0.0f, 20.0f);
    std::vector<ParameterInfo<float>*> floats{speed,
                                              bindStateField<float, &State::depth>(*this, depthParameterId)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, int, &State::mode>(*this, modeParameterId)};
    registerParameters(String("Autopan"), &floats, &bools, &ints, nullptr);
    // Generic indices follow this order. The sync parameter is not among them.
    aliases = {speedParameterId, depthParameterId, modeParameterId};
}

Autopan::~Autopan()
{
    emitDestroyed();
}

unsigned Autopan::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void Autopan::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    // Set before the base call, which receives it, and again after it, because the base gets it by
    // reference and could change it.
    version = currentVersion;
    BasicProcessingElement::writeAttributes(node, version);
    version = currentVersion;
}

bool Autopan::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readLegacyFloat(*this, node, "AutopanDepth", depthParameterId);
        readLegacyFloat(*this, node, "AutopanSpeed", speedParameterId);
    }
    // Runs after the base has read the node, so older data ends up in Linear and not in the
    // default, Balance.
    if (version < currentVersion)
        setIntParameter(modeParameterId, Linear);
    return true;
}

void Autopan::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    AutopanState& s = static_cast<AutopanState&>(state);
    // The tempo goes in before the frequency is asked for, so that a synced rate can follow this
    // block's tempo.
    sync.noteTempo(context.transport.tempo);
    const float hz = sync.lfoFrequency(s.rate);
    s.lfo.frequency = hz;
    s.lfo.increment = phaseIncrementScaled(hz, s.getSampleRate());
    // Advances by the whole block without producing values.
    s.lfo.skip(frames);
}

void Autopan::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                      bool& inputSilent)
{
    AutopanState& s = static_cast<AutopanState&>(state);
    // pan uses channels without a check, so a null array is reported in the same way as silence.
    // The lambda captures by reference and is valid only during this call.
    withLfoCurve(context, s, frames, inputSilent || channels == nullptr,
                 [&](const float* lfoValues) { pan(s, lfoValues, frames, channels); });
}

// Expects oscillator values from 0 to 1, where 0 is fully left. Depth u scales the swing.
void Autopan::pan(const AutopanState& s, const float* lfoValues, unsigned frames, float** channels)
{
    const float u = s.depth;
    // No left and right to move between, so the mode is ignored: at depth 1 a value of 0.25 gives
    // every channel a gain of 0.75.
    if (getChannelCount() != 2)
    {
        for (std::uint32_t c = 0; c < getChannelCount(); ++c)
        {
            float* x = channels[c];
            for (unsigned i = 0; i < frames; ++i)
                x[i] *= 1.0f - u * lfoValues[i];
        }
        return;
    }

    float* left = channels[0];
    float* right = channels[1];
    switch (s.mode)
    {
    // Both outputs are made from the sum of the inputs. At depth 1 a value of 0.25 gives gains of
    // 0.75 and 0.25; at depth 0 both channels carry the full sum.
    case Linear:
        for (unsigned i = 0; i < frames; ++i)
        {
            const float k = lfoValues[i];
            // Taken before left[i] is overwritten, since the right output needs both inputs.
            const float sum = left[i] + right[i];
            left[i] = ((1.0f - k) * u + (1.0f - u)) * sum;
            right[i] = (k * u + (1.0f - u)) * sum;
        }
        break;
    case EqualPower:
        for (unsigned i = 0; i < frames; ++i)
        {
            // Depth shrinks the swing around the centre. p must stay within 0 to 1, or a square
            // root below gets a negative argument.
            const float p = (lfoValues[i] - 0.5f) * u + 0.5f;
            const float sum = left[i] + right[i];
            // The squares of the two gains add up to 0.5 at every position: p = 0.25 gives 0.612
            // and 0.354.
            left[i] = std::sqrt(1.0f - p) * halfSqrt2 * sum;
            right[i] = std::sqrt(p) * halfSqrt2 * sum;
        }
        break;
    case Rotate:
        for (unsigned i = 0; i < frames; ++i)
        {
            // The angle reaches 45 degrees either way at depth 1 and is 0 at the centre, where the
            // signal passes unchanged.
            const float t = static_cast<float>(static_cast<double>(lfoValues[i] - 0.5f) *
                                               static_cast<double>(0.5f * u) * 3.141592653589793);
            const float c = std::cos(t);
            const float sn = std::sin(t);
            // Both inputs are kept, as each output needs the two old samples.
            const float l = left[i];
            const float r = right[i];
            left[i] = l * c - r * sn;
            right[i] = l * sn + r * c;
        }
        break;
    default: // "Balance", and any value outside the list
        for (unsigned i = 0; i < frames; ++i)
        {
            const float p = (lfoValues[i] - 0.5f) * u + 0.5f;
            // Only the side being moved away from is turned down, and nothing is mixed across: p =
            // 0.25 halves... the left gain is 0.5 and the right stays. At exactly 0.5 the gain is
            // 1.
            if (p < 0.5f)
                left[i] *= 2.0f * p;
            else
                right[i] *= 2.0f * (1.0f - p);
        }
        break;
    }
}

} // namespace zeq
