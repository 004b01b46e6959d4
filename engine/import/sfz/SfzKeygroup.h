#pragma once

namespace zeq
{

class Keygroup;
class SfzOpcodeMap;

// One SFZ region as a detached Keygroup: a sample player, the amplitude, pitch and filter
// envelopes, a filter and a pitch LFO, an optional filter insert and the pitch-bend, amplitude,
// pitch-envelope and filter-envelope connections, set from the region's opcodes. Bad values read
// as 0 and never make it fail; null only when the element types are not registered.
Keygroup* buildSfzKeygroup(const SfzOpcodeMap& region);

} // namespace zeq
