#pragma once

#include "engine/elements/Element.h"
#include "engine/elements/ElementState.h"
#include "utils/monitoring/AudioSideSlot.h"
#include "utils/render/EngineEvent.h"
#include "utils/signals/Signal.h"
#include "utils/text/StringPool.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Bus;
class ControlSignalSource;
class EngineEventList;
class EventProcessor;
class MonitoringHelper;
class RenderContext;

// Render state of every processing element.
class ProcessingElementState : public ElementState
{
public:
    using ElementState::ElementState;
    ProcessingElementState(const ProcessingElementState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;

    // Of the owning processing element.
    bool isPrepared() const noexcept;
    unsigned getBusChannelCount(unsigned index) const;
    std::int32_t getBusLayoutCode(unsigned index) const;

    void restartValuesFrom(const ProcessingElementState& other) noexcept
    {
        ElementState::restartValuesFrom(other);
        renderOffset = other.renderOffset;
        bypass = other.bypass;
    }

    std::int32_t renderOffset = 0; // frame offset of the span being processed
    std::uint8_t bypass = 0;
};

// What getBusLayout reports for one bus. The flag is always 1 and nothing reads it.
struct BusLayoutInfo
{
    std::int32_t code = 1;
    std::uint8_t flag = 1;
};

// The element that renders audio in place on its buses and handles engine events. It holds
// event processors that rewrite each block's events first, control-signal sources rendered
// before it, two optional level monitors, and a ring for events posted from outside the render.
//
// Rendering and event handling run on the audio thread inside the engine's try-locked render;
// the lists of buses, processors and sources change only while no render can run.
class ProcessingElement : public Element
{
public:
    enum ProcessingFlag : std::uint8_t
    {
        FilterEvents = 0x01,        // incoming events pass through acceptsEvent
        ReceivesEventBlocks = 0x02, // takes part in the event blocks its owner passes on
        MonitorsOwnOutput = 0x04,   // feeds its output monitor itself
        NeedsBusToPrepare = 0x08,   // its own state is prepared only once bus 0 is set
    };

    ProcessingElement(const String& typeName, const String& name);
    ~ProcessingElement() override;

    // ----- virtual interface, after the element's ---------------------------------------------
    virtual bool processesWhenBypassed();
    // Frames; -1: the tail never ends.
    virtual std::int32_t getTailLength();
    virtual void invalidateTail();
    virtual void handleEventBlock(RenderContext& context, const EngineEventList& events, unsigned frames);
    virtual unsigned getBusCount();
    virtual BusLayoutInfo getBusLayout(unsigned index);
    virtual void setBus(unsigned index, Bus* bus);
    virtual void render(RenderContext& context, unsigned frames);
    // The render with a state its owner keeps for it (an effect frame's voice holds its inner
    // elements' states itself).
    void renderWithState(RenderContext& context, unsigned frames, ProcessingElementState& state);
    virtual void eventFilterChanged();
    virtual void handleParameterEvent(const EngineEvent& event, std::size_t index);
    virtual void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames);
    virtual bool acceptsEvent(const EngineEvent& event);
    virtual void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state);
    virtual void processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames);
    // Ends at once every active voice that plays this element (a keygroup asks its layer);
    // nothing for an element that plays no voices. Message thread, under the voice lock.
    virtual void stopVoices();

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    ElementState* createState(ScratchArena& arena) override;
    void prepare() override;

    // ----- event processors -------------------------------------------------------------------
    void addEventProcessor(EventProcessor* processor);
    void setEventProcessor(EventProcessor* processor, unsigned index);
    void insertEventProcessor(EventProcessor* processor, unsigned index);
    void removeEventProcessor(EventProcessor* processor);
    void removeEventProcessorAt(unsigned index);
    void removeAllEventProcessors();
    EventProcessor* findEventProcessorByName(const String& name) const;
    const std::vector<EventProcessor*>& getEventProcessors() const noexcept { return eventProcessors; }

    // ----- control-signal sources ---------------------------------------------------------------
    void addControlSignalSource(ControlSignalSource* source);
    void replaceControlSignalSource(const String& name, ControlSignalSource* source);
    void removeControlSignalSource(ControlSignalSource* source);
    void removeSavedControlSignalSources();
    ControlSignalSource* findControlSignalSourceByName(const String& name) const;
    const std::vector<ControlSignalSource*>& getControlSignalSources() const noexcept
    {
        return controlSignalSources;
    }

    // ----- buses ----------------------------------------------------------------------------------
    void resizeBuses(unsigned count);
    // Sets bus 0 again, so that buses derived from it (an oscillator's channel count) are made
    // anew; nothing unless the element is prepared and has a bus 0.
    void refreshOutputBus();
    Bus* findBusByName(const String& name) const;
    void removeBus(Bus* bus);
    void removeBusByName(const String& name);
    Bus* getBus(unsigned index) const noexcept { return index < buses.size() ? buses[index] : nullptr; }
    unsigned getBusSlotCount() const noexcept { return static_cast<unsigned>(buses.size()); }
    unsigned getBusChannelCount(unsigned index) const;
    std::int32_t getBusLayoutCode(unsigned index) const;
    // Declared buses whose layout code is not 4, and not 2.
    unsigned countBusesNotQuad();
    unsigned countBusesNotStereo();

    // ----- monitors -------------------------------------------------------------------------------
    boost::shared_ptr<MonitoringHelper> getInputMonitor();
    boost::shared_ptr<MonitoringHelper> getOutputMonitor();

    // ----- event ring -----------------------------------------------------------------------------
    // From outside the render, any thread, several writers at once: copies the whole record
    // into the ring. Dropped when the element is bypassed, when the ring is full and when the
    // ring was never sized.
    void postEvent(const EngineEvent& event);
    std::uint32_t getRingSize() const noexcept { return ringLimit; }
    std::uint32_t getPendingEventCount() const noexcept
    {
        return ringWrite.load(std::memory_order_acquire) - ringRead.load(std::memory_order_acquire);
    }

    // ----- flags and state ------------------------------------------------------------------------
    std::uint8_t getProcessingFlags() const noexcept { return processingFlags; }
    void setProcessingFlag(std::uint8_t flag, bool on) noexcept
    {
        processingFlags = on ? static_cast<std::uint8_t>(processingFlags | flag)
                             : static_cast<std::uint8_t>(processingFlags & ~flag);
    }
    bool hasProcessingFlag(std::uint8_t flag) const noexcept { return (processingFlags & flag) != 0; }
    const String& getDisplayType() const noexcept { return displayType.text(); }
    void setDisplayType(const String& text);
    ProcessingElementState* getProcessingSharedState() const noexcept
    {
        return static_cast<ProcessingElementState*>(getSharedState());
    }
    // The state this element renders with: the current voice's for a per-voice element inside
    // a voice, else the shared render state.
    ProcessingElementState* renderStateFor(RenderContext& context);

    SignalN<dummy_mutex, ProcessingElement*, EventProcessor*> eventProcessorAdded;
    SignalN<dummy_mutex, ProcessingElement*, EventProcessor*> eventProcessorRemoved;
    SignalN<dummy_mutex, ProcessingElement*, ControlSignalSource*> controlSignalSourceAdded;
    SignalN<dummy_mutex, ProcessingElement*, ControlSignalSource*> controlSignalSourceRemoved;
    SignalN<dummy_mutex, ProcessingElement*, unsigned int> busChanged;

    // Registry id of the bool "SyncToHost" that the engine and the synced processors share.
    static unsigned syncToHostId();

protected:
    // Sizes the event ring; called by subclasses that receive posted events, before any post.
    void setRingSize(std::uint32_t size);
    // Takes the waiting events out of the ring in posting order into the list (filtered when
    // filterEvents is set). Audio thread only. Returns how many were taken out.
    std::size_t drainRing(EngineEventList& into);
    bool ringIsEmpty() const noexcept
    {
        return ringRead.load(std::memory_order_acquire) == ringWrite.load(std::memory_order_acquire);
    }
    const std::vector<Bus*>& getBuses() const noexcept { return buses; }
    // Audio thread: f(monitor) while a display holds the output monitor; creates nothing and
    // takes no reference, so the monitor is never freed there. Returns whether f ran.
    template <class F> bool useOutputMonitor(F&& f) const noexcept
    {
        return outputMonitor.tryUse(std::forward<F>(f));
    }

private:
    struct RingSlot
    {
        std::atomic<std::uint32_t> sequence{0};
        EngineEvent event;
    };

    void nameProcessor(EventProcessor& processor);
    void adoptProcessor(EventProcessor& processor);
    void takeOutProcessorAt(std::size_t index);
    void adoptSource(ControlSignalSource& source);
    void takeOutSource(std::size_t index);
    void passEventsToSources(RenderContext& context, const EngineEventList& events, unsigned frames);
    void feedMonitor(MonitoringHelper& monitor, unsigned frames);
    // A display asks for a monitor on the message thread while the render feeds it: the slot
    // owns it, the display holds a handle, and the render feeds it only while the handle lives.
    boost::shared_ptr<MonitoringHelper> monitor(AudioSideSlot<MonitoringHelper>& slot, bool isInput);
    bool readSourcesXml(tinyxml2::XMLElement* node, XmlLoadContext& context, int version);
    bool readProcessorsXml(tinyxml2::XMLElement* node, XmlLoadContext& context, int version);
    bool readLegacyChildren(tinyxml2::XMLElement& node, XmlLoadContext& context);

    PooledString displayType;
    std::atomic<std::uint32_t> ringRead{0};
    std::atomic<std::uint32_t> ringWrite{0};
    std::unique_ptr<RingSlot[]> ring;
    std::uint32_t ringLimit = 0; // events that may wait
    std::uint32_t ringMask = 0;  // slots - 1; the slot count is a power of two >= ringLimit
    std::vector<EventProcessor*> eventProcessors;
    std::vector<ControlSignalSource*> controlSignalSources;
    std::vector<Bus*> buses;
    AudioSideSlot<MonitoringHelper> inputMonitor;
    AudioSideSlot<MonitoringHelper> outputMonitor;
    std::uint8_t processingFlags = NeedsBusToPrepare;
};

} // namespace zeq
