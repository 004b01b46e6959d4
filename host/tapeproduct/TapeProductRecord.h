#pragma once

#include <cstdint>

namespace zeq
{

// How a tape product reports latency to its host.
enum class TapeLatencyRule
{
    none,   // nothing, ever
    dryPath // the latency of the dry path, which the product's low-latency switch shortens
};

// Everything that tells one tape product from another, as plain values. Each product writes its
// record once, in its folder's <Name>Record.h, one field a line as `.field = value,`; the build
// reads the quoted fields of that file for the bundle (zeq_tape_product), the description and the
// plug-in read the record, and the tests take their figures from it.
struct TapeProductRecord
{
    const char* name;           // product, application and element type key; "/<name>" in the engine
    const char* bundleId;       // reverse domain, ending in the name
    const char* code;           // the four-character plug-in code, first character most significant
    const char* version;        // "major.minor.patch"
    const char* vst3Categories; // what hosts file the bundle under, space-separated
    int registryGroup;          // the element type's group in the registry's "FX" category
    TapeLatencyRule latency;
    bool syncToHostFirst;          // the element's "SyncToHost" is host parameter 0
    bool hostSeesDisplayNames;     // hosts show display names ("Tape Speed"), not registry names
    int hostParameters;            // how many parameters hosts see
    int inputGainIndex;            // the host index of the input gain, the editor's first large knob
    const char* inputGainHostName; // the name hosts show for it
    std::uint32_t accent;          // the editor's accent colour, ARGB
};

} // namespace zeq
