#pragma once

// Answers the menus of the editors in tests: installed for its lifetime, it records every menu
// shown through the menu runner and lets the test pick an item (or dismiss the menu) later.

#include "ui/widgets/MenuRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <utility>
#include <vector>

namespace zeqtest
{

class MenuProbe : public zeq::MenuRunner
{
public:
    struct Shown
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        Done done;
    };

    // One row of a menu, submenus flattened after their item with depth + 1.
    struct Row
    {
        int depth = 0;
        std::string text;
        int id = 0;
        bool enabled = true;
        bool ticked = false;
        bool separator = false;
        bool submenu = false;
    };

    MenuProbe() : scope(*this) {}

    void show(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, Done done) override
    {
        shown.push_back(Shown{menu, options, std::move(done)});
    }

    bool isEmpty() const noexcept { return shown.empty(); }
    const Shown& last() const { return shown.back(); }

    // Gives the last menu its result (0 dismisses it).
    void answer(int result)
    {
        Done done = shown.back().done;
        if (done)
            done(result);
    }

    static std::vector<Row> rows(const juce::PopupMenu& menu, int depth = 0)
    {
        std::vector<Row> out;
        for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        {
            const auto& item = it.getItem();
            Row row;
            row.depth = depth;
            row.text = item.text.toStdString();
            row.id = item.itemID;
            row.enabled = item.isEnabled;
            row.ticked = item.isTicked;
            row.separator = item.isSeparator;
            row.submenu = item.subMenu != nullptr;
            out.push_back(row);
            if (item.subMenu != nullptr)
            {
                const auto inner = rows(*item.subMenu, depth + 1);
                out.insert(out.end(), inner.begin(), inner.end());
            }
        }
        return out;
    }

    std::vector<Shown> shown;

private:
    zeq::ScopedMenuRunner scope;
};

} // namespace zeqtest
