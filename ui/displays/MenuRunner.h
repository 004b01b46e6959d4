#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeq
{

// Shows a popup menu and hands its result (0 when dismissed) to a function later, on the
// message thread; never a modal loop. Components that open menus take one, so tests choose
// the result without a window.
class MenuRunner
{
public:
    using ResultFunction = std::function<void(int)>;

    virtual ~MenuRunner() = default;
    virtual void show(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                      ResultFunction result) = 0;

    // The one that shows menus on the screen (PopupMenu::showMenuAsync).
    static MenuRunner& screen();
};

} // namespace zeq
