// What only Savrin's built bundle keeps in a host: the texture and speaker files its state names,
// handed over through the host and kept when a chunk is refused.

#include "TapeVst3Rig.h"

#include "products/Savrin/SavrinRecord.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace
{

class SavrinBundle : public ::testing::Test
{
protected:
    // A function that returns a value cannot use ASSERT, so a failed load is only recorded here.
    // Callers must check the pointer before using it.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto plugin = tapevst3::load({zeq::savrinRecord.name, ZEQ_SAVRIN_VST3, 0}, 44100.0, 512);
        EXPECT_NE(plugin, nullptr);
        return plugin;
    }

    // VST3 passes parameter changes to the processor along with a process call, so one short block
    // is run after Mix is set and before the state is read.
    static void process(juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)));
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
    }

    // For states that should change nothing there is no condition to wait for. Pumping before and
    // after a pause gives a late change the chance to show.
    static void settle()
    {
        tapevst3::pump();
        juce::Thread::sleep(50);
        tapevst3::pump();
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

// Three instances form a chain: a supplies the default state, b receives an edited copy of it, and
// c receives b's state and then the refused chunks.
TEST_F(SavrinBundle, StateRoundTripsWithItsFilesAndRefusalsKeepIt)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const juce::String saved = tapevst3::savedXml(*a);
    EXPECT_TRUE(saved.contains("SamplePath=\"$Resource/resource/noise/Machines/Tape 1.wav\"")) << saved;
    EXPECT_TRUE(saved.contains("SpeakerPath=\"$Resource/resource/fir/Speakers/Speaker M.wav\""));

    // Another texture and speaker, and a Mix, restored through the host into a second instance.
    const juce::String changed = saved.replace("noise/Machines/Tape 1.wav", "noise/Creative/Paper.wav")
                                     .replace("fir/Speakers/Speaker M.wav", "fir/Microphones/Old Mic.wav");
    const auto chunkOfText = [](const juce::String& text)
    {
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    auto b = load();
    ASSERT_NE(b, nullptr);
    const juce::MemoryBlock state = tapevst3::withChunk(tapevst3::stateOf(*b), chunkOfText(changed));
    ASSERT_GT(state.getSize(), 0u);
    b->setStateInformation(state.getData(), int(state.getSize()));
    // The restored state need not show at once, so the saved text is polled until the new texture
    // appears.
    ASSERT_TRUE(
        tapevst3::waitFor([&] { return tapevst3::savedXml(*b).contains("noise/Creative/Paper.wav"); }))
        << tapevst3::savedXml(*b);
    EXPECT_TRUE(tapevst3::savedXml(*b).contains("fir/Microphones/Old Mic.wav"));
    auto* mixB = tapevst3::findParameter(*b, {"Mix"});
    ASSERT_NE(mixB, nullptr);
    mixB->setValueNotifyingHost(0.35f);
    process(*b);
    const juce::MemoryBlock good = tapevst3::stateOf(*b);

    auto c = load();
    ASSERT_NE(c, nullptr);
    c->setStateInformation(good.getData(), int(good.getSize()));
    // The complete host state must match byte for byte, not just the two file names.
    ASSERT_TRUE(tapevst3::waitFor([&] { return tapevst3::stateOf(*c) == good; }));
    const juce::String goodXml = tapevst3::savedXml(*c);
    ASSERT_TRUE(goodXml.contains("noise/Creative/Paper.wav"));
    EXPECT_NEAR(tapevst3::findParameter(*c, {"Mix"})->getValue(), mixB->getValue(), 1e-4);

    // Another version, a corrupt chunk and a root that is not an engine restore nothing.
    const juce::MemoryBlock chunk = tapevst3::chunkOf(good);
    // Both start as copies of the accepted chunk, so each is refused only for the bytes changed
    // below.
    juce::MemoryBlock otherChunk(chunk), corruptChunk(chunk);
    static_cast<std::uint8_t*>(otherChunk.getData())[4] = 2;
    // Leaves the first 16 bytes as they are and alters every second byte after them. XOR with a
    // non-zero value changes each byte it touches.
    for (std::size_t i = 16; i < corruptChunk.getSize(); i += 2)
        static_cast<std::uint8_t*>(corruptChunk.getData())[i] ^= 0xA5;
    // Readable XML with no Engine element around the processor. If it were accepted, its Mix of
    // 0.9 would show in the saved text.
    juce::MemoryBlock notEngine = chunkOfText("<ZEQ4><Savrin Name=\"Savrin\" Mix=\"0.9\"/></ZEQ4>");
    for (const juce::MemoryBlock* bad : {&otherChunk, &corruptChunk, &notEngine})
    {
        // The bad chunk travels inside an otherwise good host state, so the refusal is about the
        // chunk and not its wrapping.
        const juce::MemoryBlock hostState = tapevst3::withChunk(good, *bad);
        c->setStateInformation(hostState.getData(), int(hostState.getSize()));
        settle();
        // Compared with the same text on every pass, so a trace left by one refused chunk also
        // fails the passes after it.
        EXPECT_EQ(tapevst3::savedXml(*c), goodXml);
    }
}

} // namespace
