#include "engine/effects/reverb/Reverb.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/FilteredDelaySteps.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Seconds per unit and side: the sample counts at 44.1 kHz over 44100, as single-precision constants.
constexpr float tunings[ReverbState::kCombs + ReverbState::kAllpasses][2] = {
    {0.0253061224f, 0.025827663f},    {0.0274603162f, 0.0269387756f}, {0.0289569162f, 0.0294784568f},
    {0.0312698409f, 0.0307482984f},   {0.0322448984f, 0.032766439f},  {0.0343310647f, 0.033809524f},
    {0.0353061222f, 0.0358276628f},   {0.0371882096f, 0.0366666652f}, {0.0126077095f, 0.0131292511f},
    {0.0105215413f, 0.00999999978f},  {0.00773242628f, 0.00825396832f}, {0.00562358275f, 0.00510204071f},
};

constexpr float allpassFeedback = 0.5f;
constexpr float inputScale = 0.015f;
constexpr float longestPreDelay = 2.0f;
constexpr float longestGate = 1.0f;

unsigned decayId = 0, cutoffId = 0, highDampId = 0, gateId = 0, preDelayId = 0, mixId = 0;

void registerReverbTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> decay(String("DecayTime"), 2.0f, {0.0f, 10.0f}, Seconds);
    decay.displayName = String("Decay Time");
    decayId = r.registerFloat(decay);
    cutoffId = r.registerFloat(ParameterDescription<float>(String("Cutoff"), 0.0f, {-1.0f, 1.0f}, Filter));
    ParameterDescription<float> damp(String("HighDamp"), 0.0f, {0.0f, 1.0f}, NormalizedPercent);
    damp.displayName = String("High Damp");
    highDampId = r.registerFloat(damp);
    ParameterDescription<float> gate(String("GateTime"), 0.4f, {0.05f, longestGate}, SyncSeconds);
    gate.displayName = String("Gate Time");
    gateId = r.registerFloat(gate);
    ParameterDescription<float> pre(String("PreDelay"), 0.05f, {0.01f, longestPreDelay}, SyncSeconds);
    pre.displayName = String("Pre Delay");
    preDelayId = r.registerFloat(pre);
    mixId = r.registerFloat(ParameterDescription<float>(String("Mix"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
}

void setDecay(void*, ElementState& s, float v)
{
    static_cast<ReverbState&>(s).setDecayTime(v);
}

void setDamp(void*, ElementState& s, float v)
{
    static_cast<ReverbState&>(s).setHighDamp(v);
}

float getCutoff(void*, const ElementState& s)
{
    return static_cast<const ReverbState&>(s).inputFilter.getControl();
}

void setCutoff(void*, ElementState& s, float v)
{
    static_cast<ReverbState&>(s).inputFilter.setCutoff(v);
}

// Pre-delay write and cubic read: the sample delay samples before the one just written. A
// restarted line reads silence where it was not written since.
float processCubic(SimpleDelayLine& line, float input, double delay) noexcept
{
    const float y =
        line.isWhole() ? readLine(line.buffer.data(), line.length, line.position, delay)
                       : readLineWritten(line.buffer.data(), line.length, line.position, delay, line.written);
    line.buffer[static_cast<std::size_t>(line.position)] = input;
    if (line.written < line.length)
        ++line.written;
    if (++line.position >= line.length)
        line.position = 0;
    return y;
}

// Channels that take the left and the right wet sample; -1 for none.
struct WetChannels
{
    int left0, left1, right0, right1;
};

bool wetChannels(std::uint32_t c, WetChannels& w) noexcept
{
    switch (c)
    {
    case 1: w = {0, -1, -1, -1}; return true;
    case 2: w = {0, -1, 1, -1}; return true;
    case 4: w = {0, 2, 1, 3}; return true;
    case 6:
    case 7:
    case 8: w = {0, 4, 1, 5}; return true;
    case 12: w = {0, 5, 1, 6}; return true;
    default: return false;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(Reverb, &registerReverbTable);

unsigned reverbDecayTimeId() { registerParameterTables(); return decayId; }
unsigned reverbCutoffId() { registerParameterTables(); return cutoffId; }
unsigned reverbHighDampId() { registerParameterTables(); return highDampId; }
unsigned reverbGateTimeId() { registerParameterTables(); return gateId; }
unsigned reverbPreDelayId() { registerParameterTables(); return preDelayId; }
unsigned reverbMixId() { registerParameterTables(); return mixId; }

// ----- state -------------------------------------------------------------------------------------------

ReverbState::ReverbState(Element* owner) : ProcessingElementState(owner)
{
    inputFilter.setCutoff(0.0f);
    for (ReverbAllpass& a : allpasses)
        a.setFeedback(allpassFeedback);
    setHighDamp(0.0f);
    setDecayTime(2.0f);
}

ReverbState::ReverbState(const ReverbState& other)
    : ProcessingElementState(other), buffers(other.buffers), combs(other.combs), allpasses(other.allpasses),
      inputFilter(other.inputFilter), gateGain(other.gateGain), gateTarget(other.gateTarget),
      gateStep(other.gateStep), attackCount(other.attackCount), releaseCount(other.releaseCount),
      holdCount(other.holdCount), preDelayLines(other.preDelayLines), mix(other.mix),
      highDamp(other.highDamp), preDelay(other.preDelay), preDelaySamples(other.preDelaySamples),
      gateTime(other.gateTime), gateSamples(other.gateSamples), decayTime(other.decayTime),
      ringFramesWritten(other.ringFramesWritten)
{
    bindUnits();
}

std::int32_t ReverbState::bufferLength(int unit, int side, float sampleRate)
{
    return static_cast<std::int32_t>(sampleRate * tunings[unit][side]);
}

float ReverbState::combFeedback(float t)
{
    return 0.7f + 0.28f * std::sqrt(0.1f * t);
}

void ReverbState::bindUnits()
{
    auto data = [this](int k) { return buffers[static_cast<std::size_t>(k)].empty() ? nullptr : buffers[static_cast<std::size_t>(k)].data(); };
    auto size = [this](int k) { return static_cast<std::int32_t>(buffers[static_cast<std::size_t>(k)].size()); };
    for (int k = 0; k < kCombs; ++k)
    {
        ReverbBuffers& b = combs[static_cast<std::size_t>(k)].buffers;
        b.left = data(2 * k);
        b.right = data(2 * k + 1);
        b.lengthLeft = size(2 * k);
        b.lengthRight = size(2 * k + 1);
    }
    for (int k = 0; k < kAllpasses; ++k)
    {
        ReverbBuffers& b = allpasses[static_cast<std::size_t>(k)].buffers;
        const int j = 2 * (kCombs + k);
        b.left = data(j);
        b.right = data(j + 1);
        b.lengthLeft = size(j);
        b.lengthRight = size(j + 1);
    }
}

void ReverbState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const auto lineLength = static_cast<std::int32_t>(std::ceil(2.0 * static_cast<double>(sampleRate)));
    preDelayLines = decltype(preDelayLines)(ArenaAllocator<std::shared_ptr<SimpleDelayLine>>(arena));
    preDelayLines.reserve(2);
    preDelayLines.push_back(makeDelayLine<SimpleDelayLine>(arena, lineLength, lineLength));
    preDelayLines.push_back(makeDelayLine<SimpleDelayLine>(arena, lineLength, lineLength));
    inputFilter.setSampleRate(sampleRate);
    for (int k = 0; k < kCombs + kAllpasses; ++k)
        for (int side = 0; side < 2; ++side)
        {
            DelayBuffer& b = buffers[static_cast<std::size_t>(2 * k + side)];
            if (b.get_allocator().getArena() != arena)
                b = DelayBuffer(ArenaAllocator<float>(arena));
            b.resize(static_cast<std::size_t>(std::max(1, bufferLength(k, side, sampleRate))), 0.0f);
        }
    bindUnits();
    for (ReverbComb& c : combs)
        c.buffers.indexLeft = c.buffers.indexRight = 0;
    for (ReverbAllpass& a : allpasses)
    {
        a.buffers.indexLeft = a.buffers.indexRight = 0;
        a.setFeedback(allpassFeedback);
    }
    setHighDamp(highDamp);
    setDecayTime(decayTime);
    clearNetwork();
}

bool ReverbState::restartable() const
{
    return typeid(*this) == typeid(ReverbState);
}

bool ReverbState::restartFrom(const ElementState& prototype)
{
    const float rate = getSampleRate();
    if (element == nullptr || !(rate > 0.0f) || preDelayLines.size() != 2)
        return false;
    const auto lineLength = static_cast<std::int32_t>(std::ceil(2.0 * static_cast<double>(rate)));
    for (const auto& line : preDelayLines)
        if (!line || line->capacity != lineLength ||
            line->buffer.size() != static_cast<std::size_t>(lineLength))
            return false;
    for (int k = 0; k < kCombs + kAllpasses; ++k)
        for (int side = 0; side < 2; ++side)
            if (buffers[static_cast<std::size_t>(2 * k + side)].size() !=
                static_cast<std::size_t>(std::max(1, bufferLength(k, side, rate))))
                return false;
    const auto& from = static_cast<const ReverbState&>(prototype);
    restartValuesFrom(from);
    combs = from.combs;
    allpasses = from.allpasses;
    inputFilter = from.inputFilter;
    gateGain = from.gateGain;
    gateTarget = from.gateTarget;
    gateStep = from.gateStep;
    attackCount = from.attackCount;
    releaseCount = from.releaseCount;
    holdCount = from.holdCount;
    mix = from.mix;
    highDamp = from.highDamp;
    preDelay = from.preDelay;
    preDelaySamples = from.preDelaySamples;
    gateTime = from.gateTime;
    gateSamples = from.gateSamples;
    decayTime = from.decayTime;
    // prepare's steps on the buffers already sized, the rings restarted instead of cleared.
    for (const auto& line : preDelayLines)
        line->restart(lineLength);
    inputFilter.setSampleRate(rate);
    bindUnits();
    for (ReverbComb& c : combs)
        c.buffers.indexLeft = c.buffers.indexRight = 0;
    for (ReverbAllpass& a : allpasses)
    {
        a.buffers.indexLeft = a.buffers.indexRight = 0;
        a.setFeedback(allpassFeedback);
    }
    setHighDamp(highDamp);
    setDecayTime(decayTime);
    inputFilter.reset();
    ringFramesWritten = 0;
    return true;
}

void ReverbState::reset()
{
    clearNetwork();
}

ElementState* ReverbState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) ReverbState(*this);
    if (copy != nullptr)
        copy->arena = &storage; // its buffers and lines are made there when it is prepared
    return copy;
}

void ReverbState::setDecayTime(float value)
{
    decayTime = value;
    const float g = combFeedback(value);
    for (ReverbComb& c : combs)
        c.setFeedback(g);
}

void ReverbState::setHighDamp(float value)
{
    highDamp = value;
    for (ReverbComb& c : combs)
        c.setDamp(0.4f * value);
}

void ReverbState::clearNetwork()
{
    for (ReverbComb& c : combs)
        c.mute();
    for (ReverbAllpass& a : allpasses)
        a.mute();
    inputFilter.reset();
    ringFramesWritten = INT32_MAX;
}

// ----- element -----------------------------------------------------------------------------------------

template <int N> const char* Reverb<N>::typeKey()
{
    constexpr const char* keys[] = {"PlainReverb", "FilteredReverb", "DelayedReverb", "GateReverb"};
    return keys[N];
}

template <int N> const char* Reverb<N>::displayName()
{
    constexpr const char* names[] = {"Plain Reverb", "Simple Reverb", "Predelay Verb", "Gate Reverb"};
    return names[N];
}

template <int N> Reverb<N>::Reverb(const String& name) : BasicProcessingElement(String(typeKey()), name)
{
    using S = ReverbState;
    registerParameterTables();
    setDisplayType(String(displayName()));
    setStates(new S(this), new S(this));
    auto* decay = new ParameterInfo<float>(*this, decayId, ParameterGetter<float>(this, &statefields::get<S, float, &S::decayTime>),
                                           ParameterSetter<float>(this, &setDecay));
    auto* damp = new ParameterInfo<float>(*this, highDampId, ParameterGetter<float>(this, &statefields::get<S, float, &S::highDamp>),
                                          ParameterSetter<float>(this, &setDamp));
    auto* mix = bindStateField<S, float, &S::mix>(*this, mixId);
    std::vector<ParameterInfo<float>*> floats{decay};
    if constexpr (N == 1)
        floats.push_back(new ParameterInfo<float>(*this, cutoffId, ParameterGetter<float>(this, &getCutoff),
                                                  ParameterSetter<float>(this, &setCutoff)));
    floats.push_back(damp);
    std::vector<ParameterInfo<bool>*> bools;
    if constexpr (N >= 2)
    {
        ParameterInfo<float>* pre = bindStateField<S, float, &S::preDelay>(*this, preDelayId);
        if constexpr (N == 3)
        {
            ParameterInfo<float>* gate = bindStateField<S, float, &S::gateTime>(*this, gateId);
            floats.push_back(gate);
            floats.push_back(pre);
            sync.govern(pre, 0.01f, longestPreDelay);
            sync.govern(gate, 0.05f, longestGate);
        }
        else
        {
            floats.push_back(pre);
            sync.govern(pre, 0.01f, longestPreDelay);
        }
        bools.push_back(sync.bind(*this));
    }
    floats.push_back(mix);
    registerParameters(String(typeKey()), &floats, bools.empty() ? nullptr : &bools, nullptr, nullptr);
}

template <int N> Reverb<N>::~Reverb()
{
    emitDestroyed();
}

template <int N> unsigned Reverb<N>::toParameterId(unsigned index) const
{
    if constexpr (N == 0)
    {
        const unsigned list[] = {decayId, highDampId, mixId};
        return mapGenericAlias(index, list);
    }
    else if constexpr (N == 1)
    {
        const unsigned list[] = {cutoffId, decayId, highDampId, mixId};
        return mapGenericAlias(index, list);
    }
    else if constexpr (N == 2)
    {
        const unsigned list[] = {preDelayId, decayId, highDampId, mixId};
        return mapGenericAlias(index, list);
    }
    else
    {
        const unsigned list[] = {preDelayId, decayId, gateId, highDampId, mixId};
        return mapGenericAlias(index, list);
    }
}

template <int N> bool Reverb<N>::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version != -1)
        return true;
    readLegacyWetMix(*this, node, mixId, true);
    float decay = 0.0f;
    if (node.QueryFloatAttribute("ReverbDecayTime", &decay) == tinyxml2::XML_SUCCESS && !std::isnan(decay))
        setFloatParameter(decayId, std::clamp(decay, 0.0f, 10.0f));
    if constexpr (N == 1)
        readLegacyFloat(*this, node, "ReverbFilter", cutoffId);
    readLegacyFloat(*this, node, "ReverbHighDamp", highDampId);
    if constexpr (N >= 2)
        readLegacyFloat(*this, node, "ReverbPreDelay", preDelayId);
    if constexpr (N == 3)
        readLegacyFloat(*this, node, "ReverbGateTime", gateId);
    return true;
}

template <int N> std::int32_t Reverb<N>::getTailLength()
{
    const auto* s = static_cast<const ReverbState*>(getSharedState());
    if (s == nullptr)
        return -1;
    return static_cast<std::int32_t>(s->decayTime * getSampleRate() * 1.5f);
}

template <int N>
void Reverb<N>::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                        bool&)
{
    ReverbState& s = static_cast<ReverbState&>(state);
    sync.noteTempo(context.transport.tempo);
    const float rate = getSampleRate();
    s.preDelaySamples = sync.delayTime(s.preDelay, longestPreDelay) * rate;
    s.gateSamples = std::max(sync.delayTime(s.gateTime, longestGate) * rate, 32.0f);
    const std::uint32_t count = getChannelCount();
    WetChannels wet{};
    if (channels == nullptr || !wetChannels(count, wet) || s.combs[0].buffers.left == nullptr)
        return;
    if constexpr (N >= 2)
        if (s.preDelayLines.size() < 2 || !s.preDelayLines[0] || !s.preDelayLines[1])
            return;
    const float mx = s.mix;
    const float dry = 1.0f - mx;
    const float scale = 1.0f / static_cast<float>(count);
    const double preDelay = s.preDelaySamples;
    // Marked: the rings restarted and not yet written once through; a ring then reads silence at
    // the index it has not reached since (all of them start at index 0 together).
    auto run = [&]<bool Marked>(unsigned begin, unsigned end)
    {
        for (unsigned i = begin; i < end; ++i)
        {
            const std::int32_t reached =
                Marked ? s.ringFramesWritten + static_cast<std::int32_t>(i - begin) : 0;
            auto at = [reached](const float* ring, std::int32_t index, std::int32_t length)
            {
                if constexpr (Marked)
                    if (reached < length)
                        return 0.0f;
                return ring[index];
            };
            float x = 0.0f;
            if constexpr (N == 3)
            {
                const float a = processCubic(*s.preDelayLines[0], channels[0][i], preDelay);
                const float b = processCubic(*s.preDelayLines[1], channels[count > 1 ? 1 : 0][i], preDelay);
                if (std::max(std::fabs(a), std::fabs(b)) > 0.1f)
                {
                    s.gateTarget = 1.0f;
                    s.attackCount = std::max<std::int32_t>(32, static_cast<std::int32_t>(rate * 0.0001f));
                    s.releaseCount = 0;
                    s.gateStep = std::fabs(1.0f - s.gateGain) / static_cast<float>(s.attackCount);
                }
                x = inputScale * (a + b);
            }
            else
            {
                float m = 0.0f;
                for (std::uint32_t c = 0; c < count; ++c)
                    m += channels[c][i];
                m *= scale;
                if constexpr (N == 1)
                    m = filterStep(s.inputFilter, m, 0);
                x = inputScale * m;
            }
            float sums[2] = {0.0f, 0.0f};
            for (ReverbComb& comb : s.combs)
            {
                ReverbBuffers& b = comb.buffers;
                float y = at(b.left, b.indexLeft, b.lengthLeft);
                comb.filterStoreLeft = y * comb.damp2 + comb.filterStoreLeft * comb.damp1;
                b.left[b.indexLeft] = x + comb.filterStoreLeft * comb.feedback;
                if (++b.indexLeft >= b.lengthLeft)
                    b.indexLeft = 0;
                sums[0] += y;
                y = at(b.right, b.indexRight, b.lengthRight);
                comb.filterStoreRight = y * comb.damp2 + comb.filterStoreRight * comb.damp1;
                b.right[b.indexRight] = x + comb.filterStoreRight * comb.feedback;
                if (++b.indexRight >= b.lengthRight)
                    b.indexRight = 0;
                sums[1] += y;
            }
            for (ReverbAllpass& ap : s.allpasses)
            {
                ReverbBuffers& b = ap.buffers;
                float y = at(b.left, b.indexLeft, b.lengthLeft);
                const float outL = y - sums[0];
                b.left[b.indexLeft] = sums[0] + y * ap.feedback;
                if (++b.indexLeft >= b.lengthLeft)
                    b.indexLeft = 0;
                sums[0] = outL;
                y = at(b.right, b.indexRight, b.lengthRight);
                const float outR = y - sums[1];
                b.right[b.indexRight] = sums[1] + y * ap.feedback;
                if (++b.indexRight >= b.lengthRight)
                    b.indexRight = 0;
                sums[1] = outR;
            }
            float wl = sums[0];
            float wr = sums[1];
            if constexpr (N == 2)
            {
                wl = processCubic(*s.preDelayLines[0], wl, preDelay);
                wr = processCubic(*s.preDelayLines[1], wr, preDelay);
            }
            if constexpr (N == 3)
            {
                wl *= s.gateGain;
                wr *= s.gateGain;
                if (s.releaseCount > 0 && --s.releaseCount == 0)
                {
                    s.gateGain = s.gateTarget;
                    s.gateStep = 0.0f;
                }
                else if (s.releaseCount > 0)
                    s.gateGain -= s.gateStep;
                if (s.holdCount > 0 && --s.holdCount == 0)
                {
                    const float old = s.gateTarget;
                    s.gateGain = s.gateTarget;
                    s.gateTarget = 0.0f;
                    s.releaseCount = 32;
                    s.attackCount = 0;
                    s.gateStep = std::fabs(old) / 32.0f;
                }
                if (s.attackCount > 0 && --s.attackCount == 0)
                {
                    s.gateGain = s.gateTarget;
                    s.holdCount = static_cast<std::int32_t>(s.gateSamples);
                    s.attackCount = 0;
                }
                else if (s.attackCount > 0)
                    s.gateGain += s.gateStep;
            }
            for (std::uint32_t c = 0; c < count; ++c)
                channels[c][i] *= dry;
            if (count == 1)
                channels[0][i] += mx * (wl + wr);
            else
            {
                channels[wet.left0][i] += mx * wl;
                channels[wet.right0][i] += mx * wr;
                if (wet.left1 >= 0)
                {
                    channels[wet.left1][i] += mx * wl;
                    channels[wet.right1][i] += mx * wr;
                }
            }
        }
    };
    unsigned i = 0;
    if (s.ringFramesWritten != INT32_MAX)
    {
        std::int32_t span = 0;
        for (const DelayBuffer& b : s.buffers)
            span = std::max(span, static_cast<std::int32_t>(b.size()));
        const auto left = static_cast<unsigned>(std::max(0, span - s.ringFramesWritten));
        i = std::min(frames, left);
        run.template operator()<true>(0, i);
        s.ringFramesWritten = i < left ? s.ringFramesWritten + static_cast<std::int32_t>(i) : INT32_MAX;
    }
    run.template operator()<false>(i, frames);
}

template class Reverb<0>;
template class Reverb<1>;
template class Reverb<2>;
template class Reverb<3>;

} // namespace zeq
