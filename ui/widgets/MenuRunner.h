#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeq
{

// Shows popup menus. Every menu of the editors is shown through the current runner and answered
// asynchronously (never a modal loop); a test installs a runner of its own that inspects the
// menu and gives the result, so each menu's items and outcome are checked without a screen.
class MenuRunner
{
public:
    // The chosen item id, 0 when the menu was dismissed.
    using Done = std::function<void(int result)>;

    virtual ~MenuRunner() = default;
    virtual void show(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, Done done) = 0;

    // The installed runner, else the one that shows menus on screen. Message thread.
    static MenuRunner& current();
    // Replaces the current runner (null: back to the screen); returns the one it replaced.
    static MenuRunner* install(MenuRunner* runner);
};

// Shows a menu through the current runner.
void showMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, MenuRunner::Done done);

// Installs a runner for the lifetime of this object, then puts the previous one back.
class ScopedMenuRunner
{
public:
    explicit ScopedMenuRunner(MenuRunner& runner) : previous(MenuRunner::install(&runner)) {}
    ~ScopedMenuRunner() { MenuRunner::install(previous); }
    ScopedMenuRunner(const ScopedMenuRunner&) = delete;
    ScopedMenuRunner& operator=(const ScopedMenuRunner&) = delete;

private:
    MenuRunner* previous;
};

} // namespace zeq
