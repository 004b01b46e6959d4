/*
 * Tests the sampled convolution reverb: loading, saving and reading its sample path, which
 * settings ask for a rebuild, its sound against a direct convolution, and rebuilds on a background
 * thread. Most tests write a small WAV file, create the element, prepare it through a BenchRig and
 * load the impulse. A setting that shapes the response only raises a request; the next rendered
 * block hands it to the thread, and blocks pass unchanged until the new engine is in place. Tests
 * that need the new response therefore keep rendering until no rebuild is pending.
 */
#include "engine/effects/reverb/SampledReverb.h"

#include "ImpulseElementFixture.h"
#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/effects/reverb/SampledReverbIIUpdateThread.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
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
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr float rate = 48000.0f;

// Writes per-channel frames as a float WAV file; returns its path.
std::string writeWav(const juce::File& folder, const std::string& name, const std::vector<std::vector<float>>& channels,
                     int sampleRate)
{
    return writeFloatWav(folder.getFullPathName().toStdString(), name, static_cast<int>(channels.size()),
                         interleave(channels), sampleRate);
}

// n must be at least 1, because the first sample is written without a check.
std::vector<float> unitImpulse(std::size_t n)
{
    std::vector<float> v(n, 0.0f);
    v[0] = 1.0f;
    return v;
}

// Renders until a requested rebuild has been handed over and has run (a slow machine only
// takes longer: nothing here is timed).
void renderUntilRebuilt(SampledReverb& r, BenchRig& rig, unsigned frames)
{
    // Rendering inside the loop matters: a request left by a setter is taken up by a block, so a
    // loop that only slept could wait forever.
    while (r.isRebuildPending())
    {
        rig.renderBlock(frames, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Each entry of /proc/self/task is one thread of this process, so this works on Linux only; where
// the folder is missing the iterator throws. The count covers the whole process, so tests compare
// it with an earlier count and not with a fixed number.
std::size_t threadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Binary mode keeps the bytes as they are for comparing. A file that cannot be opened gives an
// empty string, just as an empty file does.
std::string fileText(const juce::File& f)
{
    std::ifstream in(f.getFullPathName().toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A named array is needed here, because a string literal cannot be a template argument.
constexpr char reverbFolder[] = "zeq-sampledreverb";

class SampledReverbTest : public ImpulseElementTest<SampledReverb, reverbFolder>
{
protected:
    std::unique_ptr<SampledReverb> reverb(const BenchValues& values = {}) { return make(values); }
};

// The extension must exist and k must be below the number of stored errors; neither is checked
// here, so callers assert both first.
std::string errorTitle(const Element& e, std::size_t k)
{
    return std::string(e.findExtension()->storedErrors[k]->getTitle().c_str());
}
std::string errorText(const Element& e, std::size_t k)
{
    return std::string(e.findExtension()->storedErrors[k]->getMessage().c_str());
}

// ----- element ------------------------------------------------------------------------------------------

TEST_F(SampledReverbTest, MissingFileKeepsTheWorkingReverbAndReports)
{
    const std::string good = writeWav(folder, "good.wav", {{0.5f, 0.25f, 0.0f, 0.0f}}, 48000);
    // Without pre-delay and length optimising, the tail is exactly the 4 frames of the file,
    // trailing zeros included. Dry at 0 leaves only the convolution in the output.
    auto r = reverb({{"NormalizePower", 0}, {"PreDelay", 0}, {"OptimizeLength", 0}, {"Dry", 0}, {"Wet", 1}});
    BenchRig rig(*r, rate, 1, 64);
    r->loadImpulse(String(good.c_str()));
    SampleRef* held = r->getSampleRef();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(r->getTailLength(), 4);

    const std::string missing = folder.getChildFile("gone.wav").getFullPathName().toStdString();
    r->loadImpulse(String(missing.c_str()));
    ASSERT_NE(r->findExtension(), nullptr);
    ASSERT_EQ(r->findExtension()->storedErrors.size(), 1u);
    EXPECT_EQ(errorTitle(*r, 0), "Sample Not Found");
    EXPECT_EQ(errorText(*r, 0), "Unable to load the convolution reverb data from'" + missing + "'");
    // After a failed load the element shows the new path but still holds the old sample and
    // engine, so the path and the sample in use differ on purpose.
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), missing);
    EXPECT_EQ(r->getSampleRef(), held);
    EXPECT_EQ(r->getTailLength(), 4);

    // Still convolving, with the 0.1 of an unnormalised response.
    const Channels y = rig.render(benchImpulse(1, 64), {});
    // At Wet 1 the first two taps come out as 0.5 * 0.1 = 0.05 and 0.25 * 0.1 = 0.025.
    EXPECT_NEAR(y[0][0], 0.05f, 1e-6f);
    EXPECT_NEAR(y[0][1], 0.025f, 1e-6f);
    EXPECT_NEAR(y[0][2], 0.0f, 1e-6f);
}

TEST_F(SampledReverbTest, WithoutASampleBlocksPassUnchanged)
{
    auto r = reverb();
    BenchRig rig(*r, rate, 2, 64);
    EXPECT_EQ(r->getTailLength(), 0);
    const Channels x = benchNoise(2, 256, 5);
    // Dry starts at 0.5, yet the output equals the input bit for bit: without an engine the block
    // skips the gains as well.
    EXPECT_EQ(rig.render(x, {}), x);
}

TEST_F(SampledReverbTest, RelativePathIsResolvedAgainstTheDocumentFolder)
{
    const juce::File sub = folder.getChildFile("irs");
    ASSERT_TRUE(sub.createDirectory());
    writeWav(sub, "hall.wav", {{1.0f, 0.5f}}, 48000);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(R"(<SampledReverb SampledReverbVersion="1" SamplePath="irs/hall.wav" PreDelay="0"/>)"),
              tinyxml2::XML_SUCCESS);
    auto r = reverb();
    BenchRig rig(*r, rate, 1, 64);
    XmlLoadContext load;
    load.baseFolder = Path(folder.getFullPathName().toRawUTF8());
    ASSERT_TRUE(r->readXml(*document.FirstChildElement(), load, 1));
    // Once resolved, the element holds the absolute path; the relative form is made again when the
    // document is written.
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), sub.getChildFile("hall.wav").getFullPathName().toStdString());
    ASSERT_NE(r->getSampleRef(), nullptr);
    EXPECT_GT(r->getTailLength(), 0);
    EXPECT_TRUE(r->findExtension() == nullptr || r->findExtension()->storedErrors.empty());

    // Written back relative to the document folder.
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("Root");
    out.InsertEndChild(root);
    XmlSaveContext save;
    save.storeRelative = true;
    save.relativeBase = Path(folder.getFullPathName().toRawUTF8());
    r->writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("SampledReverb");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("SampledReverbVersion"), "1");
    ASSERT_NE(node->Attribute("SamplePath"), nullptr);
    EXPECT_FALSE(Path(node->Attribute("SamplePath")).isAbsolute()) << node->Attribute("SamplePath");
}

TEST_F(SampledReverbTest, ReadingAMissingFileReportsItsPath)
{
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(R"(<SampledReverb SampledReverbVersion="1" SamplePath="nowhere/none.wav"/>)"),
              tinyxml2::XML_SUCCESS);
    auto r = reverb();
    XmlLoadContext load;
    load.baseFolder = Path(folder.getFullPathName().toRawUTF8());
    r->readXml(*document.FirstChildElement(), load, 1);
    ASSERT_NE(r->findExtension(), nullptr);
    ASSERT_EQ(r->findExtension()->storedErrors.size(), 1u);
    EXPECT_EQ(errorTitle(*r, 0), "Sample Not Found");
    // Only the end of the path and its closing quote are matched, so the check does not depend on
    // how the folder in front is written.
    EXPECT_NE(errorText(*r, 0).find("nowhere/none.wav'"), std::string::npos) << errorText(*r, 0);
    EXPECT_EQ(r->getSampleRef(), nullptr);
}

// The version field is the number handed to readXml, not the attribute in the element. The last
// case passes 0 while its element says 1, and there the element's own attribute decides.
struct VersionCase
{
    const char* label;
    const char* xml;
    int version;
    BenchValues expected;
};

TEST_F(SampledReverbTest, LegacyAttributesAndVersionDefaults)
{
    // Legacy gains are percentages, so 80 becomes 0.8 and 25 becomes 0.25, while the other legacy
    // values are taken as they are. A missing or unreadable wet gives 0, and a missing or
    // unreadable dry gives 1. Without a version attribute, UseWindowAtOriginalSize and
    // NormalizePower become 1 and 0 whatever the element says. With version 1 the old
    // SampledReverbDry is ignored, and Dry stays at 0.5.
    const VersionCase cases[] = {
        {"legacy dry, no wet", R"(<SampledReverb SampledReverbDry="80"/>)", -1,
         {{"Dry", 0.8}, {"Wet", 0}, {"UseWindowAtOriginalSize", 1}, {"NormalizePower", 0}}},
        {"legacy, nothing readable", R"(<SampledReverb SampledReverbDry="x" SampledReverbWet="y"/>)", -1,
         {{"Dry", 1}, {"Wet", 0}, {"Time", 1}}},
        {"legacy shapes", R"(<SampledReverb SampledReverbWet="25" SampledReverbTime="0.5" SampledReverbLFDamping="-0.5" SampledReverbHFDamping="0.75" SampledReverbPreDelay="20" SampledReverbWidth="0.3"/>)",
         -1, {{"Dry", 1}, {"Wet", 0.25}, {"Time", 0.5}, {"DampingLow", -0.5}, {"DampingHigh", 0.75}, {"PreDelay", 20}, {"Width", 0.3}}},
        {"no version attribute", R"(<SampledReverb NormalizePower="1" UseWindowAtOriginalSize="0" Dry="0.3"/>)", 0,
         {{"Dry", 0.3}, {"UseWindowAtOriginalSize", 1}, {"NormalizePower", 0}}},
        {"version 1 keeps its values", R"(<SampledReverb SampledReverbVersion="1" NormalizePower="1" UseWindowAtOriginalSize="0" SampledReverbDry="80"/>)",
         0, {{"Dry", 0.5}, {"UseWindowAtOriginalSize", 0}, {"NormalizePower", 1}}},
    };
    for (const VersionCase& k : cases)
    {
        SCOPED_TRACE(k.label);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(k.xml), tinyxml2::XML_SUCCESS);
        auto r = reverb();
        XmlLoadContext load;
        EXPECT_TRUE(r->readXml(*document.FirstChildElement(), load, k.version));
        for (const BenchValue& v : k.expected)
        {
            const std::optional<double> got = readValue(*r, v.name);
            ASSERT_TRUE(got.has_value()) << v.name;
            EXPECT_NEAR(*got, v.value, 1e-6) << v.name;
        }
    }
}

TEST_F(SampledReverbTest, LegacyAbsolutePathThatDoesNotExistBecomesAVolumePath)
{
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(R"(<SampledReverb SamplePath="/NoSuchDisk/IRs/room.wav"/>)"), tinyxml2::XML_SUCCESS);
    auto r = reverb();
    ASSERT_TRUE(r->readAttributes(*document.FirstChildElement(), -1));
    // When an absolute path does not exist, its first folder is taken as a volume name and the
    // leading slash turns into a dollar sign. The second half of the test shows that an existing
    // path is left alone.
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), "$NoSuchDisk/IRs/room.wav");

    const std::string real = writeWav(folder, "real.wav", {{1.0f}}, 48000);
    document.FirstChildElement()->SetAttribute("SamplePath", real.c_str());
    ASSERT_TRUE(r->readAttributes(*document.FirstChildElement(), -1));
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), real);
}

TEST_F(SampledReverbTest, RebuildRequestsFollowTheSetters)
{
    auto r = reverb();
    EXPECT_FALSE(r->isRebuildRequested());
    applyValues(*r, {{"Dry", 0.2}, {"Wet", 0.7}});
    EXPECT_FALSE(r->isRebuildRequested()) << "the gains need no rebuild";
    // UseThread asks for a rebuild only when its value changes, whereas the floats below ask each
    // time they are set.
    applyValues(*r, {{"UseThread", 1}});
    EXPECT_FALSE(r->isRebuildRequested()) << "UseThread set to the value it has";
    for (const char* name : {"Time", "DampingLow", "DampingHigh", "PreDelay", "Width"})
    {
        SCOPED_TRACE(name);
        // Each name must start without a request; otherwise the one raised by the name before it
        // would make this check pass by itself.
        r->prepareTree(rate, 64); // clears the request
        EXPECT_FALSE(r->isRebuildRequested());
        applyValues(*r, {{name, *readValue(*r, name)}});
        EXPECT_TRUE(r->isRebuildRequested()) << "a float set to the value it has still asks";
    }
    for (const BenchValue& v : BenchValues{{"UseThread", 0}, {"MinPartition", 8}, {"OptimizeLength", 0}, {"NormalizePower", 0}})
    {
        SCOPED_TRACE(v.name);
        r->prepareTree(rate, 64);
        applyValues(*r, {v});
        EXPECT_TRUE(r->isRebuildRequested());
    }
    const ParameterInfo<int>* minimum = r->getIntParameterInfo(SampledReverb::idOf(SampledReverb::MinPartition));
    ASSERT_NE(minimum, nullptr);
    // The parameter holds an exponent, and its text shows the size it stands for: 7 is shown as
    // 2^7 = 128.
    EXPECT_EQ(std::string(minimum->getDescription().valueToText(r.get(), 7).c_str()), "128");
}

struct WavNameCase
{
    const char* target;
    const char* written;
};

TEST_F(SampledReverbTest, SavedCopiesAreNamedAsWav)
{
    const std::vector<float> h = {0.5f, 0.25f, -0.125f, 0.0f, 0.75f};
    const std::string path = writeWav(folder, "source.wav", {h}, 44100);
    auto r = reverb();
    r->loadImpulse(String(path.c_str()));
    // A known audio extension is replaced, in upper or lower case alike. An unknown one is kept as
    // part of the name, so e.ir becomes e.ir.wav, and a name without any extension just gets the
    // new one.
    const WavNameCase cases[] = {{"a.aif", "a.wav"}, {"b.AIFF", "b.wav"}, {"c.wave", "c.wav"},
                                 {"d.snd", "d.wav"}, {"e.ir", "e.ir.wav"}, {"f", "f.wav"}};
    for (const WavNameCase& k : cases)
    {
        SCOPED_TRACE(k.target);
        Path target(folder.getChildFile(k.target).getFullPathName().toRawUTF8());
        // saveImpulse takes the path by reference and changes it to the name it really wrote, so
        // each case needs a fresh target, and the file is read back through the changed path.
        ASSERT_TRUE(r->saveImpulse(target));
        EXPECT_EQ(std::string(target.c_str()), folder.getChildFile(k.written).getFullPathName().toStdString());
        SampleFrames frames;
        ASSERT_TRUE(readSampleFrames(target, frames));
        ASSERT_EQ(frames.frames, h.size());
        // The copy keeps the rate and length of the source file; it holds the sample itself and
        // not a response resampled for the engine.
        EXPECT_EQ(frames.sampleRate, 44100.0f);
        for (std::size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(frames.interleaved[i], h[i], 1e-6f);
    }
    EXPECT_EQ(SampledReverb::wavPathFor(Path("x/y.Sd2")), Path("x/y.wav"));
    // A file stands where the folder should be: nothing can be written.
    Path nowhere(folder.getChildFile("source.wav/z.wav").getFullPathName().toRawUTF8());
    EXPECT_FALSE(r->saveImpulse(nowhere));
    auto empty = reverb();
    Path none(folder.getChildFile("none.wav").getFullPathName().toRawUTF8());
    // With no sample loaded the save must fail before it touches the disk, so no empty file may be
    // left behind.
    EXPECT_FALSE(empty->saveImpulse(none));
    EXPECT_FALSE(folder.getChildFile("none.wav").existsAsFile());
}

TEST_F(SampledReverbTest, SavingInPlaceReplacesTheFileWhole)
{
    const std::vector<float> h = decayingNoise(300, 3);
    const std::string path = writeWav(folder, "own.wav", {h}, 48000);
    auto r = reverb();
    r->loadImpulse(String(path.c_str()));
    ASSERT_NE(r->getSampleRef(), nullptr);
    // The edit lives in the sample editor until the save; the file on disk is still in its old
    // order at this point. Reversing makes the change easy to check, since frame i must then hold
    // the old frame 299 - i.
    ASSERT_TRUE(SampleEditor::instance().createCommand(r->getSampleRef(), SampleEditor::reverseCommand, 0, 300));
    ASSERT_TRUE(r->saveImpulseInPlace());
    SampleFrames frames;
    ASSERT_TRUE(readSampleFrames(Path(path.c_str()), frames));
    ASSERT_EQ(frames.frames, h.size());
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(frames.interleaved[i], h[h.size() - 1 - i], 1e-6f) << i;
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counted again with hidden files included, so a hidden temporary file left over from the
    // replacement would show up.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    // The editor is one shared instance, so the edit is taken back and does not outlive this test.
    SampleEditor::instance().undo(r->getSampleRef());
}

TEST_F(SampledReverbTest, CollectingWritesIntoTheTargetFolderAndNeverOverwrites)
{
    const std::string path = writeWav(folder, "copied.wav", {{0.5f, 0.25f}}, 48000);
    const juce::File target = folder.getChildFile("document");
    ASSERT_TRUE(target.createDirectory());
    auto r = reverb();
    r->loadImpulse(String(path.c_str()));
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addRoot(document);
    XmlSaveContext save = collectingInto(target);
    r->writeXml(*root, save);
    const juce::File copy = target.getChildFile("copied.wav");
    EXPECT_TRUE(copy.existsAsFile());
    // Collecting changes the element as well as the disk: after the write, its path and its sample
    // both point to the copy and no longer to the source.
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), copy.getFullPathName().toStdString());
    ASSERT_NE(r->getSampleRef(), nullptr);
    EXPECT_EQ(std::string(r->getSampleRef()->getPath().c_str()), copy.getFullPathName().toStdString());
    const char* stored = root->FirstChildElement("SampledReverb")->Attribute("SamplePath");
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(Path(stored).isAbsolute()) << stored;
    EXPECT_NE(std::string(stored).find("copied.wav"), std::string::npos) << stored;

    // Another element whose file has the same name: the file already there stays as it is.
    const juce::File other = folder.getChildFile("other");
    ASSERT_TRUE(other.createDirectory());
    // The second file has other samples and another length, so overwriting the first copy would
    // change the bytes compared below.
    const std::string second = writeWav(other, "copied.wav", {{-1.0f, 1.0f, -1.0f}}, 48000);
    const std::string before = fileText(copy);
    auto r2 = reverb();
    r2->loadImpulse(String(second.c_str()));
    r2->writeXml(*root, save);
    EXPECT_EQ(fileText(copy), before);
    // On a name clash the element keeps its own path and stores an error, so it goes on using the
    // file it had before.
    EXPECT_EQ(std::string(r2->getSamplePath().c_str()), second);
    ASSERT_NE(r2->findExtension(), nullptr);
    ASSERT_EQ(r2->findExtension()->storedErrors.size(), 1u);
    EXPECT_EQ(errorTitle(*r2, 0), "Resource Writing");
    EXPECT_EQ(errorText(*r2, 0), "Couldn't save the file '" + copy.getFullPathName().toStdString() + "'");
}

TEST_F(SampledReverbTest, AStateSaveWithoutAPromptAsksNothing)
{
    // The file is put under Path::tempFolder() so that the save sees it as a temporary sample,
    // which is what the second question below is about.
    const juce::File temporary =
        zeq::test::makeUniqueFolderIn(Path::tempFolder().c_str(), "zeq-sampledreverb-temp");
    ASSERT_TRUE(temporary.isDirectory());
    const zeq::test::RemovedAtScopeEnd removeLater{temporary};
    const std::string path = writeWav(temporary, "temp.wav", {decayingNoise(64, 1)}, 48000);
    auto r = reverb();
    r->loadImpulse(String(path.c_str()));
    ASSERT_NE(r->getSampleRef(), nullptr);
    ASSERT_TRUE(SampleEditor::instance().createCommand(r->getSampleRef(), SampleEditor::reverseCommand, 0, 64));
    ASSERT_TRUE(SampleEditor::instance().isModified(r->getSampleRef()));

    // Even with an editor's prompt installed for the process, a save that brings none asks nothing.
    ScriptedPrompt editorPrompt;
    ScopedSamplePrompt installed(editorPrompt);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addRoot(document);
    // This context carries no prompt, and that alone must keep the save quiet. The installed
    // prompt is there to record a question if the save fell back on it.
    XmlSaveContext state;
    r->writeXml(*root, state);
    EXPECT_TRUE(editorPrompt.questions.empty());
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), path);
    // The quiet save neither writes the edit nor drops it: the sample still counts as modified
    // afterwards.
    EXPECT_TRUE(SampleEditor::instance().isModified(r->getSampleRef()));

    // A save that brings the prompt asks about the edit; declined, it asks about the temporary file.
    ScriptedPrompt userPrompt;
    // The scripted answer is no, so the path and the edit stay as they are, and both questions can
    // be checked in order.
    userPrompt.ok = false;
    XmlSaveContext user;
    user.prompt = &userPrompt;
    r->writeXml(*root, user);
    ASSERT_EQ(userPrompt.questions.size(), 2u);
    EXPECT_EQ(userPrompt.questions[0], "Sample|The following sample has been changed:\n\n" + path +
                                           "\n\nDo you want to save modifications?\n");
    EXPECT_EQ(userPrompt.questions[1],
              "Sample|The following sample is a temporary one:\n\n" + path + "\n\nDo you want to save it?\n");
    EXPECT_TRUE(editorPrompt.questions.empty());
    SampleEditor::instance().undo(r->getSampleRef());
}

TEST_F(SampledReverbTest, TemporarySampleIsSavedWhereTheUserChooses)
{
    const juce::File temporary =
        zeq::test::makeUniqueFolderIn(Path::tempFolder().c_str(), "zeq-sampledreverb-temp");
    ASSERT_TRUE(temporary.isDirectory());
    const zeq::test::RemovedAtScopeEnd removeLater{temporary};
    const std::string path = writeWav(temporary, "temp.aif", {{0.5f, 0.5f}}, 48000);
    auto r = reverb();
    r->loadImpulse(String(path.c_str()));
    ASSERT_NE(r->getSampleRef(), nullptr);
    const juce::File kept = folder.getChildFile("kept");
    ASSERT_TRUE(kept.createDirectory());
    ScriptedPrompt prompt;
    // The first answer is a folder that does not exist, so writing there fails. That makes four
    // questions in all: the offer to save, the first choice of a folder, the error, and the second
    // choice, which succeeds.
    prompt.folders = {folder.getChildFile("missing").getFullPathName().toStdString(), kept.getFullPathName().toStdString()};
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = addRoot(document);
    XmlSaveContext save;
    save.prompt = &prompt;
    r->writeXml(*root, save);
    ASSERT_EQ(prompt.questions.size(), 4u);
    EXPECT_EQ(prompt.questions[1], "Browse the directory you want to save the sample in");
    EXPECT_EQ(prompt.questions[2], "Error|Could not write in directory");
    // The source was named temp.aif, but saved copies are WAV files, so the extension changes here
    // too.
    const juce::File written = kept.getChildFile("temp.wav");
    EXPECT_TRUE(written.existsAsFile());
    EXPECT_EQ(std::string(r->getSamplePath().c_str()), written.getFullPathName().toStdString());
    // This save does not ask for relative paths, so the document gets the absolute one.
    EXPECT_STREQ(root->FirstChildElement("SampledReverb")->Attribute("SamplePath"),
                 written.getFullPathName().toRawUTF8());
}

// ----- rendering ----------------------------------------------------------------------------------------

TEST_F(SampledReverbTest, PreDelayFramesAndTheTail)
{
    EXPECT_EQ(SampledReverb::preDelayFrames(48000.0f, 50.0f), 2400u);
    EXPECT_EQ(SampledReverb::preDelayFrames(44100.0f, 0.0f), 0u);
    // 44100 * 0.0333 is 1468.53, and the fraction is cut off, which gives 1468 frames. The
    // expected value repeats the float arithmetic so that rounding cannot make the two sides
    // differ.
    EXPECT_EQ(SampledReverb::preDelayFrames(44100.0f, 33.3f), static_cast<std::uint32_t>(44100.0f * (33.3f * 0.001f)));

    const std::string path = writeWav(folder, "two.wav", {decayingNoise(96000, 5), decayingNoise(96000, 6)}, 48000);
    auto r = reverb({{"OptimizeLength", 0}});
    BenchRig rig(*r, rate, 2, 512);
    r->loadImpulse(String(path.c_str()));
    // The tail is 96000 frames of response plus 2400 frames of pre-delay, which is 50 ms at 48
    // kHz, the value the element starts with. The engine keeps the pre-delay as a prefix of zeros
    // and counts it in its length.
    EXPECT_EQ(r->getTailLength(), 98400);
    ASSERT_NE(r->currentState().getEngine(), nullptr);
    EXPECT_EQ(r->currentState().getEngine()->getZeroPrefix(), 2400u);
    EXPECT_EQ(r->currentState().getEngine()->getIrLength(), 98400u);

    // At another engine rate the response is resampled first.
    rig.element.prepareTree(96000.0f, 512);
    EXPECT_EQ(r->getTailLength(), 192000 + 4800);
}

struct PartitionCase
{
    int block;
    bool automatic;
    int thread;
    int minimum;
    int maximum;
    int expected;
};

TEST_F(SampledReverbTest, ThreadPartitionRules)
{
    // The block is a number of frames; the other numbers are exponents of two. In the automatic
    // rows the thread value plays no part: blocks of 64 and 512 give 11, and 8192 and 65536 give
    // 12. The result is then held between minimum and maximum, which turns the 12 for 8192 into 11
    // when both limits are 11. In the other rows the thread value itself is limited, so 12 within
    // 6 to 11 gives 11, and 8 within 10 to 16 gives 10.
    const PartitionCase cases[] = {
        {512, true, 11, 7, 15, 11},   {8192, true, 11, 7, 15, 12},  {64, true, 8, 7, 15, 11},
        {65536, true, 8, 7, 15, 12},  {512, false, 8, 7, 15, 8},    {512, false, 9, 11, 11, 11},
        {8192, true, 11, 11, 11, 11}, {512, false, 12, 6, 11, 11},  {512, false, 8, 10, 16, 10},
    };
    for (const PartitionCase& k : cases)
        EXPECT_EQ(SampledReverb::threadExponent(k.block, k.automatic, k.thread, k.minimum, k.maximum), k.expected)
            << k.block << " " << k.automatic << " " << k.thread << " " << k.minimum << " " << k.maximum;

    // The engine gets them: a 2^7 head, audio-thread segments up to 2^11 for blocks of 512 and
    // the largest, 2^15, on a worker.
    const std::string path = writeWav(folder, "long.wav", {decayingNoise(100000, 8)}, 48000);
    auto r = reverb({{"OptimizeLength", 0}, {"PreDelay", 0}});
    BenchRig rig(*r, rate, 1, 512);
    r->loadImpulse(String(path.c_str()));
    ConvolutionEngine* engine = r->currentState().getEngine();
    ASSERT_NE(engine, nullptr);
    const auto expected = ConvolutionEngine::planSegments(engine->getIrLength(), 0, 128, 2048, 32768, true);
    EXPECT_EQ(engine->getPlan(), expected);
}

// The wet output against a direct convolution of the response as it is prepared.
struct WetCase
{
    const char* label;
    unsigned busChannels;
    unsigned responseChannels;
    BenchValues values;
};

TEST_F(SampledReverbTest, WetOutputIsTheConvolutionWithThePreparedResponse)
{
    const WetCase cases[] = {
        {"stereo response, stereo bus: crossfeed", 2, 2, {{"Width", 0.4}, {"Dry", 0.3}, {"Wet", 0.8}}},
        {"mono response on a stereo bus", 2, 1, {{"DampingHigh", 0.5}, {"Time", 0.6}}},
        {"unnormalised, damped, mono bus", 1, 2, {{"NormalizePower", 0}, {"DampingLow", -0.4}, {"PreDelay", 3}}},
        {"four channels, stereo response", 4, 2, {{"Width", -0.5}, {"UseThread", 0}}},
    };
    const std::size_t frames = 6000;
    for (const WetCase& k : cases)
    {
        SCOPED_TRACE(k.label);
        std::vector<std::vector<float>> source;
        for (unsigned c = 0; c < k.responseChannels; ++c)
            source.push_back(decayingNoise(3000, 40 + c));
        // Both channel counts go into the file name, so no case writes over the file of another.
        const std::string path = writeWav(folder, std::string("wet") + std::to_string(k.busChannels) +
                                                      std::to_string(k.responseChannels) + ".wav", source, 44100);
        BenchValues values = k.values;
        values.push_back({"MinPartition", 6});
        auto r = reverb(values);
        BenchRig rig(*r, rate, k.busChannels, 256);
        r->loadImpulse(String(path.c_str()));

        SampledReverbState& s = r->currentState();
        std::vector<const float*> sources;
        for (const auto& ch : source)
            sources.push_back(ch.data());
        // A mono response is passed twice, as left and as right, because the call below asks for
        // channels 0 and 1.
        if (sources.size() == 1)
            sources.push_back(sources.front());
        std::vector<std::vector<float>> prepared;
        // The settings are read back from the element and not from the case, so a setting that a
        // case leaves out has its default on both sides of the comparison. The response is
        // resampled from 44100 to 48000 here, as it is in the element.
        prepareImpulseResponse(static_cast<std::uint32_t>(sources.size()), 44100, 3000, sources.data(), prepared, 48000,
                               {0, 1}, s.time.load(), s.lowDamping.load(), s.highDamping.load(), s.preDelay.load(),
                               s.width.load(), *readValue(*r, "OptimizeLength") != 0,
                               *readValue(*r, "NormalizePower") != 0, false, false);
        ASSERT_EQ(static_cast<std::int32_t>(prepared[0].size()), r->getTailLength());

        const Channels x = benchNoise(k.busChannels, frames, 17);
        // Blocks of 100 and 31 frames do not line up with a first partition of 2^6 = 64, so
        // partitions end in the middle of blocks. No block is larger than the 256 frames the rig
        // was prepared for.
        const unsigned pattern[] = {256, 100, 31, 256};
        const Channels y = rig.render(x, pattern);
        const double dry = s.dry.load();
        // An unnormalised response plays at a tenth of the wet gain, and the expected signal must
        // include that factor.
        const double wet = s.wet.load() * (*readValue(*r, "NormalizePower") != 0 ? 1.0 : 0.1);
        for (unsigned c = 0; c < k.busChannels; ++c)
        {
            std::vector<float> in = x[c];
            // On a stereo bus each input to the convolution gets a quarter of the other channel: 1
            // on the left and 0 on the right feed the engine 1 and 0.25. The mono and four-channel
            // cases have no such share.
            if (k.busChannels == 2)
                for (std::size_t i = 0; i < frames; ++i)
                    in[i] = x[c][i] + 0.25f * x[1 - c][i];
            // When the bus has more channels than there are responses, the responses repeat: with
            // four channels and two responses, channel 2 uses response 0 and channel 3 uses
            // response 1.
            const std::vector<double> conv = directConvolution(in, prepared[c % prepared.size()], frames);
            std::vector<double> expected(frames);
            for (std::size_t i = 0; i < frames; ++i)
                expected[i] = dry * x[c][i] + wet * conv[i];
            const double error = relativeError(y[c], expected);
            EXPECT_LT(error, 1e-5) << "channel " << c;
        }
        EXPECT_EQ(rig.allocationFailures, 0);
        EXPECT_EQ(rig.arenaFailures, 0);
    }
}

// A voice's clone builds no engine: it runs a copy of the shared state's engine in its arena, and
// sounds as the element does on its own, not dry.
TEST_F(SampledReverbTest, AVoiceRunsACopyOfTheSharedEngineAndSoundsAsTheElementAlone)
{
    for (unsigned channels : {1u, 2u})
    {
        SCOPED_TRACE(channels);
        const std::vector<std::vector<float>> source{decayingNoise(3000, 40), decayingNoise(3000, 41)};
        const std::string path = writeWav(folder, "voice" + std::to_string(channels) + ".wav", source, 44100);
        auto r = reverb({{"MinPartition", 6}, {"Dry", 0.3}, {"Wet", 0.8}, {"UseThread", 0}});
        BenchRig rig(*r, rate, channels, 256);
        r->loadImpulse(String(path.c_str()));
        ASSERT_NE(r->currentState().getEngine(), nullptr);
        const Channels x = benchNoise(channels, 6000, 17);
        const unsigned pattern[] = {256, 100, 31, 256};

        ScratchArena arena(1 << 24);
        auto* voice = static_cast<SampledReverbState*>(r->createState(arena));
        ASSERT_NE(voice, nullptr);
        // The clone has no engine of its own. What it renders with is the copy behind getVoice,
        // placed in the arena.
        EXPECT_EQ(voice->getEngine(), nullptr);
        EXPECT_NE(voice->getVoice(), nullptr);
        rig.useState(voice);
        const Channels heard = rig.render(x, pattern);
        rig.useState(nullptr);
        // Both runs must start without history, or what the state still holds from before would
        // show up as a difference at the start.
        r->currentState().reset();
        const Channels alone = rig.render(x, pattern);
        // The state lives in the arena, so it is ended with destroyInArena and not with delete,
        // while the arena still exists and after the rig has stopped using it.
        ElementState::destroyInArena(voice);

        for (unsigned c = 0; c < channels; ++c)
        {
            double fromDry = 0.0;
            for (std::size_t i = 0; i < x[c].size(); ++i)
            {
                ASSERT_NEAR(heard[c][i], alone[c][i], 1e-6f) << "channel " << c << ", sample " << i;
                fromDry = std::max(fromDry, static_cast<double>(std::fabs(heard[c][i] - x[c][i])));
            }
            // The two runs would also agree if both passed their input through, so a clear
            // distance from the input is required as well.
            EXPECT_GT(fromDry, 0.01) << "channel " << c << ": the voice is not its dry input";
        }
        EXPECT_EQ(rig.allocationFailures, 0);
    }
}

// Two stereo files read as one sample of four channels: true stereo, four responses, no crossfeed.
TEST_F(SampledReverbTest, TwoStereoFilesGiveTrueStereoWithoutCrossfeed)
{
    std::vector<std::vector<float>> source;
    for (unsigned c = 0; c < 4; ++c)
        source.push_back(decayingNoise(1500, 60 + c));
    writeWav(folder, "ts.L.wav", {source[0], source[1]}, 48000);
    writeWav(folder, "ts.R.wav", {source[2], source[3]}, 48000);
    // The last part of the path names two files in the same folder, each after an asterisk, and
    // they load as one sample with the channels of both.
    const std::string path = folder.getFullPathName().toStdString() + "/*ts.L.wav*ts.R.wav";
    auto r = reverb({{"PreDelay", 0}, {"Width", 0.7}, {"Dry", 0.2}});
    BenchRig rig(*r, rate, 2, 128);
    r->loadImpulse(String(path.c_str()));
    ASSERT_NE(r->getSampleRef(), nullptr);
    EXPECT_TRUE(r->isTrueStereo());
    ConvolutionEngine* engine = r->currentState().getEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->isMatrix());
    EXPECT_EQ(r->currentState().impulseChannels.size(), 4u);

    const float* sources[] = {source[0].data(), source[1].data(), source[2].data(), source[3].data()};
    std::vector<std::vector<float>> prepared;
    prepareImpulseResponse(4, 48000, 1500, sources, prepared, 48000, {0, 1}, 1.0f, 0.0f, 0.0f, 0.0f, 0.7f, true, true,
                           false, true);
    const Channels x = benchNoise(2, 2048, 8);
    const Channels y = rig.render(x, {});
    for (unsigned c = 0; c < 2; ++c)
    {
        // Each output channel carries its own input convolved with the response the engine gives it.
        const std::vector<double> conv = directConvolution(x[c], prepared[c], 2048);
        std::vector<double> expected(2048);
        // Wet is not set, so its starting value of 0.5 applies next to the Dry of 0.2. A quarter
        // of the other channel mixed in, as in plain stereo, would break the comparison.
        for (std::size_t i = 0; i < 2048; ++i)
            expected[i] = 0.2 * x[c][i] + 0.5 * conv[i];
        EXPECT_LT(relativeError(y[c], expected), 1e-5) << "channel " << c;
    }
}

TEST_F(SampledReverbTest, MonoResponseWithoutWidthConvolvesBothChannelsAlike)
{
    const std::string path = writeWav(folder, "mono.wav", {decayingNoise(500, 2)}, 48000);
    auto r = reverb({{"Dry", 0}, {"PreDelay", 0}});
    BenchRig rig(*r, rate, 2, 128);
    r->loadImpulse(String(path.c_str()));
    const Channels y = rig.render(benchImpulse(2, 1024), {});
    // Both inputs are the same impulse, so the crossfed work inputs are alike too.
    EXPECT_EQ(y[0], y[1]);
    float peak = 0.0f;
    ASSERT_TRUE(allFinite(y, peak));
    // Two silent channels would be equal too, so some output has to be there.
    EXPECT_GT(peak, 0.0f);
}

TEST_F(SampledReverbTest, ChangingWidthInSilenceStartsOneRebuildAndTheNextSoundUsesIt)
{
    const std::string path = writeWav(folder, "st.wav", {decayingNoise(2000, 3), decayingNoise(2000, 4)}, 48000);
    auto r = reverb({{"Dry", 0}, {"PreDelay", 0}});
    BenchRig rig(*r, rate, 2, 128);
    r->loadImpulse(String(path.c_str()));
    // 128 * 40 = 5120 frames outlast the 2000 frames of the response, so the element has nothing
    // left to sound and goes into silent mode.
    rig.render(benchSilence(2, 128 * 40), {}, true); // past the tail: silent processing
    ASSERT_TRUE(r->isSilentMode());
    applyValues(*r, {{"Width", 0.9}});
    ASSERT_TRUE(r->isRebuildRequested());
    const unsigned before = r->backgroundRebuildCount();
    // A silent block must take up the request as well. If it did not, a change made during a pause
    // would start its rebuild only when sound returns, and the first blocks would pass
    // unprocessed.
    rig.renderBlock(128, true);
    EXPECT_FALSE(r->isRebuildRequested());
    while (r->isRebuildPending())
    {
        rig.renderBlock(128, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(r->backgroundRebuildCount(), before + 1);

    // The first block with sound is convolved with the new response.
    std::vector<std::vector<float>> prepared;
    const std::vector<float> l = decayingNoise(2000, 3), rr = decayingNoise(2000, 4);
    const float* sources[] = {l.data(), rr.data()};
    prepareImpulseResponse(2, 48000, 2000, sources, prepared, 48000, {0, 1}, 1.0f, 0.0f, 0.0f, 0.0f, 0.9f, true, true,
                           false, false);
    Channels x = benchImpulse(2, 128);
    // With an impulse on the left only, the left output is its response times the Wet of 0.5. The
    // right output comes only from the quarter share, hence 0.5 * 0.25 = 0.125 times its own
    // response.
    x[1][0] = 0.0f;
    const Channels y = rig.render(x, {});
    for (std::size_t i = 0; i < 128; ++i)
    {
        EXPECT_NEAR(y[0][i], 0.5f * prepared[0][i], 1e-5f) << i;
        EXPECT_NEAR(y[1][i], 0.5f * 0.25f * prepared[1][i], 1e-5f) << i;
    }
}

TEST_F(SampledReverbTest, WhileTheRebuildRunsBlocksPassUnchanged)
{
    // The response is long so that its rebuild outlasts at least one block; a short one could be
    // finished before the checks below.
    const std::string path = writeWav(folder, "slow.wav", {decayingNoise(200000, 9), decayingNoise(200000, 10)}, 48000);
    auto r = reverb({{"OptimizeLength", 0}});
    BenchRig rig(*r, rate, 2, 256);
    r->loadImpulse(String(path.c_str()));
    const Channels x = benchNoise(2, 256, 9);
    // This first shows that the loaded response changes the input, so an unchanged block later on
    // can only mean that the convolution was skipped.
    EXPECT_NE(rig.render(x, {}), x);
    applyValues(*r, {{"Time", 0.5}});
    // The block that starts the rebuild and every block while it runs come out as they went in.
    EXPECT_EQ(rig.render(x, {}), x);
    EXPECT_TRUE(r->isRebuildPending());
    // Blocks pass until the new engine is in place; the first block that does not pass comes
    // only once the rebuild has finished.
    int passed = 0;
    for (;;)
    {
        if (rig.render(x, {}) != x)
        {
            // The thread counts its job before it stops running: read after the block.
            EXPECT_EQ(r->backgroundRebuildCount(), 1u) << "a block was changed before the rebuild had finished";
            break;
        }
        ++passed;
    }
    EXPECT_FALSE(r->isRebuildPending());
    // A Time of 0.5 halves the 200000 frames to 100000, and the starting pre-delay of 50 ms adds
    // 2400.
    EXPECT_EQ(r->getTailLength(), 100000 + 2400);
    std::printf("%d blocks passed while the rebuild ran\n", passed);
}

TEST_F(SampledReverbTest, RenderingStartsNoThreadAndAllocatesNothing)
{
    const std::string path = writeWav(folder, "alloc.wav", {decayingNoise(4000, 4)}, 48000);
    auto r = reverb();
    BenchRig rig(*r, rate, 2, 128);
    r->loadImpulse(String(path.c_str()));
    // Counted after preparing and loading, so threads started by those steps are already included,
    // and one started by a block would show as a difference.
    const std::size_t before = threadCount();
    for (int round = 0; round < 3; ++round)
    {
        // The widths are 0, 0.1 and 0.2. The first one asks for a rebuild even if it changes
        // nothing, because setting a float is enough, so three rounds give three rebuilds.
        applyValues(*r, {{"Width", 0.1 * round}});
        long allocations = 0;
        {
            // A count left by an earlier test of the program is not this block's (the rig clears
            // the count as it renders).
            AllocationCounter::clear();
            AllocationCounter::Scope scope;
            const long start = AllocationCounter::count();
            rig.renderBlock(128, false);
            allocations = AllocationCounter::count() - start;
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(threadCount(), before);
        // Each rebuild must finish before the next round sets a new width, or two requests could
        // end in a single rebuild and the count of three below would not hold.
        renderUntilRebuilt(*r, rig, 128);
    }
    EXPECT_EQ(r->backgroundRebuildCount(), 3u);
    EXPECT_EQ(rig.allocationFailures, 0);
}

// ----- threads (run under ThreadSanitizer too) ----------------------------------------------------------

// The response is a unit impulse followed by silence (kept long, so the engine has a worker
// segment): every convolved block is then its input times one gain per block, whatever the
// width, time or sample in use, and a block that passes is its input bit for bit.
TEST_F(SampledReverbTest, StressRenderWhileOthersChangeEditAndLoad)
{
    const std::string good = writeWav(folder, "delta.wav", {unitImpulse(40000)}, 48000);
    const std::string other = writeWav(folder, "delta2.wav", {unitImpulse(20000)}, 48000);
    const std::string missing = folder.getChildFile("missing.wav").getFullPathName().toStdString();
    auto r = reverb({{"OptimizeLength", 0}, {"PreDelay", 0}, {"Dry", 0.25}, {"MaxPartition", 13}});
    BenchRig rig(*r, rate, 1, 128);
    r->loadImpulse(String(good.c_str()));
    ASSERT_GT(r->getTailLength(), 0);

    std::atomic<bool> stop{false};
    // The threads only count what they see; the checks on the counters come after both threads
    // have been joined.
    std::atomic<long> blocks{0}, passed{0}, convolved{0}, wrong{0};
    std::thread render(
        [&]
        {
            const Channels x = benchNoise(1, 128, 3);
            while (!stop.load())
            {
                const Channels y = rig.render(x, {});
                if (y == x)
                    passed.fetch_add(1);
                else
                {
                    // The gain of the block is taken from its first sample and must then fit all
                    // 128 samples. An infinite or NaN gain makes the block count as wrong, and so
                    // does a block that mixes two gains.
                    const double gain = static_cast<double>(y[0][0]) / x[0][0];
                    bool proportional = std::isfinite(gain);
                    for (std::size_t i = 0; i < 128 && proportional; ++i)
                        proportional = std::fabs(y[0][i] - gain * x[0][i]) <= 1e-5 * (1.0 + std::fabs(gain));
                    (proportional ? convolved : wrong).fetch_add(1);
                }
                blocks.fetch_add(1);
            }
        });
    std::thread setters(
        [&]
        {
            for (int k = 0; !stop.load(); ++k)
            {
                // Width runs from -0.4 to 0.4 and Time from 0.2 to 0.9. Their cycles of 9 and 8
                // steps differ, so the pairs keep changing.
                applyValues(*r, {{"Width", 0.1 * (k % 9) - 0.4}, {"Time", 0.2 + 0.1 * (k % 8)}});
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    // The loads begin only after a first block has been rendered, so they really overlap with
    // rendering.
    while (blocks.load() == 0)
        std::this_thread::yield();
    // Loads and edits come from one thread, as from the editor.
    for (int round = 0; round < 16; ++round)
    {
        if (SampleRef* held = r->getSampleRef())
        {
            // Silence over silence: a real edit that leaves the response as it is.
            SampleEditor::instance().createCommand(held, SampleEditor::silenceCommand, 100, 200);
            SampleEditor::instance().undo(held);
        }
        r->loadImpulse(String(missing.c_str()));
        EXPECT_NE(r->getSampleRef(), nullptr) << "a missing file keeps the sample";
        // Even rounds load the shorter file and odd rounds the longer one, each right after a
        // failed load, so the sample changes in every round.
        r->loadImpulse(String((round % 2 == 0 ? other : good).c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Both loops end only when they read this flag, so it must be set before the joins.
    stop = true;
    setters.join();
    render.join();
    // The rig may be used here only because the render thread has ended. The last setter may have
    // left a request open, and it is finished first so that the final block is not one that passes
    // unchanged.
    renderUntilRebuilt(*r, rig, 128);

    EXPECT_EQ(wrong.load(), 0);
    ASSERT_NE(r->getSampleRef(), nullptr);
    EXPECT_GT(r->getTailLength(), 0);
    const Channels x = benchNoise(1, 128, 4);
    EXPECT_NE(rig.render(x, {}), x) << "the working impulse is still there";
    std::printf("%ld blocks: %ld passed, %ld convolved; %u background rebuilds\n", blocks.load(), passed.load(),
                convolved.load(), r->backgroundRebuildCount());
}

TEST_F(SampledReverbTest, TeardownWhileARebuildRunsJoinsCleanly)
{
    const std::string path = writeWav(folder, "big.wav", {decayingNoise(150000, 1), decayingNoise(150000, 2)}, 48000);
    const std::size_t before = threadCount();
    {
        auto r = reverb();
        {
            BenchRig rig(*r, rate, 2, 256);
            r->loadImpulse(String(path.c_str()));
            applyValues(*r, {{"DampingHigh", 0.5}});
            rig.renderBlock(256, false);
            EXPECT_TRUE(r->isRebuildPending()) << "started by the block and not finished before it returns";
        }
        // The element is destroyed while its rebuild may still be running, after the rig has gone.
        // Its destruction must wait for the thread, and the thread count below shows whether one
        // was left over.
        r.reset();
    }
    EXPECT_EQ(threadCount(), before);
}

TEST(SampledReverbUpdateThread, RunsOncePerStartAndIgnoresStartsWhileRunning)
{
    std::atomic<int> runs{0};
    // The job spins until this is set, which holds the thread in its running state for as long as
    // the test needs it.
    std::atomic<bool> release{false};
    SampledReverbIIUpdateThread thread(
        [&]
        {
            runs.fetch_add(1);
            while (!release.load())
                std::this_thread::yield();
        });
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.start());
    // start() already makes isRunning() true when it returns, even if the job has not begun on the
    // new thread yet.
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.start()) << "already running";
    release = true;
    thread.waitUntilIdle();
    EXPECT_EQ(runs.load(), 1);
    // The refused start is not counted and is not kept for later: one job has run, and the thread
    // is idle again.
    EXPECT_EQ(thread.jobCount(), 1u);
    // release is still true, so this second job ends at once, and the same thread object shows
    // that it can be used again.
    EXPECT_TRUE(thread.start());
    thread.waitUntilIdle();
    EXPECT_EQ(runs.load(), 2);
}

} // namespace
