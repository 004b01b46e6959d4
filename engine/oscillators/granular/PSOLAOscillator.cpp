/*
 * Turns a sample path into an interleaved copy, pitch marks and voicing flags, and plays them
 * through one grain engine per voice. The constructor ties registered parameter ids to fields of
 * the voice state, so a parameter change reaches the state and then its engine. Loading prepares
 * the new data without locks, then swaps it in under the voice lock and the sample lock with this
 * oscillator's voices stopped. For a note, triggerState and setPitch set the engine up and render
 * pulls audio from it.
 */
#include "engine/oscillators/granular/PSOLAOscillator.h"

#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/granular/GrainPlayerParts.h"
#include "engine/oscillators/granular/PsolaAnalysis.h"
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

#include <algorithm>
#include <cmath>
#include <vector>

namespace zeq
{

namespace
{

struct PsolaTable
{
    unsigned direction = 0, position = 0, speed = 0, timbre = 0, timbreVariation = 0, pulse = 0,
             unvoicedJitter = 0, unvoicedPositionVariation = 0, loopMode = 0;
    // Param0 .. Param8
    unsigned generic[9] = {};
};

// Constant initialisation puts the zeros in place before any dynamic initialiser runs, so a
// registration during static start-up cannot have its ids overwritten later.
constinit PsolaTable psolaParameters;

// The table is read only after registerParameterTables has been called, so an id getter can be
// used before the first oscillator is made.
const PsolaTable& psolaTable()
{
    registerParameterTables();
    return psolaParameters;
}

using S = PSOLAOscillatorState;

// The three numbers after the names are minimum, maximum and default. The defaults equal the
// initial values of the fields in PSOLAOscillatorState, for instance 1 for speed and 4 ms for the
// position variation; change both together, or a new state and its parameter would disagree.
void registerPsolaTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    PsolaTable& t = psolaParameters;

    t.direction = registerGrainFloat("Direction", "Direction", -1.0f, 1.0f, 1.0f, NoUnit, {});
    t.position = registerGrainFloat("Position", "Position", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.speed = registerGrainFloat("Speed", "Speed", 0.0f, 10.0f, 1.0f, NoUnit, grainCurve(1.0f, 0.0f, 10.0f));
    t.timbre = registerGrainFloat("Timbre", "Timbre", -1200.0f, 1200.0f, 0.0f, Cents, {});
    t.timbreVariation = registerGrainFloat("TimbreVariation", "TimbreVar", 0.0f, 1200.0f, 0.0f, Cents,
                                           grainCurve(100.0f, 0.0f, 1200.0f));
    t.pulse = registerGrainFloat("Pulse", "Pulse", 0.0f, 1.0f, 0.0f, NoUnit, {});
    t.unvoicedJitter =
        registerGrainFloat("UnvoicedJitter", "Jitter", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.unvoicedPositionVariation =
        registerGrainFloat("UnvoicedPositionVariation", "Pos. Var.", 0.0f, 50.0f, 4.0f, Milliseconds, {});
    // Shown as a list, without a display name of its own.
    t.loopMode = registry.registerInt(namedValuesDescription("LoopMode", 0, {"One Shot", "Forward", "Forward-BackWard"}));

    // The generic order is not the registration order: Param1 is the direction, Param3 the timbre
    // variation and Param4 the timbre. Moving an entry changes what a generic id addresses. The
    // ids must have been assigned above before they are gathered here.
    const unsigned order[9] = {t.position, t.direction,      t.speed,
                               t.timbreVariation, t.timbre,  t.pulse,
                               t.unvoicedJitter,  t.unvoicedPositionVariation, t.loopMode};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// Guards setters that need a sample. When it fails, only the push to the engine is skipped;
// trigger reads the stored field when the next note starts.
bool hasReference(ElementState& s)
{
    PSOLAOscillator* p = grainPlayerOf<PSOLAOscillator>(s);
    return p != nullptr && p->getSampleRef() != nullptr;
}

bool isPreparedWithReference(ElementState& s)
{
    return hasReference(s) && isPreparedGrainVoice<PSOLAOscillator>(s);
}

// The follow-ups of the setters: what needs the sample, and what needs the voice's rate too.
template <void (S::*update)()> constexpr auto withSample = &updateWhen<S, &hasReference, update>;
// The position variation is kept in milliseconds and turned into frames with the voice's rate, so
// its update has to wait for a prepared voice.
template <void (S::*update)()>
constexpr auto whenPrepared = &updateWhen<S, &isPreparedGrainVoice<PSOLAOscillator>, update>;

} // namespace

ZEQ_PARAMETER_TABLE(PSOLAOscillator, &registerPsolaTable);

unsigned PSOLAOscillator::directionId() { return psolaTable().direction; }
unsigned PSOLAOscillator::positionId() { return psolaTable().position; }
unsigned PSOLAOscillator::speedId() { return psolaTable().speed; }
unsigned PSOLAOscillator::timbreId() { return psolaTable().timbre; }
unsigned PSOLAOscillator::timbreVariationId() { return psolaTable().timbreVariation; }
unsigned PSOLAOscillator::pulseId() { return psolaTable().pulse; }
unsigned PSOLAOscillator::unvoicedJitterId() { return psolaTable().unvoicedJitter; }
unsigned PSOLAOscillator::unvoicedPositionVariationId() { return psolaTable().unvoicedPositionVariation; }
unsigned PSOLAOscillator::loopModeId() { return psolaTable().loopMode; }

PSOLAOscillator::PSOLAOscillator()
    : SampleBasedOscillator(String("PSOLAOscillator"), new PSOLAOscillatorState(nullptr),
                            new PSOLAOscillatorState(nullptr))
{
    const PsolaTable& t = psolaTable();
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldThen<float, &S::direction, withSample<&S::updateSpeed>>(*this, t.direction),
        bindStateFieldThen<float, &S::position, &updateWhen<S, &isPreparedWithReference, &S::updatePosition>>(
            *this, t.position),
        bindStateFieldThen<float, &S::speed, withSample<&S::updateSpeed>>(*this, t.speed),
        bindStateFieldThen<float, &S::timbre, &S::updateTimbre>(*this, t.timbre),
        bindStateFieldThen<float, &S::timbreVariation, &S::updateTimbreVariation>(*this, t.timbreVariation),
        bindStateFieldThen<float, &S::pulse, withSample<&S::updatePulse>>(*this, t.pulse),
        bindStateFieldThen<float, &S::unvoicedJitter, withSample<&S::updateJitter>>(*this, t.unvoicedJitter),
        bindStateFieldThen<float, &S::positionVariation, whenPrepared<&S::updatePositionVariation>>(
            *this, t.unvoicedPositionVariation)};
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldThen<int, &S::loopMode, &S::updateLoopMode>(*this, t.loopMode)};
    registerParameters(String("PSOLAOscillator"), &floats, nullptr, &ints, nullptr);
    setDisplayType(String("Pitch Granular"));
}

// Voices hold raw pointers into the copy and the marks from their trigger, so they are stopped
// before the copy is freed. The signal goes out once both locks are released.
PSOLAOscillator::~PSOLAOscillator()
{
    {
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        stopOwnVoices();
        if (SampleRef* old = installSampleRef(nullptr, false))
            releaseSample(old, sampleInMemory);
        sampleCopy.clear();
    }
    emitDestroyed();
}

unsigned PSOLAOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, psolaTable().generic);
}

// Marks are in seconds and ascending, so the distance from a mark to the next but one covers two
// neighbouring periods. Marks at 0, 0.010, 0.021 and 0.030 give spans of 0.021 and 0.020, and
// 0.021 is returned. Comparing i + 2 with the size, instead of i with size - 2, keeps the unsigned
// arithmetic from wrapping when there is a single mark.
double PSOLAOscillator::longestTwoPeriodSpan() const
{
    if (marks.empty())
        return 0.1;
    double span = 0.0;
    for (std::size_t i = 0; i + 2 < marks.size(); ++i)
        span = std::max(span, marks[i + 2] - marks[i]);
    return span;
}

double PSOLAOscillator::longestTwoPeriodSpanMs() const
{
    if (marks.empty())
        return 100.0;
    return 1000.0 * longestTwoPeriodSpan();
}

int PSOLAOscillator::voiceChannels() const
{
    // The output bus follows the sample's channels; the bus itself is replaced on the loading
    // thread while voices start, so it is not read here.
    return std::clamp(outputChannels(), 1, 8);
}

// Must report no less than PSOLAOscillatorState::prepare takes from the arena. Room for two
// channels is counted even for a mono sample, which errs on the large side.
std::size_t PSOLAOscillator::getVoiceArenaBytes()
{
    return SampleBasedOscillator::getVoiceArenaBytes() +
           PSOLAOscillatorState::storageBytes(longestTwoPeriodSpan(), preparedSampleRate(*this),
                                              std::max(1, getBlockSize()), std::max(2, voiceChannels()));
}

void PSOLAOscillator::loadSample(const String& path)
{
    // Compared before setSamplePath replaces the old value, so loading the same path again sends
    // no parameter change.
    const bool same = path == getSamplePath();
    unloadSample(false);
    setSamplePath(path);
    if (!same)
        notifyParameterChanged(samplePathId(), true);
    if (path.isEmpty() || isPurged())
        return;
    {
        // The copy and the marks are made off every lock (the analysis may take a while); the
        // voice lock, then the sample lock, guard only the hand-over.
        SampleRef* reference = acquireSampleFor(Path(path), sampleInMemory);
        MemorySample* memory = reference != nullptr && reference->isLoaded() ? reference->getMemorySample() : nullptr;
        if (memory != nullptr)
        {
            // Marks first, off the voices' data: the analysis may take a while.
            const std::uint32_t frames = memory->info.frames;
            const std::uint32_t channels = memory->info.channels;
            // Widened before the multiplication, since the product can pass 32 bits: 600 million
            // frames of 8 channels are 4.8 billion values.
            std::vector<float> copy(static_cast<std::size_t>(frames) * channels);
            if (!copy.empty())
                memory->getFrames(0, copy.data(), frames);
            const float rate = memory->info.sampleRate;
            PsolaAnalysis analysis;
            const Path markerPath(PsolaAnalysis::markerPathFor(path));
            // readMarkerFile returns true once the file could be opened; a damaged one leaves the
            // analysis empty, and isUsable then turns it down.
            bool fromFile = analysis.readMarkerFile(markerPath) && analysis.isUsable();
            if (!fromFile)
            {
                analysis.analyse(copy.data(), static_cast<int>(channels), frames, rate, 40.0, 0.7, nullptr);
                // The result of the write is not needed: the marks in memory are used either way,
                // and without a file the next load analyses again.
                if (markerPath.parent().info().isWritable)
                    analysis.writeMarkerFile(markerPath);
            }
            std::vector<double> newMarks;
            std::vector<float> newVoicing;
            analysis.copyMarks(newMarks);
            analysis.copyVoicing(newVoicing);

            // Same lock order as in the destructor and unloadSample; taking the two the other way
            // round somewhere could deadlock.
            ScopedCriticalSection voices(getVoiceLock());
            ScopedCriticalSection guard(getSampleLock());
            stopOwnVoices();
            installSampleRef(reference, false);
            // Swapping only exchanges buffers, so the locks are held briefly. The old contents end
            // up in locals declared before the locks, which are destroyed after the locks are
            // released, so no large block is freed while a voice waits.
            sampleCopy.swap(copy);
            marks.swap(newMarks);
            voicing.swap(newVoicing);
            copyFrames = static_cast<int>(frames);
            copyChannels = static_cast<int>(channels);
            renderChannels.store(std::max(1, copyChannels), std::memory_order_release);
            // The rate must stay above 0: setPitch takes its logarithm, and updateSpeed multiplies
            // by it.
            sourceRate = rate > 0.0f ? rate : 44100.0f;
            analysed = !fromFile;
        }
        else
        {
            ScopedCriticalSection voices(getVoiceLock());
            ScopedCriticalSection guard(getSampleLock());
            stopOwnVoices();
            // A reference that failed to load is installed as well, so that a later unload or the
            // destructor releases it.
            installSampleRef(reference, false);
            if (reference != nullptr)
                reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path),
                                      String("Sample Not Found")));
        }
        sampleChanged.emit(this, reference);
    }
    refreshOwnBus();
    // The voices' states made ahead are sized for the sample's channels and marks: made again.
    if (Keygroup* keygroup = getKeygroup())
        keygroup->voiceTreeChangedBelow();
}

// Returns without a signal when no sample is held, even if notify is set.
void PSOLAOscillator::unloadSample(bool notify)
{
    {
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        if (getSampleRef() == nullptr)
            return;
        stopOwnVoices();
        if (SampleRef* old = installSampleRef(nullptr, false))
            releaseSample(old, sampleInMemory);
        sampleCopy.clear();
        copyFrames = copyChannels = 0;
        renderChannels.store(1, std::memory_order_release);
    }
    if (notify)
    {
        sampleChanged.emit(this, nullptr);
        if (Keygroup* keygroup = getKeygroup())
            keygroup->voiceTreeChangedBelow();
    }
}

void PSOLAOscillator::triggerState(OscillatorState& state, RenderContext& context)
{
    SampleBasedOscillator::triggerState(state, context);
    setPitch(state, context, state.noteNumber + state.pitch);
}

// Gives the engine a transpose in cents relative to key 60. The factor 17.31234 is 12 / ln 2,
// which turns a natural logarithm into semitones; the logarithm covers both the tuning reference
// and the ratio of sample rate to voice rate. With a reference of 440, a 44.1 kHz sample, a 48 kHz
// voice and a voiceKey of 72, logTerm is about -1.467 and the result is 100 x (-1.467 + 12), about
// 1053 cents.
void PSOLAOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<PSOLAOscillatorState&>(base);
    const float logTerm =
        std::log(context.getTuningReference() / 440.0f * sourceRate / state.rate) * 17.31234f;
    const double cents = 100.0 * (static_cast<double>(logTerm) + (voiceKey(*this, state, pitch) - 60.0f));
    state.engine.setPeriodTranspose(cents);
}

// The cast relies on the constructor, which hands PSOLAOscillatorState objects to the base class.
// The lambda captures locals by reference, so it must not be kept beyond this call.
unsigned PSOLAOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<PSOLAOscillatorState&>(base);
    return renderGrainVoice(*this, context, state, frames, outputs,
                            [&](float** rows)
                            { state.engine.renderPitchSynchronous(rows, static_cast<int>(frames)); });
}

} // namespace zeq
