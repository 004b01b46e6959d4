/*
 * Hands engine warnings to the message thread as alert boxes, or to the log when no message
 * manager exists.
 */
#include "ui/widgets/ReferencedFileAlerts.h"

#include "engine/elements/ReferencedFiles.h"
#include "ui/widgets/AlertRunner.h"

namespace zeq
{

void installReferencedFileAlerts()
{
    setReferencedFileWarningHandler(
        [](const String& title, const String& message)
        {
            if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            {
                logReferencedFileWarning(title, message);
                return;
            }
            AlertRequest request;
            request.icon = juce::MessageBoxIconType::WarningIcon;
            request.title = juce::String::fromUTF8(title.c_str());
            request.message = juce::String::fromUTF8(message.c_str());
            // Captures the request by value, because the box is shown after this handler and its
            // string arguments are done.
            juce::MessageManager::callAsync([request] { showAlert(request); });
        });
}

} // namespace zeq
