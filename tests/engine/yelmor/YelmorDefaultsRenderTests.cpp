/*
 * Each test renders one fixed noise input through a fresh stereo engine, reduces the output to a
 * digest and compares that with a stored reference; the tests differ only in their settings.
 */
#include "YelmorTestRig.h"

#include "support/RenderDigest.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The chorus's output pinned to renders recorded from an earlier build: faster code paths must
// give the same samples.

using namespace zeq;
using yelmortest::EngineRig;

namespace
{

// The setup runs before any audio, and channel count, length and seed are shared, so changing one
// of them outdates both references.
std::vector<double> digestOf(const std::function<void(EngineRig&)>& setup)
{
    EngineRig rig(2);
    setup(rig);
    return zeqtest::renderDigest(rig.run(yelmortest::noise(2, 44100, 23)));
}

#include "YelmorDefaultsReference.inc"

} // namespace

TEST(YelmorDefaultsRender, TheDefaultsRenderAsRecorded)
{
    const std::vector<double> digest = digestOf([](EngineRig&) {});
    zeqtest::printDigestIfAsked("defaultsReference", digest);
    zeqtest::expectSameDigest(defaultsReference, digest, 1e-6);
}

TEST(YelmorDefaultsRender, FeedbackThroughTheDelayHeadsRendersAsRecorded)
{
    const std::vector<double> digest = digestOf(
        [](EngineRig& rig)
        {
            rig.set(YelmorParam::Feedback, 0.6f);
            // A changed voice count restarts the chorus from silence, which loses nothing here
            // because no block has been rendered yet.
            rig.setInt(YelmorParam::Voices, 5);
        });
    zeqtest::printDigestIfAsked("feedbackReference", digest);
    zeqtest::expectSameDigest(feedbackReference, digest, 1e-6);
}
