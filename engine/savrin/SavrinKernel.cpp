/*
 * Plays the looped texture sound and the speaker response around the tape stage, and picks the
 * kernel instance for a block. The texture is resampled and filtered into arena buffers, gated and
 * scaled, then added into the channels either before or after the tape. After the tape two streams
 * are kept, one running ahead by the speaker's latency to feed the convolver and one delayed by as
 * much for the part that bypasses it. The buffers come from the arena of processSavrinKernel,
 * whose mark frees them at the end of the block, and playback positions, filter and alignment
 * lines persist in the state between blocks.
 */
#include "engine/savrin/SavrinKernel.h"

#include "engine/samples/Interpolation.h"
#include "engine/tapeprocessor/TapeKernelDispatch.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace savrin_detail
{

namespace
{

// Expects position in [0, frames) and a speed above 0: reach is then at least 1, so each pass
// makes progress and the loop ends. With 100 frames, position 98.5 and speed 0.5, reach is
// ceil(1.5 / 0.5) = 3: frames 98.5, 99 and 99.5 are read before the wrap to 0.
template <typename T>
void readLooped(const MemorySampleImpl<T>& sample, double& position, double speed, std::uint32_t n,
                float** moving, std::uint32_t channels) noexcept
{
    const double frames = static_cast<double>(sample.info.frames);
    std::uint32_t left = n;
    while (left > 0)
    {
        // Each piece ends at the last frame; the guard frames after it repeat the first ones, so
        // the interpolation runs across the loop point.
        const double reach = std::ceil((frames - position) / speed);
        // Compared as doubles before the cast, because a very low speed can make reach larger than
        // 32 bits hold.
        const std::uint32_t k = reach >= static_cast<double>(left) ? left : static_cast<std::uint32_t>(reach);
        interpolateFrames<T>(sample.frameData(), position, speed, k, moving, channels, interpolationLinear);
        // A remainder, not one subtraction, since a step can be longer than the whole loop: 3
        // frames at speed 8 go from 0 to 8, which wraps to 2.
        if (position >= frames)
            position = std::fmod(position, frames);
        for (std::uint32_t c = 0; c < channels; ++c)
            moving[c] += k;
        left -= k;
    }
}

} // namespace

std::uint32_t renderTexture(const MemorySample& texture, float sampleRate, ScratchArena& arena,
                            SavrinStateData& state, std::uint32_t n, float**& textureBuffers,
                            double* readPosition) noexcept
{
    const std::uint32_t frames = texture.info.frames;
    const std::uint32_t channels = texture.info.channels;
    const double speed = static_cast<double>(texture.info.sampleRate / sampleRate);
    // A zero output rate gives an infinite or NaN speed; it is turned away here, before readLooped
    // divides by the speed.
    if (frames == 0 || channels == 0 || !(speed > 0.0) || !std::isfinite(speed))
        return 0;
    // Only short and float samples can be read. Another type returns 0 before the position, the
    // filter or the arena is touched.
    const auto* shorts = dynamic_cast<const MemorySampleImpl<short>*>(&texture);
    const auto* floats = shorts == nullptr ? dynamic_cast<const MemorySampleImpl<float>*>(&texture) : nullptr;
    if (shorts == nullptr && floats == nullptr)
        return 0;

    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    textureBuffers = static_cast<float**>(arena.allocate(channels * sizeof(float*)));
    // readLooped advances these pointers piece by piece, while textureBuffers keeps the start of
    // each channel for the filter and the caller.
    auto** moving = static_cast<float**>(arena.allocate(channels * sizeof(float*)));
    for (std::uint32_t c = 0; c < channels; ++c)
        moving[c] = textureBuffers[c] = static_cast<float*>(arena.allocate(bytes));

    // A texture swapped while the state was not running may leave the position beyond its end.
    double& position = readPosition != nullptr ? *readPosition : state.texturePosition;
    // Written as a negated range test so that a NaN position also restarts at 0.
    if (!(position >= 0.0 && position < static_cast<double>(frames)))
        position = 0.0;
    if (shorts != nullptr)
        readLooped(*shorts, position, speed, n, moving, channels);
    else
        readLooped(*floats, position, speed, n, moving, channels);

    // The filter is set anew only when the cutoff has changed since the last block that rendered
    // texture.
    if (state.cutoff != state.filterCutoff)
    {
        state.textureFilter.setCutoff(state.cutoff);
        state.filterCutoff = state.cutoff;
    }
    state.textureFilter.process(textureBuffers, n);
    return channels;
}

// Run once per buffer set, since a second pass would apply the gate twice. Needs at least one
// texture channel, and a gate buffer whenever applyGate is set. A stereo texture leaves here
// unscaled; its gain is applied in addTexture.
void prepareTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                    const float* gate, std::uint32_t n) noexcept
{
    if (textureChannels < 2)
    {
        if (state.applyGate)
            vecMultiply(n, gate, textureBuffers[0]);
        vecScale(n, textureBuffers[0], state.amount * state.textureGain);
        return;
    }
    if (state.applyGate)
        for (std::uint32_t j = 0; j < textureChannels; ++j)
            vecMultiply(n, gate, textureBuffers[j]);
}

void addTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                float* const* channels, std::size_t count, std::uint32_t n) noexcept
{
    if (!state.applyTexture)
        return;
    if (textureChannels < 2)
    {
        // The one mono buffer goes to every channel unscaled, because prepareTexture has already
        // put the gain into it.
        for (std::size_t j = 0; j < count; ++j)
            vecAdd(n, textureBuffers[0], channels[j]);
        return;
    }
    const float g = state.amount * state.textureGain;
    // Channels are paired by index, so a stereo texture over one channel loses its second side,
    // and channels beyond the texture's get none.
    for (std::size_t j = 0; j < count && j < textureChannels; ++j)
        vecAddScaled(channels[j], textureBuffers[j], g, n);
}

void mixTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                const float* gate, float* const* channels, std::size_t count, std::uint32_t n) noexcept
{
    prepareTexture(state, textureBuffers, textureChannels, gate, n);
    addTexture(state, textureBuffers, textureChannels, channels, count, n);
}

std::uint32_t renderTextureAfterTape(const MemorySample& texture, float sampleRate, ScratchArena& arena,
                                     SavrinStateData& state, std::uint32_t n, float**& heard,
                                     float**& left) noexcept
{
    const std::size_t lines = state.textureAlignment.size();
    const std::uint32_t latency = state.speakerLatency();
    // A change of mode changed the speaker's latency: the stream starts again at the new one.
    if (state.textureAhead && state.textureAheadBy != latency)
        state.restartTexture();
    if (!state.textureAhead && texture.info.channels <= lines)
    {
        // The stream's first samples, from the position heard next, go straight into the
        // alignment lines, in pieces no longer than the lines take at once.
        state.textureLeadPosition = state.texturePosition;
        const std::uint32_t chunk = state.textureAlignment[0].getMaxChunk() > 0
                                        ? state.textureAlignment[0].getMaxChunk()
                                        : latency;
        std::uint32_t primed = 0;
        for (std::uint32_t at = 0; at < latency;)
        {
            const std::uint32_t m = latency - at < chunk ? latency - at : chunk;
            // Frees each piece's buffers before the next one, so that priming a long latency takes
            // no more arena than one piece.
            ScopedArenaMark piece(arena);
            float** primer = nullptr;
            primed = renderTexture(texture, sampleRate, arena, state, m, primer, &state.textureLeadPosition);
            if (primed == 0)
                break;
            for (std::uint32_t c = 0; c < primed; ++c)
            {
                DelayLine& line = state.textureAlignment[c];
                line.write(primer[c], m);
                line.advance(m);
            }
            at += m;
        }
        state.textureAhead = primed != 0;
        state.textureAheadBy = latency;
    }
    // Without enough alignment lines, or when priming rendered nothing, the texture plays from the
    // heard position. left and heard are then the same pointer, which the kernel checks to avoid
    // preparing the buffers twice.
    if (!state.textureAhead || texture.info.channels > lines)
    {
        const std::uint32_t channels = renderTexture(texture, sampleRate, arena, state, n, heard);
        left = heard;
        return channels;
    }
    const std::uint32_t channels =
        renderTexture(texture, sampleRate, arena, state, n, heard, &state.textureLeadPosition);
    left = heard;
    if (channels == 0)
        return 0;
    // The position heard next: the latency behind the stream's, on the loop.
    const double frames = static_cast<double>(texture.info.frames);
    const double speed = static_cast<double>(texture.info.sampleRate / sampleRate);
    // With 1000 frames, speed 1, latency 256 and the stream at 100, this gives -156, which wraps
    // to 844. Keeping the heard position current lets a restarted stream, or one that cannot run
    // ahead, go on from there.
    double heardAt = state.textureLeadPosition - speed * static_cast<double>(latency);
    heardAt = std::fmod(heardAt, frames);
    state.texturePosition = heardAt < 0.0 ? heardAt + frames : heardAt;
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    left = static_cast<float**>(arena.allocate(channels * sizeof(float*)));
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        left[c] = static_cast<float*>(arena.allocate(bytes));
        SavrinStateData::delayBySpeakerLatency(state.textureAlignment[c], heard[c], left[c], n, latency);
    }
    return channels;
}

bool applySpeaker(SavrinStateData& state, ScratchArena& arena, float* const* channels, std::size_t count,
                  std::uint32_t n, float* const* heard, float* const* leftTexture,
                  std::uint32_t textureChannels) noexcept
{
    // The convolver runs every channel it was prepared for, as late as the tape reads early.
    const std::uint32_t latency = state.speakerLatency();
    ImpulseResponseConvolver& convolver = state.speakerConvolver.forLatency(latency);
    // Checked before alignWithSpeaker runs, because on false the kernel calls it for the same
    // block itself, and the lines would otherwise advance twice.
    if (convolver.getEngine() == nullptr || static_cast<std::size_t>(convolver.getChannels()) != count ||
        convolver.getEngineLatency() != latency)
        return false;
    // The other response last ran at another time: it starts from silence.
    const bool low = &convolver == &state.speakerConvolver.low;
    if (state.speakerRanLow != low)
    {
        convolver.reset();
        state.speakerRanLow = low;
    }
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    auto** wet = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    auto** left = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    for (std::size_t j = 0; j < count; ++j)
    {
        wet[j] = static_cast<float*>(arena.allocate(bytes));
        left[j] = static_cast<float*>(arena.allocate(bytes));
    }
    // The part left to the speaker: the tape delayed by the latency, then the texture after it.
    for (std::size_t j = 0; j < count; ++j)
    {
        // Copied before the texture is added below, since channels then becomes the convolver's
        // input.
        vecCopy(n, channels[j], left[j]);
        state.alignWithSpeaker(j, left[j], n);
    }
    if (textureChannels != 0)
    {
        // leftTexture has already been through the texture's own lines, so it joins after the
        // tape's alignment; heard goes in undelayed because the convolver delays it.
        addTexture(state, leftTexture, textureChannels, left, count, n);
        addTexture(state, heard, textureChannels, channels, count, n);
    }
    convolver.process(wet, channels, n);
    // An amount of 0.5 and a speaker mix of 0.8 give a share of 0.4: 0.4 of the gained response
    // plus 0.6 of the delayed signal.
    const float share = state.amount * state.speakerMix;
    for (std::size_t j = 0; j < count; ++j)
    {
        vecScale(n, wet[j], state.speakerGain);
        vecScale(n, left[j], 1.0f - share);
        vecAddScaled(left[j], wet[j], share, n);
        vecCopy(n, left[j], channels[j]);
    }
    return true;
}

} // namespace savrin_detail

// The result tells only whether an instance was chosen: processSavrinKernel returns no value and
// leaves early for an empty block or an unprepared state.
bool runSavrinKernel(SavrinKernelFields& element, float sampleRate, ScratchArena& arena,
                     SavrinStateData& state, std::uint32_t n, float* const* channels,
                     std::size_t bufferCount) noexcept
{
    return runTapeKernelInstance(
        state.channels, [&]<NoiseReductionType E, NoiseReductionType D>()
        { processSavrinKernel<E, D>(element, sampleRate, arena, state, n, channels, bufferCount); });
}

} // namespace zeq
