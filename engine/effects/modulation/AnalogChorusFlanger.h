#pragma once

#include "engine/effects/modulation/ChorusFlangerModel.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zeq
{

// Render state of the analog chorus and flanger: the four user values and the model that the
// element's own states build when they are prepared. Render clones hold no model (building one
// takes heap memory, and a clone is made where none may be taken): they pass their audio on.
class ChorusFlangerState : public ProcessingElementState
{
public:
    explicit ChorusFlangerState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // The four values; no model.
    ChorusFlangerState(const ChorusFlangerState& other) noexcept;
    ~ChorusFlangerState() override;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    // A render clone holds values only: a restart takes them.
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    std::unique_ptr<ChorusFlangerModel> model;
    float speed = 2.0f;
    float width = 4.0f;
    float intensity = 3.0f;
    float transientEnhancement = 2.0f;
    bool buildsModel = true; // false for render clones
};

// The analog chorus (mode 0) and flanger (mode 1): Speed, Width, Intensity and Transient
// Enhancement mapped through fixed piecewise-linear curves of the mode onto the chorus-flanger
// model. The mode comes from the key the element is created by and never changes.
class ChorusFlanger : public BasicProcessingElement
{
public:
    enum Mode : std::int32_t
    {
        ChorusMode = 0,
        FlangerMode = 1
    };

    // Four points; constant outside them, linear between.
    struct Curve
    {
        std::array<float, 4> x;
        std::array<float, 4> y;
        float at(float v) const noexcept;
    };

    // What the curves give for the four values.
    struct Settings
    {
        float feedback, rate, delay, depth, wetEnhancer;
    };

    ChorusFlanger(Mode mode, const String& name = String(""));
    ~ChorusFlanger() override;

    // The creator of both keys and both legacy keys; any other key gives no element.
    static Element* create(const String& key);

    static unsigned speedId();
    static unsigned widthId();
    static unsigned intensityId();
    static unsigned transientEnhancementId();

    Mode getMode() const noexcept { return mode; }
    static Settings settingsFor(Mode mode, float speed, float width, float intensity, float enhancement) noexcept;
    // The fixed model settings of the mode, then the curves; nothing without a model.
    void applyFixedSettings(ChorusFlangerState& state) const;
    void applyCurves(ChorusFlangerState& state) const;
    void applyEnhancer(ChorusFlangerState& state) const;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;

    Mode mode;
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
