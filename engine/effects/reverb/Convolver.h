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

class ConvolverRebuildThread;
class SampleRef;
class SamplePrompt;
class XmlLoadContext;
class XmlSaveContext;

// Convolves the bus with an impulse response read from any sample file through the sample pool,
// mixed with the dry signal.
//
// Threads: engines are built off the audio thread, on the thread that loads or edits the sample
// or on the element's one rebuild thread (after a NormalizePower change), under the impulse lock,
// and published atomically; the engine they replace is kept until no render and no voice holds it
// and freed off the audio thread. While a rebuild is pending or running, blocks pass through
// unchanged. The tree lock is never taken while the impulse lock is held.
//
// In a voice: the render clone's prepare (on the audio thread, at note-on) takes the published
// engine and runs a copy of its own in the voice's arena, sharing the engine's transformed
// partitions read only.
class Convolver : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // The gains only: the clone's prepare takes the published engine and runs its own copy.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        // A voice's state made ahead restarts its copy by counters while the engine it reads is
        // still the one published.
        bool restartFrom(const ElementState& prototype) override;

        // Copies the element's impulse description. The caller holds the element's impulse lock.
        void takeImpulse();
        // Builds an engine from the impulse and publishes it. The caller holds the impulse lock.
        void rebuildEngine();
        // The engine in use (null before one is built).
        std::shared_ptr<ConvolutionEngine> currentEngine() const { return engine.load(); }

        float dry = 0.0f;
        float wet = 1.0f;
        std::int32_t impulseRate = 0;
        std::int32_t impulseFrames = 0;
        bool impulsePresent = false;
        std::vector<const float*> impulsePointers;
        std::vector<AlignedVector<float>> wetBuffers;
        std::vector<float*> wetPointers;
        std::atomic<std::shared_ptr<ConvolutionEngine>> engine;
        std::atomic<std::int32_t> preparedLength{0};

        // A render clone's: its arena, the engine its copy reads and the copy, with the wet
        // buffer the copy writes.
        ScratchArena* arena = nullptr;
        std::shared_ptr<ConvolutionEngine> source;
        ArenaUniquePtr<ConvolutionVoice> voice;
        float* voiceWet = nullptr;
        float* const* voicePointers = nullptr;
        std::uint32_t voiceRoom = 0;
    };

    explicit Convolver(const String& name = String(""));
    ~Convolver() override;

    // Registry ids of "Dry", "Wet", "SamplePath" and "NormalizePower".
    static unsigned dryId();
    static unsigned wetId();
    static unsigned samplePathId();
    static unsigned normalizeId();
    // Prepared lengths from here on are built for long responses (no matrix, worker segments).
    static constexpr std::int32_t longResponseFrames = 32768;

    // Stores the path and loads the sample at it, building the engine on the calling thread. An
    // empty path keeps what is held; a path that does not load reports it and keeps the impulse
    // and engine in use.
    void setSamplePath(const String& path);
    String getSamplePath() const;
    // Writes the held sample as a WAV file ("x.aif" becomes "x.wav", "x" becomes "x.wav").
    bool saveSampleTo(const Path& path);

    bool getNormalize() const noexcept { return normalise.load(std::memory_order_acquire); }
    void setNormalize(bool value);
    // A rebuild asked for and not yet handed to the rebuild thread, or one that is running.
    bool isRebuildPending() const noexcept;
    // Rebuilds the rebuild thread has run (tests wait on it).
    std::uint32_t rebuildCount() const noexcept;
    // The held sample (null before a path loaded one); for tests and the sample editor.
    SampleRef* getSampleRef() const noexcept { return sample.load(); }
    bool isMatrix() const noexcept { return matrix; }

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    void prepare() override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    friend class State;
    friend struct ConvolverAccess;

    // Copies the sample's frames into the impulse channels; the impulse lock is held.
    void loadImpulseFromSample();
    // Keeps a replaced engine until neither a render nor a voice holds it; the impulse lock is
    // held.
    void retire(std::shared_ptr<ConvolutionEngine> engine);
    // After a new impulse (message thread): the enclosing keygroup measures its voices again.
    void voiceMemoryChanged();
    void onSampleModified(SampleRef* reference, Sample::SampleModification modification);
    // The audio side of a pending rebuild: hands it to the thread; true when the block must pass.
    bool handOverRebuild();
    // Asks through the save's prompt where a temporary sample goes, and writes it there.
    void saveTemporarySample(SamplePrompt& prompt);
    // Copies or re-saves the sample for a save that processes referenced files.
    void copyReferencedSample(XmlSaveContext& context, const Path& path);
    void releaseHeldSample();

    GuardedPath samplePath;
    std::atomic<bool> normalise{true};
    std::atomic<bool> rebuildPending{false};

    // Guards the impulse channels, the matrix flag and every engine build.
    mutable std::mutex impulseLock;
    std::vector<std::vector<float>> impulseChannels;
    std::vector<const float*> impulsePointers;
    double impulseRate = 0.0;
    bool matrix = false;
    // Replaced under the tree lock; the render reads it only inside the try-locked section.
    std::atomic<SampleRef*> sample{nullptr};
    // Engines replaced while something may still hold them, freed by a later publication or
    // with the element.
    std::vector<std::shared_ptr<ConvolutionEngine>> retired;

    std::array<unsigned, 2> aliases{};
    std::unique_ptr<ConvolverRebuildThread> rebuildThread;
};

} // namespace zeq
