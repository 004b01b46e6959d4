/*
 * Renders seeded test signals through the colour processor and checks the output or the state
 * behind it. Many cases build a rig, set parameters, run whole buffers and compare with a formula,
 * a second rig or another setting. Others work on a bare channel, whose fields are set before
 * prepare() and whose processTape() overwrites the buffer it is given. Fixed seeds make runs
 * repeatable, which is what allows exact comparisons. The order of calls matters: a latency chosen
 * before the first block holds from the first sample, while one changed later is reached by a
 * glide.
 */
#include "engine/savrin/SavrinProcessor.h"

#include "tests/engine/savrin/SavrinTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq
{
namespace
{

using savrintest::EngineRig;
using savrintest::noise;

TEST(SavrinState, PreparedForTheBusWithTapeAndDryLinesOfTheLatency)
{
    struct Case
    {
        float rate;
        std::uint64_t tape;
        std::uint32_t dry;
    };
    for (const Case& c : {Case{44100.0f, 5291, 2646}, Case{48000.0f, 5759, 2880}})
    {
        EngineRig rig(2, 256, c.rate);
        rig.set(SavrinParam::WowMod, 0.4f);
        const auto& state = rig.savrin->getRenderState();
        ASSERT_EQ(state.channels.size(), 2u);
        ASSERT_EQ(state.dryDelays.size(), 2u);
        for (std::size_t j = 0; j < 2; ++j)
        {
            // The tape holds one sample less than 0.12 s (48000 * 0.12 = 5760, expected 5759) and
            // the dry line exactly 0.06 s (2880). Speeds are kept once per 32 samples, so the ring
            // has 5759 / 32 = 179 entries, with the remainder dropped.
            EXPECT_EQ(state.channels[j].bufferLength, c.tape) << c.rate;
            EXPECT_EQ(state.channels[j].tape.size(), c.tape);
            EXPECT_EQ(state.channels[j].speedRing[0].size(), c.tape / 32);
            EXPECT_EQ(state.dryDelays[j].getDelayCapacity(), c.dry) << c.rate;
            // The parameter is scaled by 0.3 on its way to the channel: 0.4 * 0.3 = 0.12.
            EXPECT_NEAR(state.channels[j].wowDepth, 0.12, 1e-7);
        }
    }
    EngineRig rig(1, 256, 48000.0f);
    // The coefficient is the share of the old envelope kept at each sample, so it depends on the
    // sample rate and is checked at a fixed 48 kHz.
    EXPECT_NEAR(rig.savrin->getRenderState().textureGate.coefficient, 0.97938144, 1e-8);
}

TEST(SavrinState, AddedChannelsCarryTheSettingsOfTheFirstAndMonoLeavesOne)
{
    Bus bus(2, 128, nullptr);
    SavrinProcessor* p = new SavrinProcessor(String("Savrin"));
    Engine engine{String("Engine")};
    engine.addElement(p);
    // These are set before the engine knows its bus or is prepared, so the second channel can only
    // have them if preparation passes them on. Setting them afterwards would no longer test that.
    p->setIntParameter(savrinParameterId(SavrinParam::NoiseReductionEncoder), 2);
    p->setFloatParameter(savrinParameterId(SavrinParam::FlutterMod), 0.5f);
    p->setFloatParameter(savrinParameterId(SavrinParam::Spacing), 0.5f);
    engine.setBus(0, &bus);
    engine.prepareTree(48000.0f, 128);
    const auto& state = p->getRenderState();
    ASSERT_EQ(state.channels.size(), 2u);
    EXPECT_EQ(state.channels[1].encoderType, NoiseReductionType::TypeA);
    EXPECT_EQ(state.channels[1].decoderType, NoiseReductionType::TypeA);
    // The flutter parameter is scaled by 0.05, so 0.5 arrives as 0.025.
    EXPECT_NEAR(state.channels[1].flutterDepth, 0.025, 1e-8);
    EXPECT_EQ(state.channels[1].playbackHead.getSpacing(), state.channels[0].playbackHead.getSpacing());
}

TEST(SavrinState, CloneKeepsTheTapeButStartsItsValuesAfresh)
{
    EngineRig rig(2);
    rig.set(SavrinParam::Mix, 0.3f);
    rig.set(SavrinParam::SampleGain, -3.0f);
    rig.setBool(SavrinParam::ApplyLowLatency, true);
    rig.run(noise(2, 1000, 3));
    ScratchArena arena(1 << 20);
    // The clone is built inside the arena, which must therefore outlive it.
    auto* clone = static_cast<SavrinProcessor::State*>(rig.savrin->getRenderState().clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->channels.size(), 2u);
    // The tape's content and its write position belong together: 1000 rendered frames leave the
    // counter at 1000, and the copied tape makes sense only with that count.
    EXPECT_EQ(clone->channels[1].sampleCounter, 1000u);
    EXPECT_EQ(clone->channels[1].tape, rig.savrin->getRenderState().channels[1].tape);
    // The source rig had a mix of 0.3, a texture gain of -3 dB and the short delay. The clone
    // shows none of these, so whoever uses a clone has to apply the parameters to it again.
    EXPECT_EQ(clone->mix, 1.0f);
    EXPECT_FLOAT_EQ(clone->textureGain, dbToGain(-12.0f));
    EXPECT_EQ(clone->baseDelay, 0.06f);
    EXPECT_TRUE(clone->dryDelays.empty());
    // Arena memory is not given back by delete, so the destructor is called by hand to release
    // what the vectors own.
    clone->~State();
}

TEST(SavrinProcessing, MixZeroIsTheInputDelayedByTheLatency)
{
    for (const bool low : {false, true})
    {
        EngineRig rig(2);
        rig.set(SavrinParam::Mix, 0.0f);
        rig.setBool(SavrinParam::ApplyLowLatency, low);
        // Heavy drive and loud hiss make any trace of the tape path in the output break the exact
        // comparison below.
        rig.set(SavrinParam::Drive, 30.0f);
        rig.set(SavrinParam::NoiseGain, -20.0f);
        const auto input = noise(2, 6000, 11);
        const auto output = rig.run(input);
        // At 48 kHz the short latency is 0.01 s, or 480 samples, and the normal one 0.06 s, or
        // 2880. The dry signal must be late by the same amount as the tape, or intermediate mixes
        // would comb-filter.
        const std::size_t delay = low ? 480 : 2880;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input[c].size(); ++i)
                ASSERT_EQ(output[c][i], i < delay ? 0.0f : input[c][i - delay])
                    << low << " " << c << " " << i;
    }
}

TEST(SavrinProcessing, OutputPadActsWithAmountOnly)
{
    const auto input = noise(2, 4000, 5);
    std::vector<std::vector<float>> reference;
    // The first pass, without pad, becomes the reference. With the amount at zero the others must
    // equal it bit for bit, so the pad may not touch the signal at all there.
    for (const float pad : {0.0f, 12.0f, -15.0f})
    {
        EngineRig rig(2);
        rig.set(SavrinParam::Amount, 0.0f);
        rig.set(SavrinParam::OutputPad, pad);
        const auto output = rig.run(input);
        if (reference.empty())
            reference = output;
        else
            EXPECT_EQ(output, reference) << pad;
    }
    EngineRig padded(2), unpadded(2);
    padded.set(SavrinParam::OutputPad, 6.0f);
    unpadded.set(SavrinParam::OutputPad, 0.0f);
    for (EngineRig* r : {&padded, &unpadded})
    {
        // The clean tape and the missing speaker leave the pad as the only difference between the
        // two rigs, so their outputs differ by one plain factor.
        r->makeClean();
        r->setBool(SavrinParam::ApplySpeaker, false);
    }
    const auto a = padded.run(input);
    const auto b = unpadded.run(input);
    // The check starts at 3000 because the first 2880 samples are only latency and would compare
    // silence with silence. 6 dB is a factor of about 1.995.
    for (std::size_t i = 3000; i < 4000; ++i)
        ASSERT_NEAR(a[0][i], b[0][i] * dbToGain(6.0f), 1e-5f) << i;
}

TEST(SavrinProcessing, PreEmphasisThereAndBackIsTheUnencodedTape)
{
    SavrinChannel plain, emphasised;
    for (SavrinChannel* c : {&plain, &emphasised})
    {
        // Without the record stage and the transport the two tapes differ only by the encoder and
        // decoder, which have to cancel each other.
        c->recordStage.setEnabled(false);
        c->transportEnabled = false;
        c->prepare(48000.0, 256);
    }
    emphasised.setNoiseReductionEncoder(1);
    emphasised.setNoiseReductionDecoder(1);
    auto a = noise(1, 8000, 21)[0];
    auto b = a;
    std::vector<float> monitor(a.size());
    // processTape() works in place, hence the copy of the noise made before it. Both calls write
    // to the same monitor buffer, whose content is not looked at here.
    plain.processTape(a.data(), static_cast<std::uint32_t>(a.size()), monitor.data());
    emphasised.processTape(b.data(), static_cast<std::uint32_t>(b.size()), monitor.data());
    double energy = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_NEAR(b[i], a[i], 2e-5f) << i;
        energy += double(a[i]) * a[i];
    }
    EXPECT_GT(energy, 100.0); // the tape gave its signal back, not silence
}

TEST(SavrinProcessing, TransportOffGivesNoMonitorDeviationAndAPlainSpeedRing)
{
    SavrinChannel c;
    c.transportEnabled = false;
    c.wowDepth = 0.3;
    c.speed = 1.25;
    c.prepare(48000.0, 256);
    auto x = noise(1, 3000, 2)[0];
    // Filled with ones, so that the zeros found below must have been written by processTape() and
    // are not left over.
    std::vector<float> monitor(x.size(), 1.0f);
    c.processTape(x.data(), static_cast<std::uint32_t>(x.size()), monitor.data());
    for (float m : monitor)
        ASSERT_EQ(m, 0.0f);
    // The ring gets one entry per 32 samples, so 3000 samples complete 93 entries. Each must hold
    // the plain speed although a wow depth is set.
    for (std::size_t k = 0; k < 3000 / 32; ++k)
        ASSERT_EQ(c.speedRing[0][k], 1.25) << k;
}

TEST(SavrinProcessing, DropoutsLeaveTheTapeAloneWithoutDepthOrRecording)
{
    struct Case
    {
        double depth;
        bool recording;
        bool touched;
    };
    // Depth without recording and recording without depth both have to leave the tape as written;
    // only the two together may attenuate it.
    for (const Case& k : {Case{0.0, true, false}, Case{1.0, false, false}, Case{1.0, true, true}})
    {
        SavrinChannel c;
        c.recordStage.setEnabled(k.recording);
        c.dropoutDepth = k.depth;
        c.dropoutRate = 50.0;
        c.prepare(48000.0, 256);
        std::vector<float> x(48000, 0.25f), monitor(x.size());
        bool attenuated = false;
        // The tape is a ring of 5759 samples and one second of input passes over it more than
        // eight times. It is scanned after each block, because a dropout seen only at the end
        // might already be overwritten.
        for (std::size_t offset = 0; offset < x.size(); offset += 512)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, x.size() - offset));
            std::vector<float> block(x.begin() + offset, x.begin() + offset + n);
            c.processTape(block.data(), n, monitor.data());
            // Stretches not yet written hold zero and are skipped. Recorded samples are 0.25, so a
            // value below 0.2499 has been attenuated.
            for (std::uint64_t i = 0; i < c.bufferLength; ++i)
                attenuated = attenuated || (c.tape[i] != 0.0 && c.tape[i] < 0.2499);
        }
        EXPECT_EQ(attenuated, k.touched) << k.depth << " " << k.recording;
    }
}

TEST(SavrinProcessing, SlicesOfSevenFramesMatchOneBlock)
{
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-savrin-slices");
    ASSERT_TRUE(folder.isDirectory());
    // Two interleaved channels of 3001 frames. The 44.1 kHz file on a 48 kHz engine is read at
    // fractional positions, which have to carry over from slice to slice.
    std::vector<float> texture(2 * 3001);
    for (std::size_t i = 0; i < texture.size(); ++i)
        texture[i] = 0.2f * std::sin(0.011f * static_cast<float>(i));
    const juce::File textureFile = folder.getChildFile("texture.wav");
    ASSERT_TRUE(savrintest::writeWav(textureFile, texture, 2, 44100));
    const juce::File speakerFile = folder.getChildFile("speaker.wav");
    std::vector<float> response(300);
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = std::exp(-0.02f * static_cast<float>(i)) * std::cos(0.3f * static_cast<float>(i));
    ASSERT_TRUE(savrintest::writeWav(speakerFile, response, 1, 48000));

    const auto input = noise(2, 9000, 8);
    std::vector<std::vector<float>> outputs[2];
    for (int r = 0; r < 2; ++r)
    {
        EngineRig rig(2, 512);
        // These settings bring in stages that keep state between calls. State advanced per call
        // instead of per sample would make the two runs drift apart.
        rig.set(SavrinParam::WowMod, 0.6f);
        rig.set(SavrinParam::FlutterMod, 0.4f);
        rig.set(SavrinParam::NoiseMod, 0.5f);
        rig.set(SavrinParam::DegradeDepth, 0.5f);
        rig.set(SavrinParam::Cutoff, -0.4f);
        rig.setInt(SavrinParam::NoiseReductionEncoder, 3);
        rig.savrin->loadTexture(String(savrintest::pathOf(textureFile).c_str()));
        rig.savrin->loadSpeaker(String(savrintest::pathOf(speakerFile).c_str()));
        // Without these checks a failed load would go unnoticed, as both runs would then match
        // with the stage missing.
        ASSERT_NE(rig.savrin->getTexture(), nullptr);
        ASSERT_TRUE(rig.savrin->hasSpeakerResponse());
        // The second run is cut into slices of 7 frames: 9000 frames make 1285 of them and a rest
        // of 5, so slice edges do not line up with the 32-sample steps of the speed ring.
        outputs[r] = rig.run(input, r == 0 ? 0 : 7);
    }
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i)
            ASSERT_NEAR(outputs[1][c][i], outputs[0][c][i], 1e-5f) << c << " " << i;
    folder.deleteRecursively();
}

TEST(SavrinProcessing, TwoResetsGiveTheSameOutput)
{
    // The dropouts start again from their fixed seeds; only the hiss (at -80 dB) is not
    // reproduced.
    EngineRig rig(2);
    rig.set(SavrinParam::DegradeDepth, 0.8f);
    rig.set(SavrinParam::DegradeRate, 40.0f);
    const auto input = noise(2, 20000, 4);
    // This run only moves the state away from its start, so that the first reset has something to
    // undo.
    rig.run(input);
    rig.savrin->getRenderState().reset();
    const auto first = rig.run(input);
    rig.savrin->getRenderState().reset();
    const auto second = rig.run(input);
    double difference = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i)
        {
            // The hiss at -80 dB is a gain of 0.0001, a tenth of the tolerance, while dropouts at
            // other places would exceed it.
            ASSERT_NEAR(first[c][i], second[c][i], 1e-3f) << c << " " << i;
            difference =
                std::max(difference, std::fabs(double(first[c][i]) - input[c][i > 2880 ? i - 2880 : 0]));
        }
    EXPECT_GT(difference, 0.05); // the dropouts did act
}

TEST(SavrinProcessing, LowLatencyGlidesTheReadHeadOnceRunning)
{
    EngineRig rig(2);
    // The channel has to have rendered before the switch; otherwise the new distance would be
    // taken at once and there would be no glide to see.
    rig.run(noise(2, 512, 6));
    rig.setBool(SavrinParam::ApplyLowLatency, true);
    const TapeReadHead& head = rig.savrin->getRenderState().channels[1].readHeads[0];
    // Distances are in seconds. The target moves from 0.06 to 0.01 straight away, while the
    // distance itself is still near its old value.
    EXPECT_NEAR(head.getTargetDistance(), 0.01, 1e-6);
    EXPECT_GT(head.getDistance(), 0.05f); // not a jump
    // 24000 frames are half a second at 48 kHz, the whole length of the glide.
    rig.run(noise(2, 24000, 7));
    EXPECT_NEAR(head.getDistance(), 0.01f, 1e-6f);
    EXPECT_EQ(rig.savrin->getRenderState().baseDelay, 0.01f);
}

TEST(SavrinProcessing, RandomChannelUnsyncLetsTheChannelsWanderApart)
{
    const auto input = noise(1, 12000, 12);
    for (const bool unsync : {false, true})
    {
        EngineRig rig(2);
        rig.set(SavrinParam::NoiseMod, 1.0f);
        rig.set(SavrinParam::NoiseRate, 30.0f);
        rig.setBool(SavrinParam::ApplyRecordHead, false); // no hiss: the channels differ by their speed only
        // The flag works against its name: true lets each channel follow its own random speed,
        // false keeps them together.
        rig.setBool(SavrinParam::NoiseSync, unsync);
        // Both channels get the same samples, so with a common speed their outputs must be
        // identical, not just close.
        const auto output = rig.run({input[0], input[0]});
        double difference = 0.0;
        for (std::size_t i = 0; i < input[0].size(); ++i)
            difference = std::max(difference, std::fabs(double(output[0][i]) - output[1][i]));
        if (unsync)
            EXPECT_GT(difference, 1e-3);
        else
            EXPECT_EQ(difference, 0.0);
    }
}

TEST(SavrinProcessing, TypesOutsideTheirRangeLeaveTheBlockAlone)
{
    EngineRig rig(2);
    // Written straight into the state, because the value 7 is meant to get past whatever the
    // parameter does with its range.
    for (SavrinChannel& c : rig.savrin->getRenderState().channels)
        c.encoderType = static_cast<NoiseReductionType>(7);
    const auto input = noise(2, 1000, 9);
    // Equal to the input sample for sample, so the block is not even delayed by the tape's
    // latency.
    EXPECT_EQ(rig.run(input), input);
}

TEST(SavrinProcessing, RenderingAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "needs a sanitizer's allocation hooks";
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-savrin-alloc");
    std::vector<float> texture(4000);
    for (std::size_t i = 0; i < texture.size(); ++i)
        texture[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
    const juce::File textureFile = folder.getChildFile("t.wav");
    ASSERT_TRUE(savrintest::writeWav(textureFile, texture, 1, 22050, true));
    const juce::File speakerFile = folder.getChildFile("s.wav");
    ASSERT_TRUE(savrintest::writeWav(speakerFile, std::vector<float>(2000, 0.01f), 1, 48000));

    EngineRig rig(2, 512);
    rig.savrin->loadTexture(String(savrintest::pathOf(textureFile).c_str()));
    rig.savrin->loadSpeaker(String(savrintest::pathOf(speakerFile).c_str()));
    rig.set(SavrinParam::NoiseGain, -40.0f);
    rig.set(SavrinParam::WowMod, 0.5f);
    rig.set(SavrinParam::Cutoff, 0.3f);
    // Rendering also fills this FIFO. Nothing drains it during the 60 blocks, so the count covers
    // a display that does not read.
    auto fifo = rig.savrin->getMonitoringFIFO();
    const auto input = noise(2, 512, 1);
    const auto render = [&]
    {
        // The engine renders in place, so the input has to be put back before each block.
        for (std::size_t c = 0; c < 2; ++c)
            std::copy(input[c].begin(), input[c].end(), rig.samples[c].begin());
        rig.bus.setNumFrames(512);
        rig.engine.render(rig.context, 512);
        rig.context.endBlock(512);
    };
    // Ten blocks are 5120 frames, past the 2880 of latency, so one-off work at the start is not
    // counted.
    for (int b = 0; b < 10; ++b)
        render();
    zeqtest::AllocationCounter::clear();
    {
        // Only allocations within this scope count, which leaves out the files loaded above and
        // the check below. The 50 blocks are 25600 frames: over four rounds of the tape and nearly
        // three passes of the texture, so both wrap while counting.
        zeqtest::AllocationCounter::Scope counting;
        for (int b = 0; b < 50; ++b)
            render();
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    folder.deleteRecursively();
}

} // namespace
} // namespace zeq
