// The sample reader factory over arbitrary bytes: whatever reader takes them describes them, reads
// frames from anywhere and loads them without reading past the data.
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleReader.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "utils/xml/Streams.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// A file written by libsndfile into memory, with a few of the chunks the readers look at.
struct MemoryFile
{
    std::string bytes;
    // The one offset that reads and writes share, as with a file handle; both move it forward and
    // fileSeek sets it.
    sf_count_t position = 0;
};

sf_count_t fileLength(void* user)
{
    return (sf_count_t) static_cast<MemoryFile*>(user)->bytes.size();
}
sf_count_t fileSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end: with 100 bytes held, an
    // offset of -10 gives 90. The result is not clamped, so a seek may go past the end; a read
    // there gives 0 bytes and a write fills the gap with zeros.
    f->position = whence == SEEK_SET   ? offset
                  : whence == SEEK_CUR ? f->position + offset
                                       : (sf_count_t)f->bytes.size() + offset;
    return f->position;
}
sf_count_t fileRead(void* buffer, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Cuts the read to what is left: at position 90 of 100 bytes, a request for 64 copies 10. Past
    // the end the difference is negative and the outer max turns it into 0.
    const sf_count_t n =
        std::max<sf_count_t>(0, std::min<sf_count_t>(count, (sf_count_t)f->bytes.size() - f->position));
    std::memcpy(buffer, f->bytes.data() + f->position, (size_t)n);
    f->position += n;
    return n;
}
sf_count_t fileWrite(const void* data, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Grows only when the write ends past the current size, so going back to rewrite a header
    // keeps the audio after it. At position 100 of 110 bytes, a write of 20 grows the string to
    // 120.
    if ((size_t)(f->position + count) > f->bytes.size())
        f->bytes.resize((size_t)(f->position + count));
    std::memcpy(f->bytes.data() + f->position, data, (size_t)count);
    f->position += count;
    return count;
}
sf_count_t fileTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

// Builds a stereo file of 100 frames through the callbacks above, or gives an empty string when
// libsndfile refuses the format. Each chunk id must have at least four characters, as exactly four
// are copied.
std::string soundFile(int format, const std::vector<std::pair<const char*, std::string>>& chunks, bool loop)
{
    MemoryFile file;
    SF_VIRTUAL_IO io = {&fileLength, &fileSeek, &fileRead, &fileWrite, &fileTell};
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = format;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (out == nullptr)
        return {};
    // Chunks and the instrument go in before the first frame: libsndfile writes them with the
    // header, ahead of the audio.
    for (const auto& [id, data] : chunks)
    {
        SF_CHUNK_INFO chunk{};
        std::memcpy(chunk.id, id, 4);
        chunk.id_size = 4;
        chunk.datalen = (unsigned)data.size();
        chunk.data = const_cast<char*>(data.data());
        sf_set_chunk(out, &chunk);
    }
    if (loop)
    {
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        // The loop from 10 to 90 lies inside the 100 frames written below.
        instrument.loops[0].start = 10;
        instrument.loops[0].end = 90;
        sf_command(out, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    // 100 frames of two channels. The largest value is 199 * 97 = 19303, which fits in a short.
    std::vector<short> frames(200);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (short)(i * 97);
    sf_writef_short(out, frames.data(), 100);
    // Closing completes the header through the callbacks, so the bytes are taken only after it.
    sf_close(out);
    return file.bytes;
}

FLAC__StreamEncoderWriteStatus appendFlac(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* client)
{
    static_cast<std::string*>(client)->append(reinterpret_cast<const char*>(buffer), bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

std::string flacFile(uint32_t bits)
{
    std::string bytes;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
    FLAC__stream_encoder_set_sample_rate(encoder, 8000);
    FLAC__stream_encoder_set_blocksize(encoder, 64);
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    // The encoder gets no seek callback below, so it can't return to its header when it finishes.
    // The length written there is this estimate, which has to equal the 300 samples encoded.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, 300);
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    std::memcpy(block->data.application.id, "riff", 4);
    // A whole RIFF chunk inside the block: the size 0x3c = 60 covers the 8 characters after it and
    // the 52 zeros. The explicit length 16 keeps the zero bytes, at which a plain literal would
    // end.
    const std::string smpl = std::string("smpl\x3c\0\0\0ZOT ZEQ ", 16) + std::string(52, '\0');
    // The last argument makes libFLAC copy the data, so the block doesn't point into the local
    // string.
    FLAC__metadata_object_application_set_data(block, (FLAC__byte*)smpl.data(), (uint32_t)smpl.size(), true);
    FLAC__stream_encoder_set_metadata(encoder, &block, 1);
    if (FLAC__stream_encoder_init_stream(encoder, &appendFlac, nullptr, nullptr, nullptr, &bytes) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        // The values run from -100 to 99 and fit both bit depths: sample 7 is 217 % 200 - 100 = 17
        // - 100 = -83.
        std::vector<FLAC__int32> samples(300);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (FLAC__int32)((i * 31) % 200) - 100;
        FLAC__stream_encoder_process_interleaved(encoder, samples.data(), 300);
        // Finishing writes out the last short block: 300 samples make four blocks of 64 and one of
        // 44.
        FLAC__stream_encoder_finish(encoder);
    }
    FLAC__stream_encoder_delete(encoder);
    // The encoder only borrows the metadata block, so it is freed here, after the encoder that
    // refers to it.
    FLAC__metadata_object_delete(block);
    return bytes;
}

void exercise(zeq::SampleReader& reader)
{
    zeq::SampleInfo info(zeq::sampleFormatOther, 0, 0, 0, 0.0f);
    reader.getInfo(info);
    // Whatever the header claims, the load is bounded by what the file holds: the suite's memory
    // cap fails the run otherwise.
    std::unique_ptr<zeq::MemorySample> sample(reader.loadToMemory());
    if (sample != nullptr && sample->info.frames > 0)
    {
        // A load holds no frame that the description leaves out.
        if (sample->info.frames > info.frames)
            zeq::fuzz::fail("the load holds more frames than the description");
        std::vector<float> frame(sample->info.channels);
        // Fetching the last frame touches the far end of the loaded data, where a load shorter
        // than its own description would show.
        sample->getFrame(sample->info.frames - 1, frame.data());
    }
    // Reads of 64 values per channel, for as many channels as the file has.
    const uint32_t channelCount = info.channels;
    // Sized for at least one channel, so the pointer given to readFrames is valid even when the
    // header claims none. The same memory then serves as separate channels, channel 1 starting at
    // value 64.
    std::vector<float> buffer((size_t)std::max<uint32_t>(channelCount, 1) * 64);
    std::vector<void*> channels(channelCount);
    for (uint32_t c = 0; c < channelCount; ++c)
        channels[c] = buffer.data() + (size_t)c * 64;
    // Starting halfway makes short files run out during the read: with 100 frames, 64 are asked
    // for at frame 50, where 50 are left.
    reader.seek(info.frames / 2);
    reader.readFrames(buffer.data(), 64, nullptr);
    // The read above moved the position, so the channel read starts again from the first frame.
    reader.seek(0);
    if (channelCount > 0)
        reader.readChannels(channels.data(), 64, nullptr);
}
} // namespace

using zeq::SampleReader;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // One loop and its trailing data, with sizes that agree: the loop count 1 sits at offset 28
    // and 0x28 = 40 at offset 32, then come a 24-byte loop and 4 + 36 = 40 bytes, 100 in all.
    const std::string smpl = std::string("ZOT ZEQ ", 8) + std::string(20, '\0') +
                             std::string("\1\0\0\0\x28\0\0\0", 8) + std::string(24, '\0') +
                             std::string("\2\0\0\0", 4) + std::string(36, '\0');
    // The last four bytes of the first part hold 2, for the two pairs of zero-ended strings (11 +
    // 2 + 15 + 4 = 32 bytes). The literals are split because \0 directly before the 4 of "4/4"
    // would read as one octal escape.
    const std::string uuid =
        std::string("\x29\x81\x92\x73\xB5\xBF\x4A\xEF\xB7\x8D\x62\xD1\xEF\x90\xBB\x2C\0\0\0\2", 20) +
        std::string("beat count\0"
                    "8\0"
                    "time signature\0"
                    "4/4\0",
                    32);
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"wav", soundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                             {{"smpl", smpl}, {"LLab", std::string(8, '\1')}}, false)},
                           {"wav-loop", soundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, true)},
                           {"aiff", soundFile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                              {{"APPL", "ZEQ " + std::string(40, '\0')}}, false)},
                           {"caf", soundFile(SF_FORMAT_CAF | SF_FORMAT_FLOAT, {{"uuid", uuid}}, false)},
                           {"flac16", flacFile(16)},
                           {"flac24", flacFile(24)}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : {"fuzz.wav", "fuzz.rex"})
    {
        // The memory stream doesn't copy the input. Each name gets a fresh stream at position 0,
        // and its reader is gone before the input is.
        auto* stream = new zeq::DefaultInputStream(new juce::MemoryInputStream(data, size, false), true);
        std::unique_ptr<SampleReader> reader(SampleReader::create(zeq::String(name), stream, 0, true));
        if (reader == nullptr)
            continue;
        // Refusing damaged data or running out of memory is an accepted outcome here. Other
        // exceptions, and whatever create throws above, escape and end the run.
        try
        {
            exercise(*reader);
        }
        catch (const zeq::SampleException&)
        {
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    return 0;
}
