#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Plain records of the legacy sound-bank chunks (copies share their sub-records), filled by the readers of LegacyBankReader.h and
// turned into elements by the legacy program builders. Lists hold at most their capacity; a
// count above it in a file is read only up to the capacity.

struct EnvelopeInfo
{
    float attackTime = 0, decayTime = 0, sustainLevel = 0, releaseTime = 0;
    float velocityToAttack = 0, velocityToDecay = 0, velocityAmount = 0, holdTime = 0;
};

struct LfoInfo
{
    int32_t waveform = 0;
    float rate = 0, delay = 0, depth = 0;
    int32_t mode = 0; // bit 0 tempo sync, bit 1 retrigger
};

struct EffectInfo
{
    int32_t effectId = 0;
    int32_t bypass = 0;
    std::array<float, 12> floatParams{};
    std::array<int32_t, 12> intParams{};
    int32_t syncToHost = 0;
};

struct SampleLinkInfo
{
    int32_t kind = 0;
    Path path; // null when the entry names no file
};

struct KeygroupInfo
{
    static constexpr int maxSampleLists = 16;

    int32_t lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0, rootKey = 0;
    int32_t coarseTune = 0, fineTune = 0, fixedPitch = 0, pitchBendRange = 0;
    int32_t pitchModSource = 0;
    float pitchModAmount = 0, gain = 0;
    int32_t ampModSource = 0;
    float ampModAmount = 0, pan = 0;
    int32_t panModSource = 0;
    float panModAmount = 0;
    int32_t filterType = 0;
    float filterCutoff = 0, filterQ = 0, filterKeyTracking = 0, filterEnvAmount = 0;
    int32_t cutoffModSource = 0;
    float cutoffModAmount = 0;
    int32_t driveType = 0;
    float driveAmount = 0;
    int32_t driveModSource = 0;
    float driveModAmount = 0;
    int32_t modControllerNumber = 0;
    float sampleStart = 0;
    EnvelopeInfo pitchEnvelope, ampEnvelope, filterEnvelope;
    LfoInfo lfo1, lfo2;
    int32_t sampleListCount = 0; // as stored; at most maxSampleLists lists are read
    std::array<std::vector<SampleLinkInfo>, maxSampleLists> sampleLists;
};

class LayerInfo
{
public:
    static constexpr int maxKeygroups = 1024;

    virtual ~LayerInfo() = default;

    String name;
    int32_t fineTune = 0, keyMode = 0;
    float portamentoTime = 0;
    int32_t mute = 0, triggerMode = 0;
    KeygroupInfo layerKeygroup;
    int32_t keygroupCount = 0; // entries of keygroups that were read
    std::array<std::shared_ptr<KeygroupInfo>, maxKeygroups> keygroups;
};

class PresetInfo
{
public:
    static constexpr int maxEffects = 4;
    static constexpr int maxNames = 32;
    static constexpr int maxLayers = 16;

    virtual ~PresetInfo() = default;

    String name;
    float gain = 0;
    int32_t transposeOctaves = 0, transposeSemitones = 0, fineTune = 0;
    int32_t velocityMode = 0, polyphony = 0, playMode = 0;
    LfoInfo lfo1, lfo2;
    int32_t insertEffectCount = 0;
    std::array<std::shared_ptr<EffectInfo>, maxEffects> insertEffects;
    int32_t otherEffectCount = 0;
    std::array<std::shared_ptr<EffectInfo>, maxEffects> otherEffects;
    std::vector<String> names;
    int32_t layerCount = 0;
    std::array<std::shared_ptr<LayerInfo>, maxLayers> layers;
};

class PartInfo
{
public:
    static constexpr int maxEffects = 4;

    virtual ~PartInfo() = default;

    String bankName, programName, outputName;
    float gain = 0, pan = 0;
    int16_t midiChannel = 0, enabled = 0, rangeEnabled = 0;
    int16_t lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0;
    int16_t keySwitch = 0, keySwitchKey = 0, insertsOn = 0;
    int32_t insertEffectCount = 0;
    std::array<std::shared_ptr<EffectInfo>, maxEffects> insertEffects;
    int32_t streaming = 0;
};

class PerformanceInfo
{
public:
    static constexpr int maxEffects = 4;
    // Each part loads a whole program from its bank: a file of a few hundred bytes per part must not
    // load thousands. Four ports of sixteen MIDI channels; part records past these are not read.
    static constexpr int maxParts = 64;

    virtual ~PerformanceInfo() = default;

    String name;
    int16_t partRangesEnabled = 0;
    int32_t auxEffectCount = 0;
    std::array<std::shared_ptr<EffectInfo>, maxEffects> auxEffects;
    int32_t insertEffectCount = 0;
    std::array<std::shared_ptr<EffectInfo>, maxEffects> insertEffects;
    std::vector<std::shared_ptr<PartInfo>> parts;
};

struct ZEQ1EnvelopeInfo
{
    float attackTime = 0, decayTime = 0, sustainLevel = 0, releaseTime = 0;
    float velocityToAttack = 0, velocityAmount = 0;
};

struct ZEQ1LfoInfo
{
    int32_t waveform = 0;
    float rate = 0, delay = 0, depth = 0;
    int32_t mode = 0;
};

struct ZEQ1SampleLinkInfo
{
    String sampleName;
};

struct ZEQ1KeygroupInfo
{
    int32_t lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0, rootKey = 0;
    int32_t coarseTune = 0, fineTune = 0, fixedPitch = 0, pitchBendRange = 0;
    float pitchEnvAmount = 0;
    int32_t pitchModSource = 0;
    float pitchModAmount = 0, gain = 0;
    int32_t ampModSource = 0;
    float ampModAmount = 0, pan = 0;
    int32_t panModSource = 0;
    float panModAmount = 0;
    int32_t filterType = 0;
    float filterCutoff = 0, filterQ = 0, filterEnvAmount = 0;
    int32_t cutoffModSource = 0;
    float cutoffModAmount = 0;
    ZEQ1EnvelopeInfo pitchEnvelope, ampEnvelope, filterEnvelope;
    ZEQ1LfoInfo lfo1, lfo2;
    int32_t modControllerNumber = 0;
    ZEQ1SampleLinkInfo sampleLink;
    float filterKeyTracking = 0, driveAmount = 0, sampleStart = 0;
    int32_t driveModSource = 0;
    float driveModAmount = 0;
};

class ZEQ1ProgramInfo
{
public:
    static constexpr int maxKeygroups = 500;

    virtual ~ZEQ1ProgramInfo() = default;

    int32_t keyMode = 0;
    float portamentoTime = 0;
    int32_t fineTune = 0;
    ZEQ1KeygroupInfo defaultKeygroup;
    int32_t mute = 0;
    String name;
    int32_t triggerMode = 0;
    int32_t keygroupCount = 0; // as stored; at most maxKeygroups are read
    std::array<std::shared_ptr<ZEQ1KeygroupInfo>, maxKeygroups> keygroups;
};

// One effect of a multi: the short form of EffectInfo.
struct ZEQ1EffectInfo
{
    int32_t effectId = 0, bypass = 0, syncToHost = 0;
    std::array<float, 5> values{};
};

class ZEQ1MultiInfo
{
public:
    static constexpr int maxPrograms = 2;
    static constexpr int32_t effectMarker = static_cast<int32_t>(0x8F8F8F8Fu);

    virtual ~ZEQ1MultiInfo() = default;

    int32_t version = 0;
    String name;
    float gain = 0;
    int32_t transposeOctaves = 0, transposeSemitones = 0, fineTune = 0;
    float filterCutoff = 0, filterQ = 0;
    int32_t velocityMode = 0, polyphony = 0, playMode = 0;
    ZEQ1LfoInfo lfo1, lfo2;
    ZEQ1EffectInfo effectA, effectB;
    int32_t programCount = 0; // as stored; at most maxPrograms are read
    std::array<std::shared_ptr<ZEQ1ProgramInfo>, maxPrograms> programs;
};

} // namespace zeq
