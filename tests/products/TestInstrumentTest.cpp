// The standalone program's instrument: a standalone instance plays a band-limited saw at the
// note's pitch into its effect and falls silent after the note-off; a plug-in instance holds the
// effect alone.

#include "products/Wendrel/WendrelProduct.h"

#include "engine/envelopes/DAHDSR.h"
#include "engine/processing/Engine.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Program.h"
#include "engine/wendrel/WendrelProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Keeps JUCE's message manager alive for the whole test body, so plug-ins made there are destroyed
// before it.
class TestInstrumentFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// The wrapper type is picked up during construction, so it is set just before and put back to
// undefined after; otherwise a later instance could take over this one's type.
std::unique_ptr<zeq::WendrelPlugin> instanceOf(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto plugin = std::make_unique<zeq::WendrelPlugin>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return plugin;
}

// The lag of the strongest repetition between minLag and maxLag.
int periodOf(const std::vector<float>& x, int minLag, int maxLag)
{
    // Any real score beats the starting one, so the first lag is always taken; x must be longer
    // than maxLag.
    int best = minLag;
    double bestScore = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i + static_cast<std::size_t>(lag)];
        // Longer lags have fewer pairs to sum, so the mean is compared instead of the sum, which
        // would favour short lags.
        sum /= static_cast<double>(x.size() - static_cast<std::size_t>(lag));
        // A tie keeps the shorter lag; pure silence scores 0 throughout and returns minLag.
        if (sum > bestScore)
        {
            bestScore = sum;
            best = lag;
        }
    }
    return best;
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

} // namespace

TEST_F(TestInstrumentFixture, AStandaloneInstancePlaysASawIntoItsEffect)
{
    auto p = instanceOf(juce::AudioProcessor::wrapperType_Standalone);
    const auto& elements = p->engine->getTopLevelElements();
    // The size checks are fatal because the lines after them index or take the front element.
    ASSERT_EQ(elements.size(), 2u);
    auto* program = dynamic_cast<zeq::Program*>(elements[0]);
    ASSERT_NE(program, nullptr) << "the instrument comes before the effect";
    EXPECT_NE(dynamic_cast<zeq::WendrelProcessor*>(elements[1]), nullptr);
    ASSERT_NE(p->findProcessor(), nullptr);
    ASSERT_EQ(program->getLayers().size(), 1u);
    zeq::Layer* layer = program->getLayers().front();
    ASSERT_EQ(layer->getKeygroups().size(), 1u);
    zeq::Keygroup* keygroup = layer->getKeygroups().front();
    ASSERT_EQ(keygroup->getOscillators().size(), 1u);
    auto* saw = dynamic_cast<zeq::MinBlepGenerator*>(keygroup->getOscillators().front());
    ASSERT_NE(saw, nullptr);
    EXPECT_EQ(saw->getIntParameter(zeq::MinBlepGenerator::waveformId()), 1);
    auto* envelope = dynamic_cast<zeq::DAHDSR*>(keygroup->findControlSignalSourceByName(zeq::String("Amp. Env")));
    ASSERT_NE(envelope, nullptr);

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    p->setRateAndBufferSizeDetails(rate, block);
    p->prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    std::vector<float> held;
    // Of 40 blocks the first 10, about 107 ms, are left out so the attack does not count; the
    // other 30 give 15360 frames.
    for (int b = 0; b < 40; ++b)
    {
        // The effect writes its output into this same buffer, so without clearing, the last block
        // would be fed back as input.
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(127)), 0);
        p->processBlock(buffer, midi);
        if (b >= 10)
            held.insert(held.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    const double heldLevel = rms(held);
    std::printf("held level %.4f\n", heldLevel);
    EXPECT_GT(heldLevel, 0.01);
    // 440 Hz at 48 kHz: a period of 109.1 frames.
    const int period = periodOf(held, 60, 200);
    std::printf("period %d frames\n", period);
    // The search range of 60 to 200 leaves out both half the period (about 55) and twice the
    // period (about 218), which could otherwise be mistaken for it.
    EXPECT_NEAR(period, 109, 2);

    std::vector<float> after;
    // The note-off goes into the first block, and only the last 10 of 200 are measured, starting
    // about 2 seconds after it, to leave the release time to die away.
    for (int b = 0; b < 200; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
        p->processBlock(buffer, midi);
        if (b >= 190)
            after.insert(after.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    std::printf("level after the release %.6f\n", rms(after));
    // The limit is relative, 60 dB below the held level, so it does not depend on the output gain.
    EXPECT_LT(rms(after), heldLevel * 1e-3);
}

TEST_F(TestInstrumentFixture, APluginInstanceHoldsOnlyTheEffect)
{
    // Undefined is the type instanceOf leaves set, so an instance made without choosing a type
    // must also come without the instrument.
    for (auto type : {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined})
    {
        auto p = instanceOf(type);
        const auto& elements = p->engine->getTopLevelElements();
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_NE(dynamic_cast<zeq::WendrelProcessor*>(elements[0]), nullptr);
    }
}
