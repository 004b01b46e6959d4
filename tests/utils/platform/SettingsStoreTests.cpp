#include "utils/platform/ModuleLocation.h"
#include "utils/platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zeq::SettingsStore;

namespace
{

// Points XDG_CONFIG_HOME at a fresh temporary folder for the test.
class SettingsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zeq-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld = old != nullptr;
        if (hadOld)
            oldValue = old;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadOld)
            ::setenv("XDG_CONFIG_HOME", oldValue.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    bool hadOld = false;
    std::string oldValue;
};

using SettingsStoreTest = SettingsFolder;

TEST_F(SettingsStoreTest, FileLivesUnderConfigHomeOnePerKeyPath)
{
    SettingsStore a("SOFTWARE\\acme\\Wendrel");
    SettingsStore b("SOFTWARE\\acme\\Wendrel\\VST3");
    EXPECT_EQ(a.getFile(), root / "SOFTWARE" / "acme" / "Wendrel.settings");
    EXPECT_EQ(b.getFile(), root / "SOFTWARE" / "acme" / "Wendrel" / "VST3.settings");
    EXPECT_FALSE(a.keyExists());
    ASSERT_TRUE(a.writeDWord("x", 1));
    ASSERT_TRUE(b.writeDWord("x", 2));
    EXPECT_TRUE(a.keyExists());
    EXPECT_EQ(a.readDWord("x"), 1u);
    EXPECT_EQ(b.readDWord("x"), 2u);
}

TEST_F(SettingsStoreTest, HostileComponentsStayInsideTheRoot)
{
    for (const char* key : {"..\\..\\etc", "a/b\\..", ".hidden\\x", "\\\\", ""})
    {
        SettingsStore s(key);
        const fs::path f = s.getFile();
        const auto rel = fs::relative(f, root);
        EXPECT_FALSE(rel.empty()) << key;
        EXPECT_NE(*rel.begin(), "..") << key;
        for (const auto& part : rel)
        {
            EXPECT_NE(part, "..") << key;
            EXPECT_NE(part, ".") << key;
            EXPECT_EQ(part.string().find('/'), std::string::npos) << key;
        }
        ASSERT_TRUE(s.writeString("v", key)) << key;
        EXPECT_EQ(s.readString("v"), std::string(key));
    }
}

TEST_F(SettingsStoreTest, RoundTripsAndKeepsTypesApart)
{
    SettingsStore s("SOFTWARE\\t");
    const std::vector<std::uint8_t> blob{0, 1, 2, 255, 0};
    ASSERT_TRUE(s.writeString("s", "h\xc3\xa9llo"));
    ASSERT_TRUE(s.writeString("empty", ""));
    ASSERT_TRUE(s.writeDWord("d", 0xdeadbeefu));
    ASSERT_TRUE(s.writeBinary("b", blob.data(), blob.size()));
    ASSERT_TRUE(s.writeBinary("none", nullptr, 0));

    EXPECT_EQ(s.readString("s"), "h\xc3\xa9llo");
    EXPECT_EQ(s.readString("empty"), "");
    EXPECT_EQ(s.readDWord("d"), 0xdeadbeefu);
    EXPECT_EQ(s.readBinary("b"), blob);
    EXPECT_EQ(s.readBinary("none"), std::vector<std::uint8_t>{});

    EXPECT_FALSE(s.readDWord("s"));
    EXPECT_FALSE(s.readBinary("s"));
    EXPECT_FALSE(s.readString("d"));
    EXPECT_FALSE(s.readBinary("d"));
    EXPECT_FALSE(s.readDWord("b"));
    EXPECT_FALSE(s.readString("b"));
    EXPECT_FALSE(s.readString("missing"));

    // Overwriting with another type replaces the value.
    ASSERT_TRUE(s.writeDWord("s", 5));
    EXPECT_FALSE(s.readString("s"));
    EXPECT_EQ(s.readDWord("s"), 5u);
    EXPECT_FALSE(s.write("bad", SettingsStore::ValueType::DWord, "ab", 2));
    EXPECT_FALSE(s.read("bad"));
}

TEST_F(SettingsStoreTest, NamesInFirstWrittenOrder)
{
    SettingsStore s("SOFTWARE\\names");
    EXPECT_TRUE(s.getValueNames().empty());
    for (const char* n : {"zeta", "alpha", "Mid", "beta"})
        ASSERT_TRUE(s.writeDWord(n, 1));
    ASSERT_TRUE(s.writeDWord("alpha", 2)); // rewrite keeps its place
    EXPECT_EQ(s.getValueNames(), (std::vector<std::string>{"zeta", "alpha", "Mid", "beta"}));
    EXPECT_EQ(s.readDWord("alpha"), 2u);
}

TEST_F(SettingsStoreTest, CorruptFileReadsAsEmptyAndIsKeptAside)
{
    SettingsStore s("SOFTWARE\\corrupt");
    ASSERT_TRUE(s.writeDWord("a", 1));
    ASSERT_TRUE(s.writeString("b", "text"));
    const fs::path f = s.getFile();
    std::vector<std::uint8_t> good;
    {
        std::ifstream in(f, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(SettingsStore::decode(good).has_value());
    // Every truncation of a good file is rejected, as is trailing garbage.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(SettingsStore::decode(std::vector<std::uint8_t>(good.begin(), good.begin() + n))) << n;
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(SettingsStore::decode(longer));
    auto badType = good;
    badType[12] = 9;
    EXPECT_FALSE(SettingsStore::decode(badType));

    {
        std::ofstream out(f, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size() - 3));
    }
    EXPECT_FALSE(s.readDWord("a"));
    EXPECT_TRUE(s.getValueNames().empty());
    ASSERT_TRUE(s.writeDWord("c", 3));
    EXPECT_EQ(s.getValueNames(), std::vector<std::string>{"c"});
    EXPECT_TRUE(fs::exists(fs::path(f).concat(".corrupt")));
}

TEST_F(SettingsStoreTest, FailedWriteIsReported)
{
    // The config home is a plain file: no key folder can be created.
    const fs::path blocker = root / "blocker";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    SettingsStore s("SOFTWARE\\nowhere");
    EXPECT_FALSE(s.writeDWord("a", 1));
    EXPECT_FALSE(s.writeString("a", "x"));
    EXPECT_FALSE(s.readDWord("a"));
}

TEST_F(SettingsStoreTest, RelativeConfigHomeIsIgnored)
{
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    const fs::path r = SettingsStore::rootFolder();
    EXPECT_TRUE(r.is_absolute());
    EXPECT_EQ(r.filename(), ".config");
}

TEST_F(SettingsStoreTest, TwoProcessesShareOneKey)
{
    SettingsStore s("SOFTWARE\\shared");
    constexpr int perProcess = 40;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const char* prefix = child == 0 ? "child" : "parent";
    bool ok = true;
    for (int i = 0; i < perProcess; ++i)
        ok = SettingsStore("SOFTWARE\\shared")
                 .writeDWord(std::string(prefix) + std::to_string(i), static_cast<std::uint32_t>(i)) &&
             ok;
    if (child == 0)
        ::_exit(ok ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ok);
    const auto names = s.getValueNames();
    EXPECT_EQ(names.size(), 2u * perProcess);
    for (int i = 0; i < perProcess; ++i)
    {
        EXPECT_EQ(s.readDWord("child" + std::to_string(i)), static_cast<std::uint32_t>(i));
        EXPECT_EQ(s.readDWord("parent" + std::to_string(i)), static_cast<std::uint32_t>(i));
    }
}

using SettingsStoreConcurrent = SettingsFolder;

// Writers on several threads lose none of each other's values; readers never see a torn file.
TEST_F(SettingsStoreConcurrent, ThreadsWritingOneKey)
{
    constexpr int threads = 4;
    constexpr int perThread = 30;
    std::vector<std::thread> pool;
    std::atomic<bool> torn{false};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [t]
            {
                SettingsStore s("SOFTWARE\\threads");
                for (int i = 0; i < perThread; ++i)
                    EXPECT_TRUE(s.writeDWord("t" + std::to_string(t) + "_" + std::to_string(i),
                                             static_cast<std::uint32_t>(t * 1000 + i)));
            });
    pool.emplace_back(
        [&]
        {
            SettingsStore s("SOFTWARE\\threads");
            std::size_t lastCount = 0;
            for (int i = 0; i < 200; ++i)
            {
                const std::size_t n = s.getValueNames().size();
                if (n < lastCount)
                    torn = true; // values never disappear
                lastCount = n;
            }
        });
    for (auto& th : pool)
        th.join();
    EXPECT_FALSE(torn.load());
    SettingsStore s("SOFTWARE\\threads");
    EXPECT_EQ(s.getValueNames().size(), static_cast<std::size_t>(threads * perThread));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(s.readDWord("t" + std::to_string(t) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(t * 1000 + i));
}

TEST(ModuleLocation, FindsTheFileHoldingThisCode)
{
    const fs::path p = zeq::getModuleFile();
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(fs::is_regular_file(p));
    // Linked statically into the test program, so the module is the program itself.
    EXPECT_EQ(fs::canonical(p), fs::canonical("/proc/self/exe"));
}

} // namespace
