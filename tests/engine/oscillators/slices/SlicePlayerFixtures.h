/*
 * Writes loops of four clicks as WAV files into a temporary folder and plays them through a single
 * oscillator voice without an engine around it. The usual path is a Folder that makes the file,
 * playerOf to prepare a player and load it, then a Voice that clones the player's prototype state,
 * is started once and rendered block by block. The player must outlive its Voice, which keeps a
 * reference to it.
 */
#pragma once

// The slice player tests' loop files and hand-driven voices.

#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/oscillators/slices/ZozuDozOscillator.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace slicetest
{

// A WAV file: value(channel, frame) for every sample, at rate, 16-bit or float.
inline bool writeWav(const std::string& path, int channels, int frames, int rate,
                     const std::function<float(int, int)>& value, bool floatWords = true)
{
    return zeqtest::writeSoundFile(path, channels, zeqtest::framesOf(channels, frames, value), rate,
                                   SF_FORMAT_WAV | (floatWords ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16));
}

// Gives the samples interleaved, frames x channels of them, and fills info for the caller. A file
// that can't be opened gives an empty vector.
inline std::vector<float> readWav(const std::string& path, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    if (in == nullptr)
        return {};
    std::vector<float> data(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(in, data.data(), info.frames);
    sf_close(in);
    return data;
}

// Four beats of clicks, one per quarter of the file.
inline float beatClicks(int frame, int frames, int rate)
{
    // Needs at least 4 frames, or the modulo below divides by zero. If frames is not a multiple of
    // 4, the remainder starts a fifth click: with 10 frames a quarter is 2 and frame 8 begins
    // another one.
    const int quarter = frames / 4;
    const int since = frame % quarter;
    const double t = static_cast<double>(since) / rate;
    // The phase of 0.4 makes each click begin with a step, 0.7 x sin(0.4) = 0.27, on its first
    // frame rather than rising from 0.
    return static_cast<float>(0.7 * std::exp(-t / 0.03) * std::sin(2.0 * M_PI * 700.0 * t + 0.4));
}

// Owns a uniquely named folder and deletes it with its contents at the end of the scope, so files
// made here last no longer than this object. Creating it also registers the oscillator types.
struct Folder
{
    Folder() : folder(zeq::test::makeUniqueTempFolder("zeq-slices")) { zeq::registerOscillatorTypes(); }
    ~Folder() { folder.deleteRecursively(); }
    std::string path(const std::string& name) const { return folder.getFullPathName().toStdString() + "/" + name; }
    // A loop of four beat clicks.
    std::string loop(const std::string& name, int frames, int rate = 44100, int channels = 1, bool floatWords = true)
    {
        const std::string p = path(name);
        // A failed write marks the test as failed, but the path is still returned and the test
        // goes on.
        EXPECT_TRUE(writeWav(p, channels, frames, rate,
                             [&](int, int f) { return beatClicks(f, frames, rate); }, floatWords));
        return p;
    }
    juce::File folder;
};

// Rate and block size are set before the file is loaded.
inline std::unique_ptr<zeq::ZozuDozOscillator> playerOf(const std::string& file, float rate = 44100.0f,
                                                        int block = 256)
{
    auto player = std::make_unique<zeq::ZozuDozOscillator>();
    player->prepareTree(rate, block);
    player->loadSample(zeq::String(file.c_str()));
    return player;
}

// A voice of the player driven by hand: its state cloned into an arena as a voice's would be.
struct Voice
{
    explicit Voice(zeq::ZozuDozOscillator& p) : player(p), arena(p.getVoiceArenaBytes() + 4096, zeq::ScratchArena::Growth::Fixed)
    {
        // The clone on the next line is taken from the prototype, so pending changes go into it
        // first.
        player.applyPendingToPrototype();
        state = static_cast<zeq::ZozuDozOscillatorState*>(player.getPrototypeState()->clone(arena));
        context.setSampleRate(p.getSampleRate());
    }
    ~Voice()
    {
        // The state lives in the arena's memory, so it is destroyed in place and not deleted. This
        // body runs before the arena member is released.
        zeq::ElementState::destroyInArena(state);
    }
    void start()
    {
        player.triggerState(*state, context);
    }
    // Renders into two fresh zeroed channels and can append the left one to into. All requested
    // frames are appended, even if the player reports fewer; the return value is the player's
    // count.
    unsigned render(unsigned frames, std::vector<float>* into = nullptr)
    {
        std::vector<float> left(frames), right(frames);
        float* outputs[] = {left.data(), right.data()};
        const unsigned made = player.render(context, *state, frames, outputs);
        if (into != nullptr)
            into->insert(into->end(), left.begin(), left.end());
        return made;
    }
    zeq::VarizoZedavor::LoopRenderer& renderer() { return *state->renderer; }

    zeq::ZozuDozOscillator& player;
    zeq::ScratchArena arena;
    zeq::RenderContext context;
    zeq::ZozuDozOscillatorState* state = nullptr;
};

} // namespace slicetest
