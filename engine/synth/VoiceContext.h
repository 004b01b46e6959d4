#pragma once

#include "utils/render/EngineEvent.h"
#include "utils/render/ScratchArena.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Element;
class ElementState;
class Keygroup;
class Oscillator;
class OscillatorState;
class RenderContext;

// What an offline tool or a test sees of the oscillator calls made for one voice. Installed on
// a voice context; the oscillator base reports each call it makes, on the rendering thread.
class VoiceObserver
{
public:
    virtual ~VoiceObserver() = default;
    virtual void triggered(Oscillator&, OscillatorState&) {}
    // pitch: the note number plus the voice's Pitch, in semitones, as passed to setPitch.
    virtual void pitchSet(Oscillator&, OscillatorState&, float) {}
    // asked frames, of which render produced made.
    virtual void rendered(Oscillator&, OscillatorState&, unsigned, unsigned) {}
    virtual void noteReleased(Oscillator&, OscillatorState&) {}
};

// States made and prepared off the audio thread for one voice slot, one per element, in an arena
// of their own: a voice start restarts them (ElementState::restartFrom) instead of cloning and
// preparing new ones. Made and destroyed on the message thread; the audio thread only takes and
// gives back.
class ReadyStates
{
public:
    ReadyStates();
    ~ReadyStates();
    ReadyStates(const ReadyStates&) = delete;
    ReadyStates& operator=(const ReadyStates&) = delete;

    ScratchArena& getArena() noexcept { return *arena; }
    void add(const Element& element, ElementState* state);
    // The element's state, marked in use; null when there is none or it is in use.
    ElementState* take(const Element& element) noexcept;
    void giveBack(const ElementState* state) noexcept;
    // Destroys the element's state (the element is going away).
    void forget(const Element& element) noexcept;
    // Destroys every state and keeps their memory, for the caller to free later off the lock that
    // the render takes.
    void destroyStates() noexcept;
    std::size_t size() const noexcept { return items.size(); }
    // Bytes the states and their lines took.
    std::size_t getBytes() const noexcept;

private:
    struct Item
    {
        const Element* element;
        ElementState* state;
        bool inUse;
    };
    std::unique_ptr<ScratchArena> arena;
    std::vector<Item> items;
};

// The context of one voice: its id and trigger, the note it plays now, its stage, the arena its
// per-voice element states live in and the table that finds them (1024 buckets by the element's
// serial), and the held-voice counters of shared sources it registered.
//
// A layer owns a pool of them, made on the message thread; everything else runs on the audio
// thread and neither allocates nor locks: the arena is fixed, so a state that does not fit is
// refused (isExhausted) instead of reaching the heap.
class VoiceContext
{
public:
    enum Stage : std::int32_t
    {
        SetUp = 0,
        Playing = 1,
        Released = 2,
        Ended = 3,
        Idle = 4
    };

    static constexpr std::size_t bucketCount = 1024;
    // Arena bytes one recorded state costs besides the state itself.
    static constexpr std::size_t entryBytes = 32;

    explicit VoiceContext(std::size_t arenaBytes);
    ~VoiceContext();
    VoiceContext(const VoiceContext&) = delete;
    VoiceContext& operator=(const VoiceContext&) = delete;

    // ----- the voice's note ---------------------------------------------------------------------
    // Stage SetUp: the trigger copied in (also as the current note), an id from it (its note id
    // when it carries one, else a fresh one), the start frame kept.
    void setUp(const EngineEvent& trigger, std::uint64_t startFrame);
    std::int32_t getId() const noexcept { return id; }
    std::uint64_t getStartFrame() const noexcept { return startFrame; }
    const EngineEvent& getTriggerEvent() const noexcept { return trigger; }
    // The glide of a layer's portamento rewrites the trigger's key offset as it renders.
    EngineEvent& getTriggerEvent() noexcept { return trigger; }
    const EngineEvent& getCurrentEvent() const noexcept { return current; }
    // A mono layer moving the voice to a new note.
    void setCurrentEvent(const EngineEvent& event) noexcept { current = event; }
    // Unison index and count. The layers start one voice per note (a stack of 1); setUp
    // resets them to that.
    int getVoiceIndex() const noexcept { return voiceIndex; }
    int getStackSize() const noexcept { return stackSize; }
    void setStack(int index, int size) noexcept
    {
        voiceIndex = index;
        stackSize = size;
    }
    Stage getStage() const noexcept { return stage; }
    void setStage(Stage s) noexcept { stage = s; }
    bool isActive() const noexcept { return stage != Idle; }

    // ----- per-voice states ---------------------------------------------------------------------
    ScratchArena& getArena() noexcept { return *arena; }
    std::size_t getArenaCapacity() const noexcept { return arena->getBlockSize(0); }
    // A state was refused since the voice was set up.
    bool isExhausted() const noexcept { return arena->isExhausted(); }
    // The state an element recorded in this voice, or null.
    ElementState* findState(const Element& element) const noexcept;
    // False (and nothing recorded) when the arena has no room for the entry.
    bool addVoiceState(Element& element, ElementState* state) noexcept;
    // The element's state in this voice, made on first use through the element's voice start;
    // when the voice is already released the element then gets the note release too. The
    // element's shared state when none could be made.
    ElementState* getState(RenderContext& context, Element& element);
    // Destroys the states one element made in this voice (the element is going away), its
    // state made ahead too.
    void forgetStates(const Element& element) noexcept;
    // The element's state made ahead for this slot, restarted from the element's prototype and
    // recorded; null when there is none, it is in use or it could not restart.
    ElementState* adoptReady(Element& element, bool& madeAhead) noexcept;
    // A state made ahead could not restart since the voice was set up (its shape changed).
    bool missedReadyState() const noexcept { return missedReady; }

    // ----- states made ahead (message thread, under the owning layer's voice lock) --------------
    // Puts incoming in place at once when the voice is idle, else for its next start; incoming
    // then holds what the caller frees after the lock (the set replaced, or one never taken).
    void installReadyStates(std::unique_ptr<ReadyStates>& incoming) noexcept;
    const ReadyStates* getReadyStates() const noexcept { return ready.get(); }
    // A set a start replaced, for the caller to free after the lock.
    std::unique_ptr<ReadyStates> takeRetired() noexcept { return std::move(retired); }
    std::size_t getStateCount() const noexcept { return stateCount; }

    // ----- held-voice counters of shared sources ----------------------------------------------
    void addModulator(std::int32_t* heldCount) noexcept;
    std::size_t getModulatorCount() const noexcept { return modulatorCount; }
    // The voice stopped while still held: every registered count above 0 goes down by one.
    void releaseHeldCounts() noexcept;

    // Every state destroyed (the last made first), the arena rewound, the lists emptied; Idle.
    void reset() noexcept;

    // ----- the owning layer's bookkeeping -------------------------------------------------------
    Keygroup* getKeygroup() const noexcept { return keygroup; }
    void setKeygroup(Keygroup* k) noexcept { keygroup = k; }
    std::uint64_t startOrder = 0;   // larger: started later
    std::uint64_t releaseOrder = 0; // larger: released later
    std::uint32_t renderedUpTo = 0; // frames of the current block already rendered
    bool fadeInPending = false;     // the next span is the voice's first
    bool triggeredByRelease = false;

    VoiceObserver* getObserver() const noexcept { return observer; }
    void setObserver(VoiceObserver* o) noexcept { observer = o; }

    // Installs the element base's voice-state hooks (once per process).
    static void installHooks() noexcept;

private:
    struct Entry
    {
        const Element* element;
        ElementState* state;
        Entry* nextInBucket;
        Entry* nextMade; // newest first
        bool borrowed;   // from the states made ahead: given back, not destroyed
    };
    struct Modulator
    {
        std::int32_t* count;
        Modulator* next;
    };

    static std::size_t bucketOf(const Element& element) noexcept;
    void unlink(Entry* entry) noexcept;

    std::unique_ptr<ScratchArena> arena;
    std::unique_ptr<Entry*[]> buckets;
    Entry* made = nullptr;
    Modulator* modulators = nullptr;
    std::size_t stateCount = 0;
    std::size_t modulatorCount = 0;
    EngineEvent trigger;
    EngineEvent current;
    std::uint64_t startFrame = 0;
    std::int32_t id = 0;
    int voiceIndex = 0;
    int stackSize = 1;
    Stage stage = Idle;
    Keygroup* keygroup = nullptr;
    VoiceObserver* observer = nullptr;
    std::unique_ptr<ReadyStates> ready;
    // A set made while the voice played, put in place at its next start; the one it replaced
    // waits in retired for the message thread to free.
    std::unique_ptr<ReadyStates> pendingReady;
    std::unique_ptr<ReadyStates> retired;
    bool missedReady = false;
};

} // namespace zeq
