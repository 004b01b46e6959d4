#include "engine/oscillators/granular/GranularOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/StateBindings.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/granular/GrainWindowNames.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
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
        const float x = static_cast<float>(k) / static_cast<float>(windowEntries);
        const double xd = x;
        windowTables[0][k] = static_cast<float>((1.0 - std::cos(M_PI * xd)) * 0.5);
        windowTables[1][k] = x * (2.0f - x);
        windowTables[2][k] = x * x;
    }
}

using Mapper = boost::shared_ptr<ParameterMapper>;
using S = GranularOscillatorState;

ParameterDescription<int> listDescription(const char* name, const char* display, int defaultValue, int first,
                                          std::vector<String> texts)
{
    const int last = first + static_cast<int>(texts.size()) - 1;
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{first, last}, NoUnit,
                                namedValuesStyle);
    d.displayName = String(display);
    d.formatter = [texts, first](const ParameterOwner*, int v)
    {
        const int i = v - first;
        return i >= 0 && i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : String("");
    };
    return d;
}

void registerGranularTable()
{
    fillWindowTables();
    ParameterRegistry& registry = ParameterRegistry::instance();
    GranularTable& t = granularParameters;
    auto floatParameter = [&](const char* name, const char* display, float lo, float hi, float value,
                              ParameterUnit unit, Mapper mapper)
    {
        ParameterDescription<float> d(String(name), value, ParameterRange<float>{lo, hi}, unit, 0, mapper);
        d.displayName = String(display);
        return registry.registerFloat(d);
    };
    const auto curve = [](float middle, float lo, float hi)
    { return Mapper(new CurveMapper(0.5f, middle, ParameterRange<float>{lo, hi})); };

    t.direction = floatParameter("Direction", "Direction", -1.0f, 1.0f, 1.0f, NoUnit, {});
    t.speed = floatParameter("Speed", "Speed", 0.0f, 10.0f, 1.0f, NoUnit, curve(1.0f, 0.0f, 10.0f));
    t.grainSize = floatParameter("GrainSize", "Grain Size", 5.0f, 500.0f, 100.0f, Milliseconds,
                                 curve(100.0f, 5.0f, 500.0f));
    t.grainSymmetry = floatParameter("GrainSymmetry", "Grain Symmetry", 0.0f, 1.0f, 0.5f, NormalizedPercent, {});
    t.grainFade = floatParameter("GrainFade", "Grain Fade", 0.0f, 1.0f, 1.0f, NormalizedPercent, {});
    t.density = floatParameter("Density", "Density", 0.1f, 10.0f, 1.0f, NoUnit,
                               Mapper(new LogMapper(ParameterRange<float>{0.1f, 10.0f}, 0.0)));
    t.jitter = floatParameter("Jitter", "Jitter", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.position = floatParameter("Position", "Position", 0.0f, 1.0f, 0.0f, NormalizedPercent, {});
    t.positionVariation =
        floatParameter("PositionVariation", "Position Variation", 0.0f, 500.0f, 0.0f, Milliseconds, {});
    t.pitchVariation = floatParameter("PitchVariation", "Pitch Variation", 0.0f, 1200.0f, 0.0f, Cents,
                                      curve(100.0f, 0.0f, 1200.0f));
    t.loopMode = registry.registerInt(
        listDescription("LoopMode", "Loop Mode", 0, 0, {String("None"), String("Forward"), String("Forward-Backward")}));
    t.pitchCompMode = registry.registerInt(
        listDescription("PitchCompMode", "Pitch Correction", 2, 1, {String("Grain size"), String("Period")}));
    t.window = registry.registerInt(listDescription(
        "Window", "Window", 0, 0, grainWindowNames()));

    const unsigned order[13] = {t.direction,     t.grainSize, t.jitter,    t.position,      t.grainFade,
                                t.pitchCompMode, t.loopMode,  t.speed,     t.density,       t.pitchVariation,
                                t.positionVariation, t.grainSymmetry, t.window};
    std::copy(std::begin(order), std::end(order), t.generic);
}

GranularOscillator* playerOf(ElementState& s)
{
    return static_cast<GranularOscillator*>(s.element);
}

bool hasLoadedSample(ElementState& s)
{
    GranularOscillator* p = playerOf(s);
    SampleRef* r = p != nullptr ? p->getSampleRef() : nullptr;
    return r != nullptr && r->isLoaded();
}

bool isPreparedState(ElementState& s)
{
    GranularOscillator* p = playerOf(s);
    return p != nullptr && p->isPrepared() && static_cast<S&>(s).engineReady;
}

enum class Update
{
    Speed,
    Timing,
    Window,
    Position,
    PositionVariation,
    PitchVariation,
    LoopMode
};

template <Update u> void runUpdate(ElementState& base)
{
    auto& s = static_cast<S&>(base);
    switch (u)
    {
    case Update::Speed:
        if (hasLoadedSample(base))
            s.updateSpeed();
        break;
    case Update::Position:
        if (hasLoadedSample(base))
            s.updatePosition();
        break;
    case Update::Timing:
        if (isPreparedState(base))
            s.updateTiming();
        break;
    case Update::Window:
        if (isPreparedState(base))
            s.updateWindow();
        break;
    case Update::PositionVariation:
        if (isPreparedState(base))
            s.updatePositionVariation();
        break;
    case Update::PitchVariation:
        s.engine.setPitchVariation(s.pitchVariation);
        break;
    case Update::LoopMode:
        s.updateLoopMode();
        break;
    }
}

float tuningSemitones(float reference)
{
    if (reference == 440.0f || !(reference > 0.0f))
        return 0.0f;
    return 12.0f * std::log2(reference / 440.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(GranularOscillator, &registerGranularTable);

void GranularOscillator::registerParameterTable()
{
    registerParameterTables();
}

const float* GranularOscillator::windowTable(int window) noexcept
{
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
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldThen<float, &S::direction, &runUpdate<Update::Speed>>(*this, t.direction),
        bindStateFieldThen<float, &S::speed, &runUpdate<Update::Speed>>(*this, t.speed),
        bindStateFieldThen<float, &S::grainSize, &runUpdate<Update::Timing>>(*this, t.grainSize),
        bindStateFieldThen<float, &S::grainSymmetry, &runUpdate<Update::Window>>(*this, t.grainSymmetry),
        bindStateFieldThen<float, &S::grainFade, &runUpdate<Update::Window>>(*this, t.grainFade),
        bindStateFieldThen<float, &S::density, &runUpdate<Update::Timing>>(*this, t.density),
        bindStateFieldThen<float, &S::jitter, &runUpdate<Update::Timing>>(*this, t.jitter),
        bindStateFieldThen<float, &S::position, &runUpdate<Update::Position>>(*this, t.position),
        bindStateFieldThen<float, &S::positionVariation, &runUpdate<Update::PositionVariation>>(
            *this, t.positionVariation),
        bindStateFieldThen<float, &S::pitchVariation, &runUpdate<Update::PitchVariation>>(*this,
                                                                                          t.pitchVariation)};
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldThen<int, &S::loopMode, &runUpdate<Update::LoopMode>>(*this, t.loopMode),
        bindStateFieldThen<int, &S::pitchCompMode, &runUpdate<Update::Timing>>(*this, t.pitchCompMode),
        bindStateFieldThen<int, &S::window, &runUpdate<Update::Window>>(*this, t.window)};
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

void GranularOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    SampleCopyOscillator::writeXml(parent, context);
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writePlaybackOptions(*node, context.forcePlaybackOptions);
}

bool GranularOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int xmlVersion)
{
    // The options first: the base's reading may load the sample, which looks at them.
    readPlaybackOptions(node);
    return SampleCopyOscillator::readXml(node, context, xmlVersion);
}

void GranularOscillator::writeAttributes(tinyxml2::XMLElement& node, int& xmlVersion)
{
    SampleCopyOscillator::writeAttributes(node, xmlVersion);
    xmlVersion = 1;
}

bool GranularOscillator::readAttributes(tinyxml2::XMLElement& node, int xmlVersion)
{
    const bool ok = SampleCopyOscillator::readAttributes(node, xmlVersion);
    version = xmlVersion;
    return ok;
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
    return SampleCopyOscillator::getVoiceArenaBytes() +
           GranularOscillatorState::storageBytes(preparedSampleRate(*this), std::max(1, getBlockSize()),
                                                 std::max(2, voiceChannels()));
}

// ----- voices -------------------------------------------------------------------------------------

void GranularOscillator::triggerState(OscillatorState& state, RenderContext& context)
{
    SampleCopyOscillator::triggerState(state, context);
    setPitch(state, context, state.noteNumber + state.pitch);
}

void GranularOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<GranularOscillatorState&>(base);
    const float semitones = voiceKey(*this, state, pitch) - 60.0f + tuningSemitones(context.getTuningReference());
    state.pitchSemitones = std::clamp(semitones, -48.0f, 48.0f);
    state.rateSemitones = static_cast<float>(12.0 * std::log2(static_cast<double>(getSourceRate()) / state.rate));
    state.pitchKnown = state.rateKnown = true;
    state.engine.setTranspose(std::clamp(state.pitchSemitones + state.rateSemitones, -48.0f, 48.0f) * 100.0);
    state.updateTiming();
}

unsigned GranularOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<GranularOscillatorState&>(base);
    state.updateRegion();
    if (getSampleRef() == nullptr || frames == 0)
        return 0;
    const int rows = state.engine.getRingChannels();
    const int given = outputChannels();
    float* local[8] = {};
    float** out = outputs;
    if (rows != given)
    {
        // The ring and the outputs disagree (a sample of another width arrived after the voice
        // was prepared): extra rows go to scratch, extra outputs are silent.
        ScratchArena& scratch = context.getRenderArena();
        for (int c = 0; c < rows && c < 8; ++c)
            local[c] = c < given ? outputs[c]
                                 : static_cast<float*>(scratch.allocate(frames * sizeof(float)));
        for (int c = 0; c < std::min(rows, 8); ++c)
            if (local[c] == nullptr)
                return 0;
        for (int c = rows; c < given; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        out = local;
    }
    state.engine.render(out, static_cast<int>(frames));
    if (VoiceContext* voice = context.getVoiceContext())
        if (voice->getId() == getMonitoredVoice())
            setMonitoredPosition(state.engine.getPosition());
    return frames;
}

} // namespace zeq
