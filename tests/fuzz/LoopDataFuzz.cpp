// A loop sample's slicing description from arbitrary bytes, as a file's chunk or an element's
// "LoopData" text brings it: the Loop built over it and a few blocks rendered at two tempos.
#include "engine/oscillators/slices/Loop.h"
#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleInfo.h"
#include "support/FuzzSeeds.h"
#include "utils/text/Base64.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zeq;
using namespace zeq::VarizoZedavor;

// Short: a description that does not read makes the loop analyse this audio, the most of an
// input's cost.
constexpr std::uint32_t frames = 1000;
constexpr std::uint32_t channels = 2;

std::unique_ptr<MemorySample> makeLoop(const std::vector<std::uint8_t>& blob)
{
    SampleInfo info(sampleFormatWav, channels, frames, 32, 8000.0f);
    float* buffer = allocateFrameBuffer<float>(channels, frames);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            buffer[channels + f * channels + c] = (f % 250 < 40) ? 0.8f * std::sin(0.3f * f) : 0.01f;
    auto sample = std::make_unique<MemorySampleImpl<float>>(info, buffer);
    sample->info.zozuDozData = blob;
    return sample;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void play(Loop& loop)
{
    for (const Slice& s : loop.slices)
        check(static_cast<std::uint64_t>(s.start) + s.length <= frames);
    LoopRenderer renderer(loop);
    renderer.prepare(128, channels);
    renderer.setSource(&loop.getSource());
    renderer.startLoop(static_cast<std::int64_t>(loop.slices.size()) + 1);
    renderer.seek(-12345, -7);
    std::vector<float> left(512), right(512);
    float* out[] = {left.data(), right.data()};
    for (int block = 0; block < 4; ++block)
    {
        renderer.render(512, out, channels);
        for (float v : left)
            check(std::isfinite(v));
    }
    renderer.playSlice(loop.slices.empty() ? 0 : loop.slices.back().start);
    renderer.render(512, out, channels);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ZozuDozData data;
    data.regionEnd = frames;
    data.markers = {{0, 250, 250, true, false, false, 0.75f}, {1, 500, 500, false, false, false, 0.6f},
                    {1, 750, 750, false, true, false, 0.9f}};
    LoopTiming timing;
    timing.bars = 1;
    timing.beatsPerBar = 4;
    timing.beatUnit = 4;
    timing.tempo = 160.0f;
    LoopRenderSettings settings;
    settings.envelopeEnabled = true;
    settings.attack = 0.002f;
    std::vector<std::uint8_t> blob;
    data.write(timing, settings, blob);
    zeq::fuzz::writeSeeds(*argc, *argv, {{"three-markers", std::string(blob.begin(), blob.end())}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::vector<std::uint8_t> blob(bytes, bytes + size);
    // As a file's chunk: setup takes what reads, or analyses the audio.
    auto sample = makeLoop(blob);
    Loop loop(*sample, true);
    play(loop);
    // As an element's text: decoded and, when it reads, applied with its own region.
    std::vector<std::uint8_t> decoded;
    base64Decode(base64Encode(bytes, size), decoded);
    check(decoded == blob);
    ZozuDozData data;
    LoopTiming timing;
    LoopRenderSettings settings;
    if (readZozuDozData(decoded, data, timing, settings))
    {
        loop.setLoopData(data, timing, settings);
        play(loop);
        loop.timing.tempo = loop.timing.tempo * 0.5f;
        loop.tempoChanged();
        loop.setOutputSampleRate(44100.0f);
        play(loop);
    }
    return 0;
}
