#pragma once

#include "ui/widgets/ParamValueFormatter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace zeq
{

class Button;

// Three toggle buttons choosing the grid the synced head times snap to while dragged: 1 "Free
// grid", 2 "Snap 1/2", 3 "Snap 1/3". The choice is the user's preference "snapMode", read when
// the menu is made and stored when it goes; it is no parameter. Message thread only.
class SnapMenu : public juce::Component
{
public:
    SnapMenu();
    ~SnapMenu() override;

    int getMode() const noexcept { return mode; }
    Button* getButton(int index) const noexcept { return buttons[static_cast<std::size_t>(index)]; }

    // The mode that the menu's buttons stand for (a stored mode other than 2 or 3 snaps nothing).
    int mode = 1;

private:
    std::array<Button*, 3> buttons{};
};

// Snaps a synced head time (a multiple of the beat) to the menu's grid while the user drags it;
// host, preset and code changes do not pass here.
class SyncParamValueValidator : public ParamValueValidator
{
public:
    explicit SyncParamValueValidator(const SnapMenu& menu) : snapMenu(&menu) {}

    void validateFloat(const Element* element, float& value) override;

    // value on the grid of mode (1, 2 or 3; others leave it).
    static float snap(int mode, float value);

private:
    const SnapMenu* snapMenu;
};

} // namespace zeq
