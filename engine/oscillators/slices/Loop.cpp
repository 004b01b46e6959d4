/*
 * Cuts a sample held in memory into slices at its markers and works out where each slice lands in
 * the output and how it is pitched, looped, enveloped and gated there. Markers and timing come
 * from the sample's stored loop data if it can be read, otherwise from the file's markers and beat
 * counts, with onset detection when the file has no markers. Slice starts, lengths, loop starts
 * and crossfades count source frames, while output positions, envelope times and gates count
 * frames at the output rate. Changes of timing, render settings or output rate keep the cuts and
 * recompute only what follows from them.
 */
#include "engine/oscillators/slices/Loop.h"

#include "engine/oscillators/slices/OnsetDetection.h"
#include "engine/samples/MemorySample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq::VarizoZedavor
{

namespace
{

// Capacity set aside once: clearing a vector keeps it, so a rebuild of up to 200 slices does not
// allocate for the list.
constexpr std::size_t reservedSlices = 200;

// Rounded half away from zero into frames, held within what 32 bits count.
std::uint32_t toFrames(double value)
{
    // Written as a negated comparison so that NaN gives 0 as well as negative values; the cast
    // below needs a number in range.
    if (!(value > 0.0))
        return 0;
    const double r = std::round(value);
    return r >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r);
}

} // namespace

// ----- source -------------------------------------------------------------------------------------

LoopSource::LoopSource(const MemorySample& memory)
    : fileMarkers(memory.info.slicePositions), zozuDozBlob(memory.info.zozuDozData), sample(&memory),
      sampleRate(memory.info.sampleRate), numChannels(memory.info.channels), numFrames(memory.info.frames)
{
    const SampleInfo& info = memory.info;
    if ((info.bars != 0 || info.beats != 0) && info.beatsPerBar != 0)
    {
        beatsPerBar = info.beatsPerBar;
        beatUnit = info.beatUnit;
        // Two bars and one beat of 4 beats per bar give 9 in all.
        totalBeats = static_cast<std::int32_t>(info.beats + info.bars * info.beatsPerBar);
    }
    if (auto* s = dynamic_cast<const MemorySampleImpl<short>*>(&memory))
        shortFrames = s->frameData();
    else if (auto* f = dynamic_cast<const MemorySampleImpl<float>*>(&memory))
        floatFrames = f->frameData();
    // Samples are read only as short or float. With 0 frames, sampleAt answers silence for any
    // other kind.
    if (shortFrames == nullptr && floatFrames == nullptr)
        numFrames = 0;
}

float LoopSource::sampleAt(std::uint32_t channel, std::uint32_t frame) const noexcept
{
    if (channel >= numChannels || frame >= numFrames)
        return 0.0f;
    // Frames are interleaved: in stereo, channel 1 of frame 10 is at index 21. The index is
    // widened first so that long samples do not overflow 32 bits.
    const std::size_t i = static_cast<std::size_t>(frame) * numChannels + channel;
    if (shortFrames != nullptr)
        return static_cast<float>(shortFrames[i]) * (1.0f / 32768.0f);
    return floatFrames != nullptr ? floatFrames[i] : 0.0f;
}

// ----- free operations ----------------------------------------------------------------------------

double slicePlaybackRatio(float semitones, float sourceRate, float outputRate)
{
    if (!(outputRate > 0.0f))
        return 0.0;
    // Source frames to advance per output frame. An octave up from 44100 to 48000 gives 2 *
    // 0.91875 = 1.8375.
    return std::exp2(static_cast<double>(semitones) / 12.0) * sourceRate / outputRate;
}

// Finds the last frame before the slice's closing 20 ms that is more than twice as loud as the
// peak of those 20 ms, in any channel. With a closing peak of 0.01, that is the last frame above
// 0.02. The result counts from the start of the sample, not of the slice; a slice of 20 ms or
// less, or without such a frame, answers start.
std::uint32_t findActiveEnd(std::uint32_t start, std::uint32_t length, const LoopSource& source)
{
    const auto w = static_cast<std::uint32_t>(source.sampleRate * 20.0f * 0.001f);
    if (length <= w)
        return start;
    const std::uint32_t tail = start + length - w;
    float peak = 0.0f;
    for (std::uint32_t f = tail; f < start + length; ++f)
        for (std::uint32_t c = 0; c < source.numChannels; ++c)
            peak = std::max(peak, std::fabs(source.sampleAt(c, f)));
    for (std::uint32_t e = tail - 1; e > start; --e)
        for (std::uint32_t c = 0; c < source.numChannels; ++c)
            if (std::fabs(source.sampleAt(c, e)) > 2.0f * peak)
                return e;
    return start;
}

SliceGate computeSliceGate(float semitones, std::uint32_t length, float sourceRate, float outputRate,
                           float stretchRatio, float extension)
{
    SliceGate gate;
    if (!(sourceRate > 0.0f) || !(outputRate > 0.0f))
        return gate;
    // All in milliseconds: d is the slice at its own pitch, s the time it lasts once transposed, m
    // the slot it has to fill after the tempo stretch. One second played an octave up with a
    // stretch of 1 gives d 1000, s 500 and m 1000.
    const double d = static_cast<double>(length) / sourceRate * 1000.0;
    const double s = d / std::exp2(static_cast<double>(semitones) / 12.0);
    const double m = d * stretchRatio;
    double fadeIn = 0.0, fadeOut = 0.0, total = 0.0;
    if (m < s)
    {
        // The slot ends before the sound does, so the fade-out starts at the slot's end and runs
        // up to 1.5 ms past it. With s 1000 and m 500 the total is 501.5.
        fadeOut = std::min(s, 1.5);
        fadeIn = std::min(s - fadeOut, 0.2);
        total = std::min(fadeOut + m, s);
    }
    else
    {
        fadeOut = std::min({d * 0.04, 20.0, s});
        fadeIn = std::min(s - fadeOut, 0.2);
        // The sound ends before the slot does, so a share of the gap is added, at most s again,
        // and all of it goes to the fade-out. With d 1000, s 500, m 1000 and an extension of 0.5,
        // x is 250, the total 750 and the fade-out 20 + 250 = 270.
        const double x = std::min(s, (m - s) * extension);
        total = s + x;
        fadeOut += x;
    }
    const double r = outputRate;
    gate.in = toFrames(fadeIn * 0.001 * r);
    gate.out = toFrames(fadeOut * 0.001 * r);
    // A slot shorter than the fades (a stretch near 0) leaves no open time rather than a
    // gate that wraps around to billions of frames.
    const std::int64_t body = static_cast<std::int64_t>(toFrames(total * 0.001 * r)) - gate.out - gate.in;
    gate.body = static_cast<std::uint32_t>(std::max<std::int64_t>(body, 0));
    return gate;
}

// ----- the loop -----------------------------------------------------------------------------------

Loop::Loop(const MemorySample& sample, bool useSimpleTempoHeuristic) : source(sample)
{
    slices.reserve(reservedSlices);
    setup(useSimpleTempoHeuristic);
    // Stored loop data may bring a region of its own; a loop made from a sample starts with the
    // whole sample instead.
    data.regionStart = 0;
    data.regionEnd = source.numFrames;
    fullRecompute();
}

void Loop::setSource(const LoopSource& newSource, bool useSimpleTempoHeuristic)
{
    source = newSource;
    if (!source.isValid())
        return;
    setup(useSimpleTempoHeuristic);
    data.regionStart = 0;
    data.regionEnd = source.numFrames;
    fullRecompute();
}

std::uint32_t Loop::wholeSourceRate() const noexcept
{
    const float r = source.sampleRate;
    if (!(r >= 1.0f))
        return 0;
    return r >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r);
}

float Loop::getOutputSampleRate() const noexcept
{
    if (outputRate > 0.0f)
        return outputRate;
    if (source.sampleRate > 0.0f)
        return source.sampleRate;
    return 44100.0f;
}

float Loop::renderRate() const noexcept
{
    return getOutputSampleRate();
}

double Loop::loopTempo() const noexcept
{
    return computeTempo(wholeSourceRate(), data, timing);
}

void Loop::setup(bool useSimpleTempoHeuristic)
{
    if (!source.zozuDozBlob.empty())
    {
        ZozuDozData d;
        LoopTiming t;
        LoopRenderSettings s;
        // Read into locals, so data that fails to parse leaves nothing behind and the defaults
        // below apply.
        if (readZozuDozData(source.zozuDozBlob, d, t, s))
        {
            data = std::move(d);
            timing = t;
            settings = s;
            return;
        }
    }
    data = ZozuDozData{};
    data.useFileMarkers = data.useDetectedMarkers = data.useOtherMarkers = true;
    data.regionStart = 0;
    // Set before any call of loopTempo, which computes from data and timing.
    data.regionEnd = source.numFrames;

    timing = LoopTiming{};
    if (source.beatsPerBar.value_or(0) != 0 && source.beatUnit.value_or(0) != 0 && source.totalBeats.value_or(0) != 0)
    {
        const auto total = static_cast<std::uint32_t>(*source.totalBeats);
        // Nine beats at 4 per bar become 2 bars and 1 beat. The check above also keeps this
        // division from a divisor of 0.
        timing.bars = total / *source.beatsPerBar;
        timing.beats = total % *source.beatsPerBar;
        timing.beatsPerBar = *source.beatsPerBar;
        timing.beatUnit = *source.beatUnit;
    }
    else
    {
        timing.bars = 1;
        timing.beats = 0;
        timing.beatsPerBar = 4;
        timing.beatUnit = 4;
        if (useSimpleTempoHeuristic)
        {
            // A region without length (or a rate of 0) has no tempo however many bars it
            // holds: it keeps one bar.
            double tempo = loopTempo();
            // Doubles the bars until the tempo reaches 60: 25 at one bar becomes 50, then 100, and
            // ends at 4 bars. The limit on bars ends the search and keeps the doubling far from
            // overflow.
            while (tempo > 0.0 && tempo < 60.0 && timing.bars < (1u << 24))
            {
                timing.bars *= 2;
                tempo = loopTempo();
            }
        }
    }
    // The loop's own tempo becomes the tempo to play at, so the stretch starts out at about 1.
    timing.tempo = static_cast<float>(loopTempo());
    timing.flag = false;
    data.sensitivity = 0.5f;
    settings = LoopRenderSettings{};

    bool anyFileMarker = !source.fileMarkers.empty();
    for (std::uint32_t p : source.fileMarkers)
        if (p < source.numFrames)
        {
            ZozuDozData::Marker m;
            m.kind = ZozuDozData::fileMarker;
            m.detectedPosition = m.position = p;
            m.forced = true;
            m.strength = 0.75f;
            data.markers.push_back(m);
        }
    std::sort(data.markers.begin(), data.markers.end(),
              [](const ZozuDozData::Marker& a, const ZozuDozData::Marker& b) { return a.position < b.position; });
    if (!anyFileMarker)
    {
        data.useFileMarkers = false;
        detectTransients();
    }
}

// Replaces the whole marker list, whatever the kinds, with the detected onsets; a caller that
// wants to keep other markers has to save them first, as reanalyse does. It copies the sample into
// one float array per channel, so time and memory grow with its length.
void Loop::detectTransients()
{
    const std::uint32_t channels = source.numChannels;
    const std::uint32_t frames = source.numFrames;
    std::vector<std::vector<float>> arrays(channels, std::vector<float>(frames));
    std::vector<const float*> pointers(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        for (std::uint32_t f = 0; f < frames; ++f)
            arrays[c][f] = source.sampleAt(c, f);
        pointers[c] = arrays[c].data();
    }
    data.markers.clear();
    const std::uint32_t rate = wholeSourceRate();
    std::vector<std::pair<std::uint32_t, float>> onsets =
        detectOnsets(rate, channels, frames, pointers.data(), detectionWindow);
    std::size_t first = 0;
    // A first onset within 2 ms of the start is dropped, as it would split off a slice of a few
    // frames. At 44100 the limit is 88.2, so frame 88 goes and 89 stays.
    if (!onsets.empty() && static_cast<double>(onsets[0].first) < static_cast<double>(rate) * 0.002)
        first = 1;
    for (std::size_t i = first; i < onsets.size(); ++i)
    {
        ZozuDozData::Marker m;
        m.kind = ZozuDozData::detectedMarker;
        m.detectedPosition = m.position = onsets[i].first;
        m.strength = onsets[i].second;
        data.markers.push_back(m);
    }
    analysed = true;
}

// Unless forced, does nothing once a detection has run on this loop. Only the markers change here;
// the slices follow at the next fullRecompute.
void Loop::reanalyse(bool force)
{
    if (!source.isValid() || (analysed && !force))
        return;
    std::vector<ZozuDozData::Marker> kept;
    for (const ZozuDozData::Marker& m : data.markers)
        if (m.kind != ZozuDozData::detectedMarker)
            kept.push_back(m);
    detectTransients();
    data.markers.insert(data.markers.end(), kept.begin(), kept.end());
    // buildSlices walks the markers in order of position, so the kept ones have to be merged in.
    std::sort(data.markers.begin(), data.markers.end(),
              [](const ZozuDozData::Marker& a, const ZozuDozData::Marker& b) { return a.position < b.position; });
}

void Loop::reanalyseAndRebuild()
{
    reanalyse(true);
    data.regionStart = 0;
    data.regionEnd = source.numFrames;
    fullRecompute();
}

void Loop::rebuild()
{
    fullRecompute();
}

void Loop::setDetectionWindow(float milliseconds)
{
    if (milliseconds == detectionWindow)
        return;
    detectionWindow = milliseconds;
    if (source.isValid())
        detectTransients();
}

void Loop::setOutputSampleRate(float rate)
{
    if (rate == outputRate)
        return;
    outputRate = rate;
    if (!source.isValid())
        return;
    // The cuts are in source frames and stay valid; lengths, positions, envelopes and gates are in
    // output frames and do not.
    updateStretch();
    updateOutputLength();
    placeSlices();
    updateSliceRendering();
    updateSliceGates();
}

void Loop::setLoopData(const ZozuDozData& newData, const LoopTiming& newTiming, const LoopRenderSettings& newSettings)
{
    data.sensitivity = newData.sensitivity;
    data.useFileMarkers = newData.useFileMarkers;
    data.useDetectedMarkers = newData.useDetectedMarkers;
    data.useOtherMarkers = newData.useOtherMarkers;
    data.markers = newData.markers;
    data.regionStart = newData.regionStart;
    data.regionEnd = newData.regionEnd;
    timing = newTiming;
    settings = newSettings;
    // The new region is not checked against the sample here; buildSlices limits each slice to the
    // frames there are.
    fullRecompute();
}

void Loop::setTiming(const LoopTiming& newTiming)
{
    timing = newTiming;
    // Attack, hold, decay, ratio and loop points do not depend on the tempo, so
    // updateSliceRendering is left out; the gates do, through the stretch.
    updateStretch();
    updateOutputLength();
    placeSlices();
    updateSliceGates();
}

void Loop::setRenderSettings(const LoopRenderSettings& newSettings)
{
    settings = newSettings;
    updateSliceRendering();
    updateSliceGates();
}

void Loop::tempoChanged()
{
    updateStretch();
    updateOutputLength();
    placeSlices();
    updateSliceGates();
}

void Loop::renderSettingsChanged()
{
    updateSliceRendering();
    updateSliceGates();
}

// The order matters: the output length needs the stretch, positions need the output length and
// gates need the stretch. New slices carry only their start, length and active end until the later
// steps have run.
void Loop::fullRecompute()
{
    buildSlices();
    updateStretch();
    updateOutputLength();
    placeSlices();
    updateSliceRendering();
    updateSliceGates();
}

// Needs markers sorted by position, since the first one at or past the region's end stops the
// walk. A region of 0 to 1000 with active markers at 300 and 700 gives lengths 300, 400 and 300;
// with 300 inactive, 700 and 300. Markers at or before the last cut, duplicates included, make no
// empty slice.
void Loop::buildSlices()
{
    slices.clear();
    const std::uint32_t frames = source.numFrames;
    const std::uint32_t end = data.regionEnd;
    std::uint32_t b = data.regionStart;
    for (std::size_t i = 0; i < data.markers.size(); ++i)
    {
        const std::uint32_t c = data.markers[i].position;
        if (c <= b)
            continue;
        if (c >= end)
            break;
        if (!data.isMarkerActive(i, false))
            continue;
        // Checked before the subtraction, which would wrap around if the cut lay past the sample's
        // end.
        if (b < frames)
            addSlice(b, std::min(frames - b, c - b));
        b = c;
    }
    if (b < end && b < frames)
        addSlice(b, std::min(frames - b, end - b));
}

void Loop::addSlice(std::uint32_t start, std::uint32_t length)
{
    Slice s;
    s.start = start;
    s.length = length;
    s.activeEnd = findActiveEnd(start, length, source);
    slices.push_back(s);
}

void Loop::updateStretch()
{
    const double own = loopTempo();
    const double tempo = timing.tempo;
    if (own > 0.0)
        stretchRatio = tempo > 0.0 ? static_cast<float>(own / tempo) : 0.0f;
    else
        stretchRatio = tempo > 0.0 ? 1.0f : 0.0f;
}

void Loop::updateOutputLength()
{
    if (!(source.sampleRate > 0.0f) || data.regionEnd <= data.regionStart)
    {
        outputLength = 0;
        return;
    }
    const float frames = static_cast<float>(data.regionEnd - data.regionStart);
    // 88200 frames at 44100, stretched by 1.2 and played at 48000, come to 115200.
    const float length = frames * stretchRatio * (renderRate() / source.sampleRate);
    // Positions and seeks count in signed 32 bits.
    outputLength = std::min<std::uint32_t>(toFrames(length), 0x7FFFFFFFu);
}

void Loop::placeSlices()
{
    // Without output, outputLength - 1 would wrap around; the slices keep the positions they have.
    if (outputLength == 0 || data.regionStart >= data.regionEnd)
        return;
    const std::uint32_t regionLength = data.regionEnd - data.regionStart;
    for (Slice& s : slices)
    {
        if (s.start < data.regionStart || s.start >= data.regionEnd)
            continue;
        double t = 0.0;
        // Maps the region's first frame to output 0 and its last to the last output frame. With a
        // region of 1000 and an output of 2000, a slice at 500 lands at 500 / 999 * 1999, rounded
        // to 1001. A region of one frame would divide by 0 and stays at 0.
        if (regionLength - 1 != 0)
            t = static_cast<double>(s.start - data.regionStart) / static_cast<double>(regionLength - 1) *
                static_cast<double>(outputLength - 1);
        s.outputPosition = std::min(outputLength - 1, toFrames(t));
    }
}

void Loop::updateSliceRendering()
{
    const double r = renderRate();
    // Fine counts hundredths of a semitone: a transpose of 1 and a fine of 50 make 1.5.
    const double semitones = settings.fine * 0.01 + settings.transpose;
    const double ratio = std::exp2(semitones / 12.0) * (source.sampleRate / r);
    const double extension = std::clamp(static_cast<double>(settings.extensionTime), 0.0, 1.0);
    for (Slice& s : slices)
    {
        s.attackFrames = toFrames(r * settings.attack);
        s.holdFrames = toFrames(r * settings.hold);
        s.decayFrames = toFrames(r * settings.decay);
        s.sustain = settings.sustain;
        s.envelopeEnabled = settings.envelopeEnabled;
        s.ratio = ratio;
        // Counted from the slice's start. The automatic choice loops from the active end,
        // otherwise the extension sets the share of the slice that loops: 0.25 of 10000 frames
        // starts at 7500, and 1 loops the whole slice.
        s.loopStart = settings.autoSliceExtension ? s.activeEnd - s.start : toFrames((1.0 - extension) * s.length);
        // 5 ms at the source rate, unlike the envelope times above, which are seconds at the
        // output rate: 240 frames at 48000.
        s.crossfade = toFrames(source.sampleRate * 0.005);
    }
}

void Loop::updateSliceGates()
{
    if (slices.empty())
        return;
    const float semitones = settings.fine * 0.01f + settings.transpose;
    const float r = renderRate();
    for (Slice& s : slices)
    {
        const SliceGate g =
            computeSliceGate(semitones, s.length, source.sampleRate, r, stretchRatio, settings.sliceExtension);
        s.gateIn = g.in;
        s.gateBody = g.body;
        s.gateOut = g.out;
    }
}

} // namespace zeq::VarizoZedavor
