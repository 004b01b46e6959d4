#include "engine/import/legacy/LegacyPresetProgram.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/import/BigEndianReader.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "engine/import/legacy/LegacyModulationLinks.h"
#include "engine/import/legacy/LegacyProgramParts.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

namespace zeq
{

namespace
{

LegacyLfoValues lfoValues(const LfoInfo& l)
{
    return {l.waveform, l.rate, l.delay, l.depth, l.mode};
}

LegacyEnvelopeValues envelopeValues(const EnvelopeInfo& e)
{
    LegacyEnvelopeValues v;
    v.attackTime = e.attackTime;
    v.holdTime = e.holdTime;
    v.decayTime = e.decayTime;
    v.sustainLevel = e.sustainLevel;
    v.releaseTime = e.releaseTime;
    v.velocityToAttack = e.velocityToAttack;
    v.velocityToDecay = e.velocityToDecay;
    v.velocityAmount = e.velocityAmount;
    return v;
}

void addSource(ProcessingElement& owner, ProcessingElement* source)
{
    if (auto* s = dynamic_cast<ControlSignalSource*>(source))
        owner.addControlSignalSource(s);
    else
        delete source;
}

void buildKeygroup(const Path& programPath, const PresetInfo& preset, const LayerInfo& layerInfo, int layerIndex, const KeygroupInfo& k,
                   Layer& layer, ElementLoadListener* listener)
{
    Element* created = createByKey("Keygroup", listener);
    auto* keygroup = dynamic_cast<Keygroup*>(created);
    if (keygroup == nullptr)
    {
        delete created;
        return;
    }
    setBoolByName(*keygroup, "FXPostGain", false);
    keygroup->setLowKey(k.lowKey);
    keygroup->setHighKey(k.highKey);
    keygroup->setLowVelocity(std::max(k.lowVelocity, 1));
    keygroup->setHighVelocity(std::min(k.highVelocity, 127));
    layer.addKeygroup(keygroup);
    if (layerInfo.triggerMode != 0)
        setIntByName(*keygroup, "TriggerMode", 1);
    setFloatByName(*keygroup, "Gain", k.gain);
    if (layerInfo.keyMode == 3)
        setIntByName(*keygroup, "ExclusiveGroup", layerIndex);
    setFloatByName(*keygroup, "Pan", k.pan);

    addLegacyEnvelopes(*keygroup, envelopeValues(k.ampEnvelope), envelopeValues(k.pitchEnvelope),
                       envelopeValues(k.filterEnvelope), preset.velocityMode == 3, listener);
    addSource(*keygroup, buildLegacyLfo("LFO1", lfoValues(k.lfo1), std::nullopt, listener));
    addSource(*keygroup, buildLegacyLfo("LFO2", lfoValues(k.lfo2), std::nullopt, listener));

    Element* oscillatorElement = createByKey("SamplePlayer", listener);
    auto* oscillator = dynamic_cast<Oscillator*>(oscillatorElement);
    if (oscillator == nullptr)
        delete oscillatorElement;
    else
    {
        keygroup->setOscillator(oscillator);
        setIntByName(*oscillator, "CoarseTune", k.coarseTune);
        // Three fields read unchecked from the file: summed in 64 bits.
        setIntInRangeByName(*oscillator, "FineTune",
                            std::int64_t{k.fineTune} + preset.fineTune + layerInfo.fineTune);

        const auto& list = k.sampleLists[0];
        if (!list.empty())
        {
            String namePart;
            if (list.size() == 1)
                namePart = list.front().path.fileName();
            else
            {
                namePart = String("");
                for (const SampleLinkInfo& entry : list)
                    namePart += String("*") + entry.path.fileName();
            }
            const Path samplePath = legacyPresetSamplePath(programPath, list.back().path, namePart);
            loadLegacySample(*keygroup, *oscillator, samplePath, k.rootKey);
        }
        setFloatByName(*oscillator, "NoteTracking", k.fixedPitch != 0 ? 0.0f : 1.0f);
        setFloatByName(*oscillator, "SampleStart", k.sampleStart);
        connectByName(*oscillator, "PitchBendMod", "Pitch", "@PitchBend", static_cast<float>(k.pitchBendRange));
        if (k.pitchModSource != 0)
            addLegacyModulationLink(*oscillator, k.pitchModSource, k.pitchModAmount, "PitchMod",
                                    parameterIdOf(*oscillator, "Pitch"), k.modControllerNumber,
                                    LegacySourceTable::Preset);
    }
    if (k.panModSource != 0)
        addLegacyModulationLink(*keygroup, k.panModSource, k.panModAmount, "PanMod", parameterIdOf(*keygroup, "Pan"),
                                k.modControllerNumber, LegacySourceTable::Preset);
    if (k.ampModSource != 0)
        addLegacyModulationLink(*keygroup, k.ampModSource, -k.ampModAmount, "AmpMod",
                                parameterIdOf(*keygroup, "Gain"), k.modControllerNumber, LegacySourceTable::Preset);

    // Drive types 1-3 sit before the filter, 4-6 after it; any other type makes no drive.
    unsigned filterSlot = 0;
    if (k.driveType >= 1 && k.driveType <= 6)
    {
        const unsigned driveSlot = k.driveType <= 3 ? 0 : 1;
        filterSlot = k.driveType <= 3 ? 1 : 0;
        Element* driveElement = createByKey("Drive", listener);
        auto* drive = dynamic_cast<ProcessingElement*>(driveElement);
        if (drive == nullptr)
            delete driveElement;
        else
        {
            drive->setName("Drive");
            setIntByName(*drive, "Mode", (k.driveType - 1) % 3);
            setFloatByName(*drive, "DriveAmount", k.driveAmount);
            keygroup->setInsertEffect(drive, driveSlot);
            if (k.driveModSource != 0)
                addLegacyModulationLink(*drive, k.driveModSource, k.driveModAmount, "DriveMod",
                                        parameterIdOf(*drive, "DriveAmount"), k.modControllerNumber,
                                        LegacySourceTable::Preset);
        }
    }
    if (ProcessingElement* filter = makeLegacyFilter(k.filterType, k.filterQ, k.filterCutoff, listener))
    {
        keygroup->setInsertEffect(filter, filterSlot);
        if (k.cutoffModSource != 0)
            addLegacyModulationLink(*filter, k.cutoffModSource, k.cutoffModAmount, "FilterFreqMod",
                                    parameterIdOf(*filter, "Freq"), k.modControllerNumber,
                                    LegacySourceTable::Preset);
        addLegacyFilterConnections(*filter, k.filterEnvAmount, k.filterKeyTracking);
    }
}

} // namespace

Program* buildProgramFromLegacyPreset(const Path& programPath, const PresetInfo& preset, bool streaming,
                                      ElementLoadListener* listener)
{
    Element* created = createByKey("Program", listener);
    auto* program = dynamic_cast<Program*>(created);
    if (program == nullptr)
    {
        delete created;
        return nullptr;
    }
    std::unique_ptr<Program> owner(program);
    setBoolByName(*program, "Streaming", streaming);
    setStringByName(*program, "DisplayName", programPath.fileNameWithoutExtension());
    setIntByName(*program, "Polyphony", preset.polyphony);
    setFloatByName(*program, "Gain", preset.gain);
    setIntByName(*program, "TransposeOctaves", preset.transposeOctaves);
    setIntByName(*program, "TransposeSemiTones", preset.transposeSemitones);
    setBoolByName(*program, "Streaming", streaming);

    addSource(*program, buildLegacyLfo("GlobalLFO1", lfoValues(preset.lfo1), std::nullopt, listener));
    addSource(*program, buildLegacyLfo("GlobalLFO2", lfoValues(preset.lfo2), std::nullopt, listener));

    for (int i = 0; i < preset.insertEffectCount && i < PresetInfo::maxEffects; ++i)
        if (const EffectInfo* record = preset.insertEffects[static_cast<size_t>(i)].get())
            if (Element* effect = convertLegacyEffect(*record))
            {
                notifyCreated(listener, *effect);
                if (auto* insert = dynamic_cast<ProcessingElement*>(effect))
                    program->addInsertEffect(insert);
                else
                    delete effect;
            }

    for (int l = 0; l < preset.layerCount && l < PresetInfo::maxLayers; ++l)
    {
        const LayerInfo* info = preset.layers[static_cast<size_t>(l)].get();
        if (info == nullptr)
            continue;
        Element* layerElement = createByKey("Layer", listener);
        auto* layer = dynamic_cast<Layer*>(layerElement);
        if (layer == nullptr)
        {
            delete layerElement;
            continue;
        }
        program->addLayer(layer);
        setBoolByName(*layer, "Mute", info->mute > 0);
        if (!info->name.isEmpty())
            setStringByName(*layer, "DisplayName", info->name);
        if (preset.playMode == 1)
            setIntByName(*layer, "PlayMode", 3);
        setFloatByName(*layer, "PortamentoTime", info->portamentoTime);
        for (int k = 0; k < info->keygroupCount && k < LayerInfo::maxKeygroups; ++k)
            if (const KeygroupInfo* keygroup = info->keygroups[static_cast<size_t>(k)].get())
                buildKeygroup(programPath, preset, *info, l, *keygroup, *layer, listener);
    }
    return owner.release();
}

Program* readLegacyBankProgram(const Path& path, bool streaming, ElementLoadListener* listener)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return nullptr;
    BigEndianReader in(*stream);
    if (!in.tag("mult"))
        return nullptr;
    in.skip(4);
    if (in.int32() != 5)
        return nullptr;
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
