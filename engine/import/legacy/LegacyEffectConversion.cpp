/*
 * Turns numbered insert-effect records into elements. Both public overloads unpack their record
 * into one shared routine, which finds the table row for the id, creates the element from the
 * row's type key and writes the stored values to the parameters the row names. A value in a synced
 * slot is translated from an index to beats when the record follows the host; other values are
 * limited to the parameter's declared range. The table is constant and static, so row pointers
 * handed out stay valid.
 */
#include "engine/import/legacy/LegacyEffectConversion.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/parameters/ParameterInfo.h"

#include <cmath>

namespace zeq
{

namespace
{

// Short names keep each table row narrow: Y marks a slot that holds a sync index while the effect
// follows the host, N a slot that always holds a plain value.
constexpr bool N = false;
constexpr bool Y = true;

// Position ties the columns together: name, flag and stored value of a slot share one index, so
// moving a name means moving its flag too. Row 2400, for example, has Y in slots 0 and 1 because
// both delay times carry an index. Lookup scans the rows, so the ids need not be sorted.
const std::array<LegacyEffectRow, 29> rows = {{
    {100, "SimpleDelay", {"DelayTime", "Feedback", "Cutoff", "Mix", nullptr}, {Y, N, N, N, N}},
    {200, "ZeqFilter", {"Cutoff", "Q", nullptr, nullptr, nullptr}, {N, N, N, N, N}},
    {300, "BitCrusher", {"BitSize", "EffectiveSampleRate", "Cutoff", "Drive", "Mix"}, {N, N, N, N, N}},
    {400, "FilteredReverb", {"Cutoff", "DecayTime", "HighDamp", "Mix", nullptr}, {N, N, N, N, N}},
    {500, "Chorus", {"Speed", "DelayTime", "Depth", "Mix", nullptr}, {Y, N, N, N, N}},
    {600, "Phaser", {"Speed", "MinFreq", "MaxFreq", "Depth", "Feedback"}, {Y, N, N, N, N}},
    {800, "Flanger", {"Speed", "DelayTime", "Depth", "Feedback", "Mix"}, {Y, N, N, N, N}},
    {900, "FxFilter", {"HighFreq", "HighQ", "LowFreq", "LowQ", nullptr}, {N, N, N, N, N}},
    {1000, "TwoBandEq", {"LowGain", "LowFreq", "HighFreq", "HighGain", nullptr}, {N, N, N, N, N}},
    {1100, "ThreeBandEq", {"LowGain", "MidGain", "MidFreq", "MidQ", "HighGain"}, {N, N, N, N, N}},
    {1200, "AutoWah", {"Gain", "Sensitivity", "Q", "Drive", nullptr}, {N, N, N, N, N}},
    {1300, "Limiter", {"Gain", "Threshold", "Release", "Ceiling", nullptr}, {N, N, N, N, N}},
    {1400, "Compressor", {"Ratio", "Threshold", "Attack", "Release", "MakeUp"}, {N, N, N, N, N}},
    {1500, "Tremolo", {"Freq", "Depth", nullptr, nullptr, nullptr}, {Y, N, N, N, N}},
    {1700, "OneWayRotarySpeaker", {"Speed", "Depth", "MicDistance", "Mix", nullptr}, {N, N, N, N, N}},
    {1800, "TwoWayRotarySpeaker", {"LowSpeed", "HighSpeed", "Depth", "MicDistance", "CrossFrequency"},
     {N, N, N, N, N}},
    {1900, "RingModulator", {"Freq", "Mix", nullptr, nullptr, nullptr}, {N, N, N, N, N}},
    {2000, "Robotizer", {"Freq", "Depth", "FM", "Cutoff", "Mix"}, {N, N, N, N, N}},
    {2100, "CrossPhaser", {"Speed", "MinFreq", "MaxFreq", "Depth", "Feedback"}, {Y, N, N, N, N}},
    {2300, "FatDelay", {"DelayTime", "Feedback", "Diffusion", "Cutoff", "Mix"}, {Y, N, N, N, N}},
    {2400, "StereoDelay", {"LeftDelayTime", "RightDelayTime", "Feedback", "Cutoff", "Mix"}, {Y, Y, N, N, N}},
    {2500, "Autopan", {"Speed", "Depth", nullptr, nullptr, nullptr}, {Y, N, N, N, N}},
    {2600, "FxDelay", {"DelayTime", "Feedback", "Cutoff", "Speed", "Mix"}, {Y, N, N, N, N}},
    {2700, "ZeqDrive", {"Drive", "Cutoff", "Q", "Gain", nullptr}, {N, N, N, N, N}},
    {2800, "DoubleDrive", {"PreDrive", "HighFreq", "LowFreq", "PostDrive", "Gain"}, {N, N, N, N, N}},
    {2900, "DelayedReverb", {"PreDelay", "DecayTime", "HighDamp", "Mix", nullptr}, {Y, N, N, N, N}},
    {3000, "GateReverb", {"PreDelay", "DecayTime", "GateTime", "HighDamp", "Mix"}, {Y, N, Y, N, N}},
    {3100, "Gate", {"Threshold", "Attack", "Release", nullptr, nullptr}, {N, N, N, N, N}},
    {3200, "PingPongDelay", {"DelayTime", "Feedback", "Cutoff", "Spread", "Mix"}, {Y, N, N, N, N}},
}};

// Note lengths in beats: plain values, then dotted, then triplets.
const float beatsTable[27] = {128.0f, 64.0f, 32.0f,  28.0f,      24.0f,      20.0f,      16.0f,
                              12.0f,  8.0f,  4.0f,   2.0f,       1.0f,       0.5f,       0.25f,
                              0.125f, 6.0f,  3.0f,   1.5f,       0.75f,      0.375f,     0.1875f,
                              8.0f / 3.0f,   4.0f / 3.0f, 2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f};

// Needs values to point at five floats or more, since any slot up to index 4 may be read. An
// unknown id or type ends in null before anything has to be freed.
Element* convert(int32_t effectId, int32_t bypass, int32_t syncToHost, const float* values)
{
    if (effectId == 0)
        return nullptr;
    const LegacyEffectRow* row = findLegacyEffectRow(effectId);
    if (row == nullptr)
        return nullptr;
    Element* element = ElementRegistry::instance().create(String(row->typeKey));
    if (element == nullptr)
        return nullptr;
    // Id 0 stands for a name the element does not have. Checking the bool info as well keeps the
    // write away from a parameter of that name with another type.
    const unsigned syncId = element->getParameterIdByName("SyncToHost");
    if (syncId != 0 && element->getBoolParameterInfo(syncId) != nullptr)
        element->setBoolParameter(syncId, syncToHost > 0);
    setBoolByName(*element, "Bypass", bypass > 0);
    for (size_t slot = 0; slot < 5; ++slot)
    {
        if (row->slots[slot] == nullptr)
            continue;
        const unsigned id = element->getParameterIdByName(row->slots[slot]);
        ParameterInfo<float>* info = id != 0 ? element->getFloatParameterInfo(id) : nullptr;
        // A parameter that is absent or not a float is skipped and keeps its default; the
        // remaining slots are still filled.
        if (info == nullptr)
            continue;
        float value = values[slot];
        // With sync on, a SimpleDelay whose first value is 11 gets a DelayTime of beatsTable[11],
        // 1 beat. The result does not pass through the range limit below.
        if (row->synced[slot] && syncToHost != 0)
            value = legacySyncIndexToBeats(value);
        else
        {
            // NaN compares false with everything, so without the explicit test it would slip past
            // both limits; here it becomes the minimum.
            const auto& description = info->getDescription();
            if (std::isnan(value) || value < description.minimum)
                value = description.minimum;
            else if (value > description.maximum)
                value = description.maximum;
        }
        element->setFloatParameter(id, value);
    }
    return element;
}

} // namespace

const std::array<LegacyEffectRow, 29>& legacyEffectRows()
{
    return rows;
}

const LegacyEffectRow* findLegacyEffectRow(int32_t effectId)
{
    // A miss is a normal outcome, for instance id 700, and callers must test for null.
    for (const LegacyEffectRow& row : rows)
        if (row.effectId == effectId)
            return &row;
    return nullptr;
}

// Fractions round down and large values stop at the last entry: 11.7 gives entry 11, 1 beat, and
// 40 gives entry 26, 1/12 beat. Comparing instead of casting avoids converting NaN or a huge float
// to int, which is undefined in C++.
float legacySyncIndexToBeats(float index)
{
    int k = 0;
    for (int i = 1; i <= 26; ++i)
        if (index >= static_cast<float>(i))
            k = i;
    return beatsTable[k];
}

// Only the name of the value array differs between the two record types, so both overloads share
// all conversion rules.
Element* convertLegacyEffect(const EffectInfo& record)
{
    return convert(record.effectId, record.bypass, record.syncToHost, record.floatParams.data());
}

Element* convertLegacyEffect(const ZEQ1EffectInfo& record)
{
    return convert(record.effectId, record.bypass, record.syncToHost, record.values.data());
}

} // namespace zeq
