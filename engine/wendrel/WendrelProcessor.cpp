#include "engine/wendrel/WendrelProcessor.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace zeq
{

namespace
{

using P = WendrelParam;
using Processor = WendrelProcessor;

WendrelStateData& dataOf(ElementState& state)
{
    return static_cast<Processor::State&>(state);
}

const WendrelStateData& dataOf(const ElementState& state)
{
    return static_cast<const Processor::State&>(state);
}

Processor& processorOf(void* context)
{
    return *static_cast<Processor*>(context);
}

// State-form bindings over the render data's own setters and getters. Setters that return
// WendrelNotify bits have the element emit those signals. A float reads back as set while its
// getter still gives what it gave right after the set (WendrelStateData::SetValue).
template <typename T, auto Get, P Parameter> struct Getter
{
    static T get(void*, const ElementState& state)
    {
        const WendrelStateData& data = dataOf(state);
        const T current = static_cast<T>((data.*Get)());
        if constexpr (std::is_same_v<T, float>)
        {
            const WendrelStateData::SetValue& set = data.setValues[static_cast<std::size_t>(Parameter)];
            if (set.valid && set.readBack == current)
                return set.value;
        }
        return current;
    }
};

template <typename T, auto Get, auto Set, P Parameter> struct Setter
{
    static void set(void* context, ElementState& state, T value)
    {
        WendrelStateData& data = dataOf(state);
        if constexpr (std::is_same_v<decltype((data.*Set)(value)), unsigned>)
            processorOf(context).emitNotifications((data.*Set)(value));
        else
            (data.*Set)(value);
        if constexpr (std::is_same_v<T, float>)
        {
            // Only a conversion's rounding is undone: a value the setter limited (the flange
            // depth in low-latency mode) reads back as limited.
            const float readBack = (data.*Get)();
            const bool rounding = std::fabs(readBack - value) <= 1e-5f * std::max(1.0f, std::fabs(value));
            data.setValues[static_cast<std::size_t>(Parameter)] = {value, readBack, rounding};
        }
    }
};

template <typename T, auto Get, auto Set, P Parameter> ParameterInfo<T>* bindAs(Processor& processor)
{
    return new ParameterInfo<T>(processor, wendrelParameterId(Parameter),
                                ParameterGetter<T>(&processor, &Getter<T, Get, Parameter>::get),
                                ParameterSetter<T>(&processor, &Setter<T, Get, Set, Parameter>::set));
}

using D = WendrelStateData;

// The LFO rate reads the element's sync switch and tempo; the low-latency switch its depth.
void setLfoFreq(void* context, ElementState& state, float value)
{
    Processor& p = processorOf(context);
    dataOf(state).setLfoFreq(value, p.getSyncToHost(), p.getTempo());
}

void setApplyLowLatency(void* context, ElementState& state, bool value)
{
    Processor& p = processorOf(context);
    const float depth = p.getFloatParameter(wendrelParameterId(P::MaxRelativeDelay));
    p.emitNotifications(dataOf(state).setApplyLowLatency(value, depth));
}

bool getSyncToHostValue(void* context, const ParameterOwner&)
{
    return processorOf(context).getSyncToHost();
}

void setSyncToHostValue(void* context, bool value)
{
    processorOf(context).onSyncToHostChanged(value);
}

} // namespace

// ----- state -------------------------------------------------------------------------------------------

WendrelProcessor::State::State(Element* owner) : ProcessingElementState(owner) {}

WendrelProcessor::State::State(const State& other) : ProcessingElementState(other), WendrelStateData(other) {}

WendrelProcessor::State::~State() = default;

void WendrelProcessor::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    std::size_t count = 1;
    if (const auto* owner = dynamic_cast<const ProcessingElement*>(element))
        count = std::max<std::size_t>(owner->getBusChannelCount(0), 1);
    prepareChannels(static_cast<double>(sampleRate), blockSize, count);
}

void WendrelProcessor::State::reset()
{
    ProcessingElementState::reset();
    resetChannels();
}

ElementState* WendrelProcessor::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// ----- element -----------------------------------------------------------------------------------------

void WendrelProcessor::registerParameters()
{
    registerWendrelParameters();
}

WendrelProcessor::WendrelProcessor(const String& name) : BasicProcessingElement(String("Wendrel"), name)
{
    registerParameters();
    setDisplayType(String("Wendrel"));
    setStates(new State(this), new State(this));

    std::vector<ParameterInfo<float>*> floats{
        bindAs<float, &D::getFade, &D::setFade, P::Fade>(*this),
        bindAs<float, &D::getMaxRelativeDelay, &D::setMaxRelativeDelay, P::MaxRelativeDelay>(*this),
        bindAs<float, &D::getRelativeDelay, &D::setRelativeDelay, P::RelativeDelay>(*this),
        bindAs<float, &D::getDelay, &D::setDelay, P::Delay>(*this),
        bindAs<float, &D::getMagneticHardness, &D::setMagneticHardness, P::MagneticHardness>(*this),
        bindAs<float, &D::getHysteresis, &D::setHysteresis, P::Hysteresis>(*this),
        bindAs<float, &D::getNoiseGain, &D::setNoiseGain, P::NoiseGain>(*this),
        bindAs<float, &D::getSpacing, &D::setSpacing, P::Spacing>(*this),
        bindAs<float, &D::getThickness, &D::setThickness, P::Thickness>(*this),
        bindAs<float, &D::getAzimuth, &D::setAzimuth, P::Azimuth>(*this),
        bindAs<float, &D::getTrackWidthRatio, &D::setTrackWidthRatio, P::TrackWidthRatio>(*this),
        bindAs<float, &D::getSpeed, &D::setSpeed, P::Speed>(*this),
        bindAs<float, &D::getWowMod, &D::setWowMod, P::WowMod>(*this),
        bindAs<float, &D::getWowRate, &D::setWowRate, P::WowRate>(*this),
        bindAs<float, &D::getFlutterMod, &D::setFlutterMod, P::FlutterMod>(*this),
        bindAs<float, &D::getFlutterRate, &D::setFlutterRate, P::FlutterRate>(*this),
        bindAs<float, &D::getNoiseMod, &D::setNoiseMod, P::NoiseMod>(*this),
        bindAs<float, &D::getNoiseRate, &D::setNoiseRate, P::NoiseRate>(*this),
        bindAs<float, &D::getFeedback, &D::setFeedback, P::Feedback>(*this),
        bindAs<float, &D::getInputGain, &D::setInputGain, P::InputGain>(*this),
        bindAs<float, &D::getOutputGain, &D::setOutputGain, P::OutputGain>(*this),
        new ParameterInfo<float>(
            *this, wendrelParameterId(P::LFOFreq),
            ParameterGetter<float>(this, &Getter<float, &D::getLfoFreq, P::LFOFreq>::get),
            ParameterSetter<float>(this, &setLfoFreq)),
        bindAs<float, &D::getLfoPhase, &D::setLfoPhase, P::LFOPhase>(*this),
        bindAs<float, &D::getLfoShape, &D::setLfoShape, P::LFOShape>(*this),
        bindAs<float, &D::getLfoSymmetry, &D::setLfoSymmetry, P::LFOSymmetry>(*this),
        bindAs<float, &D::getLfoSwing, &D::setLfoSwing, P::LFOSwing>(*this),
        bindAs<float, &D::getDrive, &D::setDrive, P::Drive>(*this),
        bindAs<float, &D::getMix, &D::setMix, P::Mix>(*this),
        bindAs<float, &D::getDegradeDepth, &D::setDegradeDepth, P::DegradeDepth>(*this),
        bindAs<float, &D::getDegradeRate, &D::setDegradeRate, P::DegradeRate>(*this),
        bindAs<float, &D::getOutputPad, &D::setOutputPad, P::OutputPad>(*this),
    };
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                ParameterGetter<bool>(this, &getSyncToHostValue),
                                ParameterSetter<bool>(this, &setSyncToHostValue)),
        bindAs<bool, &D::getPhaseInvert, &D::setPhaseInvert, P::PhaseInvert>(*this),
        bindAs<bool, &D::getApplyPlayheadFilter, &D::setApplyPlayheadFilter, P::ApplyPlayheadFilter>(*this),
        bindAs<bool, &D::getApplyRecordHead, &D::setApplyRecordHead, P::ApplyRecordHead>(*this),
        bindAs<bool, &D::getApplyTransport, &D::setApplyTransport, P::ApplyTransport>(*this),
        bindAs<bool, &D::getNoiseSync, &D::setNoiseSync, P::NoiseSync>(*this),
        bindAs<bool, &D::getNrLink, &D::setNrLink, P::NRLink>(*this),
        bindAs<bool, &D::getApplyNoiseGate, &D::setApplyNoiseGate, P::ApplyNoiseGate>(*this),
        bindAs<bool, &D::getApplyCompander, &D::setApplyCompander, P::ApplyCompander>(*this),
        bindAs<bool, &D::getApplyFeedbackCompensation, &D::setApplyFeedbackCompensation,
               P::ApplyFeedbackCompensation>(*this),
        new ParameterInfo<bool>(
            *this, wendrelParameterId(P::ApplyLowLatency),
            ParameterGetter<bool>(this, &Getter<bool, &D::getApplyLowLatency, P::ApplyLowLatency>::get),
            ParameterSetter<bool>(this, &setApplyLowLatency)),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindAs<int, &D::getNoiseReductionEncoder, &D::setNoiseReductionEncoder, P::NoiseReductionEncoder>(
            *this),
        bindAs<int, &D::getNoiseReductionDecoder, &D::setNoiseReductionDecoder, P::NoiseReductionDecoder>(
            *this),
        bindAs<int, &D::getFlangeMode, &D::setFlangeMode, P::FlangeMode>(*this),
    };
    Element::registerParameters(String("Wendrel"), &floats, &bools, &ints, nullptr);
}

WendrelProcessor::~WendrelProcessor()
{
    monitor.clear();
    emitDestroyed();
}

unsigned WendrelProcessor::toParameterId(unsigned index) const
{
    return wendrelLocalIndexToId(index, Element::genericParameterId(0));
}

void WendrelProcessor::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    version = 1;
}

bool WendrelProcessor::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = BasicProcessingElement::readAttributes(node, version);
    if (version < 1)
    {
        // Older files kept the magnetic resistance on a scale of their own.
        if (const std::optional<float> x = parseXmlFloat(node.Attribute("Hysteresis"));
            x && std::isfinite(*x))
        {
            const float converted = std::clamp((2.0f * *x + 1.0f) * 0.33333334f, 0.0f, 1.0f);
            setFloatParameter(wendrelParameterId(P::Hysteresis), converted);
        }
    }
    return ok;
}

void WendrelProcessor::prepare()
{
    BasicProcessingElement::prepare();
    if (boost::shared_ptr<SignalMonitoringFIFO> fifo = monitor.get())
        fifo->resize(static_cast<std::uint32_t>(getSampleRate()));
}

void WendrelProcessor::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                               float** channels, bool&)
{
    // Slices after the first belong to the same host block: the transport jump was handled.
    const TransportInfo* transport = &context.transport;
    TransportInfo continued;
    if (state.renderOffset != 0 && transport->positionChanged != 0)
    {
        continued = *transport;
        continued.positionChanged = 0;
        transport = &continued;
    }
    const std::size_t count = channels != nullptr ? getChannelCount() : 0;
    auto& data = static_cast<State&>(state);
    runWendrelKernel(*this, getSampleRate(), *transport, context.getRenderArena(), data, frames, channels,
                     count);
    // A state driven out of range keeps feeding itself through the tape and its filters: start
    // it afresh and give this block out as silence, so the next one is sound again.
    bool finite = true;
    for (std::size_t c = 0; c < count; ++c)
        finite = finite && vecAllFinite(frames, channels[c]);
    if (!finite)
    {
        data.resetChannels();
        for (std::size_t c = 0; c < count; ++c)
            vecClear(frames, channels[c]);
    }
}

void WendrelProcessor::processSilent(RenderContext&, ProcessingElementState&, unsigned) {}

boost::shared_ptr<SignalMonitoringFIFO> WendrelProcessor::getMonitoringFIFO()
{
    if (boost::shared_ptr<SignalMonitoringFIFO> existing = monitor.get())
        return existing;
    boost::shared_ptr<SignalMonitoringFIFO> fifo(new SignalMonitoringFIFO);
    if (isPrepared())
        fifo->resize(static_cast<std::uint32_t>(getSampleRate()));
    monitor.set(fifo);
    return fifo;
}

void WendrelProcessor::onSyncToHostChanged(bool value)
{
    if (value == getSyncToHost())
        return;
    syncToHost.store(value, std::memory_order_relaxed);
    const float t = getTempo();
    const float current = getFloatParameter(wendrelParameterId(P::LFOFreq));
    float converted;
    if (value)
        converted = snapRateToSyncValue(current, t);
    else
        converted = std::clamp(t * 0.016666668f / current, 0.01f, 10.0f);
    // Queued like any change, so the render state takes it at its next block; notifies.
    changeFloatParameter(wendrelParameterId(P::LFOFreq), converted, true);
}

void WendrelProcessor::emitNotifications(unsigned notify)
{
    const std::pair<unsigned, P> order[] = {{NotifyRelativeDelay, P::RelativeDelay},
                                            {NotifyMaxRelativeDelay, P::MaxRelativeDelay},
                                            {NotifyEncoder, P::NoiseReductionEncoder},
                                            {NotifyDecoder, P::NoiseReductionDecoder},
                                            {NotifyWowMod, P::WowMod},
                                            {NotifyLfoFreq, P::LFOFreq}};
    for (const auto& [bit, parameter] : order)
        if ((notify & bit) != 0)
            emitParameterChanged(wendrelParameterId(parameter));
}

} // namespace zeq
