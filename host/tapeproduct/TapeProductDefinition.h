#pragma once

#include "host/plugin/PluginDefinition.h"
#include "host/tapeproduct/TapeProductRecord.h"

#include <cstdint>

namespace zeq
{

// What tells one tape product from another in its description.
struct TapeProductInfo
{
    const char* productName; // also the application name and the element type key
    const char* bundleId;    // reverse domain, ending in the product name
    char pluginCode[4];      // first character in the most significant byte
};

// The description every tape product gives (vendor "ZEQ", by default version 1.0.0, no output bus beyond
// the main one, the layouts stereo/stereo, mono/mono and mono/stereo, a 1130 x 656 editor,
// no load and save menu), with the product's own names and code.
class TapeProductDefinition : public PluginDefinition
{
public:
    explicit TapeProductDefinition(const TapeProductInfo& info);
    // The description of a product's record: its names, code and version.
    explicit TapeProductDefinition(const TapeProductRecord& record);

    const char* getVendor() const override;
    const char* getBundleIdPrefix() const override;
    const char* getBundleId() const override;
    const char* getProductName() const override;
    const char* getApplicationName() const override;
    const char* getPresetKind() const override;
    const char* getVersion() const override;
    int32_t getPluginCode() const override;
    int32_t getAuxOutputCount() const override;
    const int32_t* getAuxBusLayouts() const override;
    int32_t getMainLayoutCount() const override;
    const int32_t* getMainLayouts() const override;
    int32_t getEditorWidth() const override;
    int32_t getEditorHeight() const override;
    bool hasLoadSaveMenu() const override;

private:
    TapeProductInfo info;
    const char* version = "1.0.0";
    String prefix;
};

} // namespace zeq
