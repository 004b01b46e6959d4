/*
 * Draws the LFO's waveform from four watched parameters and offers presets on a mouse press. The
 * press opens a menu whose items each draw their own small curve, and the choice comes back later
 * through a callback to applyPreset. That method changes the element's parameters and does not
 * touch the picture: the watchers see the new values and repaint, just as they do for a change
 * made elsewhere.
 */
#include "products/Wendrel/editor/LFOWaveformDisplay.h"

#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "products/Wendrel/editor/WendrelDisplayCurves.h"

namespace zeq
{

// ----- preset item -------------------------------------------------------------------------------------

LFOWaveformPopupMenuCustomComponent::LFOWaveformPopupMenuCustomComponent(float phaseValue, float shapeValue,
                                                                         float symmetryValue)
    : juce::PopupMenu::CustomComponent(true), phase(phaseValue), shape(shapeValue), symmetry(symmetryValue)
{
}

LFOWaveformPopupMenuCustomComponent::~LFOWaveformPopupMenuCustomComponent() = default;

// The menu asks for this size; the curve itself is fitted to whatever size the item is finally
// given.
void LFOWaveformPopupMenuCustomComponent::getIdealSize(int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 50;
}

void LFOWaveformPopupMenuCustomComponent::resized()
{
    // Computed here because the three values are set at construction, which leaves the size as the
    // only thing that can change the curve. paint then just strokes it.
    curve = wendrel_display::lfoPresetCurve(phase, shape, symmetry, getWidth(), getHeight());
}

void LFOWaveformPopupMenuCustomComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffe6e6e6));
    g.setColour(juce::Colour(0xff424242));
    g.strokePath(curve, juce::PathStrokeType(1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt),
                 juce::AffineTransform());
    // Painted over the finished item, so the quarter-opaque black darkens background and curve
    // together.
    if (isItemHighlighted())
        g.fillAll(juce::Colours::black.withAlpha(0.25f));
}

// ----- display -----------------------------------------------------------------------------------------

namespace
{

unsigned id(WendrelParam p)
{
    return WendrelProcessor::parameterId(p);
}

} // namespace

// The four callbacks only ask for a repaint; paint fetches all the values itself, so it does not
// matter which of them changed.
LFOWaveformDisplay::LFOWaveformDisplay(EngineProxy& proxy, const Path& path)
    : SimpleElementView(proxy),
      shapeWatcher(proxy, path, id(WendrelParam::LFOShape), [this](float) { repaint(); }),
      symmetryWatcher(proxy, path, id(WendrelParam::LFOSymmetry), [this](float) { repaint(); }),
      phaseWatcher(proxy, path, id(WendrelParam::LFOPhase), [this](float) { repaint(); }),
      swingWatcher(proxy, path, id(WendrelParam::LFOSwing), [this](float) { repaint(); })
{
    setPath(path);
}

LFOWaveformDisplay::~LFOWaveformDisplay() = default;

void LFOWaveformDisplay::paint(juce::Graphics& g)
{
    // The order here is shape, symmetry, phase, swing, whereas the preset items take phase, shape,
    // symmetry. All are floats, so the compiler would not notice a swap.
    const wendrel_display::LfoShape s{getShape(), getSymmetry(), getPhase(), getSwing()};
    g.setColour(juce::Colour(0xff808080));
    g.strokePath(wendrel_display::lfoDisplayCurve(s, getWidth(), getHeight()),
                 juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                 juce::AffineTransform());
}

void LFOWaveformDisplay::mouseDown(const juce::MouseEvent&)
{
    showPresetMenu();
}

void LFOWaveformDisplay::showPresetMenu()
{
    if (!isEnabled())
        return;
    juce::PopupMenu menu;
    const auto& presets = wendrel_display::lfoPresets();
    // Item ids start at 1 because JUCE reports 0 when a menu is dismissed without a choice. The
    // preset at index 0 therefore has id 1.
    for (std::size_t i = 0; i < presets.size(); ++i)
        menu.addCustomItem(static_cast<int>(i) + 1,
                           std::make_unique<LFOWaveformPopupMenuCustomComponent>(
                               presets[i].phase, presets[i].shape, presets[i].symmetry),
                           nullptr, presets[i].name);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(this)
                             .withMinimumWidth(getWidth())
                             .withMaximumNumColumns(0)
                             .withStandardItemHeight(18);
    // The menu answers later: the display may be gone by then.
    showMenu(menu, options,
                     [self = juce::Component::SafePointer<LFOWaveformDisplay>(this)](int chosen)
                     {
                         if (self != nullptr)
                             self->applyPreset(chosen);
                     });
}

// Takes the menu's item id, not an index: 1 selects presets[0], while 0 or an id beyond the list
// changes nothing. The element is checked here as well, because the binding may have changed while
// the menu was open.
void LFOWaveformDisplay::applyPreset(int chosen)
{
    const auto& presets = wendrel_display::lfoPresets();
    if (chosen < 1 || chosen > static_cast<int>(presets.size()) || element == nullptr)
        return;
    const wendrel_display::LfoPreset& p = presets[static_cast<std::size_t>(chosen - 1)];
    // A preset carries no swing, so the LFOSwing parameter keeps its present value.
    const std::pair<WendrelParam, float> values[] = {{WendrelParam::LFOPhase, p.phase},
                                                     {WendrelParam::LFOShape, p.shape},
                                                     {WendrelParam::LFOSymmetry, p.symmetry}};
    EngineProxy& proxy = getProxy();
    for (const auto& [parameter, value] : values)
    {
        const unsigned parameterId = id(parameter);
        // Each parameter gets its own begin and end around its change, so listeners see three
        // complete gestures, one after another, and none is left open.
        proxy.gestureBegan.emit(*element, parameterId);
        element->changeFloatParameter(parameterId, value, true);
        proxy.gestureEnded.emit(*element, parameterId);
    }
}

} // namespace zeq
