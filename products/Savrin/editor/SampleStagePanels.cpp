/*
 * Builds the texture and speaker panels on a common base that supplies the file control, the knobs
 * and a picture chosen by folder name. A new path travels from the watcher to updateCategoryImage,
 * which asks the derived panel for its categories and swaps the picture. The file control never
 * touches the picture directly; it sets the path on the processor, and the picture follows the
 * parameter. Each derived constructor adds its widgets first and starts the watcher last.
 */
#include "products/Savrin/editor/SampleStagePanels.h"

#include "engine/savrin/SavrinProcessor.h"
#include "products/Savrin/editor/CustomNoiseSampleMenu.h"
#include "products/Savrin/editor/SamplePathWatcher.h"
#include "products/Savrin/editor/SavrinLayout.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamSlider.h"

namespace zeq
{

namespace
{
using P = SavrinParam;

unsigned idOf(P p)
{
    return SavrinProcessor::parameterId(p);
}

juce::Image asset(const char* name)
{
    return loadCachedImage(Path(tapeAssetPath(name)), true);
}
} // namespace

SampleStagePanel::SampleStagePanel(EngineProxy& proxy, const Path& path, unsigned pathParameterId)
    : engineProxy(proxy), elementPath(path), pathId(pathParameterId)
{
    // The callback stays idle for now: the watcher has no parameter until startWatching runs.
    watcher = std::make_unique<SamplePathWatcher>(proxy, [this](const String&) { updateCategoryImage(); });
    midiControl = midiControlPanelAllowed(proxy);
    fileMenu = new CustomNoiseSampleMenu(proxy, path, pathParameterId);
    fileMenu->setBounds(boundsOf(savrinlayout::fileMenu));
    addAndMakeVisible(fileMenu);
}

// The knobs, switches, picture and file control are plain pointers owned through the component
// tree, so deleting the children frees them.
SampleStagePanel::~SampleStagePanel()
{
    deleteAllChildren();
    watcher.reset();
}

ParamSlider* SampleStagePanel::addKnob(unsigned id, juce::Rectangle<int> bounds, const char* tooltip)
{
    auto* knob = new ParamSlider(engineProxy, elementPath, id, juce::Slider::RotaryVerticalDrag);
    knob->setKnobImage(tapeAssetPath("k_black-small_28x28x129.png"), 129);
    knob->setBounds(bounds);
    knob->setTooltip(tooltip);
    knob->setPopupEnabled(true);
    // Knobs follow the midiControl answer taken once in the constructor, which must therefore be
    // set before the first addKnob; the two switches of the texture panel pass false instead.
    setTapeEditionOptions(*knob, midiControl);
    addAndMakeVisible(knob);
    return knob;
}

// The given image is a starting picture, shown until the first path arrives and
// updateCategoryImage replaces it.
void SampleStagePanel::addCategoryPicture(const char* firstImage)
{
    categoryImage = tapeAssetPath(firstImage);
    categoryPicture = new ImageDisplay(Path(categoryImage), true);
    categoryPicture->setBounds(5, 0, 110, 110);
    addAndMakeVisible(categoryPicture);
}

// Called at the end of the derived constructors, not in the base one: the callback uses the
// virtual categories(), which has no implementation while the base is still being built.
void SampleStagePanel::startWatching()
{
    watcher->setParameter(elementPath, pathId);
}

void SampleStagePanel::updateCategoryImage()
{
    const Categories& c = categories();
    const std::string_view path = watcher->getLastValue().view();
    const char* image = c.otherImage;
    // The folder names carry a slash on both sides, so a file called "Machines.wav" does not count
    // as being in that folder. The default texture ".../noise/Machines/Tape 1.wav" matches the
    // first folder and gets the device picture. If both names occur, the first wins; an empty path
    // falls through to otherImage.
    if (path.find(c.firstFolder) != std::string_view::npos)
        image = c.firstImage;
    else if (path.find(c.secondFolder) != std::string_view::npos)
        image = c.secondImage;
    // The name is updated even when there is no picture yet, so getCategoryImageName reflects the
    // latest path handled.
    categoryImage = tapeAssetPath(image);
    if (categoryPicture != nullptr)
        categoryPicture->setImage(Path(categoryImage), true);
}

TextureUI::TextureUI(EngineProxy& proxy, const Path& path)
    : SampleStagePanel(proxy, path, savrinSamplePathId())
{
    // On (0) processes the texture before the tape.
    modeSwitch = new ParamButton(proxy, path, idOf(P::SampleMode), 1, 0);
    modeSwitch->setImages(asset("_color/b_posttape-on.png"), asset("_color/b_pretape-on.png"),
                          asset("_color/b_posttape-on-over.png"), asset("_color/b_pretape-on-over.png"));
    modeSwitch->setBounds(0, 161, 120, 24);
    modeSwitch->setTooltip("Process texture before or after tape");
    setTapeEditionOptions(*modeSwitch, false);
    modeSwitch->setDimWhenDisabled(false);
    addAndMakeVisible(modeSwitch);

    addKnob(idOf(P::SampleGain), boundsOf(savrinlayout::texture.knobs[0].knob), "Amount of texture");
    addKnob(idOf(P::Cutoff), boundsOf(savrinlayout::texture.knobs[1].knob),
            "Lowpass - highpass texture cutoff");
    addCategoryPicture("_color/b_tex-dust.png");

    gateSwitch = new ParamButton(proxy, path, idOf(P::ApplyGate));
    setSwitchImages(*gateSwitch, "b_clip");
    gateSwitch->setBounds(97, 92, 24, 24);
    gateSwitch->setTooltip("Enable texture noise gate");
    setTapeEditionOptions(*gateSwitch, false);
    gateSwitch->setDimWhenDisabled(false);
    addAndMakeVisible(gateSwitch);

    startWatching();
}

const SampleStagePanel::Categories& TextureUI::categories() const
{
    // Static because callers receive a reference that has to outlive this call; the table is the
    // same for each texture panel.
    static const Categories c{"/Machines/", "_color/b_noise-device.png", "/Creative/",
                              "_color/b_noise-static.png", "_color/b_noise-analog.png"};
    return c;
}

SpeakerUI::SpeakerUI(EngineProxy& proxy, const Path& path)
    : SampleStagePanel(proxy, path, savrinSpeakerPathId())
{
    addKnob(idOf(P::SpeakerGain), boundsOf(savrinlayout::speaker.knobs[0].knob),
            "Gain after speaker processing");
    addKnob(idOf(P::SpeakerMix), boundsOf(savrinlayout::speaker.knobs[1].knob), "Dry/wet speaker mix");
    addCategoryPicture("_color/b_spk-homehifi.png");
    startWatching();
}

const SampleStagePanel::Categories& SpeakerUI::categories() const
{
    // The default speaker file lies in "/Speakers/", which matches neither folder here, so it gets
    // the last picture, the speakers one.
    static const Categories c{"/Devices/", "_color/b_ir-devices.png", "/Microphones/", "_color/b_ir-mics.png",
                              "_color/b_ir-speakers.png"};
    return c;
}

} // namespace zeq
