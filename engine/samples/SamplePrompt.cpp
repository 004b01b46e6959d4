/*
 * Keeps one process-wide prompt pointer, with a declining prompt standing in while it is null, and
 * runs the dialogue that finds a new place for a temporary sample.
 */
#include "engine/samples/SamplePrompt.h"

#include "utils/files/Path.h"

#include <atomic>

namespace zeq
{

namespace
{
// What the engine answers when no user interface is there to ask.
class DecliningPrompt final : public SamplePrompt
{
public:
    bool askOkCancel(const String&, const String&) override { return false; }
    bool chooseFolder(const String&, const Path&, Path&) override { return false; }
    void showWarning(const String&, const String&) override {}
};

DecliningPrompt declining;
std::atomic<SamplePrompt*> installed{nullptr};
} // namespace

SamplePrompt& SamplePrompt::current()
{
    SamplePrompt* prompt = installed.load();
    // The fallback is resolved on each call, so callers always get a usable prompt.
    return prompt != nullptr ? *prompt : declining;
}

SamplePrompt* SamplePrompt::install(SamplePrompt* prompt)
{
    // Returns the raw pointer, null when none was installed; handing that back to install restores
    // the declining prompt.
    return installed.exchange(prompt);
}

Path askTemporarySampleTarget(SamplePrompt& prompt, const Path& path,
                              const std::function<bool(const Path& folder)>& writable)
{
    if (!prompt.askOkCancel(
            String("Sample"),
            String("The following sample is a temporary one:\n\n%1\n\nDo you want to save it?\n").arg(path)))
        return Path();
    Path folder;
    for (;;)
    {
        // Cancelling here is the way out of the loop when no folder is writable.
        if (!prompt.chooseFolder(String("Browse the directory you want to save the sample in"), path.parent(), folder))
            return Path();
        if (writable(folder))
            return folder.child(path.fileName());
        prompt.showWarning(String("Error"), String("Could not write in directory"));
    }
}

} // namespace zeq
