#pragma once

#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

// What the shared host code needs to know of the product it was built into.
// Each product layer implements it once and defines getPluginDefinition().
class PluginDefinition
{
public:
    virtual ~PluginDefinition() = default;

    virtual const char* getVendor() const = 0;
    // The bundle identifier up to, not including, its last '.'.
    virtual const char* getBundleIdPrefix() const = 0;
    virtual const char* getBundleId() const = 0;
    virtual const char* getProductName() const = 0;
    virtual const char* getApplicationName() const = 0;
    virtual const char* getPresetKind() const = 0;
    virtual const char* getVersion() const = 0;
    // Four characters, the first in the most significant byte.
    virtual int32_t getPluginCode() const = 0;
    virtual bool getReservedFlag() const { return false; }

    // Output buses beyond the main one, their names and layout codes
    // (entry i - 1 for output bus i; null when there are none).
    virtual int32_t getAuxOutputCount() const = 0;
    virtual String getAuxBusName(int32_t auxIndex) const;
    virtual const int32_t* getAuxBusLayouts() const = 0;

    // Pairs of (input, output) layout codes, matched in table order.
    virtual int32_t getMainLayoutCount() const = 0;
    virtual const int32_t* getMainLayouts() const = 0;

    virtual int32_t getEditorWidth() const = 0;
    virtual int32_t getEditorHeight() const = 0;

    virtual bool hasLoadSaveMenu() const { return true; }
    virtual bool isStandaloneWindowResizable() const { return false; }
    virtual bool isStandaloneKioskMode() const { return false; }
};

// Defined by the product layer linked into the deliverable; never null.
PluginDefinition* getPluginDefinition();

// The bundle identifier cut before its last '.' (the whole text when it has
// none). Definitions compute it once and keep it.
String bundleIdPrefix(const char* bundleId);

} // namespace zeq
