/*
 * Drives the plugin class directly and checks what saved sessions rely on: parameter order and
 * names, product identifiers, the state text and the sound files it names. The state tests take
 * text from stateText, edit it where needed, pass it to setStateInformation and read the outcome
 * from the processor. They ask findProcessor for that processor after the restore and do not keep
 * a pointer from before it. At the end SavrinPluginParts hands the product to two shared typed
 * suites.
 */
#include "products/Savrin/SavrinProduct.h"

#include "TapePluginSuite.h"
#include "TapeSoundSuite.h"

#include "SavrinExportedNames.h"
#include "engine/savrin/SavrinProcessor.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

using SavrinPluginFixture = TapePluginFixture;
using tapeplugin::stateText;

namespace
{
// Searching goes on behind the inserted text, so a replacement that contains the searched text
// does not loop: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty, and
// without a match the text stays as it was, with no sign to the caller.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

TEST_F(SavrinPluginFixture, ExportsFortyParametersInOrderUnderTheirDisplayNames)
{
    zeq::SavrinPlugin p;
    // The counts are asserted first because the loop below indexes both lists up to 39.
    ASSERT_EQ(p.getNumExportedParameters(), 40);
    ASSERT_EQ(p.getParameters().size(), 40);
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ(std::string(zeq::tapeExportName(zeq::savrinProduct, std::size_t(i))),
                  savrintest::exportedNames[i].parameter)
            << i;
        EXPECT_EQ(p.getParameters()[i]->getName(100), juce::String(savrintest::exportedNames[i].shown)) << i;
        // The texture's path is kept in the state but is not a parameter the host can see or
        // automate.
        EXPECT_NE(p.getExportedParameter(i)->getTarget().name.toStdString(), "SamplePath");
    }
    const auto& d = zeq::savrinDefinition();
    EXPECT_EQ(std::string(d.getBundleId()), "audio.zeq.Savrin");
    EXPECT_EQ(std::string(d.getBundleIdPrefix()), "audio.zeq");
    // Four characters packed with the first in the highest byte, giving 0x5A715376. Hosts identify
    // a plugin by codes like this one, so a changed value would no longer match existing sessions.
    EXPECT_EQ(d.getPluginCode(), ('Z' << 24) | ('q' << 16) | ('S' << 8) | 'v');
    EXPECT_EQ(d.getEditorWidth(), 1130);
    EXPECT_EQ(d.getEditorHeight(), 656);
}

TEST_F(SavrinPluginFixture, AFreshInstanceHasItsDefaultFilesAndNoUnsavedChange)
{
    // Two instances live side by side, so each must have its own defaults while the other exists.
    zeq::SavrinPlugin a, b;
    for (zeq::SavrinPlugin* p : {&a, &b})
    {
        zeq::SavrinProcessor* s = p->findProcessor();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getSamplePath().toStdString(), zeq::savrinDefaultTexture);
        EXPECT_EQ(s->getSpeakerPath().toStdString(), zeq::savrinDefaultSpeaker);
        ASSERT_NE(s->getTexture(), nullptr);
        EXPECT_EQ(s->getTexture()->info.channels, 2u);
        // Loading the default files during construction must not count as an edit.
        EXPECT_FALSE(p->engine->isModified());
        EXPECT_FALSE(s->isModified());
        p->setRateAndBufferSizeDetails(48000.0, 256);
        p->prepareToPlay(48000.0, 256);
        // Asked only after prepareToPlay has given the instance its rate and block size.
        EXPECT_TRUE(s->hasSpeakerResponse());
    }
    EXPECT_TRUE(zeq::ElementRegistry::instance().contains(zeq::String("Savrin")));
}

TEST_F(SavrinPluginFixture, ARestoredStateKeepsItsOwnTextureAndSpeaker)
{
    zeq::SavrinPlugin a;
    a.findProcessor()->loadTexture(zeq::String("$Resource/resource/noise/Classic/Pink.wav"));
    a.findProcessor()->loadSpeaker(zeq::String("$Resource/resource/fir/Devices/Radio.wav"));
    // Addressed by position: index 25 is Mix in exportedNames, so a reordered table would make
    // this set another parameter.
    a.getParameters()[25]->setValue(0.4f); // Mix
    const std::string text = stateText(a);
    EXPECT_NE(text.find("SamplePath=\"$Resource/resource/noise/Classic/Pink.wav\""), std::string::npos);

    zeq::SavrinPlugin b;
    // Prepared before the restore, so the state arrives at an instance that is already set up to
    // play.
    b.setRateAndBufferSizeDetails(44100.0, 256);
    b.prepareToPlay(44100.0, 256);
    b.setStateInformation(text.data(), int(text.size()));
    zeq::SavrinProcessor* s = b.findProcessor();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getSamplePath().toStdString(), "$Resource/resource/noise/Classic/Pink.wav");
    EXPECT_EQ(s->getSpeakerPath().toStdString(), "$Resource/resource/fir/Devices/Radio.wav");
    EXPECT_NE(s->getTexture(), nullptr);
    // The value has been through text, hence a tolerance and not an exact match.
    EXPECT_NEAR(b.getParameters()[25]->getValue(), 0.4f, 1e-4f);
    // A restored state is the new starting point, not an unsaved change.
    EXPECT_FALSE(s->isModified());
    EXPECT_FALSE(b.engine->isModified());
    // Saving again gives the same text to the last character, so repeated saving and loading does
    // not drift.
    EXPECT_EQ(stateText(b), text);
}

// A state read from a file (the standalone program's state files) finds its relative paths beside
// that file; the file is named for one restore only.
TEST_F(SavrinPluginFixture, RelativePathsOfAStateFileAreFoundBesideIt)
{
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-savrin-state");
    const juce::File texture = folder.getChildFile("mine").getChildFile("hiss.wav");
    ASSERT_TRUE(texture.getParentDirectory().createDirectory());
    {
        juce::AudioBuffer<float> noise(1, 4410);
        // A fixed seed gives the same noise on every run.
        juce::Random random(7);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(0, i, 0.1f * (random.nextFloat() - 0.5f));
        juce::WavAudioFormat wav;
        // The writer takes over the output stream. It is destroyed at the end of this block, which
        // completes the file before a plugin reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(texture), 44100.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(noise, 0, noise.getNumSamples()));
    }

    zeq::SavrinPlugin a;
    a.findProcessor()->loadTexture(zeq::String("$Resource/resource/noise/Classic/Pink.wav"));
    std::string text = stateText(a);
    replaceAll(text, "SamplePath=\"$Resource/resource/noise/Classic/Pink.wav\"",
               "SamplePath=\"mine/hiss.wav\"");
    // replaceAll is silent when nothing matches, so this proves that the text now holds the
    // relative path.
    ASSERT_NE(text.find("SamplePath=\"mine/hiss.wav\""), std::string::npos);

    zeq::SavrinPlugin b;
    // The state file itself is never written; its path serves only to tell which folder
    // "mine/hiss.wav" is relative to.
    b.setNextStateFile(zeq::String::fromJuce(folder.getChildFile("session.state").getFullPathName()));
    b.setStateInformation(text.data(), int(text.size()));
    ASSERT_NE(b.findProcessor(), nullptr);
    // The processor holds the full path after the restore, not the relative one from the text.
    EXPECT_EQ(b.findProcessor()->getSamplePath().toStdString(), texture.getFullPathName().toStdString());
    EXPECT_NE(b.findProcessor()->getTexture(), nullptr);

    // The next restore names no file: the relative path is looked for elsewhere and not found.
    b.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(b.findProcessor()->getTexture(), nullptr);
    folder.deleteRecursively();
}

TEST_F(SavrinPluginFixture, ForeignOrBrokenStatesAreHarmless)
{
    zeq::SavrinPlugin p;
    p.setRateAndBufferSizeDetails(44100.0, 256);
    p.prepareToPlay(44100.0, 256);
    const std::string before = stateText(p);
    // Differs from a valid state only in the name of the texture file.
    std::string missing = before;
    replaceAll(missing, "noise/Machines/Tape 1.wav", "noise/Machines/Not There.wav");
    // Well-formed and with the expected root, but its engine holds another product's processor.
    const std::string foreign =
        "<ZEQ4><Engine Name=\"Engine\"><Wendrel Name=\"Wendrel\" Mix=\"0.2\"/></Engine></ZEQ4>";
    // The state with the missing file has to come last, because the checks after the loop look at
    // what it left behind.
    for (const std::string& text : {std::string("garbage \x01\x02"), foreign, missing})
    {
        p.setStateInformation(text.data(), int(text.size()));
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        // One non-zero sample, so each block processes more than silence. The outputs must be
        // finite, and no particular sound is expected.
        buffer.setSample(0, 10, 0.5f);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
    // The last one restored a processor whose texture file is gone: no texture, the path kept.
    zeq::SavrinProcessor* s = p.findProcessor();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTexture(), nullptr);
    EXPECT_EQ(s->getSamplePath().toStdString(), "$Resource/resource/noise/Machines/Not There.wav");
}

namespace
{

// The product's description for the shared suites, which read it through static members only.
struct SavrinPluginParts
{
    using Plugin = zeq::SavrinPlugin;
    static const zeq::TapeProduct& product() { return zeq::savrinProduct; }
    static constexpr bool lowLatencyWaitsForABlock = true;
};

} // namespace

// Both suites take the same parts type. The prefix can be the same because the suite names differ.
INSTANTIATE_TYPED_TEST_SUITE_P(Savrin, TapePluginParts, SavrinPluginParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Savrin, TapeProductSound, SavrinPluginParts);
