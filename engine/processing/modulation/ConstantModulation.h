#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// The macro's one shared state: the value it outputs (current), the value set (target) and
// whether the next render jumps to the target instead of gliding.
class ConstantModulationState : public ControlSignalSourceState
{
public:
    explicit ConstantModulationState(Element* owner) noexcept : ControlSignalSourceState(owner) {}
    ConstantModulationState(const ConstantModulationState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;

    float current = 0.0f;
    float target = 0.0f;
    std::uint8_t jump = 1;
};

// The macro: a source whose output is one value set by the user ("Value"), followed
// continuously or switched between 0 and 1 ("On / Off"), unipolar or bipolar, gliding to each new
// value as the MIDI sources do (a third of the distance left after 10 ms). One state for all
// voices. Saved only while kept or read by a connection.
class ConstantModulation : public ControlSignalSource
{
public:
    enum Style : std::int32_t
    {
        Continuous = 0,
        OnOff = 1
    };

    explicit ConstantModulation(const String& elementName = String(""));
    ~ConstantModulation() override;

    std::int32_t getStyle() const noexcept { return style.load(std::memory_order_relaxed); }
    void setStyle(std::int32_t value);
    void setBipolar(bool on);
    bool getKeep() const noexcept { return keep; }
    void setKeep(bool on) noexcept { keep = on; }
    float getGlidePerFrame() const noexcept { return glidePerFrame; }
    float getGlidePer32() const noexcept { return glidePer32; }

    // "%1%" of a value as shown in this polarity; and back, false when the number does not parse.
    String valueText(float value) const;
    bool valueFromText(const String& text, float& value) const;
    static String styleText(int value);

    static unsigned bipolarId();
    static unsigned styleId();
    static unsigned valueId();

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    float effectiveTarget(float target) const noexcept;
    float advance(float current, float target, int frames) const noexcept;

    float glidePerFrame = 0.0f;
    float glidePer32 = 0.0f;
    std::atomic<std::int32_t> style{Continuous};
    bool keep = true;
    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;
};

} // namespace zeq
