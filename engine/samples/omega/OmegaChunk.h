#pragma once

#include "engine/samples/omega/OmegaSampleInfo.h"

#include <cstdint>

namespace zeq::OmegaChunk
{

constexpr std::uint32_t magic = 8741022;
constexpr std::uint32_t currentVersion = 1000;

// Bytes of the stored form of a record: header, onset strengths, 7-byte frame records, padded with
// zeros to a multiple of 32.
std::uint32_t byteSize(const iZOmega::SampleInfo& record);
// Writes byteSize(record) bytes; the sample rate is the one stored in the header.
void write(float sampleRate, const iZOmega::SampleInfo& record, std::uint8_t* destination);
// A record for source from a stored block, or false and null. The block must have exactly the size
// its counts give, the right magic and version, at least two analysis frames with no period of 0, a
// positive onset hop, and the channel and frame counts of the source.
bool read(std::uint32_t renderBlockSize, iZOmega::SampleInfo** out, std::uint32_t size, const std::uint8_t* bytes,
          const iZOmega::SourceDescription& source);
// The settings alone (solo, window, sensitivity, tempo).
bool readHeader(std::uint32_t size, const std::uint8_t* bytes, iZOmega::AnalysisSettings& out);
// The version field, or 0 when the block is too short or not one of these blocks.
std::uint32_t version(std::uint32_t size, const std::uint8_t* bytes);

} // namespace zeq::OmegaChunk
