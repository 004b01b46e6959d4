#pragma once

#include "utils/text/String.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Decoding pictures belongs to the user-interface layer's image library, which the engine does
// not name: a reader installed from there turns a PNG or JPEG file into the values the image
// wavetables are made of. Without one no image loads.
class WavetableImageReader
{
public:
    virtual ~WavetableImageReader() = default;

    // The file read exactly as named (no resolution variants). When its width is not 2048 or it
    // has more than 128 rows, rescaled to 2048 x min(rows, 128) with medium quality. values:
    // width x rows, top row first, each the pixel's brightness (its largest colour component /
    // 255) times its alpha (0 to 255). False when the file is missing or cannot be decoded.
    virtual bool read(const String& path, std::vector<float>& values, std::uint32_t& width,
                      std::uint32_t& rows) = 0;

    // The installed reader, or null.
    static WavetableImageReader* current() noexcept;
    // Replaces the reader (null: none); returns the one it replaced.
    static WavetableImageReader* install(WavetableImageReader* reader) noexcept;
};

} // namespace zeq
