/*
 * Answers a host's questions about one tape product from a fixed set of shared values plus the
 * name, bundle id, code and version given at construction. Both constructors fill the same fields,
 * and the getters read them without changing anything. The name and bundle id stay borrowed
 * pointers, so the strings behind them must outlive the object.
 */
#include "host/tapeproduct/TapeProductDefinition.h"

namespace zeq
{

namespace
{
// Stereo in / stereo out, mono in / mono out, mono in / stereo out.
constexpr int32_t mainLayouts[] = {2, 2, 1, 1, 1, 2};
} // namespace

TapeProductDefinition::TapeProductDefinition(const TapeProductInfo& product)
    : info(product), prefix(bundleIdPrefix(product.bundleId))
{
}

namespace
{
TapeProductInfo infoOf(const TapeProductRecord& record)
{
    TapeProductInfo info{record.name, record.bundleId, {}};
    // Exactly four characters are copied and no terminator, so the record's code needs at least
    // four.
    for (int i = 0; i < 4; ++i)
        info.pluginCode[i] = record.code[i];
    return info;
}
} // namespace

TapeProductDefinition::TapeProductDefinition(const TapeProductRecord& record)
    : info(infoOf(record)), version(record.version), prefix(bundleIdPrefix(record.bundleId))
{
}

const char* TapeProductDefinition::getVendor() const
{
    return "ZEQ";
}

const char* TapeProductDefinition::getBundleIdPrefix() const
{
    // The pointer leads into the prefix member and is good only as long as this object lives.
    return prefix.c_str();
}

const char* TapeProductDefinition::getBundleId() const
{
    return info.bundleId;
}

const char* TapeProductDefinition::getProductName() const
{
    return info.productName;
}

const char* TapeProductDefinition::getApplicationName() const
{
    return getProductName();
}

const char* TapeProductDefinition::getPresetKind() const
{
    return "preset";
}

const char* TapeProductDefinition::getVersion() const
{
    return version;
}

int32_t TapeProductDefinition::getPluginCode() const
{
    const auto byte = [this](int i)
    {
        return uint32_t(uint8_t(info.pluginCode[i]));
    };
    // Going through uint8_t first keeps a negative char from smearing sign bits over the higher
    // bytes; "ABCD" gives 0x41424344.
    return int32_t((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3));
}

int32_t TapeProductDefinition::getAuxOutputCount() const
{
    return 0;
}

const int32_t* TapeProductDefinition::getAuxBusLayouts() const
{
    return nullptr;
}

int32_t TapeProductDefinition::getMainLayoutCount() const
{
    // Counts pairs in mainLayouts, not its six integers; a pair added there must raise this too.
    return 3;
}

const int32_t* TapeProductDefinition::getMainLayouts() const
{
    return mainLayouts;
}

int32_t TapeProductDefinition::getEditorWidth() const
{
    return 1130;
}

int32_t TapeProductDefinition::getEditorHeight() const
{
    return 656;
}

bool TapeProductDefinition::hasLoadSaveMenu() const
{
    return false;
}

} // namespace zeq
