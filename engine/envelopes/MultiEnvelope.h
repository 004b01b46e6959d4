#pragma once

#include "engine/envelopes/MultiPointEnvelope.h"

namespace zeq
{

// The user's multi-stage envelope: every point editable, a loop, a release step, speed,
// smoothing, a bipolar mode and times in beats, saved as a list of steps (older files keep them
// as text).
class MultiEnvelope : public MultiPointEnvelope
{
public:
    explicit MultiEnvelope(const String& elementName = String(""));
    ~MultiEnvelope() override;

    // The editor the user interface installs for this element; null until one is installed.
    using ViewFactory = juce::Component* (*)(const ElementComponentContext& context);
    static void setViewFactory(ViewFactory factory) noexcept;
    juce::Component* createComponent(const ElementComponentContext& context) override;

    unsigned toParameterId(unsigned index) const override;
    void setTimesInBeats(bool on) override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;

private:
    void readCurrentSteps(tinyxml2::XMLElement& node);
    void readLegacySteps(tinyxml2::XMLElement& node);
};

} // namespace zeq
