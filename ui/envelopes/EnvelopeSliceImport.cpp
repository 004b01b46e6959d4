#include "ui/envelopes/EnvelopeSliceImport.h"

#include "engine/oscillators/slices/Loop.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/ZozuDozData.h"
#include "ui/envelopes/EnvelopeFiles.h"
#include "utils/files/Path.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace zeq
{

namespace
{

struct SliceLevel
{
    std::uint32_t start = 0;
    float level = 0.0f;
};

// The slices of a description the way a loop cuts them: from the region start, then at every
// active marker inside the region. A slice's level is the strength of the marker that cuts it;
// the first slice, which no marker cuts unless one sits on the region start, sounds as loud as
// the loudest.
std::vector<SliceLevel> slicesOf(const ZozuDozData& data, std::uint32_t frames)
{
    std::vector<SliceLevel> slices;
    const std::uint32_t end = std::min(data.regionEnd, frames);
    std::uint32_t b = data.regionStart;
    if (b >= end)
        return slices;
    const auto strength = [&](std::size_t i) {
        const float v = data.markers[i].strength;
        return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
    };
    std::optional<float> firstLevel;
    slices.push_back({b, 0.0f});
    for (std::size_t i = 0; i < data.markers.size(); ++i)
    {
        const std::uint32_t c = data.markers[i].position;
        const bool active = data.isMarkerActive(i, false);
        if (c == data.regionStart && active && !firstLevel)
            firstLevel = strength(i);
        if (c <= b)
            continue;
        if (c >= end)
            break;
        if (!active)
            continue;
        slices.push_back({c, strength(i)});
        b = c;
    }
    float loudest = 0.0f;
    for (std::size_t i = 1; i < slices.size(); ++i)
        loudest = std::max(loudest, slices[i].level);
    slices.front().level = firstLevel ? *firstLevel : (slices.size() > 1 ? loudest : 1.0f);
    return slices;
}

} // namespace

bool importSlicesAsEnvelope(const Path& path, const std::vector<MultiPointEnvelope*>& targets)
{
    std::unique_ptr<SampleReader> reader(path.openSampleReader());
    if (reader == nullptr)
        return false;
    SampleInfo info(0, 0, 0, 0, 0.0f);
    reader->getInfo(info);
    ZozuDozData data;
    VarizoZedavor::LoopTiming timing;
    if (!info.zozuDozData.empty())
    {
        VarizoZedavor::LoopRenderSettings settings;
        if (!readZozuDozData(info.zozuDozData, data, timing, settings))
            return false;
    }
    else
    {
        std::unique_ptr<MemorySample> sample;
        try
        {
            sample.reset(reader->loadToMemory());
        }
        catch (...)
        {
            return false;
        }
        if (sample == nullptr)
            return false;
        const VarizoZedavor::Loop loop(*sample, false);
        data = loop.data;
        timing = loop.timing;
    }

    const double beats = static_cast<double>(timing.totalBeats());
    const std::vector<SliceLevel> slices = info.frames > 0 ? slicesOf(data, info.frames) : std::vector<SliceLevel>{};
    float loudest = 0.0f;
    for (const SliceLevel& s : slices)
        loudest = std::max(loudest, s.level);
    std::vector<GateNote> notes;
    for (const SliceLevel& s : slices)
    {
        const double time = static_cast<double>(s.start) / static_cast<double>(info.frames) * beats;
        if (!notes.empty())
            notes.back().length = time - notes.back().start;
        notes.push_back({time, 0.0, loudest > 0.0f ? s.level / loudest : 0.0});
    }
    if (!notes.empty())
        notes.back().length = beats - notes.back().start;
    for (MultiPointEnvelope* envelope : targets)
        applyNotesAsGates(notes, *envelope);
    return true;
}

} // namespace zeq
