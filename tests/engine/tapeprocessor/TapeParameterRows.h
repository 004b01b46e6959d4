#pragma once

// A tape product's parameter table as the product documents it, one row per parameter, and the
// check of a registered description against its row.

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tapetest
{

struct ExpectedParameter
{
    const char* name;
    const char* display;
    zeq::ParameterKind kind;
    float defaultValue;
    float minimum;
    float maximum;
    int unit;
    int displayOption;
    int tag;
};

// Name, kind, display name, default, range, unit, display option and tag; saved and modulable;
// float rows map the middle of the normalised range linearly, or geometrically for display
// option 7 (logarithmic).
inline void expectRegisteredAs(const ExpectedParameter& e, unsigned id)
{
    using namespace zeq;
    ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.getName(id), e.name);
    ASSERT_EQ(registry.getKind(id), e.kind);
    EXPECT_EQ(registry.getDisplayName(id), e.display);
    if (e.kind == FloatKind)
    {
        const ParameterDescription<float>& d = registry.findFloat(id);
        EXPECT_EQ(d.defaultValue, e.defaultValue);
        EXPECT_EQ(d.minimum, e.minimum);
        EXPECT_EQ(d.maximum, e.maximum);
        EXPECT_EQ(static_cast<int>(d.unit), e.unit);
        EXPECT_EQ(d.displayOption, e.displayOption);
        EXPECT_EQ(d.tag, e.tag);
        EXPECT_TRUE(d.isSaved());
        EXPECT_TRUE(d.isModulable());
        EXPECT_FALSE(d.isElementLevel());
        float mid = 0.5f;
        d.mapNormalized(nullptr, mid);
        if (e.displayOption == 7)
            EXPECT_NEAR(mid, std::sqrt(e.minimum * e.maximum), 1e-4f * e.maximum);
        else
            EXPECT_NEAR(mid, 0.5f * (e.minimum + e.maximum), 1e-5f * (1.0f + std::fabs(e.maximum)));
    }
    else if (e.kind == IntKind)
    {
        const ParameterDescription<int>& d = registry.findInt(id);
        EXPECT_EQ(d.defaultValue, static_cast<int>(e.defaultValue));
        EXPECT_EQ(d.minimum, static_cast<int>(e.minimum));
        EXPECT_EQ(d.maximum, static_cast<int>(e.maximum));
        EXPECT_EQ(static_cast<int>(d.unit), e.unit);
        EXPECT_EQ(d.displayOption, e.displayOption);
        EXPECT_EQ(d.tag, e.tag);
        EXPECT_TRUE(d.isSaved());
        EXPECT_TRUE(d.isModulable());
    }
    else
    {
        const ParameterDescription<bool>& d = registry.findBool(id);
        EXPECT_EQ(d.defaultValue, e.defaultValue != 0.0f);
        EXPECT_TRUE(d.isSaved());
        EXPECT_TRUE(d.isModulable());
    }
}

} // namespace tapetest
