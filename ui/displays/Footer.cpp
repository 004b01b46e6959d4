/*
 * Polls for the tooltip of the component under the mouse and draws it centred, with the version at
 * the right. The timer calls update(), which stores the text and repaints only when it has
 * changed.
 */
#include "ui/displays/Footer.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"

namespace zeq
{

Footer::Footer() : Footer(Style{}) {}

Footer::Footer(Style s) : style(std::move(s))
{
    // Lets the mouse through to whatever lies beneath.
    setInterceptsMouseClicks(false, false);
    startTimer(100);
}

Footer::~Footer()
{
    stopTimer();
}

void Footer::setComponentUnderMouseSource(std::function<juce::Component*()> source)
{
    underMouse = std::move(source);
}

void Footer::update()
{
    if (!isShowing())
        return;
    juce::Component* c =
        underMouse ? underMouse() : juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    juce::String next;
    // A null component or one without tooltips fails the cast and leaves next empty, which clears
    // the text; so does a held mouse button or a blocking modal component.
    if (auto* client = dynamic_cast<juce::TooltipClient*>(c))
        if (!c->isMouseButtonDown() && !c->isCurrentlyBlockedByAnotherModalComponent())
            next = client->getTooltip();
    if (next != text)
    {
        text = next;
        repaint();
    }
}

juce::Rectangle<int> Footer::versionArea() const
{
    // A footer 600 wide gives a right edge of 595, or 545 with the settings hidden.
    int right = getWidth() - 5;
    if (const auto* window = findParentComponentOfClass<ExpandableEditor>())
        if (!window->isTapeSettingsShown())
            right -= 50;
    return {0, 0, right, getHeight()};
}

void Footer::paint(juce::Graphics& g)
{
    juce::Font font = juce::Font(15.0f);
    if (auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
        font = lnf->getDefaultFont();

    g.setFont(font.withHeight(style.tooltipHeight));
    g.setColour(style.colour.brighter(0.4f));
    g.drawFittedText(text, getLocalBounds(), juce::Justification::centred, 1, 0.0f);

    // Half the footer's height, within 13 to 18: a height of 30 gives 15.
    g.setFont(font.withHeight(juce::jlimit(13.0f, 18.0f, static_cast<float>(getHeight()) * 0.5f)));
    g.setColour(style.colour);
    g.drawFittedText(versionText(), versionArea(), juce::Justification::centredRight, 1, 0.0f);
}

} // namespace zeq
