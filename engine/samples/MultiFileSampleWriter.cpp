/*
 * Splits interleaved samples into one mono file per channel. The constructor opens all files or
 * keeps none, and writeHeader has to come before writeFrames, which sorts the values by channel.
 * Only close puts the files in place, and only if no earlier step failed.
 */
#include "engine/samples/MultiFileSampleWriter.h"

#include "utils/files/ReplacingFile.h"

#include <algorithm>
#include <vector>

namespace zeq
{

MultiFileSampleWriter::MultiFileSampleWriter(const std::vector<Entry>& entries)
    : SampleWriter(multiFileWriterType, nullptr, 0)
{
    for (const Entry& entry : entries)
    {
        auto file = std::make_unique<ReplacingFile>(entry.path);
        std::unique_ptr<SampleWriter> writer(SampleWriter::create(file->stream(), 0, entry.format));
        if (writer == nullptr)
        {
            // Skipping the file would move every later channel into the wrong file.
            everyFileOpened = false;
            break;
        }
        // The writer works on this file's stream, so both are kept, at the same index. Moving the
        // unique_ptr leaves the ReplacingFile itself where it is.
        files.push_back(std::move(file));
        writers.push_back(std::move(writer));
    }
    if (!everyFileOpened || entries.empty())
    {
        everyFileOpened = false;
        writers.clear();
        files.clear();
    }
}

MultiFileSampleWriter::~MultiFileSampleWriter()
{
    // Each writer goes before its stream; uncommitted temporary files are removed with them.
    writers.clear();
    files.clear();
}

bool MultiFileSampleWriter::writeHeader(const SampleInfo& info)
{
    failed = false;
    headerWritten = false;
    wordSize = info.wordSize;
    if (!everyFileOpened || info.channels != writers.size())
        return note(false);
    SampleInfo mono = info;
    mono.channels = 1;
    mono.stereoPairs = false;
    mono.partFormatCodes.clear();
    // Each call stands left of && so that every writer gets its header even after one has failed.
    bool ok = true;
    for (const auto& writer : writers)
        ok = writer->writeHeader(mono) && ok;
    headerWritten = true;
    dataPosition = 0;
    return note(ok);
}

bool MultiFileSampleWriter::writeFrames(const void* samples, uint32_t sampleCount, uint64_t firstSample)
{
    if (!headerWritten || writers.empty())
        return note(false);
    const uint32_t count = (uint32_t)writers.size();
    // Both arguments count values over all channels: with 4 files, 4096 values from 8192 on are
    // 1024 frames from frame 2048 on.
    const uint32_t frames = sampleCount / count;
    if (frames == 0)
        return true;
    if (samples == nullptr)
        return note(false);
    // The position in every file, counted in its own (mono) frames.
    const uint64_t firstFrame = firstSample / count;
    // Finishes one file before the next, in pieces no larger than block. With 4 files, frame 5 of
    // channel 2 is value 5 * 4 + 2 = 22.
    auto split = [&](const auto* values, auto* block)
    {
        bool ok = true;
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t done = 0; done < frames;)
            {
                const uint32_t n = std::min(frames - done, conversionBlock);
                for (uint32_t k = 0; k < n; ++k)
                    block[k] = values[((size_t)done + k) * count + i];
                ok = writers[i]->writeFrames(block, n, firstFrame + done) && ok;
                done += n;
            }
        return ok;
    };
    const size_t blockSize = std::min(frames, conversionBlock);
    if (wordSize == 16)
    {
        std::vector<int16_t> block(blockSize);
        return note(split(static_cast<const int16_t*>(samples), block.data()));
    }
    if (wordSize == 8 || wordSize == 24 || wordSize == 32)
    {
        std::vector<float> block(blockSize);
        return note(split(static_cast<const float*>(samples), block.data()));
    }
    return note(false);
}

// Without a header ok starts out false, so nothing is committed. All writers are closed before the
// first commit, so a failure in one still prevents every replacement.
bool MultiFileSampleWriter::close()
{
    bool ok = everyFileOpened && headerWritten;
    for (const auto& writer : writers)
        ok = writer->close() && ok;
    // Either every file takes its place or none does.
    if (ok && !failed)
        for (const auto& file : files)
            ok = file->commit() && ok;
    note(ok);
    return !failed;
}

} // namespace zeq
