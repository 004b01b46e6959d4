/*
 * Turns four user values into settings of a chorus-flanger model and lets that model process the
 * channels. A parameter setter stores its value in a state and passes the result to that state's
 * model at once, so process itself computes no settings. Models are built in prepare, for the
 * element's own states except the prototype; a cloned state carries just the values and its audio
 * stays unchanged. When a model is built, the fixed settings go in first, then the curves, then
 * the reset.
 */
#include "engine/effects/modulation/AnalogChorusFlanger.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct ChorusFlangerIds
{
    // All 0 until registerChorusFlangerTable has run.
    unsigned speed = 0, width = 0, intensity = 0, transientEnhancement = 0;
};

ChorusFlangerIds ids;

void registerChorusFlangerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.speed = r.registerFloat(ParameterDescription<float>(String("Speed"), 2.0f, ParameterRange<float>{0.1f, 10.0f}, Hertz));
    ids.width = r.registerFloat(ParameterDescription<float>(String("Width"), 4.0f, ParameterRange<float>{0.0f, 6.0f}));
    ids.intensity =
        r.registerFloat(ParameterDescription<float>(String("Intensity"), 3.0f, ParameterRange<float>{0.0f, 6.0f}));
    ParameterDescription<float> enhancement(String("TransientEnhancement"), 2.0f, ParameterRange<float>{0.0f, 10.0f});
    enhancement.displayName = String("Transient Enhancement");
    ids.transientEnhancement = r.registerFloat(enhancement);
}

// The way to read the ids: it calls registerParameterTables first, so that a caller during
// start-up does not see the zeros.
const ChorusFlangerIds& chorusFlangerIds()
{
    registerParameterTables();
    return ids;
}

using State = ChorusFlangerState;
using Model = ChorusFlangerModel;
using Curve = ChorusFlanger::Curve;

// The mode curves.
constexpr Curve chorusDelayA{{0, 2, 4, 6}, {2.8f, 8.024f, 10.3f, 11.267f}};
constexpr Curve chorusDelayB{{0, 2, 4, 6}, {2.0f, 6.865f, 8.255f, 10.3f}};
// Its points are spaced like those of the Speed curves, but Width runs from 0 to 6. Width 0 lies
// below the first point and gives 8.024; Width 4 gives 10.3 + 2.589 * 2 / 8 = 10.947; Width 6
// gives 11.59, so the last point is not reached within the range.
constexpr Curve chorusDelayC{{0.1f, 0.5f, 2, 10}, {8.024f, 8.2f, 10.3f, 12.889f}}; // read at the Width
constexpr Curve chorusDepthA{{0, 2, 4, 6}, {0.0f, 0.482f, 0.7f, 0.709f}};
constexpr Curve chorusDepthB{{0.1f, 0.5f, 2, 10}, {0.085f, 0.184f, 0.7f, 0.993f}};
constexpr Curve chorusFeedback{{0, 2, 4, 6}, {0.057f, 0.177f, 0.267f, 0.365f}};
constexpr Curve chorusRate{{0.1f, 0.5f, 2, 10}, {0.1f, 0.2f, 3.0f, 8.568f}};
constexpr Curve flangerDelay{{0, 2, 4, 6}, {2.8f, 4.7f, 6.8f, 7.85f}};
constexpr Curve flangerDelayOffset{{0, 2, 4, 6}, {-0.489f, -0.2f, -0.1f, 0.0f}};
constexpr Curve flangerDepthA{{0, 2, 4, 6}, {0.0f, 0.19f, 0.3f, 0.38f}};
constexpr Curve flangerDepthB{{0.1f, 0.5f, 2, 10}, {0.077f, 0.174f, 0.3f, 0.482f}};
constexpr Curve flangerFeedback{{0, 2, 4, 6}, {0.65f, 0.7f, 0.75f, 0.9f}};
constexpr Curve flangerRate{{0.1f, 0.5f, 2, 10}, {0.1f, 0.5f, 2.0f, 10.0f}};

// Fixed model settings by index, chorus and flanger.
struct Fixed
{
    unsigned index;
    float chorus, flanger;
};
constexpr Fixed fixedSettings[] = {
    {Model::DryGain, 0.924f, 1.069f},           {Model::WetGain1, 2.143f, 1.5777f},
    {Model::WetGain2, 0.0f, 0.0f},              {Model::DelayTime2, 2.0f, 2.0f},
    {Model::DelayModDepth2, 0.0f, 0.0f},        {Model::DelayModRate2, 0.1f, 0.1f},
    {Model::GainModDepth1, 0.036f, 0.1f},       {Model::GainModDepth2, 0.0f, 0.0f},
    {Model::GainModRate1, 20.0f, 0.1f},         {Model::GainModRate2, 0.1f, 0.1f},
    {Model::Distortion1, 0.0f, 0.0f},           {Model::Distortion2, 0.0f, 0.0f},
    {Model::LowPassCutoff, 50000.0f, 16858.0f}, {Model::HighPassCutoff, 2000.0f, 13701.0f},
    {Model::TransienceSpeed, 100.0f, 100.0f},   {Model::TransEnhancerDry, 0.0f, 0.0f},
    {Model::TransEnhancerWet, 0.0f, 0.209f},
};

// Clamped to [lo, hi]; not a number gives lo.
float limit(float v, float lo, float hi) noexcept
{
    // Every comparison with not a number is false, so std::clamp alone would hand it on to the
    // model.
    if (std::isnan(v))
        return lo;
    return std::clamp(v, lo, hi);
}

// Maps the 0 to 10 of the parameter onto 0 to 4: the default of 2 gives 0.8.
float enhancerOf(float t) noexcept
{
    return limit(t / 10.0f * 4.0f, 0.0f, 4.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(ChorusFlanger, &registerChorusFlangerTable);

unsigned ChorusFlanger::speedId()
{
    return chorusFlangerIds().speed;
}

unsigned ChorusFlanger::widthId()
{
    return chorusFlangerIds().width;
}

unsigned ChorusFlanger::intensityId()
{
    return chorusFlangerIds().intensity;
}

unsigned ChorusFlanger::transientEnhancementId()
{
    return chorusFlangerIds().transientEnhancement;
}

// Finds the first segment whose right end lies above v and interpolates in it, which needs x in
// ascending order. For example, chorusFeedback at 3 lies halfway between the points at 2 and 4:
// 0.177 + 0.09 * 0.5 = 0.222.
float ChorusFlanger::Curve::at(float v) const noexcept
{
    // Written as a negation so that not a number also ends here and gives the first point.
    if (!(v >= x[0]))
        return y[0];
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        if (v < x[i + 1])
        {
            // v is at least x[i] here, since the round before would otherwise have returned.
            const float span = x[i + 1] - x[i];
            return span > 0.0f ? y[i] + (y[i + 1] - y[i]) * (v - x[i]) / span : y[i];
        }
    return y[3];
}

// Pure function of its arguments, needing neither a state nor a model. With the defaults (Speed 2,
// Width 4, Intensity 3, enhancement 2) the chorus gets feedback 0.222, rate 3, delay 9.834, depth
// 0.7 and wet enhancer 0.8.
ChorusFlanger::Settings ChorusFlanger::settingsFor(Mode mode, float S, float W, float I, float T) noexcept
{
    Settings s{};
    if (mode == ChorusMode)
    {
        s.feedback = chorusFeedback.at(I);
        s.rate = chorusRate.at(S);
        // Mean of three curves, all read at the Width: (10.3 + 8.255 + 10.947) / 3 = 9.834 at
        // Width 4.
        s.delay = (chorusDelayA.at(W) + chorusDelayB.at(W) + chorusDelayC.at(W)) / 3.0f;
        s.depth = (chorusDepthB.at(S) + chorusDepthA.at(W)) / 2.0f;
    }
    else
    {
        s.feedback = flangerFeedback.at(I);
        s.rate = flangerRate.at(S);
        // Here Intensity also moves the delay: its offset is negative below 6 and shortens it.
        // Width 4 with Intensity 3 gives 6.8 - 0.15 = 6.65.
        s.delay = flangerDelay.at(W) + flangerDelayOffset.at(I);
        s.depth = (flangerDepthB.at(S) + flangerDepthA.at(W)) / 2.0f;
    }
    // The curves as they stand keep within these four ranges (the flanger's delay, for one, runs
    // from 2.311 to 7.85), so the limits matter when a curve is edited.
    s.feedback = limit(s.feedback, 0.0f, 1.0f);
    s.rate = limit(s.rate, 0.1f, 20.0f);
    s.delay = limit(s.delay, 2.0f, 100.0f);
    s.depth = limit(s.depth, 0.0f, 6.0f);
    s.wetEnhancer = enhancerOf(T);
    return s;
}

// ----- state -------------------------------------------------------------------------------------------

State::ChorusFlangerState(const ChorusFlangerState& other) noexcept
    : ProcessingElementState(other), speed(other.speed), width(other.width), intensity(other.intensity),
      transientEnhancement(other.transientEnhancement), buildsModel(false)
{
}

State::~ChorusFlangerState() = default;

// The copy constructor sets buildsModel to false, so a later prepare of the clone builds no model
// either.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    auto* owner = static_cast<ChorusFlanger*>(element);
    // The prototype holds values only; a render clone never builds a model.
    if (!buildsModel || owner == nullptr || owner->getPrototypeState() == this)
        return;
    // Replaces the model of an earlier prepare, and its settings go with it: both groups have to
    // be applied again below.
    model = std::make_unique<ChorusFlangerModel>(owner->getSampleRate(), getBusChannelCount(0), blockSize);
    // Must come before applyCurves. Both write TransEnhancerWet, and the user's value has to win:
    // at the default enhancement the flanger's 0.209 becomes 0.8.
    owner->applyFixedSettings(*this);
    owner->applyCurves(*this);
    reset();
}

bool State::restartable() const
{
    // Exact type only: a derived state could have fields that restartFrom does not copy.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // A state that builds or holds a model is refused before any value changes.
    if (buildsModel || model)
        return false;
    // The cast is unchecked: the caller must pass a state of this same class.
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    speed = from.speed;
    width = from.width;
    intensity = from.intensity;
    transientEnhancement = from.transientEnhancement;
    return true;
}

void State::reset()
{
    // The four user values stay as they are; without a model there is nothing to do.
    if (model)
        model->prepare();
}

// ----- element -----------------------------------------------------------------------------------------

struct ChorusFlanger::Access
{
    // Valid only for a pointer that began as a ChorusFlanger*, like the one the constructor
    // passes; a void* made from a base class pointer need not cast back correctly.
    static ChorusFlanger& of(void* c) { return *static_cast<ChorusFlanger*>(c); }
    template <float State::*Field> static float get(void*, const ElementState& s)
    {
        return static_cast<const State&>(s).*Field;
    }
    // One function per value, chosen by the member pointer. The value is stored first, because
    // applyCurves reads all four from the state. All curves are evaluated again since one value
    // feeds several settings: Width, for example, changes both delay and depth.
    template <float State::*Field> static void setCurve(void* c, ElementState& s, float v)
    {
        State& st = static_cast<State&>(s);
        st.*Field = v;
        of(c).applyCurves(st);
    }
    // Enhancement feeds a single model setting, so the curves need not be evaluated again.
    static void setEnhancement(void* c, ElementState& s, float v)
    {
        State& st = static_cast<State&>(s);
        st.transientEnhancement = v;
        of(c).applyEnhancer(st);
    }
};

ChorusFlanger::ChorusFlanger(Mode m, const String& name)
    : BasicProcessingElement(String(m == ChorusMode ? "AnalogChorus" : "AnalogFlanger"), name), mode(m)
{
    setDisplayType(String(m == ChorusMode ? "Analog Chorus" : "Analog Flanger"));
    setStates(new State(this), new State(this));
    // Fetched through the function, so the ids are registered before the parameters below are made
    // with them.
    const ChorusFlangerIds& t = chorusFlangerIds();
    using A = Access;
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.speed, ParameterGetter<float>(this, &A::get<&State::speed>),
                                 ParameterSetter<float>(this, &A::setCurve<&State::speed>)),
        new ParameterInfo<float>(*this, t.width, ParameterGetter<float>(this, &A::get<&State::width>),
                                 ParameterSetter<float>(this, &A::setCurve<&State::width>)),
        new ParameterInfo<float>(*this, t.intensity, ParameterGetter<float>(this, &A::get<&State::intensity>),
                                 ParameterSetter<float>(this, &A::setCurve<&State::intensity>)),
        new ParameterInfo<float>(*this, t.transientEnhancement,
                                 ParameterGetter<float>(this, &A::get<&State::transientEnhancement>),
                                 ParameterSetter<float>(this, &A::setEnhancement))};
    registerParameters(String("ChorusFlanger"), &floats, nullptr, nullptr, nullptr);
    // The order sets which parameter each generic index reaches in toParameterId; changing it
    // would redirect those indices.
    aliases = {t.speed, t.width, t.intensity, t.transientEnhancement};
}

ChorusFlanger::~ChorusFlanger()
{
    // Called in this body, while the element's own members and its bases still exist.
    emitDestroyed();
}

// Both legacy keys give the same element as the new ones, under the new type name: "Chorus2" makes
// an "AnalogChorus". The result is a plain new object, or null for another key.
Element* ChorusFlanger::create(const String& key)
{
    if (key == "AnalogChorus" || key == "Chorus2")
        return new ChorusFlanger(ChorusMode, String(""));
    if (key == "AnalogFlanger" || key == "Flanger2")
        return new ChorusFlanger(FlangerMode, String(""));
    return nullptr;
}

void ChorusFlanger::applyFixedSettings(State& s) const
{
    if (!s.model)
        return;
    for (const Fixed& f : fixedSettings)
        s.model->setFloatParameter(f.index, mode == ChorusMode ? f.chorus : f.flanger);
    s.model->setBoolParameter(Model::PitchShift, true);
    s.model->setBoolParameter(Model::PreMono, true);
}

// Writes all five settings that depend on user values, whichever of them changed.
void ChorusFlanger::applyCurves(State& s) const
{
    if (!s.model)
        return;
    const Settings v = settingsFor(mode, s.speed, s.width, s.intensity, s.transientEnhancement);
    s.model->setFloatParameter(Model::FeedbackGain, v.feedback);
    s.model->setFloatParameter(Model::DelayModRate1, v.rate);
    s.model->setFloatParameter(Model::DelayTime1, v.delay);
    s.model->setFloatParameter(Model::DelayModDepth1, v.depth);
    s.model->setFloatParameter(Model::TransEnhancerWet, v.wetEnhancer);
}

// Uses the same formula as applyCurves for this setting, so the two agree in whatever order they
// run.
void ChorusFlanger::applyEnhancer(State& s) const
{
    if (s.model)
        s.model->setFloatParameter(Model::TransEnhancerWet, enhancerOf(s.transientEnhancement));
}

unsigned ChorusFlanger::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool ChorusFlanger::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool result = BasicProcessingElement::readAttributes(node, version);
    // The older attribute names are looked up only for version -1, after the base has read its
    // own. They have no influence on the returned result.
    if (version == -1)
    {
        const ChorusFlangerIds& t = chorusFlangerIds();
        readLegacyFloat(*this, node, "ChorusFlangerSpeed", t.speed);
        readLegacyFloat(*this, node, "ChorusFlangerWidth", t.width);
        readLegacyFloat(*this, node, "ChorusFlangerIntensity", t.intensity);
        readLegacyFloat(*this, node, "ChorusFlangerTransEnhancement", t.transientEnhancement);
    }
    return result;
}

std::int32_t ChorusFlanger::getTailLength()
{
    return tailHundredthOfSecond(getSampleRate());
}

// The silence flag is neither read nor changed: given channels and frames, the model runs on
// silent input too. The channel check comes before the call because the model works on the number
// of channels it was built with.
void ChorusFlanger::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Without a model (a render clone) the audio passes as it came.
    if (!s.model || channels == nullptr || frames == 0)
        return;
    if (s.model->getChannelCount() > getChannelCount())
        return; // a bus narrowed since the model was built: its channels are not all there
    s.model->process(frames, channels);
}

} // namespace zeq
