#pragma once

#include "utils/text/String.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zeq
{

struct SampleInfo;

// The ".wt" layouts, told apart by their first bytes and length.
enum class WavetableFileKind
{
    Vawt,     // "vawt" header, 32-bit float frames
    Int16,    // 64-bit tag 2, 16-bit frames from offset 352
    Harmonic, // exactly 8448 bytes: 33 frames of 64 harmonic amplitudes
    Other
};

WavetableFileKind wavetableFileKind(std::span<const std::uint8_t> head, std::uint64_t fileLength);
WavetableFileKind wavetableFileKind(const String& path);

// The comment text our own multi-frame wavetable WAV files carry; 31 characters, searched
// case-sensitively. A comment holding it names the frame size from its fourth character to its
// first space ("<!>2048 wavetable (zeq.wavetable.local)").
inline constexpr char wavetableCommentMarker[] = "wavetable (zeq.wavetable.local)";
static_assert(sizeof(wavetableCommentMarker) - 1 == 31);

// The frame size of a multi-frame sample file: from the comment marker, else from a file name
// ending in "_" and 2 to 5 digits ("Pad_2048.wav"); none otherwise.
std::optional<std::uint32_t> wavetableFrameSize(const String& comment, const String& path);

} // namespace zeq
