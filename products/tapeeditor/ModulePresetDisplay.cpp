/*
 * Works the preset bar: a menu button, previous and next arrows and a name, acting on the bound
 * element. Menu choices, the arrows and the file chooser lead to loadPreset, which reads a file
 * and passes its node to applyPreset; loadDefaults builds its node in memory and ends in the same
 * step. The element's path property records the current preset, and both the menu and the arrows
 * start from it. The choosers and the menu answer through callbacks, so those hold a SafePointer
 * to the bar. TapeModulePresetDisplay reuses all this with another property, scope and layout.
 */
#include "products/tapeeditor/ModulePresetDisplay.h"

#include "engine/elements/Element.h"
#include "products/tapeeditor/PresetFolders.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/FileChooserRunner.h"
#include "ui/widgets/MenuRunner.h"
#include "ui/widgets/PathMenu.h"

#include <memory>
#include <vector>

namespace zeq
{

namespace
{

const char* const assets = "$Resource/resource/assets/";

String asset(const char* name)
{
    return String(assets).append(String(name));
}

// Falls back to JUCE's default font when the component's look-and-feel is not a ZeqLookAndFeel.
juce::Font nameFont(juce::Component& c, float height)
{
    if (auto* zeqLook = dynamic_cast<ZeqLookAndFeel*>(&c.getLookAndFeel()))
        return zeqLook->getDefaultFont().withHeight(height);
    return juce::Font(height);
}

void styleArrow(zeq::Button& b, const char* name, const char* tooltip, const char* text, const char* off,
                const char* on)
{
    b.setName(name);
    b.setTooltip(tooltip);
    b.setText(String(text));
    b.setToggleImages(asset(off), asset(on));
    b.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    b.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x00000000));
    b.setColour(juce::TextButton::textColourOffId, juce::Colour(0xff919191));
    b.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff919191).brighter(0.4f));
    // Stays hidden until handleAsyncUpdate finds the mouse over the bar.
    b.setVisible(false);
}

Path pathOf(const juce::File& file)
{
    return Path(String::fromJuce(file.getFullPathName()));
}

} // namespace

ModulePresetDisplay::ModulePresetDisplay(EngineProxy& proxy, const Path& elementPath, const Path& factory,
                                         const Path& user, const String& ext, const String& property, int k)
    : SimpleElementView(proxy), nameLabel(proxy, k == modulePresets), factoryFolder(factory),
      userFolder(user), extension(ext), pathProperty(property), kind(k)
{
    setName("PresetDisplay");
    setTooltip("PresetName: click to load/save presets");

    menuButton.setName("MenuButton");
    menuButton.setTooltip("Load/Save presets");
    menuButton.setToggleImages(asset("b_burger-off.png"), asset("b_burger-on.png"));
    menuButton.addListener(this);
    styleArrow(previousButton, "PrevButton", "Load the previous preset", "<", "b_nav-prev-off.png",
               "b_nav-prev-on.png");
    styleArrow(nextButton, "NextButton", "Load the next preset", ">", "b_nav-next-off.png",
               "b_nav-next-on.png");
    previousButton.addListener(this);
    nextButton.addListener(this);

    nameLabel.setFont(nameFont(*this, 22.0f));
    nameLabel.setMinimumHorizontalScale(1.0f);
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setColour(juce::Label::textColourId, baseColour());
    // Presses on the name then reach the bar itself, whose mouseDown opens the menu.
    nameLabel.setInterceptsMouseClicks(false, false);
    nameLabel.setElementProperty(elementPath, pathProperty);

    addAndMakeVisible(menuButton);
    addChildComponent(previousButton);
    addAndMakeVisible(nameLabel);
    addChildComponent(nextButton);
    menuButton.setBounds(0, 16, 35, 26);
    previousButton.setBounds(44, 16, 16, 26);
    nameLabel.setBounds(75, 16, 478, 26);
    nextButton.setBounds(568, 16, 16, 26);
    // Enter and exit of the buttons too, for the highlight (the name lets clicks through).
    for (juce::Component* child :
         {(juce::Component*)&menuButton, (juce::Component*)&previousButton, (juce::Component*)&nextButton})
        child->addMouseListener(this, false);

    // Bound once the children are set up. The element can still be null afterwards, so the methods
    // that work on it check it first.
    setPath(elementPath);
}

ModulePresetDisplay::~ModulePresetDisplay()
{
    for (juce::Component* child :
         {(juce::Component*)&menuButton, (juce::Component*)&previousButton, (juce::Component*)&nextButton})
        child->removeMouseListener(this);
    // Drops a queued update before the members it would touch are destroyed.
    cancelPendingUpdate();
    unwatchAll();
}

std::unique_ptr<ModulePresetDisplay>
ModulePresetDisplay::forProduct(EngineProxy& proxy, const Path& elementPath, const char* product)
{
    return std::make_unique<ModulePresetDisplay>(
        proxy, elementPath, Path(factoryPresetFolder), userPresetFolder(product, false),
        String(presetFileExtension), String(presetPathProperty), modulePresets);
}

void ModulePresetDisplay::onElementBound(const ElementBinding& binding)
{
    SimpleElementView::onElementBound(binding);
}

Path ModulePresetDisplay::getCurrentPresetPath() const
{
    if (element == nullptr)
        return Path();
    return Path(element->getProperty(pathProperty).valueOr(String("")));
}

// Returns false, with the reason in error, when no element is bound or the file cannot be read as
// a preset for this element's type. The user is not told here; a caller that wants that calls
// reportRefusal.
bool ModulePresetDisplay::loadPreset(const Path& path)
{
    if (element == nullptr)
    {
        error = String("No element to load the preset into");
        return false;
    }
    PresetDocument preset;
    if (!readPresetFile(path, element->getTypeName(), preset, &error))
        return false;
    // preset has to stay in scope during this call, as the node is reached through it.
    return applyPreset(*preset.node, preset.version, path);
}

bool ModulePresetDisplay::applyPreset(tinyxml2::XMLElement& node, int version, const Path& path)
{
    return element != nullptr && applyPresetNode(*element, node, version, path, PresetScope::Module, &error);
}

// Applies generated defaults the way a preset file is applied, at the current version so that they
// count as up to date, and with an empty path because no file stands behind them.
bool ModulePresetDisplay::loadDefaults()
{
    if (element == nullptr)
        return false;
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* node = writeDefaultsNode(document, element->getTypeName());
    return node != nullptr && applyPreset(*node, currentPresetVersion, Path(""));
}

// The result comes through done, which gets false after a cancel, after a refusal, or when this
// component was deleted while the chooser was open.
void ModulePresetDisplay::loadPresetFromFile(std::function<void(bool)> done)
{
    FileChooserRequest request;
    request.title = "Load Preset";
    request.patterns = "*" + extension.toJuce();
    juce::Component::SafePointer<ModulePresetDisplay> self(this);
    chooseFile(request,
               [self, done](const juce::File& chosen)
               {
                   // A default File means the chooser was cancelled. That counts as not ok, but
                   // the test below reports only a file that was chosen and then refused.
                   const bool ok =
                       self != nullptr && chosen != juce::File() && self->loadPreset(pathOf(chosen));
                   if (!ok && self != nullptr && chosen != juce::File())
                       self->reportRefusal();
                   if (done)
                       done(ok);
               });
}

void ModulePresetDisplay::savePresetAs(std::function<void(bool)> done)
{
    // Made first, so that the chooser has an existing folder to open in.
    ensureFolderExists(userFolder);
    FileChooserRequest request;
    request.title = "Save Preset as...";
    request.initialLocation = juce::File(userFolder.toHostPath().toJuce());
    request.patterns = "*" + extension.toJuce();
    request.save = true;
    juce::Component::SafePointer<ModulePresetDisplay> self(this);
    chooseFile(request,
               [self, done](const juce::File& chosen)
               {
                   const bool ok = self != nullptr && chosen != juce::File() && self->savePresetTo(chosen);
                   if (done)
                       done(ok);
               });
}

bool ModulePresetDisplay::savePresetTo(const juce::File& chosen)
{
    if (element == nullptr)
        return false;
    juce::File file = chosen;
    // The extension is appended rather than swapped in, so a name such as "Warm 1.5" keeps its
    // ".5".
    if (!file.hasFileExtension(extension.toJuce()))
        file = juce::File(file.getFullPathName() + extension.toJuce());
    const Path path = pathOf(file);
    if (!savePresetFile(*element, path))
    {
        error = String("Couldn't write the preset file '%1'").arg(path);
        return false;
    }
    // Set only once the file is written, so the property does not come to name a file that failed
    // to save.
    element->setProperty(pathProperty, ElementProperty(path, true, 1));
    // Saving a tape preset leaves the element's modified mark as it was.
    if (kind == modulePresets)
        element->clearModified();
    return true;
}

void ModulePresetDisplay::showPresetMenu()
{
    if (element == nullptr)
        return;
    ensureFolderExists(userFolder);
    std::vector<Path> userEntries;
    userFolder.list(userEntries);

    // Shared with the callback below, because the menu must outlive this call and presetMenuChosen
    // looks the chosen id up in it.
    auto menu = std::make_shared<PathMenu>(getCurrentPresetPath());
    menu->menu.addItem(1, "Load");
    menu->menu.addItem(2, "Save");
    // Ids 1 to 3 belong to the fixed entries, so the files are numbered from 4. Both folders use
    // the same counter to keep their ids apart.
    int nextId = 4;
    if (factoryFolder.info().isFolder)
    {
        menu->menu.addSectionHeader("Factory Presets");
        menu->menu.addItem(3, "Default");
        menu->addFolder(nextId, factoryFolder, extension, PathMenu::acceptAll);
    }
    else
        menu->menu.addItem(3, "Default");
    if (!userEntries.empty())
    {
        menu->menu.addSectionHeader("User Presets");
        menu->addFolder(nextId, userFolder, extension, PathMenu::acceptAll);
    }
    menu->menu.addSeparator();

    const int itemHeight = juce::jmax(22, (int)nameLabel.getFont().getHeight());
    auto options =
        juce::PopupMenu::Options().withTargetComponent(&menuButton).withStandardItemHeight(itemHeight);
    juce::Component::SafePointer<ModulePresetDisplay> self(this);
    showMenu(menu->menu, options,
             [self, menu](int result)
             {
                 if (self != nullptr)
                     self->presetMenuChosen(result, *menu);
             });
}

void ModulePresetDisplay::presetMenuChosen(int result, const PathMenu& menu)
{
    switch (result)
    {
    // The menu was dismissed without a choice.
    case 0:
        break;
    case 1:
        loadPresetFromFile();
        break;
    case 2:
        savePresetAs();
        break;
    case 3:
        loadDefaults();
        break;
    default:
    {
        const Path path = menu.getPath(result);
        // A file that has gone since the menu was built is passed over silently, while one that is
        // refused is reported.
        if (!path.isEmpty() && path.info().exists && !loadPreset(path))
            reportRefusal();
        break;
    }
    }
    // The pointer may have moved while the menu was open, so the highlight and the arrows are
    // worked out again.
    handleAsyncUpdate();
}

void ModulePresetDisplay::reportRefusal()
{
    // A handler set here takes the place of the message box.
    if (onLoadRefused)
    {
        onLoadRefused(error);
        return;
    }
    const juce::String reason = error.toJuce();
    // Only the copied text is captured, so the box can still appear if this component is gone by
    // then.
    juce::MessageManager::callAsync(
        [reason]
        {
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Preset not loaded",
                                                   reason);
        });
}

// An empty path means there is no neighbour to go to; the result is false then, and also when the
// neighbour is refused.
bool ModulePresetDisplay::loadAdjacentPreset(const Path& currentPath, bool backwards)
{
    const Path next = adjacentPresetFile(currentPath, factoryFolder, userFolder, extension, backwards);
    return !next.isEmpty() && loadPreset(next);
}

void ModulePresetDisplay::buttonClicked(juce::Button* button)
{
    if (button == &previousButton)
        loadAdjacentPreset(getCurrentPresetPath(), true);
    else if (button == &nextButton)
        loadAdjacentPreset(getCurrentPresetPath(), false);
    else if (button == &menuButton)
        showPresetMenu();
}

void ModulePresetDisplay::mouseDown(const juce::MouseEvent& e)
{
    // The bar also listens to its buttons, so their presses arrive here as well. The test keeps
    // the arrows from opening the menu and the menu button from opening it a second time.
    if (e.eventComponent == &nameLabel || e.eventComponent == this)
        showPresetMenu();
}

void ModulePresetDisplay::mouseEnter(const juce::MouseEvent&)
{
    handleAsyncUpdate();
}

void ModulePresetDisplay::mouseExit(const juce::MouseEvent&)
{
    handleAsyncUpdate();
}

void ModulePresetDisplay::setNameColour(juce::Colour colour)
{
    nameColour = colour;
    handleAsyncUpdate();
}

void ModulePresetDisplay::handleAsyncUpdate()
{
    // Counts the children too, so moving from the bar onto an arrow, which sends an exit here,
    // does not hide that arrow.
    const bool over = isMouseOver(true);
    nameLabel.setColour(juce::Label::textColourId, over ? baseColour().brighter(0.4f) : baseColour());
    previousButton.setVisible(over);
    nextButton.setVisible(over);
}

TapeModulePresetDisplay::TapeModulePresetDisplay(EngineProxy& proxy, const Path& elementPath,
                                                 const Path& factory, const Path& user, const String& ext)
    : ModulePresetDisplay(proxy, elementPath, factory, user, ext, String(tapePresetPathProperty), tapePresets)
{
    nameLabel.setColour(juce::Label::textColourId, baseColour());
    nameLabel.setFont(nameFont(*this, 19.0f));
    nameLabel.setJustificationType(juce::Justification::centredLeft);
    // Called directly to replace the module bar positions that the base constructor set, without
    // waiting for a size change.
    resized();
}

std::unique_ptr<TapeModulePresetDisplay>
TapeModulePresetDisplay::forProduct(EngineProxy& proxy, const Path& elementPath, const char* product)
{
    return std::make_unique<TapeModulePresetDisplay>(proxy, elementPath, Path(factoryTapePresetFolder),
                                                     userPresetFolder(product, true),
                                                     String(presetFileExtension));
}

// Differs from the base version in passing the Tape scope and tapeNames, the list of parameters a
// tape preset may set.
bool TapeModulePresetDisplay::applyPreset(tinyxml2::XMLElement& node, int version, const Path& path)
{
    return element != nullptr &&
           applyPresetNode(*element, node, version, path, PresetScope::Tape, &error, tapeNames);
}

void TapeModulePresetDisplay::resized()
{
    menuButton.setBounds(0, 0, 35, 26);
    previousButton.setBounds(220, 0, 16, 26);
    // The name ends at 36 + 180 = 216, just short of the previous arrow at 220.
    nameLabel.setBounds(36, 3, 180, 20); // clear of the menu button
    nextButton.setBounds(238, 0, 16, 26);
}

} // namespace zeq
