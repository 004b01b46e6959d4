/*
 * Checks a convolution reverb against impulse files written for each test: a known response goes
 * in by path, an impulse or noise is rendered, and the output is compared with the samples
 * expected. A new path or a sample edit shows in the next render. A change of NormalizePower takes
 * another way: it stays pending until a render hands it to a background thread, and blocks pass
 * unprocessed until the new engine is ready. The later tests cover saving, loading and copying the
 * sample, and rebuilding while another thread renders.
 */
#include "engine/effects/reverb/Convolver.h"

#include "ImpulseElementFixture.h"
#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/elements/ElementXml.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleRef.h"
#include "support/AllocationCounter.h"
#include "support/DirectConvolution.h"
#include "support/FloatWav.h"
#include "support/ScriptedPrompt.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"
#include "support/effectbench/EffectBench.h"
#include "utils/errors/Error.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Files written at 48000 match this rate and are not resampled, so their samples can be compared
// one by one with the output.
constexpr float rate = 48000.0f;

// Writes interleaved frames as a float WAV file.
std::string writeWav(const juce::File& folder, const std::string& name, int channels, const std::vector<float>& frames,
                     int sampleRate)
{
    return writeFloatWav(folder.getFullPathName().toStdString(), name, channels, frames, sampleRate);
}

// Needs an element that has been prepared: the tests call it after building their BenchRig. The
// engine inside may be replaced by a new path or a rebuild, so it is fetched afresh each time.
Convolver::State& stateOf(Convolver& c)
{
    return static_cast<Convolver::State&>(*c.getProcessingSharedState());
}

// Waits for the rebuild thread to finish the rebuilds handed to it (no time limit worth asserting:
// a slow machine only takes longer).
void waitForRebuilds(Convolver& c, std::uint32_t count)
{
    // The count is a total since the element was made, so callers pass the number expected so far.
    // Nothing is rendered here, and a change reaches the rebuild thread through a render, so a
    // block must be rendered after the change or this loop never ends.
    while (c.rebuildCount() < count || c.isRebuildPending())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// With a single impulse as input, this sum over the output is the energy of the response itself,
// which normalising brings to 1.
double energyOf(const std::vector<float>& signal)
{
    double energy = 0.0;
    for (float v : signal)
        energy += static_cast<double>(v) * v;
    return energy;
}

std::vector<float> column(const Channels& c, std::size_t channel, std::size_t n)
{
    return std::vector<float>(c[channel].begin(), c[channel].begin() + static_cast<std::ptrdiff_t>(n));
}

// A named array is used because a string literal cannot be a template argument itself.
constexpr char convolverFolder[] = "zeq-convolver";

class ConvolverTest : public ImpulseElementTest<Convolver, convolverFolder>
{
protected:
    std::unique_ptr<Convolver> convolver(const BenchValues& values = {}) { return make(values); }
};

TEST_F(ConvolverTest, MonoImpulseServesBothChannels)
{
    // Four different values make a shift or a swap visible. With normalising off they come out
    // unscaled, and the first must appear at frame 0, so the convolution may add no latency.
    const std::vector<float> h = {0.5f, -0.25f, 0.125f, 0.0625f};
    const std::string path = writeWav(folder, "mono.wav", 1, h, 48000);
    auto c = convolver({{"NormalizePower", 0}});
    BenchRig rig(*c, rate, 2, 64);
    c->setSamplePath(String(path.c_str()));
    EXPECT_EQ(c->getTailLength(), 4);
    const Channels out = rig.render(benchImpulse(2, 64), {});
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_NEAR(out[ch][i], i < h.size() ? h[i] : 0.0f, 1e-6f) << ch << " " << i;
    EXPECT_EQ(rig.allocationFailures, 0);
}

// Each bus channel takes the impulse channel of its index; a wider impulse gives its first ones.
TEST_F(ConvolverTest, ImpulseChannelsFollowTheBusChannels)
{
    const std::vector<float> left = {1.0f, 0.5f, 0.25f};
    const std::vector<float> right = {-0.5f, 0.0f, 0.75f};
    // The third channel has no bus channel to go to. Its constant 0.3 would stand out if it were
    // mixed into either output.
    const std::vector<float> third = {0.3f, 0.3f, 0.3f};
    std::vector<float> frames;
    for (std::size_t i = 0; i < 3; ++i)
        frames.insert(frames.end(), {left[i], right[i], third[i]});
    const std::string path = writeWav(folder, "three.wav", 3, frames, 48000);
    auto c = convolver({{"NormalizePower", 0}});
    BenchRig rig(*c, rate, 2, 32);
    c->setSamplePath(String(path.c_str()));
    EXPECT_FALSE(c->isMatrix());
    const Channels out = rig.render(benchImpulse(2, 32), {});
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(out[0][i], left[i], 1e-6f) << i;
        EXPECT_NEAR(out[1][i], right[i], 1e-6f) << i;
    }
    ASSERT_NE(stateOf(*c).currentEngine(), nullptr);
    EXPECT_FALSE(stateOf(*c).currentEngine()->isMatrix());
}

TEST_F(ConvolverTest, DryAndWetMix)
{
    // The leading zero delays the wet part by one frame, so the two gains can be told apart: each
    // output is 0.5 x[i] + 0.25 (x[i-1] - 0.5 x[i-2]). The 256 frames are longer than the rig's
    // block of 64, so the carry from block to block is covered too.
    const std::vector<float> h = {0.0f, 1.0f, -0.5f};
    const std::string path = writeWav(folder, "mix.wav", 1, h, 48000);
    auto c = convolver({{"NormalizePower", 0}, {"Dry", 0.5}, {"Wet", 0.25}});
    BenchRig rig(*c, rate, 1, 64);
    c->setSamplePath(String(path.c_str()));
    const Channels x = benchNoise(1, 256, 3);
    const Channels y = rig.render(x, {});
    const std::vector<double> wet = directConvolution(x[0], h, 256);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_NEAR(y[0][i], 0.5 * x[0][i] + 0.25 * wet[i], 1e-5) << i;
}

// The prepared length is the tail: one frame grows to two, another rate is resampled, and the
// long form starts at 32768 frames.
struct LengthCase
{
    // The frame count is at the file's own rate. Whether the long form is used depends on the
    // length after resampling: 20000 frames at 24000 Hz become about 40000 at 48000 Hz and pass
    // the limit of 32768.
    const char* label;
    std::size_t frames;
    int fileRate;
    bool longForm;
};

TEST_F(ConvolverTest, PreparedLengthsAndTails)
{
    const LengthCase cases[] = {
        {"one frame", 1, 48000, false},
        {"short", 100, 48000, false},
        {"another rate", 1000, 24000, false},
        {"just below the long form", 32767, 48000, false},
        {"long form", 32768, 48000, true},
        {"long at another rate", 20000, 96000 / 4, true},
    };
    for (const LengthCase& k : cases)
    {
        SCOPED_TRACE(k.label);
        const std::vector<float> h = decayingNoise(k.frames, 7);
        const std::string path = writeWav(folder, std::string("len") + std::to_string(k.frames) + ".wav", 1, h, k.fileRate);
        auto c = convolver({{"NormalizePower", 0}});
        BenchRig rig(*c, rate, 2, 256);
        c->setSamplePath(String(path.c_str()));

        // The reference comes from the same preparation step, given the mono data twice because
        // one impulse channel serves both bus channels. It tests how the element uses the prepared
        // response, not the resampling itself.
        std::vector<std::vector<float>> expected;
        const float* sources[] = {h.data(), h.data()};
        prepareImpulseResponse(2, k.fileRate, static_cast<std::int32_t>(k.frames), sources, expected, 48000, {}, 1.0f,
                               0.0f, 0.0f, 0.0f, 0.0f, false, false, false, false);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(c->getTailLength(), static_cast<std::int32_t>(expected[0].size()));
        if (k.frames == 1)
            EXPECT_EQ(c->getTailLength(), 2);
        // Resampling may add or drop some frames at the ends, hence the margin of 64: 1000 frames
        // at 24000 Hz should give about 2000.
        if (k.fileRate != 48000)
            EXPECT_NEAR(c->getTailLength(), static_cast<double>(k.frames) * 48000.0 / k.fileRate, 64.0);
        ASSERT_NE(stateOf(*c).currentEngine(), nullptr);
        // The short form's segments have the head's block (2^6 below 2048 frames, 2^7 below 8192,
        // else 2^8); the long form grows them to 2^11 for blocks of 256 frames.
        std::uint32_t largest = 0;
        // The head is left out, so the maximum stays 0 when the response fits in it. Two frames
        // give 0, 100 frames give 64, 32767 give 256, and the long form gives 2048.
        for (const auto& segment : stateOf(*c).currentEngine()->getPlan())
            if (segment.kind == ConvolutionEngine::SegmentPlan::segment)
                largest = std::max(largest, segment.blockSize);
        const std::int32_t length = c->getTailLength();
        const std::uint32_t shortBlock = length < 2048 ? 64u : (length < 8192 ? 128u : 256u);
        EXPECT_EQ(largest, k.longForm ? 2048u : (static_cast<std::uint32_t>(length) > shortBlock ? shortBlock : 0u));
        EXPECT_EQ(length >= Convolver::longResponseFrames, k.longForm);

        // The render convolves with the prepared response.
        const Channels y = rig.render(benchImpulse(2, 1024), {});
        // Sampling every 37th frame keeps the loop short and still touches different positions
        // within the power-of-two blocks. The second channel is read, which also covers the
        // sharing of the mono impulse.
        for (std::size_t i = 0; i < std::min<std::size_t>(1024, expected[0].size()); i += 37)
            EXPECT_NEAR(y[1][i], expected[0][i], 1e-4f) << i;
    }
}

TEST_F(ConvolverTest, NormalizedResponseHasUnitEnergy)
{
    // Normalising is left at its default, which is on. The 500 frames fit into the 512 rendered,
    // so no energy is cut off before it is summed.
    const std::vector<float> h = decayingNoise(500, 11);
    const std::string path = writeWav(folder, "norm.wav", 1, h, 48000);
    auto c = convolver();
    BenchRig rig(*c, rate, 1, 512);
    c->setSamplePath(String(path.c_str()));
    const Channels y = rig.render(benchImpulse(1, 512), {});
    EXPECT_NEAR(energyOf(y[0]), 1.0, 1e-3);
}

TEST_F(ConvolverTest, WithoutImpulseTheBlockPassesAndTheTailIsZero)
{
    auto c = convolver();
    BenchRig rig(*c, rate, 2, 64);
    EXPECT_EQ(c->getTailLength(), 0);
    const Channels x = benchNoise(2, 128, 5);
    EXPECT_EQ(rig.render(x, {}), x);
    // With a tail of zero there is nothing to ring out, so the first block marked as silent is
    // enough to put the element into silent mode.
    rig.render(benchSilence(2, 64), {}, true);
    EXPECT_TRUE(c->isSilentMode());
}

TEST_F(ConvolverTest, MissingFileReportsAndKeepsTheImpulse)
{
    const std::vector<float> h = {0.25f, 0.5f};
    const std::string path = writeWav(folder, "keep.wav", 1, h, 48000);
    auto c = convolver({{"NormalizePower", 0}});
    BenchRig rig(*c, rate, 1, 32);
    c->setSamplePath(String(path.c_str()));
    const std::string missing = folder.getChildFile("gone.wav").getFullPathName().toStdString();
    // The failed load must leave the engine, the tail and the sound of the first file in place. It
    // raises nothing to the caller: the report is stored in the element's extension, which is
    // tested for null before it is read.
    c->setSamplePath(String(missing.c_str()));
    ASSERT_NE(c->findExtension(), nullptr);
    const auto& errors = c->findExtension()->storedErrors;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(errors[0]->getTitle().c_str()), "Sample Not Found");
    EXPECT_EQ(std::string(errors[0]->getMessage().c_str()),
              "Unable to load the convolution reverb data from'" + missing + "'");
    const Channels y = rig.render(benchImpulse(1, 32), {});
    EXPECT_NEAR(y[0][0], 0.25f, 1e-6f);
    EXPECT_NEAR(y[0][1], 0.5f, 1e-6f);
    EXPECT_EQ(c->getTailLength(), 2);
}

TEST_F(ConvolverTest, ChangingNormalizePowerPassesBlocksUntilTheRebuildIsDone)
{
    const std::vector<float> h = decayingNoise(300, 2);
    const std::string path = writeWav(folder, "rebuild.wav", 1, h, 48000);
    auto c = convolver({{"NormalizePower", 0}});
    BenchRig rig(*c, rate, 2, 64);
    c->setSamplePath(String(path.c_str()));
    const Channels x = benchNoise(2, 64, 9);

    // The same value starts nothing: the block is convolved.
    applyValues(*c, {{"NormalizePower", 0}});
    // Setting the value it already has must not interrupt the sound. The count is still 0 although
    // a file was loaded, since loading by path does not go through the background thread.
    EXPECT_FALSE(c->isRebuildPending());
    EXPECT_NE(rig.render(x, {}), x);
    EXPECT_EQ(c->rebuildCount(), 0u);

    // The setter alone marks the rebuild as pending; no block has been rendered yet. Passing the
    // input through avoids playing the old response with a setting that no longer applies.
    applyValues(*c, {{"NormalizePower", 1}});
    EXPECT_TRUE(c->isRebuildPending());
    // The block that hands the rebuild over, and every block while it runs, pass unchanged.
    EXPECT_EQ(rig.render(x, {}), x);
    while (c->isRebuildPending())
    {
        EXPECT_EQ(rig.render(x, {}), x);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waitForRebuilds(*c, 1);
    EXPECT_EQ(c->rebuildCount(), 1u);
    EXPECT_EQ(rig.allocationFailures, 0);

    // The new engine has the normalised response.
    c->getProcessingSharedState()->reset();
    const Channels y = rig.render(benchImpulse(2, 512), {});
    EXPECT_NEAR(energyOf(y[0]), 1.0, 1e-3);
}

TEST_F(ConvolverTest, PreparingAgainClearsAPendingRebuild)
{
    const std::string path = writeWav(folder, "prep.wav", 1, {1.0f, 0.5f}, 48000);
    auto c = convolver();
    BenchRig rig(*c, rate, 1, 64);
    c->setSamplePath(String(path.c_str()));
    // No block is rendered between the change and prepareTree, so the background thread never
    // receives it. Preparing builds the engine with the new value itself, which is why the count
    // stays at 0.
    applyValues(*c, {{"NormalizePower", 0}});
    EXPECT_TRUE(c->isRebuildPending());
    c->prepareTree(rate, 64);
    EXPECT_FALSE(c->isRebuildPending());
    const Channels y = rig.render(benchImpulse(1, 64), {});
    // Without normalising the second sample is 0.5. A response still normalised would give 0.5 /
    // sqrt(1.25), about 0.447, so this shows that the new setting was used.
    EXPECT_NEAR(y[0][1], 0.5f, 1e-6f);
    EXPECT_EQ(c->rebuildCount(), 0u);
}

TEST_F(ConvolverTest, SampleEditsRebuildTheEngine)
{
    const std::vector<float> h = {1.0f, 0.5f, 0.25f, 0.125f};
    const std::string path = writeWav(folder, "edit.wav", 1, h, 48000);
    auto c = convolver({{"NormalizePower", 0}});
    BenchRig rig(*c, rate, 1, 32);
    c->setSamplePath(String(path.c_str()));
    SampleRef* ref = c->getSampleRef();
    ASSERT_NE(ref, nullptr);
    // Reversing frames 0 to 4 turns the response into 0.125, 0.25, 0.5, 1. The element must pick
    // the edit up by itself, since neither the path nor a parameter is set again.
    ASSERT_TRUE(SampleEditor::instance().createCommand(ref, SampleEditor::reverseCommand, 0, 4));
    const Channels y = rig.render(benchImpulse(1, 32), {});
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(y[0][i], h[3 - i], 1e-6f) << i;
    // The editor is a single instance for the process, so the edit is taken back before the next
    // test runs.
    SampleEditor::instance().undo(ref);
}

TEST_F(ConvolverTest, XmlRoundTripWithARelativePath)
{
    const std::vector<float> h = {0.75f, -0.5f, 0.25f};
    const std::string path = writeWav(folder, "room.wav", 1, h, 48000);
    auto c = convolver({{"NormalizePower", 0}, {"Dry", 0.25}});
    c->setSamplePath(String(path.c_str()));

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addRoot(document);
    XmlSaveContext save;
    save.storeRelative = true;
    // The same folder serves as base for saving here and for loading below. The stored path means
    // something only together with that base, and reading turns it back into the full path.
    save.relativeBase = Path(folder.getFullPathName().toRawUTF8());
    c->writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("Convolver");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("ConvolverVersion"), "1");
    const char* stored = node->Attribute("SamplePath");
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(Path(stored).isAbsolute()) << stored;
    EXPECT_NE(std::string(stored).find("room.wav"), std::string::npos);
    EXPECT_STREQ(node->Attribute("NormalizePower"), "0");

    // A new element normalises by default, so the false found below must have come from the
    // document. It is read before any rig exists, and the rig then prepares the engine for its
    // rate.
    auto read = convolver();
    XmlLoadContext load;
    load.baseFolder = Path(folder.getFullPathName().toRawUTF8());
    ASSERT_TRUE(read->readXml(*node, load, 1));
    EXPECT_EQ(std::string(read->getSamplePath().c_str()), path);
    EXPECT_FALSE(read->getNormalize());
    BenchRig rig(*read, rate, 1, 32);
    const Channels y = rig.render(benchImpulse(1, 32), {});
    // The dry part adds 0.25 at frame 0 only, giving 0.25 + 0.75 = 1.0, then -0.5 and 0.25 from
    // the response alone.
    for (std::size_t i = 0; i < h.size(); ++i)
        EXPECT_NEAR(y[0][i], 0.25f * (i == 0 ? 1.0f : 0.0f) + h[i], 1e-6f) << i;

    // An empty path in a document keeps what the element holds.
    node->SetAttribute("SamplePath", "");
    ASSERT_TRUE(read->readXml(*node, load, 1));
    EXPECT_EQ(read->getTailLength(), 3);
}

TEST_F(ConvolverTest, SaveSampleToWritesAWav)
{
    const std::vector<float> h = {0.5f, 0.25f, -0.125f, 0.0f, 0.75f};
    const std::string path = writeWav(folder, "source.aif.wav", 1, h, 44100);
    auto c = convolver();
    // No rig is built, because saving does not need a prepared engine. The file is written from
    // the sample as loaded, so it keeps its 44100 Hz and its five frames.
    c->setSamplePath(String(path.c_str()));
    struct Case
    {
        const char* target;
        const char* written;
    };
    // A known sound extension is replaced by .wav, whatever its case. An unknown one is kept as
    // part of the name and .wav is added, so e.txt becomes e.txt.wav, and a name without extension
    // gets one.
    const Case cases[] = {{"a.wav", "a.wav"}, {"b.AIF", "b.wav"}, {"c.Wave", "c.wav"}, {"d.sd2", "d.wav"},
                          {"e.txt", "e.txt.wav"}, {"f", "f.wav"}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.target);
        const juce::File target = folder.getChildFile(k.target);
        ASSERT_TRUE(c->saveSampleTo(Path(target.getFullPathName().toRawUTF8())));
        const juce::File written = folder.getChildFile(k.written);
        ASSERT_TRUE(written.existsAsFile());
        SampleFrames frames;
        ASSERT_TRUE(readSampleFrames(Path(written.getFullPathName().toRawUTF8()), frames));
        EXPECT_EQ(frames.frames, h.size());
        EXPECT_EQ(frames.sampleRate, 44100.0f);
        for (std::size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(frames.interleaved[i], h[i], 1e-6f);
    }
    auto empty = convolver();
    EXPECT_FALSE(empty->saveSampleTo(Path(folder.getChildFile("none.wav").getFullPathName().toRawUTF8())));
}

TEST_F(ConvolverTest, TemporarySampleIsAskedAboutOnlyThroughTheSavesPrompt)
{
    // A sample in the system's temporary folder.
    const juce::File temporary =
        zeq::test::makeUniqueFolderIn(Path::tempFolder().c_str(), "zeq-convolver-temp");
    ASSERT_TRUE(temporary.isDirectory());
    // Removes the folder even when an assertion leaves the test early, as it lies outside the
    // fixture's own folder.
    const zeq::test::RemovedAtScopeEnd removeLater{temporary};
    const std::string path = writeWav(temporary, "temp.wav", 1, {0.5f, 0.5f}, 48000);
    auto c = convolver();
    c->setSamplePath(String(path.c_str()));
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addRoot(document);
    XmlSaveContext save;
    {
        // Even with an editor's prompt installed for the process, a save that brings none (a
        // host's state save) asks nothing.
        ScriptedPrompt editorPrompt;
        ScopedSamplePrompt installed(editorPrompt);
        c->writeXml(*root, save);
        EXPECT_TRUE(editorPrompt.questions.empty());
    }
    EXPECT_EQ(std::string(c->getSamplePath().c_str()), path);
    EXPECT_STREQ(root->FirstChildElement("Convolver")->Attribute("SamplePath"), path.c_str());

    // With the save's prompt the question is asked; an unwritable folder is refused and asked again.
    const juce::File saved = folder.getChildFile("kept");
    ASSERT_TRUE(saved.createDirectory());
    ScriptedPrompt prompt;
    // The folders are the answers in order. The first does not exist and is refused, so the
    // questions are: save it, choose a folder, the error, and choose again, four in all.
    prompt.folders = {folder.getChildFile("missing").getFullPathName().toStdString(),
                      saved.getFullPathName().toStdString()};
    save.prompt = &prompt;
    tinyxml2::XMLElement* second = document.NewElement("Second");
    document.InsertEndChild(second);
    c->writeXml(*second, save);
    ASSERT_EQ(prompt.questions.size(), 4u);
    EXPECT_EQ(prompt.questions[0],
              "Sample|The following sample is a temporary one:\n\n" + path + "\n\nDo you want to save it?\n");
    EXPECT_EQ(prompt.questions[1], "Browse the directory you want to save the sample in");
    EXPECT_EQ(prompt.questions[2], "Error|Could not write in directory");
    const std::string target = saved.getChildFile("temp.wav").getFullPathName().toStdString();
    EXPECT_TRUE(saved.getChildFile("temp.wav").existsAsFile());
    // Saving changes the element as well: from now on it refers to the copy and no longer depends
    // on the temporary file.
    EXPECT_EQ(std::string(c->getSamplePath().c_str()), target);
}

TEST_F(ConvolverTest, SavingWithReferencedFilesCopiesIntoTheTargetFolder)
{
    const std::string path = writeWav(folder, "copied.wav", 1, {0.5f, 0.25f}, 48000);
    const juce::File target = folder.getChildFile("document");
    ASSERT_TRUE(target.createDirectory());
    auto c = convolver();
    c->setSamplePath(String(path.c_str()));
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addRoot(document);
    // This context asks for referenced files to be gathered in the target folder. The element is
    // moved to the copy, and the path stored is relative, so folder and document can be moved
    // together.
    XmlSaveContext save = collectingInto(target);
    c->writeXml(*root, save);
    EXPECT_TRUE(target.getChildFile("copied.wav").existsAsFile());
    EXPECT_EQ(std::string(c->getSamplePath().c_str()), target.getChildFile("copied.wav").getFullPathName().toStdString());
    const char* stored = root->FirstChildElement("Convolver")->Attribute("SamplePath");
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(Path(stored).isAbsolute()) << stored;
}

// ----- threads (run under ThreadSanitizer too) ------------------------------------------------------

std::size_t threadCount()
{
    // On Linux this directory has one entry per thread of the process, so the count takes in
    // threads started by libraries too.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST_F(ConvolverTest, ThreadedRebuildStartsNoThreadAndAllocatesNothingOnTheAudioThread)
{
    const std::string path = writeWav(folder, "threads.wav", 1, decayingNoise(2000, 4), 48000);
    auto c = convolver();
    BenchRig rig(*c, rate, 2, 128);
    c->setSamplePath(String(path.c_str()));
    // Taken after the element is prepared and loaded, so threads started by then are part of the
    // count. Any rise later would mean that a rebuild started one.
    const std::size_t before = threadCount();
    const Channels x = benchNoise(2, 128, 1);
    for (int round = 0; round < 4; ++round)
    {
        // Normalising starts out on, so the rounds set 0, 1, 0, 1 and each one is a real change.
        // That is why four rounds must give exactly four rebuilds.
        applyValues(*c, {{"NormalizePower", round % 2}});
        long allocations = 0;
        {
            AllocationCounter::Scope scope;
            // The counter keeps running, so the difference of two readings is used. Only the
            // render lies between them; setting the parameter and waiting may allocate.
            const long start = AllocationCounter::count();
            rig.renderBlock(128, false);
            allocations = AllocationCounter::count() - start;
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(threadCount(), before);
        // Waiting here keeps one round's rebuild from merging with the next, which would make the
        // total smaller than the number of changes.
        waitForRebuilds(*c, static_cast<std::uint32_t>(round + 1));
    }
    EXPECT_EQ(c->rebuildCount(), 4u);
    EXPECT_EQ(rig.allocationFailures, 0);
    EXPECT_EQ(threadCount(), before);
}

// Impulse swaps by path and by sample edits on this thread while another renders.
TEST_F(ConvolverTest, ConcurrentImpulseSwapsWhileRendering)
{
    // The files differ in channels, rate and length, so the swaps go between mono and stereo, with
    // and without resampling, and between the short and the long form.
    const std::string a = writeWav(folder, "a.wav", 1, decayingNoise(3000, 21), 48000);
    const std::string b = writeWav(folder, "b.wav", 2, decayingNoise(2 * 1500, 22), 44100);
    const std::string l = writeWav(folder, "long.wav", 1, decayingNoise(40000, 23), 48000);
    auto c = convolver();
    BenchRig rig(*c, rate, 2, 64);
    c->setSamplePath(String(a.c_str()));

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<long> blocks{0};
    std::thread render(
        [&]
        {
            // The rig belongs to this thread until it is joined. The main thread touches just the
            // element and the atomics in the meantime.
            const Channels x = benchNoise(2, 64, 3);
            while (!stop.load())
            {
                const Channels y = rig.render(x, {});
                float peak = 0.0f;
                if (!allFinite(y, peak))
                    finite = false;
                blocks.fetch_add(1);
            }
        });
    // Without this wait the swaps could be over before the first block, and nothing would run at
    // the same time.
    while (blocks.load() == 0)
        std::this_thread::yield();
    const std::string paths[] = {a, b, l, a};
    for (int round = 0; round < 12; ++round)
    {
        c->setSamplePath(String(paths[round % 4].c_str()));
        if (SampleRef* ref = c->getSampleRef())
        {
            // Each edit and its undo is a further change on top of the new path. A hundred frames
            // fit into every one of the files, the shortest having 1500.
            SampleEditor::instance().createCommand(ref, SampleEditor::reverseCommand, 0, 100);
            SampleEditor::instance().undo(ref);
        }
        applyValues(*c, {{"NormalizePower", round % 2}});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    // The join must come before the rig is used again below, as two threads may not render through
    // it at once.
    render.join();
    // A change of the last round is handed to the rebuild thread by a render: keep rendering here
    // until nothing is pending (the render thread may have stopped before it saw the change).
    const Channels x = benchNoise(2, 64, 3);
    while (c->isRebuildPending())
    {
        float peak = 0.0f;
        if (!allFinite(rig.render(x, {}), peak))
            finite = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Which response a block hears depends on timing, so finite output is the one property that
    // can be asserted for all of them. The counts vary from run to run and are printed for
    // information.
    EXPECT_TRUE(finite.load());
    std::printf("rendered %ld blocks during the swaps, %u background rebuilds\n", blocks.load(), c->rebuildCount());
}

} // namespace
