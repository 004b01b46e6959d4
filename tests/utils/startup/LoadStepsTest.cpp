#include "utils/startup/LoadSteps.h"

#include "utils/simd/SimdStartup.h"
#include "utils/text/DecimalSeparator.h"
#include "utils/text/StringPoolReady.h"

#include <gtest/gtest.h>

namespace
{

// What a static object of the program saw when it was built. It is built ahead of every static
// of default priority, whatever the link order (so ahead of the pool's, the level's and the
// texts' own first-use fallbacks); the load steps must still have run before it.
struct EarlyView
{
    bool poolReady = false;
    bool levelChosen = false;
    bool stepsDone = false;
    bool textsRight = false;

    EarlyView()
        : poolReady(zeq::stringPoolReady()), levelChosen(zeq::simdLevelChosen()),
          stepsDone(zeq::loadStepsDone())
    {
        if (stepsDone)
        {
            const zeq::SharedTexts& t = zeq::sharedTexts();
            textsRight = t.backgroundImagePath == "BackgroundImagePath" &&
                         t.unset == "?????";
        }
    }
};

[[gnu::init_priority(201)]] const EarlyView earlyView;

} // namespace

TEST(LoadSteps, RunBeforeTheProgramsOwnStatics)
{
    EXPECT_TRUE(earlyView.poolReady);
    EXPECT_TRUE(earlyView.levelChosen);
    EXPECT_TRUE(earlyView.stepsDone);
    EXPECT_TRUE(earlyView.textsRight);
}

TEST(LoadSteps, PoolFirstThenLevelThenTextsAndSeparator)
{
    ASSERT_TRUE(zeq::loadStepsDone());
    const zeq::LoadStep expected[] = {zeq::LoadStep::StringPool, zeq::LoadStep::VectorLevel,
                                      zeq::LoadStep::SharedTexts, zeq::LoadStep::DecimalSeparator};
    for (std::size_t i = 0; i < zeq::loadStepCount; ++i)
        EXPECT_EQ(zeq::loadStepAt(i), expected[i]) << "step " << i;
}

TEST(LoadSteps, RunOnceAndKeepWhatTheyChose)
{
    const zeq::String* before = &zeq::sharedTexts().unset;
    {
        // A level forced later is not undone by the steps running again.
        const zeq::ScopedSimdLevel forced(zeq::SimdLevel::Scalar);
        zeq::runLoadSteps();
        EXPECT_EQ(zeq::activeSimdLevel(), zeq::SimdLevel::Scalar);
        // Nor is the level chosen a second time by its own step.
        EXPECT_EQ(zeq::initIpp(), zeq::SimdLevel::Scalar);
    }
    EXPECT_EQ(&zeq::sharedTexts().unset, before);
    EXPECT_TRUE(zeq::simdLevelChosen());
    EXPECT_TRUE(zeq::stringPoolReady());
}
