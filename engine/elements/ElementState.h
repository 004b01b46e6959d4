#pragma once

#include <cstddef>
#include <cstdint>

namespace zeq
{

class Element;
class ScratchArena;

// Base of every render state. An element keeps a prototype state that receives changes and a
// shared render state; per-voice elements render with states cloned per voice.
class ElementState
{
public:
    enum Flags : uint8_t
    {
        ModulationConstant = 0x01, // every envelope was constant over the last block
        NeedsRefresh = 0x02        // the next modulation pass re-evaluates every envelope
    };

    explicit ElementState(Element* owner) noexcept : element(owner) {}
    ElementState(const ElementState& other) noexcept
        : element(other.element), changeCount(other.changeCount),
          flags(static_cast<uint8_t>(other.flags & (ModulationConstant | NeedsRefresh)))
    {
    }
    ElementState& operator=(const ElementState&) = delete;

    virtual ~ElementState();
    virtual void prepare(float sampleRate, int blockSize);
    virtual void reset();
    // A new state of the same class placed in the arena. Classes with fields of their own override it.
    virtual ElementState* clone(ScratchArena& arena) const;
    // Whether a state of this class, made and prepared ahead for a voice slot, can start a voice
    // again through restartFrom.
    virtual bool restartable() const;
    // Audio thread, at a note-on, on a state made ahead: takes the prototype's values and starts
    // over as a fresh clone prepared now would (the same samples from the same events), without
    // allocating and without clearing whole lines. False when its shape no longer fits (rate,
    // channels, a file); the voice then makes a fresh state.
    virtual bool restartFrom(const ElementState& prototype);
    // Audio thread: the voice that used this state made ahead ends and the state goes back to its
    // slot instead of being destroyed. What its destructor would undo of the voice goes now: what
    // it placed in the voice's arena (rewound next), what it counts on its element. Never frees.
    virtual void voiceEnded() noexcept;

    float getSampleRate() const noexcept;
    int getBlockSize() const noexcept;

    bool isModulationConstant() const noexcept { return (flags & ModulationConstant) != 0; }
    bool needsRefresh() const noexcept { return (flags & NeedsRefresh) != 0; }
    void setFlag(uint8_t flag, bool on) noexcept
    {
        flags = on ? static_cast<uint8_t>(flags | flag) : static_cast<uint8_t>(flags & ~flag);
    }

    // Heap states use malloc and free; arena states are placed in a scratch arena and are
    // destroyed with destroy(), which runs the destructor without freeing: the arena is
    // released as a whole. Placing a state in a fixed arena that is full gives null (and no
    // state), so clone may return null there.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory) noexcept;
    static void* operator new(std::size_t bytes, ScratchArena& arena) noexcept;
    static void operator delete(void* memory, ScratchArena& arena) noexcept;
    // What the copy constructor takes from other, for restartFrom.
    void restartValuesFrom(const ElementState& other) noexcept
    {
        changeCount = other.changeCount;
        flags = static_cast<uint8_t>(other.flags & (ModulationConstant | NeedsRefresh));
    }

    static void destroyInArena(ElementState* state) noexcept
    {
        if (state != nullptr)
            state->~ElementState();
    }

    Element* element = nullptr;
    int16_t changeCount = 0;
    uint8_t flags = ModulationConstant;
};

} // namespace zeq
