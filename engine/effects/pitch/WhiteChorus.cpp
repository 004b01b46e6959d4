/*
 * Renders the chorus in place in short pieces, since its feedback loop can read only what earlier
 * pieces wrote into the delay line. Per channel, a piece is split at the crossover, the high band
 * runs through the loop into the line, and the voices then read that line at delays swept by their
 * LFOs. Setters store targets in the State, and process moves the current speed and depth towards
 * them after each piece. State::prepare builds the lines and LFOs that process relies on, while
 * restartFrom reuses them if rate, block size and channel count still match. The parameter ids are
 * filled on registration and must exist before an element is constructed.
 */
#include "engine/effects/pitch/WhiteChorus.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Holds zeros until registerWhiteChorusTable runs. Slots follow the order of Local, which differs
// from the order of registration, so a new entry needs its place in both.
std::array<unsigned, 10> ids{};
enum Local : std::size_t
{
    SpeedId,
    DepthId,
    EdgeId,
    ToneId,
    CrossoverId,
    LowGainId,
    ModeId,
    NumVoicesId,
    MixId,
    TrimId
};

// Upper bound on a piece. Depth, speed and LFO values are worked out only at the ends of a piece,
// so this also limits how coarse the modulation can get.
constexpr std::uint32_t chunkFrames = 64;
constexpr double twoPi = 6.283185307179586;

ParameterDescription<float> row(const char* name, float value, float low, float high, ParameterUnit unit, bool log)
{
    // Stays null for a linear parameter; only logarithmic rows get a mapper, built over the same
    // bounds as the range.
    boost::shared_ptr<ParameterMapper> mapper;
    if (log)
        mapper = boost::make_shared<LogMapper>(ParameterRange<float>{low, high}, 0.0);
    return ParameterDescription<float>(String(name), value, {low, high}, unit, log ? 7 : 0, mapper, false, false, 32);
}

void registerWhiteChorusTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[SpeedId] = r.registerFloat(row("Speed", 0.2f, 0.1f, 1.0f, Hertz, true));
    ids[DepthId] = r.registerFloat(row("Depth", 5.0f, 1.0f, 40.0f, Cents, false));
    ids[EdgeId] = r.registerFloat(row("Edge", 0.0f, -1.0f, 1.0f, NormalizedPercent, false));
    ids[ToneId] = r.registerFloat(row("Tone", 22050.0f, 2000.0f, 22050.0f, Hertz, true));
    ids[CrossoverId] = r.registerFloat(row("Crossover", 20.0f, 20.0f, 5000.0f, Hertz, true));
    ids[LowGainId] = r.registerFloat(row("LowGain", 1.0f, 0.0f, 2.0f, NormalizedPercent, false));
    ids[MixId] = r.registerFloat(row("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent, false));
    ids[TrimId] = r.registerFloat(row("Trim", 0.0f, -12.0f, 0.0f, Decibels, false));
    ids[NumVoicesId] = r.registerInt(ParameterDescription<int>(String("NumVoices"), 4, ParameterRange<int>{2, 8}));
    ids[ModeId] = r.registerInt(makeNamedListDescription("Mode", 0, {"Standard", "Wide"}));
}

using State = WhiteChorus::State;

// Voice counts outside the range would divide by zero or reach past the eight LFO slots.
std::int32_t usableVoices(std::int32_t n) noexcept
{
    return std::clamp<std::int32_t>(n, 2, static_cast<std::int32_t>(WhiteChorus::mostVoices));
}

// Before the first rendered block the current value follows at once, so a preset loaded up front
// doesn't start with an audible glide. Later changes move only the target, and process closes the
// gap.
void setSpeed(void* element, ElementState& s, float value)
{
    State& state = static_cast<State&>(s);
    state.speed = value;
    if (!static_cast<WhiteChorus*>(element)->hasRendered())
        state.speedCurrent = value;
}

void setDepth(void* element, ElementState& s, float value)
{
    State& state = static_cast<State&>(s);
    state.depth = value;
    if (!static_cast<WhiteChorus*>(element)->hasRendered())
        state.depthCurrent = value;
}

void setEdge(void* element, ElementState& s, float value)
{
    // getTailLength depends on this value, so a cached length has to be dropped whenever it
    // changes.
    static_cast<State&>(s).edge = value;
    static_cast<WhiteChorus*>(element)->invalidateTail();
}

// The modulation amplitude in frames for a depth in cents and a speed: the largest downward pitch
// deviation of a sine-swept delay is the depth. Held within the line, whatever the values.
double amplitude(float depth, float speed, double rate) noexcept
{
    // A sine sweep of amplitude a at f Hz changes the delay by at most 2 pi f a / rate frames per
    // frame, and this solves for a. At 48000 Hz, 5 cents and 0.2 Hz: (1 - 2^(-5/1200)) * 48000 /
    // 1.2566 is about 110 frames.
    const double a = (1.0 - std::exp2(-static_cast<double>(depth * (1.0f / 1200.0f)))) * rate /
                     (twoPi * static_cast<double>(speed));
    // A voice reaches at most twice the amplitude plus one millisecond, so 0.39 of a second stays
    // inside the 0.8 second line: 2 * 18720 + 48 = 37488 of 38400 frames at 48000 Hz. The
    // comparison below also turns NaN and negative results into 0.
    const double most = 0.39 * rate;
    return a >= 0.0 ? std::min(a, most) : 0.0;
}

} // namespace

ZEQ_PARAMETER_TABLE(WhiteChorus, &registerWhiteChorusTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    // The placement form of new can yield null, hence the check. Recording the arena here is what
    // makes a later prepare build the lists, lines and LFOs inside it.
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    speedGlideFrames = static_cast<float>(static_cast<double>(sampleRate) * 0.3);
    depthGlideFrames = speedGlideFrames;
    // The prototype only carries values to copy from, so it gets no lines, LFOs or filters.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    // Room for the longest voice delay that amplitude permits, with a little to spare.
    const auto longest = static_cast<std::uint32_t>(std::ceil(static_cast<double>(sampleRate) * 0.8));
    const std::size_t count = std::min<std::size_t>(getBusChannelCount(0), WhiteChorus::mostChannels);
    if (delayLines.get_allocator().getArena() != arena)
    {
        // A render clone's lists move into its arena, the filters copied as they were.
        List<OnePoleFilter> tones(toneFilters.begin(), toneFilters.end(), ArenaAllocator<OnePoleFilter>(arena));
        List<OnePoleFilter> crossovers(crossoverFilters.begin(), crossoverFilters.end(),
                                       ArenaAllocator<OnePoleFilter>(arena));
        toneFilters = std::move(tones);
        crossoverFilters = std::move(crossovers);
        delayLines = List<std::shared_ptr<DelayLine>>(ArenaAllocator<std::shared_ptr<DelayLine>>(arena));
        lfos = List<List<std::shared_ptr<LFOHelper>>>(ArenaAllocator<List<std::shared_ptr<LFOHelper>>>(arena));
    }
    delayLines.resize(count);
    lfos.resize(count, List<std::shared_ptr<LFOHelper>>(ArenaAllocator<std::shared_ptr<LFOHelper>>(arena)));
    toneFilters.resize(count);
    crossoverFilters.resize(count);
    // New line and LFO objects replace whatever the lists pointed to. A copied state still shares
    // those with its source, so resizing them in place would disturb the source's sound.
    for (std::size_t c = 0; c < count; ++c)
    {
        auto line = makeSharedIn<DelayLine>(arena);
        line->resize(static_cast<std::uint32_t>(std::max(blockSize, 1)), longest, arena);
        line->setInterpolation(DelayLine::Linear);
        delayLines[c] = std::move(line);
        lfos[c].resize(WhiteChorus::mostVoices);
        for (std::shared_ptr<LFOHelper>& lfo : lfos[c])
        {
            lfo = makeSharedIn<LFOHelper>(arena);
            lfo->setSampleRate(sampleRate);
        }
    }
    // Has to follow the loop, because the phases are written into the LFOs just made.
    setVoicePhases();
    preparedRate = sampleRate;
    preparedBlock = blockSize;
}

bool State::restartable() const
{
    // An exact type match, since restartFrom knows nothing of fields a derived state might add.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float sampleRate = element->getSampleRate();
    const std::size_t count = std::min<std::size_t>(getBusChannelCount(0), WhiteChorus::mostChannels);
    // Every test comes before the first assignment, so a false return leaves this state as it was.
    // The negated comparison also rejects a NaN rate.
    if (!(sampleRate > 0.0f) || sampleRate != preparedRate || element->getBlockSize() != preparedBlock ||
        delayLines.size() != count || lfos.size() != count || toneFilters.size() != count ||
        crossoverFilters.size() != count)
        return false;
    for (std::size_t c = 0; c < count; ++c)
    {
        if (!delayLines[c] || lfos[c].size() != static_cast<std::size_t>(WhiteChorus::mostVoices))
            return false;
        for (const std::shared_ptr<LFOHelper>& lfo : lfos[c])
            if (!lfo)
                return false;
    }
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    speed = from.speed;
    speedCurrent = from.speedCurrent;
    depth = from.depth;
    depthCurrent = from.depthCurrent;
    edge = from.edge;
    tone = from.tone;
    crossover = from.crossover;
    lowGain = from.lowGain;
    mix = from.mix;
    trim = from.trim;
    numVoices = from.numVoices;
    appliedNumVoices = from.appliedNumVoices;
    mode = from.mode;
    appliedMode = from.appliedMode;
    speedGlideFrames = static_cast<float>(static_cast<double>(sampleRate) * 0.3);
    depthGlideFrames = speedGlideFrames;
    for (std::size_t c = 0; c < count; ++c)
    {
        // A copy's filters sized to the channels: the prototype's, new ones as made.
        toneFilters[c] = c < from.toneFilters.size() ? from.toneFilters[c] : OnePoleFilter{};
        crossoverFilters[c] = c < from.crossoverFilters.size() ? from.crossoverFilters[c] : OnePoleFilter{};
        delayLines[c]->restart();
        delayLines[c]->setInterpolation(DelayLine::Linear);
        // Assigning a fresh value through the pointer keeps the existing allocation. It also wipes
        // the sample rate, which is therefore set again, and the phase, which setVoicePhases
        // supplies below.
        for (std::shared_ptr<LFOHelper>& lfo : lfos[c])
        {
            *lfo = LFOHelper();
            lfo->setSampleRate(sampleRate);
        }
    }
    setVoicePhases();
    return true;
}

void State::reset()
{
    // Clears only what sounds: line contents and filter memories. LFO phases and gliding values
    // carry on.
    for (std::shared_ptr<DelayLine>& line : delayLines)
        if (line)
            line->clear();
    for (OnePoleFilter& f : toneFilters)
        f.state = 0.0f;
    for (OnePoleFilter& f : crossoverFilters)
        f.state = 0.0f;
}

void State::setVoicePhases() noexcept
{
    // Recorded even when the mode is unknown and the phases stay untouched; otherwise process
    // would call this again for every block.
    appliedNumVoices = numVoices;
    appliedMode = mode;
    if (mode != WhiteChorus::Standard && mode != WhiteChorus::Wide)
        return;
    const std::int32_t n = usableVoices(numVoices);
    // Only the first n slots are set. Slots beyond the voice count keep their phase until a larger
    // count brings them in and spreads everything anew.
    for (std::size_t c = 0; c < lfos.size(); ++c)
        for (std::int32_t i = 0; i < n && static_cast<std::size_t>(i) < lfos[c].size(); ++i)
            if (lfos[c][static_cast<std::size_t>(i)])
                lfos[c][static_cast<std::size_t>(i)]->phase = WhiteChorus::voicePhase(mode, c, lfos.size(), i, n);
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 10>& WhiteChorus::parameterIds()
{
    // Registration must come first, as the array holds only zeros before it.
    registerParameterTables();
    return ids;
}

float WhiteChorus::edgeGain(float edge, std::int32_t voices) noexcept
{
    const float inverse = 1.0f / static_cast<float>(usableVoices(voices));
    // Beyond its range the loop would ring without end or grow.
    const float e = std::isnan(edge) ? 0.0f : std::clamp(edge, -1.0f, 1.0f);
    // Two straight lines meeting at 1 / voices. With 4 voices, Edge 0.5 gives 0.7 * 0.5 + 0.25 =
    // 0.6 and Edge -0.5 gives 0.5 * 0.25 = 0.125. The top of 0.95 stays below 1 so the loop
    // decays.
    return e >= 0.0f ? (0.95f - inverse) * e + inverse : (e + 1.0f) * inverse;
}

std::uint32_t WhiteChorus::voicePhase(std::int32_t mode, std::size_t c, std::size_t channels, std::int32_t i,
                                      std::int32_t voices) noexcept
{
    const auto fc = static_cast<float>(c);
    const auto fC = static_cast<float>(channels == 0 ? 1 : channels);
    const auto fi = static_cast<float>(i);
    const auto fN = static_cast<float>(voices);
    // Wide gives each channel its own stretch of the cycle, while the other pattern interleaves
    // the channels. With 2 channels of 4 voices, channel 1 starts at 4/8 in Wide and at 1/8 in
    // Standard, and its next voice lies at 5/8 or 3/8.
    const float x = mode == Wide ? (fi + fN * fc) / (fC * fN) : (fc / fC + fi) / fN;
    // Bends the even spacing so that voices don't sit at regular distances: 0, 0.25, 0.5, 0.75
    // become 0, 0.189, 0.414, 0.682. The result is a fraction of a cycle, scaled below to the full
    // 32-bit range.
    const float warped = std::fmod(std::exp2(x) - 1.0f, 1.0f);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(warped * 4294967296.0f));
}

WhiteChorus::WhiteChorus(const String& name) : BasicProcessingElement(String("WhiteChorus"), name)
{
    setDisplayType(String("Pellix"));
    setStates(new State(this), new State(this));
    const auto& p = parameterIds();
    // For parameters whose setter does more than store: Speed and Depth may jump, Edge invalidates
    // the tail. The others bind straight to their field.
    auto custom = [this](unsigned id, ParameterGetter<float> g, ParameterSetter<float>::Fn<ElementState&> f)
    { return new ParameterInfo<float>(*this, id, g, ParameterSetter<float>(this, f)); };
    std::vector<ParameterInfo<float>*> floats{
        custom(p[SpeedId], ParameterGetter<float>(this, &statefields::get<State, float, &State::speed>), &setSpeed),
        custom(p[DepthId], ParameterGetter<float>(this, &statefields::get<State, float, &State::depth>), &setDepth),
        custom(p[EdgeId], ParameterGetter<float>(this, &statefields::get<State, float, &State::edge>), &setEdge),
        bindStateField<State, float, &State::tone>(*this, p[ToneId]),
        bindStateField<State, float, &State::crossover>(*this, p[CrossoverId]),
        bindStateField<State, float, &State::lowGain>(*this, p[LowGainId]),
        bindStateField<State, float, &State::mix>(*this, p[MixId]),
        bindStateField<State, float, &State::trim>(*this, p[TrimId]),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::numVoices>(*this, p[NumVoicesId]),
        bindStateField<State, std::int32_t, &State::mode>(*this, p[ModeId]),
    };
    registerParameters(String("WhiteChorus"), &floats, nullptr, &ints, nullptr);
}

WhiteChorus::~WhiteChorus()
{
    emitDestroyed();
}

void WhiteChorus::reset()
{
    BasicProcessingElement::reset();
    // Lets the Speed and Depth setters jump again until the next processed block.
    rendered.store(false, std::memory_order_relaxed);
}

unsigned WhiteChorus::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, parameterIds());
}

std::int32_t WhiteChorus::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    const float rate = getSampleRate();
    // A strong loop coefficient rings for long, so from 0.6 upwards ten seconds are reported,
    // otherwise a tenth: 480000 or 4800 frames at 48000 Hz. Without a shared state the short value
    // applies.
    if (s != nullptr && s->edge >= 0.6f)
        return static_cast<std::int32_t>(rate * 10.0f);
    return static_cast<std::int32_t>(rate * 0.1f);
}

void WhiteChorus::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers,
                          bool&)
{
    // Set ahead of the early returns, so even a block that renders nothing ends the phase in which
    // setters jump.
    rendered.store(true, std::memory_order_relaxed);
    State& s = static_cast<State&>(state);
    // The smallest of all sizes, so no list is indexed past its end. Channels beyond it stay as
    // they came in.
    const std::size_t count =
        std::min({static_cast<std::size_t>(getChannelCount()), s.delayLines.size(), s.lfos.size(),
                  s.toneFilters.size(), s.crossoverFilters.size(), mostChannels});
    if (buffers == nullptr || frames == 0 || count == 0)
        return;
    const double rate = getSampleRate();
    const std::int32_t voices = usableVoices(s.numVoices);
    const float g = edgeGain(s.edge, voices);
    // Keeps the summed power of unrelated voices about level as their number changes: 4 voices are
    // scaled by 0.5 each.
    const float voiceGain = 1.0f / std::sqrt(static_cast<float>(voices));
    const float mix = std::isnan(s.mix) ? 1.0f : std::clamp(s.mix, 0.0f, 1.0f);
    // Square roots make the blend equal in power: a mix of 0.25 gives wet 0.5 and dry 0.866. A NaN
    // mix counts as fully wet.
    const float wetGain = std::sqrt(mix);
    const float dryGain = std::sqrt(1.0f - mix);

    // Compared once per block, so a new voice count or mode takes effect before any voice reads.
    if (s.numVoices != s.appliedNumVoices || s.mode != s.appliedMode)
        s.setVoicePhases();

    ScratchArena& arena = context.getRenderArena();
    // Gives the arena memory back on every way out, including the early returns below.
    ScopedArenaMark mark(arena);
    float* dry = nullptr;
    // The buffers are overwritten in place, so the input must be saved first. A fully wet mix
    // needs no copy. If the arena is exhausted the buffers have not been touched yet, so the input
    // passes through.
    if (dryGain > 0.0f)
    {
        dry = static_cast<float*>(arena.allocate(count * frames * sizeof(float)));
        if (dry == nullptr)
            return;
        for (std::size_t c = 0; c < count; ++c)
            std::copy(buffers[c], buffers[c] + frames, dry + c * frames);
    }
    for (std::size_t c = 0; c < count; ++c)
    {
        // One-pole coefficients from a cutoff in hertz: 20 Hz at 48000 Hz gives exp(-0.00262),
        // about 0.9974. Taken once per block, so these two cutoffs don't glide.
        s.toneFilters[c].coefficient = static_cast<float>(std::exp(-twoPi * s.tone / rate));
        s.crossoverFilters[c].coefficient = static_cast<float>(std::exp(-twoPi * s.crossover / rate));
    }
    auto* scratch = static_cast<float*>(arena.allocate(3 * chunkFrames * sizeof(float)));
    if (scratch == nullptr)
        return;
    // Serves twice in a piece: first for the feedback loop, then, once that is in the line, for
    // the voices' reads.
    float* loop = scratch;
    float* low = scratch + chunkFrames;
    float* high = scratch + 2 * chunkFrames;
    const double millisecond = rate * 0.001;

    unsigned pos = 0;
    while (pos < frames)
    {
        const std::uint32_t n0 = std::min<std::uint32_t>(frames - pos, chunkFrames);
        // The centre lies one millisecond above the amplitude, so a voice at the bottom of its
        // sweep still has that much delay.
        const double ampStart = amplitude(s.depthCurrent, s.speedCurrent, rate);
        const double centreStart = ampStart + millisecond;
        // Covers a fixed share of the remaining distance, so the value approaches its target ever
        // more slowly. At 48000 Hz the glide is 14400 frames, and 64 frames close 0.44 percent of
        // the gap.
        auto speedAfter = [&](std::uint32_t n)
        { return s.speedCurrent + (s.speed - s.speedCurrent) * static_cast<float>(n) / s.speedGlideFrames; };
        auto depthAfter = [&](std::uint32_t n)
        { return s.depthCurrent + (s.depth - s.depthCurrent) * static_cast<float>(n) / s.depthGlideFrames; };
        const double centreEnd0 = amplitude(depthAfter(n0), speedAfter(n0), rate) + millisecond;
        // The loop reads at the centre delay before this piece is written, so a piece must be
        // shorter than that delay. At 48000 Hz, 1 cent and 1 Hz the centre is about 52.4 frames,
        // so n becomes 51 instead of 64. The lower bound of 1 keeps the outer loop moving.
        const double tap = std::trunc(std::min(centreStart, centreEnd0)) - 1.0;
        const auto n = static_cast<std::uint32_t>(std::clamp(tap, 1.0, static_cast<double>(n0)));
        // Worked out again because n may be shorter than the n0 tried above.
        const double ampEnd = amplitude(depthAfter(n), speedAfter(n), rate);
        const double centreEnd = ampEnd + millisecond;

        for (std::size_t c = 0; c < count; ++c)
        {
            float* out = buffers[c] + pos;
            DelayLine& line = *s.delayLines[c];
            State::List<std::shared_ptr<LFOHelper>>& slots = s.lfos[c];
            for (std::int32_t j = 0; j < voices; ++j)
            {
                LFOHelper& lfo = *slots[static_cast<std::size_t>(j)];
                lfo.frequency = s.speedCurrent;
                lfo.increment = phaseIncrementScaled(s.speedCurrent, lfo.sampleRate);
            }
            std::copy(out, out + n, high);
            std::copy(out, out + n, low);
            // Filtering low first and subtracting it from the input makes the two bands add up to
            // the input exactly, apart from rounding.
            s.crossoverFilters[c].processLowPass(low, n);
            for (std::uint32_t i = 0; i < n; ++i)
                high[i] -= low[i];
            // The feedback tap uses whole-frame delays at both ends, while the voices below read
            // at fractional ones.
            line.read(loop, std::floor(centreStart), std::floor(centreEnd), n);
            for (std::uint32_t i = 0; i < n; ++i)
                loop[i] = loop[i] * -g + high[i];
            s.toneFilters[c].processLowPass(loop, n);
            // Must precede the voice reads: a voice delay can fall to one millisecond, 48 frames
            // at 48000 Hz, which is less than a full piece and so reaches into these frames.
            line.write(loop, n);
            for (std::uint32_t i = 0; i < n; ++i)
                out[i] = g * loop[i] + s.lowGain * low[i];
            for (std::int32_t j = 0; j < voices; ++j)
            {
                LFOHelper& lfo = *slots[static_cast<std::size_t>(j)];
                const float w0 = lfo.valueAt(lfo.phase + lfo.phaseOffset);
                lfo.phase += n * lfo.increment;
                const float w1 = lfo.valueAt(lfo.phase + lfo.phaseOffset);
                // The LFO is sampled at both ends of the piece and paired with the amplitude and
                // centre of the same end. With an amplitude of 110 and a centre of 158 frames, a
                // swing from -1 to 1 spans 48 to 268 frames.
                line.read(loop, w0 * ampStart + centreStart, w1 * ampEnd + centreEnd, n);
                for (std::uint32_t i = 0; i < n; ++i)
                    out[i] += loop[i] * voiceGain;
            }
            // Comes after the last voice, so that the loop, the write and the voices work from one
            // line position.
            line.advance(n);
        }
        pos += n;
        // Moved on only after all channels are done, so they share the same start and end values.
        s.speedCurrent = speedAfter(n);
        s.depthCurrent = depthAfter(n);
    }

    // Without a dry copy the wet gain is 1, so the step can be skipped.
    if (dry != nullptr)
        for (std::size_t c = 0; c < count; ++c)
        {
            const float* d = dry + c * frames;
            for (unsigned i = 0; i < frames; ++i)
                buffers[c][i] = buffers[c][i] * wetGain + d[i] * dryGain;
        }
    // Applies to the finished mix, dry part included: -6 dB multiplies by about 0.501.
    if (s.trim != 0.0f)
    {
        const float gain = std::pow(10.0f, s.trim * 0.05f);
        for (std::size_t c = 0; c < count; ++c)
            for (unsigned i = 0; i < frames; ++i)
                buffers[c][i] *= gain;
    }
}

void WhiteChorus::processSilent(RenderContext&, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    // Keeps the LFOs turning through silence, so the voices resume where the elapsed time puts
    // them. All slots move, not just those in use, and at the target speed; lines, filters and
    // glides stay put.
    for (std::size_t c = 0; c < std::min(s.lfos.size(), static_cast<std::size_t>(getChannelCount())); ++c)
        for (std::shared_ptr<LFOHelper>& slot : s.lfos[c])
            if (slot)
            {
                slot->frequency = s.speed;
                slot->increment = phaseIncrementScaled(s.speed, slot->sampleRate);
                slot->phase += frames * slot->increment;
            }
}

} // namespace zeq
