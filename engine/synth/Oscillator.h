#pragma once

#include "engine/processing/ProcessingElement.h"
#include "engine/synth/OscillatorState.h"
#include "utils/platform/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zeq
{

class Keygroup;
template <typename T> class ParameterInfo;

// Base of every sound generator a keygroup holds. It renders one span of one voice at a time
// into its bus 0, which the keygroup gives it with getNumChannels channels: process triggers a
// new voice's state, updates its pitch when needed, lets the subclass render and applies "Gain".
//
// Parameters: "BaseNote" (60), "NoteTracking" (1), "CoarseTune" (semitones), "FineTune" (cents)
// and "DisplayName" belong to the element; "Gain", "Volume" and "Pitch" (semitones; a change marks
// the pitch dirty) live in the voice states. A subclass hands its two states to the constructor,
// sets its DisplayType and implements render, and usually setPitch.
class Oscillator : public ProcessingElement
{
public:
    Oscillator(const String& typeName, const String& name, OscillatorState* prototype,
               OscillatorState* shared);
    ~Oscillator() override;

    // ----- virtual interface, after the processing element's ---------------------------------
    // One span of one voice (frames, from the state's render offset on); returns what render
    // produced. The rest of the span is zeroed.
    virtual unsigned process(RenderContext& context, OscillatorState& state, unsigned frames);
    // A keygroup starts voices only on ready oscillators.
    virtual bool isReady();
    virtual unsigned getNumChannels();
    // False: a note-off neither ends the voice nor reaches the source that drives its gain.
    virtual bool releasesOnNoteOff();
    // True: the layer does not fade out a voice that ends.
    virtual bool endsVoiceItself();
    virtual void finishVoice(RenderContext& context, OscillatorState& state);
    virtual void prepareStreaming();
    // Purged oscillators hold no sample data; returns whether the flag changed.
    virtual bool setPurged(bool purged);
    virtual bool isPurged();
    virtual void triggerState(OscillatorState& state, RenderContext& context);
    // pitch: the note number plus the voice's Pitch, in semitones.
    virtual void setPitch(OscillatorState& state, RenderContext& context, float pitch);
    // Writes up to frames frames into outputs (getNumChannels pointers); returns how many.
    virtual unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                            float** outputs) = 0;
    using ProcessingElement::render;
    // Bytes a voice of this oscillator takes from the voice's arena besides its state (engines
    // a state builds in it); the layer sizes its voices' arenas with it.
    virtual std::size_t getVoiceArenaBytes();

    // ----- element operations -----------------------------------------------------------------
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames) override;
    void addConnection(const ConnectionRequest& request, bool lock) override;

    // ----- values -----------------------------------------------------------------------------
    Keygroup* getKeygroup() const noexcept { return keygroup; }
    void setKeygroup(Keygroup* owner) noexcept { keygroup = owner; }
    // The owning layer's voice lock, else the oscillator's own: held while the oscillator
    // changes what its voices read.
    CriticalSection& getVoiceLock();
    // The keygroup's oscillator buses follow a new channel count: made first, swapped in under
    // the voice lock, which the layer holds while it renders voices. refreshOwnBus prepares this
    // oscillator's states again in any case (on its own bus, outside a keygroup).
    void refreshKeygroupBus();
    void refreshOwnBus();
    // The keygroup's pitch offset + CoarseTune + FineTune x 0.01, in semitones.
    float getPitchOffset() const;
    int getBaseNote() const noexcept { return baseNote; }
    void setBaseNote(int note);
    float getNoteTracking() const noexcept { return noteTracking; }
    int getCoarseTune() const noexcept { return coarseTune; }
    int getFineTune() const noexcept { return fineTune; }
    const String& getDisplayName() const noexcept { return displayName; }
    // The voice's state of this oscillator (the shared state outside a voice).
    OscillatorState* stateIn(RenderContext& context);

    static unsigned baseNoteId();
    static unsigned noteTrackingId();
    static unsigned coarseTuneId();
    static unsigned fineTuneId();
    static unsigned gainId();
    static unsigned volumeId();
    static unsigned pitchId();
    static unsigned displayNameId();

protected:
    ParameterInfo<float>* getGainInfo() const noexcept { return gainInfo; }

    // After a change of the channel count (a "Stereo" switch): the keygroup's voices end and its
    // buses are made anew for the new width. A queued change is applied by the audio thread
    // between a voice's blocks, where neither may happen (the voice in render would end under
    // its own render, and buses would be made there): it is left to the message thread, and the
    // voices go on in the buses they have until then. Oscillators that call it connect first,
    // in their constructors, with takeDeferredRefreshes.
    void refreshForChannelCount();
    void takeDeferredRefreshes();

private:
    friend struct OscillatorAccess;

    void onNotice(const Element& element, unsigned id);

    void applyGain(RenderContext& context, OscillatorState& state, float** outputs, unsigned channels,
                   unsigned frames);

    ParameterInfo<float>* gainInfo = nullptr; // owned by the parameter list
    Keygroup* keygroup = nullptr;
    CriticalSection ownLock;
    String displayName;
    // Edits set these while voices read them.
    std::atomic<float> noteTracking{1.0f};
    std::atomic<int> baseNote{60};
    std::atomic<int> coarseTune{0};
    std::atomic<int> fineTune{0};
    std::atomic<bool> refreshPending{false};
    bool takesRefreshes = false;
};

} // namespace zeq
