#pragma once

#include "engine/processing/modulation/CheckedValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

class MultiEnvelopeViewContent;

// One segment of the editor's curve, from point index - 1 (or level 0 at time 0) to point index:
// draws it and bends it with vertical drags; Alt-click straightens it, a double click splits it.
class MultiEnvelopeViewSegment : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MultiEnvelopeViewSegment(int index);
    ~MultiEnvelopeViewSegment() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The content's y of the curve at this segment's own x.
    float getCurveYAt(float x) const;
    void refresh();

    int getIndex() const noexcept { return index; }
    // Stroke widths while hovered and not: 0.02 x height within 2..4 pixels, 0.75 of it otherwise.
    float strokeThickness(bool mouseOver) const;
    // The thickness of the band that takes the clicks.
    float hitThickness() const;
    const juce::Path& getCurvePath() const noexcept { return curvePath; }

private:
    MultiEnvelopeViewContent* content() const;
    void buildPaths(int rx, int rw);

    int index;
    juce::Path curvePath;
    juce::Path hitPath;
    CheckedValue<float> dragStartCurve;
    float fineAnchor = 0.0f;
};

// One point of the editor as a disc: drags move it (Shift fine, Ctrl vertical only, Alt
// horizontal only, Shift + Ctrl swaps absolute and relative editing), a right click opens its
// menu, a double click a text box for its level.
class MultiEnvelopeViewHandle : public juce::Component,
                                public juce::SettableTooltipClient,
                                public juce::TextEditor::Listener
{
public:
    enum ColourIds
    {
        pointColourId = 0x20017002,
        loopStartColourId = 0x20017003,
        loopEndColourId = 0x20017004,
    };

    MultiEnvelopeViewHandle(int index, bool sustain);
    ~MultiEnvelopeViewHandle() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    void refresh();
    void setInteractive(bool on) noexcept { interactive = on; }
    int getIndex() const noexcept { return index; }
    bool isSustainPoint() const noexcept { return sustainPoint; }
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.getComponent(); }
    // The colour id the disc is drawn in.
    int discColourId() const;

private:
    MultiEnvelopeViewContent* content() const;
    void closeEditor();

    bool sustainPoint;
    int index;
    juce::Path discPath;
    juce::Path hitPath;
    bool interactive = true;
    CheckedValue<float> dragStartTime;
    CheckedValue<float> dragNextTime;
    CheckedValue<float> dragSegmentStart;
    CheckedValue<float> dragStartLevel;
    CheckedValue<float> dragTimePerPixel;
    juce::Component::SafePointer<juce::TextEditor> valueEditor;
};

} // namespace zeq
