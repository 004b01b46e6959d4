#pragma once

#include "engine/dsp/core/Matrix2.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/effects/delay/MatrixDelayChannel.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <utility>

namespace zeq
{

// A stereo feedback delay whose two lines feed back through a rotation, so echoes wander between
// the channels. Delay time and feedback split between left and right by ratios; the input is
// narrowed and rotated before the lines, the wet signal rotated and narrowed after them. The loop
// holds a high cut, a low cut and a peaking filter whose boost is taken back from the rest of the
// spectrum, so the loop never gains. A sine LFO wobbles the read positions. Stereo buses only.
class DualDelay : public BasicProcessingElement
{
public:
    static constexpr int currentVersion = 1;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        // Silences the lines and filters; glides, read delays and LFO phases stay.
        void reset() override;
        // Shares the lines, copies everything else; a clone's own lines come from its arena when
        // it is prepared.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        std::array<MatrixDelayChannel, 2> channels{};
        float feedback = 0.3f;
        float highCut = 20000.0f;
        float lowCut = 20.0f;
        float delayTime = 0.125f; // seconds, or beats while synced
        float mix = 0.5f;
        float rotation = 0.0f; // degrees
        float outputWidth = 1.0f;
        float outputRotation = 0.0f;
        float delayRatio = 0.0f;
        float feedbackRatio = 0.0f;
        float inputWidth = 1.0f;
        float inputRotation = 0.0f;
        float modDepth = 0.0f; // cents
        float modRate = 1.0f;
        float modChannelOffset = 1.0f;
        float peakFreq = 1000.0f;
        float peakGain = 0.0f; // dB
        float peakQ = 1.0f;
        bool filtersDirty = true;
        std::int32_t interpolation = DelayLine::Linear;
        ScratchArena* arena = nullptr; // a render clone's: where its lines live
        float preparedRate = 0.0f;     // the rate and block size its lines were made for
        int preparedBlock = 0;
    };

    explicit DualDelay(const String& name = String(""));
    ~DualDelay() override;

    // The rotations by -45 and +45 degrees, built once.
    static const Matrix2& rotationMinus45();
    static const Matrix2& rotationPlus45();
    // R(angle), angle in radians.
    static Matrix2 rotationMatrix(float angle);
    // R(45°) diag(1, w) R(-45°): 1 keeps the image, 0 sums to mono.
    static Matrix2 widthMatrix(float width);
    // R(angle) W(width): narrow first, then rotate.
    static Matrix2 inputMatrix(float width, float angle);
    // W(width) R(angle): rotate first, then narrow.
    static Matrix2 outputMatrix(float width, float angle);
    // (left, right): r > 0 scales the right by 1 - r, r <= 0 the left by 1 + r.
    static std::pair<float, float> splitByRatio(float value, float ratio) noexcept;
    // A mode of the Interpolation parameter held to the list (Drop, Linear, Cubic).
    static std::int32_t interpolationMode(int value) noexcept;

    static unsigned parameterId(const char* name);

    TempoSyncSwitch& getSync() noexcept { return sync; }
    // Delay time in seconds for a DelayTime value at the switch's state, at most cap.
    float delaySeconds(float value, float cap) const noexcept { return sync.delayTime(value, cap); }

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
