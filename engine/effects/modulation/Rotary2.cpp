/*
 * Sums the input to mono, colours it, splits it into a drum band and a horn band, and plays both
 * through turning rotors heard at two microphones, with an optional convolved cabinet on top.
 * Control values reach a State through bound parameters. Clones are prepared in an arena to become
 * voices, and restartFrom lets a voice be used again without a new prepare. Render works in short
 * sub-blocks: speeds first, then the shared signal, then drum and horn, whose images glide from
 * the previous sub-block's delays and gains. The element owns one convolution engine per sample
 * rate, which its voices run from.
 */
#include "engine/effects/modulation/Rotary2.h"

#include "engine/dsp/filters/Cookbook.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/RotaryResponses.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr double twoPi = 6.283185307179586;
// The longest stretch over which rotor speed, direction and images are held to one update. Three
// scratch buffers in render have this size, and delayCompensation gets it in prepare, restartFrom
// and render alike, so that the stored images and the next ones share one delay offset.
constexpr int subBlock = 64;

// Registry numbers, one for each parameter. They stay zero until registerRotary2Table fills them,
// so nothing may bind by them earlier.
struct Rotary2Ids
{
    unsigned hornAcc, hornDec, drumAcc, drumDec, tremolo, chorale, speedMode, model, micDistance, micAngle,
        angleSkew, distanceSkew, drive, order, reflection, hornFilter, drumFilter, drumVolume, hornVolume,
        outputGain, radius, crossover, drumHP, hornDirectivity, drumDirectivity, reverbType, delayCompensation,
        hornLengthMod, boxReverb, reverbGain, saturation, sphericalDamp, preemphasis, preemphasisDepth;
};

Rotary2Ids ids{};

using rotary::boolParam;
using rotary::loadTaps;
using rotary::namedList;
using rotary::rotate;

// Without the logarithmic flag the mapper stays null. A null display leaves displayName as the
// description's constructor made it.
ParameterDescription<float> floatParam(const char* name, const char* display, float value, float low, float high,
                                       ParameterUnit unit, int option = 0, bool logarithmic = false)
{
    const ParameterRange<float> range{low, high};
    boost::shared_ptr<ParameterMapper> mapper;
    if (logarithmic)
        mapper = boost::make_shared<LogMapper>(range, 0.0);
    ParameterDescription<float> d(String(name), value, range, unit, option, mapper);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

// The position in this list is the value stored in the rotor's pattern, so the order is fixed: 0
// is Horn, 5 is DrumCardio, 6 is Drum. Render treats pattern 0 specially, because its coefficients
// depend on microphone distance.
const std::initializer_list<const char*> directivityNames = {"Horn",        "Omni", "Cardio",      "SoftCardio", "Unipolar",
                                                              "DrumCardio", "Drum", "DrumCardio2", "DrumCardio3"};

void registerRotary2Table()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.hornAcc = r.registerFloat(floatParam("HornAccelerationTime", "Horn Acceleration Time", 1.0f, 0.1f, 10.0f, Seconds, 7, true));
    ids.hornDec = r.registerFloat(floatParam("HornDecelerationTime", "Horn Deceleration Time", 0.5f, 0.1f, 10.0f, Seconds, 7, true));
    ids.drumAcc = r.registerFloat(floatParam("DrumAccelerationTime", "Drum Acceleration Time", 6.28f, 0.1f, 10.0f, Seconds, 7, true));
    ids.drumDec = r.registerFloat(floatParam("DrumDecelerationTime", "Drum Deceleration Time", 3.08f, 0.1f, 10.0f, Seconds, 7, true));
    ids.tremolo = r.registerFloat(floatParam("TremoloSpeed", "Tremolo", 6.8f, 3.0f, 10.0f, Hertz));
    ids.chorale = r.registerFloat(floatParam("ChoraleSpeed", "Chorale", 0.8f, 0.1f, 3.0f, Hertz));
    // The values are positions in the list: 0 Chorale, 1 Brake, 2 Tremolo. Render tests for 0 and
    // 2, and whatever is left aims for a standstill.
    ids.speedMode = r.registerInt(namedList("SpeedMode", "Speed Mode", 2, {"Chorale", "Brake", "Tremolo"}, false));
    // This number is bound to the state's cabinet field, and its seven names match the size of the
    // cabinet table.
    ParameterDescription<int> model = namedList("Model", nullptr, 0, {"122", "145", "30", "722", "760", "950", "16"});
    ids.model = r.registerInt(model);
    ParameterDescription<float> distance = floatParam("MicDistance", "Mic Distance", 1.0f, 0.1f, 2.0f, NoUnit);
    // Shows the distance with two decimals, so 1.0 reads as "1.00 m".
    distance.formatter = [](const ParameterOwner*, float v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f m", static_cast<double>(v));
        return String(text);
    };
    ids.micDistance = r.registerFloat(distance);
    // The registered name and the label differ here: MicAngle is shown as "Mic Width" and bound to
    // micWidth, while AngleSkew below is the one shown as "Angle".
    ids.micAngle = r.registerFloat(floatParam("MicAngle", "Mic Width", 90.0f, -180.0f, 180.0f, NoUnit));
    ids.angleSkew = r.registerFloat(floatParam("AngleSkew", "Angle", 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids.distanceSkew = r.registerFloat(floatParam("DistanceSkew", "Skew", 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids.drive = r.registerFloat(floatParam("Drive", nullptr, 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.order = r.registerInt(ParameterDescription<int>(String("Order"), 2, ParameterRange<int>{0, 3}));
    ids.reflection = r.registerFloat(floatParam("Reflection", nullptr, 0.9f, 0.0f, 1.0f, NormalizedPercent));
    ids.hornFilter = r.registerInt(namedList("HornFilter", nullptr, 3, {"Off", "Horn A", "Horn B", "Horn C"}));
    ids.drumFilter = r.registerInt(namedList("DrumFilter", nullptr, 1, {"Off", "Drum A"}));
    ids.drumVolume = r.registerFloat(floatParam("DrumVolume", "Drum Vol.", 1.0f, 0.0f, 1.0f, Gain));
    ids.hornVolume = r.registerFloat(floatParam("HornVolume", "Horn Vol.", 1.0f, 0.0f, 1.0f, Gain));
    ids.outputGain = r.registerFloat(floatParam("OutputGain", "Output Gain", 1.0f, 0.0f, 4.0f, Gain));
    ids.radius = r.registerFloat(floatParam("Radius", nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.crossover = r.registerBool(boolParam("EnableCrossover", "Enable Crossover", true));
    ids.drumHP = r.registerBool(boolParam("DrumHP", "Drum HP", true));
    ParameterDescription<int> horn = namedList("HornDirectivity", nullptr, 0, directivityNames);
    // Horn and drum share one list of names, but the horn may only go as far as position 6, Drum.
    // The last two drum patterns stay out of its range.
    horn.maximum = 6;
    ids.hornDirectivity = r.registerInt(horn);
    ids.drumDirectivity = r.registerInt(namedList("DrumDirectivity", nullptr, 5, directivityNames));
    ids.reverbType = r.registerInt(namedList("ReverbType", nullptr, 0, {"Open", "Closed"}));
    ids.delayCompensation = r.registerBool(boolParam("DelayCompensation", "Delay Compensation", true));
    ids.hornLengthMod = r.registerFloat(floatParam("HornLengthMod", "Horn Length Mod", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.boxReverb = r.registerBool(boolParam("BoxReverb", "Box Reverb", true));
    ids.reverbGain = r.registerFloat(floatParam("ReverbGain", "Reverb Gain", 0.3f, 0.0f, 1.0f, NormalizedPercent));
    ids.saturation = r.registerBool(boolParam("EnableSaturation", "Enable Saturation", true));
    ids.sphericalDamp = r.registerFloat(floatParam("SphericalDamp", nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.preemphasis = r.registerBool(boolParam("EnablePreemphasis", "Enable preemphasis", true));
    ids.preemphasisDepth =
        r.registerFloat(floatParam("PreemphasisDepth", "Preemphasis Depth", 0.5f, 0.0f, 1.0f, NormalizedPercent));
}

// A shelf at 3100 Hz with the taps divided by a0, since BiquadCoeffs holds five values and so
// takes a0 as 1. Render calls it with a positive gain for the emphasis and the same gain negated
// for the two de-emphasis filters.
BiquadCoeffs highShelf(double fs, double gainDb)
{
    BiquadTaps t;
    designHighShelf(t, fs, 3100.0, gainDb, 1.0);
    return {t.b0 / t.a0, t.b1 / t.a0, t.b2 / t.a0, t.a1 / t.a0, t.a2 / t.a0};
}

// The asymmetric soft clipper tanh(x / (1 - tanh(x / 2))).
float clip(float x)
{
    // The two signs bend differently: for x = 1, tanh(0.5) is 0.462 and the result tanh(1 / 0.538)
    // is about 0.953, while for x = -1 it is tanh(-1 / 1.462), about -0.594. For a very large x
    // the divisor can round to zero, and tanh of the resulting infinity is 1.
    const double half = static_cast<double>(x / 2.0f);
    return static_cast<float>(std::tanh(static_cast<double>(x) / (1.0 - std::tanh(half))));
}

// The share of the old value a one-pole smoother keeps at each update, chosen so that a third of
// the distance is left after the given time. With 10 updates in that time it is exp(-ln 3 / 10),
// about 0.896, and ten such steps multiply to 1/3. A zero time gives 0, which means no smoothing.
float smoothingCoefficient(float updatesPerSecond, float seconds)
{
    const auto k = static_cast<float>(updatesPerSecond * seconds);
    return k > 0.0f ? static_cast<float>(std::exp(-std::log(3.0) / k)) : 0.0f;
}

// One rotor's images into channel j: the line read along each image's delay ramp, times its gain ramp.
void renderImages(const DelayLine& line, const ReflectionPair* previous, const ReflectionPair* next, int count,
                  float volume, float* out, float* read, float* ramp, unsigned n)
{
    // Divides by n, so n must not be zero. Render's loop ensures that, as it runs only while
    // frames remain.
    const float step = 1.0f / static_cast<float>(n);
    for (int i = 0; i < count; ++i)
    {
        // Images are paired by index: entry i in both lists must be the same reflection, otherwise
        // the delay would sweep between unrelated paths. The gain moves in n equal steps, for
        // instance from 0.2 to 0.52 over 64 samples in steps of 0.005, so the next sub-block
        // carries on where this one ends.
        const float g0 = volume * previous[i].gain;
        const float g1 = volume * next[i].gain;
        // An image is skipped only when silent at both ends. One that is silent at one end is
        // still rendered, which fades it in or out without a click.
        if (g0 == 0.0f && g1 == 0.0f)
            continue;
        line.read(read, previous[i].delay, next[i].delay, n);
        vecRamp(ramp, g0, (g1 - g0) * step, n);
        vecMultiply(n, ramp, read);
        vecAdd(n, read, out);
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(Rotary2, &registerRotary2Table);

// Gives both rotors directivity coefficients for a distance of 1.0, the default MicDistance, so
// the records are filled before the first render.
Rotary2::State::State(Element* owner) noexcept : RotaryState(owner)
{
    directivityCoefficients(1.0, hornRecord);
    directivityCoefficients(1.0, drumRecord);
}

void Rotary2::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Written as a negated comparison so that a rate that is not a number is turned away as well
    // as zero and negative ones.
    if (element == nullptr || !(sampleRate > 0.0f))
        return;
    auto* owner = static_cast<Rotary2*>(element);
    // The element's own states are prepared off the audio thread: the cabinet engine its render
    // clones read is built there.
    if (arena == nullptr)
        owner->buildCabinetEngine(sampleRate);
    // The prototype only holds values for clones to copy, so it gets no delay lines or filters. It
    // still passes through the step above, which is how the engine gets built for its voices.
    if (element->getPrototypeState() == this)
        return;
    const auto fs = static_cast<std::uint32_t>(sampleRate);
    prepareRotorPath(sampleRate, 12.0f);
    double delta = delayCompensation(subBlock);
    // Fills the starting images from the current directions, so that the first rendered sub-block
    // glides from real delays and gains rather than from zeros.
    computeHornReflections(previousHorn, delta);
    delta = delayCompensation(subBlock);
    computeDrumReflections(previousDrum, delta);
    // Half a second of drum signal: 24000 samples at 48000 Hz.
    drumLine.line.resize(128, fs / 2, arena);
    drumLine.line.setInterpolation(DelayLine::Linear);
    if (arena != nullptr)
    {
        // A voice: two runs of its own of the element's engine, in the voice's arena.
        openVoice.run.reset();
        // The runs are created from the engine in cabinetSource, so both are dropped before that
        // pointer is replaced.
        closedVoice.run.reset();
        cabinetSource = owner->getCabinetEngine();
        // With no engine yet, the voice goes on without runs, and render then passes over the
        // convolution.
        if (cabinetSource != nullptr)
        {
            openVoice.run = ConvolutionVoice::create(*cabinetSource, *arena);
            closedVoice.run = ConvolutionVoice::create(*cabinetSource, *arena);
        }
    }
    else
        for (ImpulseResponseConvolver* c : {&openConvolver, &closedConvolver})
        {
            c->setFormat(sampleRate, 2);
            c->setImpulseResponse(rotaryCabinetResponse, rotaryCabinetResponseLength, rotaryCabinetResponseRate,
                                  true);
        }
    // Creates the filters empty on the first prepare and keeps the same objects later, when
    // loadTaps only replaces their contents for the new rate. Render takes a null hornA as the
    // sign that this point was not reached.
    for (std::shared_ptr<FIRFilter>* f : {&hornA, &hornB, &hornC, &drumA})
        if (!*f)
            *f = makeSharedIn<FIRFilter>(arena, static_cast<const float*>(nullptr), 0u, arena);
    const auto rate = static_cast<int>(sampleRate);
    loadTaps(hornA, RotaryResponse::HornA, rate);
    loadTaps(hornB, RotaryResponse::HornB, rate);
    loadTaps(hornC, RotaryResponse::HornC, rate);
    loadTaps(drumA, RotaryResponse::DrumA, rate);
}

// Clears the sound still held in lines, filters and convolvers and brings both rotors to rest.
// Slewed and smoothed speeds are zeroed together, as otherwise the smoother would pull the rotor
// back towards the old speed.
void Rotary2::State::reset()
{
    resetRotorPath();
    drumLine.line.clear();
    for (std::shared_ptr<FIRFilter>* f : {&hornA, &hornB, &hornC, &drumA})
        if (*f)
            (*f)->reset();
    for (SmoothedBiquad* b : {&preEmphasis, &hornDeEmphasis, &drumDeEmphasis})
        b->reset();
    openConvolver.reset();
    closedConvolver.reset();
    // The copies restart by their counters: the same silence, without clearing their histories.
    for (ConvolutionVoice* v : {openVoice.run.get(), closedVoice.run.get()})
        if (v != nullptr)
            v->restart();
    hornSpeed = hornSlewedSpeed = drumSpeed = drumSlewedSpeed = 0.0f;
}

bool Rotary2::State::restartable() const
{
    // Compares the exact type, because a derived state could have fields that restartFrom does not
    // copy.
    return typeid(*this) == typeid(State);
}

// Makes a used voice equal to a fresh, prepared clone of the prototype without laying out its
// memory again. The prototype must be a State of this class, since it is cast without a check.
// False is returned before anything is changed, so the caller can still build a new voice.
bool Rotary2::State::restartFrom(const ElementState& prototype)
{
    const auto* owner = static_cast<const Rotary2*>(element);
    // The horn line's capacity tells which rate the voice was laid out for: one made at 48000 Hz
    // holds 48000 samples and is refused at 44100. The engine is compared by address through the
    // atomic pointer, without touching a reference count. If neither side has an engine the
    // addresses match, and no runs are asked for.
    const float rate = getSampleRate();
    // A state laid out at another rate, or running copies of an engine replaced since, is made anew.
    if (owner == nullptr || arena == nullptr || !(rate > 0.0f) || !hornA || !hornB || !hornC || !drumA ||
        hornLine.line.getData() == nullptr || drumLine.line.getData() == nullptr ||
        hornLine.line.getDelayCapacity() != static_cast<std::uint32_t>(rate) ||
        cabinetSource.get() != owner->cabinetEngineNow.load(std::memory_order_acquire) ||
        (cabinetSource != nullptr && (!openVoice.run || !closedVoice.run)))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    // The values a clone copies.
    tremoloSpeed = from.tremoloSpeed;
    // This list has to keep up with the fields of the state. A value left out would keep what the
    // voice's last use put there, which shows up only on reused voices.
    choraleSpeed = from.choraleSpeed;
    speedMode = from.speedMode;
    micDistance = from.micDistance;
    drive = from.drive;
    radius = from.radius;
    order = from.order;
    cabinet = from.cabinet;
    reflection = from.reflection;
    boxReverb = from.boxReverb;
    drumVolume = from.drumVolume;
    hornVolume = from.hornVolume;
    drumHighPass = from.drumHighPass;
    hornDirection = from.hornDirection;
    drumDirection = from.drumDirection;
    microphones[0] = from.microphones[0];
    microphones[1] = from.microphones[1];
    crossoverLowPass = from.crossoverLowPass;
    drumHighPassFilter = from.drumHighPassFilter;
    hornAccelerationTime = from.hornAccelerationTime;
    hornDecelerationTime = from.hornDecelerationTime;
    drumAccelerationTime = from.drumAccelerationTime;
    drumDecelerationTime = from.drumDecelerationTime;
    micWidth = from.micWidth;
    angleSkew = from.angleSkew;
    distanceSkew = from.distanceSkew;
    hornFilter = from.hornFilter;
    drumFilter = from.drumFilter;
    sphericalDamp = from.sphericalDamp;
    crossover = from.crossover;
    hornDirectivity = from.hornDirectivity;
    drumDirectivity = from.drumDirectivity;
    delayCompensationOn = from.delayCompensationOn;
    outputGain = from.outputGain;
    saturation = from.saturation;
    preemphasis = from.preemphasis;
    hornLengthMod = from.hornLengthMod;
    reverbGain = from.reverbGain;
    reverbType = from.reverbType;
    hornSmoothing = from.hornSmoothing;
    hornAccelerationStep = from.hornAccelerationStep;
    hornDecelerationStep = from.hornDecelerationStep;
    drumSmoothing = from.drumSmoothing;
    drumDecelerationStep = from.drumDecelerationStep;
    drumAccelerationStep = from.drumAccelerationStep;
    preEmphasis = from.preEmphasis;
    hornDeEmphasis = from.hornDeEmphasis;
    drumDeEmphasis = from.drumDeEmphasis;
    preemphasisDepth = from.preemphasisDepth;
    driveRamp = from.driveRamp;
    outputRamp = from.outputRamp;
    hornRecord = from.hornRecord;
    drumRecord = from.drumRecord;
    // What prepare works out from them, the lines kept (they restart by their marks) and the
    // filters' taps shared as they were loaded.
    constexpr double q = 0.7071067690849304;
    // The filters copied above bring the prototype's coefficients, and the prototype leaves
    // prepare before its rotor path is set up, so they are computed here for the voice's rate.
    // Frequencies are given as a fraction of it: 800 Hz at 48000 is 0.0167. The q of 1/sqrt(2)
    // gives a Butterworth response.
    crossoverLowPass.setCoefficients(BiquadCoeffs::makeLowPass(800.0f / rate, q));
    drumHighPassFilter.setCoefficients(BiquadCoeffs::makeHighPass(12.0f / rate, q));
    // These calls are handed only the output array and the offset and take the rest from the
    // state, so they must follow the copying of directions, microphones, cabinet and order.
    double delta = delayCompensation(subBlock);
    computeHornReflections(previousHorn, delta);
    delta = delayCompensation(subBlock);
    computeDrumReflections(previousDrum, delta);
    hornLine.line.restart();
    drumLine.line.restart();
    for (std::shared_ptr<FIRFilter>* f : {&hornA, &hornB, &hornC, &drumA})
        (*f)->reset();
    for (ConvolutionVoice* v : {openVoice.run.get(), closedVoice.run.get()})
        if (v != nullptr)
            v->restart();
    // Speeds are taken from the prototype rather than zeroed as in reset, so the voice starts with
    // the rotors turning as they do there.
    hornSpeed = from.hornSpeed;
    drumSpeed = from.drumSpeed;
    hornSlewedSpeed = from.hornSlewedSpeed;
    drumSlewedSpeed = from.drumSlewedSpeed;
    return true;
}

// Builds the convolution engine for one rate and puts it in place of the old one while voices may
// still be running that. Voices notice the change in restartFrom, where the published address no
// longer matches their own.
void Rotary2::buildCabinetEngine(float sampleRate)
{
    // Preparing again at the same rate keeps the engine, so existing voices remain restartable.
    if (sampleRate == cabinetRate && getCabinetEngine() != nullptr)
        return;
    ImpulseResponseConvolver built;
    built.setFormat(sampleRate, 2);
    built.setImpulseResponse(rotaryCabinetResponse, rotaryCabinetResponseLength, rotaryCabinetResponseRate, true);
    cabinetRate = sampleRate;
    std::shared_ptr<ConvolutionEngine> engine = built.getEngine();
    // The raw pointer is published before the shared one is moved from, because engine is empty
    // after the move. The release store pairs with the acquire load in restartFrom.
    cabinetEngineNow.store(engine.get(), std::memory_order_release);
    std::shared_ptr<ConvolutionEngine> replaced = cabinetEngine.exchange(std::move(engine));
    // A count of one means that only this list still holds the engine, so it can be freed here.
    // The engine replaced just now is added after the sweep and therefore lives at least until a
    // later build, which keeps its destruction away from a voice letting go of it.
    std::erase_if(retiredEngines, [](const std::shared_ptr<ConvolutionEngine>& e) { return e.use_count() == 1; });
    if (replaced != nullptr)
        retiredEngines.push_back(std::move(replaced));
}

// Yields a copy that must be prepared before it can sound: its filters are null, and render
// returns at once in that condition. A failed copy gives null.
ElementState* Rotary2::State::clone(ScratchArena& arena) const
{
    auto* copy = copyInto(*this, arena);
    if (copy == nullptr)
        return nullptr;
    // The drum line is copied separately so that its storage comes from the clone's arena.
    copy->drumLine.line.copyFrom(drumLine.line, &arena);
    // Its filters are its own, made when it is prepared (the source's are not shared).
    copy->hornA.reset();
    copy->hornB.reset();
    copy->hornC.reset();
    copy->drumA.reset();
    copy->cabinetSource.reset();
    // It runs the element's cabinet engine itself: the source's convolvers are not its own.
    copy->openConvolver = ImpulseResponseConvolver();
    copy->closedConvolver = ImpulseResponseConvolver();
    return copy;
}

Rotary2::Rotary2(const String& name) : RotaryModel(String("Rotary2"), name)
{
    using S = State;
    using R = RotaryState; // the values both models have
    // Must come first, since the bindings below use the numbers that the table's registration
    // writes into ids.
    registerParameterTables();
    setDisplayType(String("Rotary"));
    setStates(new S(this), new S(this));
    // Bindings are grouped by value type. Those through R reach fields in the shared base state,
    // those through S fields that belong to this model.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<S, float, &S::hornAccelerationTime>(*this, ids.hornAcc),
        bindStateField<S, float, &S::hornDecelerationTime>(*this, ids.hornDec),
        bindStateField<S, float, &S::drumAccelerationTime>(*this, ids.drumAcc),
        bindStateField<S, float, &S::drumDecelerationTime>(*this, ids.drumDec),
        bindStateField<R, float, &R::tremoloSpeed>(*this, ids.tremolo),
        bindStateField<R, float, &R::choraleSpeed>(*this, ids.chorale),
        bindStateField<R, float, &R::micDistance>(*this, ids.micDistance),
        bindStateField<S, float, &S::micWidth>(*this, ids.micAngle),
        bindStateField<S, float, &S::angleSkew>(*this, ids.angleSkew),
        bindStateField<S, float, &S::distanceSkew>(*this, ids.distanceSkew),
        bindStateField<R, float, &R::drive>(*this, ids.drive),
        bindStateField<R, float, &R::reflection>(*this, ids.reflection),
        bindStateField<R, float, &R::drumVolume>(*this, ids.drumVolume),
        bindStateField<R, float, &R::hornVolume>(*this, ids.hornVolume),
        bindStateField<S, float, &S::outputGain>(*this, ids.outputGain),
        bindStateField<R, float, &R::radius>(*this, ids.radius),
        bindStateField<S, float, &S::hornLengthMod>(*this, ids.hornLengthMod),
        bindStateField<S, float, &S::reverbGain>(*this, ids.reverbGain),
        bindStateField<S, float, &S::sphericalDamp>(*this, ids.sphericalDamp),
        bindStateField<S, float, &S::preemphasisDepth>(*this, ids.preemphasisDepth)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<R, int, &R::speedMode>(*this, ids.speedMode),
                                          bindStateField<R, int, &R::cabinet>(*this, ids.model),
                                          bindStateField<R, int, &R::order>(*this, ids.order),
                                          bindStateField<S, int, &S::hornFilter>(*this, ids.hornFilter),
                                          bindStateField<S, int, &S::drumFilter>(*this, ids.drumFilter),
                                          bindStateField<S, int, &S::hornDirectivity>(*this, ids.hornDirectivity),
                                          bindStateField<S, int, &S::drumDirectivity>(*this, ids.drumDirectivity),
                                          bindStateField<S, int, &S::reverbType>(*this, ids.reverbType)};
    std::vector<ParameterInfo<bool>*> bools{bindStateField<S, bool, &S::crossover>(*this, ids.crossover),
                                            bindStateField<R, bool, &R::drumHighPass>(*this, ids.drumHP),
                                            bindStateField<S, bool, &S::delayCompensationOn>(*this, ids.delayCompensation),
                                            bindStateField<R, bool, &R::boxReverb>(*this, ids.boxReverb),
                                            bindStateField<S, bool, &S::saturation>(*this, ids.saturation),
                                            bindStateField<S, bool, &S::preemphasis>(*this, ids.preemphasis)};
    // The lists are passed as floats, bools, ints, which is not the order they are built in above.
    registerParameters(String("Rotary2"), &floats, &bools, &ints, nullptr);
    // Lists all 34 parameters once, in an order of its own. A new parameter needs an entry here
    // besides its number, its registration and its binding.
    localOrder = {ids.speedMode,     ids.chorale,         ids.tremolo,         ids.hornAcc,           ids.hornDec,
                  ids.drumAcc,       ids.drumDec,         ids.drive,           ids.micAngle,          ids.micDistance,
                  ids.angleSkew,     ids.distanceSkew,    ids.order,           ids.reflection,        ids.hornFilter,
                  ids.drumFilter,    ids.hornVolume,      ids.drumVolume,      ids.outputGain,        ids.model,
                  ids.radius,        ids.drumHP,          ids.crossover,       ids.hornDirectivity,   ids.drumDirectivity,
                  ids.delayCompensation, ids.boxReverb,   ids.reverbGain,      ids.reverbType,        ids.hornLengthMod,
                  ids.sphericalDamp, ids.preemphasisDepth, ids.preemphasis,    ids.saturation};
}

Rotary2::~Rotary2()
{
    // Called in the destructor's body, while the members and base classes still exist.
    emitDestroyed();
}

// Replaces the input in channels with the rotor sound. Channel j hears microphone j, and the image
// arrays have two microphones, so nch must be 1 or 2.
void Rotary2::render(ScratchArena& arena, ProcessingElementState& state, unsigned frames, float** channels,
                     unsigned nch, float fs)
{
    State& s = static_cast<State&>(state);
    if (!s.hornA)
        return;
    auto* horn = static_cast<float*>(arena.allocate(subBlock * sizeof(float)));
    auto* drum = static_cast<float*>(arena.allocate(subBlock * sizeof(float)));
    auto* read = static_cast<float*>(arena.allocate(subBlock * sizeof(float)));
    auto* ramp = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (horn == nullptr || drum == nullptr || read == nullptr || ramp == nullptr)
        return;

    s.placeMicrophones();
    // The depth spans 0 to 20 dB, so the default 0.5 boosts the highs by 10 dB before the clipper
    // and the de-emphasis takes 10 dB off afterwards.
    const double depthDb = 20.0 * static_cast<double>(s.preemphasisDepth);
    s.preEmphasis.setCoefficients(highShelf(fs, depthDb));
    s.hornDeEmphasis.setCoefficients(highShelf(fs, -depthDb));
    s.drumDeEmphasis.setCoefficients(highShelf(fs, -depthDb));
    // A tenth of a second in samples, 4800 at 48000 Hz, over which drive and output gain move to a
    // new setting.
    const auto glide = static_cast<std::int32_t>(0.1f * fs);
    // Drive is spread over three decades, from 0.01 at 0 to 10 at 1. Dividing by the channel count
    // turns the later sum into an average, so stereo gets 0.005 to 5.
    const float driveTarget =
        static_cast<float>((s.saturation ? std::pow(10.0, 3.0 * s.drive - 2.0) : 1.0) / static_cast<double>(nch));
    // The computed target is above zero, so a zero here means the ramp has not been set yet. It
    // then jumps to its value instead of gliding up from silence.
    if (s.driveRamp.getTarget() == 0.0f)
        s.driveRamp.reset(driveTarget);
    else if (driveTarget != s.driveRamp.getTarget())
        s.driveRamp.setTarget(driveTarget, glide);
    if (s.outputGain != s.outputRamp.getTarget())
        s.outputRamp.setTarget(s.outputGain, glide);
    const double delta = s.delayCompensation(subBlock);
    s.hornRecord.pattern = s.hornDirectivity;
    s.drumRecord.pattern = s.drumDirectivity;
    // Only this pattern has coefficients that follow the microphone distance, so they are worked
    // out again on each render.
    if (s.hornRecord.pattern == 0)
        directivityCoefficients(s.micDistance, s.hornRecord);
    if (s.drumRecord.pattern == 0)
        directivityCoefficients(s.micDistance, s.drumRecord);
    // Weights the output of the FIR filters by rate: 1 at 44100 Hz, about 0.459 at 96000.
    const float r = 44100.0f / fs;

    for (unsigned offset = 0; offset < frames;)
    {
        // The last piece may be shorter: 150 frames run as 64, 64 and 22. The steps below are
        // scaled by n, so the rotors turn at the same pace however the frames are cut.
        const unsigned n = std::min<unsigned>(subBlock, frames - offset);
        // Rotor speeds: slewed at constant rates, then smoothed.
        const float target = s.speedMode == 0 ? s.choraleSpeed : s.speedMode == 2 ? s.tremoloSpeed : 0.0f;
        const float updates = fs / static_cast<float>(n);
        // At 44100 Hz with 64 samples there are about 689 updates a second, which gives a
        // coefficient near 0.983.
        const float c = smoothingCoefficient(updates / 11.0f, 1.0f);
        s.hornSmoothing = s.drumSmoothing = c;
        const double perBlock = static_cast<double>(n) / fs;
        // The times are those for a change as large as the full tremolo speed. With 6.8 Hz and 1 s
        // the horn gains 6.8 Hz per second, so going from 0.8 to 6.8 Hz takes about 0.88 s before
        // smoothing.
        s.hornAccelerationStep = static_cast<float>(static_cast<double>(s.tremoloSpeed / s.hornAccelerationTime) * perBlock);
        s.hornDecelerationStep = static_cast<float>(static_cast<double>(s.tremoloSpeed / s.hornDecelerationTime) * perBlock);
        s.drumAccelerationStep = static_cast<float>(static_cast<double>(s.tremoloSpeed / s.drumAccelerationTime) * perBlock);
        s.drumDecelerationStep = static_cast<float>(static_cast<double>(s.tremoloSpeed / s.drumDecelerationTime) * perBlock);
        // The drum turns against the horn at nine tenths of its speed, so its speeds are negative:
        // 6.8 Hz becomes -6.12. A falling value therefore means speeding up, which is why
        // acceleration limits the negative change here and the positive one for the horn.
        float change = -0.9f * target - s.drumSlewedSpeed;
        s.drumSlewedSpeed += change >= 0.0f ? std::min(change, s.drumDecelerationStep) : std::max(change, -s.drumAccelerationStep);
        s.drumSpeed = (1.0f - c) * s.drumSlewedSpeed + c * s.drumSpeed;
        change = target - s.hornSlewedSpeed;
        s.hornSlewedSpeed += change >= 0.0f ? std::min(change, s.hornAccelerationStep) : std::max(change, -s.hornDecelerationStep);
        s.hornSpeed = (1.0f - c) * s.hornSlewedSpeed + c * s.hornSpeed;

        // Mono sum, emphasis, saturation, output gain, crossover.
        vecCopy(n, channels[0] + offset, horn);
        if (nch > 1)
            vecAdd(n, channels[1] + offset, horn);
        if (s.preemphasis)
            s.preEmphasis.process(horn, n);
        if (s.saturation)
        {
            if (s.driveRamp.isRamping())
            {
                s.driveRamp.render(ramp, static_cast<std::int32_t>(n));
                // Dividing by the clipper's value at the drive itself keeps a full-scale sample of
                // 1 at 1 whatever the drive, so turning it up adds distortion more than level.
                for (unsigned t = 0; t < n; ++t)
                    horn[t] = clip(ramp[t] * horn[t]) / clip(ramp[t]);
            }
            else
            {
                const float g = s.driveRamp.current();
                vecScale(n, horn, g);
                for (unsigned t = 0; t < n; ++t)
                    horn[t] = clip(horn[t]);
                vecScale(n, horn, 1.0f / clip(g));
            }
        }
        if (s.outputRamp.isRamping())
        {
            s.outputRamp.render(ramp, static_cast<std::int32_t>(n));
            vecMultiply(n, ramp, horn);
        }
        else
            vecScale(n, horn, s.outputRamp.current());
        vecCopy(n, horn, drum);
        if (s.crossover)
            s.crossoverLowPass.process(drum, n);
        // The horn gets what the low-pass left out, so the two bands add up to the signal before
        // the split. Horn filter 2 is fed the full band instead. This has to precede the drum's
        // high-pass, or the lows that one removes would turn up in the horn.
        if (s.hornFilter != 2 && s.crossover)
            vecSub(n, horn, drum, horn);
        if (s.drumHighPass)
            s.drumHighPassFilter.process(drum, n);

        // Drum.
        rotate(s.drumDirection, twoPi * static_cast<double>(s.drumSpeed) * n / fs);
        if (s.drumFilter == 1)
        {
            s.drumA->processInPlace(n, drum);
            vecScale(n, drum, static_cast<float>(static_cast<double>(r) * 0.1412));
        }
        else if (s.drumFilter == 0 && s.preemphasis)
            s.drumDeEmphasis.process(drum, n);
        if (s.drumVolume != 1.0f)
            vecScale(n, drum, s.drumVolume);
        // The order is write, read, advance: the images are read while the new samples are in the
        // line and its position has not moved yet.
        s.drumLine.line.write(drum, n);
        ReflectionPair drumPairs[2][6] = {};
        const int drumCount = s.computeDrumReflections(drumPairs, delta);
        for (unsigned j = 0; j < nch; ++j)
        {
            // The output can be cleared only now, because this stretch of channels was also the
            // input and has already been copied into horn and drum. Later stretches still hold
            // their input.
            vecClear(n, channels[j] + offset);
            renderImages(s.drumLine.line, s.previousDrum[j], drumPairs[j], drumCount, s.drumVolume,
                         channels[j] + offset, read, ramp, n);
        }
        s.drumLine.line.advance(n);
        // The images just reached become the start of the next glide. Both microphones are stored
        // even when only one channel is rendered.
        for (int m = 0; m < 2; ++m)
            std::copy(drumPairs[m], drumPairs[m] + drumCount, s.previousDrum[m]);

        // Horn.
        if (s.hornVolume > 0.0f)
        {
            // The volume is applied ahead of the horn line, so renderImages is given 1.0 for the
            // horn below.
            if (s.hornVolume != 1.0f)
                vecScale(n, horn, s.hornVolume);
            switch (s.hornFilter)
            {
            // As with the drum, the de-emphasis shelf stands in when no horn response is chosen.
            case 0:
                if (s.preemphasis)
                    s.hornDeEmphasis.process(horn, n);
                break;
            case 1:
                s.hornA->processInPlace(n, horn);
                vecScale(n, horn, static_cast<float>(static_cast<double>(r) * 0.5623));
                break;
            case 2:
                s.hornB->processInPlace(n, horn);
                vecScale(n, horn, static_cast<float>(static_cast<double>(r) * 0.63));
                break;
            case 3:
                s.hornC->processInPlace(n, horn);
                vecScale(n, horn, static_cast<float>(static_cast<double>(r) * 0.446));
                break;
            default:
                break;
            }
            rotate(s.hornDirection, twoPi * static_cast<double>(s.hornSpeed) * n / fs);
            ReflectionPair hornPairs[2][44] = {};
            const int hornCount = s.computeHornReflections(hornPairs, delta);
            s.hornLine.line.write(horn, n);
            for (unsigned j = 0; j < nch; ++j)
                renderImages(s.hornLine.line, s.previousHorn[j], hornPairs[j], hornCount, 1.0f, channels[j] + offset,
                             read, ramp, n);
            s.hornLine.line.advance(n);
            for (int m = 0; m < 2; ++m)
                std::copy(hornPairs[m], hornPairs[m] + hornCount, s.previousHorn[m]);
        }
        offset += n;
    }

    if (s.boxReverb)
    {
        auto* first = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        auto* second = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        if (first == nullptr || second == nullptr)
            return;
        // The convolution runs on two channels, so for mono the modulo fills both buffers from
        // channel 0 and later adds both back to it.
        float* buffers[2] = {first, second};
        for (unsigned i = 0; i < 2; ++i)
            vecCopy(frames, channels[i % nch], buffers[i]);
        if (s.arena != nullptr)
        {
            if (ConvolutionVoice* voice = s.reverbType != 0 ? s.closedVoice.run.get() : s.openVoice.run.get())
                voice->process(buffers, buffers, frames);
        }
        else
        {
            ImpulseResponseConvolver& convolver = s.reverbType != 0 ? s.closedConvolver : s.openConvolver;
            convolver.process(buffers, buffers, frames);
        }
        for (unsigned i = 0; i < 2; ++i)
            vecAddScaled(channels[i % nch], buffers[i], s.reverbGain, frames);
        // Makes room for the added reverb: the default gain of 0.3 gives 1 / sqrt(1.9), about
        // 0.725, and a gain of 1 gives 0.5.
        const float scale = 1.0f / std::sqrt(1.0f + 3.0f * s.reverbGain);
        for (unsigned j = 0; j < nch; ++j)
            vecScale(frames, channels[j], scale);
    }
}

} // namespace zeq
