#include "products/tapeeditor/TapeWidgetSetup.h"

#include "engine/proxy/EngineProxy.h"
#include "host/plugin/Plugin.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/Button.h"

namespace zeq
{

String tapeAssetPath(const juce::String& name)
{
    return String::fromJuce("$Resource/resource/assets/" + name);
}

void setSwitchImages(Button& button, const juce::String& prefix)
{
    auto image = [&](const char* suffix)
    {
        return loadCachedImage(Path(tapeAssetPath(prefix + suffix)), true);
    };
    button.setImages(image("-off.png"), image("-on.png"), image("-off-over.png"), image("-on-over.png"));
}

bool midiControlPanelAllowed(EngineProxy& proxy)
{
    const Plugin* plugin = proxy.getPlugin();
    return plugin == nullptr || plugin->wrapperType != juce::AudioProcessor::wrapperType_AudioUnit;
}

} // namespace zeq
