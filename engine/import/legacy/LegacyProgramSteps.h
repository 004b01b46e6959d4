#pragma once

#include "engine/import/ProgramBuilding.h"
#include "engine/import/legacy/LegacyModulationLinks.h"
#include "engine/import/legacy/LegacyProgramParts.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace zeq
{

// The steps that the legacy preset and multi builders share. The two formats' records name their
// fields alike, so each step takes either record; what differs stays with each builder.

// A new element of a registered type key as T; null (and the element deleted) when it is none.
template <class T> T* createLegacyAs(const String& key, ElementLoadListener* listener)
{
    Element* created = createByKey(key, listener);
    auto* element = dynamic_cast<T*>(created);
    if (element == nullptr)
        delete created;
    return element;
}

// The Program with the record's polyphony, gain, transposition and its two global LFOs (retrigger
// as buildLegacyLfo takes it); null when programs are not registered.
template <class ProgramRecord>
std::unique_ptr<Program> makeLegacyProgram(const ProgramRecord& record, const String& displayName,
                                           bool streaming, std::optional<bool> retrigger,
                                           ElementLoadListener* listener)
{
    std::unique_ptr<Program> program(createLegacyAs<Program>("Program", listener));
    if (!program)
        return nullptr;
    setBoolByName(*program, "Streaming", streaming);
    setStringByName(*program, "DisplayName", displayName);
    setIntByName(*program, "Polyphony", record.polyphony);
    setFloatByName(*program, "Gain", record.gain);
    setIntByName(*program, "TransposeOctaves", record.transposeOctaves);
    setIntByName(*program, "TransposeSemiTones", record.transposeSemitones);
    addLegacySource(*program,
                    buildLegacyLfo("GlobalLFO1", legacyLfoValues(record.lfo1), retrigger, listener));
    addLegacySource(*program,
                    buildLegacyLfo("GlobalLFO2", legacyLfoValues(record.lfo2), retrigger, listener));
    return program;
}

// The program's layers from the first count layer records (empty entries skipped); each keygroup
// record of a layer goes to buildKeygroup(layerRecord, layerIndex, keygroupRecord, layer).
template <class LayerRecords, class BuildKeygroup>
void addLegacyLayers(Program& program, const LayerRecords& layers, int count, int32_t playMode,
                     ElementLoadListener* listener, BuildKeygroup&& buildKeygroup)
{
    for (int l = 0; l < count && l < static_cast<int>(layers.size()); ++l)
    {
        const auto* info = layers[static_cast<size_t>(l)].get();
        if (info == nullptr)
            continue;
        auto* layer = createLegacyAs<Layer>("Layer", listener);
        if (layer == nullptr)
            continue;
        program.addLayer(layer);
        setBoolByName(*layer, "Mute", info->mute > 0);
        if (!info->name.isEmpty())
            setStringByName(*layer, "DisplayName", info->name);
        if (playMode == 1)
            setIntByName(*layer, "PlayMode", 3);
        setFloatByName(*layer, "PortamentoTime", info->portamentoTime);
        const int keygroups = std::min(info->keygroupCount, static_cast<int32_t>(info->keygroups.size()));
        for (int k = 0; k < keygroups; ++k)
            if (const auto* keygroup = info->keygroups[static_cast<size_t>(k)].get())
                buildKeygroup(*info, l, *keygroup, *layer);
    }
}

// The layer's new keygroup with the record's keys, velocities, gain and pan, the layer's trigger
// and key modes, its three envelopes and its two LFOs; null when keygroups are not registered.
template <class LayerRecord, class KeygroupRecord>
Keygroup* addLegacyKeygroup(Layer& layer, const LayerRecord& layerInfo, int layerIndex,
                            const KeygroupRecord& k, bool noVelocity, std::optional<bool> retrigger,
                            ElementLoadListener* listener)
{
    auto* keygroup = createLegacyAs<Keygroup>("Keygroup", listener);
    if (keygroup == nullptr)
        return nullptr;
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

    addLegacyEnvelopes(*keygroup, legacyEnvelopeValues(k.ampEnvelope), legacyEnvelopeValues(k.pitchEnvelope),
                       legacyEnvelopeValues(k.filterEnvelope), noVelocity, listener);
    addLegacySource(*keygroup, buildLegacyLfo("LFO1", legacyLfoValues(k.lfo1), retrigger, listener));
    addLegacySource(*keygroup, buildLegacyLfo("LFO2", legacyLfoValues(k.lfo2), retrigger, listener));
    return keygroup;
}

// The keygroup's new sample player with the record's coarse tune and the sum of the fine tunes
// (three fields read unchecked from the file: summed in 64 bits); null when it is not registered.
template <class KeygroupRecord>
Oscillator* addLegacySamplePlayer(Keygroup& keygroup, const KeygroupRecord& k, int32_t programFineTune,
                                  int32_t layerFineTune, ElementLoadListener* listener)
{
    auto* oscillator = createLegacyAs<Oscillator>("SamplePlayer", listener);
    if (oscillator == nullptr)
        return nullptr;
    keygroup.setOscillator(oscillator);
    setIntByName(*oscillator, "CoarseTune", k.coarseTune);
    setIntInRangeByName(*oscillator, "FineTune", std::int64_t{k.fineTune} + programFineTune + layerFineTune);
    return oscillator;
}

// The routing record's pitch link on the oscillator (when there is one), then its pan and amp
// links on the keygroup.
template <class RoutingRecord>
void addLegacyKeygroupLinks(Keygroup& keygroup, Oscillator* oscillator, const RoutingRecord& routing,
                            LegacySourceTable table)
{
    const int32_t controller = routing.modControllerNumber;
    if (oscillator != nullptr)
        addLegacyLinkByName(*oscillator, routing.pitchModSource, routing.pitchModAmount, "PitchMod", "Pitch",
                            controller, table);
    addLegacyLinkByName(keygroup, routing.panModSource, routing.panModAmount, "PanMod", "Pan", controller,
                        table);
    addLegacyLinkByName(keygroup, routing.ampModSource, -routing.ampModAmount, "AmpMod", "Gain", controller,
                        table);
}

// The keygroup filter of the type at slot, with the record's Q, cutoff and connections and the
// routing record's cutoff link.
template <class KeygroupRecord, class RoutingRecord>
void addLegacyKeygroupFilter(Keygroup& keygroup, int32_t filterType, unsigned slot, const KeygroupRecord& k,
                             const RoutingRecord& routing, LegacySourceTable table,
                             ElementLoadListener* listener)
{
    ProcessingElement* filter = makeLegacyFilter(filterType, k.filterQ, k.filterCutoff, listener);
    if (filter == nullptr)
        return;
    keygroup.setInsertEffect(filter, slot);
    addLegacyLinkByName(*filter, routing.cutoffModSource, routing.cutoffModAmount, "FilterFreqMod", "Freq",
                        routing.modControllerNumber, table);
    addLegacyFilterConnections(*filter, k.filterEnvAmount, k.filterKeyTracking);
}

// The keygroup drive "Drive" of the mode at slot, with the record's amount and the routing
// record's drive link.
template <class KeygroupRecord, class RoutingRecord>
void addLegacyKeygroupDrive(Keygroup& keygroup, int mode, unsigned slot, const KeygroupRecord& k,
                            const RoutingRecord& routing, LegacySourceTable table,
                            ElementLoadListener* listener)
{
    auto* drive = createLegacyAs<ProcessingElement>("Drive", listener);
    if (drive == nullptr)
        return;
    drive->setName("Drive");
    setIntByName(*drive, "Mode", mode);
    setFloatByName(*drive, "DriveAmount", k.driveAmount);
    keygroup.setInsertEffect(drive, slot);
    addLegacyLinkByName(*drive, routing.driveModSource, routing.driveModAmount, "DriveMod", "DriveAmount",
                        routing.modControllerNumber, table);
}

} // namespace zeq
