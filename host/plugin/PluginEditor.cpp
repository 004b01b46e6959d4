#include "host/plugin/PluginEditor.h"

#include "host/plugin/Plugin.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "utils/files/Path.h"
#include "utils/files/Volume.h"
#include "utils/xml/JuceStreams.h"

namespace zeq
{

namespace
{

// Holds the shared look-and-feel until the UI library shuts down.
struct LnF : public juce::DeletedAtShutdown
{
    LnF();
    ~LnF() override;

    ZeqLookAndFeel lookAndFeel;
};

LnF* sharedLnF = nullptr;
// Set by the first editor; an editor opened after the library's shutdown installs nothing again.
bool defaultInstalled = false;

LnF::LnF()
{
    sharedLnF = this;
}

LnF::~LnF()
{
    if (sharedLnF == this)
        sharedLnF = nullptr;
}

constexpr const char* pathMarker = "zeq::Path";

juce::String toJuce(const String& s)
{
    return juce::String::fromUTF8(s.toStdString().c_str());
}

} // namespace

ZeqLookAndFeel& PluginEditor::getSharedLookAndFeel()
{
    if (sharedLnF == nullptr)
        new LnF();
    return sharedLnF->lookAndFeel;
}

PluginEditor::PluginEditor(Plugin& p, bool ownTooltipWindow)
    : juce::AudioProcessorEditor(p), plugin(&p), engineProxy(p.engineProxy.get())
{
    if (ownTooltipWindow)
        tooltipWindow = std::make_unique<juce::TooltipWindow>(nullptr, 700);

    if (!defaultInstalled)
    {
        defaultInstalled = true;
        juce::LookAndFeel::setDefaultLookAndFeel(&getSharedLookAndFeel());
    }
}

PluginEditor::~PluginEditor()
{
    content.reset();
    tooltipWindow.reset();
    stopTimer();
}

void PluginEditor::resized()
{
    if (content != nullptr)
        content->setSize(getWidth(), getHeight());
}

bool PluginEditor::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                                        juce::StringArray& files, bool& canMoveFiles)
{
    const std::string text = details.description.toString().toStdString();
    const std::string marker(pathMarker);
    if (text.compare(0, marker.size(), marker) != 0)
        return false;

    // The marker is followed by one separator character, then the engine path.
    const Path path(String(text.size() > marker.size() ? text.substr(marker.size() + 1) : std::string()));

    // A bare marker names no file.
    if (path.isEmpty())
        return false;

    Volume* volume = path.volume();
    if (volume == nullptr || volume->kind == VolumeKind::HostDrive)
    {
        files.add(toJuce(path.toHostPath()));
        canMoveFiles = false;
        return true;
    }

    // Files inside archives have no host path: hand out a copy in the temporary folder.
    const Path copy = Path::tempFolder().joined(path.fileName());
    std::unique_ptr<InputStream> input(path.createInputStream());
    std::unique_ptr<OutputStream> output(copy.createOutputStream(false));
    if (input == nullptr || output == nullptr)
        return false;

    {
        JuceInputStream in(input.release(), true);
        JuceOutputStream out(output.release());
        out.writeFromInputStream(in, -1);
    }

    files.add(toJuce(copy.toHostPath()));
    canMoveFiles = true;
    return true;
}

void PluginEditor::timerCallback() {}

} // namespace zeq
