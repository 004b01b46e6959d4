#pragma once

#include "engine/oscillators/wavetable/WavetableImageReader.h"

namespace zeq
{

// The image wavetables' pictures, decoded by the UI library: the reader the engine's wavetables
// ask for, installed while this module is linked.
class WavetableImages : public WavetableImageReader
{
public:
    bool read(const String& path, std::vector<float>& values, std::uint32_t& width, std::uint32_t& rows) override;

    // The reader this module installs at start-up.
    static WavetableImages& shared();
};

} // namespace zeq
