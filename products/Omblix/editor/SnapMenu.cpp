/*
 * Shows the three grid buttons, keeps the chosen mode between sessions in the preferences and
 * rounds synced head times to that grid. The validators read the mode straight from the menu, so a
 * new choice applies from the next value they check.
 */
#include "products/Omblix/editor/SnapMenu.h"

#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/Button.h"
#include "utils/prefs/Preferences.h"

#include <cmath>

namespace zeq
{

namespace
{
constexpr const char* modeKey = "snapMode";
}

SnapMenu::SnapMenu()
{
    // Without a preferences object the mode stays at its default of 1, the free grid.
    if (const Preferences* prefs = Preferences::instance())
        mode = prefs->getInt(String(modeKey), 1);

    struct Choice
    {
        const char* stem;
        const char* tooltip;
    };
    static constexpr Choice choices[] = {{"_delay/b_syncmode-free", "Free grid"},
                                         {"_delay/b_syncmode-eighth", "Snap 1/2"},
                                         {"_delay/b_syncmode-triplet", "Snap 1/3"}};
    for (int i = 0; i < 3; ++i)
    {
        const int choiceMode = i + 1;
        auto* button = new Button();
        setSwitchImages(*button, choices[i].stem);
        button->setBounds(21 * i, 0, 21, 26);
        button->setTooltip(choices[i].tooltip);
        button->setClickingTogglesState(true);
        // A stored mode outside 1 to 3 lights no button.
        button->setToggleState(mode == choiceMode, juce::dontSendNotification);
        // Only later drags snap: the current head times stay as they are.
        button->onClick = [this, choiceMode]
        {
            mode = choiceMode;
        };
        button->setRadioGroupId(3);
        addAndMakeVisible(button);
        buttons[static_cast<std::size_t>(i)] = button;
    }
}

SnapMenu::~SnapMenu()
{
    if (Preferences* prefs = Preferences::instance())
        prefs->setInt(String(modeKey), mode);
    deleteAllChildren();
}

// Rounds to the nearest step, with a tie going up. In mode 2, 0.8 becomes floor(2.1) * 0.5 = 1.0;
// in mode 3, 0.5 becomes floor(2.0) / 3, about 0.667.
float SyncParamValueValidator::snap(int mode, float v)
{
    if (mode == 2)
        return std::floor(2.0f * v + 0.5f) * 0.5f;
    if (mode == 3)
    {
        const float t = 3.0f * v + 0.5f;
        return static_cast<float>(std::floor(double(t)) * 0.3333333333333333);
    }
    return v;
}

void SyncParamValueValidator::validateFloat(const Element*, float& value)
{
    value = snap(snapMenu->mode, value);
}

} // namespace zeq
