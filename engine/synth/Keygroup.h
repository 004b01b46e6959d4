#pragma once

#include "engine/synth/BasicSynthElement.h"
#include "engine/synth/KeygroupState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Layer;
class Oscillator;
class Program;
class VoiceContext;

// What a keygroup asks of an oscillator that plays slices (found by dynamic_cast), so the
// transport events 258 to 261 can start and stop it.
class SlicePlayerControl
{
public:
    virtual ~SlicePlayerControl() = default;
    virtual bool isSlicePlaying() const = 0;
    virtual void setPlayingFlag(bool playing) = 0;
    virtual bool isAutoPlay() const = 0;
};

// The per-voice container: a key and velocity range, a trigger mode and the oscillators that
// sound when a note falls into it. Every voice of it has its own keygroup state (gain, pan,
// volume, gain ramp) and its own oscillator states; the layer renders the voices one after
// another through renderVoice.
//
// "Gain" x "Volume" and "Pan" place each oscillator on the voice bus (a centred
// mono oscillator reaches each side at half level); the insert effects, auxes and routers then
// run per voice, and the layer adds the voice unscaled. "TriggerMode": 0 note-on, 1 key release,
// 2 key release with the importer's release decay (it triggers as 1). "ExclusiveGroup" is kept
// and saved; it chokes nothing.
class Keygroup : public BasicSynthElement
{
public:
    explicit Keygroup(const String& name);
    ~Keygroup() override;

    // ----- oscillators ----------------------------------------------------------------------------
    // Each gets a connection "Portamento" from "$Layer/Portamento" to its "Pitch" with its
    // "NoteTracking" as ratio (not saved: made again whenever the oscillator is added). The voices
    // of the keygroup end first.
    void addOscillator(Oscillator* oscillator);
    bool removeOscillator(Oscillator* oscillator);
    // Removes every oscillator and adds this one.
    void setOscillator(Oscillator* oscillator);
    void removeAllOscillators();
    const std::vector<Oscillator*>& getOscillators() const noexcept { return oscillators; }
    Oscillator* getSelectedOscillator() const noexcept { return selected; }
    void selectOscillator(Oscillator* oscillator);
    bool hasReadyOscillator() const;

    // ----- ranges -------------------------------------------------------------------------------
    // Each stores its value, re-indexes the keygroup in its layer and shrinks the fades of that
    // range to fit inside it.
    void setLowKey(int key);
    void setHighKey(int key);
    void setLowVelocity(int velocity);
    void setHighVelocity(int velocity);
    int getLowKey() const noexcept { return lowKey; }
    int getHighKey() const noexcept { return highKey; }
    int getLowVelocity() const noexcept { return lowVelocity; }
    int getHighVelocity() const noexcept { return highVelocity; }
    int getTriggerMode() const noexcept { return triggerMode; }
    int getExclusiveGroup() const noexcept { return exclusiveGroup; }
    bool triggersOnRelease() const noexcept { return triggerMode == 1 || triggerMode == 2; }
    bool acceptsNote(int key, int velocity) const noexcept;
    // Fade widths at the range's edges (in keys or velocity steps).
    void setKeyFades(int low, int high);
    void setVelocityFades(int low, int high);
    int getKeyFadeLow() const noexcept { return keyFadeLow; }
    int getKeyFadeHigh() const noexcept { return keyFadeHigh; }
    int getVelocityFadeLow() const noexcept { return velocityFadeLow; }
    int getVelocityFadeHigh() const noexcept { return velocityFadeHigh; }

    // ----- the tree -----------------------------------------------------------------------------
    Layer* getLayer() const noexcept { return layer; }
    void setLayer(Layer* owner) noexcept { layer = owner; }
    // 12 x "TransposeOctaves" + "TransposeSemiTones" of the enclosing program; 0 outside one.
    float getPitchOffset() const;
    // Calls prepareStreaming on every oscillator.
    void updateStreaming();
    // The oscillators' buses follow their channel counts again and the changed oscillator's
    // states are prepared anew (after its voices end, when endVoices is set). The new buses are
    // made first; the voice lock, which the layer's render only tries, is held only to swap them
    // in, so the layer's other voices sound on through it. Message thread.
    void refreshOscillatorBuses(Oscillator& changed, bool endVoices);
    // Tells the layer that a voice of this keygroup holds something else now.
    void voiceTreeChangedBelow();
    // Arena bytes one voice of this keygroup needs (set by the layer's measure).
    std::size_t getVoiceBytes() const noexcept { return voiceBytes.load(std::memory_order_acquire); }
    void setVoiceBytes(std::size_t bytes) noexcept { voiceBytes.store(bytes, std::memory_order_release); }
    // The layer's measure (message thread): what one voice's states take in all, of which the
    // states that restart take ready; with made-ahead those are made for every voice slot ahead
    // of the notes and the voice arena holds the rest.
    void setVoiceSizes(std::size_t all, std::size_t ready) noexcept
    {
        allVoiceBytes = all;
        readyVoiceBytes = ready;
    }
    std::size_t getAllVoiceBytes() const noexcept { return allVoiceBytes; }
    std::size_t getReadyVoiceBytes() const noexcept { return readyVoiceBytes; }
    void setMadeAhead(bool on) noexcept { madeAhead = on; }
    bool isMadeAhead() const noexcept { return madeAhead; }
    // Asks the layer to release, at its next block, every voice of this keygroup not already
    // ending; any thread.
    void requestRelease() noexcept { releaseRequested.store(true, std::memory_order_release); }
    bool takeReleaseRequest() noexcept { return releaseRequested.exchange(false, std::memory_order_acq_rel); }

    // ----- voices (the layer calls these with the voice set on the context) --------------------
    // The state of the keygroup and of its ready oscillators, inserts, auxes and routers made in
    // the voice's arena; the envelopes started with offset (frames the voice lies behind its
    // note); the note's volume and pan imposed.
    void startVoiceAt(RenderContext& context, const EngineEvent& event, unsigned offset);
    // Renders one span of the current voice into the signal bus and returns it (null without one).
    Bus* renderVoice(RenderContext& context, unsigned frames);
    // Every oscillator state has finished; or the source on "Volume" or "Gain" has finished, or
    // the voice is released, its first oscillator releases on note-off and nothing drives either
    // parameter, and no oscillator that ends its voices itself is still playing.
    bool isVoiceFinished(RenderContext& context, VoiceContext& voice);
    // The note-off of the current voice: the tree's voice end, unless the first oscillator does not
    // release on note-off.
    void releaseVoiceNote(RenderContext& context, const EngineEvent& noteOff);
    // A mono layer moves the current voice to a new note.
    void moveVoice(RenderContext& context, const EngineEvent& event);
    bool endsVoicesItself() const;
    bool releasesOnNoteOff() const;
    KeygroupState* voiceState(RenderContext& context);

    // ----- overrides ----------------------------------------------------------------------------
    void stopVoices() override;
    void prepare() override;
    void collectControlSignalSourceNames(std::vector<String>& out) override;
    void handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames) override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;

    static unsigned lowKeyId();
    static unsigned highKeyId();
    static unsigned lowVelocityId();
    static unsigned highVelocityId();
    static unsigned triggerModeId();
    static unsigned exclusiveGroupId();
    static unsigned volumeId();

protected:
    void voiceTreeChanged() override;
    void signalBusChanged() override;
    void writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context) override;
    bool readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

private:
    friend struct KeygroupAccess;

    void adoptOscillator(Oscillator& oscillator);
    void takeOutOscillator(std::size_t index);
    void makeOscillatorBuses();
    void rangeChanged();
    void updateChildGroups();

    std::vector<Oscillator*> oscillators;
    std::vector<std::unique_ptr<Bus>> oscillatorBuses; // one per oscillator, its bus 0
    Oscillator* selected = nullptr;
    Layer* layer = nullptr;
    ParameterInfo<float>* volumeInfo = nullptr;
    std::atomic<std::size_t> voiceBytes{0};
    std::size_t allVoiceBytes = 0;
    std::size_t readyVoiceBytes = 0;
    bool madeAhead = false;
    std::atomic<bool> releaseRequested{false};
    int lowKey = 0;
    int highKey = 127;
    int lowVelocity = 0;
    int highVelocity = 127;
    int triggerMode = 0;
    int exclusiveGroup = 0;
    int keyFadeLow = 0;
    int keyFadeHigh = 0;
    int velocityFadeLow = 0;
    int velocityFadeHigh = 0;
};

} // namespace zeq
