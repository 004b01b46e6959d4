#include "engine/savrin/SavrinProcessor.h"

#include "support/RenderDigest.h"
#include "tests/engine/savrin/SavrinTestRig.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// The colour's output pinned to renders recorded from an earlier build, with a texture and a
// speaker-sized response loaded: faster code paths must give the same samples, the speaker's
// within the rounding of its convolution.

namespace zeq
{
namespace
{

using savrintest::EngineRig;
using savrintest::pathOf;
using savrintest::writeWav;

#include "SavrinDefaultsReference.inc"

struct SavrinDefaultsRender : ::testing::Test
{
    void SetUp() override
    {
        folder = zeq::test::makeUniqueTempFolder("zeq-savrin-defaults");
        ASSERT_TRUE(folder.isDirectory());
        // About 0.18 s of decaying noise at 44.1 kHz, the size of a speaker response.
        std::vector<float> response(7938);
        std::uint32_t state = 99;
        for (std::size_t i = 0; i < response.size(); ++i)
        {
            state = state * 1664525u + 1013904223u;
            response[i] = std::exp(-static_cast<float>(i) / 1300.0f) *
                          (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
        response[0] = 1.0f;
        ASSERT_TRUE(writeWav(folder.getChildFile("speaker.wav"), response, 1, 44100));
        // Three seconds of stereo 16-bit hiss at 44.1 kHz.
        std::vector<float> hiss(2 * 3 * 44100);
        for (float& v : hiss)
        {
            state = state * 1664525u + 1013904223u;
            v = 0.1f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
        ASSERT_TRUE(writeWav(folder.getChildFile("texture.wav"), hiss, 2, 44100, true));
    }
    void TearDown() override { folder.deleteRecursively(); }

    std::vector<double> digestOf(const std::function<void(EngineRig&)>& setup)
    {
        EngineRig rig(2);
        rig.savrin->loadTexture(String(pathOf(folder.getChildFile("texture.wav")).c_str()));
        rig.savrin->loadSpeaker(String(pathOf(folder.getChildFile("speaker.wav")).c_str()));
        setup(rig);
        return zeqtest::renderDigest(rig.run(savrintest::noise(2, 24000, 29)));
    }

    juce::File folder;
};

TEST_F(SavrinDefaultsRender, TheDefaultsRenderAsRecorded)
{
    const std::vector<double> digest = digestOf([](EngineRig&) {});
    zeqtest::printDigestIfAsked("defaultsReference", digest);
    zeqtest::expectSameDigest(defaultsReference, digest, 1e-5);
}

TEST_F(SavrinDefaultsRender, LowLatencyRendersAsRecorded)
{
    const std::vector<double> digest =
        digestOf([](EngineRig& rig) { rig.setBool(SavrinParam::ApplyLowLatency, true); });
    zeqtest::printDigestIfAsked("lowLatencyReference", digest);
    zeqtest::expectSameDigest(lowLatencyReference, digest, 1e-5);
}

TEST_F(SavrinDefaultsRender, TheTapeAloneWithItsTransportRendersAsRecorded)
{
    // Set before the rig is prepared, so that the transport runs with them from the start.
    EngineRig rig(2, 512, 48000.0f, false);
    rig.setBool(SavrinParam::ApplyTexture, false);
    rig.setBool(SavrinParam::ApplySpeaker, false);
    rig.set(SavrinParam::Drive, 12.0f);
    rig.set(SavrinParam::WowMod, 0.7f);
    rig.set(SavrinParam::FlutterMod, 0.4f);
    rig.set(SavrinParam::NoiseGain, -40.0f);
    rig.prepare();
    const std::vector<double> digest = zeqtest::renderDigest(rig.run(savrintest::noise(2, 24000, 29)));
    zeqtest::printDigestIfAsked("tapeOnlyReference", digest);
    zeqtest::expectSameDigest(tapeOnlyReference, digest, 1e-5);
}

} // namespace
} // namespace zeq
