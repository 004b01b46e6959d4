/*
 * Draws the two deck curves from two sources. Depth and phase inversion arrive through parameter
 * watchers, which repaint on a change, while the flange position is polled from the processor by a
 * timer. The timer runs only while a processor is bound, so binding decides whether the picture
 * moves.
 */
#include "products/Wendrel/editor/FlangeDisplay.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "products/Wendrel/editor/WendrelDisplayCurves.h"

namespace zeq
{

FlangeDisplay::FlangeDisplay(EngineProxy& proxy, const Path& path)
    : SimpleElementView(proxy),
      depthWatcher(proxy, path, WendrelProcessor::parameterId(WendrelParam::MaxRelativeDelay),
                   [this](float) { repaint(); }),
      phaseWatcher(proxy, path, WendrelProcessor::parameterId(WendrelParam::PhaseInvert),
                   [this](bool) { repaint(); })
{
    setPath(path);
}

FlangeDisplay::~FlangeDisplay()
{
    stopTimer();
}

void FlangeDisplay::onElementBound(const ElementBinding& binding)
{
    SimpleElementView::onElementBound(binding);
    // Stopped first, so that a binding without a WendrelProcessor leaves no timer running; the
    // last position then stays on show.
    stopTimer();
    processor = firstRealElementAs<WendrelProcessor>(element);
    if (processor != nullptr)
    {
        // Read at once, so a repaint before the first tick already uses the new processor's
        // position.
        position = processor->getFlangePosition();
        startTimer(20);
    }
}

void FlangeDisplay::timerCallback()
{
    if (processor == nullptr)
        return;
    position = processor->getFlangePosition();
    repaint();
}

void FlangeDisplay::paint(juce::Graphics& g)
{
    using namespace wendrel_display;
    const int w = getWidth();
    const int h = getHeight();
    // The depth as a shift for the current width; it places the first curve and also enters the
    // second one's shift.
    const float b = flangeShift(getDepth(), w);
    const juce::AffineTransform none;
    g.setColour(juce::Colour(0xffbababa));
    g.strokePath(deckCurve(b, false, w, h),
                 juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), none);
    g.setColour(juce::Colour(0xff906aae));
    // Drawn last and twice as thick, so the moving deck stays visible where the curves cross.
    g.strokePath(deckCurve(secondDeckShift(position, b), isPhaseInverted(), w, h),
                 juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), none);
}

} // namespace zeq
