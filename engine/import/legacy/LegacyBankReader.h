#pragma once

#include "engine/import/legacy/LegacyBankRecords.h"

namespace zeq
{

class InputStream;
class BigEndianReader;

// Readers of the legacy sound-bank chunks (big-endian, fixed layouts, no length words). Each chunk
// reader reads at the current position and returns false when it refuses the chunk; a refused
// chunk has consumed its tag (a keygroup everything up to the failing marker) and its callers read
// on from there. Nothing here throws or reads past the data: missing bytes read as zero.

// True when the file opens and begins with "mult" (presets and multis both do).
bool isLegacyMultiFile(const Path& path);

// A preset chunk, the layer count and the layers with their keygroups; four bytes where a keygroup
// chunk should start without its tag are passed over and make no keygroup. Always true.
bool readLegacyPreset(InputStream& stream, PresetInfo& preset);
// The multi header and its programs with their keygroups; false for a tag other than "mult" or a
// version above 3. In names-only mode the bytes kept only for building are skipped.
bool readLegacyMulti(InputStream& stream, ZEQ1MultiInfo& multi, bool namesOnly);
bool readLegacyMultiHeader(BigEndianReader& in, ZEQ1MultiInfo& multi, bool namesOnly);
// A performance chunk with its effects and parts; false when the tag is not "perf".
bool readLegacyPerformance(InputStream& stream, PerformanceInfo& performance);

namespace legacy
{
bool readPresetChunk(BigEndianReader& in, PresetInfo& preset);
bool readLayerChunk(BigEndianReader& in, LayerInfo& layer);
bool readKeygroupChunk(BigEndianReader& in, KeygroupInfo& keygroup);
bool readEnvelopeChunk(BigEndianReader& in, EnvelopeInfo& envelope);
bool readLfoChunk(BigEndianReader& in, LfoInfo& lfo);
bool readEffectChunk(BigEndianReader& in, EffectInfo& effect);
bool readSampleLinkBody(BigEndianReader& in, SampleLinkInfo& link);
bool readPartRecord(BigEndianReader& in, PartInfo& part);
bool readMultiProgram(BigEndianReader& in, ZEQ1ProgramInfo& program, bool namesOnly);
bool readMultiKeygroup(BigEndianReader& in, ZEQ1KeygroupInfo& keygroup, bool namesOnly);
bool readMultiEnvelope(BigEndianReader& in, ZEQ1EnvelopeInfo& envelope, bool namesOnly);
bool readMultiLfo(BigEndianReader& in, ZEQ1LfoInfo& lfo, bool namesOnly);
bool readMultiSampleLink(BigEndianReader& in, ZEQ1SampleLinkInfo& link, bool namesOnly);
} // namespace legacy

} // namespace zeq
