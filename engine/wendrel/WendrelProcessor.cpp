#include "engine/wendrel/WendrelProcessor.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "utils/render/RenderContext.h"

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
// WendrelNotify bits have the element emit those signals.
template <typename T, auto Get> struct Getter
{
    static T get(void*, const ElementState& state) { return static_cast<T>((dataOf(state).*Get)()); }
};

template <typename T, auto Set> struct Setter
{
    static void set(void* context, ElementState& state, T value)
    {
        WendrelStateData& data = dataOf(state);
        if constexpr (std::is_same_v<decltype((data.*Set)(value)), unsigned>)
            processorOf(context).emitNotifications((data.*Set)(value));
        else
            (data.*Set)(value);
    }
};

template <typename T, auto Get, auto Set> ParameterInfo<T>* bind(Processor& processor, P parameter)
{
    return new ParameterInfo<T>(processor, wendrelParameterId(parameter),
                                ParameterGetter<T>(&processor, &Getter<T, Get>::get),
                                ParameterSetter<T>(&processor, &Setter<T, Set>::set));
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

[[maybe_unused]] const bool wendrelParametersRegistered = (WendrelProcessor::registerParameters(), true);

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
    // After the element's and processing element's tables, so saved elements list "Bypass"
    // and "SyncToHost" before the flanger's own parameters.
    (void)Element::bypassId();
    (void)ProcessingElement::syncToHostId();
    registerWendrelParameters();
}

WendrelProcessor::WendrelProcessor(const String& name) : BasicProcessingElement(String("Wendrel"), name)
{
    registerParameters();
    setDisplayType(String("Wendrel"));
    setStates(new State(this), new State(this));

    std::vector<ParameterInfo<float>*> floats{
        bind<float, &D::getFade, &D::setFade>(*this, P::Fade),
        bind<float, &D::getMaxRelativeDelay, &D::setMaxRelativeDelay>(*this, P::MaxRelativeDelay),
        bind<float, &D::getRelativeDelay, &D::setRelativeDelay>(*this, P::RelativeDelay),
        bind<float, &D::getDelay, &D::setDelay>(*this, P::Delay),
        bind<float, &D::getMagneticHardness, &D::setMagneticHardness>(*this, P::MagneticHardness),
        bind<float, &D::getHysteresis, &D::setHysteresis>(*this, P::Hysteresis),
        bind<float, &D::getNoiseGain, &D::setNoiseGain>(*this, P::NoiseGain),
        bind<float, &D::getSpacing, &D::setSpacing>(*this, P::Spacing),
        bind<float, &D::getThickness, &D::setThickness>(*this, P::Thickness),
        bind<float, &D::getAzimuth, &D::setAzimuth>(*this, P::Azimuth),
        bind<float, &D::getTrackWidthRatio, &D::setTrackWidthRatio>(*this, P::TrackWidthRatio),
        bind<float, &D::getSpeed, &D::setSpeed>(*this, P::Speed),
        bind<float, &D::getWowMod, &D::setWowMod>(*this, P::WowMod),
        bind<float, &D::getWowRate, &D::setWowRate>(*this, P::WowRate),
        bind<float, &D::getFlutterMod, &D::setFlutterMod>(*this, P::FlutterMod),
        bind<float, &D::getFlutterRate, &D::setFlutterRate>(*this, P::FlutterRate),
        bind<float, &D::getNoiseMod, &D::setNoiseMod>(*this, P::NoiseMod),
        bind<float, &D::getNoiseRate, &D::setNoiseRate>(*this, P::NoiseRate),
        bind<float, &D::getFeedback, &D::setFeedback>(*this, P::Feedback),
        bind<float, &D::getInputGain, &D::setInputGain>(*this, P::InputGain),
        bind<float, &D::getOutputGain, &D::setOutputGain>(*this, P::OutputGain),
        new ParameterInfo<float>(*this, wendrelParameterId(P::LFOFreq),
                                 ParameterGetter<float>(this, &Getter<float, &D::getLfoFreq>::get),
                                 ParameterSetter<float>(this, &setLfoFreq)),
        bind<float, &D::getLfoPhase, &D::setLfoPhase>(*this, P::LFOPhase),
        bind<float, &D::getLfoShape, &D::setLfoShape>(*this, P::LFOShape),
        bind<float, &D::getLfoSymmetry, &D::setLfoSymmetry>(*this, P::LFOSymmetry),
        bind<float, &D::getLfoSwing, &D::setLfoSwing>(*this, P::LFOSwing),
        bind<float, &D::getDrive, &D::setDrive>(*this, P::Drive),
        bind<float, &D::getMix, &D::setMix>(*this, P::Mix),
        bind<float, &D::getDegradeDepth, &D::setDegradeDepth>(*this, P::DegradeDepth),
        bind<float, &D::getDegradeRate, &D::setDegradeRate>(*this, P::DegradeRate),
        bind<float, &D::getOutputPad, &D::setOutputPad>(*this, P::OutputPad),
    };
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                ParameterGetter<bool>(this, &getSyncToHostValue),
                                ParameterSetter<bool>(this, &setSyncToHostValue)),
        bind<bool, &D::getPhaseInvert, &D::setPhaseInvert>(*this, P::PhaseInvert),
        bind<bool, &D::getApplyPlayheadFilter, &D::setApplyPlayheadFilter>(*this, P::ApplyPlayheadFilter),
        bind<bool, &D::getApplyRecordHead, &D::setApplyRecordHead>(*this, P::ApplyRecordHead),
        bind<bool, &D::getApplyTransport, &D::setApplyTransport>(*this, P::ApplyTransport),
        bind<bool, &D::getNoiseSync, &D::setNoiseSync>(*this, P::NoiseSync),
        bind<bool, &D::getNrLink, &D::setNrLink>(*this, P::NRLink),
        bind<bool, &D::getApplyNoiseGate, &D::setApplyNoiseGate>(*this, P::ApplyNoiseGate),
        bind<bool, &D::getApplyCompander, &D::setApplyCompander>(*this, P::ApplyCompander),
        bind<bool, &D::getApplyFeedbackCompensation, &D::setApplyFeedbackCompensation>(
            *this, P::ApplyFeedbackCompensation),
        new ParameterInfo<bool>(*this, wendrelParameterId(P::ApplyLowLatency),
                                ParameterGetter<bool>(this, &Getter<bool, &D::getApplyLowLatency>::get),
                                ParameterSetter<bool>(this, &setApplyLowLatency)),
    };
    std::vector<ParameterInfo<int>*> ints{
        bind<int, &D::getNoiseReductionEncoder, &D::setNoiseReductionEncoder>(*this,
                                                                              P::NoiseReductionEncoder),
        bind<int, &D::getNoiseReductionDecoder, &D::setNoiseReductionDecoder>(*this,
                                                                              P::NoiseReductionDecoder),
        bind<int, &D::getFlangeMode, &D::setFlangeMode>(*this, P::FlangeMode),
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
    runWendrelKernel(*this, getSampleRate(), *transport, context.getRenderArena(), static_cast<State&>(state),
                     frames, channels, count);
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
