#include "utils/startup/LoadSteps.h"

#include "utils/simd/SimdStartup.h"
#include "utils/text/DecimalSeparator.h"
#include "utils/text/StringPool.h"
#include "utils/text/StringPoolReady.h"

#include <array>
#include <atomic>
#include <mutex>

namespace zeq
{

namespace
{

std::array<LoadStep, loadStepCount> stepsRun{};
std::atomic<bool> done{false};

} // namespace

const SharedTexts& sharedTexts()
{
    // Built by its load step, ahead of every other static, so it is destroyed at unload after every
    // static object built later.
    static const SharedTexts texts{String("BackgroundImagePath"), String("?????")};
    return texts;
}

void runLoadSteps()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       std::size_t n = 0;
                       initStringPool();
                       stepsRun[n++] = LoadStep::StringPool;
                       initIpp();
                       stepsRun[n++] = LoadStep::VectorLevel;
                       sharedTexts();
                       stepsRun[n++] = LoadStep::SharedTexts;
                       initDecimalSeparator();
                       stepsRun[n++] = LoadStep::DecimalSeparator;
                       done.store(true, std::memory_order_release);
                   });
}

bool loadStepsDone() noexcept
{
    return done.load(std::memory_order_acquire);
}

LoadStep loadStepAt(std::size_t i) noexcept
{
    return i < loadStepCount ? stepsRun[i] : LoadStep::DecimalSeparator;
}

namespace
{

// Ahead of every static initialiser of default priority in the module, whatever the link order.
struct RunAtLoad
{
    RunAtLoad() { runLoadSteps(); }
};

[[gnu::init_priority(200)]] const RunAtLoad runAtLoad;

} // namespace

} // namespace zeq
