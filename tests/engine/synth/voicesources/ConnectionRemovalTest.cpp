// A connection taken away while a voice plays: the voice holds per-voice states of the connection
// and of the elements below it, which must go before those elements do.

#include "VoiceSourceProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

TEST(ConnectionRemoval, AConnectionRemovedUnderASoundingVoiceLeavesNoStateBehind)
{
    for (bool releaseFirst : {false, true})
    {
        ProbeRig rig;
        ConnectionRequest request = connectionTo(BasicSynthElement::panId(), "@Random", 0.5f);
        request.name = String("R");
        rig.keygroup->addConnection(request, true);
        rig.prepare();
        rig.render({ProgramRig::on(60)});
        rig.render();
        if (releaseFirst)
            rig.render({ProbeRig::offWith(60, 64)});
        rig.keygroup->removeConnection(BasicSynthElement::panId(), String("R"), true);
        std::vector<String> left;
        rig.keygroup->getConnections(BasicSynthElement::panId(), left, 0);
        EXPECT_TRUE(left.empty());
        // The voice plays on, is released and ends; under AddressSanitizer a state freed after its
        // element would show here.
        if (!releaseFirst)
            rig.render({ProbeRig::offWith(60, 64)});
        rig.blocks(20);
        EXPECT_TRUE(rig.keysSounding().empty());
        for (float x : rig.left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

} // namespace
