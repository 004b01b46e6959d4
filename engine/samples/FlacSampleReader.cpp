/*
 * Turns libFLAC's callback-driven decoding into reads of as many frames as the caller asks for.
 * The constructor runs the decoder over the metadata, where metadataCallback fills info from
 * STREAMINFO and from the chunks kept in application blocks, and then sets described, after which
 * the format no longer changes. A read goes from readInto through deliver and decode to
 * blockAtPosition, which runs the decoder until writeCallback has noted a block that holds
 * position. The callbacks get the reader itself as their client pointer, so they work on its
 * stream, block and flags. Once damaged is set, reads return 0 frames.
 */
#include "engine/samples/FlacSampleReader.h"

#include "engine/samples/ByteCursor.h"
#include "engine/samples/SampleChunks.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zeq
{

namespace
{
// client is the this pointer that the constructor hands to FLAC__stream_decoder_init_stream; the
// cast holds only as long as a FlacSampleReader is passed there.
FlacSampleReader& readerOf(void* client)
{
    return *static_cast<FlacSampleReader*>(client);
}

// Compares exactly four bytes, case included: "INST" and "inst" are different chunks to
// readForeignChunk.
bool codeIs(const uint8_t* code, const char* text)
{
    return std::memcmp(code, text, 4) == 0;
}
} // namespace

FlacSampleReader::FlacSampleReader(const String& p, InputStream* s, int64_t offset, bool owns)
    : SampleReader(flacReaderKind, p, s, offset, owns), info(sampleFormatFlac, 0, 0, 0, 0.0f)
{
    info.path = p;
    info.interleaved = false;
    // Each early return leaves info with the zeros it was built with, so the reader describes no
    // audio.
    if (stream == nullptr)
        return;
    streamLength = stream->getLength();
    decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return;
    // libFLAC reports only STREAMINFO by default. Application blocks have to be asked for before
    // the decoder is initialised, or the foreign chunks would not reach metadataCallback.
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_APPLICATION);
    stream->setPosition(startOffset);
    if (FLAC__stream_decoder_init_stream(decoder, &readCallback, &seekCallback, &tellCallback,
                                         &lengthCallback, &eofCallback, &writeCallback, &metadataCallback,
                                         &errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return;
    // Passes the metadata blocks to metadataCallback and stops ahead of the first audio frame, so
    // info is filled when this returns.
    FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    if ((info.frames == 0 || claimsMoreThanItCanHold()) && info.sampleRate > 0.0f && !damaged)
    {
        // The stream does not state its length, or states more than its bytes can hold: count
        // the frames once.
        counting = true;
        countedFrames = 0;
        // With counting set, writeCallback just adds up block lengths, so this pass decodes the
        // audio without keeping a block.
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        counting = false;
        FLAC__stream_decoder_reset(decoder);
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        // info.frames has 32 bits, so a longer count is held at 4294967295. The playback range was
        // taken from the stated length and has to follow the new one.
        info.frames = (uint32_t)std::min<uint64_t>(countedFrames, std::numeric_limits<uint32_t>::max());
        info.playback.start = 0;
        info.playback.end = info.frames;
    }
    if (damaged)
    {
        // Zero channels makes readInto return before it touches the decoder.
        info.channels = 0;
        info.frames = 0;
        info.playback.start = 0;
        info.playback.end = 0;
    }
    // Set last: once it is true, metadataCallback ignores application blocks and takes a first
    // STREAMINFO for damage.
    described = true;
}

bool FlacSampleReader::claimsMoreThanItCanHold() const
{
    // Without a STREAMINFO or a known, positive length there is nothing to compare, and the claim
    // stands.
    if (!haveStreamInfo || streamLength <= 0)
        return false;
    // A frame takes at least 8 bytes (its header, a constant subframe and its check sum) and holds
    // at most the largest block the stream states (65535 samples without one).
    constexpr uint64_t smallestFrameBytes = 8;
    const uint64_t block = streamInfo.max_blocksize != 0 ? streamInfo.max_blocksize : 65535u;
    const uint64_t bytes = (uint64_t)std::max<int64_t>(streamLength - startOffset, 0);
    // With 8000 bytes and blocks of 4096 the limit is (8000 / 8 + 1) * 4096 = 4100096 frames. The
    // + 1 makes up for the division rounding down.
    return streamInfo.total_samples > (bytes / smallestFrameBytes + 1) * block;
}

FlacSampleReader::~FlacSampleReader()
{
    // The decoder goes before the base part of the object, which holds the stream that the
    // callbacks use.
    if (decoder != nullptr)
        FLAC__stream_decoder_delete(decoder);
}

FLAC__StreamDecoderReadStatus FlacSampleReader::readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                             size_t* bytes, void* client)
{
    InputStream* in = readerOf(client).stream;
    // read takes an int while libFLAC asks with a size_t, so a larger request is cut to the int
    // maximum and the decoder asks again for the rest. A negative result counts as 0 bytes.
    const int wanted = (int)std::min<size_t>(*bytes, (size_t)std::numeric_limits<int>::max());
    const int got = in->read(buffer, wanted);
    *bytes = (size_t)std::max(got, 0);
    // Nothing more to read is the end of the stream, whatever length the stream claims.
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacSampleReader::seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                             void* client)
{
    FlacSampleReader& r = readerOf(client);
    // A negative length counts as 0 here, so just offset 0 passes. An error makes libFLAC's seek
    // fail, which blockAtPosition answers with a flush.
    if (offset > (FLAC__uint64)std::max<int64_t>(r.streamLength, 0) ||
        !r.stream->setPosition((int64_t)offset))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacSampleReader::tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                             void* client)
{
    *offset = (FLAC__uint64)std::max<int64_t>(readerOf(client).stream->getPosition(), 0);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacSampleReader::lengthCallback(const FLAC__StreamDecoder*,
                                                                 FLAC__uint64* length, void* client)
{
    const int64_t n = readerOf(client).streamLength;
    // Cast to unsigned, a length of -1 would come out as 2^64 - 1.
    if (n < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = (FLAC__uint64)n;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacSampleReader::eofCallback(const FLAC__StreamDecoder*, void* client)
{
    FlacSampleReader& r = readerOf(client);
    return r.stream->getPosition() >= r.streamLength;
}

FLAC__StreamDecoderWriteStatus FlacSampleReader::writeCallback(const FLAC__StreamDecoder*,
                                                               const FLAC__Frame* frame,
                                                               const FLAC__int32* const buffer[],
                                                               void* client)
{
    FlacSampleReader& r = readerOf(client);
    if (r.counting)
    {
        r.countedFrames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    r.blockBuffers = buffer;
    r.blockChannels = frame->header.channels;
    r.blockLength = frame->header.blocksize;
    // A frame number counts frames of the stream's fixed block size (the last frame may be
    // shorter), not samples.
    const uint64_t fixedSize = r.fixedBlockSize != 0 ? r.fixedBlockSize : frame->header.blocksize;
    // With a fixed size of 4096, frame number 3 starts at sample 12288 even if that frame is a
    // short last one of 1000 samples; its own length would give 3000.
    r.blockStart = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                       ? frame->header.number.sample_number
                       : (uint64_t)frame->header.number.frame_number * fixedSize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacSampleReader::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                        void* client)
{
    FlacSampleReader& r = readerOf(client);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        const FLAC__StreamMetadata_StreamInfo& s = metadata->data.stream_info;
        if (r.haveStreamInfo || r.described)
        {
            // The same block again (read anew after a reset) is fine; another, or a first one
            // after the stream was described, is damage: the caller's buffers are sized for
            // what was described.
            const FLAC__StreamMetadata_StreamInfo& first = r.streamInfo;
            if (!r.haveStreamInfo || s.channels != first.channels ||
                s.bits_per_sample != first.bits_per_sample || s.sample_rate != first.sample_rate ||
                s.total_samples != first.total_samples || s.min_blocksize != first.min_blocksize ||
                s.max_blocksize != first.max_blocksize)
                r.damaged = true;
            return;
        }
        r.haveStreamInfo = true;
        r.streamInfo = s;
        r.info.sampleRate = (float)s.sample_rate;
        r.info.wordSize = s.bits_per_sample;
        // A length beyond 32 bits keeps as many frames as a sample can hold.
        r.info.frames =
            (uint32_t)std::min<FLAC__uint64>(s.total_samples, std::numeric_limits<uint32_t>::max());
        r.info.channels = s.channels;
        r.info.playback.start = 0;
        r.info.playback.end = r.info.frames;
        // Equal limits mean one block size for the stream, which writeCallback needs to turn frame
        // numbers into samples. 0 stands for varying sizes.
        r.fixedBlockSize = s.min_blocksize == s.max_blocksize ? s.max_blocksize : 0;
        return;
    }
    // Metadata the decoder comes upon while reading changes nothing of what was described.
    if (r.described || metadata->type != FLAC__METADATA_TYPE_APPLICATION || metadata->length < 4)
        return;
    const FLAC__byte* id = metadata->data.application.id;
    // The id also decides the byte order of the chunk's size field: little-endian for "riff",
    // big-endian for "aiff".
    const bool riff = codeIs(id, "riff");
    if (!riff && !codeIs(id, "aiff"))
        return;
    if (metadata->data.application.data == nullptr)
        return;
    // metadata->length includes the four id bytes, which are not part of data. The test for less
    // than 4 above keeps the subtraction from wrapping.
    r.readForeignChunk(metadata->data.application.data, metadata->length - 4, !riff);
}

void FlacSampleReader::readForeignChunk(const uint8_t* block, size_t blockSize, bool bigEndian)
{
    // A block holds four id bytes, a 32-bit size and then the chunk's body.
    ByteCursor in(block, blockSize, bigEndian ? bigEndianOrder : littleEndianOrder);
    uint8_t id[4];
    uint32_t size = 0;
    if (!in.readBytes(id, 4) || !in.read(size))
        return;
    // The chunk is read only as far as the block holds it.
    const uint8_t* data = in.current();
    // A chunk that states 60 bytes with 50 left is taken as 50.
    const size_t n = std::min<size_t>(size, in.remaining());
    // The cursor is used for "MARK" and "INST", both AIFF chunks, so it is big-endian even when
    // the block came as "riff".
    ByteCursor chunk(data, n, bigEndianOrder);

    if (codeIs(id, "MARK"))
    {
        uint16_t count = 0;
        if (!chunk.read(count))
            return;
        // Collected aside, so a later "MARK" replaces the earlier list instead of adding to it. A
        // list that breaks off keeps the markers read so far.
        std::vector<Marker> found;
        for (uint16_t i = 0; i < count; ++i)
        {
            Marker m;
            uint8_t nameLength = 0;
            if (!chunk.read(m.id) || !chunk.read(m.position) || !chunk.read(nameLength))
                break;
            // Length byte and text together take an even number of bytes.
            const size_t skip = nameLength + ((nameLength + 1) % 2);
            // Added before its name is skipped, so a marker whose name is cut off still counts. A
            // name of 4 characters skips 5 bytes (with the length byte 6), one of 3 skips 3 (with
            // it 4).
            found.push_back(m);
            if (!chunk.skip(skip))
                break;
        }
        markers = std::move(found);
        haveMarkers = true;
        // Markers and instrument may come in either order, so both branches call this; it does
        // nothing until both are there.
        applyMarkerLoop();
    }
    else if (codeIs(id, "INST"))
    {
        // Filled aside first: unless all 20 bytes (6 single ones and 7 values of 16 bits) can be
        // read, neither instrument nor info changes.
        Instrument inst;
        uint8_t bytes[6];
        int16_t values[7];
        if (!chunk.readBytes(bytes, 6))
            return;
        for (int16_t& v : values)
            if (!chunk.read(v))
                return;
        inst.baseNote = bytes[0];
        inst.detune = (int8_t)bytes[1];
        inst.lowNote = bytes[2];
        inst.highNote = bytes[3];
        inst.lowVelocity = bytes[4];
        inst.highVelocity = bytes[5];
        inst.gain = values[0];
        inst.sustainMode = values[1];
        inst.sustainBegin = values[2];
        inst.sustainEnd = values[3];
        inst.releaseMode = values[4];
        inst.releaseBegin = values[5];
        inst.releaseEnd = values[6];
        instrument = inst;
        haveInstrument = true;
        // The file's bytes can go up to 255, while info gets notes and velocities of at most 127.
        info.rootKey = (uint8_t)std::min<int>(inst.baseNote, 127);
        info.fineTune = inst.detune;
        info.lowKey = (uint8_t)std::min<int>(inst.lowNote, 127);
        info.highKey = (uint8_t)std::min<int>(inst.highNote, 127);
        info.lowVelocity = (uint8_t)std::min<int>(inst.lowVelocity, 127);
        info.highVelocity = (uint8_t)std::min<int>(inst.highVelocity, 127);
        // The gain is in decibels and becomes a linear factor: 0 gives 1.0, -20 gives 0.1 and 6
        // about 2.0.
        info.gain = std::pow(10.0f, inst.gain / 20.0f);
        applyMarkerLoop();
    }
    else if (codeIs(id, "APPL"))
    {
        sampleChunks::ApplicationContext context{stream, false};
        sampleChunks::readApplication(data, n, info, context);
    }
    else if (codeIs(id, "Omga"))
        info.omegaData.assign(data, data + n);
    else if (codeIs(id, "LLab"))
    {
        // zozuDozFirst notes that this chunk came while omegaData was still empty, which keeps the
        // order of the two; an "Omga" that follows does not clear it.
        info.setZozuDozData(std::vector<uint8_t>(data, data + n));
        if (info.omegaData.empty())
            info.zozuDozFirst = true;
    }
    else if (codeIs(id, "basc"))
        sampleChunks::readAppleBeats(data, n, info);
    else if (codeIs(id, "acid"))
        sampleChunks::readAcid(data, n, info);
    else if (codeIs(id, "smpl"))
        sampleChunks::readSampler(data, n, false, info);
    else if (codeIs(id, "trns"))
    {
        // An empty result leaves the slice positions found earlier in place.
        std::vector<uint32_t> positions = sampleChunks::readTransients(data, n);
        if (!positions.empty())
            info.slicePositions = std::move(positions);
    }
    else if (codeIs(id, "inst"))
        sampleChunks::readWavInstrument(data, n, info);
}

void FlacSampleReader::applyMarkerLoop()
{
    // Sustain mode 0 means no loop, so whatever loop info already has stays.
    if (!haveMarkers || !haveInstrument || instrument.sustainMode == 0)
        return;
    const Marker* begin = nullptr;
    const Marker* end = nullptr;
    for (const Marker& m : markers)
    {
        // Marker ids are unsigned but the instrument's fields are signed: id 40000 is held there
        // as -25536 and matches only after the cast. Of several markers with one id the first
        // wins.
        if (begin == nullptr && m.id == (uint16_t)instrument.sustainBegin)
            begin = &m;
        if (end == nullptr && m.id == (uint16_t)instrument.sustainEnd)
            end = &m;
    }
    if (begin == nullptr || end == nullptr)
        return;
    info.playback.hasLoop = false;
    // "INST" counts its loop modes from 1, setLoop is given them from 0: mode 1 becomes 0, mode 2
    // becomes 1.
    sampleChunks::setLoop(info, (uint32_t)(instrument.sustainMode - 1), begin->position, end->position);
}

void FlacSampleReader::getInfo(SampleInfo& out)
{
    out = info;
    // Done on the copy, so info keeps the positions as the chunks gave them.
    out.playback.clampTo(out.frames);
}

// Three cases: position lies in the current block, it lies right at the block's end so the next
// frame is decoded, or it lies elsewhere and needs a seek. With blocks of 4096, going on from
// block 0 to position 4096 decodes one frame, while 10000 seeks. Before the first block both
// blockStart and blockLength are 0, so position 0 counts as going on.
bool FlacSampleReader::blockAtPosition()
{
    if (decoder == nullptr || damaged)
        return false;
    const uint64_t blockEnd = blockStart + blockLength;
    if (blockLength != 0 && position >= blockStart && position < blockEnd)
        return true;
    if (position >= info.frames)
        return false;
    if (position < blockStart || position > blockEnd)
    {
        // Cleared before the decoder runs, so that a block left from before cannot pass for a new
        // one when writeCallback is not called.
        blockLength = 0;
        // After a failed seek libFLAC decodes nothing more until it is flushed or reset.
        if (!FLAC__stream_decoder_seek_absolute(decoder, position))
            FLAC__stream_decoder_flush(decoder);
    }
    else
    {
        blockLength = 0;
        FLAC__stream_decoder_process_single(decoder);
    }
    // The decoder may have skipped damaged data or met metadata instead of audio, so the new block
    // is checked against position again.
    return !damaged && blockLength != 0 && position >= blockStart && position < blockStart + blockLength;
}

// Cuts the request at block borders and calls copy(offset in block, frames, frames done) for each
// piece. At position 4000 in a block of 4096, a request for 200 frames becomes 96 and then 104.
// Returns fewer than asked for when no block can be had; position then stands after the last frame
// delivered.
template <typename Copy> uint32_t FlacSampleReader::decode(uint32_t frameCount, Copy&& copy)
{
    uint32_t done = 0;
    while (done < frameCount && blockAtPosition())
    {
        const uint32_t offset = (uint32_t)(position - blockStart);
        const uint32_t k = std::min(blockLength - offset, frameCount - done);
        copy(offset, k, done);
        position += k;
        done += k;
    }
    return done;
}

template <typename Sample>
uint32_t FlacSampleReader::deliver(uint32_t frameCount, void* const* buffers, bool interleaved)
{
    const uint32_t channels = info.channels;
    // Interleaved, channel c starts at value c of the one buffer and steps by the channel count.
    Sample* starts[FLAC__MAX_CHANNELS];
    for (uint32_t c = 0; c < channels; ++c)
        starts[c] = interleaved ? static_cast<Sample*>(buffers[0]) + c : static_cast<Sample*>(buffers[c]);
    const size_t stride = interleaved ? channels : 1;
    // Scales by 2^(1 - wordSize): for 24 bits that is 2^-23, which takes -8388608 to -1.0. The
    // clamp keeps the exponent within the widths a 32-bit sample can have.
    const float scale = std::ldexp(1.0f, -(int)std::clamp<uint32_t>(info.wordSize, 1, 32) + 1);
    return decode(frameCount,
                  [&](uint32_t offset, uint32_t k, uint32_t done)
                  {
                      for (uint32_t c = 0; c < channels; ++c)
                      {
                          // A frame with fewer channels than the stream states leaves the others silent.
                          const FLAC__int32* from = c < blockChannels ? blockBuffers[c] + offset : nullptr;
                          Sample* to = starts[c] + (size_t)done * stride;
                          for (uint32_t i = 0; i < k; ++i, to += stride)
                          {
                              if constexpr (sizeof(Sample) == 2)
                                  *to = from != nullptr ? (int16_t)from[i] : 0; // the low 16 bits
                              else
                                  *to = from != nullptr ? (float)from[i] * scale : 0.0f;
                          }
                      }
                  });
}

uint32_t FlacSampleReader::readInto(void* const* buffers, bool interleaved, uint32_t frameCount)
{
    // The upper limit on channels guards the starts array in deliver, which has FLAC__MAX_CHANNELS
    // entries.
    if (damaged || frameCount == 0 || info.channels == 0 || info.channels > FLAC__MAX_CHANNELS)
        return 0;
    if (info.wordSize == 16)
        return deliver<int16_t>(frameCount, buffers, interleaved);
    return deliver<float>(frameCount, buffers, interleaved);
}

uint32_t FlacSampleReader::readFrames(void* buffer, uint32_t frameCount, ScratchArena*)
{
    // With interleaved set, deliver looks at buffers[0] alone, so a list of one entry is enough.
    void* const one[1] = {buffer};
    return readInto(one, true, frameCount);
}

uint32_t FlacSampleReader::readChannels(void** channelBuffers, uint32_t frameCount, ScratchArena*)
{
    return readInto(channelBuffers, false, frameCount);
}

} // namespace zeq
