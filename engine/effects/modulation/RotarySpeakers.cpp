/*
 * Two stereo rotary effects built on one kernel, in which a table LFO moves a source around a unit
 * circle and two microphones hear it through delays that follow its distance. The two-way speaker
 * runs a low and a high rotor and joins them with a low-pass and a high-pass; the one-way speaker
 * runs a single rotor and mixes in the dry signal. Rotors and lines are made in prepare, though
 * not for the element's prototype state, and process does nothing without them. restartFrom reuses
 * them in place when the line length still fits.
 */
#include "engine/effects/modulation/RotarySpeakers.h"
#include "engine/effects/modulation/SweptDelay.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <typeinfo>
#include <cmath>

namespace zeq
{

namespace
{

struct TwoWayIds
{
    unsigned lowSpeed = 0, highSpeed = 0, depth = 0, micDistance = 0, crossFrequency = 0;
};
struct OneWayIds
{
    unsigned speed = 0, depth = 0, micDistance = 0, mix = 0;
};

// The ids are zero until the register functions below fill them in; the constructors then bind and
// alias by them.
TwoWayIds twoWay;
OneWayIds oneWay;

ParameterDescription<float> describe(const char* name, const char* display, float value, float low, float high,
                                     ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

// The defaults repeat the field initialisers of TwoWayRotarySpeakerState, so a change to one needs
// the same change in the other.
void registerTwoWayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    twoWay.lowSpeed = r.registerFloat(describe("LowSpeed", "Low Speed", 1.57f, 0.0f, 20.0f, Hertz));
    twoWay.highSpeed = r.registerFloat(describe("HighSpeed", "High Speed", 1.92f, 0.0f, 20.0f, Hertz));
    twoWay.depth = r.registerFloat(describe("Depth", nullptr, 0.27f, 0.01f, 1.0f, NormalizedPercent));
    // The lower limit of 1.1 keeps the microphones off the source's unit circle: with c at -1, c +
    // micDistance in rotorFrame is still 0.1, so the distance does not reach zero.
    twoWay.micDistance = r.registerFloat(describe("MicDistance", "Mic Distance", 1.1f, 1.1f, 20.0f, NoUnit));
    twoWay.crossFrequency =
        r.registerFloat(describe("CrossFrequency", "Cross Frequency", 2601.0f, 20.0f, 10000.0f, Hertz));
}

// Depth and Mic Distance are registered here separately from the two-way ones, and their ids are
// kept apart in oneWay. The defaults repeat the initialisers of OneWayRotarySpeakerState.
void registerOneWayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    oneWay.speed = r.registerFloat(describe("Speed", nullptr, 1.57f, 0.0f, 20.0f, Hertz));
    oneWay.depth = r.registerFloat(describe("Depth", nullptr, 0.27f, 0.01f, 1.0f, NormalizedPercent));
    oneWay.micDistance = r.registerFloat(describe("MicDistance", "Mic Distance", 1.1f, 1.1f, 20.0f, NoUnit));
    oneWay.mix = r.registerFloat(describe("Mix", nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
}

// Frames per model unit of distance: 1/340 and 1/680 in single precision.
constexpr float perUnitLow = 0.0029411765f;
// Half the low figure, so at the same depth the high rotor's delays are half as long and sweep
// half as far.
constexpr float perUnitHigh = 0.0014705883f;

// Half a second, rounded down: 24000 frames at 48000. The longest delay within the parameter
// ranges is far shorter: depth 1 and distance 20 give at most about 21.02 units, or some 2968
// frames at that rate.
std::int32_t lineLength(float sampleRate)
{
    return static_cast<std::int32_t>(sampleRate * 0.5f);
}

// Shared by makeRotor and restartRotor so that a new rotor and a reused one begin with the same
// settings and at the same angle.
void startRotor(LFOHelper& rotor, float sampleRate, float speed) noexcept
{
    rotor.setSampleRate(sampleRate);
    setupTableLfo(rotor, 0, speed);
    rotor.phase = 0;
}

std::shared_ptr<LFOHelper> makeRotor(float sampleRate, float speed, ScratchArena* arena)
{
    auto rotor = makeSharedIn<LFOHelper>(arena);
    startRotor(*rotor, sampleRate, speed);
    return rotor;
}

// A rotor made again in place.
void restartRotor(LFOHelper& rotor, float sampleRate, float speed) noexcept
{
    // Assigning a fresh helper drops whatever the last run left in it, without making a new
    // object.
    rotor = LFOHelper();
    startRotor(rotor, sampleRate, speed);
}

// Called once a block, so a speed change takes effect at the next block. The phase is not touched,
// and the rotor goes on from its present angle without a jump.
void runRotor(LFOHelper& rotor, float speed)
{
    rotor.frequency = speed;
    rotor.increment = phaseIncrementScaled(speed, rotor.sampleRate);
}

} // namespace

ZEQ_PARAMETER_TABLE(TwoWayRotarySpeaker, &registerTwoWayTable);
ZEQ_PARAMETER_TABLE(OneWayRotarySpeaker, &registerOneWayTable);

// The channel count passed in is ignored: there are always two inputs by two outputs, so four
// lines.
RotorLineMatrix::RotorLineMatrix(std::int32_t, std::int32_t length, ScratchArena* arena)
    : channels(2), lines(ArenaAllocator<SimpleDelayLine>(arena))
{
    // Reserving all four at once keeps the vector from growing, which would move the lines and
    // take further memory from the arena.
    lines.reserve(static_cast<std::size_t>(channels * channels));
    for (std::int32_t i = 0; i < channels * channels; ++i)
        lines.emplace_back(length, length, arena);
}

// Zeroes the whole of each buffer, whereas restart relies on the written mark to hide old samples.
// The mark itself is left alone here, which is harmless as every slot now reads zero.
void RotorLineMatrix::clear()
{
    for (SimpleDelayLine& line : lines)
    {
        line.position = 0;
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    }
}

void RotorLineMatrix::restart(std::int32_t length) noexcept
{
    for (SimpleDelayLine& line : lines)
        line.restart(length);
}

bool RotorLineMatrix::holds(std::int32_t length) const noexcept
{
    for (const SimpleDelayLine& line : lines)
        if (line.capacity != length)
            return false;
    // The count is checked as well because the loop would accept an empty matrix.
    return lines.size() == static_cast<std::size_t>(channels * channels);
}

// The delay must not exceed the line's length, as the position is wrapped only once. With position
// 10, delay 38.1 and length 24000 the place is -28.1, wrapped to 23971.9, so the result lies nine
// tenths of the way from sample 23971 to 23972.
float readRotorLine(const SimpleDelayLine& line, float delay)
{
    double position = static_cast<double>(line.position) - static_cast<double>(delay);
    if (position < 0.0)
        position += line.length;
    // A tiny negative place can round up to length itself when wrapped. The clamp then gives the
    // last index with a fraction of 1, which yields sample 0 as it should.
    const auto n = std::clamp(static_cast<std::int32_t>(position), 0, line.length - 1);
    const float fraction = static_cast<float>(position) - static_cast<float>(n);
    const std::int32_t next = n + 1 >= line.length ? 0 : n + 1;
    // A restarted line reads silence where it was not written since.
    const float a = line.isWhole() ? line.buffer[static_cast<std::size_t>(n)] : sweptSample(line, n);
    const float b = line.isWhole() ? line.buffer[static_cast<std::size_t>(next)] : sweptSample(line, next);
    return a + (b - a) * fraction;
}

// The position is left on the oldest slot, the next to be overwritten, so in the following frame a
// delay of 1 reads the sample written here.
void writeRotorLine(SimpleDelayLine& line, float x)
{
    line.buffer[static_cast<std::size_t>(line.position)] = x;
    // The count stops at length, when every slot has been written since the restart.
    if (line.written < line.length)
        ++line.written;
    if (++line.position >= line.length)
        line.position = 0;
}

// The source stands at (s, c) and the microphones at (-1, -micDistance) and (1, -micDistance); k
// turns distance into frames. At 48000, depth 0.27 and the low scale, k is about 38.1. With s = 1,
// c = 0 and distance 1.1, d1 is about 2.28 units or 87 frames and d2 is 1.1 units or 42 frames.
RotorFrame rotorFrame(LFOHelper& rotor, RotorLineMatrix& lines, float micDistance, float k, float l, float r)
{
    const std::uint32_t i = rotor.phase + rotor.phaseOffset;
    const float s = rotor.valueAt(i);
    // 0x40000000 is a quarter of the 32-bit phase circle, and the unsigned addition wraps round by
    // itself.
    const float c = rotor.valueAt(i + 0x40000000u);
    rotor.phase += rotor.increment;
    const float cd = c + micDistance;
    const float d1 = std::sqrt((s + 1.0f) * (s + 1.0f) + cd * cd) * k;
    const float d2 = std::sqrt((1.0f - s) * (1.0f - s) + cd * cd) * k;
    SimpleDelayLine& ll = lines.at(0, 0);
    SimpleDelayLine& lr = lines.at(0, 1);
    SimpleDelayLine& rl = lines.at(1, 0);
    SimpleDelayLine& rr = lines.at(1, 1);
    // Each line is read before it is written, so the delays are counted from the present frame.
    // The order must hold for all four lines, or their delays would differ by a frame.
    const float v00 = readRotorLine(ll, d1);
    writeRotorLine(ll, l);
    const float v01 = readRotorLine(lr, d2);
    writeRotorLine(lr, r);
    const float v10 = readRotorLine(rl, d2);
    writeRotorLine(rl, l);
    const float v11 = readRotorLine(rr, d1);
    writeRotorLine(rr, r);
    // The outputs mirror each other: left takes l at d1 and r at d2, right takes l at d2 and r at
    // d1. The sums are not halved, so a steady 0.5 on both inputs settles at 1.0 on each output.
    return {v01 + v00, v11 + v10};
}

// Two-way speaker.

TwoWayRotarySpeakerState::TwoWayRotarySpeakerState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

void TwoWayRotarySpeakerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state only carries parameter values, so it gets no lines, rotors or filters;
    // process and restartFrom test for their absence.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const auto n = static_cast<std::int32_t>(static_cast<BasicProcessingElement*>(element)->getChannelCount());
    // New objects replace the shared pointers a clone copied from its source, so from here on it
    // no longer writes to the source's lines or rotors.
    lowLines = makeSharedIn<RotorLineMatrix>(arena, n, lineLength(sampleRate), arena);
    highLines = makeSharedIn<RotorLineMatrix>(arena, n, lineLength(sampleRate), arena);
    highRotor = makeRotor(sampleRate, highSpeed, arena);
    lowRotor = makeRotor(sampleRate, lowSpeed, arena);
    lowPass = makeSharedIn<BiQuadHelper<1>>(arena);
    highPass = makeSharedIn<BiQuadHelper<0>>(arena);
    // The filters have a fixed number of channel slots, so a wider bus is cut to that number.
    const int sections = std::clamp(n, 0, BiQuadHelper<1>::kMaxChannels);
    lowPass->channels = highPass->channels = sections;
    lowPass->sampleRate = highPass->sampleRate = sampleRate;
}

// The rotors keep their angle; only the audio held in lines and filters is dropped. The tests
// cover a state that was not prepared.
void TwoWayRotarySpeakerState::reset()
{
    if (lowLines)
        lowLines->clear();
    if (highLines)
        highLines->clear();
    if (lowPass)
        lowPass->clearStates();
    if (highPass)
        highPass->clearStates();
}

ElementState* TwoWayRotarySpeakerState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) TwoWayRotarySpeakerState(*this);
    // The copy constructor brought over the source's arena pointer, so it must be replaced before
    // prepare makes anything.
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

bool TwoWayRotarySpeakerState::restartable() const
{
    // An exact type match, since a derived state could have members that restartFrom does not
    // copy.
    return typeid(*this) == typeid(TwoWayRotarySpeakerState);
}

// The prototype must be a TwoWayRotarySpeakerState, as the cast is unchecked. Every test comes
// before the first change, so a false result leaves this state as it was.
bool TwoWayRotarySpeakerState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || !lowLines || !highLines || !highRotor || !lowRotor || !lowPass || !highPass)
        return false;
    const float rate = element->getSampleRate();
    const std::int32_t length = lineLength(rate);
    const auto n = static_cast<std::int32_t>(static_cast<BasicProcessingElement*>(element)->getChannelCount());
    const int sections = std::clamp(n, 0, BiQuadHelper<1>::kMaxChannels);
    // A new sample rate generally means a new line length: going from 44100 to 48000 needs 24000
    // frames where the lines hold 22050, and the restart is refused.
    if (!(rate > 0.0f) || !lowLines->holds(length) || !highLines->holds(length))
        return false;
    const auto& from = static_cast<const TwoWayRotarySpeakerState&>(prototype);
    restartValuesFrom(from);
    lowSpeed = from.lowSpeed;
    highSpeed = from.highSpeed;
    depth = from.depth;
    micDistance = from.micDistance;
    crossFrequency = from.crossFrequency;
    lowLines->restart(length);
    highLines->restart(length);
    // The speeds must already have been copied, as the rotors start from this state's own fields.
    restartRotor(*highRotor, rate, highSpeed);
    restartRotor(*lowRotor, rate, lowSpeed);
    *lowPass = BiQuadHelper<1>();
    *highPass = BiQuadHelper<0>();
    lowPass->channels = highPass->channels = sections;
    lowPass->sampleRate = highPass->sampleRate = rate;
    return true;
}

TwoWayRotarySpeaker::TwoWayRotarySpeaker(const String& name)
    : BasicProcessingElement(String("TwoWayRotarySpeaker"), name)
{
    using S = TwoWayRotarySpeakerState;
    // Has to come before the ids are used below, since the register functions are what set them.
    registerParameterTables();
    setDisplayType(String("Rotary Speaker"));
    setStates(new S(this), new S(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<S, float, &S::lowSpeed>(*this, twoWay.lowSpeed),
        bindStateField<S, float, &S::highSpeed>(*this, twoWay.highSpeed),
        bindStateField<S, float, &S::depth>(*this, twoWay.depth),
        bindStateField<S, float, &S::micDistance>(*this, twoWay.micDistance),
        bindStateField<S, float, &S::crossFrequency>(*this, twoWay.crossFrequency)};
    registerParameters(String("TwoWayRotarySpeaker"), &floats, nullptr, nullptr, nullptr);
    // The place in this array is the generic index toParameterId looks up, so reordering it would
    // point existing indices at other parameters.
    aliases = {twoWay.lowSpeed, twoWay.highSpeed, twoWay.depth, twoWay.micDistance, twoWay.crossFrequency};
}

TwoWayRotarySpeaker::~TwoWayRotarySpeaker()
{
    emitDestroyed();
}

unsigned TwoWayRotarySpeaker::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool TwoWayRotarySpeaker::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 stores these values under names that begin with the element type, so they are
    // read separately, after the base class has read its own.
    if (version == -1)
    {
        readLegacyFloat(*this, node, "TwoWayRotarySpeakerLowSpeed", twoWay.lowSpeed);
        readLegacyFloat(*this, node, "TwoWayRotarySpeakerHighSpeed", twoWay.highSpeed);
        readLegacyFloat(*this, node, "TwoWayRotarySpeakerDepth", twoWay.depth);
        readLegacyFloat(*this, node, "TwoWayRotarySpeakerDistance", twoWay.micDistance);
        readLegacyFloat(*this, node, "TwoWayRotarySpeakerCutoff", twoWay.crossFrequency);
    }
    return true;
}

void TwoWayRotarySpeaker::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                                  bool&)
{
    auto& s = static_cast<TwoWayRotarySpeakerState&>(state);
    if (!s.lowRotor || !s.highRotor || !s.lowLines || !s.highLines || !s.lowPass || !s.highPass)
        return;
    // Speeds and crossover are taken from the state once a block, before the width test, so they
    // are kept up to date even on a bus that passes unchanged.
    runRotor(*s.lowRotor, s.lowSpeed);
    runRotor(*s.highRotor, s.highSpeed);
    s.lowPass->cutoff = s.crossFrequency;
    s.highPass->cutoff = s.crossFrequency;
    s.lowPass->updateCoefficients();
    s.highPass->updateCoefficients();
    if (getChannelCount() != 2 || channels == nullptr)
        return;
    const float sr = s.getSampleRate();
    const float kLow = s.depth * sr * perUnitLow;
    const float kHigh = s.depth * perUnitHigh * sr;
    const float d = s.micDistance;
    float* left = channels[0];
    float* right = channels[1];
    for (unsigned i = 0; i < frames; ++i)
    {
        // Both inputs are read before either output is stored, because the buffers are processed
        // in place and each output needs both.
        const float l = left[i];
        const float r = right[i];
        const RotorFrame low = rotorFrame(*s.lowRotor, *s.lowLines, d, kLow, l, r);
        const RotorFrame high = rotorFrame(*s.highRotor, *s.highLines, d, kHigh, l, r);
        // The first argument picks the filter's channel slot, so left and right keep separate
        // histories.
        left[i] = s.highPass->processSample(0, high.left) + s.lowPass->processSample(0, low.left);
        right[i] = s.highPass->processSample(1, high.right) + s.lowPass->processSample(1, low.right);
    }
}

// One-way speaker.

OneWayRotarySpeakerState::OneWayRotarySpeakerState(Element* owner) noexcept : ProcessingElementState(owner)
{
}

// As in the two-way state, the prototype is left without lines, and a clone gets its own here in
// place of those it shared.
void OneWayRotarySpeakerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const auto n = static_cast<std::int32_t>(static_cast<BasicProcessingElement*>(element)->getChannelCount());
    lines = makeSharedIn<RotorLineMatrix>(arena, n, lineLength(sampleRate), arena);
    rotor = makeRotor(sampleRate, speed, arena);
}

// The rotor's angle is kept, and there are no filters to clear.
void OneWayRotarySpeakerState::reset()
{
    if (lines)
        lines->clear();
}

ElementState* OneWayRotarySpeakerState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) OneWayRotarySpeakerState(*this);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

bool OneWayRotarySpeakerState::restartable() const
{
    return typeid(*this) == typeid(OneWayRotarySpeakerState);
}

// Follows the two-way version: test everything first, copy the values, then restart the line and
// the rotor, which needs the copied speed.
bool OneWayRotarySpeakerState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || !lines || !rotor)
        return false;
    const float rate = element->getSampleRate();
    const std::int32_t length = lineLength(rate);
    if (!(rate > 0.0f) || !lines->holds(length))
        return false;
    const auto& from = static_cast<const OneWayRotarySpeakerState&>(prototype);
    restartValuesFrom(from);
    speed = from.speed;
    depth = from.depth;
    micDistance = from.micDistance;
    mix = from.mix;
    lines->restart(length);
    restartRotor(*rotor, rate, speed);
    return true;
}

OneWayRotarySpeaker::OneWayRotarySpeaker(const String& name)
    : BasicProcessingElement(String("OneWayRotarySpeaker"), name)
{
    using S = OneWayRotarySpeakerState;
    registerParameterTables();
    setDisplayType(String("Rotary Simple"));
    setStates(new S(this), new S(this));
    std::vector<ParameterInfo<float>*> floats{bindStateField<S, float, &S::speed>(*this, oneWay.speed),
                                              bindStateField<S, float, &S::depth>(*this, oneWay.depth),
                                              bindStateField<S, float, &S::micDistance>(*this, oneWay.micDistance),
                                              bindStateField<S, float, &S::mix>(*this, oneWay.mix)};
    registerParameters(String("OneWayRotarySpeaker"), &floats, nullptr, nullptr, nullptr);
    // The order sets the generic indices: 0 is speed and 3 is mix.
    aliases = {oneWay.speed, oneWay.depth, oneWay.micDistance, oneWay.mix};
}

OneWayRotarySpeaker::~OneWayRotarySpeaker()
{
    emitDestroyed();
}

unsigned OneWayRotarySpeaker::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool OneWayRotarySpeaker::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        // The old mix goes through its own reader, while the other three values are plain floats.
        readLegacyWetMix(*this, node, oneWay.mix, true);
        readLegacyFloat(*this, node, "OneWayRotarySpeakerSpeed", oneWay.speed);
        readLegacyFloat(*this, node, "OneWayRotarySpeakerDepth", oneWay.depth);
        readLegacyFloat(*this, node, "OneWayRotarySpeakerDistance", oneWay.micDistance);
    }
    return true;
}

void OneWayRotarySpeaker::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                                  bool&)
{
    auto& s = static_cast<OneWayRotarySpeakerState&>(state);
    if (!s.rotor || !s.lines)
        return;
    // Above the width test, so the rotor's speed follows the parameter even when the block is left
    // untouched.
    runRotor(*s.rotor, s.speed);
    if (getChannelCount() != 2 || channels == nullptr)
        return;
    // Uses the low rotor's scale, so at equal depth and distance the delays match those of the
    // two-way speaker's low rotor.
    const float k = s.depth * s.getSampleRate() * perUnitLow;
    const float d = s.micDistance;
    const float mix = s.mix;
    float* left = channels[0];
    float* right = channels[1];
    for (unsigned i = 0; i < frames; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const RotorFrame out = rotorFrame(*s.rotor, *s.lines, d, k, l, r);
        // A linear blend: a mix of 0.25 gives a quarter of the rotor's output plus three quarters
        // of the input, and at 1 no dry signal is left.
        left[i] = out.left * mix + l * (1.0f - mix);
        right[i] = out.right * mix + r * (1.0f - mix);
    }
}

} // namespace zeq
