#pragma once

#include "engine/proxy/ElementView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

class Button;
class ParamLabel;
class SavrinProcessor;

// The file control of the texture or speaker stage: the name of the file in "SamplePath" (or
// "SpeakerPath"), arrows that step to the previous or next file, and a click on the name that
// opens a menu of the factory files (and the user's own files, through the file chooser). A
// choice goes straight to the processor, which loads it. Does nothing until a Savrin processor
// is bound, nor while disabled. Message thread only.
class CustomNoiseSampleMenu : public juce::Component,
                              public SimpleElementParameterView,
                              public juce::Button::Listener
{
public:
    // The item id of the user's own file in the menu; the factory files count from 2.
    static constexpr int ownFileItemId = 1;

    CustomNoiseSampleMenu(EngineProxy& proxy, const Path& path, unsigned parameterId);
    ~CustomNoiseSampleMenu() override;

    // Moves to the previous (true) or next file.
    void step(bool previous);
    // Shows the file menu over the control and applies the choice when it comes.
    void showFileMenu();

    void buttonClicked(juce::Button* button) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void resized() override;
    void onElementBound(const ElementBinding& binding) override;

    bool isSpeaker() const noexcept { return speaker; }
    const Path& getFactoryRoot() const noexcept { return factoryRoot; }
    SavrinProcessor* getProcessor() const noexcept { return processor; }
    ParamLabel* getNameLabel() const noexcept { return nameLabel; }
    Button* getPreviousButton() const noexcept { return previousButton; }
    Button* getNextButton() const noexcept { return nextButton; }

private:
    Path currentPath() const;
    void setPathValue(const Path& file);
    void chooseOwnFile();

    SavrinProcessor* processor = nullptr;
    bool speaker = false;
    Path factoryRoot;
    ParamLabel* nameLabel = nullptr;
    Button* previousButton = nullptr;
    Button* nextButton = nullptr;
};

} // namespace zeq
