#pragma once

#include "engine/dsp/fft/ConvolutionEngine.h"
#include "engine/dsp/fft/ConvolutionVoice.h"
#include "engine/effects/reverb/ImpulseElementParts.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/samples/Sample.h"
#include "utils/files/Path.h"
#include "utils/vector/AlignedVector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class SampledReverb;
class SampledReverbIIUpdateThread;
class SamplePrompt;
class SampleRef;
class XmlLoadContext;
class XmlSaveContext;

// Render state of the sampled reverb: the seven gains and shapes, the description of the
// element's impulse, the work buffers and the convolution engine built from them.
//
// The engine pointer is published by an atomic swap; the engine it replaces is deleted by the
// thread that built the new one once the render has left it (SampledReverb::waitForRender).
// A render clone (a voice's) runs a copy of that engine in its arena, reading its partitions,
// and passes its blocks unchanged once the engine it was made from is replaced.
class SampledReverbState : public ProcessingElementState
{
public:
    explicit SampledReverbState(Element* owner) noexcept : ProcessingElementState(owner) {}
    ~SampledReverbState() override;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    // The seven values only: no impulse, no engine, prepared length 0. Its prepare gives it a run of
    // its own over the shared state's engine, in the arena.
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // A render clone's values taken again and its run restarted by counters, while the engine it
    // reads is still the one in place; a state with an engine (the shared one) does not restart.
    bool restartFrom(const ElementState& prototype) override;

    // Hands the element's impulse data to the state. The caller holds the element's rebuild lock.
    void takeImpulse();
    void setImpulse(std::int32_t rate, std::int32_t frames, const std::vector<const float*>& pointers,
                    const std::vector<std::uint32_t>& pairs);
    // Prepares the response and puts a new engine in place. The caller holds the rebuild lock.
    void rebuild();
    // The per-block processing on the audio thread.
    void convolve(unsigned frames, float** channels);

    ConvolutionEngine* getEngine() const noexcept { return engine.load(std::memory_order_acquire); }
    // A render clone's run over the shared engine (null without one).
    const ConvolutionVoice* getVoice() const noexcept { return voice.get(); }
    std::int32_t getPreparedLength() const noexcept { return preparedLength.load(std::memory_order_acquire); }

    // Written from any thread that applies parameter values, read by the rebuilds and the render.
    std::atomic<float> dry{0.5f};
    std::atomic<float> wet{0.5f};
    std::atomic<float> time{1.0f};
    std::atomic<float> lowDamping{0.0f};
    std::atomic<float> highDamping{0.0f};
    std::atomic<float> preDelay{50.0f};
    std::atomic<float> width{0.0f};

    // The rest is touched only under the rebuild lock (or by prepare, while no render runs).
    std::int32_t impulseRate = 0;
    bool impulseRateSet = false;
    std::int32_t impulseFrames = 0;
    bool impulseFramesSet = false;
    std::vector<const float*> impulseChannels; // borrowed from the element
    // The bus width of the last prepare, for the rebuild thread (under the rebuild lock): the bus
    // itself is the editing thread's, which may be taking it away meanwhile.
    unsigned preparedChannels = 0;
    std::vector<std::uint32_t> channelPairs;
    std::vector<AlignedVector<float>> workBuffers;
    std::vector<float*> workPointers;

private:
    SampledReverb* owner() const noexcept;

    // A render clone's run over the shared engine and the work buffers it convolves in its arena.
    void prepareVoice(int blockSize);
    template <typename Run> void convolveWith(Run& run, std::size_t channels, float* const* work, std::size_t room,
                                              unsigned frames, float** x);

    std::atomic<ConvolutionEngine*> engine{nullptr}; // owned
    std::atomic<std::int32_t> preparedLength{0};
    // A number no other engine had, set before each engine is put in place: a run made from an
    // engine reads it only while the number is still its own.
    std::atomic<std::uint64_t> engineNumber{0};
    ScratchArena* arena = nullptr;
    ArenaUniquePtr<ConvolutionVoice> voice;
    std::uint64_t voiceEngine = 0;
    float* const* voicePointers = nullptr;
    std::uint32_t voiceRoom = 0;
};

// The convolution reverb: convolves the bus with an impulse response read from a sample file,
// shaped (length, fade, damping, width, pre-delay, normalisation), mixed with the dry signal.
//
// Threads. The audio thread never builds, frees or waits: it reads the held sample and the engine
// through atomic pointers inside a counted render section, only try-enters the sample's read lock,
// and after a parameter change wakes the one update thread, letting blocks pass unchanged until
// the rebuild is done. Every rebuild (update thread, prepare, load, sample edit) runs under the
// rebuild lock, publishes its engine by an atomic swap and deletes the old one on its own thread
// once the render section that may have read it has ended. The element renders on one audio
// thread at a time.
class SampledReverb : public BasicProcessingElement
{
public:
    explicit SampledReverb(const String& name = String(""));
    ~SampledReverb() override;

    // Registry ids of the parameters by name, in registration order.
    enum Local
    {
        Dry,
        Wet,
        Time,
        DampingLow,
        DampingHigh,
        PreDelay,
        Width,
        SamplePath,
        MinPartition,
        MaxPartition,
        ThreadPartition,
        UseThread,
        UseAutoThreadSize,
        OptimizeLength,
        NormalizePower,
        UseWindowAtOriginalSize,
        LocalCount
    };
    static unsigned idOf(Local local);

    // Makes the path the impulse-response file. The new sample is acquired first: a path that
    // does not load reports "Sample Not Found" and keeps the impulse and engine in use.
    void loadImpulse(const String& path);
    // Steps 4 and 5 of loadImpulse without a report; whether the sample at the path is loaded.
    bool tryLoadImpulse(const String& path);
    // Writes the held sample as WAV to path (".aif" and the like become ".wav", another extension
    // gets ".wav" appended; path is updated to that), through a temporary file beside it that
    // replaces the target only once complete. False when nothing was written.
    bool saveImpulse(Path& path);
    // saveImpulse on the element's own path.
    bool saveImpulseInPlace();

    String getSamplePath() const;
    SampleRef* getSampleRef() const noexcept { return sample.load(std::memory_order_acquire); }
    bool isTrueStereo() const noexcept { return trueStereo.load(std::memory_order_acquire); }
    bool isRebuildRequested() const noexcept { return rebuildRequest.load(std::memory_order_acquire); }
    // A requested rebuild not yet done, or one running.
    bool isRebuildPending() const noexcept;
    // Background rebuilds that have run (tests wait on them).
    unsigned backgroundRebuildCount() const noexcept;
    SampledReverbState& currentState() const noexcept
    {
        return *static_cast<SampledReverbState*>(getProcessingSharedState());
    }

    // The thread exponent of the engine: the block size's (11 or 12) or "ThreadPartition", kept
    // between the smallest and the largest partition exponents (the largest wins).
    static int threadExponent(int blockSize, bool automatic, int threadPartition, int minPartition,
                              int maxPartition) noexcept;
    // Pre-delay frames of the engine: truncated, in single precision.
    static std::uint32_t preDelayFrames(float sampleRate, float milliseconds) noexcept;
    // The ".wav" name a saved copy of path gets.
    static Path wavPathFor(const Path& path);

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    unsigned toParameterId(unsigned index) const override;
    void prepare() override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    friend class SampledReverbState;
    friend struct SampledReverbAccess;

    // Counts the render in and out; waitForRender waits for every render section that began
    // before it was called.
    class RenderSection
    {
    public:
        explicit RenderSection(SampledReverb& r) noexcept : owner(r)
        {
            owner.renderEntries.fetch_add(1, std::memory_order_seq_cst);
        }
        ~RenderSection() { owner.renderExits.fetch_add(1, std::memory_order_seq_cst); }
        RenderSection(const RenderSection&) = delete;
        RenderSection& operator=(const RenderSection&) = delete;

    private:
        SampledReverb& owner;
    };
    void waitForRender() const noexcept;

    // Acquires the sample at the path; null unless it loaded (the use is then given back).
    static SampleRef* acquireLoaded(const Path& path);
    // Makes next the held sample and rebuilds from it; gives the old one back.
    void switchTo(SampleRef* next);
    void extractImpulse();
    void onSampleModified(SampleRef* reference, Sample::SampleModification modification);
    void requestRebuild() noexcept { rebuildRequest.store(true, std::memory_order_release); }
    void startUpdate() noexcept;
    // The impulse file of a save that collects referenced files.
    void collectImpulse(XmlSaveContext& context, const Path& path);
    void offerTemporarySample(SamplePrompt& prompt);
    void reportWriteFailure(const Path& path);

    GuardedPath samplePath;
    std::atomic<bool> rebuildRequest{false};
    std::atomic<bool> trueStereo{false};

    std::atomic<int> minPartition{7};
    std::atomic<int> maxPartition{15};
    std::atomic<int> threadPartition{11};
    std::atomic<bool> useThread{true};
    std::atomic<bool> useAutoThreadSize{true};
    std::atomic<bool> optimizeLength{true};
    std::atomic<bool> normalizePower{true};
    std::atomic<bool> useWindowAtOriginalSize{false};

    // Guards the impulse data and every engine build; never taken on the audio thread.
    mutable std::mutex rebuildLock;
    std::vector<std::vector<float>> impulseData;
    std::vector<const float*> impulsePointers;
    double impulseSampleRate = 0.0;

    std::atomic<SampleRef*> sample{nullptr};
    std::atomic<std::uint64_t> renderEntries{0};
    std::atomic<std::uint64_t> renderExits{0};

    std::unique_ptr<SampledReverbIIUpdateThread> updateThread;
};

} // namespace zeq
