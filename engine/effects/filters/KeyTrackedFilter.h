#pragma once

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"
#include "utils/render/ScratchArena.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <typeinfo>
#include <vector>

namespace zeq
{

// Render state of a filter that runs one record per channel of bus 0: the cutoff, resonance and
// key tracking every such filter has, the key-tracking note, the records and the flag that has the
// next process design them again. Channel has clear(), which empties its histories; State, the
// filter's own state, derives from it and holds its own values, which its copy copies.
template <class State, class Channel> class ChannelFilterState : public ProcessingElementState
{
public:
    explicit ChannelFilterState(Element* owner) noexcept : ProcessingElementState(owner) {}

    // Empty records for every channel of bus 0, designed by the next process.
    void prepare(float sampleRate, int blockSize) override
    {
        ProcessingElementState::prepare(sampleRate, blockSize);
        channels.resize(getBusChannelCount(0));
        clearChannels();
        dirty = true;
    }

    // Empties the records (as many as bus 0 has channels); the design stays.
    void reset() override
    {
        const std::size_t count = getBusChannelCount(0);
        if (channels.size() != count)
            channels.resize(count);
        clearChannels();
    }

    // A copy in the arena: the values and the note, and as many fresh records as this has, there.
    ElementState* clone(ScratchArena& arena) const override
    {
        auto* copy = new (arena) State(static_cast<const State&>(*this));
        if (copy != nullptr)
        {
            std::destroy_at(&copy->channels);
            std::construct_at(&copy->channels, &arena);
            copy->channels.resize(channels.size());
        }
        return copy;
    }

    bool restartable() const override { return typeid(*this) == typeid(State); }

    // The prototype's values copied as a clone copies them, over this state's own records.
    bool restartFrom(const ElementState& prototype) override
    {
        return restartKeepingRecords<&State::channels>(
            static_cast<State&>(*this), getBusChannelCount(0),
            [&prototype](State* where)
            { return std::construct_at(where, static_cast<const State&>(prototype)); });
    }

    float cutoff = 1000.0f;
    float resonance = 0.0f;
    float keyTracking = 0.0f;
    float note = 60.0f;
    ArenaVector<Channel> channels;
    bool dirty = true;

protected:
    // The values and the note, no records (clone gives a copy its own); the design is made again.
    ChannelFilterState(const ChannelFilterState& other) noexcept
        : ProcessingElementState(other), cutoff(other.cutoff), resonance(other.resonance),
          keyTracking(other.keyTracking), note(other.note)
    {
    }

private:
    void clearChannels() noexcept
    {
        for (Channel& c : channels)
            c.clear();
    }
};

// What the key-tracked filter elements share: the generic aliases, and the note of a voice that
// starts or releases into the state it renders with. Filter::State has the float `note` and the
// bool `dirty`.
template <class Filter, std::size_t AliasCount> class KeyTrackedFilter : public BasicProcessingElement
{
public:
    using BasicProcessingElement::BasicProcessingElement;

    unsigned toParameterId(unsigned index) const override { return mapGenericAlias(index, aliases); }

    void startVoice(RenderContext& context, const EngineEvent& event) override
    {
        BasicProcessingElement::startVoice(context, event);
        takeVoiceNote<typename Filter::State>(*this, context, event);
    }

    void releaseVoice(RenderContext& context, const EngineEvent& event) override
    {
        BasicProcessingElement::releaseVoice(context, event);
        takeVoiceNote<typename Filter::State>(*this, context, event);
    }

protected:
    // "Freq", "Q" and "KeyTracking" bound to the cutoff, resonance and key tracking of a
    // ChannelFilterState, each marking the design dirty; the filter's own values follow.
    std::vector<ParameterInfo<float>*> bindFilterControls()
    {
        using State = typename Filter::State;
        return {bindDesignValue<&State::cutoff>(filterFreqId()),
                bindDesignValue<&State::resonance>(filterQId()),
                bindDesignValue<&State::keyTracking>(filterKeyTrackingId())};
    }

    std::array<unsigned, AliasCount> aliases{};

private:
    template <auto field> ParameterInfo<float>* bindDesignValue(unsigned id)
    {
        using Values = typename stateBinding::Member<decltype(field)>::State;
        return bindStateFieldThen<float, field, &statefields::markDirty<Values, &Values::dirty>>(*this, id);
    }
};

// A key-tracked filter whose modes older files stored as type keys of their own: it reads those
// keys (and the legacy cutoff) and the export form writes its export tags back. Filter::modeId()
// gives the int parameter of the mode; "Q" and "Freq" are found by name.
template <class Filter, std::size_t AliasCount>
class LegacyModeFilter : public KeyTrackedFilter<Filter, AliasCount>
{
public:
    LegacyModeFilter(const String& type, const String& name, std::span<const LegacyModeTag> read,
                     std::span<const LegacyModeTag> written)
        : KeyTrackedFilter<Filter, AliasCount>(type, name), modeTagsRead(read), modeTagsWritten(written)
    {
    }

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override
    {
        BasicProcessingElement::writeXml(parent, context);
        writeLegacyModeTag(parent, context, this->getIntParameter(Filter::modeId()), modeTagsWritten);
    }

    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override
    {
        const bool ok = BasicProcessingElement::readXml(node, context, version);
        applyLegacyModeTag(*this, node, version, Filter::modeId(), modeTagsRead);
        return ok;
    }

    unsigned getParameterIdByName(const char* name) const override
    {
        return filterParameterIdByName(BasicProcessingElement::getParameterIdByName(name), name);
    }

    bool readAttributes(tinyxml2::XMLElement& node, int version) override
    {
        BasicProcessingElement::readAttributes(node, version);
        applyLegacyFrequency(*this, node, version);
        return true;
    }

private:
    std::span<const LegacyModeTag> modeTagsRead;
    std::span<const LegacyModeTag> modeTagsWritten;
};

} // namespace zeq
