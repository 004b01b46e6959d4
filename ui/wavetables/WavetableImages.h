#pragma once

#include "engine/oscillators/wavetable/WavetableImageReader.h"

#include <cstdint>

namespace zeq
{

// The image wavetables' pictures, decoded by the UI library: the reader the engine's wavetables
// ask for, installed while this module is linked.
class WavetableImages : public WavetableImageReader
{
public:
    // The largest picture read, by the size its header states: 8 megapixels (32 MiB decoded),
    // at most 16384 pixels a side; larger ones are refused (2048 x 128 is what a table uses).
    static constexpr std::uint64_t maxImagePixels = std::uint64_t{1} << 23;
    static constexpr std::uint32_t maxImageSide = 16384;

    bool read(const String& path, std::vector<float>& values, std::uint32_t& width, std::uint32_t& rows) override;

    // The reader this module installs at start-up.
    static WavetableImages& shared();
};

} // namespace zeq
