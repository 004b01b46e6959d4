#pragma once

#include "engine/elements/ModulationInterfaces.h"
#include "engine/processing/modulation/CheckedValue.h"
#include "utils/signals/Signal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class ElementParamEnvelopeImpl;
class SignalConnectionImpl;

// The envelope's state in one render context: the shared one, or one per voice.
class ElementParamEnvelopeStateImpl : public ElementParamEnvelopeState
{
public:
    enum Bits : uint8_t
    {
        HasVoiceValue = 0x01,
        Gliding = 0x02,
        Jump = 0x04
    };

    explicit ElementParamEnvelopeStateImpl(Element* owner) noexcept;
    ElementParamEnvelopeStateImpl(const ElementParamEnvelopeStateImpl& other) noexcept;
    ~ElementParamEnvelopeStateImpl() override;

    // Copies every field and draws a new id.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // As a clone: every field, and a new id (the old one leaves as a destroyed state's would).
    bool restartFrom(const ElementState& prototype) override;

    bool has(uint8_t bit) const noexcept { return (bits & bit) != 0; }
    void set(uint8_t bit, bool on) noexcept
    {
        bits = on ? static_cast<uint8_t>(bits | bit) : static_cast<uint8_t>(bits & ~bit);
    }

    float output = 0.0f;     // the last value in the parameter's own domain
    float base = 0.0f;       // normalised base value, the position of a glide
    float voiceValue = 0.0f; // imposed from outside the connections
    uint32_t id = 0;
    uint8_t bits = 0;
};

// The signals of an envelope, made on first use.
struct ElementParamEnvelopeSignals
{
    SignalN<dummy_mutex, SignalConnectionImpl*> connectionAdded;
    SignalN<dummy_mutex, SignalConnectionImpl*> connectionRemoved;
    SignalN<dummy_mutex, const ElementParamEnvelope*, CheckedValue<float>> valueChanged;
};

// Where a parameter's stored value meets its modulation: normalises the value, glides it
// towards a new value, combines the connections into it, clamps and maps it back, one value
// per 32 frames (or per frame for audio-rate parameters).
class ElementParamEnvelopeImpl final : public ElementParamEnvelope
{
public:
    enum Flags : uint8_t
    {
        KindMask = 0x03,
        Clamp = 0x04,
        Additive = 0x08,
        HasModulation = 0x10,
        AudioRate = 0x20
    };

    ElementParamEnvelopeImpl(ParameterInfoBase& parameter, Element& owner);
    ~ElementParamEnvelopeImpl() override;

    // ----- the element model's interface ------------------------------------------------------
    ElementParamEnvelopeState& stateIn(RenderContext& context) override;
    bool hasActiveConnections() const override { return (flags & HasModulation) != 0; }
    bool isPerFrame() const override { return (flags & AudioRate) != 0; }
    void computeBlock(RenderContext& context, int frames, ElementParamEnvelopeState& state,
                      ElementState& target) override;
    void syncFromParameter() override;
    // The owner's start of voice passes no offset; it is 0 there.
    // offset: frames by which the voice start lies behind its note's start.
    void startVoice(RenderContext& context, const EngineEvent& event, unsigned offset) override;
    using ElementParamEnvelope::startVoice;
    void addConnection(const String& connectionName, const ConnectionRequest& settings, bool lock) override;
    void removeConnection(SignalConnection* connection) override;
    using ElementParamEnvelope::removeConnection;
    void clearConnections(bool all) override;
    bool readConnectionXml(tinyxml2::XMLElement& child, XmlLoadContext& context, int version) override;
    const std::vector<SignalConnection*>& getConnectionList(int list) const override;

    // ----- Element virtuals -------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    void removeUnresolvedConnections() override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    void setPolyphonic(bool on) override;
    void prepare() override;

    // ----- voices -----------------------------------------------------------------------------
    // Imposes a value for one state from outside the connections.
    void startVoiceValue(ElementParamEnvelopeStateImpl& state, float value, bool accumulate, bool jump,
                         ElementState& target);
    // A bound, not bypassed connection whose source state has finished.
    bool isSourceFinished(RenderContext& context);

    // ----- rendering --------------------------------------------------------------------------
    void addConnections(RenderContext& context, ElementParamEnvelopeStateImpl& state, int frames,
                        int valueCount);

    // ----- connections ------------------------------------------------------------------------
    void removeConnection(const String& connectionName);
    // Takes the connection out without unbinding it: its source is going away.
    void detachConnection(SignalConnectionImpl* connection);
    // Every connection is a SignalConnectionImpl; the element model sees the interface type.
    const std::vector<SignalConnection*>& getModulationConnections() const noexcept
    {
        return modulationConnections;
    }
    const std::vector<SignalConnection*>& getEditionConnections() const noexcept
    {
        return editionConnections;
    }

    // ----- queries ----------------------------------------------------------------------------
    unsigned getParameterId() const;
    String getParameterName() const;
    uint8_t getEnvelopeFlags() const noexcept { return flags; }
    int getValueKind() const noexcept { return flags & KindMask; }
    bool isAdditive() const noexcept { return (flags & Additive) != 0; }
    bool clamps() const noexcept { return (flags & Clamp) != 0; }
    float getGlidePerFrame() const noexcept { return glidePerFrame; }
    float getGlidePer32() const noexcept { return glidePer32; }
    CheckedValue<float> getPublishedValue() const noexcept { return publishedValue; }
    uint32_t getDisplayedStateId() const noexcept { return displayedStateId; }

    ElementParamEnvelopeSignals& getEnvelopeSignals();
    ElementParamEnvelopeSignals* findEnvelopeSignals() const noexcept { return envelopeSignals.get(); }

    // The parameter's current value, and the conversions to and from the normalised domain.
    float readParameterValue() const;
    float normalise(float value) const;
    float denormalise(float normalised) const;
    // Writes a normalised value into the parameter's stored value (the Edition push).
    void writeStoredValue(float normalised);

private:
    friend class ElementParamEnvelopeStateImpl;

    void resetFromParameter(ElementParamEnvelopeStateImpl& state);
    void denormaliseArray(float* values, int count) const;
    void publish(const ElementParamEnvelopeStateImpl& state, float value);
    void stateDestroyed(const ElementParamEnvelopeStateImpl& state) noexcept;
    bool takeOut(SignalConnectionImpl* connection, bool unbind, bool notifyOwner);
    void recomputeHasModulation() noexcept;
    bool ownerAlive() const noexcept { return getParent() == &getOwner(); }
    int ownerChangeCount() const noexcept;

    std::unique_ptr<ElementParamEnvelopeSignals> envelopeSignals;
    CheckedValue<float> publishedValue;
    uint32_t displayedStateId = 0;
    float glidePerFrame = 0.0f;
    float glidePer32 = 0.0f;
    std::vector<SignalConnection*> modulationConnections;
    std::vector<SignalConnection*> editionConnections;
    uint8_t flags = 0;
    bool tearingDown = false;
};

} // namespace zeq
