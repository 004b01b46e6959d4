#pragma once

#include "engine/processing/modulation/CheckedValue.h"
#include "engine/proxy/ElementView.h"
#include "ui/widgets/PathDragAndDropTarget.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zeq
{

class Element;
class EngineProxy;
class MultiPointEnvelope;
struct ElementProperty;
class MultiEnvelopeView;
class MultiEnvelopeViewSegment;
class MultiEnvelopeViewHandle;

// The curve of one envelope segment at pixel x of width: from start to end, bent by curve
// (positive stays near the start longer, negative reaches the end sooner).
double envelopeCurveValue(std::uint32_t x, std::uint32_t width, double start, double end, double curve);

// The scrolling editor area of the envelope editor: grid, loop region, the line being drawn and
// the playback marker, with one segment and one handle item per point. It draws from its own
// copy of the points and writes every edit to each envelope it edits (one, or the envelopes of
// a group path). Message thread only, except positionChanged.
class MultiEnvelopeViewContent : public juce::Component,
                                 public SimpleElementView,
                                 public PathDragAndDropTarget,
                                 public Trackable,
                                 public juce::AsyncUpdater,
                                 public juce::SettableTooltipClient,
                                 public juce::Timer
{
public:
    struct Point
    {
        float time = 0.0f;
        float level = 0.0f;
        float curve = 0.0f;
        bool levelEditable = true;
        bool curveEditable = true;
    };

    MultiEnvelopeViewContent(MultiEnvelopeView& view, EngineProxy& proxy, const String& elementPath);
    ~MultiEnvelopeViewContent() override;

    // ----- juce::Component ------------------------------------------------------------------------
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    void onElementBound(const ElementBinding& binding) override;

    bool isInterestedInPathDrag(const std::vector<Path>& paths) override;
    void pathDragEnter(const std::vector<Path>& paths, int x, int y) override;
    void pathDragMove(const std::vector<Path>& paths, int x, int y) override;
    void pathDragExit(const std::vector<Path>& paths) override;
    void pathsDropped(const std::vector<Path>& paths, int x, int y) override;

    void handleAsyncUpdate() override;
    void timerCallback() override;

    virtual void parameterChanged(const Element& element, unsigned id);
    virtual void pointsChanged();
    virtual void loopChanged();
    virtual void stateLoaded();
    virtual void beforeAddPoint() {}
    virtual void afterAddPoint() {}

    // ----- queries --------------------------------------------------------------------------------
    MultiPointEnvelope* getEnvelope() const;
    std::vector<MultiPointEnvelope*> getEnvelopes() const;
    bool isLooping() const;
    float getTotalTime() const;
    float getTimePerPixel() const noexcept { return timePerPixel; }
    int getMargin() const noexcept { return margin; }
    float xToTime(float x) const;
    float yToValue(float y) const;
    float valueToY(float v) const;
    float getPointTime(int index) const;
    float getPointLevel(int index) const;
    float getPointCurve(int index) const;
    float getPointEndTime(int index) const;
    bool isLoopStart(int index) const;
    bool isLoopEnd(int index) const;
    int getLoopStart() const noexcept { return loopStart.value; }
    int getLoopEnd() const noexcept { return loopEnd.value; }
    void fitToSize(int width, int height);

    const std::vector<Point>& getPoints() const noexcept { return points; }
    const Point* pointAt(int index) const;
    int getSegmentMode() const noexcept { return segmentMode; }
    void setSegmentMode(int mode) noexcept { segmentMode = mode; }
    bool isFreeEditing() const noexcept { return freeEditing; }
    bool isBipolar() const noexcept { return bipolar; }
    bool isTempoSynced() const noexcept { return tempoSynced; }
    bool isInternalEdit() const noexcept { return internalEdit; }
    void setInternalEdit(bool on) noexcept { internalEdit = on; }
    std::optional<int> getGridResolution() const noexcept { return gridResolution; }
    std::optional<bool> getSnapToGrid() const noexcept { return snapToGrid; }
    bool isScaleValid() const noexcept { return scaleValid; }
    CheckedValue<double> getPlayPosition() const noexcept;
    const std::map<float, float>& getPolyLine() const noexcept { return polyLine; }
    MultiEnvelopeViewSegment* getSegment(int index) const;
    MultiEnvelopeViewHandle* getHandle(int index) const;
    MultiEnvelopeView& getView() const noexcept { return view; }

    // ----- editing --------------------------------------------------------------------------------
    void rebuildFromEnvelope();
    void syncFromParameters();
    void updateLoopAndLayout();
    void updateContentSize();

    void addPointAt(const juce::MouseEvent& e);
    void insertPoint(int index, float offset, float level);
    void appendPoint(float time, float level);
    void removePoint(int index, bool keepFollowingTimes);
    void setPointTime(int index, float time, bool notify, bool showLabel);
    void setPointLevel(int index, float level, bool notify);
    void setPointCurve(int index, float curve, bool notify);
    void setLoopStart(int index);
    void setLoopEnd(int index);
    float snapTime(float time) const;
    void beginParameterEdit(unsigned id);
    void endParameterEdits();
    void clearValueLabel();
    const std::vector<unsigned>& getTouchedParameters() const noexcept { return touchedParameters; }

    // Replaces the points with what a dropped file describes; a file that cannot be read changes
    // nothing. A sound file is analysed by the method whose key is held (R, P, B, T, M), else
    // the extraction dialog asks for one.
    void importFile(const Path& path);
    // Whether a key is held at the moment of a drop: juce::KeyPress::isKeyCurrentlyDown unless a
    // test of its own was installed (headless runs hold no keys). Returns the one replaced.
    using KeyDownTest = bool (*)(int keyCode);
    static KeyDownTest installKeyDownTest(KeyDownTest test);
    bool isDragOver() const noexcept { return dragOver; }

    // ----- menu and grid --------------------------------------------------------------------------
    void showContextMenu(juce::Component* target = nullptr);
    void handleMenuResult(int id);
    void saveGridProperties();
    void elementPropertyChanged(const String& name, const ElementProperty& property);

    // Audio thread allowed: stores the position as one atomic word and asks for a repaint.
    void positionChanged(MultiPointEnvelope* envelope, CheckedValue<double> value);

    // How many point items may exist after a click or insertion.
    static constexpr int maxEditorPoints = 127;

private:
    void connectEnvelope(MultiPointEnvelope* envelope);
    void disconnectEnvelope();
    void detectShape();
    void releaseItems();
    void addItems(int index, bool sustain);
    void refreshLevelItems(int index);
    void refitToViewport();
    void readLoop();
    juce::Viewport* findViewport() const;
    void paintGrid(juce::Graphics& g);
    void applyPolyLine();
    bool isOwnStepValue(MultiPointEnvelope& env, unsigned id) const;

    MultiEnvelopeView& view;
    std::vector<Point> points;
    std::vector<std::shared_ptr<MultiEnvelopeViewSegment>> segments;
    std::vector<std::shared_ptr<MultiEnvelopeViewHandle>> handles;
    bool tempoSynced = false;
    CheckedValue<int> loopStart;
    CheckedValue<int> loopEnd;
    float timePerPixel = 0.0f;
    bool scaleValid = false;
    int margin = 3;
    int segmentMode = 0;
    std::optional<int> gridResolution;
    std::optional<bool> snapToGrid;
    bool freeEditing = false;
    bool ahdShape = false;
    bool dahdsrShape = false;
    bool bipolar = false;
    std::map<float, float> polyLine;
    // The playback position as one word: the double's bits, or the invalid marker.
    std::atomic<std::uint64_t> playPosition;
    bool internalEdit = false;
    bool refitPending = false;
    bool repaintPending = false;
    bool rebuildPending = false;
    bool dragOver = false;
    EngineProxy& engineProxy;
    std::vector<unsigned> touchedParameters;
    std::atomic<bool> positionDirty{false};
    MultiPointEnvelope* connected = nullptr;
    std::vector<MultiPointEnvelope*> positionSources;
    Element* propertySource = nullptr;
    Element* parameterSource = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    friend class MultiEnvelopeViewContentCallback;
};

// The envelope element's own editor: a viewport over the content and the value label.
class MultiEnvelopeView : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x20017000,
        lineColourId = 0x20017001,
        loopRegionColourId = 0x20017005,
        gridColourId = 0x20017006,
    };

    MultiEnvelopeView(EngineProxy& proxy, const String& elementPath);
    ~MultiEnvelopeView() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    void showValueLabel(const String& text, bool visible);
    bool isValueLabelVisible() const noexcept { return labelVisible; }
    const String& getValueLabelText() const noexcept { return labelText; }
    void setSegmentMode(int mode);
    int getSegmentMode() const;

    MultiEnvelopeViewContent& getContent() const noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 120;

private:
    EngineProxy& engineProxy;
    String elementPath;
    MultiEnvelopeViewContent* content = nullptr;
    juce::Viewport viewport;
    String labelText;
    bool labelVisible = false;
};

// Lets the envelope elements hand out this editor as their view. Runs once while the module loads.
void installEnvelopeViewFactory() noexcept;

} // namespace zeq
