/*
 * Assembles a mastering chain from ready-made elements and maps a small set of outer parameters
 * onto them. Each band holds a volume stage followed by an exciter, and the summed signal passes a
 * compressor and then a limiter. Most outer parameters are linked to one inner element by chain
 * and position, so the order in which the constructor adds elements is part of the wiring.
 * TubeAmount goes through Access instead, which reaches into the nested states of the three
 * exciters. The volume stage, DummyGain, is defined here too and takes its gain from the state it
 * is handed.
 */
#include "engine/effects/dynamics/ZEQMastering.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/drive/Exciter.h"
#include "engine/effects/dynamics/BrickwallLimiter.h"
#include "engine/effects/dynamics/CompExp.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <cmath>

namespace zeq
{

namespace
{

// Indexed by Own; the entries are 0 until registration has run.
std::array<unsigned, 7> ownIds{};
unsigned dummyVolumeId = 0;

// CompExp's registry order: AutoMakeUp, MakeUpGain, CompThreshold, CompRatio, CompAttack,
// CompRelease, ...
constexpr std::size_t compAutoMakeUp = 0, compThreshold = 2, compRatio = 3, compAttack = 4, compRelease = 5;
// BrickwallLimiter's: Threshold, Margin, Release, Mix.
constexpr std::size_t limiterThreshold = 0, limiterMargin = 1;

void registerMasteringTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    auto make = [](const char* name, const char* label, float value, float lo, float hi, ParameterUnit unit)
    {
        ParameterDescription<float> d = dynamicsFloat(name, value, lo, hi, unit);
        d.displayName = String(label);
        return d;
    };
    const float low = 0.2511886f, high = 1.9952623f; // -12 dB .. +6 dB
    // The list must follow the order of Own, since ownId() uses the enum value as the index and
    // toParameterId() casts its index straight to Own.
    ownIds = {
        r.registerFloat(make("TubeAmount", "Tube Amount", 0.0f, 0.0f, 15.0f, NoUnit)),
        r.registerFloat(make("LowVolume", "Low Volume", 1.0f, low, high, Gain)),
        r.registerFloat(make("MediumVolume", "Medium Volume", 1.0f, low, high, Gain)),
        r.registerFloat(make("HighVolume", "High Volume", 1.0f, low, high, Gain)),
        r.registerFloat(make("CompThres", "Comp Threshold", 0.0f, -20.0f, 0.0f, Decibels)),
        r.registerFloat(make("CompAttack", "Comp Attack", 10.0f, 0.0f, 500.0f, Milliseconds)),
        r.registerFloat(make("LimiterThres", "Limiter Threshold", 0.0f, -20.0f, 0.0f, Decibels)),
    };
    // The inner volume spans 0 to +12 dB of gain, wider than the -12 to +6 dB of the band volumes
    // that drive it, so their whole range fits.
    const float top = 3.9810717f; // +12 dB
    ParameterDescription<float> volume(String("Volume"), 1.0f, {0.0f, top}, Gain, 0,
                                       boost::make_shared<DummyMapper>(ParameterRange<float>{1.0f, 0.0f}));
    volume.controlMapper = boost::make_shared<CurveMapper>(0.8f, 1.0f, ParameterRange<float>{0.0f, top});
    volume.modulation = boost::make_shared<MultiplicativeParameterModulation>();
    dummyVolumeId = r.registerFloat(volume);
}

} // namespace

ZEQ_PARAMETER_TABLE(ZEQMastering, &registerMasteringTable);

// ----- volume stage ------------------------------------------------------------------------------------

unsigned DummyGain::volumeId()
{
    // Registration comes first, as the DummyGain constructor may ask for this id before anything
    // else has filled the table.
    registerParameterTables();
    return dummyVolumeId;
}

DummyGain::DummyGain(const String& name) : BasicProcessingElement(String("DummyGain"), name)
{
    setStates(new State(this), new State(this));
    // Ties "Volume" to the gain field of the state, which is where process() reads it; the element
    // itself holds no copy.
    std::vector<ParameterInfo<float>*> floats{bindStateField<State, float, &State::gain>(*this, volumeId())};
    registerParameters(String("DummyGain"), &floats, nullptr, nullptr, nullptr);
}

DummyGain::~DummyGain()
{
    emitDestroyed();
}

void DummyGain::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                        bool& inputSilent)
{
    // Silence times any gain is still silence, so the block is skipped and inputSilent stays as it
    // was.
    if (inputSilent || channels == nullptr)
        return;
    // The static_cast relies on the states being of type State, as the constructor installs them
    // and State::clone() copies them.
    const float gain = static_cast<State&>(state).gain;
    for (std::uint32_t c = 0; c < getChannelCount(); ++c)
        vecScale(frames, channels[c], gain);
}

// ----- mastering chain ---------------------------------------------------------------------------------

unsigned ZEQMastering::ownId(Own parameter)
{
    registerParameterTables();
    return ownIds[static_cast<std::size_t>(parameter)];
}

// TubeAmount is held by the three Exciters: written to all, read from band 0, each in the inner
// state that matches the outer one.
struct ZEQMastering::Access
{
    static ElementState* exciterState(const ElementState& outer, std::size_t band)
    {
        // The pointer form of dynamic_cast gives null for a state of another type instead of
        // throwing, and the size checks cover a state whose bands are not filled. Callers
        // therefore have to test the result.
        const auto* s = dynamic_cast<const ThreeBandFXState*>(&outer);
        if (s == nullptr || band >= s->bandStates.size() || s->bandStates[band].size() < 2)
            return nullptr;
        // Position 1 is the exciter because the constructor adds the band's gain first. Adding
        // another element before the exciter would make this return the wrong state.
        return s->bandStates[band][1];
    }
    static float get(void* context, const ElementState& outer)
    {
        auto& self = *static_cast<ZEQMastering*>(context);
        ElementState* inner = exciterState(outer, 0);
        // With no inner state or parameter info to read, the amount is reported as 0, which is
        // also the default of TubeAmount.
        if (inner == nullptr || self.amountInfos[0] == nullptr)
            return 0.0f;
        return self.amountInfos[0]->readFromState(*self.exciters[0], *inner);
    }
    static void set(void* context, ElementState& outer, float value)
    {
        auto& self = *static_cast<ZEQMastering*>(context);
        // Each band is tested on its own, so one without a state is skipped while the others still
        // receive the value.
        for (std::size_t b = 0; b < 3; ++b)
            if (ElementState* inner = exciterState(outer, b); inner != nullptr && self.amountInfos[b] != nullptr)
                self.amountInfos[b]->writeToState(*self.exciters[b], *inner, value);
    }
};

ZEQMastering::ZEQMastering(const String& name) : ThreeBandFX(String("ZEQMastering"), name)
{
    setDisplayType(String("ZEQ Mastering"));
    std::vector<ParameterInfo<float>*> floats;
    const Own volumes[3] = {LowVolume, MediumVolume, HighVolume};
    for (std::size_t b = 0; b < 3; ++b)
    {
        gains[b] = new DummyGain(String("Gain%1").arg(static_cast<int>(b)));
        addToBand(b, gains[b]);
        // Band b is chain b + 1, and the gain is its element 0 because it was added first. For b =
        // 2 this links HighVolume to the Volume in chain 3.
        linkFloatParameter(floats, static_cast<unsigned>(b + 1), 0, DummyGain::volumeId(), ownId(volumes[b]));
        exciters[b] = new Exciter(String("Exciter%1").arg(static_cast<int>(b)));
        // Mix and mode are fixed here: no outer parameter is linked to them, so only the amount of
        // the exciter can be changed through this element.
        exciters[b]->setFloatParameter(Exciter::mixId(), 100.0f);
        exciters[b]->setIntParameter(Exciter::modeId(), Exciter::Tube);
        // Kept so that Access can read and write the amount without looking the parameter up each
        // time.
        amountInfos[b] = exciters[b]->getFloatParameterInfo(Exciter::amountId());
        addToBand(b, exciters[b]);
    }
    // A link made by linkFloatParameter() names a single inner element, while this value must
    // reach three, hence the getter and setter pair with this object as context.
    floats.push_back(new ParameterInfo<float>(*this, ownId(TubeAmount), ParameterGetter<float>(this, &Access::get),
                                              ParameterSetter<float>(this, &Access::set)));

    const std::array<unsigned, 11>& comp = CompExp::ids();
    compressor = new CompExp(String(""));
    // Automatic make-up, ratio and release are set once and have no outer parameter. Only the
    // threshold and the attack are linked below.
    compressor->setBoolParameter(comp[compAutoMakeUp], true);
    compressor->setFloatParameter(comp[compRatio], 4.0f);
    compressor->setFloatParameter(comp[compRelease], 150.0f);
    addToPostChain(compressor);
    // Chain 0 is the post chain. The compressor is its element 0 and the limiter its element 1, so
    // swapping the two addToPostChain() calls would also require swapping the positions in the
    // links.
    linkFloatParameter(floats, 0, 0, comp[compThreshold], ownId(CompThres));
    linkFloatParameter(floats, 0, 0, comp[compAttack], ownId(CompAttack));

    limiter = new BrickwallLimiter(String(""));
    // The margin stays at -0.1 dB, as only the limiter's threshold is linked to an outer
    // parameter.
    limiter->setFloatParameter(BrickwallLimiter::ids()[limiterMargin], -0.1f);
    addToPostChain(limiter);
    linkFloatParameter(floats, 0, 1, BrickwallLimiter::ids()[limiterThreshold], ownId(LimiterThres));

    // Comes last, when floats holds the entries of all seven parameters.
    registerParameters(String("ZEQMastering"), &floats, nullptr, nullptr, nullptr);
}

ZEQMastering::~ZEQMastering()
{
    // Called while the object is still a complete ZEQMastering; once the base destructors run, its
    // overrides no longer apply.
    emitDestroyed();
}

unsigned ZEQMastering::toParameterId(unsigned index) const
{
    // Indices 0 to 6 are the values of Own, so 4 gives CompThres; 7 and 8 are the two crossover
    // frequencies held by the base class.
    return mapGenericAlias(index, 9,
                           [](std::size_t k)
                           {
                               if (k == 7)
                                   return lowMidFreqId();
                               if (k == 8)
                                   return midHighFreqId();
                               return ownId(static_cast<Own>(k));
                           });
}

std::int32_t ZEQMastering::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

} // namespace zeq
