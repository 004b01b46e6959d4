/*
 * Convolves audio with an impulse response taken from a sample file and rebuilds the convolution
 * engine when the sample or a shaping parameter changes. Loading a path acquires the sample and
 * copies its channels into the element; the shared state then prepares the response and swaps in a
 * new engine. Parameter changes request a rebuild, which a later render call hands to the update
 * thread. Render clones build no engine: they run a voice made from the shared engine and compare
 * engine numbers before each block. A replaced engine or sample is freed after the swap and after
 * waitForRender, in that order.
 */
#include "engine/effects/reverb/SampledReverb.h"

#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/reverb/SampledReverbIIUpdateThread.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleRef.h"
#include "engine/samples/SampleWriter.h"
#include "utils/errors/Error.h"
#include "utils/files/ReplacingFile.h"
#include "utils/files/Volume.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = SampledReverbState;
using L = SampledReverb::Local;

// Indexed by Local and filled by registerSampledReverbTable. Read the ids through idOf, which has
// the tables registered first.
std::array<unsigned, SampledReverb::LocalCount> ids{};

ParameterDescription<float> describeFloat(const char* name, const char* display, float def, float lo, float hi,
                                          ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), def, {lo, hi}, unit);
    d.displayName = String(display);
    return d;
}

// Element-level, not modulatable; saved and hidden as given.
template <typename T> void elementLevel(T& d, bool saved, bool hidden)
{
    // Modulable and Computed are cleared while the other bits already in d survive. The saved
    // argument decides its bit either way, but hidden can only add Undocumented.
    std::uint8_t flags = static_cast<std::uint8_t>((d.flags | ElementLevel) & ~(Modulable | Computed));
    flags = saved ? static_cast<std::uint8_t>(flags | Saved) : static_cast<std::uint8_t>(flags & ~Saved);
    if (hidden)
        flags |= Undocumented;
    d.flags = flags;
}

void registerSampledReverbTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[L::Dry] = r.registerFloat(describeFloat("Dry", "Dry", 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids[L::Wet] = r.registerFloat(describeFloat("Wet", "Wet", 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids[L::Time] = r.registerFloat(describeFloat("Time", "Time", 1.0f, 0.1f, 1.0f, NormalizedPercent));
    ids[L::DampingLow] =
        r.registerFloat(describeFloat("DampingLow", "Low Damp", 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids[L::DampingHigh] =
        r.registerFloat(describeFloat("DampingHigh", "High Damp", 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids[L::PreDelay] = r.registerFloat(describeFloat("PreDelay", "Pre Delay", 50.0f, 0.0f, 100.0f, Milliseconds));
    ids[L::Width] = r.registerFloat(describeFloat("Width", "Width", 0.0f, -1.0f, 1.0f, NormalizedPercent));

    ParameterDescription<String> path(String("SamplePath"), String(""), false, true);
    elementLevel(path, true, false);
    ids[L::SamplePath] = r.registerString(path);

    auto partition = [&](L local, const char* name, int def, int lo, int hi)
    {
        ParameterDescription<int> d(String(name), def, ParameterRange<int>{lo, hi}, NoUnit, 0, false, true);
        elementLevel(d, false, true);
        // The parameter is an exponent and the text shows the size: 7 reads as 128 and 15 as
        // 32768. The clamp keeps the shift inside an int, whose largest power of two is 1 << 30.
        d.formatter = [](const ParameterOwner*, int v) { return String("%1").arg(1 << std::clamp(v, 0, 30)); };
        ids[local] = r.registerInt(d);
    };
    // The two ranges meet at 11, so a minimum and a maximum inside them can't cross. The rebuild
    // still lowers the minimum to the maximum before it uses them.
    partition(L::MinPartition, "MinPartition", 7, 6, 11);
    partition(L::MaxPartition, "MaxPartition", 15, 11, 16);
    partition(L::ThreadPartition, "ThreadPartition", 11, 8, 12);

    auto toggle = [&](L local, const char* name, bool def, bool saved, bool hidden)
    {
        ParameterDescription<bool> d(String(name), def, false, true);
        elementLevel(d, saved, hidden);
        ids[local] = r.registerBool(d);
    };
    // The first three switches are not saved. NormalizePower and UseWindowAtOriginalSize are, and
    // readAttributes sets both itself for versions below 1.
    toggle(L::UseThread, "UseThread", true, false, true);
    toggle(L::UseAutoThreadSize, "UseAutoThreadSize", true, false, true);
    toggle(L::OptimizeLength, "OptimizeLength", true, false, true);
    toggle(L::NormalizePower, "NormalizePower", true, true, false);
    toggle(L::UseWindowAtOriginalSize, "UseWindowAtOriginalSize", false, true, true);
}

// Turns a std::exception into null, so callers have one failure to test. A non-null result must go
// back through releaseSample with the same sampleInMemory argument.
SampleRef* tryAcquire(const Path& path)
{
    try
    {
        return acquireSample(path, sampleInMemory);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

bool isInFolder(const Path& path, const Path& folder)
{
    if (folder.isEmpty())
        return false;
    // Both sides are compared in lower case, and the prefix ends in a slash so that the parent
    // "/tmp2" doesn't count as inside "/tmp". The second test below catches a file directly in the
    // folder: "/tmp" has no slash of its own and matches only as "/tmp/".
    String prefix = String(folder).toLowerCase();
    if (!prefix.endsWith(String("/")))
        prefix = prefix + String("/");
    const String parent = String(path.parent()).toLowerCase();
    return parent.startsWith(prefix) || parent + String("/") == prefix;
}

// An output file named like the sample can be made in the folder.
bool canWriteIn(const Path& folder, const Path& fileName)
{
    if (!folder.info().isFolder)
        return false;
    ReplacingFile probe(folder.child(fileName));
    return probe.stream() != nullptr; // not committed: the probe goes, nothing is replaced
}

} // namespace

ZEQ_PARAMETER_TABLE(SampledReverb, &registerSampledReverbTable);

// ----- state -------------------------------------------------------------------------------------------

SampledReverb* State::owner() const noexcept
{
    // The cast is unchecked, so a state must be made with a SampledReverb as its element, as the
    // constructor and clone do.
    return static_cast<SampledReverb*>(element);
}

SampledReverbState::~SampledReverbState()
{
    // The atomic holds a raw owning pointer, so the engine is freed by hand. A state without an
    // engine holds null, which delete accepts.
    delete engine.exchange(nullptr);
}

// Copies the offset, the bypass and the seven parameter values into a new state placed in the
// arena. Engine, work buffers and impulse are left out; prepare gives the copy a voice instead. A
// null from the arena is passed on to the caller.
ElementState* State::clone(ScratchArena& arena) const
{
    auto* copy = new (arena) State(element);
    if (copy != nullptr)
    {
        copy->renderOffset = renderOffset;
        copy->bypass = bypass;
        // A non-null arena marks a render clone: prepare then makes a voice rather than an engine,
        // and restartFrom refuses states without one.
        copy->arena = &arena;
        for (auto [to, from] : {std::pair{&copy->dry, &dry}, {&copy->wet, &wet}, {&copy->time, &time},
                                {&copy->lowDamping, &lowDamping}, {&copy->highDamping, &highDamping},
                                {&copy->preDelay, &preDelay}, {&copy->width, &width}})
            to->store(from->load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return copy;
}

bool State::restartable() const
{
    // An exact type match, because a derived class could hold data that restartFrom doesn't put
    // back.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // A state with its own engine or work buffers is the shared one, and one without an arena is
    // no render clone; neither can be restarted.
    if (engine.load(std::memory_order_acquire) != nullptr || !workBuffers.empty() || arena == nullptr)
        return false;
    // The run reads the engine it was made from, and a state without one is made anew once an
    // engine is in place.
    SampledReverb* reverb = owner();
    const auto* shared = reverb != nullptr ? static_cast<const State*>(reverb->getSharedState()) : nullptr;
    const std::uint64_t current = shared != nullptr && shared != this
                                      ? shared->engineNumber.load(std::memory_order_seq_cst)
                                      : 0;
    // With a voice, its engine must still be the current one; without a voice, there must be no
    // engine at all. A voice of engine 4 fails once the current number is 5, and so does a state
    // without a voice. No voice and number 0 may restart.
    if (current != (voice != nullptr ? voiceEngine : 0))
        return false;
    const auto& from = static_cast<const State&>(prototype);
    // What clone gives a new state: its own base values, the prototype's offset, bypass and values.
    changeCount = 0;
    flags = ModulationConstant;
    renderOffset = from.renderOffset;
    bypass = from.bypass;
    for (auto [to, value] : {std::pair{&dry, &from.dry},
                             {&wet, &from.wet},
                             {&time, &from.time},
                             {&lowDamping, &from.lowDamping},
                             {&highDamping, &from.highDamping},
                             {&preDelay, &from.preDelay},
                             {&width, &from.width}})
        to->store(value->load(std::memory_order_relaxed), std::memory_order_relaxed);
    // The voice keeps its storage and still matches the engine in place, as the number check above
    // has established.
    if (voice != nullptr)
        voice->restart();
    return true;
}

// Gives a render clone its own run over the shared engine, with storage from the arena. The fields
// are cleared first, so each early return leaves no voice; convolve then finds neither voice nor
// engine and leaves the block as it came.
void State::prepareVoice(int blockSize)
{
    voice.reset();
    voiceEngine = 0;
    voicePointers = nullptr;
    voiceRoom = 0;
    SampledReverb* reverb = owner();
    const auto* shared = static_cast<const State*>(reverb->getSharedState());
    const unsigned channels = getBusChannelCount(0);
    if (shared == nullptr || shared == this || channels == 0)
        return;
    // Rebuilds replace and delete engines under the rebuild lock: while it is held here the engine
    // stays. Only tried (this may be the audio thread): a busy lock leaves the voice without a run.
    std::unique_lock<std::mutex> rebuilding(reverb->rebuildLock, std::try_to_lock);
    if (!rebuilding.owns_lock())
        return;
    // Read together under the lock, number and pointer belong to the same engine, since a rebuild
    // changes both while it holds that lock.
    const std::uint64_t number = shared->engineNumber.load(std::memory_order_seq_cst);
    const ConvolutionEngine* source = shared->engine.load(std::memory_order_seq_cst);
    if (source == nullptr || number == 0)
        return;
    const std::size_t lanes = source->getChannels();
    // Room for a whole block or the smallest partition, whichever is larger: exponent 7 gives 128
    // frames for a block of 64, and 512 for a block of 512.
    const std::size_t room = static_cast<std::size_t>(
        std::max(1 << std::clamp(reverb->minPartition.load(std::memory_order_acquire), 0, 30), blockSize));
    auto* pointers = static_cast<float**>(arena->allocate(lanes * sizeof(float*)));
    auto* block = static_cast<float*>(arena->allocate(lanes * room * sizeof(float)));
    if (pointers == nullptr || block == nullptr)
        return;
    voice = ConvolutionVoice::create(*source, *arena);
    if (voice == nullptr)
        return;
    // The lanes share one allocation, each starting room frames after the one before: with room
    // 512, lane 1 begins at float 512.
    for (std::size_t c = 0; c < lanes; ++c)
        pointers[c] = block + c * room;
    voicePointers = pointers;
    voiceRoom = static_cast<std::uint32_t>(room);
    voiceEngine = number;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    SampledReverb* reverb = owner();
    // The prototype holds values only. A render clone is made and prepared where no engine may be
    // built (possibly on the audio thread): it runs a copy of the shared engine in its arena.
    if (reverb == nullptr || reverb->getPrototypeState() == this)
        return;
    if (arena != nullptr)
    {
        prepareVoice(blockSize);
        return;
    }
    // Only the shared state goes on to build an engine.
    if (reverb->getSharedState() != this)
        return;
    // takeImpulse and rebuild take no lock themselves, so it is held across both. The update
    // thread and switchTo can then not change the impulse or engine in between.
    std::lock_guard<std::mutex> guard(reverb->rebuildLock);
    const unsigned channels = getBusChannelCount(0);
    preparedChannels = channels;
    // setImpulse treats an empty impulseChannels as not prepared and drops the impulse, so this
    // resize must come before takeImpulse.
    impulseChannels.resize(channels, nullptr);
    const std::size_t length = static_cast<std::size_t>(
        std::max(1 << std::clamp(reverb->minPartition.load(std::memory_order_acquire), 0, 30), blockSize));
    // The size follows the rule of prepareVoice. It need not track later changes of minPartition,
    // because convolveWith cuts blocks into slices that fit.
    workBuffers.resize(channels);
    workPointers.resize(channels);
    for (unsigned c = 0; c < channels; ++c)
    {
        workBuffers[c].resize(length, 0.0f);
        workPointers[c] = workBuffers[c].data();
    }
    takeImpulse();
    rebuild();
    // Comes after rebuild so that it clears the engine just put in place.
    reset();
}

void State::reset()
{
    SampledReverb* reverb = owner();
    if (reverb == nullptr)
        return;
    // Entered before the engine pointer is read: a rebuild that swaps the engine meanwhile waits
    // for this section before it deletes the old one.
    SampledReverb::RenderSection section(*reverb);
    if (ConvolutionEngine* e = engine.load(std::memory_order_acquire))
        e->reset();
    if (voice != nullptr)
        voice->reset();
}

// Hands the element's impulse to the state as pointers into impulseData, without copying samples.
// Whoever replaces impulseData must call this again before the next rebuild. With no impulse
// loaded, the state keeps what it had.
void State::takeImpulse()
{
    SampledReverb* reverb = owner();
    if (reverb == nullptr || reverb->impulseData.empty())
        return;
    // The rate is rounded to the nearest whole number, so 44099.6 becomes 44100. The frame count
    // is capped at the largest 32-bit signed value before it is narrowed.
    setImpulse(static_cast<std::int32_t>(std::floor(reverb->impulseSampleRate + 0.5)),
               static_cast<std::int32_t>(std::min<std::size_t>(reverb->impulseData.front().size(), 0x7fffffff)),
               reverb->impulsePointers, {0, 1});
}

// All or nothing: a zero rate, a zero length, no pointers or an unprepared state clears the whole
// impulse, so rebuild can't meet a half-set one.
void State::setImpulse(std::int32_t rate, std::int32_t frames, const std::vector<const float*>& pointers,
                       const std::vector<std::uint32_t>& pairs)
{
    if (rate != 0 && frames != 0 && !impulseChannels.empty() && !pointers.empty())
    {
        impulseRate = rate;
        impulseFrames = frames;
        impulseRateSet = impulseFramesSet = true;
        impulseChannels = pointers;
        if (impulseChannels.size() == 1)
            impulseChannels.push_back(impulseChannels.front()); // a mono response serves both of the pair
        channelPairs = pairs;
    }
    else
    {
        impulseRate = impulseFrames = 0;
        impulseRateSet = impulseFramesSet = false;
        impulseChannels.clear();
        channelPairs.clear();
    }
}

// In automatic mode the exponent follows the block size but stays at 11 or 12: a block of 512 has
// log2 9 and gives 11, one of 8192 has 13 and gives 12. The result is then held between the
// partition limits, and the maximum wins if the two conflict.
int SampledReverb::threadExponent(int blockSize, bool automatic, int threadPartition, int minPartition,
                                  int maxPartition) noexcept
{
    int t = threadPartition;
    if (automatic)
        t = std::clamp(static_cast<int>(std::floor(std::log2(static_cast<double>(std::max(blockSize, 1))))), 11, 12);
    return std::min(std::max(t, minPartition), maxPartition);
}

std::uint32_t SampledReverb::preDelayFrames(float sampleRate, float milliseconds) noexcept
{
    // 50 ms at 48000 Hz gives 2400 frames, and a fraction of a frame is cut off. Negative,
    // infinite and NaN results become 0, because converting them to an unsigned integer would be
    // undefined.
    const float frames = sampleRate * (milliseconds * 0.001f);
    return frames > 0.0f && std::isfinite(frames) ? static_cast<std::uint32_t>(frames) : 0u;
}

// Prepares the response from the impulse and the current parameters, builds an engine for it and
// swaps that in. The caller must hold rebuildLock, and must not be inside a RenderSection of its
// own, since waitForRender would then wait for its own exit.
void State::rebuild()
{
    SampledReverb* reverb = owner();
    // Set again only after the new engine has been swapped in.
    preparedLength.store(0, std::memory_order_release);
    const unsigned channels = preparedChannels;
    if (reverb == nullptr || !isPrepared() || !impulseFramesSet || impulseFrames == 0 || impulseChannels.empty() ||
        channels == 0)
        return; // an engine in place stays
    const bool optimise = reverb->optimizeLength.load(std::memory_order_acquire);
    const bool normalise = reverb->normalizePower.load(std::memory_order_acquire);
    const bool window = reverb->useWindowAtOriginalSize.load(std::memory_order_acquire);
    const bool matrix = reverb->trueStereo.load(std::memory_order_acquire);
    const auto n = static_cast<std::uint32_t>(impulseChannels.size());
    const float rate = getSampleRate();

    std::vector<std::vector<float>> prepared;
    prepareImpulseResponse(n, impulseRate, impulseFrames, impulseChannels.data(), prepared,
                           static_cast<std::uint32_t>(rate), channelPairs, time.load(std::memory_order_relaxed),
                           lowDamping.load(std::memory_order_relaxed), highDamping.load(std::memory_order_relaxed),
                           preDelay.load(std::memory_order_relaxed), width.load(std::memory_order_relaxed), optimise,
                           normalise, window, matrix);
    if (prepared.empty() || prepared.front().empty())
        return;
    const auto length = static_cast<std::uint32_t>(prepared.front().size());
    // A true stereo response needs one entry for each input and output pair, so two channels take
    // four; otherwise there is one per channel. The modulo reuses responses when there are too
    // few: six channels over two responses get 0, 1, 0, 1, 0, 1.
    std::vector<const float*> responses(static_cast<std::size_t>(channels) * (matrix ? channels : 1u));
    for (std::size_t k = 0; k < responses.size(); ++k)
        responses[k] = prepared[k % prepared.size()].data();

    int minimum = reverb->minPartition.load(std::memory_order_acquire);
    const int maximum = reverb->maxPartition.load(std::memory_order_acquire);
    minimum = std::min(minimum, maximum);
    const int t = SampledReverb::threadExponent(getBlockSize(), reverb->useAutoThreadSize.load(), reverb->threadPartition.load(),
                                                minimum, maximum);
    // Capped at the response length: a pre-delay of 2400 frames with a response of 2000 gives
    // 2000.
    const std::uint32_t prefix = std::min(SampledReverb::preDelayFrames(rate, preDelay.load(std::memory_order_relaxed)), length);
    std::unique_ptr<ConvolutionEngine> built = ConvolutionEngine::createNew(
        channels, length, responses.data(), minimum, maximum, t, prefix, reverb->useThread.load(), matrix);
    // On failure the number and the engine are still untouched, so the old engine goes on running.
    if (built == nullptr)
        return;
    // One counter serves all elements and starts at 1, which leaves 0 free to mean that there is
    // no engine.
    static std::atomic<std::uint64_t> numbers{1};
    // The number changes before the engine does. A render that starts after this sees the mismatch
    // and keeps its voice away from the old engine; one that started earlier is waited for below.
    engineNumber.store(numbers.fetch_add(1, std::memory_order_relaxed), std::memory_order_seq_cst);
    ConvolutionEngine* old = engine.exchange(built.release(), std::memory_order_seq_cst);
    preparedLength.store(static_cast<std::int32_t>(length), std::memory_order_release);
    reverb->invalidateTail();
    // The render may still be inside the old engine: it goes once that block is done, here.
    if (old != nullptr)
    {
        reverb->waitForRender();
        delete old;
    }
}

// Must be called inside a RenderSection, as process does, which keeps the engine from being
// deleted during the block. Without a usable voice or engine the samples stay as they are.
void State::convolve(unsigned frames, float** x)
{
    SampledReverb* reverb = owner();
    if (reverb == nullptr || x == nullptr)
        return;
    if (voice != nullptr)
    {
        // A voice's run: only while its engine is the one in place (a replaced one may be gone).
        const auto* shared = static_cast<const State*>(reverb->getSharedState());
        if (shared == nullptr || shared->engineNumber.load(std::memory_order_seq_cst) != voiceEngine)
            return;
        convolveWith(*voice, voice->getChannels(), voicePointers, voiceRoom, frames, x);
        return;
    }
    // Loaded once and used for the whole block, so a swap in the middle doesn't mix two engines.
    ConvolutionEngine* e = engine.load(std::memory_order_acquire);
    if (e == nullptr || workBuffers.empty())
        return;
    // The engine may have another channel count than the work buffers, so the smaller one sets the
    // lanes.
    convolveWith(*e, std::min<std::size_t>(e->getChannels(), workPointers.size()), workPointers.data(),
                 workBuffers.front().size(), frames, x);
}

// Runs a voice or an engine over the block and mixes the result into x. Blocks longer than the
// work area are cut: 1000 frames with room 512 run as 512 and then 488. The room must be above 0
// or the loop would not advance; both callers size it from at least one partition.
template <typename Run>
void State::convolveWith(Run& run, std::size_t lanes, float* const* work, std::size_t room, unsigned frames,
                         float** x)
{
    SampledReverb* reverb = owner();
    const std::size_t live = std::min<std::size_t>(lanes, reverb->getChannelCount());
    // A true stereo response has its own paths between the sides, so the fixed crossfeed is used
    // only for an ordinary response on exactly two channels.
    const bool crossfeed = lanes == 2 && live == 2 && !reverb->trueStereo.load(std::memory_order_acquire);
    const bool scaled = !reverb->normalizePower.load(std::memory_order_acquire);
    const float d = dry.load(std::memory_order_relaxed);
    const float g = wet.load(std::memory_order_relaxed);
    for (unsigned done = 0; done < frames;)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(frames - done, room));
        if (crossfeed)
        {
            const float* l = x[0] + done;
            const float* r = x[1] + done;
            float* wl = work[0];
            float* wr = work[1];
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // Each side gets a quarter of the other: inputs 1.0 and 0.5 become 1.125 and 0.75.
                // The sums go to separate buffers, so the dry samples stay intact for the mix.
                wl[i] = l[i] + 0.25f * r[i];
                wr[i] = r[i] + 0.25f * l[i];
            }
        }
        else
            for (std::size_t c = 0; c < lanes; ++c)
            {
                // Lanes without a channel of their own are fed silence; otherwise they would
                // convolve what the previous slice left in the buffer.
                if (c < live)
                    vecCopy(n, x[c] + done, work[c]);
                else
                    std::memset(work[c], 0, n * sizeof(float));
            }
        run.process(work, work, n);
        for (std::size_t c = 0; c < live; ++c)
        {
            float* w = work[c];
            // A response that was not power-normalised is turned down to a tenth before the wet
            // level: with wet at 0.5 its total gain is 0.05.
            if (scaled)
                vecScale(n, w, 0.1f);
            // Dry and wet are scaled separately and summed in place, so the output is d times the
            // input plus g times the convolved signal.
            vecScale(n, x[c] + done, d);
            vecScale(n, w, g);
            vecAdd(n, w, x[c] + done);
        }
        done += n;
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned SampledReverb::idOf(Local local)
{
    registerParameterTables();
    return ids[static_cast<std::size_t>(local)];
}

// Getters and setters as plain static functions that receive the element as a void pointer. The
// member pointer is a template argument, so each parameter gets its own functions. Float values
// live in the state and can differ between render clones, while the partition sizes and switches
// live in the element and are shared.
struct SampledReverbAccess
{
    static SampledReverb& of(void* c) { return *static_cast<SampledReverb*>(c); }

    template <std::atomic<float> State::*Field> static float get(void*, const ElementState& s)
    {
        return (static_cast<const State&>(s).*Field).load(std::memory_order_relaxed);
    }
    template <std::atomic<float> State::*Field, bool Rebuild> static void set(void* c, ElementState& s, float v)
    {
        (static_cast<State&>(s).*Field).store(v, std::memory_order_relaxed);
        // Dry and wet pass false because convolveWith applies them to each block. The other floats
        // shape the response itself, so a new value is heard only after a rebuild.
        if constexpr (Rebuild)
            of(c).requestRebuild();
    }
    template <std::atomic<float> State::*Field, bool Rebuild> static ParameterInfo<float>* bind(SampledReverb& r, L local)
    {
        return new ParameterInfo<float>(r, SampledReverb::idOf(local), ParameterGetter<float>(&r, &get<Field>),
                                        ParameterSetter<float>(&r, &set<Field, Rebuild>));
    }

    template <typename T, std::atomic<T> SampledReverb::*Field> static T getOwn(void* c, const ParameterOwner&)
    {
        return (of(c).*Field).load(std::memory_order_acquire);
    }
    template <typename T, std::atomic<T> SampledReverb::*Field> static void setOwn(void* c, ParameterArg<T> v)
    {
        // The exchange returns the old value, so writing the same value again costs no rebuild.
        if ((of(c).*Field).exchange(v, std::memory_order_acq_rel) != v)
            of(c).requestRebuild();
    }
    template <typename T, std::atomic<T> SampledReverb::*Field>
    static ParameterInfo<T>* bindOwn(SampledReverb& r, L local)
    {
        return new ParameterInfo<T>(r, SampledReverb::idOf(local), ParameterGetter<T>(&r, &getOwn<T, Field>),
                                    ParameterSetter<T>(&r, &setOwn<T, Field>));
    }
};

SampledReverb::SampledReverb(const String& name) : BasicProcessingElement(String("SampledReverb"), name)
{
    setDisplayType(String("Soltane"));
    // One state is the prototype and the other the shared one. State::prepare tells them apart by
    // comparing addresses, and only the shared one gets an engine.
    setStates(new State(this), new State(this));
    using A = SampledReverbAccess;
    std::vector<ParameterInfo<float>*> floats{
        A::bind<&State::dry, false>(*this, L::Dry),
        A::bind<&State::wet, false>(*this, L::Wet),
        A::bind<&State::time, true>(*this, L::Time),
        A::bind<&State::lowDamping, true>(*this, L::DampingLow),
        A::bind<&State::highDamping, true>(*this, L::DampingHigh),
        A::bind<&State::preDelay, true>(*this, L::PreDelay),
        A::bind<&State::width, true>(*this, L::Width),
    };
    std::vector<ParameterInfo<int>*> ints{
        A::bindOwn<int, &SampledReverb::minPartition>(*this, L::MinPartition),
        A::bindOwn<int, &SampledReverb::maxPartition>(*this, L::MaxPartition),
        A::bindOwn<int, &SampledReverb::threadPartition>(*this, L::ThreadPartition),
    };
    std::vector<ParameterInfo<bool>*> bools{
        A::bindOwn<bool, &SampledReverb::useThread>(*this, L::UseThread),
        A::bindOwn<bool, &SampledReverb::useAutoThreadSize>(*this, L::UseAutoThreadSize),
        A::bindOwn<bool, &SampledReverb::optimizeLength>(*this, L::OptimizeLength),
        A::bindOwn<bool, &SampledReverb::normalizePower>(*this, L::NormalizePower),
        A::bindOwn<bool, &SampledReverb::useWindowAtOriginalSize>(*this, L::UseWindowAtOriginalSize),
    };
    std::vector<ParameterInfo<String>*> strings{samplePath.bind(*this, idOf(L::SamplePath))};
    registerParameters(String("SampledReverb"), &floats, &bools, &ints, &strings);
    // Created last, because its job works on the states and parameters set up above.
    updateThread = std::make_unique<SampledReverbIIUpdateThread>(
        sharedStateRebuild<State, &State::rebuild>(*this, rebuildLock));
}

SampledReverb::~SampledReverb()
{
    emitDestroyed();
    // The job uses the shared state and the impulse data, so the thread must be gone before those
    // members are destroyed.
    updateThread.reset(); // waits for a rebuild that is running
    if (SampleRef* held = sample.exchange(nullptr))
    {
        // The sample can outlive this element if others hold it, so the slot is disconnected
        // before the reference is given back.
        held->sampleModified.disconnect(this, &SampledReverb::onSampleModified);
        releaseSample(held, sampleInMemory);
    }
}

// Returns once as many render sections have been left as had been entered at the call: with 10
// entries and 9 exits it sleeps in steps of 50 microseconds until the tenth exit. Callers must
// publish the replacement pointer first, so that sections entered later no longer find the old
// object.
void SampledReverb::waitForRender() const noexcept
{
    const std::uint64_t entered = renderEntries.load(std::memory_order_seq_cst);
    while (renderExits.load(std::memory_order_seq_cst) < entered)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

String SampledReverb::getSamplePath() const
{
    return samplePath.get();
}

bool SampledReverb::isRebuildPending() const noexcept
{
    // A request counts both while it waits for a render call and while the thread works on it.
    return rebuildRequest.load(std::memory_order_acquire) || updateThread->isRunning();
}

unsigned SampledReverb::backgroundRebuildCount() const noexcept
{
    return updateThread->jobCount();
}

// A sample that was acquired but has no audio in memory is released at once and reported as null.
// A non-null result carries one reference, which switchTo takes over.
SampleRef* SampledReverb::acquireLoaded(const Path& path)
{
    SampleRef* next = tryAcquire(path);
    if (next != nullptr && (!next->isLoaded() || next->getMemorySample() == nullptr))
    {
        releaseSample(next, sampleInMemory);
        next = nullptr;
    }
    return next;
}

void SampledReverb::switchTo(SampleRef* next)
{
    SampleRef* old = nullptr;
    {
        // Waits for a rebuild that is running; the impulse is ours from here on.
        std::lock_guard<std::mutex> guard(rebuildLock);
        old = sample.load(std::memory_order_acquire);
        // If the same sample was acquired again, its connection stays. The impulse is still
        // extracted anew, and the extra reference is released below, so the count stays balanced.
        if (old != next)
        {
            if (old != nullptr)
                old->sampleModified.disconnect(this, &SampledReverb::onSampleModified);
            next->sampleModified.connect(this, &SampledReverb::onSampleModified);
        }
        sample.store(next, std::memory_order_seq_cst);
        extractImpulse();
        if (auto* s = static_cast<State*>(getSharedState()))
            s->rebuild();
    }
    if (old != nullptr)
    {
        // The render may still hold the old sample's read lock.
        waitForRender();
        releaseSample(old, sampleInMemory);
    }
}

void SampledReverb::loadImpulse(const String& path)
{
    // The path is stored before loading is tried, so a missing file keeps its path in the element
    // while the previous sample goes on sounding.
    samplePath.set(Path(path));
    notifyParameterChanged(idOf(L::SamplePath), true);
    if (path.isEmpty())
        return; // the held sample and the convolution stay
    SampleRef* next = acquireLoaded(Path(path));
    if (next == nullptr)
    {
        reportError(new Error(String(""), String("Unable to load the convolution reverb data from'%1'").arg(path),
                              String("Sample Not Found")));
        return;
    }
    switchTo(next);
}

// The quiet counterpart of loadImpulse: it leaves the SamplePath parameter alone and reports no
// error, and the caller learns the outcome from the result.
bool SampledReverb::tryLoadImpulse(const String& path)
{
    if (path.isEmpty())
        return false;
    SampleRef* next = acquireLoaded(Path(path));
    if (next == nullptr)
        return false;
    switchTo(next);
    return true;
}

// The caller must hold rebuildLock. The copy goes into a local first, so a failure leaves the
// current impulse whole.
void SampledReverb::extractImpulse()
{
    ImpulseChannels loaded;
    if (!copyImpulseChannels(sample.load(std::memory_order_acquire), loaded))
        return;
    trueStereo.store(loaded.stereoPairs, std::memory_order_release);
    impulseSampleRate = loaded.sampleRate;
    // Swapping vectors moves no samples, so the pointers still match their channels. The old
    // channels live on in the local until the function ends, after takeImpulse has replaced the
    // state's pointers to them.
    impulseData.swap(loaded.channels);
    impulsePointers.swap(loaded.pointers);
    if (auto* s = static_cast<State*>(getSharedState()); s != nullptr && isPrepared())
    {
        s->takeImpulse();
        invalidateTail();
    }
}

void SampledReverb::onSampleModified(SampleRef* reference, Sample::SampleModification)
{
    std::lock_guard<std::mutex> guard(rebuildLock);
    // The sample may have been replaced while this call waited for the lock; news of the old one
    // is then ignored.
    if (reference != sample.load(std::memory_order_acquire))
        return;
    extractImpulse();
    if (auto* s = static_cast<State*>(getSharedState()))
        s->rebuild();
}

// A known audio extension is replaced in any letter case and other endings are kept: "hall.AIFF"
// becomes "hall.wav", while "hall.v2" becomes "hall.v2.wav".
Path SampledReverb::wavPathFor(const Path& path)
{
    String extension = path.extension();
    bool known = false;
    if (!extension.isEmpty())
    {
        extension = String(extension.c_str() + 1).toLowerCase();
        for (const char* name : {"wav", "wave", "aiff", "aif", "snd", "sd2"})
            known = known || extension == name;
    }
    return known ? Path(path.removeExtension() + String(".wav")) : Path(path + String(".wav"));
}

// Writes the sample at the stored SamplePath as a WAV file. The path argument is also a result: it
// is changed to the ".wav" name before writing starts, so callers must use it afterwards, both to
// load the file and to report a failure.
bool SampledReverb::saveImpulse(Path& path)
{
    const Path own(getSamplePath());
    if (own.isEmpty() || path.isEmpty())
        return false;
    SampleRef* use = tryAcquire(own);
    if (use == nullptr)
        return false;
    bool ok = false;
    if (MemorySample* memory = use->getMemorySample(); memory != nullptr && use->isLoaded())
    {
        path = wavPathFor(path);
        // Written beside the target and moved over it only when complete: a failed write keeps
        // the file that was there (which may be the very file this sample was read from).
        ReplacingFile file(path);
        if (file.stream() != nullptr)
        {
            std::unique_ptr<SampleWriter> writer(SampleWriter::create(file.stream(), 0, sampleFileWav));
            if (writer != nullptr)
            {
                ok = writer->writeSample(*memory);
                // close stands first in the condition so that it runs even after a failed write.
                // The writer is then destroyed before the commit, and only a complete file
                // replaces the target.
                ok = writer->close() && ok;
                writer.reset();
                ok = ok && file.commit();
            }
        }
    }
    releaseSample(use, sampleInMemory);
    return ok;
}

bool SampledReverb::saveImpulseInPlace()
{
    // A copy of the path is passed, so a change of its ending to ".wav" doesn't reach the
    // SamplePath parameter.
    Path own(getSamplePath());
    return saveImpulse(own);
}

// ----- XML ---------------------------------------------------------------------------------------------

void SampledReverb::reportWriteFailure(const Path& path)
{
    reportError(new Error(String(""), String("Couldn't save the file '%1'").arg(path), String("Resource Writing")));
}

void SampledReverb::collectImpulse(XmlSaveContext& context, const Path& path)
{
    Volume* volume = Path(path.toHostPath()).volume();
    SampleRef* held = sample.load(std::memory_order_acquire);
    const bool edited = held != nullptr && SampleEditor::instance().isModified(held);
    // A sample is written if it has no volume or lies on a host drive. On another volume it is
    // written only if it was edited and capabilityB is 0; otherwise the document keeps pointing at
    // it there.
    const bool write = volume == nullptr || volume->kind == VolumeKind::HostDrive ||
                       (edited && volume->capabilityB == 0);
    if (!write)
        return;
    if (context.targetFolder.isEmpty())
    {
        // Over the element's own file (now as ".wav"), which is how an edited impulse is kept.
        Path target = path;
        if (saveImpulse(target))
            samplePath.set(target);
        else
            reportWriteFailure(target);
        return;
    }
    Path target = context.targetFolder.child(path.fileName());
    // Both paths are compared in their ".wav" form, since that is the name a save would produce.
    // An edited sample goes on to the check for an existing file.
    if (wavPathFor(target) == wavPathFor(path) && !edited)
        return; // already where the document goes
    // Collecting never overwrites a file of the target folder.
    if (wavPathFor(target).info().exists)
    {
        reportWriteFailure(wavPathFor(target));
        return;
    }
    if (saveImpulse(target))
    {
        // The file is written before the lock is taken, so only the switch to the new sample runs
        // under it.
        ScopedCriticalSection lock(getLock());
        loadImpulse(target);
    }
    else
        reportWriteFailure(target);
}

void SampledReverb::offerTemporarySample(SamplePrompt& prompt)
{
    const Path path(getSamplePath());
    SampleRef* held = sample.load(std::memory_order_acquire);
    if (held == nullptr || !held->isLoaded())
        return;
    Path target = askTemporarySampleTarget(prompt, path,
                                           [&path](const Path& folder) { return canWriteIn(folder, path.fileName()); });
    // An empty target means that no place was chosen, and the sample stays where it is.
    if (target.isEmpty())
        return;
    if (!saveImpulse(target))
    {
        reportWriteFailure(target);
        return;
    }
    ScopedCriticalSection lock(getLock());
    loadImpulse(target);
}

void SampledReverb::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // The base class appends this element's node first. The steps below may change the sample's
    // path, so the SamplePath attribute is set on that node at the end.
    BasicProcessingElement::writeXml(parent, context);
    tinyxml2::XMLElement* node = parent.LastChildElement();
    Path path(getSamplePath());

    // Collecting files and asking the user exclude each other: a save that processes referenced
    // files doesn't prompt here.
    if (context.processReferencedFiles)
    {
        if (!path.isEmpty())
            collectImpulse(context, path);
    }
    else if (SampleRef* held = sample.load(std::memory_order_acquire); held != nullptr && context.prompt != nullptr)
    {
        // Only a save that brings a prompt may ask; a host's state save brings none.
        String saved;
        if (askToSaveEdits(*context.prompt, held, saved))
        {
            if (!saved.isEmpty())
            {
                ScopedCriticalSection lock(getLock());
                loadImpulse(saved);
            }
        }
        else if (isInFolder(path, Path::tempFolder()))
            offerTemporarySample(*context.prompt);
    }

    // The path is read again here because collecting or a prompt may have loaded another file
    // since the copy above was taken.
    const Path stored = Element::noteReferencedPath(Path(getSamplePath()), context);
    if (node == nullptr)
        return;
    node->SetAttribute("SamplePath", stored.c_str());
}

bool SampledReverb::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool result = BasicProcessingElement::readXml(node, context, version);
    // The base call has already read the parameter. An empty or absolute path is used as it
    // stands, and a relative one is resolved through the load context first.
    const Path stored(getSamplePath());
    if (stored.isEmpty() || stored.isAbsolute())
        loadImpulse(stored);
    else
        loadImpulse(Element::resolveReferencedPath(stored, context));
    return result;
}

void SampledReverb::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    // Set after the base call so that it wins. readAttributes uses this number to tell current
    // documents from those below version 1.
    version = 1;
}

bool SampledReverb::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        // Old documents hold percentages: 35 becomes 0.35. A missing attribute means full dry and
        // no wet, not the registered default of 0.5 for each.
        const std::optional<float> dry = parseXmlFloat(node.Attribute("SampledReverbDry"));
        setFloatParameter(idOf(L::Dry), dry ? *dry / 100.0f : 1.0f);
        const std::optional<float> wet = parseXmlFloat(node.Attribute("SampledReverbWet"));
        setFloatParameter(idOf(L::Wet), wet ? *wet / 100.0f : 0.0f);
        readLegacyFloat(*this, node, "SampledReverbTime", idOf(L::Time));
        readLegacyFloat(*this, node, "SampledReverbLFDamping", idOf(L::DampingLow));
        readLegacyFloat(*this, node, "SampledReverbHFDamping", idOf(L::DampingHigh));
        readLegacyFloat(*this, node, "SampledReverbPreDelay", idOf(L::PreDelay));
        readLegacyFloat(*this, node, "SampledReverbWidth", idOf(L::Width));
        samplePath.update(
            [](Path& path)
            {
                // An old absolute path names a volume.
                if (path.startsWith(String("/")) && !path.info().exists)
                    path = Path(String("$") + String(path.c_str() + 1));
            });
    }
    // Also true for version -1, so the oldest documents get these two settings as well. They run
    // after the base class has read its attributes and override them.
    if (version < 1)
    {
        setBoolParameter(idOf(L::UseWindowAtOriginalSize), true);
        setBoolParameter(idOf(L::NormalizePower), false);
    }
    return true;
}

unsigned SampledReverb::toParameterId(unsigned index) const
{
    // The position in this list, not the value of Local, decides which parameter a generic index
    // reaches, so reordering it would change what existing indices mean.
    static const std::array<Local, 7> order{L::PreDelay, L::Time, L::DampingLow, L::DampingHigh,
                                            L::Width,    L::Wet,  L::Dry};
    return mapGenericAlias(index, order.size(), [](std::size_t k) { return idOf(order[k]); });
}

// ----- render ------------------------------------------------------------------------------------------

void SampledReverb::prepare()
{
    BasicProcessingElement::prepare();
    // State::prepare builds from the current parameters, so a request raised earlier has nothing
    // left to do.
    rebuildRequest.store(false, std::memory_order_release);
}

std::int32_t SampledReverb::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    // The tail is the length of the prepared response in frames, and 0 until one has been built.
    return s != nullptr ? s->getPreparedLength() : 0;
}

void SampledReverb::startUpdate() noexcept
{
    // Cleared before the thread starts: a parameter changed during the rebuild raises the flag
    // again and a later block starts another run. Clearing it afterwards could lose that change.
    rebuildRequest.store(false, std::memory_order_release);
    updateThread->start();
}

void SampledReverb::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    // Entered before the sample or engine pointer is read, because waitForRender only covers
    // renders that were counted by then.
    RenderSection section(*this);
    if (updateThread->isRunning())
        return; // the block passes unchanged until the new engine is in place
    SampleRef* held = sample.load(std::memory_order_seq_cst);
    if (held == nullptr || channels == nullptr || frames == 0)
        return;
    // Holds the sample's read lock for the rest of the call. If it can't be entered, the block
    // passes unchanged and a pending request waits for a later one.
    ScopedSampleRead read(held->sampleLock);
    if (!read.isEntered())
        return;
    // This block only starts the rebuild and passes dry; convolution resumes once the thread has
    // finished.
    if (rebuildRequest.load(std::memory_order_acquire))
    {
        startUpdate();
        return;
    }
    static_cast<State&>(state).convolve(frames, channels);
}

// Serves rebuild requests while the input is silent, so that a parameter changed during a pause
// doesn't wait for the next sound. No audio is touched.
void SampledReverb::processSilent(RenderContext&, ProcessingElementState&, unsigned)
{
    RenderSection section(*this);
    if (updateThread->isRunning() || !rebuildRequest.load(std::memory_order_acquire))
        return;
    SampleRef* held = sample.load(std::memory_order_seq_cst);
    if (held == nullptr)
        return;
    ScopedSampleRead read(held->sampleLock);
    if (read.isEntered())
        startUpdate();
}

} // namespace zeq
