/*
 * Opens native file dialogs without blocking and lets another runner stand in for them. A request
 * goes from chooseFile through current() to the installed runner, or to the built-in dialog runner
 * when none is installed. The global pointer to the installed runner does not own it, so whoever
 * installs one must keep it alive until it is replaced.
 */
#include "ui/widgets/FileChooserRunner.h"

#include <memory>

namespace zeq
{

namespace
{

class DialogFileChooserRunner : public FileChooserRunner
{
public:
    void choose(const FileChooserRequest& request, Done done) override
    {
        // One dialog at a time; the chooser must live until its callback has run.
        auto chooser = std::make_shared<juce::FileChooser>(request.title, request.initialLocation,
                                                           request.patterns, true);
        int flags = juce::FileBrowserComponent::canSelectFiles;
        flags |= request.save
                     ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                     : juce::FileBrowserComponent::openMode;
        active = chooser;
        chooser->launchAsync(flags,
                             [this, done = std::move(done)](const juce::FileChooser& finished)
                             {
                                 const juce::File chosen = finished.getResult();
                                 // A chooser must not be destroyed inside its own callback, so the
                                 // reference moves into a message that runs later. The test leaves
                                 // active alone when a newer dialog has replaced this one.
                                 // Emptying active before done lets done open another dialog.
                                 if (active.get() == &finished)
                                     juce::MessageManager::callAsync([keep = std::move(active)] {});
                                 if (done)
                                     done(chosen);
                             });
    }

private:
    std::shared_ptr<juce::FileChooser> active;
};

FileChooserRunner* installedRunner = nullptr;

} // namespace

FileChooserRunner& FileChooserRunner::current()
{
    static DialogFileChooserRunner dialogs;
    return installedRunner != nullptr ? *installedRunner : dialogs;
}

FileChooserRunner* FileChooserRunner::install(FileChooserRunner* runner)
{
    FileChooserRunner* previous = installedRunner;
    installedRunner = runner;
    return previous;
}

void chooseFile(const FileChooserRequest& request, FileChooserRunner::Done done)
{
    FileChooserRunner::current().choose(request, std::move(done));
}

} // namespace zeq
