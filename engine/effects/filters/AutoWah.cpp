/*
 * Sweeps a resonant filter with the loudness of its own input, then applies a soft drive curve and
 * a gain. A single envelope, fed by the summed magnitudes of the processed channels, sets one
 * cutoff that they all share. The envelope and the last input level are kept in the state between
 * blocks, so the sweep continues across block boundaries. Loading also converts older documents,
 * which stored the gain as its reciprocal.
 */
#include "engine/effects/filters/AutoWah.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    unsigned q = 0, sensitivity = 0, drive = 0, gain = 0;
} ids;

void registerAutoWahTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.q = r.registerFloat(ParameterDescription<float>(String("Q"), 1.0f, {0.0f, 1.0f}));
    // The upper end of 0.9 keeps 1 - sens at 0.1 or more, and process divides by that factor in
    // both envelope times.
    ids.sensitivity = r.registerFloat(ParameterDescription<float>(String("Sensitivity"), 0.69f, {0.1f, 0.9f}));
    ids.drive = r.registerFloat(ParameterDescription<float>(String("Drive"), 0.0f, {0.0f, 1.0f}));
    ids.gain = r.registerFloat(ParameterDescription<float>(String("Gain"), 1.0f, {0.125f, 2.0f}, ParameterUnit::Gain));
}

using State = AutoWahState;

// Frames between two designs of the section.
constexpr unsigned designInterval = 32;

} // namespace

ZEQ_PARAMETER_TABLE(AutoWah, &registerAutoWahTable);

// ----- state -------------------------------------------------------------------------------------------

void AutoWahState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Replaces the whole section, coefficients and histories included, so the channel count and
    // rate must be set after this line.
    filter = BiQuadHelper<1>{};
    filter.channels = static_cast<int>(std::min<unsigned>(getBusChannelCount(0), BiQuadHelper<1>::kMaxChannels));
    filter.sampleRate = sampleRate;
}

void AutoWahState::reset()
{
    // Clears the section's histories alone; the envelope and level carry on from where they were.
    filter.clearStates();
}

ElementState* AutoWahState::clone(ScratchArena& arena) const
{
    return new (arena) AutoWahState(*this);
}

bool AutoWahState::restartable() const
{
    // Holds for exactly this class, since the copy in restartFrom would miss whatever a derived
    // state adds.
    return typeid(*this) == typeid(AutoWahState);
}

bool AutoWahState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const AutoWahState&>(prototype));
}

// ----- element -----------------------------------------------------------------------------------------

unsigned AutoWah::qId()
{
    registerParameterTables();
    return ids.q;
}

unsigned AutoWah::sensitivityId()
{
    registerParameterTables();
    return ids.sensitivity;
}

unsigned AutoWah::driveId()
{
    registerParameterTables();
    return ids.drive;
}

unsigned AutoWah::gainId()
{
    registerParameterTables();
    return ids.gain;
}

float AutoWah::gainFromStored(float stored) noexcept
{
    // A stored 0.5 becomes 2 and a stored 4 becomes 0.25. Zero is passed through to avoid the
    // division and ends at the lower limit.
    const float v = stored != 0.0f ? 1.0f / stored : stored;
    // The negated test also sends NaN and negative values to 0.125. The limits match the
    // registered range of Gain.
    if (!(v >= 0.125f))
        return 0.125f;
    return std::min(v, 2.0f);
}

AutoWah::AutoWah(const String& name) : BasicProcessingElement(String("AutoWah"), name)
{
    registerParameterTables();
    setDisplayType(String("Auto Wah"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::q>(*this, ids.q),
        bindStateField<State, float, &State::sensitivity>(*this, ids.sensitivity),
        bindStateField<State, float, &State::drive>(*this, ids.drive),
        bindStateField<State, float, &State::gain>(*this, ids.gain),
    };
    registerParameters(String("AutoWah"), &floats, nullptr, nullptr, nullptr);
    // Generic indices follow this order, which is neither the order of registration nor that of
    // the bindings above.
    aliases = {ids.gain, ids.sensitivity, ids.q, ids.drive};
}

AutoWah::~AutoWah()
{
    emitDestroyed();
}

unsigned AutoWah::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void AutoWah::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    version = currentVersion;
}

bool AutoWah::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // For older documents the base class may already have read "Gain" as it was stored, so the
    // conversion below has to come after it and overwrite the result.
    BasicProcessingElement::readAttributes(node, version);
    if (version >= currentVersion)
        return true;
    const char* gainAttribute = "Gain";
    if (version == -1)
    {
        readLegacyFloat(*this, node, "AutoWahQ", ids.q);
        readLegacyFloat(*this, node, "AutoWahSensitivity", ids.sensitivity);
        readLegacyFloat(*this, node, "AutoWahDrive", ids.drive);
        gainAttribute = "AutoWahGain";
    }
    // Documents before the version stored the reciprocal of the gain.
    if (const std::optional<float> stored = parseXmlFloat(node.Attribute(gainAttribute)))
        setFloatParameter(ids.gain, gainFromStored(*stored));
    return true;
}

std::int32_t AutoWah::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void AutoWah::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    const float d = s.drive * 0.95f;
    // Scaling drive by 0.95 keeps the denominator above 0: full drive gives 1.9 / 0.05 = 38, no
    // drive gives 0.
    s.k = 2.0f * d / (1.0f - d);
    if (channels == nullptr)
        return;
    const int count = std::min(static_cast<int>(getChannelCount()), s.filter.channels);
    // Past this point the channel count is at least 1, which the division for t relies on.
    if (count <= 0)
        return;
    const float k = s.k;
    // Offsets part of the loudness added by the curve: full drive halves the output gain.
    const float m = (1.0f - 0.5f * s.drive) * s.gain;
    const float sens = s.sensitivity;
    const float fs = getSampleRate();
    // The weight of the old envelope per frame. Time constants are 10 ms for attack and 100 ms for
    // release, each times 1 - sens, so a sensitivity of 0.5 gives 5 ms and 50 ms.
    const float attack = std::exp(-1.0f / (fs * 0.01f * (1.0f - sens)));
    const float release = std::exp(-1.0f / (fs * 0.1f * (1.0f - sens)));
    const float t = 1.5f / static_cast<float>(getChannelCount());
    BiQuadHelper<1>& f = s.filter;
    float envelope = s.envelope;
    float level = s.level;
    for (unsigned i = 0; i < frames; ++i)
    {
        // The follower runs one frame behind: level is the previous frame's sum.
        const float target = level * t;
        const float c = envelope >= target ? release : attack;
        envelope = (1.0f - c) * target + c * envelope;
        // The index restarts with each block, so a block of 40 frames designs at frames 0 and 32,
        // and a changed Q is picked up at the start of a block.
        if (i % designInterval == 0)
        {
            f.resonance = s.q;
            // Multiplied out, this is (envelope * (0.7 * sens + 0.3))^2. With both at 0.5 it is
            // 0.325^2, about 0.106, for a cutoff near 2110 Hz.
            float w = ((sens * 0.49f + 0.21f) * envelope * sens + (sens * 0.21f + 0.09f) * envelope) * envelope;
            // Also catches NaN. Together with the upper limit it holds the cutoff between 20 Hz
            // and 19980 Hz.
            if (!(w >= 0.001f))
                w = 0.001f;
            w = std::min(w, 0.999f);
            f.cutoff = w * 20000.0f;
            if (f.sampleRate != 0.0f)
                f.updateCoefficients();
        }
        level = 0.0f;
        for (int j = 0; j < count; ++j)
        {
            const float x = channels[j][i];
            // Measured before the sample is overwritten, so the follower hears the dry input and
            // not the filtered result.
            level += std::fabs(x);
            const float y = f.processSample(j, x);
            // Maps -1 and 1 to themselves before m is applied, whatever k is, and lifts quieter
            // samples: at k = 38, 0.1 becomes 3.9 / 4.8, about 0.81. At k = 0 the curve is a
            // straight line.
            channels[j][i] = y / (std::fabs(y) * k + 1.0f) * (k + 1.0f) * m;
        }
    }
    // The loop worked on local copies; storing both lets the first frame of the next block follow
    // the last frame of this one.
    s.envelope = envelope;
    s.level = level;
}

} // namespace zeq
