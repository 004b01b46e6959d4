#pragma once

#include "engine/elements/Element.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "utils/files/Path.h"
#include "utils/signals/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

class EngineProxy;
class MidiState;

// Shows the source of a MIDI connection ("MIDI CC 74") with a drop-down marker; a click opens
// the controller menu of its panel.
class SourceParamLabel : public ParamLabel
{
public:
    explicit SourceParamLabel(EngineProxy& proxy);
    void paint(juce::Graphics& g) override;
};

// The panel that ties one element parameter to a MIDI controller, and in a plug-in to a host
// automation slot. A controller tie is a connection named "@MIDI CC n" on the parameter's
// envelope (mode 1 for control, 0 for modulation); the panel makes, replaces and removes it
// through the element proxy. A controller moved on the MIDI input while the panel is open is
// learnt: the render thread only records the first number, the message thread connects it and
// closes the panel. Closing leaves the modal state with result 1; the opener deletes the panel.
class SimpleEditionSettingsPanel : public juce::Component,
                                   public juce::Button::Listener,
                                   public Trackable,
                                   public juce::ComboBox::Listener,
                                   private juce::Timer
{
public:
    SimpleEditionSettingsPanel(EngineProxy& proxy, const Path& elementPath, unsigned parameterId,
                               bool modulation, bool control, bool hostAutomation);
    ~SimpleEditionSettingsPanel() override;

    // Replaces the parameter's MIDI connection (keeping its name) or adds a new one.
    virtual void connectSource(const ConnectionRequest& request);
    virtual void disconnectSource(unsigned parameterId);

    // Finds the parameter's MIDI connection and binds the source label and ratio slider to it.
    void refresh();
    // Removes the MIDI connection, when there is one, and closes.
    void clearSource();
    // The learn callback: any thread (the render thread); records the first controller only.
    void controllerReceived(MidiState& state, unsigned controller, unsigned value);
    // The message-thread half of learning: connects the recorded controller and closes. Runs
    // from the panel's timer once a controller was recorded; calling it earlier does nothing.
    void handleLearnedController();

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;

    // The record the panel connects a source name with.
    ConnectionRequest makeRequest(const String& sourceName) const;

    bool isModulationMode() const noexcept { return modulationMode; }
    const String& getMidiConnectionName() const noexcept { return midiConnectionName; }
    bool isLearnPending() const noexcept { return learnPending.load(std::memory_order_acquire); }
    int getLearnedController() const noexcept { return learnedController.load(std::memory_order_acquire); }
    // Times the panel asked to close.
    int getCloseCount() const noexcept { return closeCount; }
    juce::Label& getTitleLabel() noexcept { return title; }
    SourceParamLabel& getSourceLabel() noexcept { return source; }
    juce::ComboBox* getHostAutomationBox() noexcept { return hostBox.get(); }
    juce::Label* getHostAutomationLabel() noexcept { return hostLabel.get(); }
    ParamSlider* getRatioSlider() noexcept { return ratio.get(); }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    static constexpr int learnPollMilliseconds = 20;

private:
    void timerCallback() override;
    void close();
    Element* elementProxy() const;
    // The path of the element the proxy stands for; empty when it stands for none.
    String fullElementPath() const;
    int connectionMode() const noexcept { return modulationMode ? 0 : 1; }
    void chooseController(int result);

    bool modulationMode;
    EngineProxy& proxy;
    Path elementPath;
    unsigned parameterId;
    ParameterKind kind;
    String parameterName;

    juce::Label title;
    SourceParamLabel source;
    std::unique_ptr<juce::ComboBox> hostBox;
    std::unique_ptr<juce::Label> hostLabel;
    std::unique_ptr<ParamSlider> ratio;
    juce::TextButton clearButton;
    juce::TextButton closeButton;

    String midiConnectionName;
    std::atomic<int32_t> learnedController{0};
    std::atomic<bool> learnPending{false};
    std::atomic<bool> learnReady{false};
    bool learnHandled = false;
    int closeCount = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Makes the widgets' right click open this panel (the edition panel factory of the widgets).
// Message thread; calling it again changes nothing.
void installEditionSettingsPanel();

} // namespace zeq
