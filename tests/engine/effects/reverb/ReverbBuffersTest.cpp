/*
 * Checks that filter banks survive being freed: each test sizes a bank, frees it twice, sizes it
 * again and filters constant input through it. The banks filter in place through an array of
 * channel pointers, one for each section, so the sample vectors must outlive the call.
 */
#include "engine/effects/reverb/ReverbBuffers.h"

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;

// A released bank is empty, and a bank sized again afterwards filters from a clean start.
TEST(ReverbBuffers, AReleasedOnePoleBankIsEmptyAndUsableAgain)
{
    OnePoleBank bank;
    bank.resize(8);
    bank.setCoefficient(3, 0.5f);
    std::vector<std::vector<float>> buffers(8, std::vector<float>(16, 1.0f));
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    bank.processLowPass(pointers.data(), 16);
    // A bank that had never filtered would also read zero after the release, so the state must be
    // seen non-zero first.
    EXPECT_NE(bank.getState(3), 0.0f);

    freeReverbBufferPair(bank);
    EXPECT_EQ(bank.size(), 0u);
    freeReverbBufferPair(bank); // twice is harmless

    bank.resize(4);
    EXPECT_EQ(bank.size(), 4u);
    EXPECT_EQ(bank.getState(3), 0.0f);
    bank.setCoefficient(0, 0.5f);
    std::vector<float> x(4, 1.0f);
    float* one[] = {x.data(), buffers[1].data(), buffers[2].data(), buffers[3].data()};
    bank.processLowPass(one, 4);
    EXPECT_FLOAT_EQ(x[0], 0.5f); // s = 0 + (1 - 0)(1 - 0.5)
}

TEST(ReverbBuffers, AReleasedBiquadBankIsEmptyAndUsableAgain)
{
    BiquadBank bank(4);
    bank.resize(4);
    BiquadCoeffs half;
    half.b0 = 0.5;
    bank.setSection(2, half);
    freeReverbLineBuffers(bank);
    EXPECT_EQ(bank.size(), 0u);
    freeReverbLineBuffers(bank);

    bank.resize(3);
    ASSERT_EQ(bank.size(), 3u);
    std::vector<std::vector<float>> buffers(3, std::vector<float>(8, 2.0f));
    float* pointers[] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
    bank.setSection(0, BiquadCoeffs{});
    bank.setSection(1, half);
    bank.setSection(2, half);
    // Default coefficients leave 2.0 as it is, while b0 = 0.5 alone halves it to 1.0 from the
    // first frame on.
    bank.process(pointers, 8);
    EXPECT_EQ(buffers[0][7], 2.0f);
    EXPECT_EQ(buffers[1][7], 1.0f);
    EXPECT_EQ(buffers[2][0], 1.0f);
}
