#pragma once

#include "host/plugin/PluginDefinition.h"

namespace zeq
{

// The Wendrel product's description: one process-wide instance.
class WendrelPluginDefinition : public PluginDefinition
{
public:
    static WendrelPluginDefinition& instance();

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
};

} // namespace zeq
