#pragma once

// Seed inputs made by the fuzz target itself: written into the first folder named on the
// command line (the run's work folder) from LLVMFuzzerInitialize, so the seeds of a format are
// built by the code that knows it rather than kept as binary files.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zeq::fuzz
{

using Seed = std::pair<std::string, std::string>; // file name, bytes

inline void writeSeeds(int argc, char** argv, const std::vector<Seed>& seeds)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] == '-' || !std::filesystem::is_directory(arg))
            continue;
        for (const auto& [name, bytes] : seeds)
        {
            std::ofstream out(std::filesystem::path(arg) / ("seed-" + name), std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        return;
    }
}

} // namespace zeq::fuzz
