#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeq
{

// What a file dialog asks for.
struct FileChooserRequest
{
    juce::String title;
    juce::File initialLocation;
    juce::String patterns; // e.g. "*.fxps"
    bool save = false;     // a save dialog (with the overwrite warning), else an open dialog
};

// Shows file dialogs, asynchronously (never a modal loop), the way MenuRunner shows menus: a
// test installs a runner of its own that answers without a screen.
class FileChooserRunner
{
public:
    // The chosen file; a default File when the dialog was cancelled.
    using Done = std::function<void(const juce::File& chosen)>;

    virtual ~FileChooserRunner() = default;
    virtual void choose(const FileChooserRequest& request, Done done) = 0;

    // The installed runner, else the one that shows native dialogs. Message thread.
    static FileChooserRunner& current();
    // Replaces the current runner (null: back to the dialogs); returns the one it replaced.
    static FileChooserRunner* install(FileChooserRunner* runner);
};

// Shows a file dialog through the current runner.
void chooseFile(const FileChooserRequest& request, FileChooserRunner::Done done);

// Installs a runner for the lifetime of this object, then puts the previous one back.
class ScopedFileChooserRunner
{
public:
    explicit ScopedFileChooserRunner(FileChooserRunner& runner)
        : previous(FileChooserRunner::install(&runner))
    {
    }
    ~ScopedFileChooserRunner() { FileChooserRunner::install(previous); }
    ScopedFileChooserRunner(const ScopedFileChooserRunner&) = delete;
    ScopedFileChooserRunner& operator=(const ScopedFileChooserRunner&) = delete;

private:
    FileChooserRunner* previous;
};

} // namespace zeq
