#pragma once

#include "engine/elements/ModulationInterfaces.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class ControlSignalMapperImpl;
class ControlSignalSource;
class ElementParamEnvelopeImpl;
template <typename T> class ParameterInfo;

// The render state of a connection: its depth and, for Edition routes, its offset.
class SignalConnectionState : public ElementState
{
public:
    explicit SignalConnectionState(Element* owner) noexcept : ElementState(owner) {}
    SignalConnectionState(const SignalConnectionState&) noexcept = default;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float ratio = 1.0f;
    float offset = 0.0f;
};

// One modulation route from a control-signal source, bound by name, to the parameter whose
// envelope owns it. Its settings are parameters of its own, so Ratio and Offset can be
// modulated by connections of their own.
class SignalConnectionImpl final : public SignalConnection
{
public:
    enum Mode : int
    {
        ModulationMode = 0,
        EditionMode = 1
    };

    enum Flags : uint8_t
    {
        EditionFlag = 0x01,
        SavedFlag = 0x02,
        BypassFlag = 0x04,
        InvertedFlag = 0x08
    };

    SignalConnectionImpl(const String& name, ElementParamEnvelopeImpl* envelope, const String& sourceName,
                         ControlSignalSource* source, float ratio, bool saved, int mode,
                         const String& mapperName, ControlSignalMapperImpl* mapper);
    ~SignalConnectionImpl() override;

    bool isSourceBound() const override { return source != nullptr; }

    // Binds the source (when none is bound) and the mapper by name; the source's tree lock is
    // taken around the change when lock is set.
    void bindSource(bool lock);
    // Stops reading the source and forgets it.
    void unbindSource();
    // The source is being destroyed: forget it without unregistering.
    void sourceGone() noexcept { source = nullptr; }
    // Taken out of its envelope: forgets the source, the mapper and the envelope, so a
    // connection still held elsewhere points at nothing that may go away.
    void leaveEnvelope();

    // ----- Element virtuals -------------------------------------------------------------------
    void initialize() override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned getParameterIdByName(const char* name) const override;
    // Older files name the connection's parameters by local position: the four after the
    // base's own are Bypass, Inverted, Ratio and ConnectionMode.
    unsigned toParameterId(unsigned index) const override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void startVoiceAt(RenderContext& context, const EngineEvent& event, unsigned offset);

    // ----- fields -----------------------------------------------------------------------------
    ElementParamEnvelopeImpl* getEnvelope() const noexcept { return envelope; }
    ControlSignalSource* getSource() const noexcept { return source; }
    ControlSignalMapperImpl* getMapper() const noexcept { return mapper; }
    const String& getSourceName() const noexcept { return sourceName.text(); }
    const String& getMapperName() const noexcept { return mapperName.text(); }
    void setMapperName(const String& name);
    int getMode() const noexcept { return has(EditionFlag) ? EditionMode : ModulationMode; }
    bool isSavedConnection() const noexcept { return has(SavedFlag); }
    bool isBypassed() const noexcept { return has(BypassFlag); }
    bool isInverted() const noexcept { return has(InvertedFlag); }
    void setBypass(bool on) noexcept { setFlag(BypassFlag, on); }
    void setInverted(bool on) noexcept { setFlag(InvertedFlag, on); }

    // The Ratio and Offset parameters and their envelopes (Offset only on Edition routes).
    ParameterInfo<float>& getRatioInfo() const noexcept { return *ratioInfo; }
    ElementParamEnvelopeImpl* getRatioEnvelope() const noexcept;
    ParameterInfo<float>* getOffsetInfo() const noexcept { return offsetInfo; }
    float getRatio() const;
    void setRatio(float ratio);
    float getOffset() const;
    void setOffset(float offset);

    static unsigned ratioId();
    static unsigned sourceId();
    static unsigned destinationId();
    static unsigned mapperId();
    static unsigned connectionModeId();
    static unsigned bypassParameterId();
    static unsigned invertedId();
    static unsigned offsetId();

private:
    // Bypass and Inverted are switched on the message thread while the render reads them.
    bool has(uint8_t bit) const noexcept { return (flags.load(std::memory_order_relaxed) & bit) != 0; }
    void setFlag(uint8_t bit, bool on) noexcept
    {
        if (on)
            flags.fetch_or(bit, std::memory_order_relaxed);
        else
            flags.fetch_and(static_cast<uint8_t>(~bit), std::memory_order_relaxed);
    }
    void onMapperDestroyed(Element* destroyed);
    void releaseMapper();

    ElementParamEnvelopeImpl* envelope;
    ParameterInfo<float>* ratioInfo = nullptr;
    ParameterInfo<float>* offsetInfo = nullptr;
    ControlSignalSource* source;
    ControlSignalMapperImpl* mapper;
    PooledString mapperName;
    PooledString sourceName;
    std::atomic<uint8_t> flags{0};

    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;
    std::vector<ParameterInfo<String>*> stringInfos;
};

} // namespace zeq
