/*
 * Supplies the fixed product description that the host code under test gets through
 * zeq::getPluginDefinition(), which hands each caller the same object.
 */
#include "host/plugin/PluginDefinition.h"

// The product description the host tests run against: a stereo/mono product
// without further output buses.
namespace
{
class TestDefinition : public zeq::PluginDefinition
{
public:
    const char* getVendor() const override { return "ZEQ"; }
    const char* getBundleIdPrefix() const override { return "audio.zeq.test"; }
    const char* getBundleId() const override { return "audio.zeq.test.HostTest"; }
    const char* getProductName() const override { return "HostTest"; }
    const char* getApplicationName() const override { return "HostTest"; }
    const char* getPresetKind() const override { return "preset"; }
    const char* getVersion() const override { return "1.0.0"; }
    int32_t getPluginCode() const override { return 0x5A714854; }
    int32_t getAuxOutputCount() const override { return 0; }
    const int32_t* getAuxBusLayouts() const override { return nullptr; }
    int32_t getMainLayoutCount() const override { return 3; }
    const int32_t* getMainLayouts() const override
    {
        // Three pairs of channel counts, {2, 2}, {1, 1} and {1, 2}; getMainLayoutCount() must
        // return the number of pairs, so change both together. Static storage keeps the returned
        // pointer valid after the call.
        static const int32_t table[] = {2, 2, 1, 1, 1, 2};
        return table;
    }
    int32_t getEditorWidth() const override { return 1130; }
    int32_t getEditorHeight() const override { return 656; }
};
} // namespace

zeq::PluginDefinition* zeq::getPluginDefinition()
{
    // Built on the first call and kept until the program ends, so callers must not delete it.
    static TestDefinition definition;
    return &definition;
}
