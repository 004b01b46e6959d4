/*
 * Joins several sample files into one multichannel sample. The constructor opens every file, picks
 * at most one conversion from the speakers that the name suffixes give, and calls getInfo, which
 * checks the set and fixes the channel count and word size. Those two members decide the layout of
 * every later read. Both read paths end in readInto, which fills one buffer per file, pads the
 * short ones with zeros and then combines them frame by frame.
 */
#include "engine/samples/MultiFileSampleReader.h"

#include "engine/dsp/core/ChannelLayouts.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SplitSampleNames.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace zeq
{

namespace
{
constexpr float ambisonicGain = 0.3536f;

size_t indexOfSpeaker(const std::vector<int32_t>& speakers, int32_t speaker)
{
    return (size_t)(std::find(speakers.begin(), speakers.end(), speaker) - speakers.begin());
}

// The order does not matter. With four files and four different speakers wanted, success also
// means that each speaker occurs exactly once, so indexOfSpeaker finds a valid index.
bool hasSpeakers(const std::vector<int32_t>& speakers, std::initializer_list<int32_t> wanted)
{
    for (const int32_t s : wanted)
        if (std::find(speakers.begin(), speakers.end(), s) == speakers.end())
            return false;
    return true;
}

// A sum of three full-scale 16-bit values can leave the range: 0.3536 * 3 * 32767 is about 34759,
// which becomes 32767 here.
short clampedShort(float v) noexcept
{
    return (short)std::clamp(v, -32768.0f, 32767.0f);
}

// Scratch memory from the arena when there is one (given back at the end of the scope), else from
// the heap.
class Scratch
{
public:
    explicit Scratch(ScratchArena* a) : arena(a)
    {
        if (arena != nullptr)
            mark = arena->getMark();
    }
    ~Scratch()
    {
        if (arena != nullptr)
            arena->restoreMark(mark);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The block is valid until this Scratch is destroyed. Scopes on one arena have to nest, as
    // readInto's does inside readChannels, since each restores its own mark.
    void* take(size_t bytes)
    {
        if (arena != nullptr)
            return arena->allocate(bytes);
        // Rounds up to whole floats and adds one, so even zero bytes get real storage: 6 bytes
        // give (6 + 3) / 4 + 1 = 3 floats. Earlier blocks keep their address when the outer vector
        // grows, because the inner vectors are moved.
        heap.emplace_back((bytes + sizeof(float) - 1) / sizeof(float) + 1);
        return heap.back().data();
    }

private:
    ScratchArena* arena;
    ScratchArena::Mark mark;
    std::vector<std::vector<float>> heap;
};
} // namespace

MultiFileSampleReader::MultiFileSampleReader(const String& p, const std::vector<Path>& files, bool owns)
    : SampleReader(multiFileReaderKind, p, nullptr, 0, owns)
{
    for (const Path& file : files)
    {
        std::unique_ptr<SampleReader> reader(file.openSampleReader());
        if (reader == nullptr)
            throw SampleException(String("Could not found file in splitted sample"));
        SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
        reader->getInfo(info);
        readers.push_back(std::move(reader));
        fileChannels.push_back(info.channels);
        speakers.push_back(splitSuffixSpeaker(file.fileName()));
    }
    if (readers.size() == 2 && fileChannels[0] == 2 && fileChannels[1] == 2 &&
        ((speakers[0] == SpeakerLeft && speakers[1] == SpeakerRight) ||
         (speakers[0] == SpeakerRight && speakers[1] == SpeakerLeft)))
        stereoPairs = true;
    if (readers.size() == 4)
    {
        // Z has to be present for the set to be recognised, but the conversion uses only W, X and
        // Y, so its file gets no place in the order.
        if (hasSpeakers(speakers, {SpeakerW, SpeakerX, SpeakerY, SpeakerZ}))
        {
            ambisonic = true;
            for (const int32_t s : {SpeakerW, SpeakerX, SpeakerY})
                conversionOrder.push_back(indexOfSpeaker(speakers, s));
        }
        else if (hasSpeakers(speakers, {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerCenterSurround}))
        {
            surroundLcrs = true;
            for (const int32_t s : {SpeakerLeft, SpeakerRight, SpeakerCenter, SpeakerCenterSurround})
                conversionOrder.push_back(indexOfSpeaker(speakers, s));
        }
    }
    // A set that cannot be read fails here, not at its first read.
    SampleInfo check(sampleFormatOther, 0, 0, 0, 0.0f);
    // This call also sets channelCount, wordSize and fileWordSizes for the reads, and it has to
    // follow the flags it depends on.
    getInfo(check);
}

MultiFileSampleReader::~MultiFileSampleReader() = default;

// Collects and checks all infos before changing a member, so a rejected set leaves the members and
// out as they were.
void MultiFileSampleReader::getInfo(SampleInfo& out)
{
    if (readers.empty())
        throw SampleException(String("Could not found file in splitted sample"));
    std::vector<SampleInfo> infos;
    infos.reserve(readers.size());
    for (const auto& reader : readers)
    {
        SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
        reader->getInfo(info);
        if (!stereoPairs && info.channels != 1)
            throw SampleException(String("Splitted files are not mono"));
        infos.push_back(info);
    }
    fileChannels.clear();
    fileWordSizes.clear();
    uint32_t longest = 0;
    for (const SampleInfo& info : infos)
    {
        fileChannels.push_back(info.channels);
        fileWordSizes.push_back(info.wordSize);
        longest = std::max(longest, info.frames);
    }

    // The first file supplies whatever is not overwritten below, and its word size sets the type
    // of the whole set: a 16-bit first file makes readFrames deliver shorts even when other files
    // hold floats.
    SampleInfo info = infos.front();
    const uint32_t files = (uint32_t)readers.size();
    channelCount = surroundLcrs ? 6 : (stereoPairs ? 2 * files : files);
    wordSize = info.wordSize;
    // The shorter files are padded: the sample is as long as the longest.
    if (info.playback.end == info.frames)
        info.playback.end = longest;
    // Assigned after the comparison above, which needs the first file's own length: with 1000
    // frames there and 1200 in the longest, an end of 1000 becomes 1200, while an end of 800
    // stays.
    info.frames = longest;
    info.channels = channelCount;
    info.stereoPairs = stereoPairs;
    info.formatCode = sampleFormatMultiFile;
    info.path = path;
    info.partFormatCodes.clear();
    for (uint32_t c = 0; c < channelCount; ++c)
        info.partFormatCodes.push_back(infos[c < files ? c : 0].formatCode);
    out = info;
}

void MultiFileSampleReader::seek(uint64_t frame)
{
    for (const auto& reader : readers)
        reader->seek(frame);
}

// Returns the frame count of the file that got furthest, which may be below n; out is not written
// past it. T has to match wordSize, and out needs room for n * channelCount values.
template <typename T> uint32_t MultiFileSampleReader::readInto(T* out, uint32_t n, ScratchArena* arena)
{
    if (n == 0 || readers.empty())
        return 0;
    const size_t files = readers.size();
    Scratch scratch(arena);
    std::vector<void*> buffers(files);
    uint32_t longest = 0;
    for (size_t i = 0; i < files; ++i)
    {
        // Each file in its own type: a 24-bit member of a 16-bit set must not write floats into
        // room for 16-bit values.
        const size_t channels = std::max<uint32_t>(fileChannels[i], 1);
        const size_t valueBytes = fileWordSizes[i] == 16 ? sizeof(short) : sizeof(float);
        const size_t frameBytes = channels * valueBytes;
        auto* bytes = static_cast<unsigned char*>(scratch.take((size_t)n * frameBytes));
        buffers[i] = bytes;
        uint32_t done = 0;
        while (done < n)
        {
            const uint32_t got = readers[i]->readFrames(bytes + (size_t)done * frameBytes, n - done, arena);
            if (got == 0)
                break;
            // The limit keeps done from passing n, which would make the unsigned n - done wrap
            // round.
            done += std::min(got, n - done);
        }
        // For 300 of 512 stereo 16-bit frames this clears 212 * 4 = 848 bytes from byte 1200 on.
        // Without it the loop below would mix leftover memory into the output.
        std::memset(bytes + (size_t)done * frameBytes, 0, (size_t)(n - done) * frameBytes);
        longest = std::max(longest, done);
    }

    // Value v of file i (frame-major, the file's own channels) in the set's type.
    auto value = [&](size_t i, size_t v) -> T
    {
        if (fileWordSizes[i] == 16)
        {
            const short s = static_cast<const short*>(buffers[i])[v];
            if constexpr (std::is_same_v<T, short>)
                return s;
            else
                return (float)s * (1.0f / 32768.0f);
        }
        const float f = static_cast<const float*>(buffers[i])[v];
        if constexpr (std::is_same_v<T, short>)
            return MemorySampleImpl<short>::fromFloat(f);
        else
            return f;
    };

    for (uint32_t f = 0; f < longest; ++f)
    {
        T* frame = out + (size_t)f * channelCount;
        if (ambisonic)
        {
            const float w = (float)value(conversionOrder[0], f);
            const float x = (float)value(conversionOrder[1], f);
            const float y = (float)value(conversionOrder[2], f);
            const float speakersOut[4] = {ambisonicGain * (w + x + y), ambisonicGain * (w + x - y),
                                          ambisonicGain * (w - x + y), ambisonicGain * (w - x - y)};
            for (int c = 0; c < 4; ++c)
            {
                if constexpr (std::is_same_v<T, short>)
                    frame[c] = clampedShort(speakersOut[c]);
                else
                    frame[c] = speakersOut[c];
            }
        }
        else if (surroundLcrs)
        {
            // The one surround file feeds channels 4 and 5 at half level, and channel 3, which no
            // file supplies, is silent. In shorts the half is cut toward zero, so 1001 gives 500.
            const T s = value(conversionOrder[3], f);
            frame[0] = value(conversionOrder[0], f);
            frame[1] = value(conversionOrder[1], f);
            frame[2] = value(conversionOrder[2], f);
            frame[3] = T{};
            if constexpr (std::is_same_v<T, short>)
                frame[4] = frame[5] = (short)(s / 2);
            else
                frame[4] = frame[5] = s * 0.5f;
        }
        else if (stereoPairs)
        {
            for (size_t i = 0; i < files; ++i)
            {
                frame[2 * i] = value(i, (size_t)f * 2);
                frame[2 * i + 1] = value(i, (size_t)f * 2 + 1);
            }
        }
        else
        {
            for (size_t i = 0; i < files; ++i)
                frame[i] = value(i, f);
        }
    }
    return longest;
}

uint32_t MultiFileSampleReader::readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena)
{
    if (wordSize == 16)
        return readInto(static_cast<short*>(buffer), frameCount, arena);
    return readInto(static_cast<float*>(buffer), frameCount, arena);
}

uint32_t MultiFileSampleReader::readChannels(void** channelBuffers, uint32_t frameCount, ScratchArena* arena)
{
    if (frameCount == 0 || channelCount == 0)
        return 0;
    // The frames of the interleaved read, so that every set reads alike through both paths.
    auto split = [&](auto* typed)
    {
        using T = std::remove_pointer_t<decltype(typed)>;
        Scratch scratch(arena);
        T* interleaved = static_cast<T*>(scratch.take((size_t)frameCount * channelCount * sizeof(T)));
        const uint32_t got = readInto(interleaved, frameCount, arena);
        for (uint32_t c = 0; c < channelCount; ++c)
        {
            T* channel = static_cast<T*>(channelBuffers[c]);
            for (uint32_t f = 0; f < got; ++f)
                channel[f] = interleaved[(size_t)f * channelCount + c];
            // Clears the rest of each channel, whereas readFrames leaves it untouched. When got is
            // 0 the whole channel becomes silence.
            std::fill(channel + got, channel + frameCount, T{});
        }
        return got;
    };
    // The null pointers are never read; they only carry the sample type into the lambda.
    if (wordSize == 16)
        return split(static_cast<short*>(nullptr));
    return split(static_cast<float*>(nullptr));
}

} // namespace zeq
