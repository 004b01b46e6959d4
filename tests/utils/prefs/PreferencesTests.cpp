#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zeq::Preferences;
using zeq::SettingsStore;
using zeq::String;

namespace
{

class PrefsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zeq-prefs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

struct ChangeLog : zeq::Trackable
{
    void changed(const String& name) { names.push_back(name.toStdString()); }
    std::vector<std::string> names;
};

using PreferencesTest = PrefsFolder;

TEST_F(PreferencesTest, AbsentKeyGivesDefaults)
{
    Preferences p("SOFTWARE\\acme\\Nothing");
    std::vector<String> names{String("stale")};
    p.getValueNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(p.getString("a", "dflt"), String("dflt"));
    EXPECT_EQ(p.getFloat("a", 1.5f), 1.5f);
    EXPECT_TRUE(p.getBool("a", true));
    EXPECT_FALSE(p.getBool("a", false));
    EXPECT_EQ(p.getInt("a", -7), -7);
    EXPECT_EQ(p.getUInt("a", 9u), 9u);
    std::vector<std::uint8_t> bytes{1, 2};
    p.getBinary("a", bytes);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(PreferencesTest, RoundTripsEveryKind)
{
    Preferences p("SOFTWARE\\acme\\Wendrel");
    for (const char* text : {"plain ascii", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb8", ""})
    {
        ASSERT_TRUE(p.setString("s", text));
        EXPECT_EQ(p.getString("s", "dflt"), String(text));
    }
    const float floats[] = {0.0f,
                            -0.0f,
                            1.0f / 3.0f,
                            -123456.789f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            std::bit_cast<float>(0x7fc12345u)};
    for (float f : floats)
    {
        ASSERT_TRUE(p.setFloat("f", f));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(p.getFloat("f", 2.0f)), std::bit_cast<std::uint32_t>(f));
    }
    for (bool b : {true, false})
    {
        ASSERT_TRUE(p.setBool("b", b));
        EXPECT_EQ(p.getBool("b", !b), b);
    }
    for (int i : {0, 1, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        ASSERT_TRUE(p.setInt("i", i));
        EXPECT_EQ(p.getInt("i", 42), i);
    }
    for (unsigned u : {0u, 1u, 0xffffffffu, 0x80000000u})
    {
        ASSERT_TRUE(p.setUInt("u", u));
        EXPECT_EQ(p.getUInt("u", 42u), u);
    }
    for (const std::vector<std::uint8_t>& blob :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0, 0, 0},
          std::vector<std::uint8_t>{1, 2, 3, 4, 5, 255}})
    {
        ASSERT_TRUE(p.setBinary("bin", blob));
        std::vector<std::uint8_t> got{9};
        p.getBinary("bin", got);
        EXPECT_EQ(got, blob);
    }
    std::vector<String> names;
    p.getValueNames(names);
    EXPECT_EQ(names, (std::vector<String>{"s", "f", "b", "i", "u", "bin"}));
}

TEST_F(PreferencesTest, TypeMismatchGivesDefault)
{
    Preferences p("SOFTWARE\\acme\\Mismatch");
    ASSERT_TRUE(p.setBinary("bin", {1, 0, 0, 0}));
    ASSERT_TRUE(p.setInt("word", 1));
    ASSERT_TRUE(p.setString("text", "1"));
    ASSERT_TRUE(p.setFloat("float", 1.0f));

    EXPECT_FALSE(p.getBool("bin", false)); // binary read as a word
    EXPECT_EQ(p.getInt("bin", -1), -1);
    EXPECT_EQ(p.getFloat("word", 0.25f), 0.25f); // word read as a float
    EXPECT_EQ(p.getString("word", "d"), String("d"));
    EXPECT_EQ(p.getInt("text", -2), -2);
    EXPECT_EQ(p.getFloat("text", 0.5f), 0.5f);
    EXPECT_EQ(p.getUInt("float", 3u), 3u);
    EXPECT_EQ(p.getString("float", "d"), String("d"));
    std::vector<std::uint8_t> got{7};
    p.getBinary("word", got);
    EXPECT_TRUE(got.empty());
    // A float is just binary: binary of any length reads as a float, short values zero-filled.
    EXPECT_EQ(p.getFloat("bin", 9.0f), std::bit_cast<float>(1u));
    ASSERT_TRUE(p.setBinary("short", {0, 0, 0x80}));
    EXPECT_EQ(p.getFloat("short", 9.0f), std::bit_cast<float>(0x00800000u));
    ASSERT_TRUE(p.setBinary("zero", {}));
    EXPECT_EQ(p.getFloat("zero", 9.0f), 0.0f);
}

TEST_F(PreferencesTest, EverySetterSignalsOnceWithTheName)
{
    Preferences p("SOFTWARE\\acme\\Signals");
    ChangeLog log;
    p.connect(&log, &ChangeLog::changed);
    p.setString("s", "x");
    p.setString("s", "x"); // unchanged value still signals
    p.setFloat("f", 1.0f);
    p.setBool("b", true);
    p.setInt("i", 1);
    p.setUInt("u", 1u);
    p.setBinary("bin", {1});
    EXPECT_EQ(log.names, (std::vector<std::string>{"s", "s", "f", "b", "i", "u", "bin"}));
    // Reads do not signal.
    p.getString("s", "");
    p.getInt("i", 0);
    EXPECT_EQ(log.names.size(), 7u);
}

TEST_F(PreferencesTest, TwoStoresOnOneKeySeeEachOther)
{
    Preferences a("SOFTWARE\\acme\\Shared");
    Preferences b("SOFTWARE\\acme\\Shared");
    ChangeLog logA, logB;
    a.connect(&logA, &ChangeLog::changed);
    b.connect(&logB, &ChangeLog::changed);
    ASSERT_TRUE(a.setInt("n", 1));
    EXPECT_EQ(b.getInt("n", 0), 1);
    ASSERT_TRUE(b.setInt("n", 2));
    EXPECT_EQ(a.getInt("n", 0), 2); // nothing cached
    ASSERT_TRUE(b.setString("t", "from b"));
    std::vector<String> names;
    a.getValueNames(names);
    EXPECT_EQ(names, (std::vector<String>{"n", "t"}));
    // Each store signals only its own writes.
    EXPECT_EQ(logA.names, std::vector<std::string>{"n"});
    EXPECT_EQ(logB.names, (std::vector<std::string>{"n", "t"}));
    // A suffixed key is a separate store.
    Preferences vst3("SOFTWARE\\acme\\Shared\\VST3");
    EXPECT_EQ(vst3.getInt("n", -1), -1);
}

TEST_F(PreferencesTest, FailedWriteIsReportedAndStillSignalled)
{
    Preferences p("SOFTWARE\\acme\\Broken");
    ASSERT_TRUE(p.setInt("kept", 5));
    ChangeLog log;
    p.connect(&log, &ChangeLog::changed);
    // The key's folder becomes unusable: a file stands where the folder must be created.
    const fs::path blocker = root / "blocked";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    EXPECT_FALSE(p.setInt("kept", 6));
    EXPECT_FALSE(p.setString("s", "x"));
    EXPECT_FALSE(p.setFloat("f", 1.0f));
    EXPECT_FALSE(p.setBool("b", true));
    EXPECT_FALSE(p.setUInt("u", 1));
    EXPECT_FALSE(p.setBinary("bin", {1}));
    EXPECT_EQ(log.names, (std::vector<std::string>{"kept", "s", "f", "b", "u", "bin"}));
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    EXPECT_EQ(p.getInt("kept", 0), 5); // earlier value intact
}

TEST_F(PreferencesTest, ProcessWideStoreFirstCreateWins)
{
    // The only test that touches the process-wide store.
    EXPECT_EQ(Preferences::instance(), nullptr);
    Preferences::create("com.acme", "Wendrel");
    Preferences* first = Preferences::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getKeyPath(), String("SOFTWARE\\com.acme\\Wendrel"));
    Preferences::create("org.other", "Savrin");
    EXPECT_EQ(Preferences::instance(), first);
    EXPECT_EQ(Preferences::instanceHolder().get(), first);
    EXPECT_EQ(SettingsStore(first->getKeyPath().toStdString()).getFile(),
              root / "SOFTWARE" / "com.acme" / "Wendrel.settings");
}

} // namespace

namespace
{

using PreferencesConcurrent = PrefsFolder;

// Writers on two threads share one store and its change signal while a third thread reads.
TEST_F(PreferencesConcurrent, WritersAndReadersOnOneStore)
{
    struct Counter : zeq::Trackable
    {
        void changed(const String&) { calls.fetch_add(1); }
        std::atomic<int> calls{0};
    } counter;
    Preferences p("SOFTWARE\\acme\\Threads");
    p.connect(&counter, &Counter::changed);
    constexpr int perThread = 25;
    auto writer = [&](const char* prefix)
    {
        for (int i = 0; i < perThread; ++i)
            EXPECT_TRUE(p.setInt(String(prefix) + String::number(i), i));
    };
    std::thread a(writer, "a"), b(writer, "b");
    std::thread reader(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                const int v = p.getInt("a0", -1);
                EXPECT_TRUE(v == -1 || v == 0);
            }
        });
    a.join();
    b.join();
    reader.join();
    EXPECT_EQ(counter.calls.load(), 2 * perThread);
    std::vector<String> names;
    p.getValueNames(names);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * perThread));
}

} // namespace
