/*
 * Registers the granular player's parameters, builds its window curves and ties each parameter to
 * a field of the voice state. A change of value goes to that field and is followed by one of the
 * state's update methods, guarded where that method needs a loaded sample or a known rate. Notes
 * come in through setPitch, which turns key and sample rate into a transposition, and render
 * refreshes the playback region before each block. The ids are zero until the table is registered,
 * so they are read through granularTable, which registers first.
 */
#include "engine/oscillators/granular/GranularOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/granular/GrainPlayerParts.h"
#include "engine/oscillators/granular/GrainWindowNames.h"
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
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zeq
{

namespace
{

struct GranularTable
{
    unsigned direction = 0, speed = 0, grainSize = 0, grainSymmetry = 0, grainFade = 0, density = 0, jitter = 0,
             position = 0, positionVariation = 0, pitchVariation = 0, loopMode = 0, pitchCompMode = 0, window = 0;
    // Param0 .. Param12
    unsigned generic[13] = {};
};

// Constant initialisation means no start-up code can set the ids back to zero after an early
// registration has filled them.
constinit GranularTable granularParameters;

const GranularTable& granularTable()
{
    registerParameterTables();
    return granularParameters;
}

constexpr int windowEntries = 1 << GranularOscillator::windowTableBits;
// Hanning, Welch, Squared: the rising half of each window.
std::array<std::array<float, windowEntries>, 3> windowTables;

void fillWindowTables()
{
    for (int k = 0; k < windowEntries; ++k)
    {
        // x runs from 0 up to, but not including, 1. Half way, at k = 32768, x is 0.5 and the
        // three curves give 0.5, 0.75 and 0.25.
        const float x = static_cast<float>(k) / static_cast<float>(windowEntries);
        const double xd = x;
        windowTables[0][k] = static_cast<float>((1.0 - std::cos(M_PI * xd)) * 0.5);
        windowTables[1][k] = x * (2.0f - x);
        windowTables[2][k] = x * x;
    }
}

using S = GranularOscillatorState;

void registerGranularTable()
{
    fillWindowTables();
    ParameterRegistry& registry = ParameterRegistry::instance();
    GranularTable& t = granularParameters;

    t.direction = registerGrainFloat("Direction", "Direction", -1.0f, 1.0f, 1.0f, NoUnit, {});
    t.speed = registerGrainFloat("Speed", "Speed", 0.0f, 10.0f, 1.0f, NoUnit, grainCurve(1.0f, 0.0f, 10.0f));
    // The upper limit of 500 ms is the half second that the voice state sizes its grain storage
    // for (rate / 2 frames); raising it means raising that size and the ring as well.
    t.grainSize = registerGrainFloat("GrainSize", "Grain Size", 5.0f, 500.0f, 100.0f, Milliseconds,
                                     grainCurve(100.0f, 5.0f, 500.0f));
    t.grainSymmetry =
        registerGrainFloat("GrainSymmetry", "Grain Symmetry", 0.0f, 1.0f, 0.5f, NormalizedPercent, {});
    t.grainFade = registerGrainFloat("GrainFade", "Grain Fade", 0.0f, 1.0f, 1.0f, NormalizedPercent, {});
    // The range must stay above zero: updateTiming divides by the density and by its square root.
    t.density =
        registerGrainFloat("Density", "Density", 0.1f, 10.0f, 1.0f, NoUnit, grainLogMap(0.1f, 10.0f, 0.0));
    t.jitter = registerGrainFloat("Jitter", "Jitter", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.position = registerGrainFloat("Position", "Position", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.positionVariation =
        registerGrainFloat("PositionVariation", "Position Variation", 0.0f, 500.0f, 0.0f, Milliseconds, {});
    t.pitchVariation = registerGrainFloat("PitchVariation", "Pitch Variation", 0.0f, 1200.0f, 0.0f, Cents,
                                          grainCurve(100.0f, 0.0f, 1200.0f));
    // With 0 a voice plays the sample's own range; with 1 or 2 updateRegion switches to the range
    // of the sample's loop, if it has one.
    t.loopMode = registry.registerInt(grainListDescription(
        "LoopMode", "Loop Mode", 0, 0, {String("None"), String("Forward"), String("Forward-Backward")}));
    // The two names stand for the values 1 and 2 that updateTiming tests, so this list does not
    // start at 0 as the others do.
    t.pitchCompMode = registry.registerInt(grainListDescription("PitchCompMode", "Pitch Correction", 2, 1,
                                                                {String("Grain size"), String("Period")}));
    // The order of the names must match windowTable: 0 has no table, and 1 to 3 pick the curve at
    // index value - 1.
    t.window = registry.registerInt(grainListDescription("Window", "Window", 0, 0, grainWindowNames()));

    // The order is that of Param0 to Param12, not that of the registrations above: Param0 is
    // Direction, Param1 Grain Size, Param12 Window. Moving an entry changes which parameter a
    // generic id reaches. The array must not outgrow GranularTable::generic, which the copy fills.
    const unsigned order[13] = {t.direction,     t.grainSize, t.jitter,    t.position,      t.grainFade,
                                t.pitchCompMode, t.loopMode,  t.speed,     t.density,       t.pitchVariation,
                                t.positionVariation, t.grainSymmetry, t.window};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// False for a state without a player and for a player without a loaded sample. The setter's
// follow-up is then skipped and the value waits in its field until trigger applies speed and
// position.
bool hasLoadedSample(ElementState& s)
{
    GranularOscillator* p = grainPlayerOf<GranularOscillator>(s);
    SampleRef* r = p != nullptr ? p->getSampleRef() : nullptr;
    return r != nullptr && r->isLoaded();
}

// The follow-ups of the setters: what needs the sample, and what needs the voice's rate.
template <void (S::*update)()> constexpr auto withSample = &updateWhen<S, &hasLoadedSample, update>;
// These updates feed the engine, most of them with lengths in frames, so they wait for the voice
// to be prepared. A value set earlier is not lost: prepare applies the window, trigger the timing
// and the position variation.
template <void (S::*update)()>
constexpr auto whenPrepared = &updateWhen<S, &isPreparedGrainVoice<GranularOscillator>, update>;

} // namespace

ZEQ_PARAMETER_TABLE(GranularOscillator, &registerGranularTable);

void GranularOscillator::registerParameterTable()
{
    registerParameterTables();
}

const float* GranularOscillator::windowTable(int window) noexcept
{
    // Value 0 and values out of range share the null answer, so a caller has to handle null; only
    // 1 to 3 may reach the subtraction below.
    if (window < 1 || window > 3)
        return nullptr;
    return windowTables[static_cast<std::size_t>(window - 1)].data();
}

unsigned GranularOscillator::directionId() { return granularTable().direction; }
unsigned GranularOscillator::speedId() { return granularTable().speed; }
unsigned GranularOscillator::grainSizeId() { return granularTable().grainSize; }
unsigned GranularOscillator::grainSymmetryId() { return granularTable().grainSymmetry; }
unsigned GranularOscillator::grainFadeId() { return granularTable().grainFade; }
unsigned GranularOscillator::densityId() { return granularTable().density; }
unsigned GranularOscillator::jitterId() { return granularTable().jitter; }
unsigned GranularOscillator::positionId() { return granularTable().position; }
unsigned GranularOscillator::positionVariationId() { return granularTable().positionVariation; }
unsigned GranularOscillator::pitchVariationId() { return granularTable().pitchVariation; }
unsigned GranularOscillator::loopModeId() { return granularTable().loopMode; }
unsigned GranularOscillator::pitchCompModeId() { return granularTable().pitchCompMode; }
unsigned GranularOscillator::windowId() { return granularTable().window; }

GranularOscillator::GranularOscillator()
    : SampleCopyOscillator(String("GranularOscillator"), new GranularOscillatorState(nullptr),
                            new GranularOscillatorState(nullptr))
{
    followsSample = true;
    const GranularTable& t = granularTable();
    // The guard follows what each update reads. Speed and position need the sample's rate and
    // range; timing, window and position variation wait for a prepared voice. Pitch variation
    // needs neither, and updateLoopMode checks for the player itself, so these two are bound
    // without a guard.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldThen<float, &S::direction, withSample<&S::updateSpeed>>(*this, t.direction),
        bindStateFieldThen<float, &S::speed, withSample<&S::updateSpeed>>(*this, t.speed),
        bindStateFieldThen<float, &S::grainSize, whenPrepared<&S::updateTiming>>(*this, t.grainSize),
        bindStateFieldThen<float, &S::grainSymmetry, whenPrepared<&S::updateWindow>>(*this, t.grainSymmetry),
        bindStateFieldThen<float, &S::grainFade, whenPrepared<&S::updateWindow>>(*this, t.grainFade),
        bindStateFieldThen<float, &S::density, whenPrepared<&S::updateTiming>>(*this, t.density),
        bindStateFieldThen<float, &S::jitter, whenPrepared<&S::updateTiming>>(*this, t.jitter),
        bindStateFieldThen<float, &S::position, withSample<&S::updatePosition>>(*this, t.position),
        bindStateFieldThen<float, &S::positionVariation, whenPrepared<&S::updatePositionVariation>>(
            *this, t.positionVariation),
        bindStateFieldThen<float, &S::pitchVariation, &S::updatePitchVariation>(*this, t.pitchVariation)};
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldThen<int, &S::loopMode, &S::updateLoopMode>(*this, t.loopMode),
        bindStateFieldThen<int, &S::pitchCompMode, whenPrepared<&S::updateTiming>>(*this, t.pitchCompMode),
        bindStateFieldThen<int, &S::window, whenPrepared<&S::updateWindow>>(*this, t.window)};
    registerParameters(String("GranularOscillator"), &floats, nullptr, &ints, nullptr);
    setDisplayType(String("Granular"));
}

GranularOscillator::~GranularOscillator()
{
    releaseSampleCopy();
    emitDestroyed();
}

unsigned GranularOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, granularTable().generic);
}

// ----- XML ----------------------------------------------------------------------------------------

void GranularOscillator::writeAttributes(tinyxml2::XMLElement& node, int& xmlVersion)
{
    // The base call comes first, so the version set after it is the one the caller gets.
    SampleCopyOscillator::writeAttributes(node, xmlVersion);
    xmlVersion = 1;
}

// ----- the sample ---------------------------------------------------------------------------------

int GranularOscillator::voiceChannels() const
{
    // The output bus follows the sample's channels; the bus itself is replaced on the loading
    // thread while voices start, so it is not read here.
    return std::clamp(outputChannels(), 1, 8);
}

std::size_t GranularOscillator::getVoiceArenaBytes()
{
    // The block size is raised to 1 just as the state's prepare does, so the reserve matches what
    // a voice takes. At least two channels are counted even for a mono player, which leaves a mono
    // voice with spare room.
    return SampleCopyOscillator::getVoiceArenaBytes() +
           GranularOscillatorState::storageBytes(preparedSampleRate(*this), std::max(1, getBlockSize()),
                                                 std::max(2, voiceChannels()));
}

// ----- voices -------------------------------------------------------------------------------------

void GranularOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<GranularOscillatorState&>(base);
    // Key 60 plays the sample untransposed, apart from the tuning: key 72 gives 12 semitones. The
    // clamp to four octaves either way keeps the ratio between 1/16 and 16, which the ring size of
    // the voice is based on.
    const float semitones = voiceKey(*this, state, pitch) - 60.0f + tuningSemitones(context.getTuningReference());
    state.pitchSemitones = std::clamp(semitones, -48.0f, 48.0f);
    // The sample's rate expressed as a pitch: a 44100 Hz sample on a 48000 Hz engine gives 12 x
    // log2(0.91875), about -1.47 semitones, which offsets the faster playback.
    state.rateSemitones = static_cast<float>(12.0 * std::log2(static_cast<double>(getSourceRate()) / state.rate));
    // Both flags have to be set before updateTiming, which ignores pitch and rate until they are
    // known.
    state.pitchKnown = state.rateKnown = true;
    // The sum is clamped again, since pitch and rate together can pass the limit that the pitch
    // alone keeps. The engine takes cents, hence the factor of 100.
    state.engine.setTranspose(std::clamp(state.pitchSemitones + state.rateSemitones, -48.0f, 48.0f) * 100.0);
    state.updateTiming();
}

unsigned GranularOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<GranularOscillatorState&>(base);
    // The region is read anew for each block, so a changed start, end or loop of the sample takes
    // effect in voices that already play.
    state.updateRegion();
    return renderGrainVoice(*this, context, state, frames, outputs,
                            [&](float** rows) { state.engine.render(rows, static_cast<int>(frames)); });
}

} // namespace zeq
