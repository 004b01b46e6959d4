/*
 * Builds a Program from a preset record, or from a preset file whose header it checks first. The
 * builder makes the container, converts the insert effects, then adds the layers with a callback
 * that fills one keygroup at a time. Sample locations are worked out from the program's own path,
 * so that path is carried down to the keygroup step. The Program stays in a unique_ptr until it is
 * handed to the caller.
 */
#include "engine/import/legacy/LegacyPresetProgram.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/import/BigEndianReader.h"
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

// Here k supplies both the sound values and the modulation routing, which is why it is passed
// twice to the drive and filter steps.
void buildKeygroup(const Path& programPath, const PresetInfo& preset, const LayerInfo& layerInfo,
                   int layerIndex, const KeygroupInfo& k, Layer& layer, ElementLoadListener* listener)
{
    Keygroup* keygroup =
        addLegacyKeygroup(layer, layerInfo, layerIndex, k, preset.velocityMode == 3, std::nullopt, listener);
    if (keygroup == nullptr)
        return;

    Oscillator* oscillator =
        addLegacySamplePlayer(*keygroup, k, preset.fineTune, layerInfo.fineTune, listener);
    if (oscillator != nullptr)
    {
        const auto& list = k.sampleLists[0];
        // With an empty list loadLegacySample is not called, so the base note and display name are
        // left alone as well.
        if (!list.empty())
        {
            // One entry gives its plain file name. Several are joined with a star before each:
            // a.wav and b.wav become "*a.wav*b.wav".
            String namePart;
            if (list.size() == 1)
                namePart = list.front().path.fileName();
            else
            {
                namePart = String("");
                for (const SampleLinkInfo& entry : list)
                    namePart += String("*") + entry.path.fileName();
            }
            // The folder of the last entry stands for the whole list, since the joined name holds
            // file names only.
            const Path samplePath = legacyPresetSamplePath(programPath, list.back().path, namePart);
            loadLegacySample(*keygroup, *oscillator, samplePath, k.rootKey);
        }
        setFloatByName(*oscillator, "NoteTracking", k.fixedPitch != 0 ? 0.0f : 1.0f);
        setFloatByName(*oscillator, "SampleStart", k.sampleStart);
        connectByName(*oscillator, "PitchBendMod", "Pitch", "@PitchBend",
                      static_cast<float>(k.pitchBendRange));
    }
    addLegacyKeygroupLinks(*keygroup, oscillator, k, LegacySourceTable::Preset);

    // Drive types 1-3 sit before the filter, 4-6 after it; any other type makes no drive.
    unsigned filterSlot = 0;
    if (k.driveType >= 1 && k.driveType <= 6)
    {
        // Types 2 and 5 both give drive kind 1, from (type - 1) % 3. Type 2 puts the drive in slot
        // 0 and the filter in slot 1; type 5 swaps them. Without a drive the filter keeps slot 0.
        const unsigned driveSlot = k.driveType <= 3 ? 0 : 1;
        filterSlot = k.driveType <= 3 ? 1 : 0;
        addLegacyKeygroupDrive(*keygroup, (k.driveType - 1) % 3, driveSlot, k, k, LegacySourceTable::Preset,
                               listener);
    }
    addLegacyKeygroupFilter(*keygroup, k.filterType, filterSlot, k, k, LegacySourceTable::Preset, listener);
}

} // namespace

Program* buildProgramFromLegacyPreset(const Path& programPath, const PresetInfo& preset, bool streaming,
                                      ElementLoadListener* listener)
{
    std::unique_ptr<Program> program =
        makeLegacyProgram(preset, programPath.fileNameWithoutExtension(), streaming, std::nullopt, listener);
    if (!program)
        return nullptr;

    // The stored count is bounded by the array size, so a larger count cannot read past the end.
    // Null entries are skipped without ending the loop.
    for (int i = 0; i < preset.insertEffectCount && i < PresetInfo::maxEffects; ++i)
        if (const EffectInfo* record = preset.insertEffects[static_cast<size_t>(i)].get())
            addLegacyInsertEffect(*program, convertLegacyEffect(*record), listener);

    addLegacyLayers(*program, preset.layers, preset.layerCount, preset.playMode, listener,
                    [&](const LayerInfo& info, int l, const KeygroupInfo& keygroup, Layer& layer)
                    { buildKeygroup(programPath, preset, info, l, keygroup, layer, listener); });
    return program.release();
}

Program* readLegacyBankProgram(const Path& path, bool streaming, ElementLoadListener* listener)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return nullptr;
    // The reader and readLegacyPreset share one stream, so the tag, the four skipped bytes and the
    // version must be consumed exactly before the preset body is read.
    BigEndianReader in(*stream);
    if (!in.tag("mult"))
        return nullptr;
    in.skip(4);
    if (in.int32() != 5)
        return nullptr;
    // A damaged body counts as no preset and gives null. Memory exhaustion is rethrown, so it is
    // not mistaken for a bad file.
    try
    {
        auto preset = std::make_unique<PresetInfo>();
        readLegacyPreset(*stream, *preset);
        return buildProgramFromLegacyPreset(path, *preset, streaming, listener);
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
