/*
 * Provides the file chooser in use: an installed replacement if there is one, else a shared
 * on-screen chooser created on first need. Callers should ask current() for each request, since
 * install can change the answer.
 */
#include "products/Savrin/editor/SampleFileChooser.h"

namespace zeq
{

namespace
{

// The system's chooser, one at a time; a new request replaces an open one.
class ScreenChooser : public SampleFileChooser
{
public:
    void choose(const juce::String& title, const juce::String& patterns, Done done) override
    {
        // Held as a member because launchAsync returns before the user answers, and destroying a
        // FileChooser closes its dialog.
        chooser = std::make_unique<juce::FileChooser>(title, juce::File(), patterns);
        chooser->launchAsync(juce::FileBrowserComponent::openMode |
                                 juce::FileBrowserComponent::canSelectFiles,
                             [done = std::move(done)](const juce::FileChooser& c)
                             {
                                 if (done)
                                     done(c.getResult());
                             });
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};

SampleFileChooser* installed = nullptr;

} // namespace

SampleFileChooser& SampleFileChooser::current()
{
    if (installed != nullptr)
        return *installed;
    static ScreenChooser screen;
    return screen;
}

// The pointer is not owned: the caller keeps its chooser alive while installed and can pass the
// returned value back to restore the former state.
SampleFileChooser* SampleFileChooser::install(SampleFileChooser* chooser)
{
    SampleFileChooser* previous = installed;
    installed = chooser;
    return previous;
}

} // namespace zeq
