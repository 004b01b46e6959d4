/*
 * Passes each menu from showMenu to the installed runner, or to the on-screen one when none is
 * installed, and hands the result back through a callback. The installed runner is not owned and
 * must outlive its installation.
 */
#include "ui/widgets/MenuRunner.h"

namespace zeq
{

namespace
{

class ScreenMenuRunner : public MenuRunner
{
public:
    void show(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, Done done) override
    {
        // showMenuAsync is not const, so it is called on a copy of the caller's menu.
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(options,
                            [done = std::move(done)](int result)
                            {
                                if (done)
                                    done(result);
                            });
    }
};

MenuRunner* installedRunner = nullptr;

} // namespace

MenuRunner& MenuRunner::current()
{
    static ScreenMenuRunner screen;
    return installedRunner != nullptr ? *installedRunner : screen;
}

MenuRunner* MenuRunner::install(MenuRunner* runner)
{
    MenuRunner* previous = installedRunner;
    installedRunner = runner;
    return previous;
}

void showMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, MenuRunner::Done done)
{
    MenuRunner::current().show(menu, options, std::move(done));
}

} // namespace zeq
