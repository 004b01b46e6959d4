/*
 * Fills the reader interface on a platform without the decoder: the decoder ignores its stream and
 * keeps its defaults, so canDecode is false for every stream and no frames are delivered.
 */
#include "engine/samples/WindowsMediaSampleReader.h"

#include "utils/xml/Streams.h"

namespace zeq
{

WindowsMediaDecoder::WindowsMediaDecoder(InputStream*) {}

WindowsMediaSampleReader::WindowsMediaSampleReader(const String& p, InputStream* s, int64_t offset, bool owns)
    : SampleReader(windowsMediaReaderKind, p, s, offset, owns), decoder(s)
{
}

bool WindowsMediaSampleReader::canDecode(InputStream* stream, int64_t startOffset)
{
    if (stream == nullptr)
        return false;
    // The stream is left at startOffset, not put back where it was.
    stream->setPosition(startOffset);
    return WindowsMediaDecoder(stream).hasAudio;
}

void WindowsMediaSampleReader::getInfo(SampleInfo& out)
{
    out = SampleInfo(sampleFormatOther, decoder.channels, (uint32_t)decoder.frameCount, decoder.bitsPerSample,
                     decoder.sampleRate);
    out.path = path;
}

uint32_t WindowsMediaSampleReader::readFrames(void*, uint32_t, ScratchArena*)
{
    // The decoder never holds audio on this platform.
    return 0;
}

} // namespace zeq
