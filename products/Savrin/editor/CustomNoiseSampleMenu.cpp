/*
 * Lets the user change the file of one sample stage by arrow, by menu or by file chooser. The
 * three routes end in setPathValue, which hands the path to the bound processor; the label is not
 * written here, because it has its own binding to the same parameter. The parameter id given at
 * construction decides whether the control serves the speaker or the texture, and with it the
 * factory folder and the setter. Menu and chooser answer later, so their callbacks check that the
 * control still exists.
 */
#include "products/Savrin/editor/CustomNoiseSampleMenu.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/savrin/SavrinProcessor.h"
#include "products/Savrin/editor/FilenameFormatter.h"
#include "products/Savrin/editor/SampleFileWalk.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/FileChooserRunner.h"
#include "ui/widgets/MenuRunner.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/PathMenu.h"

#include <memory>

namespace zeq
{

namespace
{
// The same four types in two notations, extensions for the menu tree and wildcards for the
// chooser. Change both together, or the two routes offer different files.
constexpr const char* fileFilter = ".wav;.aif;.aiff;.flac";
constexpr const char* choosePatterns = "*.wav;*.aif;*.aiff;*.flac";
} // namespace

// The factory root is worked out from the speaker flag, so speaker has to stay declared before
// factoryRoot in the class.
CustomNoiseSampleMenu::CustomNoiseSampleMenu(EngineProxy& proxy, const Path& path, unsigned id)
    : SimpleElementParameterView(proxy), speaker(id == savrinSpeakerPathId()),
      factoryRoot(sampleFactoryRoot(speaker))
{
    nameLabel = new ParamLabel(proxy, path, id);
    const juce::Colour text(0xff424242);
    nameLabel->setColour(juce::Label::textColourId, text);
    nameLabel->setColour(juce::Label::textWhenEditingColourId, text);
    nameLabel->setEditable(false, false, false);
    nameLabel->setJustificationType(juce::Justification::centred);
    auto* lnf = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel());
    nameLabel->setFont(lnf != nullptr ? lnf->getDefaultFont() : juce::Font(18.0f));
    nameLabel->setMinimumHorizontalScale(1.0f);
    nameLabel->setFormatter(std::make_unique<FilenameFormatter>());
    // The label covers the middle of the control and receives the clicks there; listening to it
    // brings them to mouseDown.
    nameLabel->addMouseListener(this, false);
    addAndMakeVisible(nameLabel);

    auto makeArrow = [this](const char* name, const char* off, const char* on, int x)
    {
        auto* b = new Button();
        b->setName(name);
        b->setButtonText({});
        b->setToggleImages(String(off), String(on));
        b->setBounds(x, 0, 24, 24);
        b->addListener(this);
        addAndMakeVisible(b);
        return b;
    };
    previousButton = makeArrow("prev", "$Resource/resource/assets/b_nav-prev-off.png",
                               "$Resource/resource/assets/b_nav-prev-on.png", 0);
    nextButton = makeArrow("next", "$Resource/resource/assets/b_nav-next-off.png",
                           "$Resource/resource/assets/b_nav-next-on.png", 102);

    // Binding comes last, when the label and both arrows exist, so a binding that arrives at once
    // meets a complete control.
    setParameter(path, id);
}

// Watching stops before the widgets go, so no change reaches a half-destroyed control. The three
// widgets are raw pointers owned here, since a JUCE component does not delete its children.
CustomNoiseSampleMenu::~CustomNoiseSampleMenu()
{
    unwatchAllParameters();
    unwatchAll();
    delete nameLabel;
    delete nextButton;
    delete previousButton;
}

void CustomNoiseSampleMenu::resized()
{
    // The label spans x 5 to 115 and overlaps the arrows at 0 to 24 and 102 to 126. The arrows
    // were added after it, so they lie on top and take the clicks in the shared strips.
    nameLabel->setBounds(5, 0, 110, 24);
}

void CustomNoiseSampleMenu::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    // Looked up again at each binding, after the base class has handled it, because the cast
    // starts from element. A null result turns the actions of this control off.
    processor = firstRealElementAs<SavrinProcessor>(element);
    repaint();
}

void CustomNoiseSampleMenu::buttonClicked(juce::Button* button)
{
    if (button == previousButton)
        step(true);
    else if (button == nextButton)
        step(false);
}

void CustomNoiseSampleMenu::mouseDown(const juce::MouseEvent& e)
{
    // Clicks on the control's own background arrive here too, with the control itself as
    // eventComponent, and must not open the menu.
    if (e.eventComponent == nameLabel && isEnabled())
        showFileMenu();
}

Path CustomNoiseSampleMenu::currentPath() const
{
    if (processor == nullptr)
        return Path();
    return Path(processor->getStringParameter(getParameterId()));
}

void CustomNoiseSampleMenu::setPathValue(const Path& file)
{
    if (processor == nullptr)
        return;
    if (speaker)
        processor->setSpeakerPath(file);
    else
        processor->setSamplePath(file);
}

void CustomNoiseSampleMenu::step(bool previous)
{
    if (processor == nullptr || !isEnabled())
        return;
    // A null path means there is nowhere to go, for example at the end of the tree; the current
    // file then stays loaded.
    const Path next = steppedSampleFile(currentPath(), factoryRoot, previous);
    if (!next.isNull())
        setPathValue(next);
}

void CustomNoiseSampleMenu::showFileMenu()
{
    if (processor == nullptr || !isEnabled())
        return;
    // Shared with the callback below, which needs the tree's id-to-path table after this method
    // has returned. Ids start at 2 because 0 means dismissed and 1 is ownFileItemId.
    auto tree = std::make_shared<PathMenu>(currentPath());
    int nextId = 2;
    if (factoryRoot.info().exists)
        tree->addFolder(nextId, factoryRoot, String(fileFilter), PathMenu::skipHidden);
    juce::PopupMenu menu = tree->menu;
    menu.addSeparator();
    menu.addItem(ownFileItemId, "Choose a File...");

    // The union of the three parts is 126 by 24 at the origin, so the menu lines up with the whole
    // control and not just with the name.
    juce::Rectangle<int> area =
        previousButton->getBounds().getUnion(nextButton->getBounds()).getUnion(nameLabel->getBounds());
    area = localAreaToGlobal(area);
    const auto options = juce::PopupMenu::Options()
                             .withMinimumWidth(50)
                             .withMaximumNumColumns(3)
                             .withTargetComponent(this)
                             .withTargetScreenArea(area)
                             .withStandardItemHeight(22);
    juce::Component::SafePointer<CustomNoiseSampleMenu> self(this);
    showMenu(menu, options,
             [self, tree](int result)
             {
                 if (self == nullptr || result == 0)
                     return;
                 if (result == ownFileItemId)
                 {
                     self->chooseOwnFile();
                     return;
                 }
                 const Path chosen = tree->getPath(result);
                 if (!chosen.isEmpty())
                     self->setPathValue(chosen);
             });
}

void CustomNoiseSampleMenu::chooseOwnFile()
{
    juce::Component::SafePointer<CustomNoiseSampleMenu> self(this);
    FileChooserRequest request;
    request.title = speaker ? "Choose a speaker response" : "Choose a texture sample";
    request.patterns = choosePatterns;
    chooseFile(request,
               [self](const juce::File& chosen)
               {
                   if (self == nullptr || chosen == juce::File())
                       return;
                   // Too large or unreadable: the stage keeps its file.
                   const Path file(String::fromJuce(chosen.getFullPathName()));
                   if (canLoadSampleFile(file))
                       self->setPathValue(file);
               });
}

} // namespace zeq
