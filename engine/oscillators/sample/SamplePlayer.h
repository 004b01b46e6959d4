#pragma once

#include "engine/oscillators/sample/SamplePlayerState.h"
#include "engine/synth/SampleBasedOscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

class SamplePreload;
class SampleStream;

// "SamplePlayer": plays one sample file at the note's pitch, from memory or streamed from disk,
// forward or in reverse, with forward or forward-backward loops, loop crossfades and the choice
// of leaving the loop at the note's release. "SampleStart" and "SampleStartMillisecond" move
// the start of each voice, "InterpolationMode" chooses nearest, linear or cubic reads.
//
// The sample streams only when the program streams, the file and the options allow it (no '?'
// in the name, no start offset or modulation of it, no reader kind that cannot seek, no
// crossfaded loop, no loop left at release, no reverse) and "AllowStreaming" is on; an edit or
// "Reverse" moves a streamed sample into memory until the next load.
//
// Voices render on the audio thread: each render only tries the sample's read lock and renders
// silence when an edit holds it; nothing allocates. A streamed voice whose block is late ends,
// unless the host renders offline, where it waits.
class SamplePlayer : public SampleBasedOscillator
{
public:
    SamplePlayer();
    ~SamplePlayer() override;

    // ----- element and oscillator operations ----------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned id) const override;
    float getMemoryUsageMb() const override;
    ElementState* cloneState(ScratchArena& arena) override;
    bool releasesOnNoteOff() override;
    void prepareStreaming() override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;
    std::size_t getVoiceArenaBytes() override;
    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;

    // ----- playback options interface -----------------------------------------------------------
    void disableStreaming() override;
    // The player plays by every option.
    bool followsStart() const override { return true; }
    bool followsStop() const override { return true; }
    bool followsLoop() const override { return true; }
    bool followsCrossfade() const override { return true; }
    bool followsDirection() const override { return true; }
    bool followsRelease() const override { return true; }

    // ----- the sample ---------------------------------------------------------------------------
    // Under the sample lock: the reference (already acquired, in the mode streamingActive says)
    // becomes the player's; its options are applied or clamped, edits are followed and
    // sampleChanged is emitted. The keygroup's output bus follows the channel count.
    void setSampleRef(SampleRef* reference);
    // Whether the sample at path may stream under the effective options; ignores the program's
    // switch and "AllowStreaming".
    bool canStream(const String& path);
    // The sample's own options become the player's (playDirection 1 while "Reverse" is on).
    void applySampleOptions();
    // The program's streaming switch, or the standalone flag outside a program.
    bool shouldStream() const;

    bool isStreamingActive() const noexcept { return streamingActive.load(std::memory_order_acquire); }
    bool isStreamingForbidden() const noexcept { return streamingForbidden; }
    const SamplePreload* getPreload() const noexcept { return preload.get(); }

    // ----- parameters ---------------------------------------------------------------------------
    int getInterpolationMode() const noexcept { return interpolationMode.load(std::memory_order_relaxed); }
    void setInterpolationMode(int mode);
    // Both switches end the voices and may take the sample again: applied from the queue on the
    // audio thread (as a voice starts or renders), they are left to the message thread, and the
    // getters answer the value asked for until then.
    bool getAllowStreaming() const noexcept;
    void setAllowStreaming(bool on);
    bool getReverse() const;
    void setReverse(bool on);

    static unsigned sampleStartId();
    static unsigned sampleStartMillisecondId();
    static unsigned interpolationModeId();
    static unsigned allowStreamingId();
    static unsigned reverseId();

    // Bytes of a voice's arena a stream of this player takes at most.
    static constexpr std::size_t streamArenaBytes = 65536;

private:
    friend class StreamingSamplePlayerState;

    void onSampleModified(SampleRef* reference, Sample::SampleModification modification) override;
    // On the audio thread: keeps the value in pending (1 on, 0 off) for the message thread and
    // returns true. Elsewhere drops what is pending there and returns false.
    bool deferSwitch(std::atomic<int>& pending, bool on);
    void onNotice(const Element& element, unsigned id);
    void rebuildPreload();
    // Start, stop and loop points limited to a sample of the given length, stop counted from
    // its end when at or below 0.
    void clampOptions(std::uint32_t frames);
    SamplePlaybackOptions effectiveOptions(const SampleRef* reference) const;
    // The voice's stream, made in the voice's arena (null without a streamed sample).
    SampleStream* makeStream(RenderContext& context, bool& inArena, double startPosition);
    unsigned renderMemory(RenderContext& context, SamplePlayerState& state, const SampleRef& reference,
                          unsigned frames, float** outputs, unsigned channels);

    std::atomic<int> interpolationMode{1};
    std::atomic<bool> streamingActive{false};
    // The switches the audio thread was asked to set (-1: none), and whether a notice is posted.
    std::atomic<int> pendingAllowStreaming{-1};
    std::atomic<int> pendingReverse{-1};
    std::atomic<bool> switchesPosted{false};
    bool streamingForbidden = false;
    std::atomic<bool> allowStreaming{true};
    bool reverse = false;
    std::unique_ptr<SamplePreload> preload;
};

} // namespace zeq
