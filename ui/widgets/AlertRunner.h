#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

// What a message box shows; it has the one button "OK".
struct AlertRequest
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::String title;
    juce::String message;
};

// Shows message boxes, asynchronously (never a modal loop), the way MenuRunner shows menus: a
// test installs a runner of its own that records them without a screen.
class AlertRunner
{
public:
    virtual ~AlertRunner() = default;
    virtual void show(const AlertRequest& request) = 0;

    // The installed runner, else the one that shows alert windows. Message thread.
    static AlertRunner& current();
    // Replaces the current runner (null: back to the windows); returns the one it replaced.
    static AlertRunner* install(AlertRunner* runner);
};

// Shows a message box through the current runner.
void showAlert(const AlertRequest& request);

// Installs a runner for the lifetime of this object, then puts the previous one back.
class ScopedAlertRunner
{
public:
    explicit ScopedAlertRunner(AlertRunner& runner) : previous(AlertRunner::install(&runner)) {}
    ~ScopedAlertRunner() { AlertRunner::install(previous); }
    ScopedAlertRunner(const ScopedAlertRunner&) = delete;
    ScopedAlertRunner& operator=(const ScopedAlertRunner&) = delete;

private:
    AlertRunner* previous;
};

} // namespace zeq
