#pragma once

#include "engine/oscillators/slices/SliceEnvelope.h"
#include "engine/oscillators/slices/SlicePlayer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zeq
{
class MemorySample;
class ScratchArena;
}

namespace zeq::VarizoZedavor
{

class Loop;
class LoopSource;
struct Slice;

// Plays one slice of a Loop: its SlicePlayer, then its gate and its optional envelope, scaled by
// the loop's gain and added into the output. Works through buffers it is given (a block of
// frames per channel at most), in several passes for longer spans.
class SliceRenderer
{
public:
    explicit SliceRenderer(const Loop& loop) noexcept;

    void setSource(const LoopSource* source) noexcept;
    // scratch: capacity frames per source channel; gateValues, envelopeValues: capacity each;
    // pointers: one per source channel.
    void setBuffers(float* scratch, float* gateValues, float* envelopeValues, float** pointers,
                    std::uint32_t capacity) noexcept;
    void stop() noexcept;
    void stopAndDropSource() noexcept;
    // As a fresh renderer of the same loop given the same buffers.
    void restart() noexcept;
    bool isActive() const noexcept;
    void start(const Slice& slice);
    // The ratio the player now reads at.
    double setPitchOffset(float semitones);
    // Adds n frames into out[c] from frame offset (outChannels outputs); playPositionOut, when
    // given, gets the source frame reached.
    void render(std::uint32_t n, float* const* out, std::uint32_t outChannels, std::uint32_t offset,
                std::int32_t* playPositionOut);

    const SlicePlayer& getPlayer() const noexcept { return player; }
    const SliceEnvelope& getGate() const noexcept { return gate; }
    std::optional<std::uint32_t> getSliceStart() const noexcept { return sliceStart; }

private:
    const Loop* loop;
    const LoopSource* source = nullptr;
    std::optional<std::uint32_t> sliceStart;
    std::optional<std::uint32_t> sliceLength;
    SlicePlayer player;
    SliceEnvelope gate;
    SliceEnvelope envelope;
    std::optional<float> gain;
    float* scratch = nullptr;
    float** channelPointers = nullptr;
    std::uint32_t capacity = 0;
};

// Plays a Loop at the playback tempo: each slice starts at its output position in the stretched
// loop and sounds for its gate; two SliceRenderers take the slices in turn so that one slice's
// end overlaps the next one's start. Or plays one single slice once.
//
// prepare gives it its buffers, from an arena (a voice's) or from the heap; rendering never
// allocates.
class LoopRenderer
{
public:
    enum State : std::uint32_t
    {
        idle = 0,
        singleSlice = 1,
        looping = 2
    };

    explicit LoopRenderer(const Loop& loop) noexcept;
    virtual ~LoopRenderer() = default;
    LoopRenderer(const LoopRenderer&) = delete;
    LoopRenderer& operator=(const LoopRenderer&) = delete;

    // Buffers for blocks of up to maxFrames frames of channels channels, from arena when given
    // (false when it has no room), else from the heap.
    bool prepare(std::uint32_t maxFrames, std::uint32_t channels, ScratchArena* arena = nullptr);
    // Bytes prepare takes from an arena.
    static std::size_t arenaBytes(std::uint32_t maxFrames, std::uint32_t channels) noexcept;
    // Whether prepare gave it buffers for these blocks and channels, for this loop.
    bool fits(const Loop& other, std::uint32_t maxFrames, std::uint32_t channels) const noexcept;
    // As a fresh renderer of its loop prepared as it was, its buffers kept (their contents are
    // written before they are read); no source attached.
    void restart() noexcept;

    void setSource(const LoopSource* source);
    // setSource without reading the loop's length and slices, which voices rewrite under the
    // voice lock: for a renderer made without that lock, which syncs before it starts.
    void attachSource(const LoopSource* source) noexcept;
    void syncLength();
    void playSlice(std::uint32_t sourceFrame);
    // From slice index (taken modulo the slice count).
    void startLoop(std::int64_t index);
    void stop() noexcept { state = idle; }
    // offset frames into the loop counted from slice index's output position (both taken
    // modulo their counts).
    void seek(std::int64_t offset, std::int64_t index);
    void setPitchOffset(float semitones);
    std::optional<std::int32_t> getPosition() const noexcept;
    // Adds n frames into out (outChannels channels); the caller clears it first.
    void render(std::uint32_t n, float* const* out, std::uint32_t outChannels);

    State getState() const noexcept { return state; }
    std::uint32_t getLoopPosition() const noexcept { return position; }
    std::uint32_t getLoopLength() const noexcept { return loopLength; }
    std::uint32_t getNextSlice() const noexcept { return nextSlice; }
    std::uint32_t getNextRenderer() const noexcept { return nextRenderer; }
    const SliceRenderer& getRenderer(int i) const noexcept { return renderers[i & 1]; }

private:
    void renderLoop(std::uint32_t n, float* const* out, std::uint32_t outChannels);
    std::uint32_t sliceCount() const noexcept;

    const Loop* loop;
    const LoopSource* source = nullptr;
    State state = idle;
    std::uint32_t position = 0;
    std::uint32_t loopLength = 0;
    std::int32_t playPosition = 0;
    std::uint32_t nextSlice = 0;
    std::uint32_t nextRenderer = 0;
    float pitchOffset = 0.0f;
    SliceRenderer renderers[2];
    std::uint32_t preparedFrames = 0; // 0 until prepare gave it buffers
    std::uint32_t preparedChannels = 0;
    std::vector<float> ownBuffers;     // empty when the buffers come from an arena
    std::vector<float*> ownPointers;
};

// Slice `slice` of the sample's slice analysis, played once at the loop's own tempo: one buffer of
// frames per source channel and the rate they are at. The analysis the sample holds is used (and
// made and handed to the sample when it has none); it is rendered from a copy, so players of the
// same loop keep their tempo. False for a slice the analysis does not have. The sample pool's
// slice renderer: it makes "3?loop.wav" slice 3 of "loop.wav".
bool renderLoopSlice(MemorySample& source, std::uint32_t slice, std::vector<std::vector<float>>& channels,
                     float& sampleRate);

} // namespace zeq::VarizoZedavor
