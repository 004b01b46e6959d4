/*
 * Steers the standalone program from start to exit. A start either hands its command line to an
 * instance already running and quits, or opens the window and then handles its own command line
 * through the same method that serves later starts. The settings file and the socket share a
 * folder and a base name, so both calls that need them derive them from one set of options. On the
 * way out the instance channel goes before the window, because its callback reaches into this
 * object.
 */
#include "host/standalone/StandaloneFilterApp.h"

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"
#include "utils/files/Path.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"
#include "utils/platform/SettingsStore.h"

namespace zeq
{

juce::PropertiesFile::Options StandaloneFilterApp::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getPluginDefinition()->getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // On Linux the folder is the XDG configuration folder's one of the application's name.
    const auto config = juce::String(SettingsStore::rootFolder().string());
    // JUCE resolves folderName against the home folder on Linux; an absolute path replaces that
    // base, so the settings land in exactly this folder.
    options.folderName = juce::File(config).getChildFile(options.applicationName).getFullPathName();
    return options;
}

juce::File StandaloneFilterApp::instanceSocketFile()
{
    const auto settings = settingsOptions().getDefaultFile();
    return settings.getSiblingFile(settings.getFileNameWithoutExtension() + ".socket");
}

StandaloneFilterApp::StandaloneFilterApp()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    appProperties.setStorageParameters(settingsOptions());
}

StandaloneFilterApp::~StandaloneFilterApp()
{
    instances.reset();
    mainWindow.reset();
}

const juce::String StandaloneFilterApp::getApplicationName()
{
    return getPluginDefinition()->getApplicationName();
}

const juce::String StandaloneFilterApp::getApplicationVersion()
{
    return getPluginDefinition()->getVersion();
}

StandaloneFilterWindow* StandaloneFilterApp::createWindow()
{
    const PluginDefinition& definition = *getPluginDefinition();
    std::vector<ChannelConfiguration> channels;
    const int32_t* layouts = definition.getMainLayouts();
    // The layouts are a flat array of pairs, and the count is the number of pairs: the values 1,
    // 1, 2, 2 with a count of 2 become {1, 1} and {2, 2}.
    for (int i = 0; i < definition.getMainLayoutCount(); ++i)
        channels.push_back({int16_t(layouts[2 * i]), int16_t(layouts[2 * i + 1])});
    return new StandaloneFilterWindow(
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        appProperties.getUserSettings(), false, {}, nullptr, channels, true);
}

void StandaloneFilterApp::initialise(const juce::String& commandLine)
{
    const auto socket = instanceSocketFile();
    // Binding a socket doesn't create folders, and on a first start this one may not exist yet.
    socket.getParentDirectory().createDirectory();
    instances = std::make_unique<InstanceChannel>(socket);
    // send() runs only if another instance answered. Should that instance vanish before it takes
    // the text, the condition is false and this start carries on with its own window.
    if (!instances->listen([this](const juce::String& line) { anotherInstanceStarted(line); }) &&
        instances->send(commandLine))
    {
        // The running instance opens the file; this start ends.
        instances.reset();
        quit();
        return;
    }

    mainWindow.reset(createWindow());
    if (getPluginDefinition()->isStandaloneKioskMode())
        juce::Desktop::getInstance().setKioskModeComponent(mainWindow.get(), false);
    mainWindow->setVisible(true);
    // Comes after the window is created, because restoring a state file needs the window's plug-in
    // holder.
    anotherInstanceStarted(commandLine);
}

void StandaloneFilterApp::shutdown()
{
    instances.reset();
    mainWindow.reset();
    appProperties.saveIfNeeded();
}

void StandaloneFilterApp::anotherInstanceStarted(const juce::String& commandLine)
{
    // The whole line counts as one file name: outer quotes are removed and spaces inside are kept.
    const auto name = commandLine.trim().unquoted();
    if (name.isEmpty())
        return;
    const juce::File file = juce::File::isAbsolutePath(name)
                                ? juce::File(name)
                                : juce::File::getCurrentWorkingDirectory().getChildFile(name);
    statePath = file.getFullPathName();
    if (!file.existsAsFile())
        return;

    // The comparison is case-sensitive. A file with this extension is mounted as a volume and
    // never reaches the state restore below.
    if (file.getFileExtension() == ".zfb")
    {
        const Path bank(String::fromJuce(statePath));
        if (!bank.isContainerFile())
            return;
        // This method owns the volume until mount() succeeds, so both failure branches delete it.
        // The error text is read before that.
        Volume* volume = bank.createVolume(0);
        if (volume == nullptr)
            return;
        if (!volume->isValid())
        {
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   "Error mounting Volume", volume->errorText.toJuce());
            delete volume;
        }
        else if (!VFSHolder::instance()->mount(volume))
        {
            delete volume;
        }
        return;
    }

    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->restoreStateFile(file);
}

void StandaloneFilterApp::systemRequestedQuit()
{
    // The plug-in can refuse to quit, in which case the program simply keeps running.
    if (mainWindow != nullptr)
        if (auto* plugin = mainWindow->getPluginHolder()->getPlugin();
            plugin != nullptr && !plugin->canQuit())
            return;
    // Cancelled modal components close asynchronously, so the request is repeated after 100 ms,
    // until none is left and quit() is reached.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100,
                                    []
                                    {
                                        // The application is looked up again rather than captured,
                                        // since it may have ended during the delay.
                                        if (auto* app = juce::JUCEApplicationBase::getInstance())
                                            app->systemRequestedQuit();
                                    });
        return;
    }
    quit();
}

juce::JUCEApplicationBase* createStandaloneApplication()
{
    return new StandaloneFilterApp();
}

} // namespace zeq
