#pragma once

#include "engine/processing/ProcessingElement.h"
#include "engine/tapeprocessor/TapeParameterSet.h"
#include "engine/tapeprocessor/TapeProcessor.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace zeq
{

// A tape processor's render state: its channel data beside the element state. Prepared with one
// record per channel of the element's first bus (at least one); the prototype, which voices
// clone, holds no tape.
template <class Data> class TapeRenderState : public ProcessingElementState, public Data
{
public:
    explicit TapeRenderState(Element* owner) : ProcessingElementState(owner) {}
    // With an arena (a render clone's) the copy's records, tapes and lines are laid there.
    TapeRenderState(const TapeRenderState& other, ScratchArena* arena = nullptr)
        : ProcessingElementState(other), Data(other, arena)
    {
    }

    void prepare(float sampleRate, int blockSize) override
    {
        ProcessingElementState::prepare(sampleRate, blockSize);
        std::size_t count = 1;
        if (const auto* owner = dynamic_cast<const ProcessingElement*>(element))
            count = std::max<std::size_t>(owner->getBusChannelCount(0), 1);
        this->holdsTape = element == nullptr || element->getPrototypeState() != this;
        const auto rate = static_cast<double>(sampleRate);
        if constexpr (requires(Data & d, double r, int b, std::size_t n) { d.prepareChannels(r, b, n); })
            this->prepareChannels(rate, blockSize, count);
        else
            this->prepareChannels(rate, count);
    }
    void reset() override
    {
        ProcessingElementState::reset();
        this->resetChannels();
    }
    ElementState* clone(ScratchArena& arena) const override
    {
        return new (arena) TapeRenderState(*this, &arena);
    }
    // A render clone (one that holds its tape) restarts in place where its data can.
    bool restartable() const override
    {
        if constexpr (requires(Data& d, const Data& from) { d.restartChannelsFrom(from, 1.0, 1, std::size_t{1}); })
            return typeid(*this) == typeid(TapeRenderState);
        else
            return false;
    }
    bool restartFrom(const ElementState& prototype) override
    {
        if constexpr (requires(Data& d, const Data& from) { d.restartChannelsFrom(from, 1.0, 1, std::size_t{1}); })
        {
            const auto& from = static_cast<const TapeRenderState&>(prototype);
            std::size_t count = 1;
            if (const auto* owner = dynamic_cast<const ProcessingElement*>(element))
                count = std::max<std::size_t>(owner->getBusChannelCount(0), 1);
            const float rate = getSampleRate();
            if (!this->holdsTape || from.holdsTape || !(rate > 0.0f) ||
                !this->restartChannelsFrom(from, static_cast<double>(rate), getBlockSize(), count))
                return false;
            ProcessingElementState::restartValuesFrom(from);
            return true;
        }
        else
            return false;
    }
};

// What a tape product's processor class (TapeProductProcessor below) declares, after its own
// `State` where it has one: the public constructor (named `defaultName` unless a name is given;
// it binds the parameters) and the kernel over a block of `count` channels, which `process` runs.
#define ZEQ_TAPE_PRODUCT_PROCESSOR(Self, defaultName)                                                        \
public:                                                                                                      \
    explicit Self(const String& name = defaultName);                                                         \
    void runKernel(RenderContext& context, State& state, unsigned frames, float** channels, std::size_t count)

// What a tape product's processor element takes from its parameter set beyond the tape
// processor: the ids and the local-index translation, its rows, both states and the binding of
// its table, the accessors of its states and the block around its kernel. Self derives from it,
// with its kernel fields (Fields, first so that they outlive the element part that refers to
// them), its channel data (Data: the render state is a TapeRenderState of it, unless Self
// declares a `State` of its own derived from that) and its set (`Parameters`), and declares its
// constructor and kernel with ZEQ_TAPE_PRODUCT_PROCESSOR.
template <class Self, class Fields, class Data, auto& Parameters>
class TapeProductProcessor : public Fields, public TapeProcessor
{
public:
    using Param = typename std::remove_cvref_t<decltype(Parameters)>::Param;
    using State = TapeRenderState<Data>;

    // The display feed, not the processing element's level monitors.
    using Fields::monitor;

    ~TapeProductProcessor() override { emitDestroyed(); }

    // The descriptions, once per process, in their place among the other classes' tables.
    static void registerParameters() { registerParameterTables(); }
    static unsigned parameterId(Param parameter) { return Parameters.id(parameter); }
    // The product's parameter table, a row per parameter.
    static std::span<const TapeParameterRow<Self>> parameterTable() noexcept
    {
        return Parameters.template rows<Self>();
    }

    unsigned toParameterId(unsigned index) const override
    {
        return Parameters.localIndexToId(index, Element::genericParameterId(0));
    }

    // The kernel over the block; a block whose output is not finite leaves as silence.
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool&) override
    {
        const std::size_t count = channels != nullptr ? getChannelCount() : 0;
        static_cast<Self&>(*this).runKernel(context, static_cast<typename Self::State&>(state), frames,
                                            channels, count);
        silenceIfNotFinite(channels, count, frames, state);
    }

    auto& getRenderState() const { return *static_cast<typename Self::State*>(getSharedState()); }
    auto& getPrototype() const { return *static_cast<typename Self::State*>(getPrototypeState()); }

protected:
    TapeProductProcessor(const char* typeKey, const String& name)
        : TapeProcessor(String(typeKey), name, static_cast<Fields&>(*this)), type(typeKey)
    {
    }

    // From Self's constructor, once its own members exist: both states, then one parameter
    // instance per row (after the leading bool instances given, the "SyncToHost" switch where the
    // product has it), registered with the element.
    void bindParameters(std::vector<ParameterInfo<bool>*> leadingBools)
    {
        registerParameters();
        Self& self = static_cast<Self&>(*this);
        setStates(new typename Self::State(&self), new typename Self::State(&self));
        TapeBinding<Self>::bind(self, String(type), Parameters.rowIds(), std::move(leadingBools));
    }

    // Nothing to convert by default.
    void syncToHostSwitched(bool) override {}

private:
    unsigned rowParameterId(std::size_t row) const override { return Parameters.rowId(row); }
    unsigned hysteresisParameterId() const override { return Parameters.id(Param::Hysteresis); }

    const char* type;
};

} // namespace zeq
