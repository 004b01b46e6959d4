#pragma once

#include "engine/processing/ProcessingElement.h"
#include "utils/signals/Signal.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

class ControlSignalSource;
class SignalConnectionImpl;

// The render state of a control-signal source: the value buffer of the current pass and the
// bookkeeping that renders it at most once per pass. The processing element's renderOffset is
// the position in frames inside the span being rendered; its bypass byte holds "Bypass".
class ControlSignalSourceState : public ProcessingElementState
{
public:
    enum Stage : int32_t
    {
        Started = 0,
        Released = 1,
        Ended = 2,
        Finished = 3
    };

    explicit ControlSignalSourceState(Element* owner) noexcept;
    ControlSignalSourceState(const ControlSignalSourceState& other) noexcept;
    ~ControlSignalSourceState() override;

    // Copies every field and draws a new serial.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // What the copy constructor takes, and a new serial (the old one leaves as a destroyed
    // state's would), for restartFrom.
    void restartValuesFrom(const ControlSignalSourceState& other) noexcept;

    virtual void start(const EngineEvent& trigger, unsigned offset);
    virtual void release(const EngineEvent& event);
    virtual void end(const EngineEvent& event);
    virtual void finish();

    bool isBypassed() const noexcept { return bypass != 0; }

    int32_t stage = Started;
    uint8_t constant = 1;
    uint8_t wasConstant = 1;
    float* buffer = nullptr;
    int64_t renderedPass = -1;
    uint64_t renderedUntil = 0;
    uint32_t serial = 0;
};

// Base of every modulation source. A source produces one value per 32 frames, for the whole
// engine (its shared state) or per voice, rendered on demand at most once per render pass and
// state. The base keeps the readers, the render bookkeeping and the Edition push; a subclass
// supplies its parameters, its state class and renderControl. The holding processing element
// passes its event blocks to handleEvents when the source's ReceivesEventBlocks flag is set.
class ControlSignalSource : public ProcessingElement
{
public:
    enum Polarity : int32_t
    {
        Unipolar = 0,
        Bipolar = 1
    };

    ControlSignalSource(const String& typeName, const String& elementName, int32_t polarity);
    ~ControlSignalSource() override;

    // ----- what a subclass may refine ---------------------------------------------------------
    virtual bool wantsVoiceStart(RenderContext& context);
    virtual bool wantsVoiceEnd(RenderContext& context);
    // offset: frames by which the voice start lies behind its note's start.
    virtual void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset);
    // The subclass's computation (see the contract in the implementation file).
    virtual void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                               bool wholeSpan) = 0;

    void startVoice(RenderContext& context, const EngineEvent& trigger) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;

    // ----- rendering --------------------------------------------------------------------------
    // The entry envelopes and the holding element call: renders the state for the span that
    // starts at the context's offset, unless this pass has rendered it already.
    void renderControl(RenderContext& context, int frames, ControlSignalSourceState& state);
    ControlSignalSourceState& stateIn(RenderContext& context);
    int32_t getStage(RenderContext& context);

    static bool isConstant(const ControlSignalSource&, const ControlSignalSourceState& state) noexcept
    {
        return state.constant != 0;
    }
    static float getFirstValue(const ControlSignalSourceState& state) noexcept
    {
        return state.buffer != nullptr ? state.buffer[0] : 0.0f;
    }
    static void setFirstValue(ControlSignalSourceState& state, float value) noexcept
    {
        if (state.buffer != nullptr)
            state.buffer[0] = value;
    }
    static float* valueAt(ControlSignalSourceState& state, const RenderContext& context) noexcept;

    // ----- readers ----------------------------------------------------------------------------
    // Called while binding and unbinding, under the tree lock when the tree is live.
    void registerConnection(SignalConnectionImpl* connection);
    void unregisterConnection(SignalConnectionImpl* connection);
    bool hasConnections() const noexcept { return !allReaders.empty(); }
    const std::vector<SignalConnectionImpl*>& getModulationReaders() const noexcept
    {
        return modulationReaders;
    }
    const std::vector<SignalConnectionImpl*>& getEditionReaders() const noexcept { return editionReaders; }
    const std::vector<SignalConnectionImpl*>& getAllReaders() const noexcept { return allReaders; }

    // ----- identity ---------------------------------------------------------------------------
    int32_t getPolarity() const noexcept { return polarity.load(std::memory_order_relaxed); }
    bool isBipolar() const noexcept { return getPolarity() == Bipolar; }
    bool isCreatedOnDemand() const noexcept { return createdOnDemand != 0; }
    void setCreatedOnDemand(bool onDemand) noexcept { createdOnDemand = onDemand ? 1 : 0; }
    const String& getDisplayName() const noexcept { return displayName; }
    void setDisplayName(const String& text);

    // The end value of the last span rendered for the displayed state.
    bool hasLastValue() const noexcept { return lastValueValid; }
    float getLastValue() const noexcept { return lastValue; }
    uint32_t getDisplayedSerial() const noexcept { return displayedSerial; }

    static unsigned displayNameId();

    SignalN<dummy_mutex, SignalConnectionImpl*> connectionAdded;
    SignalN<dummy_mutex, SignalConnectionImpl*> connectionRemoved;

protected:
    // For sources whose kind decides the polarity.
    void setPolarity(int32_t value) noexcept { polarity.store(value, std::memory_order_relaxed); }
    // Installs the subclass's own states; the displayed serial follows the new shared state.
    void setSourceStates(ControlSignalSourceState* prototype, ControlSignalSourceState* shared);

private:
    friend class ControlSignalSourceState;

    void applyEditionConnections(RenderContext& context, ControlSignalSourceState& state, int frames);
    void stateDestroyed(const ControlSignalSourceState& state) noexcept;

    String displayName;
    std::atomic<int32_t> polarity; // an edit sets it while voices read it
    uint8_t createdOnDemand = 0;
    std::vector<SignalConnectionImpl*> modulationReaders;
    std::vector<SignalConnectionImpl*> editionReaders;
    std::vector<SignalConnectionImpl*> allReaders;
    uint32_t displayedSerial = 0;
    float lastValue = 0.0f;
    bool lastValueValid = false;
    bool tearingDown = false;
    std::vector<ParameterInfo<String>*> stringInfos;
};

} // namespace zeq
