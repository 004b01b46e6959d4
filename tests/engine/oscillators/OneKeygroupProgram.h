#pragma once

// One oscillator in one keygroup of one layer of a program, prepared with a stereo bus of 64-frame
// blocks: the rig in which the oscillator families' tests play notes block by block (the tests
// that count the audio thread's allocations among them).

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace osctest
{

class OneKeygroupProgram
{
public:
    static constexpr unsigned block = 64;

    // The program owns the oscillator. beforeInitialize runs once the oscillator is in its
    // keygroup, before the program is initialised and prepared (loads, streaming switches).
    OneKeygroupProgram(zeq::Oscillator* oscillator, float sampleRate,
                       const std::function<void(zeq::Program&)>& beforeInitialize = {})
        : out(zeq::Bus::mainOut, 2, block, pointers)
    {
        using namespace zeq;
        program.setIntParameter(Program::polyphonyId(), 4);
        auto* layer = new Layer(String(""));
        program.addLayer(layer);
        auto* keygroup = new Keygroup(String(""));
        layer->addKeygroup(keygroup);
        keygroup->setOscillator(oscillator);
        if (beforeInitialize)
            beforeInitialize(program);
        program.initialize();
        program.setBus(0, &out);
        program.prepareTree(sampleRate, static_cast<int>(block));
        context.setSampleRate(sampleRate);
    }

    ~OneKeygroupProgram() { program.setBus(0, nullptr); }

    OneKeygroupProgram(const OneKeygroupProgram&) = delete;
    OneKeygroupProgram& operator=(const OneKeygroupProgram&) = delete;

    // One block with these events; the left channel's peak and finiteness are kept.
    void render(std::initializer_list<zeq::EngineEvent> events)
    {
        zeq::EngineEventList list(context.getBlockArena());
        for (const zeq::EngineEvent& e : events)
            list.push_back(e);
        if (beforeBlock)
            beforeBlock(context, ++blocks);
        program.handleEventBlock(context, list, block);
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program.render(context, block);
        for (float v : left)
        {
            peak = std::max(peak, std::fabs(v));
            finite = finite && std::isfinite(v);
        }
        context.endBlock(block);
    }

    void renderSilence(int blockCount)
    {
        for (int i = 0; i < blockCount; ++i)
            render({});
    }

    static zeq::EngineEvent on(int key, std::uint64_t at)
    {
        return zeq::fromMidi(at, zeq::NoteOnEvent, -1, -1, key, 100);
    }

    static zeq::EngineEvent off(int key, std::uint64_t at)
    {
        return zeq::fromMidi(at, zeq::NoteOffEvent, -1, -1, key, 0);
    }

    // Two notes started and ended, then silence: whatever is made once per process exists after.
    void playFirstRound()
    {
        render({on(60, 0), on(64, 10)});
        render({off(60, 3), off(64, 40)});
        renderSilence(4);
    }

    zeq::Program program;
    zeq::RenderContext context;
    // Runs before each block with the block's number from 1 (transport changes).
    std::function<void(zeq::RenderContext&, long)> beforeBlock;
    float peak = 0.0f;
    bool finite = true;

private:
    std::array<float, block> left{}, right{};
    float* pointers[2] = {left.data(), right.data()};
    zeq::Bus out;
    long blocks = 0;
};

} // namespace osctest
