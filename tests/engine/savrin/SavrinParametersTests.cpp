/*
 * Pins the parameter interface of the processor: ids, names, aliases and host order, then the
 * values a new element reports and what reaches the channels. Values set by the user are stored
 * apart from the ones in force, which are derived from them, the amount and the switches; the
 * tests read the first through the getters and the second through the render state. The last test
 * covers the conversion of an older stored setting on reading.
 */
#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/savrin/SavrinProcessor.h"

#include "tests/engine/savrin/SavrinTestRig.h"
#include "tests/engine/tapeprocessor/TapeParameterRows.h"
#include "tests/products/SavrinExportedNames.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <array>
#include <cmath>
#include <iterator>
#include <string>

namespace zeq
{
namespace
{

using savrintest::EngineRig;

// Registration order: the ids are consecutive in this order, the paths among them.
constexpr auto registrationOrder = tapetest::joinNames(
    tapetest::namesOf(tapetest::machineRows(0.0f, 1.5f)), tapetest::namesOf(tapetest::signalPathRows),
    std::array{"SpeakerMix", "SampleGain", "SamplePath", "SpeakerPath", "SampleMode", "Cutoff"},
    tapetest::namesOf(tapetest::degradeRows),
    std::array{"ApplyGate", "ApplyCompander", "ApplyTexture", "ApplySpeaker", "SpeakerGain",
               "ApplyLowLatency", "OutputPad", "Amount"});

// The generic aliases Param0 .. Param39 stand for these, in order.
constexpr std::array textureStage{"SampleMode", "ApplyGate",    "Cutoff",       "SampleGain", "SpeakerGain",
                                  "SpeakerMix", "ApplyTexture", "ApplySpeaker", "OutputPad",  "Amount"};
// Not the registration order: SampleMode is followed by ApplyGate here but by Cutoff there, so an
// alias cannot be turned into an id by adding an offset.
constexpr auto localOrder = tapetest::joinNames(
    tapetest::tapeStageOrder, std::array{"ApplyLowLatency"}, tapetest::transportOrder,
    tapetest::gainStageOrder,
    std::array{"ApplyCompander", "NRLink", "NoiseReductionEncoder", "NoiseReductionDecoder", "Mix"},
    textureStage);

// Returns a std::string so that EXPECT_EQ compares the text and not a pointer.
std::string nameOf(unsigned id)
{
    return ParameterRegistry::instance().getName(id).toStdString();
}

TEST(SavrinParameters, RegisteredWithConsecutiveIdsInTheirOrder)
{
    const unsigned first = savrinParameterId(SavrinParam::MagneticHardness);
    // Everything below is an offset from this id, so the test stops here if there is none.
    ASSERT_NE(first, 0u);
    for (std::size_t i = 0; i < registrationOrder.size(); ++i)
        EXPECT_EQ(nameOf(first + static_cast<unsigned>(i)), registrationOrder[i]) << i;
    // Counted from zero, SpeakerMix is 25 and SampleGain 26, which puts the two paths at 27 and
    // 28. Amount, the last name, is 41, so there are 42 ids in all, and a name added in the middle
    // moves those behind it.
    EXPECT_EQ(savrinSamplePathId(), first + 27);
    EXPECT_EQ(savrinSpeakerPathId(), first + 28);
    EXPECT_EQ(savrinParameterId(SavrinParam::Amount), first + 41);
}

TEST(SavrinParameters, GenericAliasesMapToTheLocalOrder)
{
    SavrinProcessor p;
    const unsigned generic = Element::genericParameterId(0);
    for (std::size_t i = 0; i < localOrder.size(); ++i)
        EXPECT_EQ(nameOf(p.toParameterId(generic + static_cast<unsigned>(i))), localOrder[i]) << i;
    // One past the last alias: ids outside the alias range come back unchanged, as do real ids
    // such as the path's. The 42 registered ids less the two paths leave the 40 aliases.
    EXPECT_EQ(p.toParameterId(generic + 40), generic + 40);
    EXPECT_EQ(p.toParameterId(savrinSamplePathId()), savrinSamplePathId());
}

// The plug-in's.
TEST(SavrinParameters, HostOrderOfTheProduct)
{
    const auto& order = savrinHostOrder();
    // Must stop the test on a mismatch, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(order.size(), std::size(::savrintest::exportedNames));
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_STREQ(savrinParameterName(order[i]), ::savrintest::exportedNames[i].parameter) << i;
}

TEST(SavrinParameters, NewElementReportsItsDefaultsAndAPadOfMinusThreeDecibels)
{
    SavrinProcessor p;
    struct Case
    {
        SavrinParam parameter;
        float value;
    };
    for (const Case& c : {Case{SavrinParam::Amount, 1.0f}, Case{SavrinParam::Mix, 1.0f},
                          Case{SavrinParam::SampleGain, -12.0f}, Case{SavrinParam::SpeakerMix, 1.0f},
                          Case{SavrinParam::Speed, 1.0f}, Case{SavrinParam::TrackWidthRatio, 0.8f},
                          Case{SavrinParam::NoiseGain, -80.0f}, Case{SavrinParam::WowRate, 0.1f},
                          Case{SavrinParam::FlutterRate, 5.0f}, Case{SavrinParam::NoiseRate, 10.0f},
                          Case{SavrinParam::DegradeRate, 10.0f}})
        EXPECT_NEAR(p.getFloatParameter(savrinParameterId(c.parameter)), c.value, 1e-5f)
            << savrinParameterName(c.parameter);
    EXPECT_NEAR(p.getFloatParameter(savrinParameterId(SavrinParam::OutputPad)), -3.0f, 1e-4f);
    // The description's default stays 0 dB while a new element starts at -3 dB, so the default in
    // the registry does not tell what a new element reports.
    EXPECT_FLOAT_EQ(
        ParameterRegistry::instance().findFloat(savrinParameterId(SavrinParam::OutputPad)).defaultValue,
        0.0f);
    EXPECT_TRUE(p.getStringParameter(savrinSamplePathId()).isEmpty());
    EXPECT_TRUE(p.getStringParameter(savrinSpeakerPathId()).isEmpty());
    EXPECT_TRUE(p.getBoolParameter(savrinParameterId(SavrinParam::ApplyTexture)));
    EXPECT_EQ(p.getIntParameter(savrinParameterId(SavrinParam::SampleMode)), 0);
    // Holds before any preparation: one channel already exists, and there are no dry delays yet.
    EXPECT_EQ(p.getRenderState().channels.size(), 1u);
    EXPECT_TRUE(p.getRenderState().dryDelays.empty());
}

// The amount is set last, so it has to act on values already in place and not just on those that
// arrive after it.
TEST(SavrinParameters, AmountZeroLeavesEveryScaledSettingNeutralAndTheStoredValuesReported)
{
    EngineRig rig(2);
    rig.set(SavrinParam::MagneticHardness, 0.5f);
    rig.set(SavrinParam::Hysteresis, 0.7f);
    rig.set(SavrinParam::DegradeDepth, 0.6f);
    rig.set(SavrinParam::NoiseGain, -40.0f);
    rig.set(SavrinParam::Spacing, 0.5f);
    rig.set(SavrinParam::Thickness, 0.4f);
    rig.set(SavrinParam::Azimuth, 0.3f);
    rig.set(SavrinParam::TrackWidthRatio, 0.2f);
    rig.set(SavrinParam::WowMod, 0.5f);
    rig.set(SavrinParam::FlutterMod, 0.5f);
    rig.set(SavrinParam::NoiseMod, 0.5f);
    rig.set(SavrinParam::Drive, 20.0f);
    rig.set(SavrinParam::Amount, 0.0f);

    const auto& state = rig.savrin->getRenderState();
    for (const SavrinChannel& c : state.channels)
    {
        EXPECT_DOUBLE_EQ(c.recordStage.getHardness(), 5.0);
        EXPECT_NEAR(c.recordStage.getResistance(), 100.0, 1e-9);
        EXPECT_EQ(c.wowDepth, 0.0);
        EXPECT_EQ(c.flutterDepth, 0.0);
        EXPECT_EQ(c.driftDepth, 0.0);
        EXPECT_EQ(c.dropoutDepth, 0.0);
        // Neutral is not zero for the playback head: its lengths and angle rest at small positive
        // values, and the width ratio rests at 1.1.
        EXPECT_NEAR(c.playbackHead.getSpacing(), 1e-5, 1e-12);
        EXPECT_NEAR(c.playbackHead.getThickness(), 5e-6, 1e-12);
        EXPECT_NEAR(c.playbackHead.getAzimuth(), 1e-4, 1e-12);
        EXPECT_NEAR(c.playbackHead.getWidthRatio(), 1.1, 1e-9);
        // The -40 dB gain is 0.01, and at amount zero its factor is 1e-16 and not a true zero.
        EXPECT_NEAR(c.noiseGain, 1e-16 * 0.01, 1e-22);
        EXPECT_DOUBLE_EQ(c.drive, 1.0);
    }
    // The getters still give what was set. If scaling overwrote the stored values, raising the
    // amount again could not bring them back.
    EXPECT_NEAR(rig.get(SavrinParam::Thickness), 0.4f, 1e-6f);
    EXPECT_NEAR(rig.get(SavrinParam::Spacing), 0.5f, 1e-6f);
    EXPECT_NEAR(rig.get(SavrinParam::Drive), 20.0f, 1e-5f);

    // A new amount derives every scaled setting again from what was set.
    rig.set(SavrinParam::Amount, 0.5f);
    // The state is held by reference, so it already shows the new amount. The last channel is read
    // to see that the change goes beyond the first.
    const SavrinChannel& c = state.channels.back();
    EXPECT_NEAR(c.recordStage.getHardness(), 5.0 - 4.0 * 0.25, 1e-6);
    // The amount scales the setting before the curve: 0.7 * 0.5 = 0.35, so the resistance is 100 *
    // 10^1.05, about 1122, and not half of its full value.
    EXPECT_NEAR(c.recordStage.getResistance(), 100.0 * std::pow(10.0, 3.0 * 0.35), 1e-2);
    EXPECT_NEAR(c.wowDepth, 0.3 * 0.25, 1e-7);
    EXPECT_NEAR(c.flutterDepth, 0.05 * 0.25, 1e-7);
    EXPECT_NEAR(c.driftDepth, 0.1 * 0.25, 1e-7);
    EXPECT_NEAR(c.dropoutDepth, 0.3, 1e-7);
    // Hiss is scaled as a linear gain, 0.01 * 0.5 = 0.005. Halving the decibels would turn -40
    // into -20 and make the hiss louder as the amount falls.
    EXPECT_NEAR(c.noiseGain, 0.5 * 0.01, 1e-7);
    // Drive is scaled in decibels instead: 20 dB becomes 10 dB, a gain of about 3.16, and at
    // amount zero 0 dB, a gain of 1.
    EXPECT_NEAR(c.drive, std::pow(10.0, 10.0 / 20.0), 1e-5);
    EXPECT_NEAR(c.playbackHead.getSpacing(), 1e-5 * std::pow(10.0, 0.25), 1e-10);
    EXPECT_NEAR(c.playbackHead.getWidthRatio(), 1.1 + 0.9 * 0.1, 1e-7);
}

TEST(SavrinParameters, WowDepthTextFollowsRateAndLatency)
{
    EngineRig rig(1);
    rig.set(SavrinParam::WowRate, 1.0f);
    const unsigned wow = savrinParameterId(SavrinParam::WowMod);
    const ParameterDescription<float>& d = ParameterRegistry::instance().findFloat(wow);
    // Builds the text anew on each call. The value stays at 0.5, so a change in the text comes
    // from the processor's own settings.
    const auto text = [&]
    {
        return d.valueToText(rig.savrin, 0.5f).toStdString();
    };
    // The space after the escapes is needed: a hex escape takes in all hex digits that follow and
    // would swallow the 98.
    EXPECT_EQ(text(), "50.00% (\xE2\x89\x88 98 cents)");
    rig.setBool(SavrinParam::ApplyLowLatency, true);
    EXPECT_EQ(text(), "50.00% (\xE2\x89\x88 16 cents)");
}

TEST(SavrinParameters, LinkedTypesAndTheCompanderSwitch)
{
    EngineRig rig(2);
    rig.setInt(SavrinParam::NoiseReductionEncoder, 3);
    const unsigned encoder = savrinParameterId(SavrinParam::NoiseReductionEncoder);
    const unsigned decoder = savrinParameterId(SavrinParam::NoiseReductionDecoder);
    // The decoder was never set; it follows the encoder because the link is on from the start.
    EXPECT_EQ(rig.savrin->getIntParameter(decoder), 3);
    // The compander is off, yet the chosen type is in force on every channel.
    for (const SavrinChannel& c : rig.savrin->getRenderState().channels)
        EXPECT_EQ(c.encoderType, NoiseReductionType::TypeB);

    rig.setBool(SavrinParam::ApplyCompander, true);
    // Turning the compander off sets both reported types to 0 but remembers the 3, which the next
    // switch on restores. It is the change of the switch that does this, since a type chosen while
    // it was off stayed in force above.
    rig.setBool(SavrinParam::ApplyCompander, false);
    EXPECT_EQ(rig.savrin->getIntParameter(encoder), 0);
    EXPECT_EQ(rig.savrin->getIntParameter(decoder), 0);
    rig.setBool(SavrinParam::ApplyCompander, true);
    EXPECT_EQ(rig.savrin->getIntParameter(encoder), 3);
    EXPECT_EQ(rig.savrin->getIntParameter(decoder), 3);

    rig.setBool(SavrinParam::NRLink, false);
    rig.setInt(SavrinParam::NoiseReductionEncoder, 2);
    EXPECT_EQ(rig.savrin->getIntParameter(decoder), 3);
    // Linking again copies the encoder's type to the decoder at once, without waiting for the next
    // change of the encoder.
    rig.setBool(SavrinParam::NRLink, true);
    EXPECT_EQ(rig.savrin->getIntParameter(decoder), 2);
}

TEST(SavrinParameters, LegacyResistanceIsConvertedOnlyWithoutTheVersion)
{
    for (const bool versioned : {false, true})
    {
        SavrinProcessor p;
        tinyxml2::XMLDocument doc;
        // The document owns the element even though it is never inserted, so nothing has to delete
        // it.
        tinyxml2::XMLElement* node = doc.NewElement("Savrin");
        node->SetAttribute("Hysteresis", "0.5");
        if (versioned)
            node->SetAttribute("SavrinVersion", 1);
        ASSERT_TRUE(p.readAttributes(*node, versioned ? 1 : 0));
        // By the curve in the amount test, 0.6667 stands for a resistance of about 10000 and 0.5
        // for about 3162, so converting a versioned value, or converting twice, would change the
        // sound.
        EXPECT_NEAR(p.getFloatParameter(savrinParameterId(SavrinParam::Hysteresis)),
                    versioned ? 0.5f : 0.6667f, 1e-4f);
    }
}

} // namespace
} // namespace zeq
