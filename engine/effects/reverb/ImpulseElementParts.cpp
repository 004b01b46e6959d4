/*
 * Copies a sample held in memory into separate float vectors, and puts the question about unsaved
 * edits through a prompt given by the caller.
 */
#include "engine/effects/reverb/ImpulseElementParts.h"

#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleRef.h"

namespace zeq
{

bool copyImpulseChannels(SampleRef* reference, ImpulseChannels& out)
{
    MemorySample* memory = reference != nullptr ? reference->getMemorySample() : nullptr;
    if (memory == nullptr)
        return false;
    const SampleInfo& info = memory->info;
    const std::uint32_t channels = info.channels;
    const std::uint32_t frames = info.frames;
    out.stereoPairs = info.stereoPairs;
    out.sampleRate = static_cast<double>(info.sampleRate);
    out.channels.assign(channels, std::vector<float>(frames, 0.0f));
    for (std::uint32_t c = 0; c < channels; ++c)
        if (frames != 0)
            memory->getChannelSamples(0, c, out.channels[c].data(), frames);
    // The pointers are taken once the vectors have their final size. They refer to this object's
    // own storage, so resizing a channel or copying the struct means setting them again.
    out.pointers.resize(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        out.pointers[c] = out.channels[c].data();
    return true;
}

bool askToSaveEdits(SamplePrompt& prompt, SampleRef* held, String& saved)
{
    // The prompt is installed only until this function returns, so it must be in place before the
    // editor asks.
    ScopedSamplePrompt installed(prompt);
    return SampleEditor::instance().askSaveModified(held, saved);
}

} // namespace zeq
