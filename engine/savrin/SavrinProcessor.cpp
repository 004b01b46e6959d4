#include "engine/savrin/SavrinProcessor.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/samples/SampleReader.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace zeq
{

namespace
{

// The tone filter holds this many channels; a texture with more plays its first ones filtered.
int filterChannelsFor(const MemorySample& texture)
{
    return static_cast<int>(std::min<std::uint32_t>(texture.info.channels, ZeqFilterHelper2::kMaxChannels));
}

// The whole file as a texture that loops over its full length, or nothing: no file, no reader
// for it, a read that fails or a file without frames.
std::unique_ptr<MemorySample> readTexture(const Path& path)
{
    if (path.isEmpty())
        return {};
    installSampleReaderFactories();
    std::unique_ptr<SampleReader> reader;
    std::unique_ptr<MemorySample> sample;
    try
    {
        reader.reset(path.openSampleReader());
        if (reader == nullptr)
            return {};
        sample.reset(reader->loadToMemory());
    }
    catch (...)
    {
        // A reader's failure is the texture's absence; it never reaches the host.
        return {};
    }
    if (sample == nullptr || sample->info.frames == 0 || sample->info.channels == 0)
        return {};
    PlaybackOptions& playback = sample->info.playback;
    playback.loop = SampleLoop(SampleLoop::forward, 0, sample->info.frames);
    playback.hasLoop = true;
    // The guard frames repeat the loop start only for a loop that keeps running.
    playback.playRelease = 1;
    sample->refreshGuardFrames();
    return sample;
}

// A stored path as the file it names: relative paths are taken from the folder of the file
// being read.
Path resolveStoredPath(const Path& stored, const XmlLoadContext& context)
{
    if (stored.isEmpty() || stored.isAbsolute())
        return stored;
    Path resolved = context.baseFolder.child(stored).toHostPath();
    resolved.canonical(true);
    return resolved;
}

} // namespace

// ----- state -------------------------------------------------------------------------------------------

void SavrinProcessor::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    auto* owner = dynamic_cast<SavrinProcessor*>(element);
    const std::size_t count = owner != nullptr ? owner->getBusChannelCount(0) : 1;
    holdsTape = element == nullptr || element->getPrototypeState() != this;
    prepareChannels(static_cast<double>(sampleRate), blockSize, count);
    if (owner == nullptr || owner->getSharedState() != this)
    {
        speakerConvolver.setFormat(sampleRate, static_cast<std::int32_t>(count));
        return;
    }

    // The response is read and transformed before the lock is taken; the lock only swaps it in.
    Path speaker;
    {
        std::lock_guard<CriticalSection> lock(owner->speakerLock);
        speaker = owner->speakerPath;
    }
    SavrinSpeaker fresh;
    fresh.setFormat(sampleRate, static_cast<std::int32_t>(count));
    try
    {
        if (!speaker.isEmpty())
            fresh.load(speaker, true);
    }
    catch (...)
    {
        fresh = SavrinSpeaker();
        fresh.setFormat(sampleRate, static_cast<std::int32_t>(count));
    }
    {
        std::lock_guard<CriticalSection> lock(owner->speakerLock);
        std::swap(speakerConvolver, fresh);
    }

    std::lock_guard<CriticalSection> lock(owner->textureLock);
    if (owner->texture != nullptr)
        textureFilter.prepare(filterChannelsFor(*owner->texture), sampleRate);
    textureFilter.setCutoff(cutoff);
    filterCutoff = cutoff;
}

void SavrinProcessor::State::reset()
{
    TapeProductProcessor::State::reset();
    // The convolver belongs to the speaker lock; while a loader holds it, the loader's fresh
    // convolver has nothing running anyway.
    auto* owner = dynamic_cast<SavrinProcessor*>(element);
    if (owner == nullptr)
        speakerConvolver.reset();
    else if (owner->speakerLock.tryEnter())
    {
        speakerConvolver.reset();
        owner->speakerLock.exit();
    }
}

ElementState* SavrinProcessor::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool SavrinProcessor::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// ----- element -----------------------------------------------------------------------------------------

SavrinProcessor::SavrinProcessor(const String& name) : TapeProductProcessor("Savrin", name)
{
    bindParameters({});
    addPathParameter<&SavrinProcessor::samplePath, &SavrinProcessor::textureLock>(savrinSamplePathId());
    addPathParameter<&SavrinProcessor::speakerPath, &SavrinProcessor::speakerLock>(savrinSpeakerPathId());
}

template <Path SavrinKernelFields::*Stored, CriticalSection SavrinKernelFields::*Guard>
void SavrinProcessor::addPathParameter(unsigned id)
{
    const auto get = [](void* context, String& out, const ParameterOwner&)
    {
        out = static_cast<SavrinProcessor*>(context)->*Stored;
    };
    const auto set = [](void* context, const String& value)
    {
        auto* self = static_cast<SavrinProcessor*>(context);
        std::lock_guard<CriticalSection> lock(self->*Guard);
        self->*Stored = Path(value);
    };
    addStringParameter(new ParameterInfo<String>(*this, id, ParameterGetter<String>(this, +get),
                                                 ParameterSetter<String>(this, +set)));
}

void SavrinProcessor::runKernel(RenderContext& context, State& state, unsigned frames, float** channels,
                                std::size_t count)
{
    runSavrinKernel(*this, getSampleRate(), context.getRenderArena(), state, frames, channels, count);
}

bool SavrinProcessor::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = TapeProcessor::readXml(node, context, version);
    // Both run on every read: an element saved without a file has none afterwards.
    loadTexture(resolveStoredPath(samplePath, context));
    loadSpeaker(resolveStoredPath(speakerPath, context));
    return ok;
}

void SavrinProcessor::loadTexture(const String& path)
{
    const Path p(path);
    std::unique_ptr<MemorySample> loaded = readTexture(p);
    std::unique_ptr<MemorySample> previous;
    {
        std::lock_guard<CriticalSection> lock(textureLock);
        samplePath = p;
        previous = std::move(texture);
        texture = std::move(loaded);
        if (texture != nullptr && isPrepared())
        {
            State& state = getRenderState();
            state.textureFilter.prepare(filterChannelsFor(*texture), getSampleRate());
            state.textureFilter.setCutoff(state.cutoff);
            state.filterCutoff = state.cutoff;
            state.texturePosition = 0.0;
            state.restartTexture();
        }
    }
    // The old texture is freed, and the change announced, with the lock released.
    previous.reset();
    notifyParameterChanged(savrinSamplePathId(), true);
}

void SavrinProcessor::loadSpeaker(const String& path)
{
    const Path p(path);
    State& state = getRenderState();
    const bool prepared = isPrepared();
    SavrinSpeaker fresh;
    if (prepared)
    {
        fresh.setFormat(getSampleRate(), state.speakerConvolver.getChannels());
        try
        {
            if (!p.isEmpty())
                fresh.load(p, true);
        }
        catch (...)
        {
            // A file that cannot be read is a speaker without a response.
            fresh = SavrinSpeaker();
            fresh.setFormat(getSampleRate(), state.speakerConvolver.getChannels());
        }
    }
    {
        std::lock_guard<CriticalSection> lock(speakerLock);
        speakerPath = p;
        if (prepared)
            std::swap(state.speakerConvolver, fresh);
        else
            state.speakerConvolver.reset();
    }
    notifyParameterChanged(savrinSpeakerPathId(), true);
}

bool SavrinProcessor::hasSpeakerResponse() const noexcept
{
    return getRenderState().speakerConvolver.getEngine() != nullptr;
}

} // namespace zeq
