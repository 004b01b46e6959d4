/*
 * Puts the multi-grain engine behind an oscillator of the synth. Registration fills one
 * process-wide table of parameter ids, and the constructor binds those ids to fields of the voice
 * state, each with the update that carries a new value on to the engine. For a note, triggerState
 * starts the streams, setPitch turns the key and the sample rates into semitones, and render
 * refreshes the region, runs the engine for a block and publishes the read positions of the
 * monitored voice. Ids are read through multiGrainTable(), which makes sure registration has
 * happened first. The display reads the positions through relaxed atomics, so it takes no lock
 * against the rendering thread.
 */
#include "engine/oscillators/granular/MultiGrainOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/granular/GrainPlayerParts.h"
#include "engine/oscillators/granular/GrainWindowNames.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SamplePool.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/VoiceContext.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zeq
{

namespace
{

// All ids are 0 until registerMultiGrainTable has run. The generic array repeats the named ids in
// the numbering of the ParamN names, so it can only be filled after them.
struct MultiGrainTable
{
    unsigned direction = 0, speed = 0, position = 0, grainSize = 0, grainSymmetry = 0, grainFade = 0,
             positionVariation = 0, numVoices = 0, positionSpread = 0, density = 0, jitter = 0,
             durationVariation = 0, detune = 0, window = 0, loopMode = 0, reverse = 0, timeSpread = 0,
             pitchVariation = 0, pitchCompMode = 0;
    // Param0 .. Param18
    unsigned generic[19] = {};
};

// constinit guarantees that the zeros are in place before any dynamic initialisation. A
// registration that runs early, from another static initialiser, therefore cannot have its ids
// overwritten later.
constinit MultiGrainTable multiGrainParameters;

// The way to read the table: registration is requested before the reference is handed out, so a
// caller never depends on the start-up order. Reading multiGrainParameters directly could yield
// ids that are still 0.
const MultiGrainTable& multiGrainTable()
{
    registerParameterTables();
    return multiGrainParameters;
}

using S = MultiGrainOscillatorState;

// The display option of the two position spans in milliseconds.
constexpr std::int32_t logarithmicMilliseconds = 7;

// Writes to multiGrainParameters itself rather than through multiGrainTable(), which would ask for
// registration again from inside registration.
void registerMultiGrainTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    MultiGrainTable& t = multiGrainParameters;

    t.direction = registerGrainFloat("Direction", "Direction", -1.0f, 1.0f, 1.0f, NoUnit, {});
    t.speed = registerGrainFloat("Speed", "Speed", 0.0f, 10.0f, 1.0f, NoUnit, grainCurve(1.0f, 0.0f, 10.0f));
    t.position = registerGrainFloat("Position", "Position", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.grainSize = registerGrainFloat("GrainSize", "Grain Size", 5.0f, 500.0f, 100.0f, Milliseconds,
                                     grainCurve(100.0f, 5.0f, 500.0f));
    t.grainSymmetry =
        registerGrainFloat("GrainSymmetry", "Grain Symmetry", 0.0f, 1.0f, 0.5f, NormalizedPercent, {});
    t.grainFade = registerGrainFloat("GrainFade", "Grain Fade", 0.0f, 1.0f, 1.0f, NormalizedPercent, {});
    t.positionVariation =
        registerGrainFloat("PositionVariation", "Position Variation", 0.0f, 500.0f, 0.0f, Milliseconds,
                           grainLogMap(0.0f, 500.0f, 1.0), logarithmicMilliseconds);
    {
        ParameterDescription<int> d(String("NumVoices"), 1, ParameterRange<int>{1, 8});
        d.displayName = String("Num Voices");
        t.numVoices = registry.registerInt(d);
    }
    t.positionSpread =
        registerGrainFloat("PositionSpread", "Position Spread", 0.0f, 10000.0f, 0.0f, Milliseconds,
                           grainLogMap(0.0f, 10000.0f, 1.0), logarithmicMilliseconds);
    // Density starts at 0.1 and passes 0.0 as the last argument of its logarithmic map. The two
    // position spans start at 0, where a plain logarithm has no value, and pass 1.0 there.
    t.density =
        registerGrainFloat("Density", "Density", 0.1f, 10.0f, 1.0f, NoUnit, grainLogMap(0.1f, 10.0f, 0.0));
    t.jitter = registerGrainFloat("Jitter", "Jitter", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.durationVariation = registerGrainFloat("DurationVariation", "Duration Variation", 0.0f, 1.0f, 0.0f,
                                             NormalizedPercent, {});
    t.detune = registerGrainFloat("Detune", "Detune", 0.0f, 50.0f, 0.0f, Cents, {});
    t.window = registry.registerInt(grainListDescription("Window", "Window", 0, 0, grainWindowNames()));
    t.loopMode = registry.registerInt(grainListDescription(
        "LoopMode", "Loop Mode", 0, 0, {String("None"), String("Forward"), String("Forward-Backward")}));
    {
        ParameterDescription<bool> d(String("Reverse"), false);
        d.displayName = String("Reverse");
        t.reverse = registry.registerBool(d);
    }
    t.timeSpread = registerGrainFloat("TimeSpread", "Time Spread", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.pitchVariation = registerGrainFloat("PitchVariation", "Pitch Variation", 0.0f, 1200.0f, 0.0f, Cents,
                                          grainCurve(100.0f, 0.0f, 1200.0f));
    t.pitchCompMode = registry.registerInt(grainListDescription("PitchCompMode", "Pitch Correction", 2, 1,
                                                                {String("Grain size"), String("Period")}));

    // The generic ids of older documents, Param0 .. Param18.
    const unsigned order[19] = {t.numVoices,     t.detune,        t.density,        t.position,
                                t.jitter,        t.loopMode,      t.direction,      t.timeSpread,
                                t.durationVariation, t.positionSpread, t.grainFade, t.window,
                                t.speed,         t.grainSize,     t.pitchVariation, t.positionVariation,
                                t.grainSymmetry, t.reverse,       t.pitchCompMode};
    // The place in the list is the number in the generic name: Param0 is NumVoices, Param3 is
    // Position, Param12 is Speed and Param18 is PitchCompMode. Moving an entry would make older
    // documents set a different parameter, so the order has to stay as it is.
    std::copy(std::begin(order), std::end(order), t.generic);
}

// Names the recalculation a parameter needs, so that parameters feeding the same calculation can
// share one. None marks a value that is stored and triggers nothing.
enum class Update
{
    Speed,
    Position,
    Timing,
    Window,
    PositionVariation,
    Spread,
    Detune,
    LoopMode,
    Reverse,
    PitchVariation,
    None
};

// What a setter does after storing its value: nothing more in the element's own states, the
// named update in a voice.
template <Update u> void runUpdate(S& s)
{
    // Spread is handled ahead of the prototype check because appliedSpread has to be recorded in
    // the element's own states too; only the call to updateSpread is limited to voices.
    if constexpr (u == Update::Spread)
    {
        if (!s.prototype)
            s.updateSpread();
        // Recorded after updateSpread, so during that call appliedSpread still holds what was
        // there before the change.
        s.appliedSpread = s.spread;
        return;
    }
    if (s.prototype)
        return;
    switch (u)
    {
    case Update::Speed: s.updateSpeed(); break;
    case Update::Position: s.updatePosition(); break;
    case Update::Timing: s.updateTiming(); break;
    case Update::Window: s.updateWindow(); break;
    case Update::PositionVariation: s.updatePositionVariation(); break;
    case Update::Detune:
        // Detune goes through the full pitch update, reusing the last semitones and rate. Before a
        // pitch is known there is nothing to reuse; the new detune is already stored in the state
        // by then.
        if (s.pitchKnown)
            s.updatePitch(s.pitchSemitones, s.rateSemitones);
        break;
    case Update::LoopMode: s.updateLoopMode(); break;
    case Update::Reverse: s.updateReverse(); break;
    case Update::PitchVariation: s.updatePitchVariation(); break;
    default: break;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(MultiGrainOscillator, &registerMultiGrainTable);

// These id getters go through multiGrainTable(), so they can be called before any oscillator has
// been constructed.
unsigned MultiGrainOscillator::directionId() { return multiGrainTable().direction; }
unsigned MultiGrainOscillator::speedId() { return multiGrainTable().speed; }
unsigned MultiGrainOscillator::positionId() { return multiGrainTable().position; }
unsigned MultiGrainOscillator::grainSizeId() { return multiGrainTable().grainSize; }
unsigned MultiGrainOscillator::grainSymmetryId() { return multiGrainTable().grainSymmetry; }
unsigned MultiGrainOscillator::grainFadeId() { return multiGrainTable().grainFade; }
unsigned MultiGrainOscillator::positionVariationId() { return multiGrainTable().positionVariation; }
unsigned MultiGrainOscillator::numVoicesId() { return multiGrainTable().numVoices; }
unsigned MultiGrainOscillator::positionSpreadId() { return multiGrainTable().positionSpread; }
unsigned MultiGrainOscillator::densityId() { return multiGrainTable().density; }
unsigned MultiGrainOscillator::jitterId() { return multiGrainTable().jitter; }
unsigned MultiGrainOscillator::durationVariationId() { return multiGrainTable().durationVariation; }
unsigned MultiGrainOscillator::detuneId() { return multiGrainTable().detune; }
unsigned MultiGrainOscillator::windowId() { return multiGrainTable().window; }
unsigned MultiGrainOscillator::loopModeId() { return multiGrainTable().loopMode; }
unsigned MultiGrainOscillator::reverseId() { return multiGrainTable().reverse; }
unsigned MultiGrainOscillator::timeSpreadId() { return multiGrainTable().timeSpread; }
unsigned MultiGrainOscillator::pitchVariationId() { return multiGrainTable().pitchVariation; }
unsigned MultiGrainOscillator::pitchCompModeId() { return multiGrainTable().pitchCompMode; }

// Spreads n voices evenly and symmetrically over -1 .. 1, in pairs of opposite sign that move
// outwards, so the factors add up to zero. With n = 5 the voices get 0, 0.5, -0.5, 1, -1; with n =
// 4 they get 0.5, -0.5, 1, -1, with none in the centre.
double MultiGrainOscillator::spreadFactor(int i, int n) noexcept
{
    // A single voice stays in the centre, and an index outside 0 .. n - 1 gets 0 as well.
    // Returning here also keeps the divisors below from being zero.
    if (n <= 1 || i < 0 || i >= n)
        return 0.0;
    if (n % 2 == 1)
    {
        if (i == 0)
            return 0.0;
        // The inner divisions are meant to be whole-number ones: (i - 1) / 2 gives voices 1 and 2
        // the same step, then 3 and 4. The cast makes only the outer division fractional; for i =
        // 3, n = 5 this is (1 + 1) / 2 = 1.
        const double s = static_cast<double>((i - 1) / 2 + 1) / ((n - 1) / 2);
        return i % 2 == 1 ? s : -s;
    }
    const double s = static_cast<double>(i / 2 + 1) / (n / 2);
    // Without a centre voice the pairs begin at index 0, so here the even indices take the
    // positive side, whereas with an odd count the odd ones do.
    return i % 2 == 0 ? s : -s;
}

const std::array<const float*, 4>& MultiGrainOscillator::windowTables()
{
    // The granular player's rising half-windows, filled once while the parameter tables register.
    registerParameterTables();
    // Built on the first call, which C++ makes safe between threads, and returned by reference
    // afterwards. Entry 0 is null, so whoever uses the array has to handle an index that has no
    // table.
    static const std::array<const float*, 4> tables{nullptr, GranularOscillator::windowTable(1),
                                                    GranularOscillator::windowTable(2),
                                                    GranularOscillator::windowTable(3)};
    return tables;
}

MultiGrainOscillator::MultiGrainOscillator()
    : SampleCopyOscillator(String("MultiGrainOscillator"), new MultiGrainOscillatorState(nullptr),
                            new MultiGrainOscillatorState(nullptr))
{
    followsSample = true;
    // The result is not needed here; the call builds the static array now, so that a later call
    // finds it ready.
    windowTables();
    const MultiGrainTable& t = multiGrainTable();
    // Each line ties a field to its id and its follow-up. Direction and Speed share one update, as
    // do the fields that shape timing and those that shape the window, so changing any one of a
    // group recalculates from all the stored values.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldThen<float, &S::direction, &runUpdate<Update::Speed>>(*this, t.direction),
        bindStateFieldThen<float, &S::speed, &runUpdate<Update::Speed>>(*this, t.speed),
        bindStateFieldThen<float, &S::position, &runUpdate<Update::Position>>(*this, t.position),
        bindStateFieldThen<float, &S::grainSize, &runUpdate<Update::Timing>>(*this, t.grainSize),
        bindStateFieldThen<float, &S::grainSymmetry, &runUpdate<Update::Window>>(*this, t.grainSymmetry),
        bindStateFieldThen<float, &S::grainFade, &runUpdate<Update::Window>>(*this, t.grainFade),
        bindStateFieldThen<float, &S::positionVariation, &runUpdate<Update::PositionVariation>>(
            *this, t.positionVariation),
        bindStateFieldThen<float, &S::spread, &runUpdate<Update::Spread>>(*this, t.positionSpread),
        bindStateFieldThen<float, &S::density, &runUpdate<Update::Timing>>(*this, t.density),
        bindStateFieldThen<float, &S::jitter, &runUpdate<Update::Timing>>(*this, t.jitter),
        bindStateFieldThen<float, &S::durationVariation, &runUpdate<Update::Timing>>(*this,
                                                                                     t.durationVariation),
        bindStateFieldThen<float, &S::detune, &runUpdate<Update::Detune>>(*this, t.detune),
        bindStateFieldThen<float, &S::timeSpread, &runUpdate<Update::Timing>>(*this, t.timeSpread),
        bindStateFieldThen<float, &S::pitchVariation, &runUpdate<Update::PitchVariation>>(*this,
                                                                                          t.pitchVariation)};
    // NumVoices is the one binding with Update::None: setting it changes the stored number and
    // does not touch the engine at that moment.
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldThen<int, &S::numVoices, &runUpdate<Update::None>>(*this, t.numVoices),
        bindStateFieldThen<int, &S::window, &runUpdate<Update::Window>>(*this, t.window),
        bindStateFieldThen<int, &S::loopMode, &runUpdate<Update::LoopMode>>(*this, t.loopMode),
        bindStateFieldThen<int, &S::pitchCompMode, &runUpdate<Update::Timing>>(*this, t.pitchCompMode)};
    std::vector<ParameterInfo<bool>*> bools{
        bindStateFieldThen<bool, &S::reverse, &runUpdate<Update::Reverse>>(*this, t.reverse)};
    registerParameters(String("MultiGrainOscillator"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("Multi Granular"));
}

MultiGrainOscillator::~MultiGrainOscillator()
{
    // Done in this destructor's body, while the object is still a complete MultiGrainOscillator,
    // and before its destruction is announced.
    releaseSampleCopy();
    emitDestroyed();
}

unsigned MultiGrainOscillator::toParameterId(unsigned id) const
{
    // Translates a generic id by way of the table's list, so that Param12, for example, leads to
    // Speed.
    return mapGenericParameter(id, multiGrainTable().generic);
}

double MultiGrainOscillator::getDisplayPosition(int i) const noexcept
{
    // An index outside the array gives 0.0 instead of reading past it. Relaxed loads keep each
    // value whole, but two calls may return positions from different blocks.
    return i >= 0 && i < static_cast<int>(displayPositions.size())
               ? displayPositions[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)
               : 0.0;
}

// ----- XML ----------------------------------------------------------------------------------------

void MultiGrainOscillator::writeAttributes(tinyxml2::XMLElement& node, int& xmlVersion)
{
    SampleCopyOscillator::writeAttributes(node, xmlVersion);
    // Set after the base class has written its attributes, so this class's version replaces any
    // number the base left in xmlVersion.
    xmlVersion = version;
}

// ----- the sample ---------------------------------------------------------------------------------

std::size_t MultiGrainOscillator::getVoiceArenaBytes()
{
    // Adds the engine's storage to what the base class needs. The floors of one frame and two
    // channels keep the request usable before a block size is set and for a mono output. If the
    // arena turns out too small, the ring stays null and render returns 0.
    return SampleCopyOscillator::getVoiceArenaBytes() +
           MultiGrainOscillatorState::storageBytes(preparedSampleRate(*this), std::max(1, getBlockSize()),
                                                   std::max(2, outputChannels()));
}

// ----- voices -------------------------------------------------------------------------------------

void MultiGrainOscillator::triggerState(OscillatorState& base, RenderContext& context)
{
    SampleCopyOscillator::triggerState(base, context);
    auto& state = static_cast<MultiGrainOscillatorState&>(base);
    // Streams are started by index because -1 would address just the active ones, and the engine
    // keeps the active count apart from the requested one. An index beyond the allocated streams
    // does nothing.
    for (int i = 0; i < state.streamCount(); ++i)
        state.engine.startStream(i, true);
}

void MultiGrainOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<MultiGrainOscillatorState&>(base);
    // Key 60 plays the sample at its own pitch: key 72 with no tuning offset gives 12 semitones,
    // key 48 gives -12.
    const float semitones =
        voiceKey(*this, state, pitch) - 60.0f + tuningSemitones(context.getTuningReference());
    // Expresses the ratio of the sample rates in semitones, so a sample keeps its pitch at another
    // output rate. A 96000 Hz source at 48000 Hz gives 12; a 44100 Hz source at 48000 Hz gives
    // about -1.47.
    const float rate = static_cast<float>(
        12.0 * std::log2(static_cast<double>(getSourceRate()) / static_cast<double>(preparedSampleRate(*this))));
    // Only the musical part is limited, to four octaves each way or ratios from 1/16 to 16. The
    // rate correction is passed separately and stays outside the limit.
    state.updatePitch(std::clamp(semitones, -48.0f, 48.0f), rate);
}

unsigned MultiGrainOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames,
                                      float** outputs)
{
    auto& state = static_cast<MultiGrainOscillatorState&>(base);
    // Comes before the early return and before the engine runs, so a changed region already
    // applies to the grains of this block.
    state.updateRegion();
    // Without its ring (a voice arena too small for it) the engine could write nothing.
    if (getSampleRef() == nullptr || frames == 0 || !state.engineReady || state.engine.ring == nullptr)
        return 0;
    float* local[MultiGrainEngine::maxChannels] = {};
    // The engine writes all of its own channels, however many the output has, so both counts are
    // passed along to get enough rows. A null result means there is nowhere to write, and the
    // block ends with 0 frames.
    float** out =
        grainRenderRows(context, outputs, local, MultiGrainEngine::maxChannels, state.engine.channels,
                        std::clamp(outputChannels(), 1, MultiGrainEngine::maxChannels), frames);
    if (out == nullptr)
        return 0;
    state.engine.render(out, static_cast<int>(frames));
    if (VoiceContext* voice = context.getVoiceContext())
        if (voice->getId() == getMonitoredVoice())
        {
            // Limited to streams that the state counts and the engine has active after rendering.
            const int n = std::min(state.streamCount(), state.engine.active);
            for (int i = 0; i < n; ++i)
                displayPositions[static_cast<std::size_t>(i)].store(state.engine.getPosition(i),
                                                                    std::memory_order_relaxed);
            // Entries from n upwards keep their earlier values, so this count tells a reader how
            // many positions are current.
            displayCount.store(n, std::memory_order_relaxed);
            // Where a single position is wanted, stream 0 stands for the whole voice.
            setMonitoredPosition(state.engine.getPosition(0));
        }
    // The full block counts as written, even if no grain sounded in it; 0 is kept for the cases
    // where the engine did not run.
    return frames;
}

} // namespace zeq
