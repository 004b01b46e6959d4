#include "utils/startup/LoadSteps.h"

#include "utils/simd/SimdStartup.h"
#include "utils/text/DecimalSeparator.h"
#include "utils/text/StringPoolReady.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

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

namespace
{

// Runs this program again with `environment` in front and returns the separator its load
// steps read; nothing when the run reported none.
std::optional<char> separatorOfAFreshProcess(const std::string& environment)
{
    const std::filesystem::path report =
        std::filesystem::temp_directory_path() / ("zeq-separator-" + std::to_string(::getpid()));
    std::filesystem::remove(report);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = environment + " ZEQ_SEPARATOR_REPORT='" + report.string() + "' '" + self +
                                "' --gtest_filter=LoadSteps.ReportsTheSeparatorReadAtLoad >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    std::ifstream in(report);
    char c = 0;
    const bool got = static_cast<bool>(in.get(c));
    in.close();
    std::filesystem::remove(report);
    return got ? std::optional<char>(c) : std::nullopt;
}

} // namespace

// The child's half of the test below: it only writes what the load steps left.
TEST(LoadSteps, ReportsTheSeparatorReadAtLoad)
{
    const char* report = std::getenv("ZEQ_SEPARATOR_REPORT");
    if (report == nullptr)
        GTEST_SKIP() << "run by SeparatorComesFromTheUsersLocaleAtLoad in a process of its own";
    std::ofstream(report) << zeq::decimalSeparator();
}

// A process started under a ',' locale formats with ',' from the start; one whose locale cannot
// be read, or the plain C locale, with '.'.
TEST(LoadSteps, SeparatorComesFromTheUsersLocaleAtLoad)
{
    const auto dir = std::filesystem::temp_directory_path() / ("zeq-load-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string build = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8"))
    {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "localedef or the de_DE locale source is not available";
    }
    EXPECT_EQ(separatorOfAFreshProcess("env LOCPATH='" + dir.string() + "' LC_ALL=de_DE.UTF-8"), ',');
    EXPECT_EQ(separatorOfAFreshProcess("env LOCPATH='" + dir.string() + "' LC_ALL= LC_NUMERIC=de_DE.UTF-8"), ',');
    EXPECT_EQ(separatorOfAFreshProcess("env LC_ALL=xx_NOWHERE.UTF-8"), '.');
    EXPECT_EQ(separatorOfAFreshProcess("env LC_ALL=C"), '.');
    std::filesystem::remove_all(dir);
}
