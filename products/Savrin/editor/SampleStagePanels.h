#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

class CustomNoiseSampleMenu;
class EngineProxy;
class ImageDisplay;
class ParamButton;
class ParamSlider;
class SamplePathWatcher;

// A stage panel of the colour editor: a picture of the kind of file loaded (following the path
// parameter, whoever changes it), the file control and the stage's knobs. The children keep the
// bounds they are made with. Message thread only.
class SampleStagePanel : public juce::Component
{
public:
    ~SampleStagePanel() override;

    // Picks the category picture for the path the watcher holds.
    void updateCategoryImage();

    CustomNoiseSampleMenu* getFileMenu() const noexcept { return fileMenu; }
    ImageDisplay* getCategoryPicture() const noexcept { return categoryPicture; }
    // The asset path the picture shows.
    const String& getCategoryImageName() const noexcept { return categoryImage; }

protected:
    SampleStagePanel(EngineProxy& proxy, const Path& path, unsigned pathParameterId);

    // The picture for a path: the first folder name found in it, else the last picture.
    struct Categories
    {
        const char* firstFolder;
        const char* firstImage;
        const char* secondFolder;
        const char* secondImage;
        const char* otherImage;
    };
    virtual const Categories& categories() const = 0;

    // A small knob of the stage with its bubble and the panel's right-click rule.
    ParamSlider* addKnob(unsigned id, juce::Rectangle<int> bounds, const char* tooltip);
    void addCategoryPicture(const char* firstImage);
    // Binds the watcher; the current path arrives through the callback.
    void startWatching();

    EngineProxy& engineProxy;
    Path elementPath;
    unsigned pathId;
    bool midiControl = true;
    CustomNoiseSampleMenu* fileMenu = nullptr;
    ImageDisplay* categoryPicture = nullptr;
    String categoryImage;
    std::unique_ptr<SamplePathWatcher> watcher;
};

// The texture stage: file, pre/post-tape switch, gain and tone knobs, its noise gate switch.
class TextureUI : public SampleStagePanel
{
public:
    TextureUI(EngineProxy& proxy, const Path& path);

    ParamButton* getModeSwitch() const noexcept { return modeSwitch; }
    ParamButton* getGateSwitch() const noexcept { return gateSwitch; }

protected:
    const Categories& categories() const override;

private:
    ParamButton* modeSwitch = nullptr;
    ParamButton* gateSwitch = nullptr;
};

// The speaker stage: file, gain and mix knobs.
class SpeakerUI : public SampleStagePanel
{
public:
    SpeakerUI(EngineProxy& proxy, const Path& path);

protected:
    const Categories& categories() const override;
};

} // namespace zeq
