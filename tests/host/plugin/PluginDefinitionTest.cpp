/*
 * Checks what PluginDefinition answers by itself and how bundleIdPrefix() shortens an id.
 * MinimalDefinition overrides the functions that describe a product and leaves the others alone,
 * so the values tested for bus names and flags come from the base class.
 */
#include "host/plugin/PluginDefinition.h"

#include <gtest/gtest.h>

namespace
{
class MinimalDefinition : public zeq::PluginDefinition
{
public:
    const char* getVendor() const override { return "ZEQ"; }
    // The pointer refers to text inside prefix_, so it is valid only while this object lives and
    // prefix_ stays unchanged.
    const char* getBundleIdPrefix() const override { return prefix_.c_str(); }
    const char* getBundleId() const override { return "audio.zeq.Test"; }
    const char* getProductName() const override { return "Test"; }
    const char* getApplicationName() const override { return "Test"; }
    const char* getPresetKind() const override { return "preset"; }
    const char* getVersion() const override { return "1.0.0"; }
    int32_t getPluginCode() const override { return 0x5A715465; }
    int32_t getAuxOutputCount() const override { return 0; }
    // Null goes with the count of 0 above, so callers must look at the count before reading any
    // layout.
    const int32_t* getAuxBusLayouts() const override { return nullptr; }
    int32_t getMainLayoutCount() const override { return 0; }
    const int32_t* getMainLayouts() const override { return nullptr; }
    int32_t getEditorWidth() const override { return 1130; }
    int32_t getEditorHeight() const override { return 656; }

private:
    // Runs during construction, when the virtual call resolves to this class's getBundleId() even
    // if a further derived class overrides it. That function returns a literal and needs no member
    // to be ready.
    zeq::String prefix_ = zeq::bundleIdPrefix(getBundleId());
};
} // namespace

TEST(PluginDefinition, BaseAnswers)
{
    MinimalDefinition d;
    // The name is the index plus 2, so index 0 gives "Out 2" and index 3 gives "Out 5".
    EXPECT_EQ(d.getAuxBusName(0), "Out 2");
    EXPECT_EQ(d.getAuxBusName(3), "Out 5");
    EXPECT_FALSE(d.getReservedFlag());
    EXPECT_TRUE(d.hasLoadSaveMenu());
    EXPECT_FALSE(d.isStandaloneWindowResizable());
    EXPECT_FALSE(d.isStandaloneKioskMode());
    EXPECT_STREQ(d.getBundleIdPrefix(), "audio.zeq");
}

TEST(PluginDefinition, BundleIdPrefix)
{
    struct Case
    {
        const char* id;
        const char* prefix;
    };
    // The cut is made at the last dot, which is why "audio.zeq.Wendrel" keeps its first dot. An id
    // without a dot is returned whole, and a dot at the end is removed.
    for (const auto& c : {Case{"audio.zeq.Wendrel", "audio.zeq"}, Case{"a.b", "a"}, Case{"plain", "plain"},
                          Case{"trailing.", "trailing"}, Case{"", ""}})
        EXPECT_EQ(zeq::bundleIdPrefix(c.id), c.prefix) << c.id;
}
