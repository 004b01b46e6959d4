// The LFOs, random and script sources as voices play them: per-voice delay, rise, smoothing and
// sample-and-hold steps through the offline voice harness, and the trigger modes, the song lock
// under a keygroup and script ramps per voice through a program of keygroups.

#include "SynthTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/VoiceHarness.h"

#include "engine/processing/modulation/ConstantModulation.h"
#include "engine/processing/modulation/Drunk.h"
#include "engine/processing/modulation/LFO.h"
#include "engine/processing/modulation/MultiLFO.h"
#include "engine/processing/modulation/ParametricLFO.h"
#include "engine/processing/modulation/ScriptEventModulation.h"
#include "engine/processing/modulation/StdRandom.h"
#include "engine/processing/ProcessingElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// An oscillator that sounds nothing and records, for every sub-block its voice renders, the
// control value a source gives that voice. A connection from the source into its "Pitch" makes
// the voice render the source first.
class SourceProbe : public Oscillator
{
public:
    struct Sample
    {
        // The id from the voice context, or -1 when the probe is rendered without one.
        std::int32_t voice;
        // Counted from the start of the whole run, not of the block, so tests can pick out a block
        // by multiplying.
        std::uint64_t frame;
        float value;
    };

    SourceProbe() : Oscillator(String("SourceProbe"), String(""), new DcState(nullptr), new DcState(nullptr))
    {
        // Room for 65536 samples is set aside so that recording rarely has to grow the vector
        // while rendering. It is not a limit.
        samples.reserve(1 << 16);
    }

    // Reads the source at this path from now on.
    void listenTo(ControlSignalSource& s, const char* path)
    {
        // The pointer and the path must name the same source: the path makes the voice render it,
        // the pointer is where render() reads the result.
        source = &s;
        addConnection(connectionTo(Oscillator::pitchId(), path, 0.01f), false);
    }

    // Writes silence to both channels, then notes one value for every 32 frames of the sub-block.
    // With no source set it stays silent and records nothing.
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override
    {
        for (unsigned c = 0; c < 2; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        if (source == nullptr)
            return frames;
        ControlSignalSourceState& s = source->stateIn(context);
        // The position within the block, which the control buffer is indexed by; a sub-block can
        // start partway through.
        const std::uint64_t at = context.blockOffset + static_cast<std::uint64_t>(state.renderOffset);
        const std::int32_t voice =
            context.getVoiceContext() != nullptr ? context.getVoiceContext()->getId() : -1;
        for (std::uint64_t f = at; f < at + frames; f += 32)
        {
            // A constant source is read through its first value alone; otherwise the buffer holds
            // one value per 32 frames. A sub-block of 64 frames at position 32 therefore reads
            // entries 1 and 2.
            const float v = ControlSignalSource::isConstant(*source, s)
                                ? ControlSignalSource::getFirstValue(s)
                                : s.buffer[f / 32];
            samples.push_back({voice, context.totalFrames + f, v});
        }
        return frames;
    }

    // The values one voice saw, in order.
    std::vector<float> of(std::int32_t voice) const
    {
        std::vector<float> out;
        for (const Sample& s : samples)
            if (s.voice == voice)
                out.push_back(s.value);
        return out;
    }
    std::vector<std::int32_t> voices() const
    {
        // Lists each id once, in the order the voices were first heard, so front() is the voice
        // that rendered first.
        std::vector<std::int32_t> ids;
        for (const Sample& s : samples)
            if (std::find(ids.begin(), ids.end(), s.voice) == ids.end())
                ids.push_back(s.voice);
        return ids;
    }

    // Not owned here. It stays null until listenTo() is called.
    ControlSignalSource* source = nullptr;
    std::vector<Sample> samples;
};

// One note through the harness with an LFO (set up by the caller) in its keygroup.
std::vector<float> playLFO(const std::function<void(LFO&)>& setUp, float rate = 48000.0f,
                           std::uint64_t frames = 9600)
{
    zeqtest::VoiceHarness harness(rate);
    auto* probe = new SourceProbe();
    zeqtest::VoiceScript script;
    script.maxFrames = frames;
    script.span = 64;
    harness.playInProgram(probe, script,
                          [&](Program&, Layer&, Keygroup& keygroup)
                          {
                              // The name has to match the path given to the probe below, so setUp
                              // must not rename the LFO.
                              auto* lfo = new LFO(String("Wobble"));
                              setUp(*lfo);
                              keygroup.addControlSignalSource(lfo);
                              probe->listenTo(*lfo, "../Wobble");
                          });
    const std::vector<std::int32_t> voices = probe->voices();
    // EXPECT lets the function go on, so the empty case is handled before front() is called. The
    // caller then gets an empty vector.
    EXPECT_EQ(voices.size(), 1u);
    return voices.empty() ? std::vector<float>{} : probe->of(voices.front());
}

TEST(ModulationSourceVoices, TheDelayIsExactlyZeroForEachVoiceInBothPolarities)
{
    for (bool bipolar : {true, false})
    {
        const std::vector<float> v = playLFO(
            [bipolar](LFO& lfo)
            {
                // A square at 0 Hz stays in its high half, so past the delay the output is a plain
                // 1 and the delay shows by itself.
                lfo.setIntParameter(LFO::waveformId(), LFO::Square);
                lfo.setFloatParameter(LFO::freqId(), 0.0f);
                lfo.setBoolParameter(LFO::bipolarId(), bipolar);
                lfo.setFloatParameter(LFO::delayTimeId(), 0.01f); // 480 frames at 48000
            });
        ASSERT_GT(v.size(), 30u);
        // 480 frames are 15 control values of 32 frames, so values 0 to 14 are 0 and value 15 is
        // the first 1. In the bipolar case the wait is at 0 as well, not at the wave's low end.
        for (std::size_t k = 0; k < 15; ++k)
            EXPECT_EQ(v[k], 0.0f) << bipolar << " " << k;
        for (std::size_t k = 15; k < 30; ++k)
            EXPECT_EQ(v[k], 1.0f) << bipolar << " " << k;
    }
}

TEST(ModulationSourceVoices, RiseAndSmoothingShapeEachVoice)
{
    // A rise of 0.1 s: a straight line over 4800 frames.
    const std::vector<float> rise = playLFO(
        [](LFO& lfo)
        {
            lfo.setIntParameter(LFO::waveformId(), LFO::Square);
            lfo.setFloatParameter(LFO::freqId(), 0.0f);
            lfo.setFloatParameter(LFO::riseTimeId(), 0.1f);
        });
    ASSERT_GT(rise.size(), 200u);
    // The rise takes 150 control values: k = 75 gives 32 * 75 / 4800 = 0.5, and from k = 150 on
    // the minimum holds it at 1.
    for (std::size_t k = 0; k < 200; ++k)
        EXPECT_NEAR(rise[k], std::min(1.0, 32.0 * static_cast<double>(k) / 4800.0), 1e-4) << k;
    // A unipolar rise after a delay starts from 0 as well.
    const std::vector<float> delayed = playLFO(
        [](LFO& lfo)
        {
            lfo.setIntParameter(LFO::waveformId(), LFO::Square);
            lfo.setFloatParameter(LFO::freqId(), 0.0f);
            lfo.setBoolParameter(LFO::bipolarId(), false);
            lfo.setFloatParameter(LFO::depthId(), 0.5f);
            lfo.setFloatParameter(LFO::delayTimeId(), 0.02f); // 960 frames
            lfo.setFloatParameter(LFO::riseTimeId(), 0.02f);  // 960 frames
        });
    for (std::size_t k = 0; k < 30; ++k)
        EXPECT_EQ(delayed[k], 0.0f) << k;
    // Both times are 30 control values long, and the depth of 0.5 scales the line: k = 45 gives
    // 0.5 * 480 / 960 = 0.25, and from k = 60 on it stays at 0.5.
    for (std::size_t k = 30; k < 90; ++k)
        EXPECT_NEAR(delayed[k], 0.5 * std::min(1.0, 32.0 * static_cast<double>(k - 30) / 960.0), 1e-4) << k;
    // A smoother of 0.05 s (2400 frames): w^32 of the distance left per control step.
    const std::vector<float> smooth = playLFO(
        [](LFO& lfo)
        {
            lfo.setIntParameter(LFO::waveformId(), LFO::Square);
            lfo.setFloatParameter(LFO::freqId(), 0.0f);
            lfo.setFloatParameter(LFO::smoothId(), 0.05f);
        });
    // The smoother leaves a third of the distance after its set time, so one step of 32 frames
    // leaves (1/3)^(32/2400), about 0.9855.
    const double w32 = std::pow(1.0 / 3.0, 32.0 / 2400.0);
    double smoothed = 0.0;
    for (std::size_t k = 0; k < 200; ++k)
    {
        // The step is taken before the comparison, so the very first value has already moved, to
        // about 0.0145. After 75 steps, 2400 frames, it stands at 2/3.
        smoothed = (smoothed - 1.0) * w32 + 1.0;
        EXPECT_NEAR(smooth[k], smoothed, 1e-4) << k;
    }
}

TEST(ModulationSourceVoices, SampleAndHoldStepsAtEachWrap)
{
    std::uint32_t seed = 4242u;
    const std::vector<float> v = playLFO(
        [](LFO& lfo)
        {
            lfo.setIntParameter(LFO::waveformId(), LFO::RandomHold);
            lfo.setFloatParameter(LFO::freqId(), 6.0f); // 8000 frames a value
            lfo.setRandomSeed(4242u);
        },
        48000.0f, 40000);
    // Repeats the source's random sequence by relying on 32-bit unsigned overflow. The values are
    // compared for equality below, so the conversion to float has to follow the same steps as
    // well.
    const auto draw = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(seed) / 4294967296.0) * 2.0f - 1.0f;
    };
    // The voice start draws once, the restart's first frame again; then one value per wrap.
    draw();
    std::vector<float> held{draw()};
    for (int i = 0; i < 4; ++i)
        held.push_back(draw());
    // The phase covers one cycle in 2^32 steps. At 6 Hz and 48000 frames a second a cycle lasts
    // 8000 frames, so 40000 frames hold five values and four wraps.
    const std::uint32_t increment = phaseIncrement(6.0f, 48000.0f);
    std::uint64_t phase = 0;
    std::size_t index = 0;
    for (std::size_t k = 0; k < v.size(); ++k)
    {
        for (int f = 0; f < 32; ++f)
        {
            // Just after a wrap the low 32 bits are smaller than one increment. The first frame is
            // left out because its phase of 0 would look like a wrap.
            if ((k > 0 || f > 0) && (phase & 0xffffffffu) < increment)
                ++index;
            phase += increment;
        }
        ASSERT_LT(index, held.size());
        // Compared after all 32 frames have been counted, so a wrap anywhere within a control step
        // shows in that step's value. The first one falls in step 250, as 8000 / 32 = 250.
        ASSERT_EQ(v[k], held[index]) << k;
    }
    // Makes sure the run was long enough to pass all four wraps and use the last prepared value.
    EXPECT_EQ(index, 4u);
}

// ----- trigger modes through a program -------------------------------------------------------------------

struct SourceProgram : ProgramRig
{
    // A keygroup for every key whose probe reads the source, which sits in the keygroup (or, with
    // onProgram, in the program).
    SourceProbe* withSource(ControlSignalSource* source, bool onProgram = false)
    {
        // Each call adds another keygroup over the same keys, so after two calls one note sounds a
        // voice in both. The tests call this before prepare().
        auto* probe = new SourceProbe();
        Keygroup* keygroup = addKeygroup(0, 127, 0, 127, 0, probe);
        if (onProgram)
            program->addControlSignalSource(source);
        else
            keygroup->addControlSignalSource(source);
        // The path is built from the source's name at this moment, so the name has to be final by
        // now.
        const String path = String(onProgram ? "$Program/" : "../") + source->getName();
        probe->listenTo(*source, path.c_str());
        return probe;
    }

    // The value each sounding voice saw first in the last block, by voice id.
    static std::map<std::int32_t, float> firstValues(const SourceProbe& probe, std::uint64_t from)
    {
        // The starting frame counts from the beginning of the run: 4 * block selects the fifth
        // block onwards. A voice with no sample since then is missing from the map, and at() on it
        // throws.
        std::map<std::int32_t, float> out;
        for (const SourceProbe::Sample& s : probe.samples)
            if (s.frame >= from && out.find(s.voice) == out.end())
                out[s.voice] = s.value;
        return out;
    }
};

// Gives the note a chosen id, which its voice then carries, so a test can ask the probe for that
// voice by the same number.
EngineEvent noteWithId(int key, std::int32_t id)
{
    EngineEvent e = ProgramRig::on(key);
    e.noteId = id;
    e.noteIdSet = 1;
    return e;
}

TEST(ModulationSourceVoices, LegatoRestartsOnlyForANoteThatFindsNoneHeld)
{
    SourceProgram rig;
    auto* lfo = new LFO(String("Legato"));
    lfo->setIntParameter(LFO::waveformId(), LFO::RampUp);
    lfo->setFloatParameter(LFO::freqId(), 10.0f);
    lfo->setIntParameter(LFO::triggerModeId(), Legato);
    SourceProbe* probe = rig.withSource(lfo);
    rig.prepare();
    // The state all voices share, holding the count of held notes and the running phase. It is
    // fetched after prepare() and watched directly from here on.
    auto& shared = static_cast<LFOState&>(*lfo->getSharedState());
    const std::uint32_t increment = phaseIncrement(10.0f, ProgramRig::rate);

    rig.render({noteWithId(60, 1)});
    EXPECT_EQ(shared.heldCount, 1);
    // A block is 64 frames, so a phase of 64 increments means the LFO started from 0 in this
    // block.
    EXPECT_EQ(shared.table.phase, 64u * increment);
    for (int i = 0; i < 3; ++i)
        rig.render();
    // A second note while the first is held: no restart, one shared phase for both.
    rig.render({noteWithId(64, 2)});
    EXPECT_EQ(shared.heldCount, 2);
    // Five blocks have been rendered since the first note. A restart by the second note would have
    // left 64 increments here.
    EXPECT_EQ(shared.table.phase, 5u * 64u * increment);
    const std::map<std::int32_t, float> both = SourceProgram::firstValues(*probe, 4 * ProgramRig::block);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both.at(1), both.at(2));
    // Both released, both voices end; the next note restarts.
    rig.render({ProgramRig::off(60), ProgramRig::off(64)});
    // The count has to reach 0, since that is what makes the next note a first note again.
    EXPECT_EQ(shared.heldCount, 0);
    EXPECT_EQ(rig.keysSounding().size(), 0u);
    rig.render({noteWithId(67, 3)});
    EXPECT_EQ(shared.heldCount, 1);
    EXPECT_EQ(shared.table.phase, 64u * increment);
    // The seventh block begins at 6 * block, and a rising ramp starts its cycle at -1.
    EXPECT_FLOAT_EQ(SourceProgram::firstValues(*probe, 6 * ProgramRig::block).at(3), -1.0f);
    // A voice stopped while held gives its count back through the voice.
    rig.layer->getKeygroups().front()->stopVoices();
    EXPECT_EQ(shared.heldCount, 0);
}

TEST(ModulationSourceVoices, NoRetriggerIgnoresNotesAndFollowsManualTriggerEdges)
{
    SourceProgram rig;
    auto* lfo = new LFO(String("Free"));
    lfo->setIntParameter(LFO::waveformId(), LFO::RampUp);
    lfo->setFloatParameter(LFO::freqId(), 1.0f);
    lfo->setIntParameter(LFO::triggerModeId(), NoRetrigger);
    // The LFO sits on the program here, with a phase that belongs to no single voice.
    rig.withSource(lfo, true);
    // A macro drives the manual trigger too.
    auto* macro = new ConstantModulation(String("Kick"));
    rig.program->addControlSignalSource(macro);
    // The path leads from the LFO to its neighbour on the program, so the macro adds to the
    // trigger value set by hand.
    lfo->addConnection(connectionTo(LFO::manualTriggerId(), "../Kick", 1.0f), false);
    rig.prepare();
    auto& shared = static_cast<LFOState&>(*lfo->getSharedState());
    const std::uint32_t increment = phaseIncrement(1.0f, ProgramRig::rate);
    std::uint32_t expected = 0;
    const auto block = [&](const std::vector<EngineEvent>& events = {})
    {
        rig.render(events);
        // The sum is a 32-bit unsigned number like the phase, so both would wrap alike.
        expected += 64u * increment;
    };
    block();
    block({ProgramRig::on(60)});
    block({ProgramRig::on(62)});
    block({ProgramRig::off(60), ProgramRig::off(62)});
    block({ProgramRig::on(65)});
    EXPECT_EQ(shared.table.phase, expected); // notes never restarted it
    // 0 to 1 restarts; 0.7 to 0.9 does not.
    lfo->setFloatParameter(LFO::manualTriggerId(), 1.0f);
    // The restart happens at the start of the coming block, which then adds its own 64 increments
    // to 0.
    expected = 0;
    block();
    EXPECT_EQ(shared.table.phase, expected);
    // From 1 down to 0.7 and up to 0.9 the value stays above one half, so there is no new rising
    // edge.
    lfo->setFloatParameter(LFO::manualTriggerId(), 0.7f);
    block();
    lfo->setFloatParameter(LFO::manualTriggerId(), 0.9f);
    block();
    EXPECT_EQ(shared.table.phase, expected);
    // Through the macro: the edge comes when its glide crosses one half, once.
    lfo->setFloatParameter(LFO::manualTriggerId(), 0.0f);
    block();
    EXPECT_EQ(shared.table.phase, expected);
    macro->setFloatParameter(ConstantModulation::valueId(), 1.0f);
    int restarts = 0;
    std::uint32_t last = shared.table.phase;
    for (int i = 0; i < 40; ++i)
    {
        rig.render();
        // A block normally adds 64 increments, so gaining fewer than 32 means the phase went back.
        // The 40 blocks are only 2560 frames, far less than a cycle at 1 Hz, so a natural wrap
        // cannot be mistaken for a restart.
        if (shared.table.phase < last + 32u * increment)
            ++restarts;
        last = shared.table.phase;
    }
    EXPECT_EQ(restarts, 1);
}

TEST(ModulationSourceVoices, SongModeTakesTheTransportAndReLocksUnderAKeygroup)
{
    SourceProgram rig;
    auto* inKeygroup = new LFO(String("Locked"));
    auto* onProgram = new LFO(String("Running"));
    for (LFO* lfo : {inKeygroup, onProgram})
    {
        lfo->setIntParameter(LFO::waveformId(), LFO::RampUp);
        lfo->setFloatParameter(LFO::freqId(), 1.0f); // 2 beats a cycle at 120 BPM
        lfo->setIntParameter(LFO::triggerModeId(), Song);
    }
    // Two keygroups over the same keys, so the one note below sounds two voices, each with its own
    // probe.
    SourceProbe* locked = rig.withSource(inKeygroup);
    SourceProbe* running = rig.withSource(onProgram, true);
    rig.prepare();
    rig.context.transport.tempo = 120.0f;
    // Beat 3 at 2 beats a cycle is 1.5 cycles, a phase of one half. The test never advances this
    // position itself, which is why a source locked anew in each block repeats.
    rig.context.transport.songPosition = 3.0; // the host stands at beat 3
    rig.render({ProgramRig::on(60)});
    for (int i = 0; i < 10; ++i)
        rig.render();
    // Both start half a cycle in; the one under the keygroup is put back there every block.
    const std::vector<std::int32_t> ids = locked->voices();
    ASSERT_FALSE(ids.empty());
    const std::vector<float> l = locked->of(ids.front());
    const std::vector<float> r = running->of(running->voices().front());
    // Eleven blocks of two control values each.
    ASSERT_GE(l.size(), 22u);
    EXPECT_NEAR(l[0], 0.0f, 0.01f); // the ramp's middle
    EXPECT_NEAR(r[0], 0.0f, 0.01f);
    for (std::size_t b = 1; b < 11; ++b)
    {
        // Entry 2 * b is the first value of block b. For the locked LFO it equals the very first
        // value; for the running one it lies above the last value of the block before.
        EXPECT_EQ(l[2 * b], l[0]) << b;
        EXPECT_GT(r[2 * b], r[2 * b - 1]) << b;
    }
    // A transport jump locks the other one too.
    rig.context.transport.positionChanged = 1;
    rig.render();
    const std::vector<float> r2 = running->of(running->voices().front());
    // The last value recorded is the second of its block, so it is compared with the second value
    // of the first block.
    EXPECT_NEAR(r2.back(), r[1], 1e-6);
}

TEST(ModulationSourceVoices, TheParametricLFOReLocksUnderAKeygroupToo)
{
    SourceProgram rig;
    auto* lfo = new ParametricLFO(String("Shape"));
    lfo->setIntParameter(ParametricLFO::triggerModeId(), Song);
    lfo->setFloatParameter(ParametricLFO::freqId(), 1.0f);
    SourceProbe* probe = rig.withSource(lfo);
    rig.prepare();
    // The tempo is left as the rig has it, so three quarters of a cycle rests on that giving 2
    // beats a cycle.
    rig.context.transport.songPosition = 3.5; // three quarters of a cycle
    rig.render({ProgramRig::on(60)});
    for (int i = 0; i < 5; ++i)
        rig.render();
    const std::vector<float> v = probe->of(probe->voices().front());
    // Looks at the first value of each of the six blocks, where the lock has just been applied.
    // The second value has already moved on.
    for (std::size_t b = 0; b < 6; ++b)
        EXPECT_NEAR(v[2 * b], -0.99f, 1e-3) << b;
}

TEST(ModulationSourceVoices, RandomWalksRestartAsTheirModeSays)
{
    // Makes a walk that quickly leaves its initial value of 0.5, so a value of exactly 0.5 marks a
    // fresh start.
    const auto walk = [](int mode)
    {
        auto* drunk = new Drunk(String("Walk"));
        drunk->setIntParameter(Drunk::triggerModeId(), mode);
        drunk->setFloatParameter(Drunk::initialValueId(), 0.5f);
        drunk->setFloatParameter(Drunk::stepId(), 200.0f);
        drunk->setFloatParameter(Drunk::rateId(), 1000.0f);
        return drunk;
    };
    // "Retrigger": every voice starts at the initial value and walks on its own.
    {
        SourceProgram rig;
        SourceProbe* probe = rig.withSource(walk(Retrigger));
        rig.prepare();
        rig.render({noteWithId(60, 1)});
        rig.render();
        // The second voice starts two blocks later, when the first has long been walking, and
        // still has to begin at 0.5.
        rig.render({noteWithId(62, 2)});
        rig.render();
        EXPECT_EQ(probe->of(1).front(), 0.5f);
        EXPECT_EQ(probe->of(2).front(), 0.5f);
        EXPECT_NE(probe->of(1).back(), 0.5f);
    }
    // "No Retrigger": one walk for all voices, never restarted by notes.
    {
        SourceProgram rig;
        SourceProbe* probe = rig.withSource(walk(NoRetrigger));
        rig.prepare();
        // Both notes start in the same block, so the two recordings have equal length and can be
        // compared whole.
        rig.render({noteWithId(60, 1), noteWithId(62, 2)});
        for (int i = 0; i < 4; ++i)
            rig.render();
        EXPECT_EQ(probe->of(1), probe->of(2));
        EXPECT_NE(probe->of(1).front(), 0.5f); // it never started at the initial value
    }
    // "Legato": overlapping notes go on with the walk; a note after all were released restarts.
    {
        SourceProgram rig;
        auto* drunk = walk(Legato);
        SourceProbe* probe = rig.withSource(drunk);
        rig.prepare();
        rig.render({noteWithId(60, 1)});
        rig.render();
        rig.render({noteWithId(62, 2)});
        EXPECT_EQ(probe->of(1).front(), 0.5f);
        EXPECT_NE(probe->of(2).front(), 0.5f);
        // In the third block both voices must read the value the second one started with, which
        // shows they share a single walk.
        EXPECT_EQ(SourceProgram::firstValues(*probe, 2 * ProgramRig::block),
                  (std::map<std::int32_t, float>{{1, probe->of(2).front()}, {2, probe->of(2).front()}}));
        rig.render({ProgramRig::off(60), ProgramRig::off(62)});
        // With no note held any more, the next note has to start the walk afresh.
        EXPECT_EQ(static_cast<Drunk::State*>(drunk->getSharedState())->heldCount, 0);
        rig.render({noteWithId(64, 3)});
        EXPECT_EQ(probe->of(3).front(), 0.5f);
    }
}

TEST(ModulationSourceVoices, SmoothRandomRestartsPerVoiceOrRunsOnForAll)
{
    {
        SourceProgram rig;
        auto* noise = new StdRandom(String("Noise"));
        noise->setIntParameter(StdRandom::triggerModeId(), NoRetrigger);
        noise->setFloatParameter(StdRandom::rateId(), 50.0f);
        SourceProbe* probe = rig.withSource(noise);
        rig.prepare();
        // The notes start together so that both recordings cover the same frames.
        rig.render({noteWithId(60, 1), noteWithId(62, 2)});
        for (int i = 0; i < 4; ++i)
            rig.render();
        EXPECT_EQ(probe->of(1), probe->of(2));
    }
    {
        SourceProgram rig;
        auto* noise = new StdRandom(String("Noise"));
        // The trigger mode is left at its default here, under which each voice restarts.
        noise->setFloatParameter(StdRandom::rateId(), 1.0f); // one step moves 0.0005 of a deviate
        noise->setFloatParameter(StdRandom::depthId(), 0.5f);
        noise->setBoolParameter(StdRandom::bipolarId(), false);
        SourceProbe* probe = rig.withSource(noise);
        rig.prepare();
        rig.render({noteWithId(60, 1)});
        for (int i = 0; i < 20; ++i)
            rig.render();
        // The first voice has had 21 blocks to drift by now, so a low first value in the second
        // voice shows a restart of its own.
        rig.render({noteWithId(62, 2)});
        // Each voice restarts near 0 (no random start) and stays within 0..depth.
        EXPECT_LT(probe->of(1).front(), 0.01f);
        EXPECT_LT(probe->of(2).front(), 0.01f);
        for (const SourceProbe::Sample& s : probe->samples)
        {
            EXPECT_GE(s.value, 0.0f);
            EXPECT_LE(s.value, 0.5f);
        }
        // Both last values come from the same block, so a shared walk would make them equal.
        EXPECT_NE(probe->of(1).back(), probe->of(2).back());
    }
}

TEST(ModulationSourceVoices, ScriptRampsReachTheirVoiceOrEveryVoice)
{
    SourceProgram rig;
    auto* script = new ScriptEventModulation(String("Script"));
    script->setIntParameter(ScriptEventModulation::eventIdId(), 4);
    SourceProbe* probe = rig.withSource(script);
    rig.prepare();
    rig.render({noteWithId(60, 7), noteWithId(62, 8)});
    // Sends one ramp, then renders another block, so that the last recorded value is where the
    // ramp ended. The ramp time stays at the event's default.
    const auto send = [&](float value, bool toVoice, std::int32_t voice, std::int32_t id)
    {
        ScriptModulationEvent e;
        e.eventId = id;
        e.voiceId = voice;
        e.toVoice = toVoice;
        e.value = value;
        rig.render({e.toEvent()});
        rig.render();
    };
    send(0.5f, true, 7, 4);
    EXPECT_EQ(probe->of(7).back(), 0.5f);
    // The other voice was not addressed and must stay at its starting value of 0.
    EXPECT_EQ(probe->of(8).back(), 0.0f);
    // Without toVoice the ramp reaches both voices, replacing the value that voice 7 was given on
    // its own.
    send(-0.25f, false, 0, 4);
    EXPECT_EQ(probe->of(7).back(), -0.25f);
    EXPECT_EQ(probe->of(8).back(), -0.25f);
    send(0.9f, false, 0, 5); // another id: nothing
    EXPECT_EQ(probe->of(7).back(), -0.25f);
    EXPECT_EQ(probe->of(8).back(), -0.25f);
    send(1.0f, true, 8, 4);
    // The reverse of the first case: voice 7 keeps the value sent to every voice.
    EXPECT_EQ(probe->of(7).back(), -0.25f);
    EXPECT_EQ(probe->of(8).back(), 1.0f);
}

TEST(ModulationSourceVoices, VoicesRenderTheSourcesWithoutAllocating)
{
    // Without the hooks nothing would be counted and the final check would pass whatever the code
    // does.
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    ProgramRig rig;
    rig.program->setIntParameter(Program::polyphonyId(), 4);
    auto* oscillator = new DcOscillator();
    Keygroup* keygroup = rig.addKeygroup(0, 127, 0, 127, 0, oscillator);
    auto* lfo = new LFO(String("A"));
    // Smoothing, rise, noise, the trigger modes and a random start are switched on so that the
    // counted blocks run through more of each source's code.
    lfo->setIntParameter(LFO::waveformId(), LFO::RandomHold);
    lfo->setFloatParameter(LFO::smoothId(), 0.01f);
    lfo->setFloatParameter(LFO::riseTimeId(), 0.01f);
    auto* multi = new MultiLFO(String("B"));
    multi->setFloatParameter(MultiLFO::noiseDepthId(), 1.0f);
    multi->setIntParameter(MultiLFO::triggerModeId(), Legato);
    auto* parametric = new ParametricLFO(String("C"));
    parametric->setIntParameter(ParametricLFO::triggerModeId(), Song);
    auto* macro = new ConstantModulation(String("D"));
    auto* drunk = new Drunk(String("E"));
    auto* noise = new StdRandom(String("F"));
    noise->setBoolParameter(StdRandom::randomStartId(), true);
    auto* script = new ScriptEventModulation(String("G"));
    // The sources have different types, so the list has to name the common base pointer type for
    // the loop to accept it.
    for (ControlSignalSource* source :
         std::initializer_list<ControlSignalSource*>{lfo, multi, parametric, macro, drunk, noise, script})
    {
        keygroup->addControlSignalSource(source);
        // Each source is connected to the oscillator's pitch so that the voices have a reason to
        // render it.
        oscillator->addConnection(
            connectionTo(Oscillator::pitchId(), (String("../") + source->getName()).c_str(), 0.01f), false);
    }
    // The macro moves the LFO's rate, so that it renders slice by slice.
    lfo->addConnection(connectionTo(LFO::freqId(), "../D", 1.0f), false);
    rig.prepare();
    ScriptModulationEvent ramp;
    ramp.value = 0.5f;
    ramp.timeMs = 3.0f;
    // The event lists are built before counting starts, so their own memory is not part of the
    // count.
    const std::vector<EngineEvent> starts{ProgramRig::on(60), ProgramRig::on(64, 90, 11), ramp.toEvent()};
    const std::vector<EngineEvent> releases{ProgramRig::off(60, 4), ProgramRig::off(64, 9)};
    // One round first, so that whatever is made once per process exists.
    rig.render(starts);
    rig.render(releases);
    rig.render();

    // Changed after the first round so that the macro is still gliding, and moving the LFO's rate,
    // while allocations are counted.
    macro->setFloatParameter(ConstantModulation::valueId(), 0.8f);
    // Forgets what setup and the first round allocated. The scope below then covers only note
    // starts, sustained blocks and releases.
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        rig.render(starts);
        for (int i = 0; i < 4; ++i)
            rig.render();
        rig.render(releases);
        rig.render();
    }
    // Shows that the notes really got their voices; a refused voice renders nothing and would make
    // the zero below meaningless.
    EXPECT_EQ(rig.layer->getRefusedVoiceCount(), 0u);
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}

} // namespace
