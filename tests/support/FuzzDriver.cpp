// A small stand-in for libFuzzer where the compiler has none (GCC): it feeds the target the
// seed inputs and then a bounded number of mutations of them, reproducibly from one seed.
// It takes the libFuzzer arguments the suite uses: -runs=N, -seed=S, -max_len=L, and
// files or folders of seed inputs.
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
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind("-runs=", 0) == 0)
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

    for (const Input& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937_64 rng(seed);
    Input input;
    for (long i = 0; i < runs; ++i)
    {
        // Mostly grow from a seed; now and then keep mutating the last input.
        if (input.empty() || rng() % 4 != 0)
            input = seeds[rng() % seeds.size()];
        mutate(input, rng, maxLen, seeds);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("Done %ld runs over %zu seeds\n", runs, seeds.size());
    return 0;
}
