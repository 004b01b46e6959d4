#include "utils/simd/SimdLevel.h"
#include "utils/simd/SimdStartup.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

namespace zeq
{

namespace
{

constexpr int unset = -1;

// Constant-initialised, so a kernel running during another object's start-up still finds it.
std::atomic<int> currentLevel{unset};

SimdLevel detect() noexcept
{
    __builtin_cpu_init();
    // libgcc checks the operating system's saving of the wide registers too (XGETBV).
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse2"))
        return SimdLevel::Baseline;
    return SimdLevel::Scalar;
}

SimdLevel clampToSupported(SimdLevel level) noexcept
{
    const SimdLevel supported = supportedSimdLevel();
    return static_cast<int>(level) > static_cast<int>(supported) ? supported : level;
}

int initialLevel() noexcept
{
    return static_cast<int>(startupSimdLevel(std::getenv("ZEQ_SIMD"), supportedSimdLevel()));
}

// Set while the module loads, before a host can call in (programs without the load steps).
[[maybe_unused]] const bool initialisedAtLoad = (initIpp(), true);

} // namespace

SimdLevel initIpp() noexcept
{
    int expected = unset;
    const int wanted = initialLevel();
    return static_cast<SimdLevel>(currentLevel.compare_exchange_strong(expected, wanted) ? wanted : expected);
}

bool simdLevelChosen() noexcept
{
    return currentLevel.load(std::memory_order_relaxed) != unset;
}

SimdLevel supportedSimdLevel() noexcept
{
    static const SimdLevel supported = detect();
    return supported;
}

SimdLevel activeSimdLevel() noexcept
{
    int level = currentLevel.load(std::memory_order_relaxed);
    if (level == unset)
        return initIpp(); // only before the load steps, in a program without them
    return static_cast<SimdLevel>(level);
}

SimdLevel setSimdLevel(SimdLevel level) noexcept
{
    const SimdLevel held = clampToSupported(level);
    currentLevel.store(static_cast<int>(held), std::memory_order_relaxed);
    return held;
}

std::size_t simdLaneCount(SimdLevel level) noexcept
{
    switch (level)
    {
    case SimdLevel::Avx2:
        return 4;
    case SimdLevel::Baseline:
        return 2;
    case SimdLevel::Scalar:
        break;
    }
    return 1;
}

const char* simdLevelName(SimdLevel level) noexcept
{
    switch (level)
    {
    case SimdLevel::Avx2:
        return "avx2";
    case SimdLevel::Baseline:
        return "baseline";
    case SimdLevel::Scalar:
        break;
    }
    return "scalar";
}

std::optional<SimdLevel> parseSimdLevel(std::string_view text) noexcept
{
    auto is = [&](std::string_view name)
    {
        if (text.size() != name.size())
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != name[i])
                return false;
        return true;
    };
    if (is("scalar"))
        return SimdLevel::Scalar;
    if (is("baseline") || is("sse2"))
        return SimdLevel::Baseline;
    if (is("avx2"))
        return SimdLevel::Avx2;
    return std::nullopt;
}

SimdLevel startupSimdLevel(const char* environmentValue, SimdLevel supported) noexcept
{
    if (environmentValue == nullptr)
        return supported;
    const std::optional<SimdLevel> asked = parseSimdLevel(environmentValue);
    if (!asked || static_cast<int>(*asked) > static_cast<int>(supported))
        return supported;
    return *asked;
}

bool cpuHasAvx() noexcept
{
    static const bool avx = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}

bool cpuHasFma() noexcept
{
    static const bool fma = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0 && __builtin_cpu_supports("avx") != 0;
    }();
    return fma;
}

} // namespace zeq
