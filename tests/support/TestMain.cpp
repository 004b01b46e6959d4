#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string& configFolder()
{
    static std::string folder;
    return folder;
}
} // namespace

int main(int argc, char** argv)
{
    // Settings written by the code under test go to a folder of this process, never the
    // user's own and never one that another test process running beside it uses. Tests
    // that need their own folder set it themselves.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/zeq-test-config-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
    {
        configFolder() = pattern;
        ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(configFolder(), ignored);
            });
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
