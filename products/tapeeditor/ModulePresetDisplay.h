#pragma once

#include "engine/proxy/ElementView.h"
#include "products/tapeeditor/ModulePresetFile.h"
#include "products/tapeeditor/PresetName.h"
#include "ui/widgets/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeq
{

class PathMenu;

// The preset bar of a tape editor: the name of the current preset (the element's path
// property), a menu of the factory and user presets with Load, Save and Default, and previous
// and next buttons shown while the mouse is over the bar. The module display loads whole
// presets; its tape form (TapeModulePresetDisplay) only the tape machine. A failure changes
// nothing and lastError() tells why; a file the user picked that is refused is also reported to
// the user (onLoadRefused, by default a warning box shown later). Message thread only.
class ModulePresetDisplay : public juce::Component,
                            public juce::Button::Listener,
                            public SimpleElementView,
                            public Trackable,
                            public juce::SettableTooltipClient,
                            protected juce::AsyncUpdater
{
public:
    enum Kind
    {
        modulePresets = 0,
        tapePresets = 1
    };

    ModulePresetDisplay(EngineProxy& proxy, const Path& elementPath, const Path& factoryFolder,
                        const Path& userFolder, const String& extension, const String& pathProperty,
                        int kind);
    ~ModulePresetDisplay() override;

    // The module bar of a product ("Wendrel"): factory presets in the archive, user presets in
    // "ZEQ/<product>/User Presets/" under the documents folder.
    static std::unique_ptr<ModulePresetDisplay> forProduct(EngineProxy& proxy, const Path& elementPath,
                                                           const char* product);

    bool loadPreset(const Path& path);
    virtual bool applyPreset(tinyxml2::XMLElement& node, int version, const Path& path);
    // Resets what this bar handles to the defaults; the name shows "default".
    bool loadDefaults();
    // The file dialogs, answered later; done (optional) gets the outcome.
    void loadPresetFromFile(std::function<void(bool)> done = {});
    void savePresetAs(std::function<void(bool)> done = {});
    // Writes the bound element into file (the extension appended when missing) and makes it
    // the current preset.
    bool savePresetTo(const juce::File& file);
    void showPresetMenu();
    bool loadAdjacentPreset(const Path& currentPath, bool backwards);

    // The element's path property: the current preset, empty when none.
    Path getCurrentPresetPath() const;
    const String& lastError() const noexcept { return error; }
    // Told the reason when a preset the user picked (file dialog or menu) is refused.
    std::function<void(const String& reason)> onLoadRefused;

    PresetName& getNameLabel() noexcept { return nameLabel; }
    zeq::Button& getMenuButton() noexcept { return menuButton; }
    zeq::Button& getPreviousButton() noexcept { return previousButton; }
    zeq::Button& getNextButton() noexcept { return nextButton; }
    const Path& getFactoryFolder() const noexcept { return factoryFolder; }
    // The name's colour (a product's accent); brighter while the mouse is over the bar.
    void setNameColour(juce::Colour colour);
    const Path& getUserFolder() const noexcept { return userFolder; }

    void buttonClicked(juce::Button* button) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void onElementBound(const ElementBinding& binding) override;

protected:
    void handleAsyncUpdate() override;
    virtual juce::Colour baseColour() const { return nameColour; }
    void presetMenuChosen(int result, const PathMenu& menu);
    void reportRefusal();

    PresetName nameLabel;
    zeq::Button menuButton;
    zeq::Button previousButton;
    zeq::Button nextButton;
    Path factoryFolder;
    Path userFolder;
    String extension;
    String pathProperty;
    int kind;
    String error = String("");
    juce::Colour nameColour{0xff785991};
};

// The tape form: sets only the tape-machine parameters and "TapePresetPath"; "PresetPath" stays
// and the modified flag is left alone, so the module name gains its "*".
class TapeModulePresetDisplay : public ModulePresetDisplay
{
public:
    TapeModulePresetDisplay(EngineProxy& proxy, const Path& elementPath, const Path& factoryFolder,
                            const Path& userFolder, const String& extension);

    // The tape bar of a product: factory tape presets in the archive, user ones in
    // "ZEQ/<product>/Tape User Presets/".
    static std::unique_ptr<TapeModulePresetDisplay> forProduct(EngineProxy& proxy, const Path& elementPath,
                                                               const char* product);

    bool applyPreset(tinyxml2::XMLElement& node, int version, const Path& path) override;
    void resized() override;
    // The parameters a tape preset sets, by name, for a product whose tape set differs.
    void setTapeParameterNames(std::vector<String> names) { tapeNames = std::move(names); }
    const std::vector<String>& getTapeParameterNames() const noexcept { return tapeNames; }

protected:
    juce::Colour baseColour() const override { return juce::Colour(0xff424242); }

private:
    std::vector<String> tapeNames = tapePresetParameterNames();
};

} // namespace zeq
