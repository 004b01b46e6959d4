/*
 * Renders the same noise through the echo under three parameter setups and compares a digest of
 * each output with a stored reference. digestOf() does the shared work: it seeds, builds the rig,
 * applies the setup and renders.
 */
#include "OmblixTestRig.h"

#include "support/RenderDigest.h"
#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The echo's output pinned to renders recorded from an earlier build: faster code paths must give
// the same samples.

using namespace zeq;
using omblixtest::EngineRig;

namespace
{

std::vector<double> digestOf(const std::function<void(EngineRig&)>& setup)
{
    // Must come before the rig is built, so that generators seeded during construction get the
    // same seeds in each test, whatever ran earlier.
    zeq::srand(4321); // the hiss generators' seeds
    EngineRig rig(2);
    setup(rig);
    return zeqtest::renderDigest(rig.run(omblixtest::noise(2, 72000, 17)));
}

#include "OmblixDefaultsReference.inc"

} // namespace

TEST(OmblixDefaultsRender, TheDefaultsRenderAsRecorded)
{
    const std::vector<double> digest = digestOf([](EngineRig&) {});
    // Comes before the comparison, so the digest can be printed even when it no longer matches.
    zeqtest::printDigestIfAsked("defaultsReference", digest);
    zeqtest::expectSameDigest(defaultsReference, digest, 1e-6);
}

TEST(OmblixDefaultsRender, EveryHeadPannedRendersAsRecorded)
{
    const std::vector<double> digest = digestOf(
        [](EngineRig& rig)
        {
            // Parameters not set here keep their defaults, so a changed default alters this digest
            // too.
            rig.set(OmblixParam::Level2, 0.6f);
            rig.set(OmblixParam::Level3, 0.4f);
            rig.set(OmblixParam::Level4, 0.3f);
            rig.set(OmblixParam::Pan1, -0.8f);
            rig.set(OmblixParam::Pan3, 0.5f);
            rig.set(OmblixParam::Feedback, 0.5f);
        });
    zeqtest::printDigestIfAsked("pannedReference", digest);
    zeqtest::expectSameDigest(pannedReference, digest, 1e-6);
}

TEST(OmblixDefaultsRender, PingPongRendersAsRecorded)
{
    const std::vector<double> digest = digestOf(
        [](EngineRig& rig)
        {
            rig.setBool(OmblixParam::PingPongMode, true);
            rig.set(OmblixParam::Spread, 0.4f);
            rig.set(OmblixParam::Level2, 0.5f);
        });
    zeqtest::printDigestIfAsked("pingPongReference", digest);
    zeqtest::expectSameDigest(pingPongReference, digest, 1e-6);
}
