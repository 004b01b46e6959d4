#include "engine/samples/SamplePrompt.h"

#include <atomic>

namespace zeq
{

namespace
{
// What the engine answers when no user interface is there to ask.
class DecliningPrompt final : public SamplePrompt
{
public:
    bool askOkCancel(const String&, const String&) override { return false; }
    bool chooseFolder(const String&, const Path&, Path&) override { return false; }
    void showWarning(const String&, const String&) override {}
};

DecliningPrompt declining;
std::atomic<SamplePrompt*> installed{nullptr};
} // namespace

SamplePrompt& SamplePrompt::current()
{
    SamplePrompt* prompt = installed.load();
    return prompt != nullptr ? *prompt : declining;
}

SamplePrompt* SamplePrompt::install(SamplePrompt* prompt)
{
    return installed.exchange(prompt);
}

} // namespace zeq
