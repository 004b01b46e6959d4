/*
 * Derives the tempo of a sample description, either from a meter laid over the whole length or
 * from a stored blob that can be read. Both ways write the same tempo and meter fields, so the
 * later successful call wins.
 */
#include "engine/samples/SampleInfo.h"

#include "engine/samples/ZozuDozData.h"

#include <cmath>

namespace zeq
{

SampleInfo::SampleInfo(uint32_t format, uint32_t channelCount, uint32_t frameCount, uint32_t bits, float rate)
    : formatCode(format), channels(channelCount), frames(frameCount), wordSize(bits), sampleRate(rate)
{
    playback.end = frameCount;
}

void SampleInfo::setMeter(uint32_t newBars, uint32_t newBeats, uint32_t newBeatsPerBar, uint32_t newBeatUnit)
{
    bars = newBars;
    beats = newBeats;
    beatsPerBar = newBeatsPerBar;
    beatUnit = newBeatUnit;
    if (bars != 0 || beats != 0)
    {
        const float beatCount = (float)(beats + bars * beatsPerBar);
        // Two bars of 4 beats over 176400 frames at 44100 make 8 beats of 22050 frames: 44100 /
        // 22050 * 60 = 120.
        const float t = sampleRate / ((float)frames / beatCount) * 60.0f;
        // An empty sample has no tempo.
        tempo = std::isfinite(t) ? t : 0.0f;
    }
    else
        tempo = 0.0f;
}

void SampleInfo::getMeter(uint32_t& outBars, uint32_t& outBeats, uint32_t& outBeatsPerBar,
                          uint32_t& outBeatUnit) const
{
    outBars = bars;
    outBeats = beats;
    outBeatsPerBar = beatsPerBar;
    outBeatUnit = beatUnit;
}

uint32_t SampleInfo::wholeSampleRate() const noexcept
{
    // Written as a negation so that NaN, which fails every comparison, gives 0 too.
    if (!(sampleRate >= 1.0f))
        return 0;
    // This is the largest float below 2^32; from 2^32 on the cast would be undefined.
    return sampleRate >= 4294967040.0f ? 0xFFFFFFFFu : (uint32_t)sampleRate;
}

bool SampleInfo::hasMeter() const noexcept
{
    return beatsPerBar * bars + beats != 0 && beatsPerBar != 0 && beatUnit != 0;
}

void SampleInfo::setZozuDozData(const std::vector<uint8_t>& bytes)
{
    zozuDozData = bytes;
    if (bytes.empty())
        return;
    ZozuDozData data;
    VarizoZedavor::LoopTiming timing;
    VarizoZedavor::LoopRenderSettings settings;
    // An unreadable blob stays stored, while tempo and meter keep their values.
    if (!readZozuDozData(bytes, data, timing, settings))
        return;
    tempo = (float)VarizoZedavor::computeTempo(wholeSampleRate(), data, timing);
    bars = timing.bars;
    beats = timing.beats;
    beatsPerBar = timing.beatsPerBar;
    beatUnit = timing.beatUnit;
}

} // namespace zeq
