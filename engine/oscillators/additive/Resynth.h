#pragma once

#include "engine/oscillators/additive/AdditiveSoundTracks.h"
#include "engine/oscillators/additive/PartialBanks.h"
#include "engine/synth/Oscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zeq
{

// The voice state: one bank of up to 256 partials and the voice's place in the sound.
class ResynthState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    ResynthState(const ResynthState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    // Back to the first frame; every partial starts afresh at the next update.
    void trigger(RenderContext& context) override;

    PartialBanks<1> banks;
    std::uint8_t restart = 0;
    std::uint32_t frameIndex = 0;
    double position = 0.0; // seconds into the sound
    double fraction = 0.0; // 0..1 between the frame and the next
    double pitchRatio = 1.0;
    double speed = 1.0; // "Speed": frame time per output time
};

// "Resynth": plays an analysed sound, a partials file read into tracks that every voice shares,
// moving through its frames at Speed and transposed by the played note (BaseNote reproduces the
// analysed frequencies). Mono.
//
// The tracks are built on the loading thread, which owns them; it publishes the current ones
// through an atomic pointer. A voice reads that pointer inside a reader section for one update at
// a time, and takes no reference: a replaced sound is kept among the retired ones until a load
// sees no reader in flight, or the element ends, so the audio thread never frees a sound and never
// waits. (GCC 12's std::atomic<std::shared_ptr> releases its internal lock with relaxed order
// after a load, a race ThreadSanitizer reports, so it is not used here.)
class Resynth : public Oscillator
{
public:
    static constexpr unsigned kUpdateFrames = 64;

    Resynth();
    ~Resynth() override;

    unsigned toParameterId(unsigned id) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;

    // SoundPath becomes path and the file is read; a file that cannot be read leaves the sound
    // playing before and reports "Sample Not Found". Either way "SoundPath" is announced.
    bool loadSound(const String& path);

    String getSoundPath() const;
    // Stores the text only.
    void setSoundPath(const String& path);
    std::shared_ptr<const AdditiveSoundTracks> getTracks() const;
    // Replaced sounds not yet freed (a voice was reading when they were last looked at).
    std::size_t getRetiredCount() const;

    // The current tracks for as long as it lives (null without a sound); what a voice's update
    // reads them through. Taking and leaving one never blocks.
    class TracksReader
    {
    public:
        explicit TracksReader(const Resynth& owner) noexcept;
        ~TracksReader();
        TracksReader(const TracksReader&) = delete;
        TracksReader& operator=(const TracksReader&) = delete;
        const AdditiveSoundTracks* get() const noexcept { return tracks; }

    private:
        const Resynth& owner;
        const AdditiveSoundTracks* tracks;
    };

    static unsigned soundPathId();
    static unsigned speedId();

private:
    void updatePartials(ResynthState& state, const AdditiveSoundTracks& tracks) const noexcept;
    static void advance(ResynthState& state, const AdditiveSoundTracks& tracks, unsigned frames,
                        double sampleRate) noexcept;
    void freeUnheldRetired();

    mutable std::mutex pathLock;
    String soundPath;
    std::atomic<const AdditiveSoundTracks*> published{nullptr};
    mutable std::atomic<std::uint32_t> readers{0};
    // Loading side only: the current tracks and the replaced ones not yet freed.
    mutable std::mutex ownerLock;
    std::shared_ptr<const AdditiveSoundTracks> owned;
    std::vector<std::shared_ptr<const AdditiveSoundTracks>> retired;
};

} // namespace zeq
