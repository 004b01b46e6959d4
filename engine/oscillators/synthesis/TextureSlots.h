#pragma once

#include "engine/samples/PlaybackOptions.h"
#include "utils/files/Path.h"
#include "utils/platform/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Oscillator;
class RenderContext;
class SamplePreload;
class SampleRef;
class SampleStream;
class ScratchArena;
class XmlLoadContext;
class XmlSaveContext;

// The two streamed sample slots of the texture and harmonic resonators oscillators: per slot a
// private sample reference (not the pool's), the RAM head of its streamed sample, its playback
// options and its path. Slots change on the message or loader thread under the owner's voice lock
// (every voice of its keygroup stopped first) and then the sample lock; the audio thread reads
// them without locking, which is safe because no voice plays while they change.
class TextureSlots
{
public:
    static constexpr int slotCount = 2;
    // The voice states filter this many channels; a wider sample is refused.
    static constexpr std::uint32_t maxChannels = 12;
    // Frames per streaming block of a slot's streamed sample.
    static constexpr std::uint64_t streamBlockFrames = 65536;

    TextureSlots() = default;
    ~TextureSlots();
    TextureSlots(const TextureSlots&) = delete;
    TextureSlots& operator=(const TextureSlots&) = delete;

    // Empties the slot, stores the path (notifying pathId) and, for a non-empty path, opens it
    // for streaming and attaches it; a file that cannot be read is reported ("Sample Not Found").
    // Readers' exceptions end here. The owner's keygroup then sets its bus again.
    void loadSample(Oscillator& owner, const Path& path, int slot, unsigned pathId);
    // Stops the owner's voices and empties the slot.
    void unloadSample(Oscillator& owner, int slot);
    // Installs an acquired reference (null empties the slot), under the voice lock and the
    // sample lock, so a voice started meanwhile never sees half-set pointers and options.
    void attachSample(Oscillator& owner, SampleRef* reference, int slot);
    // Both slots emptied, without notifications (the owner's destructor).
    void releaseAll();

    // Collects, records the needed volume of, and relativises each slot path into the node's
    // "SamplePath" and "SamplePath2" attributes; a collected file reloads its slot from the copy.
    void writeXml(Oscillator& owner, tinyxml2::XMLElement& node, XmlSaveContext& context, const unsigned* pathIds);
    // Loads both slots from the paths the attribute reader stored, resolved against the file.
    void readXml(Oscillator& owner, const XmlLoadContext& context, const unsigned* pathIds);

    // Either slot holds a loaded sample. No lock.
    bool isReady() const noexcept;
    // Under the sample lock: the widest loaded slot, at least 2.
    unsigned getNumChannels();
    // The same without the lock, for the audio thread (no slot changes while a voice plays).
    unsigned widestLoaded() const noexcept;

    // ----- read by the audio thread while no slot changes -----------------------------------
    bool isLoaded(int slot) const noexcept;
    bool hasPreload(int slot) const noexcept { return preload[slot] != nullptr; }
    std::uint32_t channelsOf(int slot) const noexcept;
    float sampleRateOf(int slot) const noexcept;
    const PlaybackOptions& optionsOf(int slot) const noexcept { return options[slot]; }
    // A stream of the slot over the voice's options, placed in the voice's arena (null when the
    // slot has no preload or the arena is full). Offline renders wait for the data.
    SampleStream* makeStream(int slot, RenderContext& context, const PlaybackOptions* voiceOptions) const;
    static void destroyStream(SampleStream*& stream) noexcept;
    // A voice's stream of the slot made anew over options, which voiceOptions keeps for it; nothing
    // for a slot without a preload.
    void restartStream(int slot, RenderContext& context, const PlaybackOptions& options,
                       PlaybackOptions& voiceOptions, SampleStream*& stream) const;
    // A voice's read increment of the slot at the voice's rate: ratio x the slot pitch's factor x
    // the slot's rate over the voice's, the sign kept from the increment. Unchanged for a slot
    // that is not loaded or an unknown rate.
    void updateIncrement(int slot, float rate, double ratio, float pitch, double& increment) const noexcept;
    // Adds frames of a voice's slot signal (sourceChannels) into its outputs (channels) with the
    // gain and, when given, the pan.
    static void mixInto(float* const* source, unsigned sourceChannels, float** outputs, unsigned channels,
                        unsigned frames, std::optional<float> pan, float gain, ScratchArena& arena);
    // Arena sizes go up to whole 16-byte lines.
    static constexpr std::size_t round16(std::size_t bytes) noexcept
    {
        return (bytes + 15) & ~static_cast<std::size_t>(15);
    }

    // ----- path parameters ------------------------------------------------------------------
    const Path& getPath(int slot) const noexcept { return paths[slot]; }
    void setPath(int slot, const Path& path) { paths[slot] = path; }

    CriticalSection& getSampleLock() noexcept { return sampleLock; }

private:
    void emptySlot(int slot);

    SampleRef* references[slotCount] = {};
    SamplePreload* preload[slotCount] = {};
    PlaybackOptions options[slotCount];
    Path paths[slotCount];
    CriticalSection sampleLock;
};

} // namespace zeq
