#include "products/Wendrel/WendrelPluginDefinition.h"

#include <memory>

namespace zeq
{

namespace
{
constexpr const char* bundleId = "audio.zeq.Wendrel";
// Stereo in / stereo out, mono in / mono out, mono in / stereo out.
constexpr int32_t mainLayouts[] = {2, 2, 1, 1, 1, 2};
} // namespace

WendrelPluginDefinition& WendrelPluginDefinition::instance()
{
    static const std::unique_ptr<WendrelPluginDefinition> definition(new WendrelPluginDefinition());
    return *definition;
}

const char* WendrelPluginDefinition::getVendor() const
{
    return "ZEQ";
}

const char* WendrelPluginDefinition::getBundleIdPrefix() const
{
    static const String prefix = bundleIdPrefix(bundleId);
    return prefix.c_str();
}

const char* WendrelPluginDefinition::getBundleId() const
{
    return bundleId;
}

const char* WendrelPluginDefinition::getProductName() const
{
    return "Wendrel";
}

const char* WendrelPluginDefinition::getApplicationName() const
{
    return getProductName();
}

const char* WendrelPluginDefinition::getPresetKind() const
{
    return "preset";
}

const char* WendrelPluginDefinition::getVersion() const
{
    return "1.0.0";
}

int32_t WendrelPluginDefinition::getPluginCode() const
{
    return int32_t(('Z' << 24) | ('q' << 16) | ('W' << 8) | 'd');
}

int32_t WendrelPluginDefinition::getAuxOutputCount() const
{
    return 0;
}

const int32_t* WendrelPluginDefinition::getAuxBusLayouts() const
{
    return nullptr;
}

int32_t WendrelPluginDefinition::getMainLayoutCount() const
{
    return 3;
}

const int32_t* WendrelPluginDefinition::getMainLayouts() const
{
    return mainLayouts;
}

int32_t WendrelPluginDefinition::getEditorWidth() const
{
    return 1130;
}

int32_t WendrelPluginDefinition::getEditorHeight() const
{
    return 656;
}

bool WendrelPluginDefinition::hasLoadSaveMenu() const
{
    return false;
}

PluginDefinition* getPluginDefinition()
{
    return &WendrelPluginDefinition::instance();
}

} // namespace zeq
