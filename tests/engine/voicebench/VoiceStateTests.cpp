// Voices of an effect that runs inner elements (the parallel and three-band frames, the feedback
// machine's chains) render them with states of their own: two notes played together sound as the
// two played alone, summed. Voices that shared an inner element's history would hear each other.

#include "support/VoiceHarness.h"
#include "support/voicebench/VoiceBench.h"

#include "engine/containers/AuxEffect.h"
#include "engine/effects/delay/FeedbackMachine.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

using namespace zeq;

// The registry is asked for typeKey, which also becomes the test's name, so it must be unique in
// the suite and hold only characters googletest accepts in names. A null chainInsert leaves the
// effect as the registry made it.
struct StateCase
{
    const char* typeKey;
    const char* chainInsert; // for a rack: the insert placed in its first chain
};

// googletest finds this through argument lookup and prints the key on a failure instead of the
// struct's raw bytes.
void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.typeKey;
}

// Null when the registry gives nothing that is a ProcessingElement, so the caller has to check.
// The insert is used only when the effect is a FeedbackMachine with at least one aux effect.
ProcessingElement* makeEffect(const StateCase& c)
{
    auto* effect = dynamic_cast<ProcessingElement*>(ElementRegistry::instance().create(String(c.typeKey)));
    if (effect == nullptr || c.chainInsert == nullptr)
        return effect;
    if (auto* rack = dynamic_cast<FeedbackMachine*>(effect); rack != nullptr && !rack->getAuxEffects().empty())
    {
        auto* insert = dynamic_cast<ProcessingElement*>(ElementRegistry::instance().create(String(c.chainInsert)));
        // ASSERT macros need a function returning void, so the failure is recorded here and the
        // null is checked by hand.
        EXPECT_NE(insert, nullptr) << c.chainInsert;
        if (insert != nullptr)
            rack->getAuxEffects().front()->addInsert(insert);
    }
    return effect;
}

class VoiceStates : public ::testing::TestWithParam<StateCase>
{
protected:
    static void SetUpTestSuite() { zeqtest::prepareVoiceBench(); }

    // The program's output for notes (keys) that all start at the first frame.
    std::vector<std::vector<float>> play(std::initializer_list<int> keys)
    {
        zeqtest::VoiceScript script;
        script.span = 128;
        script.note = *keys.begin();
        script.releaseAt = 2400;
        script.maxFrames = 4800;
        script.stopWhenFinished = false;
        // The first key went into script.note, so keys must not be empty. For {60, 67} the note is
        // 60 and this loop adds 67, starting at frame 0 and ending at 2400 like the first.
        for (const int* k = keys.begin() + 1; k != keys.end(); ++k)
            script.more.push_back({*k, 100, 0, 2400});
        const auto setUp = [](Program& program, Layer&, Keygroup& keygroup)
        {
            program.setIntParameter(Program::polyphonyId(), 4);
            // GetParam is static, which lets a lambda without captures call it.
            ProcessingElement* effect = makeEffect(GetParam());
            EXPECT_NE(effect, nullptr);
            if (effect != nullptr)
                keygroup.addInsertEffect(effect);
        };
        zeqtest::VoiceHarness harness(48000.0f);
        return harness.playInProgram(new MinBlepGenerator(), script, setUp).channels;
    }
};

TEST_P(VoiceStates, TwoNotesTogetherAreTheTwoAloneSummed)
{
    // Each call builds its own harness, program and effect, so no render inherits history from the
    // one before.
    const auto first = play({60});
    const auto second = play({67});
    const auto both = play({60, 67});
    ASSERT_EQ(both.size(), 2u);
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t c = 0; c < both.size(); ++c)
    {
        ASSERT_EQ(both[c].size(), first[c].size());
        ASSERT_EQ(both[c].size(), second[c].size());
        for (std::size_t i = 0; i < both[c].size(); ++i)
        {
            peak = std::max(peak, std::fabs(both[c][i]));
            worst = std::max(worst, std::fabs(both[c][i] - (first[c][i] + second[c][i])));
        }
    }
    std::printf("%s: peak %g, largest difference from the sum %g\n", GetParam().typeKey, static_cast<double>(peak),
                static_cast<double>(worst));
    // Three silent renders would meet the next check as 0 <= 0, so a real level is demanded first.
    ASSERT_GT(peak, 0.01f) << "the notes sound";
    // The tolerance scales with the level: a peak of 0.5 allows a difference of 0.00005.
    EXPECT_LE(worst, 1e-4f * peak);
}

INSTANTIATE_TEST_SUITE_P(Frames, VoiceStates,
                         ::testing::Values(StateCase{"PolyMoogResonator", nullptr},
                                           StateCase{"ThreeBandLimiter", nullptr},
                                           StateCase{"ZEQMastering", nullptr},
                                           StateCase{"FeedbackMachine", "BiquadFilter"}),
                         [](const ::testing::TestParamInfo<StateCase>& info)
                         { return std::string(info.param.typeKey); });

} // namespace
