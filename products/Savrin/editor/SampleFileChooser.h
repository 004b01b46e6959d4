#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zeq
{

// Lets the user pick a file of their own. Always asynchronous (plug-ins run no modal loops);
// the current chooser is the one on screen unless a test installs its own, which answers in
// place of the user. Message thread only.
class SampleFileChooser
{
public:
    // The chosen file; a default File when the user cancelled.
    using Done = std::function<void(const juce::File& chosen)>;

    virtual ~SampleFileChooser() = default;
    // patterns: "*.wav;*.flac".
    virtual void choose(const juce::String& title, const juce::String& patterns, Done done) = 0;

    static SampleFileChooser& current();
    // Replaces the current chooser (null: back to the one on screen); returns the one replaced.
    static SampleFileChooser* install(SampleFileChooser* chooser);
};

} // namespace zeq
