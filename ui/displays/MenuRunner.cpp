/*
 * Implements the on-screen runner as one shared object that passes the chosen item to the caller's
 * function.
 */
#include "ui/displays/MenuRunner.h"

namespace zeq
{

namespace
{

class ScreenMenuRunner final : public MenuRunner
{
public:
    void show(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
              ResultFunction result) override
    {
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(options,
                            [done = std::move(result)](int chosen)
                            {
                                // Calling an empty std::function would throw, so a caller may pass
                                // none.
                                if (done)
                                    done(chosen);
                            });
    }
};

} // namespace

MenuRunner& MenuRunner::screen()
{
    static ScreenMenuRunner runner;
    return runner;
}

} // namespace zeq
