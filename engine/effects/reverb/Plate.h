#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/reverb/HermiteSpline.h"
#include "engine/effects/reverb/PlateModel.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/monitoring/SignalMonitoringLink.h"
#include "utils/platform/Random.h"
#include "utils/render/StateVector.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zeq
{

class IModalBank;
class ModalBank;
class ModalBankMultiCore;

// A physically modelled plate reverb: the modes of a simply supported rectangular plate, each a
// decaying complex resonator in a multi-core modal bank, with pre-delay, drive, low cut, width
// and mix around them. Geometry changes are recomputed by a worker thread of the state; damping
// and equalisation changes are applied on the audio thread.
//
// A render clone (a voice's) renders alone: its lines, filters and a single-core bank are its own,
// in its arena, with a copy of the shared state's mode list, taken and applied when it is prepared
// (ahead of the note, off the audio thread) or else at its first block. Only the shared state
// recomputes and takes over lists; the clone has no worker.
class Plate : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        using ModeParams = PlateMode;
        class ModeThread;

        explicit State(Element* owner);
        // Copies the values and shares the lines, the bank, the list and the worker.
        State(const State& other);
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // Copies the values; the clone shares nothing (see the class).
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        // A render clone only: the values again and its lines, filters and bank as its prepare
        // leaves them, in the room it took (the lines by their written marks).
        bool restartFrom(const ElementState& prototype) override;

        // The mode model.
        std::shared_ptr<PlateModeList> computeModes();
        void updateDamping();
        void applyModes();
        void modulateModes(std::uint32_t elapsedFrames);
        float dampingRate(float f, float lx, float ly) const;

        void processBlock(RenderContext& context, unsigned frames, float** channels, unsigned busChannels);
        void updateLowCut();
        void applyDrive(float* const* buffers, unsigned frames);

        // Input and output positions the model uses: at most two, 0 while unprepared.
        unsigned modelChannels() const;
        bool hasWorker() const noexcept { return worker != nullptr; }
        std::size_t getModeCount() const noexcept;
        // The list the state computed or took over (none in a render clone).
        const PlateModeList* getModes() const noexcept { return modes.get(); }
        ModalBankMultiCore* getBank() const noexcept { return bank.get(); }
        // The bank and the modes the state renders with: a render clone's own, else the above.
        IModalBank* renderBank() const noexcept;
        std::span<PlateMode> modeList() noexcept;
        // A render clone's copy of the modes, once its first block took it.
        const StateVector<PlateMode>& getOwnModes() const noexcept { return voiceModes; }
        // Whether a render clone's modes, splines and bank hold what its first block's work leaves
        // (made ahead off the audio thread, or by that block), so that a restart from the same
        // values and the same shared list keeps them.
        bool hasSettledModes() const noexcept { return settledGeneration != 0; }
        // Recomputations handed to the worker and lists taken over since construction.
        std::uint64_t getRequestCount() const noexcept { return requests; }
        std::uint64_t getTakeOverCount() const noexcept { return takeOvers; }

        StateVector<std::shared_ptr<DelayLine>> preDelays;
        StateVector<SmoothedBiquad> lowCuts;
        StateVector<OnePoleSection> preEmphasis;
        StateVector<OnePoleSection> deEmphasis;
        std::shared_ptr<ModalBankMultiCore> bank;
        std::shared_ptr<PlateModeList> modes;
        // Written by the worker under its mutex, read by the audio thread without locking.
        std::atomic<bool> recomputeDone{false};
        std::atomic<bool> recomputePending{false};
        std::shared_ptr<ModeThread> worker;
        // A number no other list had, taken each time this state's list is replaced or written;
        // 0 while it is being written (a reader off the audio thread drops what it copied then).
        std::atomic<std::uint64_t> listGeneration{0};

        Relaxed<float> Area{2.0f};
        Relaxed<float> AspectRatio{2.0f};
        Relaxed<float> Tension{0.0f};
        Relaxed<float> Gain{0.0f};
        Relaxed<float> StereoWidth{1.0f};
        Relaxed<float> Mix{0.3f};
        Relaxed<float> Fmin{0.0f};
        Relaxed<float> Fmax{20000.0f};
        Relaxed<float> LeftMicrophoneX{0.1f}, LeftMicrophoneY{0.55f};
        Relaxed<float> RightMicrophoneX{0.84f}, RightMicrophoneY{0.57f};
        Relaxed<float> LeftInputX{0.41f}, LeftInputY{0.615f};
        Relaxed<float> RightInputX{0.55f}, RightInputY{0.615f};
        Relaxed<float> ViscousDamp{1.0f};
        Relaxed<float> ThermalFreqMult{1.0f};
        Relaxed<float> ThermalDampMult{1.0f};
        Relaxed<float> PorousDamp{1.0f};
        Relaxed<float> Decay{2.0f};
        Relaxed<float> PorousFreq{1000.0f};
        Relaxed<float> RadiationDamp{1.0f};
        Relaxed<float> RadiationMult{1.0f};
        Relaxed<float> RadiationFreqMult{1.0f};
        Relaxed<float> BandDamp{1.0f};
        std::array<Relaxed<float>, 12> BandDecay;
        std::array<Relaxed<float>, 12> BandGain;
        HermiteSpline bandDecaySpline{12, true};
        HermiteSpline bandGainSpline{12, true};
        Relaxed<float> PreDelay{0.0f};
        Relaxed<float> Anisotropy{0.2f};
        Relaxed<float> Modulation{0.0f};
        Relaxed<float> ModesCutoff{18000.0f};
        Relaxed<float> ModeTruncationThreshold{-60.0f};
        Relaxed<std::int32_t> Quality{2};
        Relaxed<float> Drive{0.0f};
        Relaxed<float> LowCutGain{0.0f};
        Relaxed<float> LowCutFreq{100.0f};
        Relaxed<std::int32_t> Material{0};
        Relaxed<bool> EnablePorousDamp{true}, EnableViscousDamp{true}, EnableRadiationDamp{true}, EnableBandDamp{true};
        Relaxed<bool> EnableEQ{true}, EnableLowcut{true}, EnableDecayCompensation{true};
        Relaxed<bool> EnableSpatialAA{false};
        bool geometryDirty = true;
        bool dampingDirty = true;
        bool coefficientsDirty = true;
        bool eqDirty = true;
        std::int32_t holdOff = 0;
        Relaxed<bool> GeometryLock{false};
        std::uint32_t modulationCounter = 0;
        // The audio thread's own draws for the modulation steps.
        Rand15 modulationDraws;

    private:
        friend class ModeThread;
        State(const State& other, ScratchArena* arena);
        bool isOwnerPrototype() const;
        void prepareClone(std::uint32_t block);
        std::uint64_t copySharedModes();
        void settleModes(bool madeAhead);
        bool settleEq();
        void settleDamping();
        void beginListWrite() noexcept;
        void endListWrite() noexcept;
        void requestRecompute();
        void takeOver(std::shared_ptr<PlateModeList> list);
        void startWorker();

        // The worker's finished list until the audio thread takes it over, and the replaced list
        // the worker releases on its next wake (no large free on the audio thread).
        std::shared_ptr<PlateModeList> incoming;
        std::shared_ptr<PlateModeList> retired;
        unsigned inputs = 0;  // model channels at the last prepare
        unsigned outputs = 0;
        std::uint64_t requests = 0;
        std::uint64_t takeOvers = 0;
        // A render clone's: its arena, its bank, its copy of the modes and whether it took them.
        ScratchArena* arena = nullptr;
        float cloneRate = 0.0f; // what a render clone's lines were made for
        std::uint32_t cloneBlock = 0;
        std::shared_ptr<ModalBank> voiceBank;
        StateVector<PlateMode> voiceModes;
        bool modesTaken = false;
        // The values and the shared list the settled modes were made from (0: none).
        static constexpr std::size_t settleKeySize = 46;
        std::array<std::uint32_t, settleKeySize> settledKey{};
        std::uint64_t settledGeneration = 0;
        static std::array<std::uint32_t, settleKeySize> settleKeyOf(const State& s) noexcept;
    };

    explicit Plate(const String& name = String(""));
    ~Plate() override;

    // Registry id of a parameter of the table by name (0 when unknown).
    static unsigned parameterId(const char* name);

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // The display feeds: 0 the input (averaged over the input channels), 1 the left wet output.
    boost::shared_ptr<SignalMonitoringFIFO> getMonitor(int index);
    const SignalMonitoringLink& monitorLink(int index) const { return monitors[index != 0 ? 1 : 0]; }

    // Editor helpers.
    static std::pair<float, float> plateSize(float area, float aspect);
    static std::pair<float, float> areaAndAspect(float width, float height);
    static float bandFrequency(int k);
    static int bandIndex(float f);
    static PlateMaterial material(int k);
    static int qualityForModeCount(double n);
    static void setBandDecays(const float values[12], HermiteSpline& spline);
    static float bandGainAt(float f, const HermiteSpline& spline);

private:
    SignalMonitoringLink monitors[2];
};

} // namespace zeq
