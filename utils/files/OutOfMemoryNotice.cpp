/*
 * Hands a warning box to the message thread and returns at once, so code that has just run out of
 * memory does not wait for the user.
 */
#include "utils/files/OutOfMemoryNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

const char* const outOfMemoryTitle = "Out of memory";
const char* const outOfMemoryMessage =
    "An out of memory exception was thrown while performing this action. "
    "Please save your work and restart the application as soon as possible";

bool postOutOfMemoryNotice()
{
    // Asking without creating matters: getInstance would make a MessageManager on the calling
    // thread.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    return juce::MessageManager::callAsync(
        []
        {
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, outOfMemoryTitle,
                                                   outOfMemoryMessage);
        });
}

} // namespace zeq
