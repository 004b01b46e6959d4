#include "engine/oscillators/granular/GrainPlayerParts.h"

#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;

namespace
{

constexpr unsigned frames = 16;

struct Outputs
{
    explicit Outputs(int n) : data(static_cast<std::size_t>(n), std::vector<float>(frames, 7.0f))
    {
        for (auto& c : data)
            pointers.push_back(c.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

} // namespace

// Rows and outputs that agree: the engine writes the outputs themselves.
TEST(GrainRenderRows, AgreeingWidthsRenderIntoTheOutputs)
{
    RenderContext context;
    Outputs out(2);
    float* local[8] = {};
    EXPECT_EQ(grainRenderRows(context, out.pointers.data(), local, 8, 2, 2, frames), out.pointers.data());
    EXPECT_EQ(local[0], nullptr);
    EXPECT_EQ(out.data[1][0], 7.0f);
}

// A wider engine than the outputs: its extra rows go to scratch; the outputs keep what they held
// for the engine to overwrite.
TEST(GrainRenderRows, ExtraRowsGoToScratch)
{
    RenderContext context;
    Outputs out(2);
    float* local[8] = {};
    float** rows = grainRenderRows(context, out.pointers.data(), local, 8, 4, 2, frames);
    ASSERT_EQ(rows, local);
    EXPECT_EQ(rows[0], out.pointers[0]);
    EXPECT_EQ(rows[1], out.pointers[1]);
    for (int c = 2; c < 4; ++c)
    {
        ASSERT_NE(rows[c], nullptr);
        EXPECT_NE(rows[c], out.pointers[0]);
        EXPECT_NE(rows[c], out.pointers[1]);
    }
    EXPECT_NE(rows[2], rows[3]);
    EXPECT_EQ(local[4], nullptr);
}

// A narrower engine: its rows are the first outputs, and the outputs past them are silenced.
TEST(GrainRenderRows, ExtraOutputsAreSilenced)
{
    RenderContext context;
    Outputs out(3);
    float* local[8] = {};
    float** rows = grainRenderRows(context, out.pointers.data(), local, 8, 1, 3, frames);
    ASSERT_EQ(rows, local);
    EXPECT_EQ(rows[0], out.pointers[0]);
    EXPECT_EQ(out.data[0][0], 7.0f);
    for (int c = 1; c < 3; ++c)
        for (float v : out.data[static_cast<std::size_t>(c)])
            EXPECT_EQ(v, 0.0f) << "output " << c;
}

// No more rows than the local table holds are ever filled.
TEST(GrainRenderRows, RowsStopAtTheTableCapacity)
{
    RenderContext context;
    Outputs out(1);
    float* local[3] = {};
    float** rows = grainRenderRows(context, out.pointers.data(), local, 2, 5, 1, frames);
    ASSERT_EQ(rows, local);
    EXPECT_NE(local[1], nullptr);
    EXPECT_EQ(local[2], nullptr);
}
