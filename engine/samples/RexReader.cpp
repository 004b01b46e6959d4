/*
 * Turns a REX file into a description and one interleaved float sample, using the shared library
 * behind rex::lock. The constructor takes a library reference; analyse creates a handle from the
 * file's bytes, checks what the library reports and stores the meter and the slice layout, setting
 * parsed last. getInfo needs just that layout, while loadToMemory also renders the slices and
 * mixes them at their starts. A second call reuses the layout but creates a new handle, as none is
 * kept between calls.
 */
#include "engine/samples/RexReader.h"

#include "engine/samples/SampleException.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zeq
{

namespace
{
// 60000 / 61440: from PPQ units (61440 per whole note) and tempo x 1000 to seconds.
constexpr double ppqToSeconds = 0.9765625;

// Deletes the library handle on every way out.
struct HandleGuard
{
    // A reference, so the guard acts on what the variable holds at scope exit; analyse relies on
    // this to hand its handle over.
    RexHandle& handle;
    ~HandleGuard()
    {
        if (handle != nullptr)
            rex::library().destroy(&handle);
        handle = nullptr;
    }
};
} // namespace

RexReader::RexReader(const String& p, InputStream* s, int64_t offset, bool owns)
    : SampleReader(rexReaderKind, p, s, offset, owns)
{
    holdsLibrary = rex::acquire();
}

RexReader::~RexReader()
{
    // The handle goes before the reference, since release may unload the library that has to
    // destroy it.
    ScopedCriticalSection l(rex::lock());
    if (handle != nullptr)
        rex::library().destroy(&handle);
    if (holdsLibrary)
        rex::release();
}

void RexReader::readFile(std::vector<uint8_t>& bytes)
{
    const int64_t length = stream != nullptr ? stream->getLength() - startOffset : 0;
    // The upper limit exists because both the stream read and the library's create take the byte
    // count as a 32-bit signed integer.
    if (length < 12 || length > std::numeric_limits<int32_t>::max() || !stream->setPosition(startOffset))
        throw SampleException("Can't load REX file into RAM");
    bytes.resize((size_t)length);
    if (stream->read(bytes.data(), (int)length) != (int)length)
        throw SampleException("Can't load REX file into RAM");
}

RexHandle RexReader::openHandle()
{
    std::vector<uint8_t> bytes;
    readFile(bytes);
    RexHandle created = nullptr;
    // Without a library reference the test stops before create is called. The file is read first,
    // so a read failure is reported even then.
    if (!holdsLibrary || rex::library().create(&created, bytes.data(), (int32_t)bytes.size()) != 1 ||
        created == nullptr)
    {
        if (created != nullptr)
            rex::library().destroy(&created);
        throw SampleException("Can't create REX handle");
    }
    return created;
}

void RexReader::analyse(bool keepHandle)
{
    // Taken before the guard is declared, so the guard's destructor still runs under the lock.
    ScopedCriticalSection l(rex::lock());
    handle = openHandle();
    // The handle moves to a local and the member becomes null, so a throw below destroys it once
    // and leaves no stale pointer for the destructor.
    RexHandle kept = handle;
    HandleGuard guard{kept};
    handle = nullptr;

    RexInfo info;
    if (rex::library().getInfo(kept, (int32_t)sizeof(RexInfo), &info) != 1)
        throw SampleException("Can't get REX file info");
    // These bounds also protect the arithmetic below: sourceTempo and the numerator are divisors
    // and must not be 0.
    const bool valid = (info.channels == 1 || info.channels == 2) && info.sampleRate >= 1000 &&
                       info.sampleRate <= 1000000 && info.sliceCount >= 0 && info.sourceTempo >= 1000 &&
                       info.ppqLength >= 1 && info.timeSignatureNumerator >= 1 &&
                       info.timeSignatureDenominator >= 1;
    if (!valid)
        throw SampleException("Invalid REX file info");
    if (info.sliceCount == 0)
        throw SampleException("No active slices in REX file");

    const double denominator = info.timeSignatureDenominator;
    const double rate = info.sampleRate;
    // Whole beats, with a beat being one unit of the denominator: ppqLength 61440 in 4/4 gives 4 *
    // 61440 / 61440 = 4. A fraction of a beat is dropped.
    const uint32_t totalBeats = (uint32_t)(denominator * info.ppqLength * (1.0 / 61440.0));
    const uint32_t numerator = (uint32_t)info.timeSignatureNumerator;
    // For tempo 120000, ppqLength 61440, denominator 4 and 44100 Hz this is 0.5 * 4 * 44100 =
    // 88200 frames. The upper bound below leaves room for the 3 extra frames that loadToMemory
    // adds to its buffer.
    const double length = ppqToSeconds / info.sourceTempo * info.ppqLength * denominator * rate;
    // A length no sample can hold is not a loop this engine can play.
    if (!(length >= 1.0) || length > (double)std::numeric_limits<uint32_t>::max() - 3)
        throw SampleException("Invalid REX file info");

    std::vector<uint32_t> starts, lengths;
    starts.reserve((size_t)info.sliceCount);
    lengths.reserve((size_t)info.sliceCount);
    const uint32_t frames = (uint32_t)length;
    const double tempo = info.sourceTempo * 0.001;
    // The tempo implied by the whole beats over the real length, relative to the stored tempo. The
    // example above gives (4 * 60 / 2) / 120 = 1; a loop of 4.5 beats counts as 4 and gives about
    // 0.89, which shortens its slices.
    const double ratio = ((double)totalBeats * 60.0 / ((double)frames / rate)) / tempo;
    for (int32_t i = 0; i < info.sliceCount; ++i)
    {
        RexSliceInfo slice;
        if (rex::library().getSliceInfo(kept, i, (int32_t)sizeof(RexSliceInfo), &slice) != 1)
            throw SampleException("Can't get slice info");
        const double at = ppqToSeconds / info.sourceTempo * slice.ppqPosition * denominator * rate;
        // Clamped before the cast, because converting a double outside the range of uint32_t is
        // undefined.
        const uint32_t start = at <= 0.0 ? 0 : at >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)at;
        const uint32_t available = (uint32_t)std::max(slice.sampleLength, 0);
        // Truncating the frame count can lift the ratio slightly above 1, so the result is capped
        // at what the slice has.
        uint32_t usable = (uint32_t)std::min<double>(std::floor(available * ratio), available);
        // Keeps each slice inside the loop, which the mixing in loadToMemory depends on. With
        // 88200 frames, a slice at 88000 with 500 usable frames is cut to 200.
        if (start >= frames)
            usable = 0;
        else if ((uint64_t)start + usable > frames)
            usable = frames - start;
        starts.push_back(start);
        lengths.push_back(usable);
    }

    channels = (uint32_t)info.channels;
    sampleRate = rate;
    frameCount = frames;
    // 10 beats with a numerator of 4 become 2 bars and 2 beats.
    bars = totalBeats / numerator;
    beats = totalBeats % numerator;
    beatsPerBar = numerator;
    beatUnit = (uint32_t)info.timeSignatureDenominator;
    sourceTempo = tempo;
    sliceStarts = std::move(starts);
    sliceLengths = std::move(lengths);
    parsed = true;
    // The swap leaves kept null, so the guard destroys nothing and the open handle passes to the
    // member.
    if (keepHandle)
        std::swap(handle, kept);
}

SampleInfo RexReader::describe() const
{
    SampleInfo info(sampleFormatRex, channels, frameCount, 24, (float)sampleRate);
    info.path = path;
    info.playback.end = frameCount;
    info.rootKey = 60;
    info.lowKey = 0;
    info.highKey = 127;
    info.lowVelocity = 1;
    info.highVelocity = 127;
    info.gain = 1.0f;
    info.fineTune = 0;
    info.setMeter(bars, beats, beatsPerBar, beatUnit);
    info.slicePositions = sliceStarts;
    return info;
}

void RexReader::getInfo(SampleInfo& out)
{
    ScopedCriticalSection l(rex::lock());
    if (!parsed)
        analyse(false);
    out = describe();
}

MemorySample* RexReader::loadToMemory()
{
    ScopedCriticalSection l(rex::lock());
    // analyse(true) leaves its handle open, which saves reading the file twice on the first load.
    if (parsed)
        handle = openHandle();
    else
        analyse(true);
    HandleGuard guard{handle};

    std::vector<std::vector<float>> loop(channels, std::vector<float>(frameCount, 0.0f));
    std::vector<float> left, right;
    for (size_t i = 0; i < sliceStarts.size(); ++i)
    {
        if (sliceLengths[i] == 0)
            continue;
        RexSliceInfo slice;
        if (rex::library().getSliceInfo(handle, (int32_t)i, (int32_t)sizeof(RexSliceInfo), &slice) != 1)
            throw SampleException("Can't get slice info");
        const uint32_t rendered = (uint32_t)std::max(slice.sampleLength, 0);
        // Sized for the larger count and zeroed, so neither the render nor the mix leaves the
        // buffer. The whole slice is rendered even when fewer of its frames are used.
        left.assign(std::max(rendered, sliceLengths[i]), 0.0f);
        right.assign(left.size(), 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        if (rex::library().renderSlice(handle, (int32_t)i, (int32_t)rendered, outputs) != 1)
            throw SampleException("Can't render slice");
        for (uint32_t c = 0; c < channels; ++c)
        {
            const float* from = outputs[c];
            float* to = loop[c].data() + sliceStarts[i];
            // Added rather than copied, so slices that overlap sound together.
            for (uint32_t k = 0; k < sliceLengths[i]; ++k)
                to[k] += from[k];
        }
    }

    float* buffer = allocateFrameBuffer<float>(channels, frameCount);
    // One silent frame stays before the audio and two after it. Frame f starts at (f + 1) *
    // channels, so stereo frame 0 lies at indices 2 and 3.
    std::memset(buffer, 0, ((size_t)frameCount + 3) * channels * sizeof(float));
    for (uint32_t f = 0; f < frameCount; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            buffer[((size_t)f + 1) * channels + c] = loop[c][f];
    try
    {
        return new MemorySampleImpl<float>(describe(), buffer);
    }
    catch (...)
    {
        // No sample owns the buffer yet when describe or the construction throws, so it is freed
        // here.
        std::free(buffer);
        throw;
    }
}

} // namespace zeq
