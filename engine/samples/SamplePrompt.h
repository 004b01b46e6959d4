#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <functional>

namespace zeq
{

// The questions the engine puts to the user about samples (saving an edited sample, choosing a
// folder to save it in). The engine opens no window itself: a user interface installs a prompt
// that asks, tests install one that answers as scripted, and without either every question is
// declined at once.
class SamplePrompt
{
public:
    virtual ~SamplePrompt() = default;

    // An OK/Cancel question with a warning icon; true for OK.
    virtual bool askOkCancel(const String& title, const String& message) = 0;
    // A folder chooser starting at start; false when the user cancels, else chosen is the folder.
    virtual bool chooseFolder(const String& title, const Path& start, Path& chosen) = 0;
    // A warning the user only acknowledges.
    virtual void showWarning(const String& title, const String& message) = 0;

    // The installed prompt, else the one that declines everything.
    static SamplePrompt& current();
    // Replaces the current prompt (null: back to declining); returns the one it replaced.
    static SamplePrompt* install(SamplePrompt* prompt);
};

// Asks whether to save the temporary sample at path, then for a folder until the user cancels
// or picks one that writable accepts (told so otherwise). The sample's place in that folder, or
// an empty path when the user declines.
Path askTemporarySampleTarget(SamplePrompt& prompt, const Path& path,
                              const std::function<bool(const Path& folder)>& writable);

// Installs a prompt for the lifetime of this object, then puts the previous one back.
class ScopedSamplePrompt
{
public:
    explicit ScopedSamplePrompt(SamplePrompt& prompt) : previous(SamplePrompt::install(&prompt)) {}
    ~ScopedSamplePrompt() { SamplePrompt::install(previous); }
    ScopedSamplePrompt(const ScopedSamplePrompt&) = delete;
    ScopedSamplePrompt& operator=(const ScopedSamplePrompt&) = delete;

private:
    SamplePrompt* previous;
};

} // namespace zeq
