#pragma once

// A sample player in a program whose notes an audio thread plays, block after block, while the
// calling thread changes the player: the race rig of the sample-based oscillators.

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/Engine.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace osctest
{

struct NotesPlayed
{
    int blocks = 0;
    int sounding = 0;      // blocks with a sample above 0.01 on the left
    int soundingAfter = 0; // of those, blocks rendered once change() had returned
    bool finite = true;    // every sample a number of at most 64
};

// The player goes to the program (which owns it from then on) with the sample at path loaded; the
// audio thread renders, a note on and an overlapping note off in each block, while change() runs
// and then 200 blocks more. Whether blocks sound while change() runs depends on how the threads
// meet (a load stops the voices); the 200 after it play the final state, whatever the speed.
// afterwards() runs once the audio thread has stopped, while the player still lives.
inline NotesPlayed playNotesWhile(zeq::SampleBasedOscillator* player, const std::string& path,
                                  const std::function<void()>& change,
                                  const std::function<void()>& afterwards = {})
{
    using namespace zeq;
    constexpr unsigned frames = 128;
    Engine engine(String("Engine"));
    auto* program = new Program();
    engine.addElement(program);
    auto* layer = new Layer(String(""));
    program->addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    keygroup->setOscillator(player);
    player->loadSample(String(path.c_str()));
    program->initialize();

    float left[frames] = {}, right[frames] = {};
    float* pointers[2] = {left, right};
    Bus out(Bus::mainOut, 2, frames, pointers);
    engine.setBus(0, &out);
    engine.prepareTree(48000.0f, frames);
    NotesPlayed played;
    EXPECT_TRUE(player->isReady());
    if (!player->isReady())
    {
        engine.setBus(0, nullptr);
        return played;
    }

    std::atomic<bool> rendering{true};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::atomic<int> sounding{0};
    std::atomic<int> soundingAfter{0};
    std::thread audio(
        [&]
        {
            RenderContext context;
            context.setSampleRate(48000.0f);
            int after = 0;
            for (int block = 0; after < 200; ++block)
            {
                const bool changed = !rendering.load();
                EngineEventList events(context.getBlockArena());
                const int key = 48 + block % 24;
                events.push_back(
                    fromMidi(static_cast<std::uint64_t>(block % 7), NoteOnEvent, -1, -1, key, 100));
                events.push_back(
                    fromMidi(static_cast<std::uint64_t>(block % 13), NoteOffEvent, -1, -1, key - 5, 0));
                engine.handleEventBlock(context, events, frames);
                out.setChannelPointers(pointers);
                out.prepare(nullptr, frames);
                engine.render(context, frames);
                bool heard = false;
                for (unsigned i = 0; i < frames; ++i)
                {
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > 64.0f)
                        finite.store(false);
                    heard = heard || std::fabs(left[i]) > 0.01f;
                }
                if (heard)
                    sounding.fetch_add(1);
                if (heard && changed)
                    soundingAfter.fetch_add(1);
                after += changed ? 1 : 0;
                context.endBlock(frames);
                blocks.fetch_add(1);
            }
        });
    change();
    rendering.store(false);
    audio.join();
    if (afterwards)
        afterwards();
    engine.setBus(0, nullptr);
    played.blocks = blocks.load();
    played.sounding = sounding.load();
    played.soundingAfter = soundingAfter.load();
    played.finite = finite.load();
    std::printf("%d blocks rendered, %d with sound, %d of the 200 after the changes\n", played.blocks,
                played.sounding, played.soundingAfter);
    return played;
}

} // namespace osctest
