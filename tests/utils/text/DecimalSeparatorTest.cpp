#include "utils/text/String.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using zeq::String;

namespace
{

// Sets an environment variable for the scope and restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Compiles a locale (e.g. "de_DE", whose decimal point is ',') into a private folder.
std::optional<std::filesystem::path> buildLocale(const char* name)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zeq-locale-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto target = dir / (std::string(name) + ".UTF-8");
    const std::string command =
        "localedef -i " + std::string(name) + " -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(target))
    {
        std::filesystem::remove_all(dir);
        return std::nullopt;
    }
    return dir;
}

// glibc's newlocale leaks its copy of LOCPATH; that variable is set only by
// this test, so the leak checker looks away while it is set.
struct LeakCheckPause
{
    LeakCheckPause()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~LeakCheckPause()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

class DecimalSeparator : public ::testing::Test
{
protected:
    void SetUp() override { saved_ = zeq::decimalSeparator(); }
    void TearDown() override { zeq::setDecimalSeparator(saved_); }

private:
    char saved_ = '.';
};

} // namespace

TEST_F(DecimalSeparator, FallsBackToPointWhenTheLocaleCannotBeRead)
{
    ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(zeq::readUserDecimalSeparator(), '.');
    ScopedEnv c("LC_ALL", "C");
    EXPECT_EQ(zeq::readUserDecimalSeparator(), '.');
    zeq::setDecimalSeparator(',');
    zeq::initDecimalSeparator();
    EXPECT_EQ(zeq::decimalSeparator(), '.');
}

TEST_F(DecimalSeparator, SetExplicitly)
{
    zeq::setDecimalSeparator(',');
    EXPECT_EQ(zeq::decimalSeparator(), ',');
    EXPECT_EQ(String::numberDouble(0.25, 2), "0,25");
    zeq::setDecimalSeparator('.');
    EXPECT_EQ(String::numberDouble(0.25, 2), "0.25");
}

// A host running under a ',' locale: the user separator is read from it, and
// stored-data text neither changes nor misreads.
TEST_F(DecimalSeparator, CommaLocaleReadAndStoredRoundTrip)
{
    const auto dir = buildLocale("de_DE");
    if (!dir)
        GTEST_SKIP() << "localedef or the de_DE locale source is not available";
    {
        const LeakCheckPause pause;
        ScopedEnv path("LOCPATH", dir->c_str());
        ScopedEnv all("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(zeq::readUserDecimalSeparator(), ',');
        zeq::initDecimalSeparator();
        EXPECT_EQ(zeq::decimalSeparator(), ',');
        EXPECT_EQ(String::numberFloat(1.5f, 2), "1,50");

        // The process locale itself switched, as a host may do.
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        char probe[32];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, "1,5"); // the C library now writes ','

        const double values[] = {0.1, -2.5e-12, 12345.6789, 1.0 / 3.0};
        for (double v : values)
        {
            const String stored = String::numberDoubleC(v, 17, 'g');
            EXPECT_EQ(stored.indexOfChar(','), std::nullopt) << stored.c_str();
            bool ok = false;
            EXPECT_EQ(stored.toDoubleC(&ok), v) << stored.c_str();
            EXPECT_TRUE(ok);
            EXPECT_EQ(stored.toDouble(&ok), v) << stored.c_str();
            EXPECT_TRUE(ok);
            const String shown = String::numberDouble(v, 17, 'g');
            EXPECT_EQ(shown.toDouble(&ok), v) << shown.c_str();
            EXPECT_TRUE(ok);
        }
        bool ok = false;
        EXPECT_EQ(String("1.25").toFloat(&ok), 1.25f);
        EXPECT_TRUE(ok);
        EXPECT_EQ(String("-17").toInt(&ok), -17);
        EXPECT_TRUE(ok);
        std::setlocale(LC_ALL, "C");
    }
    std::filesystem::remove_all(*dir);
}

// A separator of more than one byte (U+066B in ps_AF) cannot stand in UTF-8
// number text byte for byte: the formatter then keeps '.'.
TEST_F(DecimalSeparator, MultiByteSeparatorFallsBackToPoint)
{
    const auto dir = buildLocale("ps_AF");
    if (!dir)
        GTEST_SKIP() << "localedef or the ps_AF locale source is not available";
    {
        const LeakCheckPause pause;
        ScopedEnv path("LOCPATH", dir->c_str());
        ScopedEnv all("LC_ALL", "ps_AF.UTF-8");
        locale_t probe = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
        ASSERT_NE(probe, static_cast<locale_t>(nullptr));
        EXPECT_STREQ(nl_langinfo_l(RADIXCHAR, probe), "\xD9\xAB");
        freelocale(probe);
        EXPECT_EQ(zeq::readUserDecimalSeparator(), '.');
    }
    std::filesystem::remove_all(*dir);
}
