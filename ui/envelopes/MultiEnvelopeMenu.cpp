// The envelope editor's context menu and its grid settings, kept as element properties of each
// edited envelope so that they are saved and restored with it.

#include "engine/elements/ElementProperty.h"
#include "engine/envelopes/MultiPointEnvelope.h"
#include "engine/parameters/TempoSync.h"
#include "ui/envelopes/MultiEnvelopeView.h"
#include "ui/widgets/MenuRunner.h"
#include "utils/platform/CriticalSection.h"

#include <algorithm>

namespace zeq
{

// Hands a menu's answer to the content while it still exists.
class MultiEnvelopeViewContentCallback
{
public:
    // Keeps a weak pointer to the content's life flag next to the plain pointer. The flag decides
    // whether the plain pointer may still be used.
    explicit MultiEnvelopeViewContentCallback(MultiEnvelopeViewContent& content)
        : weak(content.alive), target(&content)
    {
    }

    void modalStateFinished(int result) const
    {
        // A menu closed without a choice answers 0, so no item may use that id.
        if (result <= 0)
            return;
        // Two checks are needed: the lock fails once the content is gone, and the flag is already
        // false while its destructor is running.
        const auto alive = weak.lock();
        if (alive && *alive)
            target->handleMenuResult(result);
    }

private:
    std::weak_ptr<bool> weak;
    MultiEnvelopeViewContent* target;
};

// Builds the menu from the current state; the item ids are a contract with handleMenuResult.
// Without a target the menu opens at the mouse, otherwise at the given component.
void MultiEnvelopeViewContent::showContextMenu(juce::Component* target)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Zoom to Fit");
    menu.addSeparator();
    menu.addItem(2, "Relative Segment Mode", true, segmentMode == 1);
    if (freeEditing)
    {
        menu.addSeparator();
        const bool looping = isLooping();
        menu.addItem(3, looping ? "Remove Loop" : "Add Loop");
        MultiPointEnvelope* env = getEnvelope();
        const bool releaseOn = env != nullptr && env->getReleaseStep().valid;
        // Ticked while the release step is off, and selectable only while there is a loop.
        menu.addItem(4, "Release looped", looping, !releaseOn);
    }
    menu.addItem(5, "Snap to grid", true, snapToGrid.value_or(false));
    juce::PopupMenu grid;
    // Note indices are shifted by 6 to stay clear of the fixed ids: index 10 becomes id 16, and
    // the handler subtracts 6 again.
    for (int index = 10; index < kTempoSyncCount; ++index)
        grid.addItem(index + 6, tempoSyncValueName(index).toJuce(), true, gridResolution && *gridResolution == index);
    menu.addSubMenu("Grid", grid, tempoSynced);

    juce::PopupMenu::Options options;
    if (target == nullptr)
    {
        const juce::Point<int> mouse = juce::Desktop::getMousePosition();
        options = options.withTargetComponent(this)
                      .withTargetScreenArea(juce::Rectangle<int>(mouse.x, mouse.y, 1, 1))
                      .withStandardItemHeight(18);
    }
    else
        options = options.withTargetComponent(target);
    const MultiEnvelopeViewContentCallback callback(*this);
    // The lambda holds its own copy of the callback, because the answer can come after this
    // function has returned.
    showMenu(menu, options, [callback](int result) { callback.modalStateFinished(result); });
}

void MultiEnvelopeViewContent::handleMenuResult(int id)
{
    // The answer may arrive late; if the content no longer sits in a viewport, nothing is changed.
    if (findViewport() == nullptr)
        return;
    switch (id)
    {
    case 1:
        refitToViewport();
        break;
    case 2:
        segmentMode = segmentMode == 1 ? 0 : 1;
        break;
    case 3:
        if (isLooping())
        {
            for (MultiPointEnvelope* env : getEnvelopes())
            {
                ScopedCriticalSection lock(env->getLock());
                env->disableLoop();
            }
        }
        else
        {
            for (MultiPointEnvelope* env : getEnvelopes())
            {
                ScopedCriticalSection lock(env->getLock());
                // The new loop runs from point 1 to point 2 with the release step behind it, each
                // limited by the point count: with five points that is 1, 2 and 3.
                const std::uint32_t count = env->getPointCount();
                env->setLoopStart(std::min(count, 1u));
                env->setLoopEnd(std::min(count, 2u));
                env->setReleaseStep(std::min(count, 2u) + 1, true);
            }
        }
        rebuildFromEnvelope();
        break;
    case 4:
    {
        MultiPointEnvelope* first = getEnvelope();
        if (first == nullptr)
            break;
        // The state is read once from the leading envelope and its opposite goes to all of them,
        // so members that differed agree afterwards.
        const bool enabled = first->getReleaseStep().valid;
        for (MultiPointEnvelope* env : getEnvelopes())
        {
            ScopedCriticalSection lock(env->getLock());
            // Switching the release step also puts it directly after that envelope's own loop end.
            env->setReleaseStep(env->getLoopEnd().value + 1, !enabled);
        }
        break;
    }
    case 5:
        // A setting that was not made yet counts as off, so the first choice switches snapping on.
        snapToGrid = snapToGrid ? !*snapToGrid : true;
        saveGridProperties();
        break;
    default:
        // Covers the note indices 10 to 29; id 20, for example, selects index 14.
        if (id >= 16 && id <= 35)
        {
            gridResolution = id - 6;
            saveGridProperties();
            repaint();
        }
        break;
    }
}

void MultiEnvelopeViewContent::saveGridProperties()
{
    // Saved with the element: both flags persistent, like every setting of the element itself.
    const ElementProperty grid = gridResolution ? ElementProperty(String("%1").arg(*gridResolution), true, 1)
                                                : ElementProperty(String(), false, 1);
    // An unset choice is written too instead of being skipped, so that it replaces a value stored
    // earlier.
    const ElementProperty snap = snapToGrid ? ElementProperty(String(*snapToGrid ? "1" : "0"), true, 1)
                                            : ElementProperty(String(), false, 1);
    // Goes to all edited envelopes, so each of them carries the settings when it is later edited
    // alone.
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        env->setProperty(String("GridResolution"), grid);
        env->setProperty(String("SnapToGrid"), snap);
    }
}

// Takes over one grid setting, both when a property changes and when onElementBound reads the
// stored ones. Unknown names are ignored.
void MultiEnvelopeViewContent::elementPropertyChanged(const String& name, const ElementProperty& property)
{
    if (name == String("GridResolution"))
    {
        // A missing or unreadable number becomes -1 and, like an index outside the table, clears
        // the choice. paintGrid then picks a spacing by zoom.
        const int index = property.asInt(-1);
        if (index >= 0 && index < kTempoSyncCount)
            gridResolution = index;
        else
            gridResolution.reset();
        repaint();
    }
    else if (name == String("SnapToGrid"))
    {
        // Keeps three states apart: on, off and not set. No repaint follows, because the grid is
        // drawn the same way with or without snapping.
        if (property.isSet && !property.value.isEmpty())
            snapToGrid = property.value.toInt() > 0;
        else
            snapToGrid.reset();
    }
}

} // namespace zeq
