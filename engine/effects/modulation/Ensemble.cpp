/*
 * Builds a stereo ensemble from a mono sum of the input, read back through four modulated delay
 * lines. The sum passes two low-pass filters, then each voice reads its line with a delay gliding
 * between two LFO values and filters the result; voices 0 and 1 form the left side, 2 and 3 the
 * right. Work proceeds in chunks bounded by the shortest table delay, because a chunk is read from
 * the lines before it is written to them. A state needs prepare, or a successful restartFrom,
 * before process has lines to use.
 */
#include "engine/effects/modulation/Ensemble.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

// Each row holds the LFO period in seconds, its waveform, and the shortest and longest delay in
// milliseconds. Rows 0 and 2 are the slow sweeps (6 s is about 0.167 Hz), rows 1 and 3 the fast
// ones (0.15 s is about 6.67 Hz).
const std::array<Ensemble::VoiceRow, 4> Ensemble::voiceTable = {{
    {6.0f, 2, 1.93f, 10.0f},
    {0.15f, 0, 2.048f, 12.8f},
    {7.0f, 2, 2.02f, 9.75f},
    {0.14f, 0, 2.48f, 11.0f},
}};

namespace
{

struct EnsembleIds
{
    unsigned mode = 0, tone = 0, mix = 0;
};

EnsembleIds ids;

void registerEnsembleTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.mode = r.registerInt(makeNamedListDescription("Mode", 0, {"I", "II", "III"}));
    const ParameterRange<float> tones{3000.0f, 10000.0f};
    ids.tone = r.registerFloat(
        ParameterDescription<float>(String("Tone"), 6000.0f, tones, Hertz, 7, boost::make_shared<LogMapper>(tones, 0.0)));
    ids.mix = r.registerFloat(
        ParameterDescription<float>(String("Mix"), 1.0f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent));
}

// Registers the tables before handing out the ids, which are zero until then. Code that needs an
// id should come through here and not read the variable directly.
const EnsembleIds& ensembleIds()
{
    registerParameterTables();
    return ids;
}

using State = Ensemble::State;

constexpr float halfRoot2 = 0.70710677f;

// The LFO value at a phase, read the way the voices read it.
inline float lfoAt(const LFOHelper& lfo, std::uint32_t phase) noexcept
{
    // The unsigned sum wraps at 2^32, which is one full cycle, so no range check is needed.
    return lfo.valueAt(phase + lfo.phaseOffset);
}

} // namespace

ZEQ_PARAMETER_TABLE(Ensemble, &registerEnsembleTable);

unsigned Ensemble::modeId()
{
    return ensembleIds().mode;
}

unsigned Ensemble::toneId()
{
    return ensembleIds().tone;
}

unsigned Ensemble::mixId()
{
    return ensembleIds().mix;
}

// Returns the shortest minimum delay in whole frames, capped at maxChunk. At 48000 Hz the rows
// give 92, 98, 96 and 119, so the limit is 92 if maxChunk allows it. The floor of 1 matters at
// very low rates: a chunk of 0 would keep the loop in process from ever advancing.
std::uint32_t Ensemble::chunkLimit(float sampleRate) noexcept
{
    std::uint32_t h = maxChunk;
    for (const VoiceRow& row : voiceTable)
    {
        const float frames = std::floor(sampleRate * row.minimumMs / 1000.0f);
        h = std::min(h, static_cast<std::uint32_t>(std::max(frames, 1.0f)));
    }
    return h;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* storage) noexcept
    : ProcessingElementState(other), input(other.input), lfos(other.lfos), mode(other.mode), mix(other.mix),
      tone(other.tone), arena(storage)
{
    // The lines are copied here and not in the initializer list because each copy needs the arena
    // this state was given.
    for (std::size_t k = 0; k < voices.size(); ++k)
    {
        voices[k].tone = other.voices[k].tone;
        voices[k].line.copyFrom(other.voices[k].line, arena);
    }
}

ElementState* State::clone(ScratchArena& storage) const
{
    return new (storage) State(*this, &storage);
}

// Changes coefficients and leaves the filter memories alone, so the tone can move while sound is
// running. The input filters and the voice filters share one coefficient.
void State::setToneCoefficients(float sampleRate) noexcept
{
    if (!(sampleRate > 0.0f))
        return;
    const float c = onePoleCoefficient(tone / sampleRate);
    for (OnePoleFilter& f : input)
        f.setCoefficient(c);
    for (Voice& v : voices)
        for (OnePoleFilter& f : v.tone)
            f.setCoefficient(c);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (!(sampleRate > 0.0f))
        return;
    // The rate read as a frame count: one second of delay, far above the 12.8 ms maximum in the
    // table.
    const auto longest = static_cast<std::uint32_t>(sampleRate);
    for (std::size_t k = 0; k < voices.size(); ++k)
    {
        Voice& v = voices[k];
        // The element's prototype state carries parameter values, so it gets no delay memory;
        // process returns early on a state whose ring length is zero.
        if (element != nullptr && element->getPrototypeState() == this)
            continue; // values only
        if (arena != nullptr)
            v.line.resize(guard, longest, arena);
        else
            v.line.resize(guard, longest);
        v.line.setInterpolation(DelayLine::Linear);
        v.line.clear();
    }
    // Recorded just for states that own lines, since restartFrom uses it to tell whether those
    // lines fit the rate.
    if (element == nullptr || element->getPrototypeState() != this)
        preparedRate = sampleRate;
    startOver(sampleRate);
}

// Rebuilds what depends on the rate and empties the filters. LFO phases are not touched: after
// prepare they are what the state already held, after restartFrom they are the prototype's.
void State::startOver(float sampleRate) noexcept
{
    for (std::size_t k = 0; k < lfos.size(); ++k)
    {
        const Ensemble::VoiceRow& row = Ensemble::voiceTable[k];
        LFOHelper& lfo = lfos[k];
        lfo.sampleRate = sampleRate;
        lfo.waveform = row.wave;
        lfo.table = waveTables[row.wave];
        lfo.frequency = 1.0f / row.period;
        // 256 x 16777216 is 2^32, one cycle, so the 6 s LFO at 48000 Hz advances 14913 steps per
        // sample after truncation.
        lfo.increment = static_cast<std::uint32_t>(lfo.frequency * 256.0f / sampleRate * 16777216.0f);
    }
    setToneCoefficients(sampleRate);
    for (OnePoleFilter& f : input)
        f.setState(0.0f);
    for (Voice& v : voices)
        for (OnePoleFilter& f : v.tone)
            f.setState(0.0f);
}

bool State::restartable() const
{
    // Restarting is offered for exactly this type; a derived state could have more to restore.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float rate = element->getSampleRate();
    // Lines made for another rate are not reused. Both refusals come before any change, so the
    // state is intact when false is returned.
    if (!(rate > 0.0f) || rate != preparedRate)
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    input = from.input;
    lfos = from.lfos;
    mode = from.mode;
    mix = from.mix;
    tone = from.tone;
    for (std::size_t k = 0; k < voices.size(); ++k)
    {
        voices[k].tone = from.voices[k].tone;
        voices[k].line.setInterpolation(DelayLine::Linear);
        voices[k].line.restart();
    }
    // Must follow the copies: they bring in the prototype's filters and LFOs, and this sets them
    // for the current rate, using the tone copied above.
    startOver(rate);
    return true;
}

// Clears the sound held in lines and filters; the LFOs run on from their current phases.
void State::reset()
{
    for (Voice& v : voices)
    {
        v.line.clear();
        for (OnePoleFilter& f : v.tone)
            f.setState(0.0f);
    }
    for (OnePoleFilter& f : input)
        f.setState(0.0f);
}

// ----- element -----------------------------------------------------------------------------------------

struct Ensemble::Access
{
    static float getTone(void*, const ElementState& s) { return static_cast<const State&>(s).tone; }
    static void setTone(void* e, ElementState& s, float v)
    {
        State& st = static_cast<State&>(s);
        st.tone = v;
        auto* owner = static_cast<Ensemble*>(e);
        // Before preparation there is no need to compute coefficients, because prepare derives
        // them from the stored tone through startOver.
        if (owner->isPrepared())
            st.setToneCoefficients(owner->getSampleRate());
    }
};

Ensemble::Ensemble(const String& name) : BasicProcessingElement(String("Ensemble"), name)
{
    setDisplayType(String("Ensemble 505"));
    setStates(new State(this), new State(this));
    const EnsembleIds& t = ensembleIds();
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.tone, ParameterGetter<float>(this, &Access::getTone),
                                 ParameterSetter<float>(this, &Access::setTone)),
        bindStateField<State, float, &State::mix>(*this, t.mix)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::mode>(*this, t.mode)};
    registerParameters(String("Ensemble"), &floats, nullptr, &ints, nullptr);
    aliases = {t.mode, t.tone, t.mix};
}

Ensemble::~Ensemble()
{
    emitDestroyed();
}

unsigned Ensemble::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Ensemble::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void Ensemble::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                       bool&)
{
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    const unsigned width = getChannelCount();
    if (frames == 0 || channels == nullptr || width == 0 || !(fs > 0.0f) || s.voices[0].line.getRingLength() == 0)
        return;
    // Mode 0 has neither extra, mode 1 adds a small fast vibrato, and mode 2 adds feedback without
    // vibrato.
    const float vibrato = s.mode == 1 ? 0.03f : 0.0f;
    const bool feedback = s.mode == 2;

    ScratchArena& arena = context.getRenderArena();
    // Hands the scratch buffers back when process returns, by whichever path.
    ScopedArenaMark mark(arena);
    auto take = [&] { return static_cast<float*>(arena.allocate(maxChunk * sizeof(float))); };
    float* in = take();
    float* fed = take();
    std::array<float*, 4> voice{take(), take(), take(), take()};
    if (in == nullptr || fed == nullptr || voice[3] == nullptr)
        return;

    const std::uint32_t h = chunkLimit(fs);
    // At most the first two channels are read and written; further ones pass through unchanged.
    // Two channels are summed with a scale of 1/sqrt(2), one channel with 1.
    const unsigned used = std::min(width, 2u);
    const float inputScale = 1.0f / std::sqrt(static_cast<float>(used));
    for (unsigned done = 0; done < frames;)
    {
        const std::uint32_t n = std::min<std::uint32_t>(h, frames - done);
        float* left = channels[0] + done;
        float* right = width > 1 ? channels[1] + done : nullptr;
        for (std::uint32_t i = 0; i < n; ++i)
            in[i] = ((right != nullptr ? left[i] + right[i] : left[i])) * inputScale;
        // Two one-pole filters in series give a steeper slope than one.
        s.input[0].processLowPass(in, n);
        s.input[1].processLowPass(in, n);

        std::array<float, 4> start{}, end{};
        for (std::size_t k = 0; k < 4; ++k)
        {
            LFOHelper& lfo = s.lfos[k];
            start[k] = lfoAt(lfo, lfo.phase);
            // The end value lies n + 1 steps on and the next chunk starts at n + 2, so consecutive
            // ramps are one step apart. Since n samples consume n + 2 steps, the LFO speed depends
            // slightly on chunk size: 94 steps for 92 samples is about 2% faster than nominal.
            end[k] = lfoAt(lfo, lfo.phase + lfo.increment * (n + 1));
            lfo.phase += lfo.increment * (n + 2); // the model's own advance per chunk
        }
        // Voices 0 and 1 follow the same slow LFO with opposite signs, as do 2 and 3, so one delay
        // grows while its partner shrinks. The fast LFO reaches voices 1 and 3 alone. With
        // start[0] = 0.5 and no vibrato, voice 0 starts at 1.93 + 1.5 x 4.035 = 7.98 ms and voice
        // 1 at 2.048 + 0.5 x 5.376 = 4.74 ms.
        const std::array<float, 4> m0{start[0], vibrato * start[1] - start[0], start[2], vibrato * start[3] - start[2]};
        const std::array<float, 4> m1{end[0], vibrato * end[1] - end[0], end[2], vibrato * end[3] - end[2]};

        for (std::size_t k = 0; k < 4; ++k)
        {
            const VoiceRow& row = voiceTable[k];
            const float dmin = fs * row.minimumMs * 0.001f;
            const float dmax = fs * row.maximumMs * 0.001f;
            const float halfSpan = (dmax - dmin) * 0.5f;
            Voice& v = s.voices[k];
            // The chunk is read before it is written, from delays of at least the chunk's length.
            v.line.read(voice[k], dmin + (m0[k] + 1.0f) * halfSpan, dmin + (m1[k] + 1.0f) * halfSpan, n);
            for (OnePoleFilter& f : v.tone)
                f.processLowPass(voice[k], n);
        }
        for (std::size_t k = 0; k < 4; ++k)
        {
            Voice& v = s.voices[k];
            if (feedback)
            {
                // Each voice feeds its own line with its filtered output. The factor 0.7 makes the
                // echoes die away: after ten passes less than 3% is left, even before the filters'
                // loss.
                for (std::uint32_t i = 0; i < n; ++i)
                    fed[i] = voice[k][i] * 0.7f + in[i];
                v.line.write(fed, n);
            }
            else
            {
                v.line.write(in, n);
            }
            // Moves the line on just after the write, so the next chunk's delays count from the
            // new end.
            v.line.advance(n);
        }
        const float dry = 1.0f - s.mix;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // The dry part is the filtered mono sum, not the original channel, so both sides share
            // it and stereo width comes from the voices. Scaling two voices by 1/sqrt(2) keeps
            // their combined power level when they are uncorrelated.
            const float l = in[i] * dry + (voice[0][i] + voice[1][i]) * halfRoot2 * s.mix;
            const float r = in[i] * dry + (voice[2][i] + voice[3][i]) * halfRoot2 * s.mix;
            if (width == 1)
            {
                // A single channel receives both sides, folded together with the same power
                // scaling.
                left[i] = (l + r) * halfRoot2;
            }
            else
            {
                left[i] = l;
                right[i] = r;
            }
        }
        done += n;
    }
}

} // namespace zeq
