/*
 * Checks the looped background texture: how its file is loaded and found, how it is read at its
 * own rate, how the gate follows the input, and where it joins the signal. Rigs are set so that
 * the texture is alone on the output or can be isolated by subtracting a run without it. The
 * fixture writes seeded noise to a file, keeps the same frames in memory and computes from them
 * what a loop should sound like. Loading happens through the processor directly or through an XML
 * element, and both must leave a valid state when a file cannot be used.
 */
#include "engine/elements/ElementXml.h"
#include "engine/savrin/SavrinProcessor.h"
#include "engine/savrin/SavrinState.h"
#include "engine/tape/TapeRecordStage.h"

#include "tests/engine/savrin/SavrinTestRig.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

using savrintest::EngineRig;
using savrintest::noise;
using savrintest::pathOf;
using savrintest::writeWav;

String stringOf(const juce::File& file)
{
    return String(pathOf(file).c_str());
}

// The frames of the last monoTexture() call stay in values, and expectedLoop() reads them. A test
// that writes a second texture therefore changes what is expected of the first.
struct SavrinTextureTest : ::testing::Test
{
    void SetUp() override
    {
        folder = zeq::test::makeUniqueTempFolder("zeq-savrin-texture");
        ASSERT_TRUE(folder.isDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Reproducible mono frames in -0.4..0.4 written as a float file.
    juce::File monoTexture(const char* name, std::size_t frames, int rate)
    {
        values = noise(1, frames, 77)[0];
        for (float& v : values)
            v *= 0.8f;
        const juce::File file = folder.getChildFile(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the file.
        EXPECT_TRUE(writeWav(file, values, 1, rate));
        return file;
    }

    // The texture read at ratio w, looped, with linear interpolation between neighbours.
    std::vector<float> expectedLoop(double w, std::size_t n, double position = 0.0) const
    {
        const std::size_t frames = values.size();
        std::vector<float> out(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            // The whole part picks the frame and the rest weighs its neighbour. At position 999.5
            // of 1000 frames the result is half of frame 999 and half of frame 0, so the loop
            // joins without a gap.
            const auto k = static_cast<std::size_t>(position);
            const double f = position - static_cast<double>(k);
            out[i] = static_cast<float>((1.0 - f) * values[k] + f * values[(k + 1) % frames]);
            position += w;
            // One subtraction is enough as long as the step is not longer than the texture.
            if (position >= static_cast<double>(frames))
                position -= static_cast<double>(frames);
        }
        return out;
    }

    juce::File folder;
    std::vector<float> values;
};

TEST_F(SavrinTextureTest, LoopsAtItsOwnRateAcrossItsEndWithoutAGap)
{
    const juce::File file = monoTexture("loop.wav", 1000, 22050);
    EngineRig rig(2, 512, 48000.0f);
    rig.textureOnly();
    rig.savrin->loadTexture(stringOf(file));
    ASSERT_NE(rig.savrin->getTexture(), nullptr);
    // The loop's end is one past the last frame, so it equals the frame count.
    EXPECT_EQ(rig.savrin->getTexture()->info.playback.loop.end, 1000u);

    const std::size_t n = 8000; // more than three passes of the texture
    // Silence goes in, so what comes out is the texture alone. It joins after the tape and
    // therefore starts at sample 0, without latency.
    const auto output = rig.run(rig.silence(n));
    // The ratio is 0.459375, and 8000 samples read 3675 frames. It is divided in single precision
    // first: the step is added up 8000 times, so a rounding difference of 1.5e-8 would grow to
    // 1.2e-4 of a frame and could break the 1e-5 tolerance.
    const double w = static_cast<double>(22050.0f / 48000.0f);
    const auto expected = expectedLoop(w, n);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(output[c][i], expected[i], 1e-5f) << c << " " << i;
}

TEST_F(SavrinTextureTest, StereoTextureOnAMonoBusGivesItsFirstChannel)
{
    std::vector<float> frames(2 * 500);
    for (std::size_t i = 0; i < 500; ++i)
    {
        frames[2 * i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
        // A constant second channel is easy to notice: averaged into the mono output it would
        // shift the signal by 0.25.
        frames[2 * i + 1] = 0.5f;
    }
    const juce::File file = folder.getChildFile("stereo.wav");
    ASSERT_TRUE(writeWav(file, frames, 2, 48000));
    EngineRig rig(1, 256, 48000.0f);
    rig.textureOnly();
    rig.savrin->loadTexture(stringOf(file));
    // 400 of the 500 frames at equal rates, so there is neither a loop nor any interpolation to
    // allow for.
    const auto output = rig.run(rig.silence(400));
    for (std::size_t i = 0; i < 400; ++i)
        ASSERT_NEAR(output[0][i], frames[2 * i], 1e-6f) << i;
}

TEST_F(SavrinTextureTest, TheGateFollowsTheInput)
{
    const juce::File file = monoTexture("gate.wav", 700, 48000);
    // Feeds a constant level, since the gate's envelope then simply rises towards it.
    const auto run = [&](float level, bool texture)
    {
        EngineRig rig(2, 512, 48000.0f);
        rig.textureOnly();
        rig.setBool(SavrinParam::ApplyGate, true);
        rig.setBool(SavrinParam::ApplyTexture, texture);
        rig.savrin->loadTexture(stringOf(file));
        auto input = rig.silence(3000);
        for (auto& channel : input)
            std::fill(channel.begin(), channel.end(), level);
        return rig.run(input);
    };
    const auto silent = run(0.0f, true);
    // Exactly zero, not just quiet: a closed gate multiplies the texture by 0.
    for (float v : silent[1])
        ASSERT_EQ(v, 0.0f);
    const auto with = run(0.5f, true);
    const auto without = run(0.5f, false);
    const auto expected = expectedLoop(1.0, 3000);
    // The input passes through the tape as well, so the run without texture is subtracted. After
    // 100 samples at 0.5 the envelope is near 0.44, and tanh(44) is 1 in single precision, so the
    // texture has its full level.
    for (std::size_t i = 100; i < 3000; ++i)
        ASSERT_NEAR(with[0][i] - without[0][i], expected[i], 1e-4f) << i;
}

// From the tape's gate level on the gate gives 1 without its tanh: that must be the tanh's own
// single-precision value there, so the gains are those of the plain loop, at every level.
TEST(SavrinTextureGate, GainsAreTheTanhOfTheEnvelopeAtEveryLevel)
{
    float level = static_cast<float>(TapeRecordStage::gateOpen);
    // The cast to float may round down to just below the threshold; the next float up is then the
    // first level that counts.
    if (static_cast<double>(level) < TapeRecordStage::gateOpen)
        level = std::nextafter(level, 100.0f);
    // Goes through the floats one by one up to 10, then in steps of 0.001 up to 200, so a single
    // value at which tanh falls short of 1 would be found near the threshold.
    for (; level <= 10.0f; level = std::nextafter(level, 100.0f))
        ASSERT_EQ(std::tanh(level), 1.0f) << level;
    for (; level <= 200.0f; level += 0.001f)
        ASSERT_EQ(std::tanh(level), 1.0f) << level;

    // A detector rising from silence through the gate's range to a loud level and back.
    std::vector<float> detector(6000);
    // A fast sine under a slow arch that peaks near 0.4. Scaled by 100 it starts below the
    // threshold and goes far into the range where tanh is 1, so both ways of getting the gain are
    // used.
    for (std::size_t i = 0; i < detector.size(); ++i)
        detector[i] = static_cast<float>(0.4 * std::sin(3.141592653589793 * static_cast<double>(i) / 6000.0) *
                                         std::sin(0.05 * static_cast<double>(i)));
    TextureGate gate;
    gate.prepare(48000.0);
    std::vector<float> gains(detector.size());
    gate.process(detector.data(), static_cast<std::uint32_t>(detector.size()), gains.data());
    double e = 0.0;
    const double c = gate.coefficient;
    for (std::size_t i = 0; i < detector.size(); ++i)
    {
        // The sum is taken in double and stored as float at each sample. The rounding has to be
        // repeated exactly, as the next step builds on it and the gains are compared for equality.
        // From silence, one sample of 0.4 gives an envelope of 0.00825 and a gain of about 0.68.
        e = static_cast<double>(static_cast<float>(std::fabs(static_cast<double>(detector[i])) * (1.0 - c) + c * e));
        ASSERT_EQ(gains[i], std::tanh(100.0f * static_cast<float>(e))) << i;
    }
}

TEST_F(SavrinTextureTest, MissingEmptyOrUnreadableFilesLeaveNoTexture)
{
    const juce::File good = monoTexture("good.wav", 300, 48000);
    const juce::File empty = folder.getChildFile("empty.wav");
    ASSERT_TRUE(writeWav(empty, {}, 1, 48000));
    const juce::File junk = folder.getChildFile("junk.wav");
    ASSERT_TRUE(junk.replaceWithText("this is no sound file at all, only words"));
    const juce::File missing = folder.getChildFile("missing.wav");

    EngineRig rig(2);
    rig.textureOnly();
    // The folder itself is on the list too: a path that exists but is not a file.
    for (const juce::File& file : {empty, junk, missing, folder})
    {
        // The good file is loaded again on each pass, so a failed load has an old texture to drop.
        rig.savrin->loadTexture(stringOf(good));
        ASSERT_NE(rig.savrin->getTexture(), nullptr);
        // Cleared after the good load, so that the flag seen below comes from the failed one.
        rig.savrin->clearModified();
        rig.savrin->loadTexture(stringOf(file));
        EXPECT_EQ(rig.savrin->getTexture(), nullptr) << pathOf(file);
        // The path is kept although nothing was loaded, so a preset does not lose its reference
        // when the file is absent for a while.
        EXPECT_EQ(rig.savrin->getSamplePath().toStdString(), pathOf(file));
        EXPECT_TRUE(rig.savrin->isModified());
        const auto output = rig.run(rig.silence(1500));
        for (const auto& channel : output)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
    }
    rig.savrin->loadTexture(stringOf(good));
    rig.savrin->loadTexture(String(""));
    EXPECT_EQ(rig.savrin->getTexture(), nullptr);
    EXPECT_TRUE(rig.savrin->getSamplePath().isEmpty());
}

TEST_F(SavrinTextureTest, LoadingWhilePreparedRestartsAtTheFirstFrame)
{
    const juce::File a = monoTexture("a.wav", 900, 48000);
    EngineRig rig(2);
    rig.textureOnly();
    rig.savrin->loadTexture(stringOf(a));
    rig.run(rig.silence(700));
    // At equal rates each sample moves the position by one frame, and 700 frames stay short of the
    // loop's end at 900.
    EXPECT_NEAR(rig.savrin->getRenderState().texturePosition, 700.0, 1e-9);
    // The same file again: it is the load that goes back to the start, not a change of path.
    rig.savrin->loadTexture(stringOf(a));
    EXPECT_EQ(rig.savrin->getRenderState().texturePosition, 0.0);
    const auto output = rig.run(rig.silence(100));
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_NEAR(output[0][i], values[i], 1e-6f);
}

TEST_F(SavrinTextureTest, AHeldTextureLockOnlyLeavesTheTextureOut)
{
    const juce::File file = monoTexture("held.wav", 2000, 48000);
    EngineRig rig(2, 512, 48000.0f);
    rig.textureOnly();
    rig.savrin->loadTexture(stringOf(file));
    auto fifo = rig.savrin->getMonitoringFIFO();
    fifo->clear();

    std::atomic<int> phase{0};
    std::thread holder(
        [&]
        {
            // Held by a second thread while the test thread renders. A render that waited here
            // would hang, because the release comes only after it.
            rig.savrin->textureLock.enter();
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
            rig.savrin->textureLock.exit();
        });
    while (phase.load() != 1)
        std::this_thread::yield();
    auto input = noise(2, 512, 3);
    const auto locked = rig.run(input);
    phase = 2;
    holder.join();

    // The tape, mix and display went on; the texture neither played nor moved on.
    EngineRig reference(2, 512, 48000.0f);
    // This rig has no texture loaded, so equality with it means that the held lock took away the
    // texture and nothing else.
    reference.textureOnly();
    EXPECT_EQ(locked, reference.run(input));
    EXPECT_EQ(fifo->available(), 512u);
    EXPECT_EQ(rig.savrin->getRenderState().texturePosition, 0.0);
    // With the lock free the texture begins at frame 0, where it would have begun had nothing been
    // held. Both rigs got the same input, so their difference is the texture.
    const auto after = rig.run(rig.silence(512));
    const auto tapeTail = reference.run(reference.silence(512));
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(after[0][i] - tapeTail[0][i], values[i], 1e-5f) << i;
}

TEST_F(SavrinTextureTest, BeforeTheTapeItIsDelayedWithTheSignalAfterItOnlyTheSpeakerColoursIt)
{
    const juce::File file = monoTexture("route.wav", 3000, 48000);
    std::vector<float> late(6, 0.0f);
    late[5] = 0.5f; // normalised to a plain five-sample delay
    ASSERT_TRUE(writeWav(folder.getChildFile("late.wav"), late, 1, 48000));
    const auto expected = expectedLoop(1.0, 12000);

    EngineRig pre(2);
    pre.textureOnly();
    pre.setInt(SavrinParam::SampleMode, 0);
    pre.savrin->loadTexture(stringOf(file));
    const auto throughTape = pre.run(pre.silence(12000));
    // The clean tape gives the texture back at its latency, a whole number of samples.
    double best = 1e9;
    // Ten samples to either side of 2880 are tried and the best match is kept, so the test does
    // not depend on a rounding of the latency by a sample. Starting at 4000 keeps i - lag positive
    // and the tape's latency out of the comparison.
    for (std::size_t lag = 2870; lag <= 2890; ++lag)
    {
        double worst = 0.0;
        for (std::size_t i = 4000; i < 12000; ++i)
            worst = std::max(worst, std::fabs(double(throughTape[0][i]) - expected[i - lag]));
        best = std::min(best, worst);
    }
    EXPECT_LT(best, 2e-3);
    // Nothing of the texture may reach the output ahead of the tape; a part that bypassed it would
    // be heard from sample 0.
    for (std::size_t i = 0; i < 2800; ++i)
        ASSERT_EQ(throughTape[0][i], 0.0f) << i;

    // Here the texture joins after the tape, so its only delay is the five samples of the
    // speaker's response.
    EngineRig post(2);
    post.textureOnly();
    post.setBool(SavrinParam::ApplySpeaker, true);
    post.savrin->loadTexture(stringOf(file));
    post.savrin->loadSpeaker(stringOf(folder.getChildFile("late.wav")));
    const auto throughSpeaker = post.run(post.silence(3000));
    // The speaker hears a texture that starts while it runs from its latency on (the tape's own
    // sound reaches it that early, the texture's cannot).
    for (std::size_t i = 5 + SavrinChannel::speakerLatencyFor(48000.0, false); i < 3000; ++i)
        ASSERT_NEAR(throughSpeaker[1][i], expected[i - 5], 1e-5f) << i;
}

TEST_F(SavrinTextureTest, ReadXmlResolvesRelativePathsFromTheFileFolder)
{
    const juce::File sub = folder.getChildFile("presets");
    ASSERT_TRUE(sub.createDirectory());
    monoTexture("noise.wav", 400, 48000);
    ASSERT_TRUE(writeWav(folder.getChildFile("ir.wav"), {0.5f, 0.25f}, 1, 48000));

    struct Case
    {
        const char* attribute;
        std::string resolved;
        bool loads;
    };
    const std::string base = pathOf(folder);
    const std::vector<Case> cases = {
        {"noise.wav", base + "/noise.wav", true},
        {"../noise.wav", base + "/noise.wav", true}, // read from the sub-folder
        {"", "", false},
        {"$Resource/resource/noise/Machines/Tape 1.wav", "$Resource/resource/noise/Machines/Tape 1.wav",
         false},
    };
    for (const Case& c : cases)
    {
        EngineRig rig(2);
        // A texture is already in place, so the cases that load nothing must also remove it.
        rig.savrin->loadTexture(stringOf(folder.getChildFile("noise.wav")));
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* node = doc.NewElement("Savrin");
        doc.InsertFirstChild(node);
        node->SetAttribute("SavrinVersion", 1);
        node->SetAttribute("SamplePath", c.attribute);
        node->SetAttribute("SpeakerPath", "ir.wav");
        XmlLoadContext context;
        // True when the attribute begins with two dots; that case is read as if the file lay in
        // the sub-folder.
        const bool fromSub = std::string(c.attribute).rfind("..", 0) == 0;
        context.baseFolder = Path(String(pathOf(fromSub ? sub : folder).c_str()));
        // The base folder has to be in the context before this call, as relative paths are joined
        // to it while reading.
        ASSERT_TRUE(rig.savrin->readXml(*node, context, 1)) << c.attribute;
        EXPECT_EQ(rig.savrin->getSamplePath().toStdString(), c.resolved) << c.attribute;
        EXPECT_EQ(rig.savrin->getTexture() != nullptr, c.loads) << c.attribute;
        // The response lies in the upper folder only, so its relative path does not lead to it
        // from the sub-folder and is not checked in that case.
        if (!fromSub)
        {
            EXPECT_EQ(rig.savrin->getSpeakerPath().toStdString(), base + "/ir.wav");
            EXPECT_TRUE(rig.savrin->hasSpeakerResponse());
        }

        // What is written again is the resolved path.
        tinyxml2::XMLElement* written = doc.NewElement("Savrin");
        int version = 0;
        rig.savrin->writeAttributes(*written, version);
        EXPECT_EQ(version, 1);
        const char* stored = written->Attribute("SamplePath");
        // An attribute that is absent is treated like an empty one, because a null pointer must
        // not go into a std::string.
        EXPECT_EQ(std::string(stored != nullptr ? stored : ""), c.resolved) << c.attribute;
    }
}

TEST_F(SavrinTextureTest, StrangePathsInAnElementAreSurvived)
{
    // One rig takes the paths one after another, so nothing that one leaves behind may upset the
    // next.
    EngineRig rig(2);
    const std::string longName(5000, 'x');
    for (const std::string& attribute :
         {std::string("../../../../../../../../../../.."), std::string("\\\\server\\share\\t.wav"),
          std::string("$Nowhere/resource/t.wav"), std::string("C:/Program Files/t.wav"), std::string("./"),
          std::string("\xff\xfe\x80"), longName, std::string("/dev/zero"), std::string("/")})
    {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* node = doc.NewElement("Savrin");
        node->SetAttribute("SavrinVersion", 1);
        node->SetAttribute("SamplePath", attribute.c_str());
        node->SetAttribute("SpeakerPath", attribute.c_str());
        XmlLoadContext context;
        context.baseFolder = Path(String(pathOf(folder).c_str()));
        // A path that cannot be used is no reason to reject the element. Failures print the
        // length, since the text may be unprintable or very long.
        EXPECT_TRUE(rig.savrin->readXml(*node, context, 1)) << attribute.size();
        EXPECT_EQ(rig.savrin->getTexture(), nullptr) << attribute.size();
        EXPECT_FALSE(rig.savrin->hasSpeakerResponse()) << attribute.size();
        const auto output = rig.run(noise(2, 600, 1));
        for (const auto& channel : output)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_F(SavrinTextureTest, AnAbsolutePathLoadsAsWritten)
{
    const juce::File file = monoTexture("abs.wav", 400, 48000);
    EngineRig rig(2);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("Savrin");
    node->SetAttribute("SavrinVersion", 1);
    node->SetAttribute("SamplePath", pathOf(file).c_str());
    XmlLoadContext context;
    // A folder that has nothing to do with the file: if it were joined to the absolute path, the
    // load would fail.
    context.baseFolder = Path("/somewhere/else");
    ASSERT_TRUE(rig.savrin->readXml(*node, context, 1));
    EXPECT_EQ(rig.savrin->getSamplePath().toStdString(), pathOf(file));
    EXPECT_NE(rig.savrin->getTexture(), nullptr);
}

} // namespace
} // namespace zeq
