#include "Watchdog.h"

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

#if defined(__SANITIZE_THREAD__)
// Races inside JUCE's VST3 wrapper, which takes the host's calls to be made on the plug-in's
// message thread: on Linux, with no editor open, the plug-in runs a message thread of its own,
// so a host thread restoring a state, setting a parameter or terminating the edit controller
// meets that thread's notifications in the wrapper's edit controller (its parameter values,
// its set-state flag), in JUCE's read of the processor's listener list, which it makes without
// the processor's lock, and in the wrapper's read of the latency, a plain field that a restore
// changes on the message thread. Only accesses whose innermost frame is that JUCE code are
// named: every finding in this system's own code still stops a run.
// The sanitizer runtime looks it up in the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race_top:juce::JuceVST3EditController\n"
           "race_top:juce::AudioProcessorParameter::sendValueChangedMessageToListeners\n"
           "race_top:juce::JuceVST3Component::getLatencySamples\n";
}
#endif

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
    // A threaded or stress test that hangs prints every thread's stack and fails.
    zeqtest::installWatchdogListener();
    return RUN_ALL_TESTS();
}
