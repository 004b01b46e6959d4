#pragma once

#include "engine/savrin/SavrinParameters.h"

#include <array>
#include <cstddef>

namespace zeq
{

// Hosts address the exported parameters by position: the processor's 40 float, int and bool
// parameters in the host order of its table (the two paths stay private).
inline constexpr std::size_t savrinExportCount = savrinParameterCount;
const std::array<SavrinParam, savrinExportCount>& savrinExportOrder() noexcept;
// Registry names in host order; null past the end.
const char* savrinExportName(std::size_t index) noexcept;

// The files every new processor starts with, in the module's resource archive.
inline constexpr const char* savrinDefaultTexture = "$Resource/resource/noise/Machines/Tape 1.wav";
inline constexpr const char* savrinDefaultSpeaker = "$Resource/resource/fir/Speakers/Speaker M.wav";

} // namespace zeq
