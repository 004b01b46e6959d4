#pragma once

#include "engine/effectframe/ThreeBandFX.h"
#include "engine/elements/StateRestart.h"

#include <array>

namespace zeq
{

class BrickwallLimiter;
class CompExp;
class Exciter;

// A band's volume stage inside the mastering chain: every channel times "Volume", read once per
// block. Not in the element registry.
class DummyGain : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        using ProcessingElementState::ProcessingElementState;
        ElementState* clone(ScratchArena& arena) const override { return new (arena) State(*this); }
        bool restartable() const override { return typeid(*this) == typeid(State); }
        bool restartFrom(const ElementState& prototype) override { return restartAsCopy(*this, prototype); }
        float gain = 1.0f;
    };

    explicit DummyGain(const String& name);
    ~DummyGain() override;

    static unsigned volumeId();

    std::int32_t getTailLength() override { return 0; }
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

// "ZEQ Mastering": three bands, each through a volume stage and a tube exciter, then a compressor
// and a limiter on the sum. The inner elements are built and wired once; seven parameters of the
// element drive chosen inner parameters, the others keep the fixed settings made here.
class ZEQMastering : public ThreeBandFX
{
public:
    enum Own
    {
        TubeAmount,
        LowVolume,
        MediumVolume,
        HighVolume,
        CompThres,
        CompAttack,
        LimiterThres
    };

    explicit ZEQMastering(const String& name = String(""));
    ~ZEQMastering() override;

    static unsigned ownId(Own parameter);

    DummyGain& getGain(int band) const { return *gains[static_cast<std::size_t>(band)]; }
    Exciter& getExciter(int band) const { return *exciters[static_cast<std::size_t>(band)]; }
    CompExp& getCompressor() const { return *compressor; }
    BrickwallLimiter& getLimiter() const { return *limiter; }

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;

private:
    struct Access;

    std::array<DummyGain*, 3> gains{};
    std::array<Exciter*, 3> exciters{};
    std::array<ParameterInfo<float>*, 3> amountInfos{};
    CompExp* compressor = nullptr;
    BrickwallLimiter* limiter = nullptr;
};

} // namespace zeq
