#pragma once

#include "engine/synth/BasicSynthElement.h"
#include "utils/platform/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Keygroup;
class Portamento;
class VoiceContext;

// The voice owner: it matches notes against its keygroups, starts one voice per matching
// keygroup from a pool of contexts made when it is prepared, renders the voices span by span
// and ends them.
//
// Timing: the events of a block are kept from handleEvents and applied in the render in time
// order; a voice is rendered up to an event that concerns it, then the event applies, so starts,
// releases and gain ramps fall on their frames. A voice fades in over its first span and out
// over its last.
//
// Voices: with no free context the oldest released voice, else the oldest, is taken; it is
// rendered to the new note's frame and then faded out over the rest of the block. A voice ends
// when its keygroup says so (Keygroup::isVoiceFinished) and its context returns to the pool.
//
// Memory: every voice's arena holds what the largest keygroup's voice needs (measured on the
// message thread from the states its tree makes, again whenever that tree changes); a voice
// that would still not fit is not started, counted and reported once.
//
// Glides: the layer holds a Portamento source named "Portamento" (never saved) that its
// keygroups' oscillators read; "Poly Portamento" glides each new voice from the previous note,
// "Mono Portamento Slide" from where the last note's glide was, and the mono modes move a
// sounding voice to the new note.
//
// Threads: the render try-locks the voice lock and skips the voices for a block when it is busy;
// whatever changes what voices hold (oscillators, buses, keygroups) takes it.
class Layer : public BasicSynthElement
{
public:
    enum PlayMode : int
    {
        Poly = 0,
        PolyPortamento = 1,
        MonoRetrigger = 2,
        MonoPortamento = 3,
        MonoPortamentoSlide = 4
    };

    static constexpr int defaultPolyphony = 64;
    static constexpr std::uint32_t pendingEventCapacity = 64;

    explicit Layer(const String& name);
    ~Layer() override;

    // ----- keygroups ------------------------------------------------------------------------------
    // An unnamed keygroup is named "Keygroup" with a number.
    void addKeygroup(Keygroup* keygroup);
    bool removeKeygroup(Keygroup* keygroup);
    void removeAllKeygroups();
    const std::vector<Keygroup*>& getKeygroups() const noexcept { return keygroups; }
    // Rebuilds the key lookup (message thread).
    void reindex();
    // A keygroup's key range changed; until the next reindex every keygroup is matched.
    void keyLookupChanged(Keygroup* keygroup) noexcept;

    // ----- voices -------------------------------------------------------------------------------
    CriticalSection& getVoiceLock() noexcept { return voiceLock; }
    // These three run under the voice lock on the message thread. Ending at once: no fade.
    void stopVoices(Keygroup& keygroup);
    void stopAllVoices();
    void forgetElementStates(Element& element);
    // Measures again what one voice of the keygroup (every keygroup, when null) holds and gives
    // the pool bigger arenas when it no longer fits (ending every voice). Message thread.
    void updateVoiceMemory(Keygroup* keygroup = nullptr);
    std::size_t getPoolSize() const noexcept { return voices.size(); }
    std::size_t getActiveVoiceCount() const noexcept;
    std::size_t getVoiceArenaCapacity() const noexcept { return arenaCapacity; }
    // On (the default): the states that restart are made ahead for every voice slot. Off: every
    // note-on makes fresh states, the reference the restarted ones sound as. Message thread.
    void setStatesMadeAhead(bool on);
    std::uint64_t getRefusedVoiceCount() const noexcept { return refusedVoices.load(); }
    // The pool, for observers and tests.
    VoiceContext& getVoice(std::size_t index) const { return *voices[index]; }
    // The voice count of the pool: the enclosing program's "Polyphony", else 64.
    int getPolyphony() const;

    // ----- settings -----------------------------------------------------------------------------
    int getPlayMode() const noexcept { return playMode; }
    Portamento& getPortamento() const noexcept { return *portamento; }
    bool isMuted() const noexcept { return hasSynthFlag(MuteFlag); }
    // Follows the part's "Streaming" through the program: every keygroup's updateStreaming.
    void setStreaming(bool on);
    bool isStreaming() const noexcept { return streaming; }

    static unsigned playModeId();
    static unsigned muteId();
    static unsigned portamentoTimeId();
    static unsigned portamentoCurveId();
    static unsigned portamentoModeId();

    // ----- overrides ----------------------------------------------------------------------------
    void prepare() override;
    void setBus(unsigned index, Bus* bus) override;
    ControlSignalSource* findControlSignalSource(const String& name, bool lock) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

protected:
    void signalBusChanged() override;
    void writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context) override;
    bool readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

private:
    friend struct LayerAccess;

    void adoptKeygroup(Keygroup& keygroup);
    void buildPool(std::size_t count, std::size_t capacity);
    // Every voice slot's states made ahead, again. Message thread.
    // force: made again even when nothing they are made from changed since the last making.
    void makeReadyStates(bool force);
    // What the states made ahead are made from: the values written, the rate, the pool, the
    // keygroups' sizes and the elements that have them.
    std::vector<std::uint64_t> readySource() const;
    // All the bytes one voice's states take; ready: of which the states that restart take.
    std::size_t measureVoiceBytes(Keygroup& keygroup, std::size_t& ready);
    void onNotice(const Element& element, unsigned id);

    // ----- audio thread ---------------------------------------------------------------------------
    void processVoices(RenderContext& context, unsigned frames, Bus& out);
    void noteOn(RenderContext& context, const EngineEvent& event, unsigned at, unsigned frames, Bus& out);
    void noteOff(RenderContext& context, const EngineEvent& event, int key, unsigned at, unsigned frames,
                 Bus& out);
    void gainRamp(RenderContext& context, const EngineEvent& event, unsigned at, Bus& out);
    void startVoice(RenderContext& context, Keygroup& keygroup, const EngineEvent& trigger, unsigned at,
                    unsigned offset, bool byRelease, unsigned frames, Bus& out);
    void startGlide(RenderContext& context, const EngineEvent& trigger);
    void release(RenderContext& context, VoiceContext& voice, const EngineEvent& noteOff);
    // Renders from..to of the voice into out; true when the voice ended (forced or finished).
    bool renderSpan(RenderContext& context, VoiceContext& voice, unsigned from, unsigned to, Bus& out,
                    bool end);
    void endNow(VoiceContext& voice) noexcept;
    VoiceContext* takeVoice() noexcept;
    void refuseVoice() noexcept;
    template <typename Visit> void forEachCandidate(int key, Visit visit);

    std::vector<Keygroup*> keygroups;
    std::array<std::vector<Keygroup*>, 128> byKey;
    std::atomic<bool> lookupStale{true};
    std::vector<std::unique_ptr<VoiceContext>> voices;
    std::size_t arenaCapacity = 0;
    CriticalSection voiceLock;
    std::uint64_t order = 0;
    std::array<std::uint64_t, 128> keyOnFrame{};
    std::array<std::uint8_t, 128> keyOnVelocity{};
    std::array<std::uint8_t, 128> keyHeld{};
    // This block's note and voice events, copied into the block arena.
    const EngineEvent* events = nullptr;
    std::size_t eventCount = 0;
    std::uint64_t eventBlock = 0;
    std::atomic<std::uint64_t> refusedVoices{0};
    std::atomic<bool> refusalPosted{false};
    std::atomic<bool> readyStatesWanted{false};
    bool refusalReported = false;
    int playMode = Poly;
    bool streaming = false;
    bool statesMadeAhead = true;
    std::vector<std::uint64_t> readyMadeFrom;
    std::uint64_t poolGeneration = 0;
    Portamento* portamento = nullptr;
    // The key of the note-on before the one being started (-1: none yet).
    int glideFromKey = -1;
    int lastNoteOnKey = -1;
};

} // namespace zeq
