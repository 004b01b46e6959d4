/*
 * Keeps two sample files open for streaming and covers their loading, attaching, saving and
 * restoring. A load empties the slot, stores the path, opens the file and hands the reference to
 * the attach step, which clamps the play range and loads the head a stream needs. Loading,
 * attaching and unloading stop the keygroup's voices and take the voice lock before the sample
 * lock, and that order has to stay the same everywhere. Voices then build streams in their own
 * arenas from a slot, derive read increments from its rate and mix the result into their outputs.
 */
#include "engine/oscillators/synthesis/TextureSlots.h"

#include "engine/containers/BusMixer.h"
#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/SampleRef.h"
#include "engine/samples/SampleStream.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Oscillator.h"
#include "utils/errors/Error.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zeq
{

namespace
{

// Indexed by slot and used by writeXml alone. On load the paths are already in the slots when
// readXml runs.
const char* const pathAttributes[TextureSlots::slotCount] = {"SamplePath", "SamplePath2"};

void report(Oscillator& owner, const String& text, const char* title)
{
    owner.reportError(new Error(String(""), text, String(title)));
}

} // namespace

TextureSlots::~TextureSlots()
{
    releaseAll();
}

// Takes no lock itself, so callers that can race with other users hold sampleLock. The preload
// goes first because it was built over the streamed sample that the reference provides.
void TextureSlots::emptySlot(int slot)
{
    SamplePreload* head = preload[slot];
    preload[slot] = nullptr;
    delete head;
    SampleRef* reference = references[slot];
    references[slot] = nullptr;
    options[slot] = PlaybackOptions{};
    if (reference != nullptr)
    {
        reference->release(sampleStreaming);
        delete reference;
    }
}

// Does not stop voices, so an owner whose voices may still be streaming has to stop them before
// this call.
void TextureSlots::releaseAll()
{
    ScopedCriticalSection guard(sampleLock);
    for (int slot = 0; slot < slotCount; ++slot)
        emptySlot(slot);
}

void TextureSlots::unloadSample(Oscillator& owner, int slot)
{
    // An empty slot returns here, before any voice is stopped, so loading into an empty slot does
    // not cut notes at this step.
    if (slot < 0 || slot >= slotCount || references[slot] == nullptr)
        return;
    ScopedCriticalSection voices(owner.getVoiceLock());
    if (Keygroup* keygroup = owner.getKeygroup())
        keygroup->stopVoices();
    ScopedCriticalSection guard(sampleLock);
    emptySlot(slot);
}

void TextureSlots::loadSample(Oscillator& owner, const Path& path, int slot, unsigned pathId)
{
    if (slot < 0 || slot >= slotCount)
        return;
    // Emptying first means the old sample is gone even when the new path is empty or its file
    // fails to open. The file is then opened without this function holding a lock, and
    // attachSample takes the locks afterwards.
    unloadSample(owner, slot);
    paths[slot] = path;
    owner.notifyParameterChanged(pathId, true);
    if (!paths[slot].isEmpty())
    {
        auto* reference = new SampleRef(paths[slot]);
        try
        {
            if (reference->acquire(sampleStreaming))
                if (auto streamed = reference->getStreamedSample())
                    streamed->setBlockLength(streamBlockFrames);
        }
        catch (const std::exception&)
        {
            // A reader that throws leaves the reference not loaded; the slot reports it below.
        }
        catch (...)
        {
        }
        // Called for a reference that failed to open as well, since the attach step is what
        // reports the failure. From here on attachSample owns the reference.
        attachSample(owner, reference, slot);
    }
    // The keygroup's bus follows the new channel count.
    owner.refreshKeygroupBus();
}

void TextureSlots::attachSample(Oscillator& owner, SampleRef* reference, int slot)
{
    if (slot < 0 || slot >= slotCount)
        return;
    ScopedCriticalSection voices(owner.getVoiceLock());
    if (Keygroup* keygroup = owner.getKeygroup())
        keygroup->stopVoices();
    ScopedCriticalSection guard(sampleLock);
    // The old contents go before the null check, which is what makes a null reference mean "empty
    // this slot".
    emptySlot(slot);
    if (reference == nullptr)
        return;
    const bool loaded = reference->isLoaded();
    if (loaded && reference->getInfo().channels > maxChannels)
    {
        report(owner,
               String("Couldn't load the file '%1': it has %2 channels, at most 12 can be played")
                   .arg(paths[slot])
                   .argInt(static_cast<int>(reference->getInfo().channels)),
               "Sample Not Found");
        // The slot never took this reference, so it is released and deleted here. A 16-channel
        // file, for example, leaves the slot empty while its path stays stored.
        reference->release(sampleStreaming);
        delete reference;
        return;
    }
    // An unreadable file's reference is kept too, so emptySlot frees it later; isLoaded still
    // answers false for the slot.
    references[slot] = reference;
    if (!loaded)
    {
        report(owner, String("Couldn't load the file '%1'").arg(paths[slot]), "Sample Not Found");
        return;
    }
    const PlaybackOptions& own = reference->getInfo().playback;
    options[slot] = own;
    const std::uint32_t frames = reference->getInfo().frames;
    // Start and end are clamped to the file, and an end of 0 means the whole length. With 1000
    // frames, start 1200 becomes 1000; start 500 with end 300 passes this clamp and the next line
    // then raises the end to 500.
    options[slot].start = std::min(options[slot].start, frames);
    options[slot].end = options[slot].end == 0 ? frames : std::min(options[slot].end, frames);
    // Stop is held at least at Start, so no span of the slot wraps.
    options[slot].end = std::max(options[slot].end, options[slot].start);
    if (auto streamed = reference->getStreamedSample())
    {
        try
        {
            auto* head = new SamplePreload(streamed);
            // Stored before load runs so that the handler can find and delete it if load throws.
            // The slot then counts as loaded but has no preload, and makeStream returns null for
            // it.
            preload[slot] = head;
            head->load(PlaybackOptions(0, frames), true);
        }
        catch (const std::exception&)
        {
            delete preload[slot];
            preload[slot] = nullptr;
        }
    }
}

bool TextureSlots::isLoaded(int slot) const noexcept
{
    const SampleRef* reference = references[slot];
    return reference != nullptr && reference->isLoaded();
}

std::uint32_t TextureSlots::channelsOf(int slot) const noexcept
{
    return isLoaded(slot) ? references[slot]->getInfo().channels : 0;
}

float TextureSlots::sampleRateOf(int slot) const noexcept
{
    return isLoaded(slot) ? references[slot]->getInfo().sampleRate : 0.0f;
}

bool TextureSlots::isReady() const noexcept
{
    return isLoaded(0) || isLoaded(1);
}

unsigned TextureSlots::getNumChannels()
{
    ScopedCriticalSection guard(sampleLock);
    return widestLoaded();
}

unsigned TextureSlots::widestLoaded() const noexcept
{
    // Starting from 2 makes a mono sample, or no sample at all, still give two channels; an empty
    // slot counts as 0.
    unsigned channels = 2;
    for (int slot = 0; slot < slotCount; ++slot)
        channels = std::max<unsigned>(channels, channelsOf(slot));
    return channels;
}

SampleStream* TextureSlots::makeStream(int slot, RenderContext& context, const PlaybackOptions* voiceOptions) const
{
    if (preload[slot] == nullptr || !isLoaded(slot))
        return nullptr;
    auto streamed = references[slot]->getStreamedSample();
    ScratchArena* arena = context.getScratchArena();
    if (streamed == nullptr || arena == nullptr)
        return nullptr;
    // The arena supplies raw memory and the stream is constructed in place, so it must end through
    // destroyStream and never through delete.
    void* memory = arena->allocate(sizeof(SampleStream));
    if (memory == nullptr)
        return nullptr;
    const bool wait = context.transport.offline != 0;
    return ::new (memory) SampleStream(arena, streamed, voiceOptions, preload[slot]->getRequests(), false, wait);
}

void TextureSlots::destroyStream(SampleStream*& stream) noexcept
{
    // Runs the destructor only, as the memory belongs to the arena. Clearing the pointer makes a
    // second call harmless.
    if (stream != nullptr)
        stream->~SampleStream();
    stream = nullptr;
}

void TextureSlots::writeXml(Oscillator& owner, tinyxml2::XMLElement& node, XmlSaveContext& context,
                            const unsigned* pathIds)
{
    for (int slot = 0; slot < slotCount; ++slot)
    {
        // A copy, because loadSample below replaces paths[slot] while the original is still needed
        // for the lookup.
        const Path original = paths[slot];
        const std::size_t failedBefore = context.failedCopies.size();
        const Path stored = original.isEmpty() ? original : Element::storeReferencedPath(original, context);
        if (!original.isEmpty())
        {
            auto copied = context.copiedFiles.find(original);
            // A file whose recorded copy is the same path is not reloaded, which spares its voices
            // from being stopped.
            if (copied != context.copiedFiles.end() && !(copied->second == original))
            {
                const Path copy = copied->second;
                // Held across the whole reload so that no voice starts between unloading and
                // attaching. loadSample takes the same lock again inside, so the lock has to be
                // re-entrant.
                ScopedCriticalSection voices(owner.getVoiceLock());
                loadSample(owner, copy, slot, pathIds[slot]);
            }
            else if (context.failedCopies.size() > failedBefore)
                report(owner, String("Couldn't save the file '%1'").arg(*context.failedCopies.rbegin()),
                       "Resource Writing");
        }
        node.SetAttribute(pathAttributes[slot], stored.c_str());
    }
}

void TextureSlots::readXml(Oscillator& owner, const XmlLoadContext& context, const unsigned* pathIds)
{
    for (int slot = 0; slot < slotCount; ++slot)
    {
        // Copied out before the slot's path is cleared; loadSample then stores the resolved path,
        // so the raw one from the file does not stay in the slot.
        const Path stored = paths[slot];
        paths[slot] = Path();
        loadSample(owner, Element::resolveReferencedPath(stored, context), slot, pathIds[slot]);
    }
}

void TextureSlots::restartStream(int slot, RenderContext& context, const PlaybackOptions& voiceSlotOptions,
                                 PlaybackOptions& voiceOptions, SampleStream*& stream) const
{
    if (!hasPreload(slot))
        return;
    // The voice's options are filled in before makeStream, which hands the stream a pointer to
    // them. They have to live as long as the stream does.
    voiceOptions = voiceSlotOptions;
    destroyStream(stream);
    stream = makeStream(slot, context, &voiceOptions);
}

void TextureSlots::updateIncrement(int slot, float rate, double ratio, float pitch,
                                   double& increment) const noexcept
{
    // Written as a negated comparison so that a NaN rate is turned away together with zero and
    // negative ones.
    if (!isLoaded(slot) || !(rate > 0.0f))
        return;
    // With ratio 1, pitch 12, a 48000 Hz slot and a 96000 Hz voice this gives 1 x 2 x 0.5 = 1
    // frame per output frame.
    double next = ratio * std::exp2(static_cast<double>(pitch) / 12.0) *
                  (static_cast<double>(sampleRateOf(slot)) / static_cast<double>(rate));
    // The old sign carries the play direction, so the caller sets it before the first update. An
    // increment of exactly 0 comes out negative.
    if (increment <= 0.0)
        next = -next;
    increment = next;
}

void TextureSlots::mixInto(float* const* source, unsigned sourceChannels, float** outputs, unsigned channels,
                           unsigned frames, std::optional<float> pan, float gain, ScratchArena& arena)
{
    // Bus wants writable channel pointers, hence the cast; this bus is the source side of the mix.
    Bus from(sourceChannels, frames, const_cast<float**>(source));
    from.setSilent(false);
    Bus to(channels, frames, outputs);
    to.setSilent(false);
    BusMix mix;
    // Without a pan the mix's own pan settings stay as they are constructed.
    if (pan)
    {
        mix.panOn = true;
        mix.pan = MixValue::constant(*pan);
    }
    mix.gainOn = true;
    mix.gain = MixValue::constant(gain);
    mix.layoutCorrection = false;
    mixBusInto(mix, from, to, frames, arena);
}

} // namespace zeq
