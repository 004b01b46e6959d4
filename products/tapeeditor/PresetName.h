#pragma once

#include "ui/widgets/ElementPropertyLabel.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace zeq
{

// A preset path as the preset bar shows it: "default" when empty or missing, else the file name
// without its extension.
class PresetNamePropertyValueFormatter : public PropertyValueFormatter
{
public:
    String format(Element* element, const String& text) const override;
};

// The name of the current preset: the element's preset-path property through the formatter
// above, "default" while there is none, with a "*" while the element is modified (when asked
// to show that mark). The element's modified signal may come from any thread; the mark is
// repainted on the message thread.
class PresetName : public ElementPropertyLabel, private juce::AsyncUpdater
{
public:
    PresetName(EngineProxy& proxy, bool showModifiedMark);
    ~PresetName() override;

    void onElementBound(const ElementBinding& binding) override;
    void paint(juce::Graphics& g) override;

    // The text as painted, with the modified mark when it shows.
    juce::String getShownText() const;
    bool isModifiedMarkShown() const noexcept;

private:
    void elementModified(Element* element);
    void handleAsyncUpdate() override;

    std::atomic<bool> modifiedMark{false};
    bool showModifiedMark;
};

} // namespace zeq
