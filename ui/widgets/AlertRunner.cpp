/*
 * Sends showAlert() through one replaceable runner, held as a plain pointer that is not owned
 * here: an installed runner must outlive its installation, and with none installed the boxes
 * appear as JUCE alert windows.
 */
#include "ui/widgets/AlertRunner.h"

namespace zeq
{

namespace
{

class WindowAlertRunner : public AlertRunner
{
public:
    void show(const AlertRequest& request) override
    {
        juce::AlertWindow::showMessageBoxAsync(request.icon, request.title, request.message);
    }
};

AlertRunner* installedRunner = nullptr;

} // namespace

AlertRunner& AlertRunner::current()
{
    static WindowAlertRunner windows;
    return installedRunner != nullptr ? *installedRunner : windows;
}

AlertRunner* AlertRunner::install(AlertRunner* runner)
{
    AlertRunner* previous = installedRunner;
    installedRunner = runner;
    return previous;
}

void showAlert(const AlertRequest& request)
{
    AlertRunner::current().show(request);
}

} // namespace zeq
