#include "engine/import/legacy/LegacyMultiProgram.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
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

LegacyLfoValues lfoValues(const ZEQ1LfoInfo& l)
{
    return {l.waveform, l.rate, l.delay, l.depth, l.mode};
}

LegacyEnvelopeValues envelopeValues(const ZEQ1EnvelopeInfo& e)
{
    LegacyEnvelopeValues v;
    v.attackTime = e.attackTime;
    v.decayTime = e.decayTime;
    v.sustainLevel = e.sustainLevel;
    v.releaseTime = e.releaseTime;
    v.velocityToAttack = e.velocityToAttack;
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

void addConverted(Program& program, const ZEQ1EffectInfo& record, ElementLoadListener* listener)
{
    if (record.effectId == 0)
        return;
    Element* effect = convertLegacyEffect(record);
    if (effect == nullptr)
        return;
    notifyCreated(listener, *effect);
    if (auto* insert = dynamic_cast<ProcessingElement*>(effect))
        program.addInsertEffect(insert);
    else
        delete effect;
}

void buildKeygroup(const ZEQ1MultiInfo& multi, const ZEQ1ProgramInfo& layerInfo, int layerIndex,
                   const ZEQ1KeygroupInfo& k, Layer& layer, const Path& sampleBase, ElementLoadListener* listener)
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
                       envelopeValues(k.filterEnvelope), multi.velocityMode == 3, listener);
    addSource(*keygroup, buildLegacyLfo("LFO1", lfoValues(k.lfo1), true, listener));
    addSource(*keygroup, buildLegacyLfo("LFO2", lfoValues(k.lfo2), true, listener));

    // Every keygroup of a layer takes the layer's default routing.
    const ZEQ1KeygroupInfo& routing = layerInfo.defaultKeygroup;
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
                            std::int64_t{k.fineTune} + multi.fineTune + layerInfo.fineTune);
        connectByName(*oscillator, "PitchEnvMod", "Pitch", "$Keygroup/Pitch Env", k.pitchEnvAmount);
        const Path samplePath = sampleBase.child(Path(escapeLegacySampleName(k.sampleLink.sampleName)));
        setFloatByName(*oscillator, "NoteTracking", k.fixedPitch != 0 ? 0.0f : 1.0f);
        setFloatByName(*oscillator, "SampleStart", k.sampleStart);
        loadLegacySample(*keygroup, *oscillator, samplePath, k.rootKey);
        connectByName(*oscillator, "PitchBendMod", "Pitch", "@PitchBend", static_cast<float>(k.pitchBendRange));
        if (routing.pitchModSource != 0)
            addLegacyModulationLink(*oscillator, routing.pitchModSource, routing.pitchModAmount, "PitchMod",
                                    parameterIdOf(*oscillator, "Pitch"), routing.modControllerNumber,
                                    LegacySourceTable::Multi);
    }
    if (routing.panModSource != 0)
        addLegacyModulationLink(*keygroup, routing.panModSource, routing.panModAmount, "PanMod",
                                parameterIdOf(*keygroup, "Pan"), routing.modControllerNumber,
                                LegacySourceTable::Multi);
    if (routing.ampModSource != 0)
        addLegacyModulationLink(*keygroup, routing.ampModSource, -routing.ampModAmount, "AmpMod",
                                parameterIdOf(*keygroup, "Gain"), routing.modControllerNumber,
                                LegacySourceTable::Multi);

    // The multi knows four filter types; the filter always comes first, the drive after it.
    const int32_t filterType = k.filterType >= 1 && k.filterType <= 4 ? k.filterType : 0;
    if (ProcessingElement* filter = makeLegacyFilter(filterType, k.filterQ, k.filterCutoff, listener))
    {
        keygroup->setInsertEffect(filter, 0);
        if (routing.cutoffModSource != 0)
            addLegacyModulationLink(*filter, routing.cutoffModSource, routing.cutoffModAmount, "FilterFreqMod",
                                    parameterIdOf(*filter, "Freq"), routing.modControllerNumber,
                                    LegacySourceTable::Multi);
        addLegacyFilterConnections(*filter, k.filterEnvAmount, k.filterKeyTracking);
    }
    if (k.driveAmount > 0.0f)
    {
        Element* driveElement = createByKey("Drive", listener);
        auto* drive = dynamic_cast<ProcessingElement*>(driveElement);
        if (drive == nullptr)
            delete driveElement;
        else
        {
            drive->setName("Drive");
            setIntByName(*drive, "Mode", 0);
            setFloatByName(*drive, "DriveAmount", k.driveAmount);
            keygroup->setInsertEffect(drive, 1);
            if (routing.driveModSource != 0)
                addLegacyModulationLink(*drive, routing.driveModSource, routing.driveModAmount, "DriveMod",
                                        parameterIdOf(*drive, "DriveAmount"), routing.modControllerNumber,
                                        LegacySourceTable::Multi);
        }
    }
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

Program* buildProgramFromLegacyMulti(const Path& programPath, const ZEQ1MultiInfo& info, bool streaming, int version,
                                     const Path& sampleBase, ElementLoadListener* listener)
{
    const ZEQ1MultiInfo* const multi = &info;
    Element* created = createByKey("Program", listener);
    auto* program = dynamic_cast<Program*>(created);
    if (program == nullptr)
    {
        delete created;
        return nullptr;
    }
    std::unique_ptr<Program> owner(program);
    setBoolByName(*program, "Streaming", streaming);
    setStringByName(*program, "DisplayName", version < 3 ? multi->name : String(programPath.fileName()));
    setIntByName(*program, "Polyphony", multi->polyphony);
    setFloatByName(*program, "Gain", multi->gain);
    setIntByName(*program, "TransposeOctaves", multi->transposeOctaves);
    setIntByName(*program, "TransposeSemiTones", multi->transposeSemitones);

    addSource(*program, buildLegacyLfo("GlobalLFO1", lfoValues(multi->lfo1), false, listener));
    addSource(*program, buildLegacyLfo("GlobalLFO2", lfoValues(multi->lfo2), false, listener));

    if (multi->filterCutoff != 0.0f)
    {
        Element* filterElement = createByKey("ZeqFilter", listener);
        if (auto* filter = dynamic_cast<ProcessingElement*>(filterElement))
        {
            setFloatByName(*filter, "Q", multi->filterQ);
            setFloatByName(*filter, "Cutoff", multi->filterCutoff);
            program->addInsertEffect(filter);
        }
        else
            delete filterElement;
    }
    if (version >= 3)
    {
        addConverted(*program, multi->effectA, listener);
        addConverted(*program, multi->effectB, listener);
    }

    for (int l = 0; l < multi->programCount && l < ZEQ1MultiInfo::maxPrograms; ++l)
    {
        const ZEQ1ProgramInfo* info = multi->programs[static_cast<size_t>(l)].get();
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
        if (multi->playMode == 1)
            setIntByName(*layer, "PlayMode", 3);
        setFloatByName(*layer, "PortamentoTime", info->portamentoTime);
        for (int k = 0; k < info->keygroupCount && k < ZEQ1ProgramInfo::maxKeygroups; ++k)
            if (const ZEQ1KeygroupInfo* keygroup = info->keygroups[static_cast<size_t>(k)].get())
                buildKeygroup(*multi, *info, l, *keygroup, *layer, sampleBase, listener);
    }
    return owner.release();
}

Program* importLegacyMulti(const Path& path, bool streaming, const Path& sampleBase, ElementLoadListener* listener)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return nullptr;
    try
    {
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
