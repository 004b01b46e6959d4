// A small stand-in for libFuzzer where the compiler has none (GCC): it feeds the target the
// seed inputs and then a bounded number of mutations of them, reproducibly from one seed.
// It takes the libFuzzer arguments the suite uses: -runs=N, -seed=S, -max_len=L,
// -malloc_limit_mb=M, -rss_limit_mb=R, and files or folders of seed inputs. An input during which
// the heap grows by more than M MiB (every thread's allocations, counted through
// support/MallocCounter.cpp or the sanitizers' hooks), or after which the process's peak resident
// size is above R MiB, stops the run with its bytes written beside it, as libFuzzer's limits do.
#include "support/AllocationCounter.h"

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
using Input = std::vector<uint8_t>;

void addFile(const std::filesystem::path& file, std::vector<Input>& seeds)
{
    std::ifstream in(file, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Limits
{
    long long heapBytes = 0; // 0: none
    long long residentKiB = 0;
    const char* artifactPrefix = "";
};

long long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

[[noreturn]] void stopOn(const Input& input, const char* what, long long amount, const Limits& limits)
{
    const std::string file =
        std::string(limits.artifactPrefix) + "oom-" + std::to_string(input.size()) + "-bytes";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    std::fprintf(stderr,
                 "==ERROR: out-of-memory: %s %lld MiB for an input of %zu bytes; input written to %s\n", what,
                 amount, input.size(), file.c_str());
    std::fflush(stderr);
    std::_Exit(71);
}

// The largest growth of the heap over one input so far, and the input's size.
long long worstGrowth = 0;
size_t worstGrowthSize = 0;

void runOne(const Input& input, const Limits& limits)
{
    long long peak = 0;
    long long largest = 0;
    {
        zeqtest::AllocationCounter::BytesWatch watch;
        LLVMFuzzerTestOneInput(input.data(), input.size());
        peak = watch.peak();
        largest = watch.largest();
    }
    if (peak > worstGrowth)
    {
        worstGrowth = peak;
        worstGrowthSize = input.size();
    }
    if (limits.heapBytes > 0 && largest > limits.heapBytes)
        stopOn(input, "one allocation of", largest >> 20, limits);
    if (limits.heapBytes > 0 && peak > limits.heapBytes)
        stopOn(input, "the heap grew by", peak >> 20, limits);
    if (limits.residentKiB > 0 && peakResidentKiB() > limits.residentKiB)
        stopOn(input, "the process's resident size reached", peakResidentKiB() >> 10, limits);
}

void mutate(Input& input, std::mt19937_64& rng, size_t maxLen, const std::vector<Input>& seeds)
{
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s)
    {
        switch (rng() % 8)
        {
        case 0: // flip a bit
            if (!input.empty())
                input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // a random byte
            if (!input.empty())
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            break;
        case 2: // an interesting value over a byte, a word or a double word
        {
            static const uint32_t values[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff,
                                              0x80000000u, 0xffffffffu, 16, 32, 64, 4096};
            if (input.size() >= 4)
            {
                const uint32_t v = values[rng() % std::size(values)];
                const size_t at = rng() % (input.size() - 3);
                const size_t width = size_t{1} << (rng() % 3);
                std::memcpy(input.data() + at, &v, width);
            }
            break;
        }
        case 3: // truncate
            if (!input.empty())
                input.resize(rng() % input.size());
            break;
        case 4: // insert random bytes
        {
            const size_t n = 1 + rng() % 16;
            const size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
            Input bytes(n);
            for (auto& b : bytes)
                b = static_cast<uint8_t>(rng());
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
            break;
        }
        case 5: // erase a run
            if (input.size() > 1)
            {
                const size_t at = rng() % input.size();
                const size_t n = 1 + rng() % std::min<size_t>(32, input.size() - at);
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        case 6: // duplicate a run
            if (!input.empty())
            {
                const size_t at = rng() % input.size();
                const size_t n = 1 + rng() % std::min<size_t>(64, input.size() - at);
                Input run(input.begin() + static_cast<std::ptrdiff_t>(at),
                          input.begin() + static_cast<std::ptrdiff_t>(at + n));
                const size_t to = rng() % (input.size() + 1);
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(to), run.begin(), run.end());
            }
            break;
        default: // splice with another seed
            if (!seeds.empty())
            {
                const Input& other = seeds[rng() % seeds.size()];
                if (!other.empty())
                {
                    const size_t cut = input.empty() ? 0 : rng() % input.size();
                    const size_t from = rng() % other.size();
                    input.resize(cut);
                    input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                }
            }
            break;
        }
    }
    if (input.size() > maxLen)
        input.resize(maxLen);
}
} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    long runs = 10000;
    unsigned long long seed = 1;
    size_t maxLen = 1 << 16;
    std::vector<Input> seeds;
    Limits limits;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind("-malloc_limit_mb=", 0) == 0)
            limits.heapBytes = std::atoll(arg.c_str() + 17) << 20;
        else if (arg.rfind("-rss_limit_mb=", 0) == 0)
            limits.residentKiB = std::atoll(arg.c_str() + 14) << 10;
        else if (arg.rfind("-artifact_prefix=", 0) == 0)
            limits.artifactPrefix = argv[i] + 17;
        else if (arg.rfind("-runs=", 0) == 0)
            runs = std::atol(arg.c_str() + 6);
        else if (arg.rfind("-seed=", 0) == 0)
            seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
        else if (arg.rfind("-max_len=", 0) == 0)
            maxLen = static_cast<size_t>(std::atol(arg.c_str() + 9));
        else if (arg.rfind("-", 0) == 0)
            continue; // other libFuzzer flags mean nothing here
        else if (std::filesystem::is_directory(arg))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file())
                    addFile(entry.path(), seeds);
        }
        else if (std::filesystem::is_regular_file(arg))
            addFile(arg, seeds);
    }
    if (seeds.empty())
        seeds.emplace_back();
    if (limits.heapBytes > 0 && !zeqtest::AllocationCounter::available())
    {
        std::fprintf(stderr, "-malloc_limit_mb: no allocation counting in this program\n");
        return 1;
    }

    for (const Input& s : seeds)
        runOne(s, limits);

    std::mt19937_64 rng(seed);
    Input input;
    for (long i = 0; i < runs; ++i)
    {
        // Mostly grow from a seed; now and then keep mutating the last input.
        if (input.empty() || rng() % 4 != 0)
            input = seeds[rng() % seeds.size()];
        mutate(input, rng, maxLen, seeds);
        runOne(input, limits);
    }
    std::printf(
        "Done %ld runs over %zu seeds; the heap grew by %.1f MiB at most over one input (of %zu bytes)\n",
        runs, seeds.size(), static_cast<double>(worstGrowth) / (1 << 20), worstGrowthSize);
    return 0;
}
