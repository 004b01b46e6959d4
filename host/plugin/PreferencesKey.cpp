/*
 * Builds the preferences key for a plug-in format by choosing a template by wrapper type, then
 * filling in the product's identity.
 */
#include "host/plugin/PreferencesKey.h"

namespace zeq
{

String preferencesKeyTemplate(juce::AudioProcessor::WrapperType wrapperType)
{
    switch (wrapperType)
    {
    case juce::AudioProcessor::wrapperType_VST:
        return String("SOFTWARE\\%1\\%2\\VST");
    case juce::AudioProcessor::wrapperType_VST3:
        return String("SOFTWARE\\%1\\%2\\VST3");
    case juce::AudioProcessor::wrapperType_AAX:
        return String("SOFTWARE\\%1\\%2\\AAX");
    case juce::AudioProcessor::wrapperType_Standalone:
        return String("SOFTWARE\\%1\\%2\\SA");
    default:
        return String();
    }
}

String preferencesKeyFor(juce::AudioProcessor::WrapperType wrapperType, const PluginDefinition& definition)
{
    const String keyTemplate = preferencesKeyTemplate(wrapperType);
    // The null template is returned unfilled, so callers can test isNull().
    if (keyTemplate.isNull())
        return keyTemplate;
    // Prefix "com.example" and product "Demo" under VST3 give SOFTWARE\com.example\Demo\VST3.
    return keyTemplate.argCString(definition.getBundleIdPrefix()).argCString(definition.getProductName());
}

} // namespace zeq
