// Damaged headers of FLAC, WAV and AIFF files. Whatever a reader makes of them, it delivers the
// format it reported until it is closed, and no read writes past buffers sized from that report:
// every buffer handed over sits between guard bytes, and the channel array is followed by
// pointers to trap buffers that must stay untouched.
#include "SampleFiles.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{

constexpr unsigned char guardByte = 0xA5;
constexpr size_t guardSize = 8192; // beyond what a wrong stride or sample size could reach

// size bytes for the reader between two guard zones; untouched bytes inside are guard bytes too.
class GuardedBuffer
{
public:
    // Guard, payload and guard share one allocation, so an overrun of up to 8192 bytes on either
    // side lands in memory the test owns and can inspect. For a size of 200 the payload is bytes
    // 8192 to 8391, and the rear guard starts at 8392.
    explicit GuardedBuffer(size_t size) : bytes(size + 2 * guardSize, guardByte), length(size) {}
    // The address holds only as long as the vector keeps its storage, so callers take it once the
    // buffer is in its final place.
    void* data() { return bytes.data() + guardSize; }
    bool guardsIntact() const
    {
        // One index walks both zones at once. The payload between them is left out, since the
        // reader may fill it with anything.
        for (size_t i = 0; i < guardSize; ++i)
            if (bytes[i] != guardByte || bytes[guardSize + length + i] != guardByte)
                return false;
        return true;
    }
    bool untouched() const
    {
        // Stricter than guardsIntact: the payload counts too. It is meant for buffers that the
        // reader has no business writing at all.
        for (unsigned char b : bytes)
            if (b != guardByte)
                return false;
        return true;
    }

private:
    std::vector<unsigned char> bytes;
    // The payload alone, without its guards; it locates the start of the rear guard.
    size_t length;
};

// Buffers hold exactly this many frames, so even one frame too many reaches a guard.
constexpr uint32_t framesPerRead = 100;
// A FLAC stream has at most eight channels. If a reader reports one and then writes by the
// stream's own count, the seven surplus pointers it picks up are all traps.
constexpr size_t trapCount = 8;

// The two verdicts start out as passed and readAll only ever turns them to false. A file that is
// refused on opening therefore passes, as refusal is an accepted answer to a damaged header.
struct Outcome
{
    // Set once the reader has described its format. A file that reports 0 channels still counts as
    // opened, though nothing is read from it.
    bool opened = false;
    bool withinBuffers = true;
    bool formatKept = true;
    // Collects every complaint as text. A read that claims too many frames shows up here alone,
    // without clearing either verdict.
    std::string detail;
};

// Compares just what a caller sizes and lays out its memory by. A change in another field, such as
// the sample rate, is not noticed here.
bool sameFormat(const SampleInfo& a, const SampleInfo& b)
{
    return a.channels == b.channels && a.wordSize == b.wordSize && a.frames == b.frames &&
           a.interleaved == b.interleaved;
}

// Opens the bytes and reads them every way a caller can, at several places, twice over.
Outcome readAll(const std::string& bytes, const char* name)
{
    Outcome out;
    std::unique_ptr<SampleReader> reader = readerOver(bytes, name);
    if (reader == nullptr)
        return out;
    // Placeholder values, declared outside the try block so that the report outlives it.
    SampleInfo reported(sampleFormatOther, 0, 0, 0, 0.0f);
    try
    {
        reported = infoOf(*reader);
    }
    catch (const SampleException&)
    {
        // A SampleException while describing the file is a refusal. An exception of another type
        // leaves the function and fails the test.
        return out;
    }
    // Set ahead of the channel check, which then gives up on 0 channels or more than 1024. At that
    // limit one set of float channel buffers already takes about 17 MB, guards included.
    out.opened = true;
    // A header may claim any channel count; the buffers are sized from it as a caller would.
    if (reported.channels == 0 || reported.channels > 1024)
        return out;
    // Words of 16 bits are delivered as shorts and all others as four-byte values, so 100 frames
    // take 200 or 400 bytes per channel.
    const size_t sampleSize = reported.wordSize == 16 ? 2 : 4;
    const size_t channelBytes = (size_t)framesPerRead * sampleSize;
    // Start, middle, last frame, past the end, and back to the start: for 3000 frames 0, 1500,
    // 2999, 3010 and 0. The test for zero keeps an empty file from wrapping around to a huge
    // place, and the widening does the same for a count near the 32-bit limit plus 10.
    const uint64_t places[] = {0, reported.frames / 2, reported.frames > 0 ? reported.frames - 1 : 0,
                               (uint64_t)reported.frames + 10, 0};
    // The second pass meets the reader in whatever state the first one left it, for example after
    // the decoder has run into a second STREAMINFO or off the end.
    for (int pass = 0; pass < 2; ++pass)
        for (uint64_t place : places)
        {
            reader->seek(place);
            // New buffers for each place, so that a damaged guard belongs to the call just made.
            GuardedBuffer interleaved(channelBytes * reported.channels);
            // A count above the request would lead a caller to use frames that were never stored,
            // even if no guard was hit.
            if (reader->readFrames(interleaved.data(), framesPerRead, nullptr) > framesPerRead)
                out.detail += "readFrames claims more frames than asked; ";
            if (!interleaved.guardsIntact())
            {
                out.withinBuffers = false;
                out.detail += "readFrames wrote past its buffer; ";
            }

            // The interleaved read has moved the position on; seeking again makes both calls cover
            // the same frames.
            reader->seek(place);
            // Each element is a copy with storage of its own, so each channel gets its own pair of
            // guards.
            std::vector<GuardedBuffer> channels(reported.channels, GuardedBuffer(channelBytes));
            std::vector<GuardedBuffer> traps(trapCount, GuardedBuffer(channelBytes));
            // Filled after both vectors are complete, since the addresses must not move any more.
            // The real channels come first: with two reported, entries 0 and 1 are theirs and
            // entries 2 to 9 are traps.
            std::vector<void*> pointers;
            for (GuardedBuffer& c : channels)
                pointers.push_back(c.data());
            for (GuardedBuffer& t : traps)
                pointers.push_back(t.data());
            if (reader->readChannels(pointers.data(), framesPerRead, nullptr) > framesPerRead)
                out.detail += "readChannels claims more frames than asked; ";
            for (const GuardedBuffer& c : channels)
                if (!c.guardsIntact())
                {
                    out.withinBuffers = false;
                    out.detail += "readChannels wrote past a channel; ";
                }
            // Checked with untouched, because a write into the payload of a trap is as wrong as
            // one into its guards.
            for (const GuardedBuffer& t : traps)
                if (!t.untouched())
                {
                    out.withinBuffers = false;
                    out.detail += "readChannels wrote into a channel the reader did not report; ";
                }
            // Asked again after each pair of reads, as decoding is what can bring the reader upon
            // a contradicting header.
            if (!sameFormat(infoOf(*reader), reported))
            {
                out.formatKept = false;
                out.detail += "the reported format changed while reading; ";
            }
        }
    // Loading sizes its memory from the same report.
    if ((uint64_t)reported.frames * reported.channels <= (1u << 22))
    {
        // Reached only up to 4,194,304 samples, 16 MB at four bytes each. A header that claims
        // billions of frames is thus not loaded; the comparison multiplies in 64 bits so that such
        // a claim can't wrap around to a small number.
        try
        {
            std::unique_ptr<MemorySample> sample(reader->loadToMemory());
            // Fewer frames than reported are fine, as a file may end early. More frames or another
            // channel count would overrun a caller that relied on the report, and a null sample is
            // accepted as a refusal.
            if (sample != nullptr &&
                (sample->info.channels != reported.channels || sample->info.frames > reported.frames))
            {
                out.formatKept = false;
                out.detail += "the loaded sample is of another format; ";
            }
        }
        catch (const SampleException&)
        {
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    return out;
}

// ----- FLAC ---------------------------------------------------------------------------------------

// The STREAMINFO fields, in the block that starts at byte 8 of a file written by libFLAC.
constexpr size_t streamInfoAt = 8;

// Writes a sound file and reads it back, to be damaged in memory afterwards. With blocks of 256,
// 3000 frames make 12 FLAC frames, the last one of 184. An empty result means that the file could
// not be written.
std::string flacBytes(uint32_t channels, uint32_t bits, uint32_t frames)
{
    TempFolder folder;
    FlacFile f;
    f.channels = channels;
    f.bits = bits;
    f.frames = frames;
    f.blockSize = 256;
    const std::string file = folder.file("damaged.flac");
    if (!writeFlacFile(file, f))
        return {};
    return readFile(file);
}

// The count is stored less one in three bits, bits 3 to 1 of byte 12; for 6 channels they hold 5,
// which is 0x0A in place. The mask 0xF1 keeps the neighbouring sample rate and bit depth. The
// audio frames carry their own channel count and now contradict the header.
std::string withStreamInfoChannels(std::string bytes, uint32_t channels)
{
    unsigned char& b = reinterpret_cast<unsigned char&>(bytes[streamInfoAt + 12]);
    b = (unsigned char)((b & 0xF1) | (((channels - 1) & 7) << 1));
    return bytes;
}

// The depth is stored less one in five bits that straddle two bytes. For 24 bits that is 23,
// binary 10111: the top 1 becomes bit 0 of byte 12, and 0111 becomes the upper half of byte 13,
// 0x70.
std::string withStreamInfoBits(std::string bytes, uint32_t bits)
{
    unsigned char& high = reinterpret_cast<unsigned char&>(bytes[streamInfoAt + 12]);
    unsigned char& low = reinterpret_cast<unsigned char&>(bytes[streamInfoAt + 13]);
    high = (unsigned char)((high & 0xFE) | (((bits - 1) >> 4) & 1));
    low = (unsigned char)((low & 0x0F) | (((bits - 1) & 15) << 4));
    return bytes;
}

// The total has 36 bits: the low half of byte 13, then four bytes with the highest first. 3000 is
// 0x0BB8 and gives 0, 0, 0x0B, 0xB8 in those four. The upper half of byte 13 belongs to the bit
// depth and stays, so the three patches can be combined in any order.
std::string withStreamInfoFrames(std::string bytes, uint64_t frames)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(&bytes[streamInfoAt + 13]);
    p[0] = (unsigned char)((p[0] & 0xF0) | ((frames >> 32) & 15));
    for (int i = 0; i < 4; ++i)
        p[1 + i] = (unsigned char)(frames >> (24 - 8 * i));
    return bytes;
}

// The length of the metadata: where the first frame starts.
size_t flacAudioStart(const std::string& bytes)
{
    // Skips the "fLaC" signature.
    size_t at = 4;
    while (at + 4 <= bytes.size())
    {
        const auto header = (unsigned char)bytes[at];
        // Three bytes, highest first, that do not count the four-byte block header. A STREAMINFO
        // of 34 bytes at offset 4 puts the next block at 42. The casts keep bytes from 0x80 up
        // from turning negative.
        const size_t length = ((size_t)(unsigned char)bytes[at + 1] << 16) |
                              ((size_t)(unsigned char)bytes[at + 2] << 8) | (unsigned char)bytes[at + 3];
        at += 4 + length;
        // The top bit of the header marks the last metadata block. The walk relies on it, so the
        // bytes passed in must still have that flag.
        if ((header & 0x80) != 0)
            break;
    }
    return at;
}

// A second STREAMINFO, of another channel count and length, placed after the first block.
std::string withSecondStreamInfo(const std::string& bytes, uint32_t channels)
{
    // Alters a copy of the whole file, of which just the one block is used.
    const std::string other = withStreamInfoFrames(withStreamInfoChannels(bytes, channels), 77);
    // Block header and content, 38 bytes from offset 4.
    std::string block = other.substr(4, 4 + 34);
    block[0] = (char)(block[0] & 0x7F); // not the last block
    std::string out = bytes;
    // The first block must not be the last either, or the decoder would expect audio frames where
    // the second one stands.
    out[4] = (char)(out[4] & 0x7F);
    out.insert(4 + 4 + 34, block);
    return out;
}

// The metadata breaks off after the first STREAMINFO: a block header of type STREAMINFO and no
// length, which the decoder gives up on after taking 34 bytes, leaving itself inside the metadata.
// The STREAMINFO of other (another format) follows; the decoder reads it at the first read.
std::string withMetadataBreakingOff(const std::string& bytes, const std::string& other)
{
    // The result has the first STREAMINFO at 4, the broken block at 42, the second STREAMINFO at
    // 80 and the audio frames from 118 on. The other metadata blocks of both files are dropped.
    std::string first = bytes.substr(4, 4 + 34);
    first[0] = (char)(first[0] & 0x7F);
    std::string second = other.substr(4, 4 + 34);
    // Marked as the last block, so that the decoder looks for audio right behind it.
    second[0] = (char)(second[0] | 0x80);
    return "fLaC" + first + std::string(4 + 34, '\0') + second + bytes.substr(flacAudioStart(bytes));
}

// Another stream's header and metadata spliced in among the frames, as a file cut together from
// two others would have it.
std::string withStreamSplicedIn(const std::string& bytes, const std::string& other)
{
    const size_t audio = flacAudioStart(bytes);
    // Halfway through the audio in bytes, not at a frame boundary, so the cut usually splits a
    // frame and the decoder has to find its way back to the next one.
    const size_t middle = audio + (bytes.size() - audio) / 2;
    return bytes.substr(0, middle) + other + bytes.substr(middle);
}

// ----- WAV and AIFF -------------------------------------------------------------------------------

std::string wavWith(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits,
                    const std::string& data)
{
    // The fields go in as given, however badly they fit together. Only the byte rate is derived:
    // 176400 for 44100 Hz and a block of 4.
    const std::string format =
        Bytes().u16(formatTag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits).text;
    return wavFile({{"fmt ", format}, {"data", data}});
}

std::string extensibleWav(uint16_t channels, uint16_t bits, uint16_t validBits, uint32_t mask)
{
    // Whole bytes per sample, rounded up: six channels of 32 bits make a block of 24, and the 2400
    // data bytes then hold 100 frames.
    const uint16_t align = (uint16_t)(channels * ((bits + 7) / 8));
    // The 22 counts the bytes that follow it: 2 of valid bits, 4 of channel mask and 16 of
    // sub-format. The length of 16 is spelled out for the last because the text has zero bytes in
    // it, at which a plain literal would end.
    const std::string format = Bytes()
                                   .u16(0xFFFE)
                                   .u16(channels)
                                   .u32(44100)
                                   .u32(44100u * align)
                                   .u16(align)
                                   .u16(bits)
                                   .u16(22)
                                   .u16(validBits)
                                   .u32(mask)
                                   .raw(std::string("\x01\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16))
                                   .text;
    return wavFile({{"fmt ", format}, {"data", std::string(2400, '\x11')}});
}

// The frame count is stated independently of the sound's size. 300 stereo frames of 16 bits match
// 1200 bytes; other values contradict them.
std::string aiffWith(uint16_t channels, uint32_t frames, uint16_t bits, const std::string& sound)
{
    return aiffFile({{"COMM", aiffCommon(channels, frames, bits)}, {"SSND", aiffSound(sound)}});
}

// Takes the rate as the ten raw bytes of an 80-bit float, since several of the damaged rates are
// no ordinary numbers. The rest describes 300 stereo frames of 16 bits, which fits the sound.
std::string aiffWithRate(const std::string& rate80)
{
    const std::string common = Bytes(true).u16(2).u32(300).u16(16).raw(rate80).text;
    return aiffFile({{"COMM", common}, {"SSND", aiffSound(std::string(1200, '\x22'))}});
}

struct Case
{
    // Not just a label: the test demands that a case with "intact" in this text opens.
    const char* what;
    const char* name; // the file name the reader is opened under
    std::string bytes;
};

// Writes three sound FLAC files once and derives the damaged ones from copies, while the WAV and
// AIFF files are put together in memory. The names match the content, so the header alone is at
// odds.
std::vector<Case> damagedFiles()
{
    std::vector<Case> cases;
    const std::string stereo = flacBytes(2, 16, 3000);
    const std::string mono24 = flacBytes(1, 24, 3000);
    const std::string six = flacBytes(6, 16, 700);
    cases.push_back({"FLAC intact", "a.flac", stereo});
    // The frames still decode to two channels, while the caller has room for one.
    cases.push_back({"FLAC stating one channel of two", "a.flac", withStreamInfoChannels(stereo, 1)});
    // The other way round: the caller offers eight channels and the frames fill two.
    cases.push_back({"FLAC stating eight channels of two", "a.flac", withStreamInfoChannels(stereo, 8)});
    cases.push_back({"FLAC stating two channels of six", "a.flac", withStreamInfoChannels(six, 2)});
    cases.push_back({"FLAC of 24 bits stating 16", "a.flac", withStreamInfoBits(mono24, 16)});
    cases.push_back({"FLAC of 16 bits stating 32", "a.flac", withStreamInfoBits(stereo, 32)});
    cases.push_back({"FLAC of 16 bits stating 4", "a.flac", withStreamInfoBits(stereo, 4)});
    cases.push_back({"FLAC stating ten frames", "a.flac", withStreamInfoFrames(stereo, 10)});
    // All 36 bits set, the largest total the field can state.
    cases.push_back({"FLAC stating 2^36-1 frames", "a.flac", withStreamInfoFrames(stereo, 0xFFFFFFFFFull)});
    // A total of 0 means unknown in FLAC. The wrong channel count is added so that working out the
    // length has to go through frames that contradict the header.
    cases.push_back(
        {"FLAC stating no length", "a.flac", withStreamInfoFrames(withStreamInfoChannels(stereo, 1), 0)});
    cases.push_back(
        {"FLAC with a second STREAMINFO of one channel", "a.flac", withSecondStreamInfo(stereo, 1)});
    cases.push_back(
        {"FLAC with a second STREAMINFO of eight channels", "a.flac", withSecondStreamInfo(stereo, 8)});
    cases.push_back({"FLAC going on from two channels to six mid-read", "a.flac",
                     withMetadataBreakingOff(stereo, withStreamInfoChannels(stereo, 6))});
    cases.push_back({"FLAC going on from six channels to one mid-read", "a.flac",
                     withMetadataBreakingOff(six, withStreamInfoChannels(six, 1))});
    cases.push_back({"FLAC going on from 16 bits to 24 mid-read", "a.flac",
                     withMetadataBreakingOff(stereo, withStreamInfoBits(stereo, 24))});
    cases.push_back({"FLAC going on to a longer stream mid-read", "a.flac",
                     withMetadataBreakingOff(stereo, withStreamInfoFrames(stereo, 1u << 30))});
    cases.push_back(
        {"FLAC going on to the same STREAMINFO mid-read", "a.flac", withMetadataBreakingOff(stereo, stereo)});
    cases.push_back(
        {"FLAC with a six-channel stream spliced in", "a.flac", withStreamSplicedIn(stereo, six)});
    cases.push_back({"FLAC with a mono stream spliced in", "a.flac", withStreamSplicedIn(six, mono24)});
    cases.push_back({"FLAC whose STREAMINFO is not the last block though nothing follows", "a.flac",
                     [&]
                     {
                         std::string b = stereo;
                         // The end is taken from the unaltered file on purpose: b loses its
                         // last-block flag on the way, and a walk over b would then run on into
                         // the audio.
                         for (size_t at = 4; at < flacAudioStart(stereo);)
                         {
                             const size_t length = ((size_t)(unsigned char)b[at + 1] << 16) |
                                                   ((size_t)(unsigned char)b[at + 2] << 8) |
                                                   (unsigned char)b[at + 3];
                             b[at] = (char)(b[at] & 0x7F);
                             at += 4 + length;
                         }
                         return b;
                     }()});
    // Keeps the signature, the block header and 22 of the 34 bytes of STREAMINFO.
    cases.push_back({"FLAC cut inside its metadata", "a.flac", stereo.substr(0, 30)});

    // 600 stereo frames of 16 bits.
    const std::string pcm(2400, '\x11');
    cases.push_back({"WAV intact", "a.wav", wavWith(1, 2, 44100, 4, 16, pcm)});
    cases.push_back({"WAV of no channels", "a.wav", wavWith(1, 0, 44100, 4, 16, pcm)});
    cases.push_back({"WAV stating one channel, block of two", "a.wav", wavWith(1, 1, 44100, 4, 16, pcm)});
    // Consistent in itself, but at 400 bytes a frame the data holds only 6 of the 100 frames asked
    // for.
    cases.push_back({"WAV stating 200 channels", "a.wav", wavWith(1, 200, 44100, 400, 16, pcm)});
    cases.push_back({"WAV stating 65535 channels", "a.wav", wavWith(1, 65535, 44100, 2, 16, pcm)});
    cases.push_back({"WAV of 0 bits", "a.wav", wavWith(1, 2, 44100, 4, 0, pcm)});
    cases.push_back({"WAV of 7 bits", "a.wav", wavWith(1, 2, 44100, 2, 7, pcm)});
    cases.push_back({"WAV of 1000 bits", "a.wav", wavWith(1, 2, 44100, 250, 1000, pcm)});
    cases.push_back({"WAV block align 0", "a.wav", wavWith(1, 2, 44100, 0, 16, pcm)});
    // One block is larger than all the data, so not a single whole frame exists.
    cases.push_back({"WAV block align 65535", "a.wav", wavWith(1, 2, 44100, 65535, 16, pcm)});
    cases.push_back({"WAV float of 16 bits", "a.wav", wavWith(3, 2, 44100, 4, 16, pcm)});
    cases.push_back({"WAV rate 0", "a.wav", wavWith(1, 2, 0, 4, 16, pcm)});
    // 599 whole frames and 3 bytes of another.
    cases.push_back({"WAV odd data length", "a.wav", wavWith(1, 2, 44100, 4, 16, pcm.substr(0, 2399))});
    cases.push_back({"WAV data stating 4 GB", "a.wav",
                     [&]
                     {
                         std::string b = wavWith(1, 2, 44100, 4, 16, pcm);
                         // Behind the chunk's name, where its size is stored.
                         const size_t at = b.find("data") + 4;
                         b.replace(at, 4, std::string(4, '\xFF'));
                         return b;
                     }()});
    // Ends after the sample rate; block align and bit depth are absent.
    cases.push_back({"WAV fmt chunk of 8 bytes", "a.wav",
                     wavFile({{"fmt ", Bytes().u16(1).u16(2).u32(44100).text}, {"data", pcm}})});
    // Whichever of the two a reader goes by, it has to stay with it.
    cases.push_back(
        {"WAV with two fmt chunks", "a.wav",
         wavFile({{"fmt ", pcmFormat(1, 44100, 16)}, {"fmt ", pcmFormat(6, 44100, 24)}, {"data", pcm}})});
    cases.push_back({"WAV extensible, 24 in 32 bits, mask of one channel for six", "a.wav",
                     extensibleWav(6, 32, 24, 0x4)});
    cases.push_back(
        {"WAV extensible, valid bits above the container", "a.wav", extensibleWav(2, 16, 24, 0x3)});

    // 300 stereo frames of 16 bits.
    const std::string sound(1200, '\x22');
    cases.push_back({"AIFF intact", "a.aif", aiffWith(2, 300, 16, sound)});
    cases.push_back({"AIFF of no channels", "a.aif", aiffWith(0, 300, 16, sound)});
    // A frame takes 600 bytes here, so the sound holds two.
    cases.push_back({"AIFF stating 300 channels", "a.aif", aiffWith(300, 300, 16, sound)});
    cases.push_back({"AIFF stating 65535 channels", "a.aif", aiffWith(65535, 1, 16, sound)});
    cases.push_back({"AIFF stating 2^32-1 frames", "a.aif", aiffWith(2, 0xFFFFFFFFu, 16, sound)});
    cases.push_back({"AIFF of 0 bits", "a.aif", aiffWith(2, 300, 0, sound)});
    cases.push_back({"AIFF of 33 bits", "a.aif", aiffWith(2, 300, 33, sound)});
    cases.push_back({"AIFF of 64 bits", "a.aif", aiffWith(2, 300, 64, sound)});
    cases.push_back({"AIFF rate of exponent 0x7FFF", "a.aif",
                     aiffWithRate(std::string("\x7F\xFF\xC0\0\0\0\0\0\0\0", 10))});
    cases.push_back({"AIFF rate 0", "a.aif", aiffWithRate(std::string(10, '\0'))});
    // 0xC00E is the sign bit over the exponent 0x400E, or 2^15; with the mantissa 0xAC44 that
    // makes -44100.
    cases.push_back(
        {"AIFF negative rate", "a.aif", aiffWithRate(std::string("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10))});
    // An offset this close to 2^32 wraps around to a small number when 256 or more is added in 32
    // bits.
    cases.push_back({"AIFF sound offset past the chunk", "a.aif",
                     aiffFile({{"COMM", aiffCommon(2, 300, 16)},
                               {"SSND", Bytes(true).u32(0xFFFFFF00u).u32(0).raw(sound).text}})});
    cases.push_back({"AIFF COMM of 6 bytes", "a.aif",
                     aiffFile({{"COMM", aiffCommon(2, 300, 16).substr(0, 6)}, {"SSND", aiffSound(sound)}})});
    // Both descriptions fit the 1200 bytes of sound, 600 frames of 2 bytes and 75 of 16, so the
    // size does not tell which one holds.
    cases.push_back({"AIFF with two COMM chunks", "a.aif",
                     aiffFile({{"COMM", aiffCommon(1, 600, 16)},
                               {"COMM", aiffCommon(8, 75, 16)},
                               {"SSND", aiffSound(sound)}})});
    // The sound is met before its format is known, and the 1800 bytes stated are more than the
    // 1200 present.
    cases.push_back({"AIFF sound before COMM", "a.aif",
                     aiffFile({{"SSND", aiffSound(sound)}, {"COMM", aiffCommon(6, 100, 24)}})});
    return cases;
}

} // namespace

TEST(DamagedHeaders, NoReadWritesPastTheCallersBuffers)
{
    const std::vector<Case> cases = damagedFiles();
    for (const Case& c : cases)
    {
        // Empty bytes would mean that the fixture was not written.
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        const Outcome outcome = readAll(c.bytes, c.name);
        EXPECT_TRUE(outcome.withinBuffers) << c.what << ": " << outcome.detail;
        EXPECT_TRUE(outcome.formatKept) << c.what << ": " << outcome.detail;
        // Also catches the over-long frame counts, which clear neither verdict.
        EXPECT_TRUE(outcome.detail.empty()) << c.what << ": " << outcome.detail;
    }
    // The intact files open: the damage, not the fixtures, is what is tested.
    for (const Case& c : cases)
        if (std::strstr(c.what, "intact") != nullptr)
            EXPECT_TRUE(readAll(c.bytes, c.name).opened) << c.what;
}

// Found by fuzzing: the metadata breaks off after a first STREAMINFO (mono, 24 bits, 300 frames),
// and the first read makes the decoder go on into a second one of two channels. The reader keeps
// the format it reported and refuses the stream instead of handing out a frame of the other.
TEST(DamagedHeaders, FlacThatChangesItsFormatMidReadIsRefused)
{
    // The length is given because the bytes contain zeros, at which the string would otherwise
    // end.
    const std::string bytes("\x66\x4c\x61\x43\x00\x00\x00\x22\x00\x40\x00\x40\x00\x00\x00\x00"
                            "\x00\x00\x01\xf4\x01\x70\x00\x00\x01\x2c\x00\x00\x00\x00\x00\x00"
                            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                            "\x00\x00\x00\x00\x00\x00\x00\xff\xf8\x64\x0c\x66\x4c\x9d\x61\x43"
                            "\x00\x00\x00\x22\x00\x3f\xf5\x32\x32\x31\x30\x40\x5c\xde\x0d\xc6"
                            "\xc3\x2b\x3e\x00\x00\x00\x00\x00\x00\x20\x00\x00\x00\x32\x20\x32"
                            "\x30\x32\x32\x31\x30\x40",
                            118);
    // Opened under a WAV name: the content has to decide which reader is chosen.
    std::unique_ptr<SampleReader> reader = readerOver(bytes, "fuzz.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->kind, flacReaderKind);
    const SampleInfo reported = infoOf(*reader);
    // An assertion that stops the test, as the buffers below are laid out for exactly one channel.
    ASSERT_EQ(reported.channels, 1u);
    EXPECT_EQ(reported.wordSize, 24u);
    EXPECT_EQ(reported.frames, 300u);

    // The caller's one channel, then a trap where a second channel pointer would be.
    GuardedBuffer channel(framesPerRead * sizeof(float));
    GuardedBuffer trap(framesPerRead * sizeof(float));
    void* pointers[2] = {channel.data(), trap.data()};
    // The first read takes the decoder past the second STREAMINFO. The later ones check that
    // seeking back does not make the reader accept the stream after all.
    for (int read = 0; read < 3; ++read)
    {
        reader->seek(0);
        EXPECT_EQ(reader->readChannels(pointers, framesPerRead, nullptr), 0u) << "read " << read;
        EXPECT_TRUE(channel.guardsIntact());
        EXPECT_TRUE(trap.untouched()) << "read " << read;
        const SampleInfo now = infoOf(*reader);
        EXPECT_EQ(now.channels, 1u);
        EXPECT_EQ(now.wordSize, 24u);
        EXPECT_EQ(now.frames, 300u);
    }
    // Room for one channel, 400 bytes. Two interleaved channels would need 800 and run into the
    // guard.
    GuardedBuffer interleaved(framesPerRead * sizeof(float));
    reader->seek(0);
    EXPECT_EQ(reader->readFrames(interleaved.data(), framesPerRead, nullptr), 0u);
    EXPECT_TRUE(interleaved.guardsIntact());
    // Loading reads nothing and keeps the format.
    std::unique_ptr<MemorySample> sample(reader->loadToMemory());
    // A stream refused in reading still loads as a sample, one of zero frames, rather than as
    // null.
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->info.channels, 1u);
    EXPECT_EQ(sample->info.frames, 0u);

    EXPECT_TRUE(readAll(bytes, "fuzz.wav").withinBuffers);
}
