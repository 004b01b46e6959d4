/*
 * Builds a Program from a multi, whether it comes as a file, a stream or a record already read.
 * Each entry point hands on to the next: the file opener to the stream reader, the stream reader
 * to the record builder. The builder makes the container, adds the insert effects, then the
 * layers, passing a callback that fills one keygroup. A unique_ptr holds the Program until the
 * end, so an early exit frees it.
 */
#include "engine/import/legacy/LegacyMultiProgram.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "engine/import/legacy/LegacyProgramSteps.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/xml/Streams.h"

#include <exception>
#include <memory>
#include <new>

namespace zeq
{

namespace
{

// Id 0 is an empty effect slot. An id without a table row converts to null, which
// addLegacyInsertEffect ignores, so it drops out without failing the import.
void addConverted(Program& program, const ZEQ1EffectInfo& record, ElementLoadListener* listener)
{
    if (record.effectId != 0)
        addLegacyInsertEffect(program, convertLegacyEffect(record), listener);
}

// Sound values come from k, modulation routing from the layer. A missing oscillator does not end
// the work: links, filter and drive are still added, with a null oscillator passed on.
void buildKeygroup(const ZEQ1MultiInfo& multi, const ZEQ1ProgramInfo& layerInfo, int layerIndex,
                   const ZEQ1KeygroupInfo& k, Layer& layer, const Path& sampleBase, ElementLoadListener* listener)
{
    Keygroup* keygroup =
        addLegacyKeygroup(layer, layerInfo, layerIndex, k, multi.velocityMode == 3, true, listener);
    if (keygroup == nullptr)
        return;

    // Every keygroup of a layer takes the layer's default routing.
    const ZEQ1KeygroupInfo& routing = layerInfo.defaultKeygroup;
    Oscillator* oscillator =
        addLegacySamplePlayer(*keygroup, k, multi.fineTune, layerInfo.fineTune, listener);
    if (oscillator != nullptr)
    {
        connectByName(*oscillator, "PitchEnvMod", "Pitch", "$Keygroup/Pitch Env", k.pitchEnvAmount);
        // The stored name is escaped before it becomes a Path, so "A/B" stays one component,
        // "AslashB", and does not turn into a folder A.
        const Path samplePath = sampleBase.child(Path(escapeLegacySampleName(k.sampleLink.sampleName)));
        setFloatByName(*oscillator, "NoteTracking", k.fixedPitch != 0 ? 0.0f : 1.0f);
        setFloatByName(*oscillator, "SampleStart", k.sampleStart);
        loadLegacySample(*keygroup, *oscillator, samplePath, k.rootKey);
        connectByName(*oscillator, "PitchBendMod", "Pitch", "@PitchBend",
                      static_cast<float>(k.pitchBendRange));
    }
    addLegacyKeygroupLinks(*keygroup, oscillator, routing, LegacySourceTable::Multi);

    // The multi knows four filter types; the filter always comes first, the drive after it.
    const int32_t filterType = k.filterType >= 1 && k.filterType <= 4 ? k.filterType : 0;
    // The range check matters because makeLegacyFilter also knows types 5 to 8. A multi with type
    // 5 is passed on as 0, which that function answers with no filter.
    addLegacyKeygroupFilter(*keygroup, filterType, 0, k, routing, LegacySourceTable::Multi, listener);
    if (k.driveAmount > 0.0f)
        addLegacyKeygroupDrive(*keygroup, 0, 1, k, routing, LegacySourceTable::Multi, listener);
}

} // namespace

Program* buildProgramFromLegacyMulti(const Path& programPath, InputStream& stream, bool streaming, int version,
                                     const Path& sampleBase, ElementLoadListener* listener)
{
    auto multi = std::make_unique<ZEQ1MultiInfo>();
    if (!readLegacyMulti(stream, *multi, false))
        return nullptr;
    return buildProgramFromLegacyMulti(programPath, *multi, streaming, version, sampleBase, listener);
}

Program* buildProgramFromLegacyMulti(const Path& programPath, const ZEQ1MultiInfo& multi, bool streaming,
                                     int version, const Path& sampleBase, ElementLoadListener* listener)
{
    // Below version 3 the name stored in the multi is used, from 3 on the file name of
    // programPath.
    std::unique_ptr<Program> program = makeLegacyProgram(
        multi, version < 3 ? multi.name : String(programPath.fileName()), streaming, false, listener);
    if (!program)
        return nullptr;

    // A cutoff of exactly 0 means no program filter. The filter is added before effects A and B.
    if (multi.filterCutoff != 0.0f)
        if (auto* filter = createLegacyAs<ProcessingElement>("ZeqFilter", listener))
        {
            setFloatByName(*filter, "Q", multi.filterQ);
            setFloatByName(*filter, "Cutoff", multi.filterCutoff);
            program->addInsertEffect(filter);
        }
    // Records from before version 3 have their two effect slots ignored.
    if (version >= 3)
    {
        addConverted(*program, multi.effectA, listener);
        addConverted(*program, multi.effectB, listener);
    }

    // The callback captures by reference, so it may run only during this call.
    addLegacyLayers(*program, multi.programs, multi.programCount, multi.playMode, listener,
                    [&](const ZEQ1ProgramInfo& info, int l, const ZEQ1KeygroupInfo& keygroup, Layer& layer)
                    { buildKeygroup(multi, info, l, keygroup, layer, sampleBase, listener); });
    return program.release();
}

Program* importLegacyMulti(const Path& path, bool streaming, const Path& sampleBase, ElementLoadListener* listener)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return nullptr;
    // A malformed file gives null, but running out of memory still reaches the caller. bad_alloc
    // derives from std::exception, so its handler must stand first.
    try
    {
        // Only the file name is passed on; it becomes the Program's name, while samples are
        // located through sampleBase.
        return buildProgramFromLegacyMulti(path.fileName(), *stream, streaming, 3, sampleBase, listener);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

} // namespace zeq
