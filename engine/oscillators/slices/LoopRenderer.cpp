/*
 * Plays the slices of a loop in time by mixing two alternating slice voices into the caller's
 * output. A slice is read into scratch channels, shaped by its gate and envelope, scaled and
 * added. The loop level keeps a position in stretched output frames, splits a render call at the
 * slice starts and gives each new slice to the voice that was not started last, so the previous
 * tail can ring on. Buffers come first, then the source and loop length, then a slice or loop
 * start; rendering before that adds nothing. The closing function sends one slice down the same
 * path into fresh vectors.
 */
#include "engine/oscillators/slices/LoopRenderer.h"

#include "engine/oscillators/slices/Loop.h"
#include "engine/samples/MemorySample.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zeq::VarizoZedavor
{

namespace
{

// A mathematical remainder in [0, count).
std::uint32_t wrap(std::int64_t value, std::uint32_t count) noexcept
{
    // A count of 0 would divide by zero below.
    if (count == 0)
        return 0;
    const std::int64_t r = value % static_cast<std::int64_t>(count);
    // The remainder takes the sign of value, so a negative one is moved up by one count: -1 with 8
    // slices gives -1, then 7.
    return static_cast<std::uint32_t>(r < 0 ? r + count : r);
}

constexpr std::size_t round16(std::size_t bytes) noexcept
{
    // Rounds up to a multiple of 16: 16 stays 16, 20 becomes 32.
    return (bytes + 15) / 16 * 16;
}

} // namespace

// ----- slice renderer -----------------------------------------------------------------------------

SliceRenderer::SliceRenderer(const Loop& owner) noexcept : loop(&owner) {}

void SliceRenderer::setSource(const LoopSource* s) noexcept
{
    // The running slice is dropped with the old source, because its start and length were checked
    // against that source's frame count only.
    sliceStart.reset();
    sliceLength.reset();
    gain.reset();
    source = s;
    player.setSource(s);
}

void SliceRenderer::setBuffers(float* scratchValues, float* gateValues, float* envelopeValues, float** pointers,
                               std::uint32_t frames) noexcept
{
    scratch = scratchValues;
    channelPointers = pointers;
    // Without scratch or pointers the capacity is 0, which makes render return before it touches
    // either.
    capacity = scratchValues != nullptr && pointers != nullptr ? frames : 0;
    gate.setValueBuffer(gateValues, frames);
    envelope.setValueBuffer(envelopeValues, frames);
}

// Clearing the start is what makes isActive false; source, buffers and player stay, so start can
// follow directly.
void SliceRenderer::stop() noexcept
{
    sliceStart.reset();
    sliceLength.reset();
    gain.reset();
}

void SliceRenderer::stopAndDropSource() noexcept
{
    stop();
    source = nullptr;
    player.setSource(nullptr);
}

void SliceRenderer::restart() noexcept
{
    source = nullptr;
    sliceStart.reset();
    sliceLength.reset();
    player = SlicePlayer{};
    gate.restart();
    envelope.restart();
    gain.reset();
}

// The gate alone decides when a slice ends; the envelope shapes the level but does not keep the
// renderer active or stop it.
bool SliceRenderer::isActive() const noexcept
{
    return source != nullptr && sliceStart.has_value() && gate.isActive();
}

void SliceRenderer::start(const Slice& slice)
{
    // Stopping first means that a slice refused below leaves the renderer silent instead of
    // playing the previous one on.
    stop();
    // The end is summed in 64 bits, since a start and length near the 32-bit limit would wrap to a
    // small number and pass the check.
    if (source == nullptr || slice.start >= source->numFrames || slice.length == 0 ||
        static_cast<std::uint64_t>(slice.start) + slice.length > source->numFrames)
        return;
    sliceStart = slice.start;
    sliceLength = slice.length;
    // This ratio holds only until setPitchOffset, which LoopRenderer calls straight after start,
    // replaces it with one that includes the live pitch offset.
    player.start(slice.start, slice.length, slice.loopStart, slice.crossfade, slice.ratio);
    gate.configure(slice.gateIn, slice.gateBody, slice.gateOut, false, 0.0f, true, true);
    gate.trigger();
    // Stored levels outside their ranges (a damaged description) are held to them.
    const float level = std::isfinite(slice.sustain) ? std::clamp(slice.sustain, 0.0f, 1.0f) : 0.0f;
    envelope.configure(slice.attackFrames, slice.holdFrames, slice.decayFrames, true, level, slice.envelopeEnabled,
                       false);
    envelope.trigger();
    const float db = loop->settings.gain;
    // The gain is read once per slice, so a changed setting is heard from the next start. It is
    // capped at 48 dB, about 251 times, and a non-finite setting plays at unity.
    gain = std::isfinite(db) ? dbToGain(std::min(db, 48.0f)) : 1.0f;
}

double SliceRenderer::setPitchOffset(float semitones)
{
    const float rate = source != nullptr ? source->sampleRate : 0.0f;
    // Fine counts hundredths of a semitone: fine 50, transpose 2 and an offset of 1 make 3.5
    // semitones, a ratio of about 1.224 at equal rates.
    const double ratio =
        slicePlaybackRatio(loop->settings.fine * 0.01f + loop->settings.transpose + semitones, rate,
                           loop->getOutputSampleRate());
    player.setRatio(ratio);
    return ratio;
}

void SliceRenderer::render(std::uint32_t n, float* const* out, std::uint32_t outChannels, std::uint32_t offset,
                           std::int32_t* playPositionOut)
{
    if (!isActive() || capacity == 0)
        return;
    // All source channels are rendered, so the buffers must have been set for at least this many,
    // even when the output has fewer.
    const std::uint32_t channels = source->numChannels;
    // Surplus source channels are rendered but not mixed, and surplus outputs are left untouched:
    // a mono source reaches out[0] only.
    const std::uint32_t mixed = std::min(channels, outChannels);
    const float g = gain.value_or(1.0f);
    std::uint32_t done = 0;
    // Activity is tested again before each pass, because the gate can end inside a long span; the
    // rest of the output then stays as it was.
    while (done < n && isActive())
    {
        // Scratch holds capacity frames per channel, so longer spans take several passes: 10000
        // frames with a capacity of 4096 go as 4096, 4096 and 1808.
        const std::uint32_t m = std::min(capacity, n - done);
        for (std::uint32_t c = 0; c < channels; ++c)
            channelPointers[c] = scratch + static_cast<std::size_t>(capacity) * c;
        player.render(m, channelPointers, playPositionOut);
        // Gate and envelope work in place on the scratch, before the mix, so what the other
        // renderer already added to the output is not shaped by them.
        gate.apply(channelPointers, channels, m, 0);
        envelope.apply(channelPointers, channels, m, 0);
        for (std::uint32_t c = 0; c < mixed; ++c)
        {
            vecScale(m, channelPointers[c], g);
            vecAdd(m, channelPointers[c], out[c] + offset + done);
        }
        done += m;
    }
}

// ----- loop renderer ------------------------------------------------------------------------------

LoopRenderer::LoopRenderer(const Loop& owner) noexcept : loop(&owner), renderers{SliceRenderer(owner), SliceRenderer(owner)}
{
}

// Must mirror the four allocations prepare makes for each renderer, rounding included. With 8-byte
// pointers, 64 frames of 2 channels need 512 + 2 x 256 + 16 = 1040 bytes per renderer, 2080 in
// all.
std::size_t LoopRenderer::arenaBytes(std::uint32_t maxFrames, std::uint32_t channels) noexcept
{
    const std::size_t frames = std::max<std::uint32_t>(maxFrames, 1);
    const std::size_t perRenderer = round16(frames * std::max<std::uint32_t>(channels, 1) * sizeof(float)) +
                                    2 * round16(frames * sizeof(float)) +
                                    round16(std::max<std::uint32_t>(channels, 1) * sizeof(float*));
    return 2 * perRenderer;
}

bool LoopRenderer::fits(const Loop& other, std::uint32_t maxFrames, std::uint32_t channels) const noexcept
{
    // Compares for equality, not for enough room, and raises zeros to 1 as prepare does, so a
    // request for 0 frames matches what prepare(0) stored.
    return loop == &other && preparedFrames == std::max<std::uint32_t>(maxFrames, 1) &&
           preparedChannels == std::max<std::uint32_t>(channels, 1);
}

void LoopRenderer::restart() noexcept
{
    for (SliceRenderer& r : renderers)
        r.restart();
    source = nullptr;
    state = idle;
    position = 0;
    // With a length of 0 the next syncLength takes the loop's length afresh and starts at position
    // 0 instead of rescaling an old position.
    loopLength = 0;
    playPosition = 0;
    nextSlice = 0;
    nextRenderer = 0;
    pitchOffset = 0.0f;
}

bool LoopRenderer::prepare(std::uint32_t maxFrames, std::uint32_t channels, ScratchArena* arena)
{
    const std::uint32_t frames = std::max<std::uint32_t>(maxFrames, 1);
    const std::uint32_t count = std::max<std::uint32_t>(channels, 1);
    // Cleared first so that a failed prepare leaves fits false: it compares against values of at
    // least 1.
    preparedFrames = 0;
    preparedChannels = 0;
    if (arena != nullptr)
    {
        for (SliceRenderer& r : renderers)
        {
            auto* scratch = static_cast<float*>(arena->allocate(round16(sizeof(float) * frames * count)));
            auto* gate = static_cast<float*>(arena->allocate(round16(sizeof(float) * frames)));
            auto* envelope = static_cast<float*>(arena->allocate(round16(sizeof(float) * frames)));
            auto* pointers = static_cast<float**>(arena->allocate(round16(sizeof(float*) * count)));
            if (scratch == nullptr || gate == nullptr || envelope == nullptr || pointers == nullptr)
            {
                // The first renderer may already hold arena pointers when the second runs out of
                // room, so both are detached.
                for (SliceRenderer& each : renderers)
                    each.setBuffers(nullptr, nullptr, nullptr, nullptr, 0);
                return false;
            }
            r.setBuffers(scratch, gate, envelope, pointers, frames);
        }
        preparedFrames = frames;
        preparedChannels = count;
        return true;
    }
    // Each renderer owns one run of the heap block: count channels of scratch, then one channel of
    // gate values and one of envelope values, hence count + 2.
    const std::size_t per = static_cast<std::size_t>(frames) * (count + 2);
    ownBuffers.assign(2 * per, 0.0f);
    ownPointers.assign(2 * static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < 2; ++i)
    {
        float* base = ownBuffers.data() + per * i;
        renderers[i].setBuffers(base, base + static_cast<std::size_t>(frames) * count,
                                base + static_cast<std::size_t>(frames) * (count + 1), ownPointers.data() + count * i,
                                frames);
    }
    preparedFrames = frames;
    preparedChannels = count;
    return true;
}

std::uint32_t LoopRenderer::sliceCount() const noexcept
{
    return static_cast<std::uint32_t>(loop->slices.size());
}

void LoopRenderer::setSource(const LoopSource* s)
{
    attachSource(s);
    if (s != nullptr)
        syncLength();
}

void LoopRenderer::attachSource(const LoopSource* s) noexcept
{
    source = s;
    for (SliceRenderer& r : renderers)
        r.setSource(s);
    state = idle;
}

// Adopts the loop's current output length and keeps the relative place in it. Call it after a
// tempo change has altered outputLength; an unchanged or zero length leaves position and next
// slice alone.
void LoopRenderer::syncLength()
{
    const std::uint32_t count = sliceCount();
    if (count == 0)
    {
        state = idle;
        return;
    }
    const std::uint32_t old = loopLength;
    const std::uint32_t now = loop->outputLength;
    if (now == old || now == 0)
        return;
    loopLength = now;
    std::uint32_t p = 0;
    if (old != 0)
    {
        // Scales the position onto the new length: 500 of 1000 moved to a length of 2001 gives
        // 2000 x 0.5 = 1000.
        const double moved = std::round(static_cast<double>(now - 1) * (static_cast<double>(position) / old));
        p = moved >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::max(moved, 0.0));
    }
    if (p >= now)
        p = 0;
    position = p;
    // Looks for the first slice at or after the position, with the last one as the default.
    std::uint32_t next = count - 1;
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (loop->slices[i].outputPosition >= position)
        {
            next = i;
            break;
        }
    // When even the last slice starts before the position, the next to start is slice 0, after the
    // loop wraps.
    if (next == count - 1 && loop->slices[next].outputPosition < position)
        next = 0;
    nextSlice = next;
}

void LoopRenderer::playSlice(std::uint32_t frame)
{
    for (SliceRenderer& r : renderers)
        r.stop();
    position = 0;
    pitchOffset = 0.0f;
    // The slice is chosen by its source start frame; of several with the same start the first is
    // played. State becomes singleSlice only on a match.
    for (const Slice& s : loop->slices)
        if (s.start == frame)
        {
            state = singleSlice;
            playPosition = static_cast<std::int32_t>(frame);
            renderers[0].start(s);
            renderers[0].setPitchOffset(0.0f);
            return;
        }
}

void LoopRenderer::startLoop(std::int64_t index)
{
    // A length of 0 means syncLength has not yet taken one from the loop, so there is nothing to
    // place the slice in.
    if (loopLength == 0)
        return;
    const std::uint32_t count = sliceCount();
    for (SliceRenderer& r : renderers)
        r.stop();
    pitchOffset = 0.0f;
    if (count == 0)
    {
        state = idle;
        return;
    }
    state = looping;
    playPosition = static_cast<std::int32_t>(loop->data.regionStart);
    // Index -1 selects the last slice. Position is set to that slice's own output position, so the
    // next render starts it on its first frame.
    nextSlice = wrap(index, count);
    position = std::min(loop->slices[nextSlice].outputPosition, loopLength - 1);
    nextRenderer = 0;
}

void LoopRenderer::seek(std::int64_t offset, std::int64_t index)
{
    const std::uint32_t count = sliceCount();
    if (loopLength == 0 || count == 0)
        return;
    const std::uint32_t w = wrap(offset, loopLength);
    const std::uint32_t from = loop->slices[wrap(index, count)].outputPosition;
    // With a loop of 1000 frames, a slice at 900 and an offset of 150, the position becomes 50.
    // Voices already sounding are not stopped.
    position = wrap(static_cast<std::int64_t>(from) + w, loopLength);
    // Stays 0 when no slice lies at or after the position, as the loop then wraps to its beginning
    // first.
    nextSlice = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (loop->slices[i].outputPosition >= position)
        {
            nextSlice = i;
            break;
        }
}

void LoopRenderer::setPitchOffset(float semitones)
{
    pitchOffset = semitones;
    // Only sounding slices are retuned here; later ones get the stored offset when renderLoop
    // starts them.
    for (SliceRenderer& r : renderers)
        if (r.isActive())
            r.setPitchOffset(semitones);
}

std::optional<std::int32_t> LoopRenderer::getPosition() const noexcept
{
    if (state == idle)
        return std::nullopt;
    return playPosition;
}

void LoopRenderer::render(std::uint32_t n, float* const* out, std::uint32_t outChannels)
{
    switch (state)
    {
    case singleSlice:
        renderers[0].render(n, out, outChannels, 0, &playPosition);
        // The state falls back to idle in the call in which the gate ends, so getPosition returns
        // nothing from then on.
        if (!renderers[0].isActive())
            state = idle;
        break;
    case looping:
        renderLoop(n, out, outChannels);
        break;
    case idle:
        break;
    }
}

void LoopRenderer::renderLoop(std::uint32_t n, float* const* out, std::uint32_t outChannels)
{
    const std::uint32_t count = sliceCount();
    if (count == 0 || n == 0 || loopLength == 0)
        return;
    // A slice list rebuilt while the loop played may be shorter now.
    if (nextSlice >= count)
        nextSlice = count - 1;
    std::uint32_t done = 0;
    std::uint32_t p = position % loopLength;
    while (done < n)
    {
        // Slices start only on an exact match, which holds because the chunks below stop at the
        // next slice's position.
        if (p == loop->slices[nextSlice].outputPosition)
        {
            renderers[nextRenderer].start(loop->slices[nextSlice]);
            renderers[nextRenderer].setPitchOffset(pitchOffset);
            nextSlice = (nextSlice + 1) % count;
            nextRenderer = (nextRenderer + 1) % 2;
        }
        const std::uint64_t target = loop->slices[nextSlice].outputPosition;
        // Distance to the next start, across the loop end if needed: position 900, target 100 and
        // length 1000 give 200. The sum needs 64 bits for long loops.
        std::uint64_t gap = (target + loopLength - p) % loopLength;
        // A loop of one slice has its own start as the next target; a gap of 0 would make an empty
        // chunk and this loop would not advance.
        if (gap == 0)
            gap = loopLength;
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, n - done));
        // nextRenderer has already moved on, so the other index is the voice started most
        // recently; only that one reports the play position, not the fading tail.
        const std::uint32_t last = (nextRenderer + 1) % 2;
        for (std::uint32_t r = 0; r < 2; ++r)
            if (renderers[r].isActive())
                renderers[r].render(chunk, out, outChannels, done, r == last ? &playPosition : nullptr);
        done += chunk;
        p = static_cast<std::uint32_t>((static_cast<std::uint64_t>(p) + chunk) % loopLength);
        position = p;
    }
}

// ----- slices as samples ---------------------------------------------------------------------------------

bool renderLoopSlice(MemorySample& source, std::uint32_t slice, std::vector<std::vector<float>>& channels,
                     float& sampleRate)
{
    // The shared pointer keeps the analysis alive for this call, including a newly made one.
    std::shared_ptr<Loop> analysis = source.getLoopAnalysis().lock();
    if (analysis == nullptr)
    {
        analysis = std::make_shared<Loop>(source, false);
        source.setLoopAnalysis(analysis);
    }
    if (slice >= analysis->slices.size())
        return false;
    Loop loop(*analysis);
    // At the loop's own tempo the slice is not stretched to a foreign one. tempoChanged must
    // follow the write, as it refreshes the slice records read below.
    loop.timing.tempo = static_cast<float>(loop.loopTempo());
    loop.tempoChanged();
    const Slice& s = loop.slices[slice];
    // The gate's three segments are the whole audible length; they are summed in 64 bits so that
    // an overflow is caught by the check below.
    const std::uint64_t length = static_cast<std::uint64_t>(s.gateIn) + s.gateBody + s.gateOut;
    const std::uint32_t count = loop.getSource().numChannels;
    if (length == 0 || length > 0xFFFFFFFFu || count == 0)
        return false;
    const auto frames = static_cast<std::uint32_t>(length);
    // Zero-filled because rendering adds to its output.
    channels.assign(count, std::vector<float>(frames, 0.0f));
    sampleRate = loop.getOutputSampleRate();

    LoopRenderer renderer(loop);
    constexpr std::uint32_t block = 4096;
    // A block of 4096 frames bounds the working buffers; the slice renderer covers longer slices
    // in several passes.
    if (!renderer.prepare(std::min(frames, block), count))
        return false;
    // The source has to be attached before playSlice, since a slice renderer without one refuses
    // to start.
    renderer.setSource(&loop.getSource());
    renderer.playSlice(s.start);
    std::vector<float*> pointers(count);
    for (std::uint32_t c = 0; c < count; ++c)
        pointers[c] = channels[c].data();
    renderer.render(frames, pointers.data(), count);
    return true;
}

} // namespace zeq::VarizoZedavor
