// The ".fxps" preset file: its exact form, the rules of applying one (whole or only the tape),
// the defaults, and the refusal of files that are not presets of this product.

#include "TapePresetRig.h"

#include "products/tapeeditor/ParameterLocks.h"

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterRegistry.h"
#include "products/tapeeditor/ModulePresetFile.h"
#include "support/CommaLocale.h"
#include "support/WendrelAttributeOrder.h"
#include "utils/files/XmlFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace zeq;
using P = zeq::WendrelParam;
using zeqtest::TapePresetTest;

namespace
{

// The saved text of one element, whose values two tests below set in the same way. Floats carry up
// to eight significant digits, so 0.35f comes out as 0.34999999 but 0.1f as 0.1. A change in
// attribute order, number form or indentation makes both tests fail.
const char* const goldenPreset =
    "<ModulePreset>\n"
    "    <Wendrel Name=\"Wendrel\" Bypass=\"0\" SyncToHost=\"0\" Fade=\"0.0099999998\" "
    "MaxRelativeDelay=\"0.0049999999\" RelativeDelay=\"-1\" Delay=\"0.016000001\" PhaseInvert=\"1\" "
    "MagneticHardness=\"1\" Hysteresis=\"0\" NoiseGain=\"-74\" Spacing=\"0\" "
    "Thickness=\"0\" Azimuth=\"0\" "
    "TrackWidthRatio=\"0.80000001\" Speed=\"1\" WowMod=\"0\" WowRate=\"0.1\" FlutterMod=\"0\" "
    "FlutterRate=\"5\" "
    "NoiseMod=\"0\" NoiseRate=\"10\" Feedback=\"0.34999999\" InputGain=\"0\" OutputGain=\"-2.5\" "
    "ApplyPlayheadFilter=\"1\" NoiseReductionEncoder=\"0\" NoiseReductionDecoder=\"0\" FlangeMode=\"0\" "
    "LFOFreq=\"0.1\" LFOPhase=\"0\" LFOShape=\"0\" LFOSymmetry=\"0\" LFOSwing=\"0\" ApplyRecordHead=\"1\" "
    "ApplyTransport=\"1\" Drive=\"0\" NoiseSync=\"0\" Mix=\"1\" NRLink=\"1\" DegradeDepth=\"0\" "
    "DegradeRate=\"10\" ApplyNoiseGate=\"1\" ApplyCompander=\"0\" ApplyFeedbackCompensation=\"1\" "
    "ApplyLowLatency=\"0\" OutputPad=\"-1\" WendrelVersion=\"1\">\n"
    "        <Properties PresetPath=\"$Resource/resource/presets/01 Classic/Classic Drive.fxps\" "
    "TapePresetPath=\"$Resource/resource/tapepresets/Studio Reference.fxps\"/>\n"
    "    </Wendrel>\n"
    "</ModulePreset>\n";

} // namespace

// Compares the file twice: as one text, which also fixes indentation and number form, and then
// attribute by attribute after parsing, so that a wrong order is reported by name.
TEST_F(TapePresetTest, SavedFileHasTheExactForm)
{
    // A fresh instance, with a few values moved.
    wendrel()->setBoolParameter(id(P::PhaseInvert), true);
    wendrel()->setFloatParameter(id(P::NoiseGain), -74.0f);
    wendrel()->setFloatParameter(id(P::Feedback), 0.35f);
    wendrel()->setFloatParameter(id(P::OutputGain), -2.5f);
    // The default flange mode is 1, so the 0 in the expected text can only come from this call.
    wendrel()->setIntParameter(id(P::FlangeMode), 0);
    // Both path properties are made with the extra arguments true and 1, and both come out as
    // attributes of the Properties node. The A/B entry and the lock further down are made from a
    // value alone.
    wendrel()->setProperty(
        String(presetPathProperty),
        ElementProperty(String("$Resource/resource/presets/01 Classic/Classic Drive.fxps"), true, 1));
    wendrel()->setProperty(
        String(tapePresetPathProperty),
        ElementProperty(String("$Resource/resource/tapepresets/Studio Reference.fxps"), true, 1));
    // Neither the A/B memory nor the locks reach a preset file.
    wendrel()->setProperty(String("ABFxState"), ElementProperty(String("<Preset/>")));
    locked("Mix", true);

    ASSERT_TRUE(savePresetFile(*wendrel(), path("golden.fxps")));
    EXPECT_EQ(file("golden.fxps").loadFileAsString().toStdString(), goldenPreset);

    // The attribute order, written out independently of the processor's table.
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(loadXmlDocument(doc, path("golden.fxps")));
    const tinyxml2::XMLAttribute* a = doc.RootElement()->FirstChildElement()->FirstAttribute();
    for (const char* name : wendreltest::savedAttributeOrder)
    {
        // Ends the test when the file has fewer attributes than the list, before the next line
        // would read through a null pointer.
        ASSERT_NE(a, nullptr) << name;
        EXPECT_STREQ(a->Name(), name);
        a = a->Next();
    }
    // The walk has to end exactly with the list. A pointer left over means that the file has an
    // attribute the list lacks.
    EXPECT_EQ(a, nullptr);
}

TEST_F(TapePresetTest, SavedAndReadTheSameUnderACommaLocale)
{
    wendrel()->setBoolParameter(id(P::PhaseInvert), true);
    wendrel()->setFloatParameter(id(P::NoiseGain), -74.0f);
    wendrel()->setFloatParameter(id(P::Feedback), 0.35f);
    wendrel()->setFloatParameter(id(P::OutputGain), -2.5f);
    wendrel()->setIntParameter(id(P::FlangeMode), 0);
    wendrel()->setProperty(
        String(presetPathProperty),
        ElementProperty(String("$Resource/resource/presets/01 Classic/Classic Drive.fxps"), true, 1));
    wendrel()->setProperty(
        String(tapePresetPathProperty),
        ElementProperty(String("$Resource/resource/tapepresets/Studio Reference.fxps"), true, 1));
    // Stays in scope to the end of the test, so saving, resetting and loading all run under it.
    zeqtest::CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    ASSERT_TRUE(savePresetFile(*wendrel(), path("comma.fxps")));
    EXPECT_EQ(file("comma.fxps").loadFileAsString().toStdString(), goldenPreset);
    // Wipes the values before the load. Without this step Feedback would still be 0.35 from the
    // setup, and the checks below would pass even if the load did nothing.
    ASSERT_TRUE(applyPresetDefaults(*wendrel(), PresetScope::Module));
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("comma.fxps"), PresetScope::Module));
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.35f);
    EXPECT_FLOAT_EQ(value(P::OutputGain), -2.5f);
    EXPECT_FLOAT_EQ(value(P::NoiseGain), -74.0f);
}

// Each value must come back as the identical float, which is why the last loop compares exactly
// and not within a rounding tolerance.
TEST_F(TapePresetTest, NumberFormsSurviveARoundTrip)
{
    struct Case
    {
        P parameter;
        float value;
        const char* text;
    };
    // -79.125 is exact in binary and prints as it is, 40 prints without a decimal point, and 1e-5f
    // takes an exponent and shows as 9.9999997e-06, because the nearest float lies just below
    // 1e-5. A value outside its parameter's range would not survive the trip, so keep new cases
    // within it.
    const Case cases[] = {{P::NoiseGain, -79.125f, "-79.125"},
                          {P::Delay, 0.0125f, "0.0125"},
                          {P::WowMod, 1e-5f, "9.9999997e-06"},
                          {P::InputGain, 40.0f, "40"},
                          {P::LFOShape, -0.99f, "-0.99000001"}};
    for (const Case& c : cases)
        wendrel()->setFloatParameter(id(c.parameter), c.value);
    ASSERT_TRUE(savePresetFile(*wendrel(), path("numbers.fxps")));
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(loadXmlDocument(doc, path("numbers.fxps")));
    const tinyxml2::XMLElement* node = doc.RootElement()->FirstChildElement();
    for (const Case& c : cases)
        EXPECT_STREQ(node->Attribute(wendrelParameterName(c.parameter)), c.text) << c.text;

    ASSERT_TRUE(applyPresetDefaults(*wendrel(), PresetScope::Module));
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("numbers.fxps"), PresetScope::Module));
    for (const Case& c : cases)
        EXPECT_EQ(value(c.parameter), c.value) << c.text;
}

// After a whole load one file describes the element: its path is stored, a tape path from before
// no longer applies and is removed, and the values count as unmodified.
TEST_F(TapePresetTest, ModulePresetSetsItsPathDropsTheTapePathAndClearsTheMark)
{
    // The file is the element as it stands with two attributes replaced, so it also holds Drive as
    // 0. It has to be written before Drive is moved to 3 below.
    writePreset("a.fxps", {{"Mix", "0.25"}, {"Feedback", "0.5"}});
    wendrel()->setProperty(String(tapePresetPathProperty), ElementProperty(String("/t.fxps"), true, 1));
    wendrel()->setFloatParameter(id(P::Drive), 3.0f);
    // Makes sure that the mark is set beforehand; otherwise finding it clear at the end would
    // prove nothing.
    ASSERT_TRUE(wendrel()->isModified());

    String error;
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("a.fxps"), PresetScope::Module, &error))
        << error.toStdString();
    EXPECT_FLOAT_EQ(value(P::Mix), 0.25f);
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.5f);
    EXPECT_FLOAT_EQ(value(P::Drive), 0.0f); // the file's value, set before the file was loaded
    const ElementProperty presetPath = wendrel()->getProperty(String(presetPathProperty));
    EXPECT_EQ(presetPath.value.toStdString(), path("a.fxps").toStdString());
    EXPECT_EQ(presetPath.persistent, 1);
    // The property is gone altogether, which differs from being present with an empty value, as it
    // is after the tape defaults.
    EXPECT_FALSE(wendrel()->hasProperty(String(tapePresetPathProperty)));
    EXPECT_FALSE(wendrel()->isModified());
}

TEST_F(TapePresetTest, BypassIsNeverChanged)
{
    for (bool bypassed : {false, true})
    {
        wendrel()->setBoolParameter(Element::bypassId(), bypassed);
        // The file says the opposite of the element: with bypassed true it holds 0. A load that
        // applied the attribute would flip the state in both passes.
        writePreset("bypass.fxps", {{"Bypass", bypassed ? "0" : "1"}});
        ASSERT_TRUE(loadPresetFile(*wendrel(), path("bypass.fxps"), PresetScope::Module));
        EXPECT_EQ(wendrel()->getBoolParameter(Element::bypassId()), bypassed);
    }
}

// A Hysteresis h from a file of version 0 becomes (2h + 1) / 3, and a file without a version
// counts as 0. So 0.5 gives 0.6667, while version 1 takes 0.5 as it is.
TEST_F(TapePresetTest, OlderFilesConvertHysteresis)
{
    const float defaultHysteresis = 0.0f;
    struct Case
    {
        const char* version; // "" leaves the attribute out
        const char* hysteresis;
        float expected;
    };
    // The conversion comes before the range check: 3 becomes 2.33 and is held at 1, and -0.5
    // becomes 0. Clamped first, -0.5 would turn into 0 and then 0.3333. The absent value shows
    // that the default is not converted either, since 0 would also give 0.3333.
    const Case cases[] = {
        {"", "0.5", (2.0f * 0.5f + 1.0f) * 0.33333334f}, // no version: the legacy scale
        {"0", "-0.5", 0.0f},
        {"", "", defaultHysteresis}, // absent: the default, unconverted
        {"1", "0.5", 0.5f},
        {"abc", "0.2", (2.0f * 0.2f + 1.0f) * 0.33333334f}, // not an integer reads as 0
        {"", "3", 1.0f},                                    // converted, then held in range
    };
    for (const Case& c : cases)
    {
        writePreset("old.fxps", {{"WendrelVersion", c.version}, {"Hysteresis", c.hysteresis}});
        // No case expects 0.75, so a load that skipped Hysteresis would fail in each of them.
        wendrel()->setFloatParameter(id(P::Hysteresis), 0.75f);
        ASSERT_TRUE(loadPresetFile(*wendrel(), path("old.fxps"), PresetScope::Module));
        EXPECT_FLOAT_EQ(value(P::Hysteresis), c.expected) << c.version << " " << c.hysteresis;
        // The tape form converts the same way.
        wendrel()->setFloatParameter(id(P::Hysteresis), 0.75f);
        ASSERT_TRUE(loadPresetFile(*wendrel(), path("old.fxps"), PresetScope::Tape));
        EXPECT_FLOAT_EQ(value(P::Hysteresis), c.expected) << "tape " << c.version << " " << c.hysteresis;
    }
}

// Calls the value readers directly with hand-made descriptions, so no plug-in is needed. Absent or
// unreadable text gives the default, an old hysteresis is converted, and the range is applied
// last, except to a synced rate.
TEST(TapePresetValues, RangesDefaultsAndTheSyncException)
{
    const ParameterDescription<float> rate(String("PresetTestRate"), 2.0f, {0.05f, 20.0f}, SyncHertz);
    // The default 0.25 would become 0.5 if it were converted, (2 * 0.25 + 1) / 3, so the absent
    // case below can tell the two apart.
    const ParameterDescription<float> hysteresis(String("Hysteresis"), 0.25f, {0.0f, 1.0f});
    // A lower limit above the upper one stands for no limits at all. The description anyInt uses
    // the same form.
    const ParameterDescription<float> open(String("PresetTestOpen"), 0.0f, {1.0f, 0.0f});
    const ParameterDescription<int> mode(String("PresetTestMode"), 3, ParameterRange<int>{0, 10});
    const ParameterDescription<int> anyInt(String("PresetTestAny"), 1, ParameterRange<int>{3, 1});
    const ParameterDescription<bool> on(String("PresetTestOn"), true);
    struct Case
    {
        const ParameterDescription<float>* d;
        const char* text;
        int version;
        bool synced;
        float expected;
    };
    // At version 0 the text "-2" becomes (2 * -2 + 1) / 3 = -1 and is then raised to 0. A synced
    // rate skips only the clamping: "inf" still gives the default 2.
    const Case cases[] = {
        {&rate, "40", 1, false, 20.0f}, // clamped
        {&rate, "40", 1, true, 40.0f},  // a synced value is taken as read
        {&rate, "0.01", 1, true, 0.01f},
        {&rate, "0.01", 1, false, 0.05f},
        {&rate, nullptr, 1, true, 2.0f},
        {&rate, "inf", 1, true, 2.0f}, // not finite: the default, even unclamped
        {&rate, "fast", 1, false, 2.0f},
        {&hysteresis, "0.5", 0, false, 2.0f / 3.0f},
        {&hysteresis, "0.5", 1, false, 0.5f},
        {&hysteresis, "-2", 0, false, 0.0f},
        {&hysteresis, nullptr, 0, false, 0.25f}, // an absent value is not converted
        {&open, "-1234.5", 1, false, -1234.5f},  // an inverted range clamps nothing
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(presetFloatValue(*c.d, c.text, c.version, c.synced), c.expected)
            << c.d->name.toStdString() << " " << (c.text ? c.text : "(absent)") << " v" << c.version << " "
            << c.synced;
    EXPECT_EQ(presetIntValue(mode, "12"), 10);
    EXPECT_EQ(presetIntValue(mode, "-4"), 0);
    EXPECT_EQ(presetIntValue(mode, "4.9"), 4); // "%d" reads the leading digits
    EXPECT_EQ(presetIntValue(mode, "four"), 3);
    // The number is not held at the upper limit 10, as 12 is above, but gives the default 3.
    EXPECT_EQ(presetIntValue(mode, "99999999999"), 3); // beyond 32 bits: not an integer
    EXPECT_EQ(presetIntValue(anyInt, "-77"), -77);
    EXPECT_TRUE(presetBoolValue(on, "true")); // not an integer: the default
    EXPECT_FALSE(presetBoolValue(on, "0"));
    // A bool is true for an integer above 0, not for any nonzero one: -3 is false, while the 2
    // below is true.
    EXPECT_FALSE(presetBoolValue(on, "-3"));
    EXPECT_TRUE(presetBoolValue(on, " 2"));
}

// The switch in the file, not the one in the element, decides whether the rate is limited: 40
// becomes 10 when the file is unsynced and stays 40 when it is synced.
TEST_F(TapePresetTest, TheFilesOwnSyncToHostComesFirst)
{
    // The bools go first: a file that turns tempo sync on gives its rate in beats, and the
    // switch's own conversion of the old rate does not overwrite it.
    struct Case
    {
        bool elementSynced;
        const char* fileSync;
        const char* rate;
        float expected;
    };
    const Case cases[] = {{false, "1", "2", 2.0f},
                          {true, "0", "40", 10.0f},
                          {false, "0", "0.5", 0.5f},
                          {true, "1", "0.25", 0.25f},
                          {false, "1", "40", 40.0f}}; // synced: unclamped, as the file has it
    for (const Case& c : cases)
    {
        // The switch is set before the rate because turning it converts the rate it finds. In this
        // order the element really starts at 0.3.
        wendrel()->setBoolParameter(syncId(), c.elementSynced);
        wendrel()->setFloatParameter(id(P::LFOFreq), 0.3f);
        writePreset("sync.fxps", {{"SyncToHost", c.fileSync}, {"LFOFreq", c.rate}});
        ASSERT_TRUE(loadPresetFile(*wendrel(), path("sync.fxps"), PresetScope::Module));
        EXPECT_EQ(wendrel()->getBoolParameter(syncId()), std::string(c.fileSync) == "1");
        EXPECT_FLOAT_EQ(value(P::LFOFreq), c.expected) << c.elementSynced << c.fileSync << " " << c.rate;
        // A conversion set off by the switch could still be queued when the load returns. One
        // silent block lets it take effect, so the second check catches a rate that is overwritten
        // late.
        plugin.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi); // the render takes whatever is queued
        EXPECT_FLOAT_EQ(value(P::LFOFreq), c.expected) << "after a block";
    }
    // The tape form leaves "SyncToHost" alone.
    wendrel()->setBoolParameter(syncId(), false);
    writePreset("sync.fxps", {{"SyncToHost", "1"}});
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("sync.fxps"), PresetScope::Tape));
    EXPECT_FALSE(wendrel()->getBoolParameter(syncId()));
}

// Each file holds at most one parameter attribute, so a case tests two things: how that text is
// read, and that absent parameters go to their defaults instead of keeping the element's values.
TEST_F(TapePresetTest, UnreadableValuesGiveDefaultsAndRangesHold)
{
    struct Case
    {
        const char* attribute; // the only parameter attribute of the file
        const char* text;      // nullptr: left out
        P parameter;
        float expected; // bools and ints as 0 or 1 and the integer
    };
    // Finite numbers out of range are held at the limit: Speed 2 gives 1.3, NoiseGain -500 gives
    // -80 and FlangeMode 7 gives 1. Text that overflows is not: "-1e999" reads as infinite and
    // gives the default 0.
    const Case cases[] = {
        {"PhaseInvert", "true", P::PhaseInvert, 0.0f}, // not an integer: the default
        {"PhaseInvert", "1", P::PhaseInvert, 1.0f},
        {"ApplyRecordHead", "0", P::ApplyRecordHead, 0.0f},
        {"ApplyCompander", "7", P::ApplyCompander, 1.0f},
        {"ApplyNoiseGate", "-1", P::ApplyNoiseGate, 0.0f},
        {"FlangeMode", "7", P::FlangeMode, 1.0f},
        {"FlangeMode", "0", P::FlangeMode, 0.0f},
        {"NoiseReductionEncoder", "-3", P::NoiseReductionEncoder, 0.0f},
        {"NoiseReductionDecoder", "x2", P::NoiseReductionDecoder, 0.0f},
        {"NoiseReductionDecoder", "3", P::NoiseReductionDecoder, 3.0f},
        {"Mix", "1.5", P::Mix, 1.0f},
        {"Mix", "0.25", P::Mix, 0.25f},
        {"Mix", "nan", P::Mix, 1.0f}, // not finite: the default
        {"Feedback", "inf", P::Feedback, 0.0f},
        {"Feedback", "-1e999", P::Feedback, 0.0f},
        {"Feedback", "0.5junk", P::Feedback, 0.5f}, // a number prefix reads as "%f" does
        {"Drive", nullptr, P::Drive, 0.0f},
        {"NoiseGain", "-500", P::NoiseGain, -80.0f},
        {"Speed", "2", P::Speed, 1.3f},
    };
    for (const Case& c : cases)
    {
        // Away from every default first, so a default shows.
        wendrel()->setBoolParameter(id(P::PhaseInvert), true);
        wendrel()->setBoolParameter(id(P::ApplyNoiseGate), false);
        wendrel()->setBoolParameter(id(P::ApplyRecordHead), false);
        wendrel()->setIntParameter(id(P::FlangeMode), 0);
        wendrel()->setIntParameter(id(P::NoiseReductionEncoder), 2);
        wendrel()->setIntParameter(id(P::NoiseReductionDecoder), 2);
        wendrel()->setFloatParameter(id(P::Feedback), 0.6f);
        wendrel()->setFloatParameter(id(P::Drive), 12.0f);
        wendrel()->setFloatParameter(id(P::Mix), 0.5f);
        wendrel()->setFloatParameter(id(P::NoiseGain), -30.0f);
        // Written by hand because writePreset() would put in the element's other parameters too.
        // The node has no Name attribute, and the load accepts that.
        std::string node = "<ModulePreset><Wendrel WendrelVersion=\"1\"";
        if (c.text != nullptr)
            node += std::string(" ") + c.attribute + "=\"" + c.text + "\"";
        writeText("values.fxps", node + "/></ModulePreset>");
        ASSERT_TRUE(loadPresetFile(*wendrel(), path("values.fxps"), PresetScope::Module));
        const unsigned pid = id(c.parameter);
        float got = 0.0f;
        // Bools, ints and floats have separate getters, so the registry's kind picks the right
        // one. The result is put into a float so that one comparison serves all the cases.
        switch (ParameterRegistry::instance().getKind(pid))
        {
        case BoolKind:
            got = wendrel()->getBoolParameter(pid) ? 1.0f : 0.0f;
            break;
        case IntKind:
            got = float(wendrel()->getIntParameter(pid));
            break;
        default:
            got = wendrel()->getFloatParameter(pid);
            break;
        }
        EXPECT_FLOAT_EQ(got, c.expected) << c.attribute << "=" << (c.text ? c.text : "(absent)");
        // Everything the file left out is at its default.
        EXPECT_EQ(boolValue(P::ApplyRecordHead),
                  std::string(c.attribute) == "ApplyRecordHead" ? false : true);
        if (std::string(c.attribute) != "Drive")
        {
            // Drive was moved to 12 above, so 0 shows that it was reset and not merely left alone.
            EXPECT_FLOAT_EQ(value(P::Drive), 0.0f);
        }
    }
}

// Loads one file whole and a second as a tape preset, then checks which values moved. The tape
// file also contains Mix, Drive and the rest, so it is the scope, not the content of the file,
// that keeps them as they were.
TEST_F(TapePresetTest, TapePresetSetsOnlyTheTapeMachine)
{
    // A file whose every parameter differs from the element's.
    writePreset("module.fxps");
    for (const auto& [parameter, v] : std::map<P, float>{{P::MagneticHardness, 0.3f},
                                                         {P::Hysteresis, 0.4f},
                                                         {P::NoiseGain, -50.0f},
                                                         {P::Spacing, 0.2f},
                                                         {P::Speed, 0.7f},
                                                         {P::WowMod, 0.6f},
                                                         {P::OutputPad, -3.0f},
                                                         {P::Feedback, 0.7f},
                                                         {P::Mix, 0.4f},
                                                         {P::Drive, 9.0f},
                                                         {P::LFOFreq, 2.0f},
                                                         {P::InputGain, 4.0f}})
        wendrel()->setFloatParameter(id(parameter), v);
    wendrel()->setBoolParameter(id(P::ApplyRecordHead), false);
    wendrel()->setBoolParameter(id(P::ApplyNoiseGate), false);
    wendrel()->setBoolParameter(id(P::PhaseInvert), true);
    wendrel()->setIntParameter(id(P::NoiseReductionEncoder), 2);
    wendrel()->setIntParameter(id(P::NoiseReductionDecoder), 2);
    wendrel()->setBoolParameter(id(P::ApplyCompander), true); // the types act only with the compander
    wendrel()->setIntParameter(id(P::FlangeMode), 0);
    // Captures the moved values. This must come before module.fxps is loaded, which puts the
    // element back to its defaults.
    writePreset("tape.fxps");
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("module.fxps"), PresetScope::Module));
    // Confirms the starting point. Were Speed still 0.7 here, the check after the tape load would
    // pass without that load having done anything.
    ASSERT_FLOAT_EQ(value(P::Speed), 1.0f);
    ASSERT_FLOAT_EQ(value(P::Mix), 1.0f);
    // 0.1 is neither the 0 of module.fxps nor the 0.7 of tape.fxps, so finding it afterwards means
    // that the tape load did not touch Feedback. The call also sets the modified mark.
    wendrel()->setFloatParameter(id(P::Feedback), 0.1f);
    ASSERT_TRUE(wendrel()->isModified());

    ASSERT_TRUE(loadPresetFile(*wendrel(), path("tape.fxps"), PresetScope::Tape));
    // The 26 tape parameters came from the file...
    EXPECT_FLOAT_EQ(value(P::MagneticHardness), 0.3f);
    EXPECT_FLOAT_EQ(value(P::Hysteresis), 0.4f);
    EXPECT_FLOAT_EQ(value(P::NoiseGain), -50.0f);
    EXPECT_FLOAT_EQ(value(P::Speed), 0.7f);
    EXPECT_FLOAT_EQ(value(P::OutputPad), -3.0f);
    EXPECT_FALSE(boolValue(P::ApplyRecordHead));
    EXPECT_EQ(intValue(P::NoiseReductionEncoder), 2);
    EXPECT_TRUE(boolValue(P::ApplyCompander));
    // ...the others kept what they had.
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.1f);
    EXPECT_FLOAT_EQ(value(P::Mix), 1.0f);
    EXPECT_FLOAT_EQ(value(P::Drive), 0.0f);
    EXPECT_FLOAT_EQ(value(P::LFOFreq), 0.1f);
    EXPECT_FLOAT_EQ(value(P::InputGain), 0.0f);
    EXPECT_TRUE(boolValue(P::ApplyNoiseGate));
    EXPECT_FALSE(boolValue(P::PhaseInvert));
    EXPECT_EQ(intValue(P::FlangeMode), 1);
    // The module preset name stays, marked modified; the tape name is the file.
    EXPECT_EQ(wendrel()->getProperty(String(presetPathProperty)).value.toStdString(),
              path("module.fxps").toStdString());
    EXPECT_EQ(wendrel()->getProperty(String(tapePresetPathProperty)).value.toStdString(),
              path("tape.fxps").toStdString());
    // Unlike a whole load, a tape load does not clear the mark: the element no longer matches
    // module.fxps.
    EXPECT_TRUE(wendrel()->isModified());

    // Every name of the tape set is a Wendrel parameter, in the element's own order.
    const auto& names = tapePresetParameterNames();
    ASSERT_EQ(names.size(), 26u);
    // An id of 0 counts as an unknown name, so a misspelt entry in the tape set fails here and is
    // printed.
    for (const String& name : names)
        EXPECT_NE(wendrel()->getParameterIdByName(name.c_str()), 0u) << name.toStdString();
}

// A lock is a property named after the parameter with "Locked" appended, such as MixLocked. It has
// to hold against whole loads, tape loads and the defaults alike.
TEST_F(TapePresetTest, LockedParametersKeepTheirValues)
{
    writePreset("p.fxps",
                {{"Mix", "0.2"}, {"OutputPad", "-6"}, {"Feedback", "0.8"}, {"ApplyLowLatency", "1"}});
    wendrel()->setFloatParameter(id(P::Mix), 0.7f);
    wendrel()->setFloatParameter(id(P::OutputPad), 2.0f);
    ASSERT_TRUE(locked("Mix", true));
    ASSERT_TRUE(locked("OutputPad", true));
    // This parameter is not set beforehand: it is off, the file would turn it on, and the lock has
    // to keep it off.
    ASSERT_TRUE(locked("ApplyLowLatency", true));
    // The property exists here, so the 0.8 that arrives below shows that a lock goes by its value
    // and not by its presence.
    ASSERT_TRUE(locked("Feedback", false)); // "0": unlocked

    ASSERT_TRUE(loadPresetFile(*wendrel(), path("p.fxps"), PresetScope::Module));
    EXPECT_FLOAT_EQ(value(P::Mix), 0.7f);
    EXPECT_FLOAT_EQ(value(P::OutputPad), 2.0f);
    EXPECT_FALSE(boolValue(P::ApplyLowLatency));
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.8f);

    ASSERT_TRUE(loadPresetFile(*wendrel(), path("p.fxps"), PresetScope::Tape));
    EXPECT_FLOAT_EQ(value(P::OutputPad), 2.0f);
    EXPECT_FALSE(boolValue(P::ApplyLowLatency));

    // Unlocked, Mix would go back to 1. Feedback, which has no active lock, does go back to 0.
    ASSERT_TRUE(applyPresetDefaults(*wendrel(), PresetScope::Module));
    EXPECT_FLOAT_EQ(value(P::Mix), 0.7f);
    EXPECT_FLOAT_EQ(value(P::OutputPad), 2.0f);
    EXPECT_FLOAT_EQ(value(P::Feedback), 0.0f);

    EXPECT_TRUE(isParameterLocked(*wendrel(), id(P::Mix)));
    EXPECT_FALSE(isParameterLocked(*wendrel(), id(P::Feedback)));
    // Drive never had a lock property, and a missing one counts as unlocked.
    EXPECT_FALSE(isParameterLocked(*wendrel(), id(P::Drive)));
}

TEST_F(TapePresetTest, DefaultsResetWhatTheScopeHandles)
{
    writePreset("p.fxps", {{"Mix", "0.2"}, {"Speed", "0.5"}, {"FlangeMode", "0"}, {"PhaseInvert", "1"}});
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("p.fxps"), PresetScope::Module));
    // The order matters: a whole load removes the tape path, so the tape load has to come second
    // for both paths to be set.
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("p.fxps"), PresetScope::Tape));

    ASSERT_TRUE(applyPresetDefaults(*wendrel(), PresetScope::Tape));
    EXPECT_FLOAT_EQ(value(P::Speed), 1.0f);
    EXPECT_FLOAT_EQ(value(P::Mix), 0.2f);
    // The path is empty but still set. That tells an element at its defaults from one where the
    // property does not exist.
    EXPECT_TRUE(wendrel()->getProperty(String(tapePresetPathProperty)).value.isEmpty());
    EXPECT_TRUE(wendrel()->getProperty(String(tapePresetPathProperty)).isSet);

    ASSERT_TRUE(applyPresetDefaults(*wendrel(), PresetScope::Module));
    EXPECT_FLOAT_EQ(value(P::Mix), 1.0f);
    EXPECT_EQ(intValue(P::FlangeMode), 1);
    EXPECT_FALSE(boolValue(P::PhaseInvert));
    const ElementProperty presetPath = wendrel()->getProperty(String(presetPathProperty));
    EXPECT_TRUE(presetPath.isSet);
    EXPECT_TRUE(presetPath.value.isEmpty());
    EXPECT_FALSE(wendrel()->hasProperty(String(tapePresetPathProperty)));
    EXPECT_FALSE(wendrel()->isModified());
}

// A refused file must leave nothing half applied: values, both paths and the modified mark stay as
// they were, whichever scope is asked for.
TEST_F(TapePresetTest, FilesThatAreNoPresetOfThisProductChangeNothing)
{
    writePreset("good.fxps", {{"Mix", "0.3"}});
    const std::string good = file("good.fxps").loadFileAsString().toStdString();
    // The root and the attributes are right here; only the tag of the node names a different
    // element.
    writePreset("omblix.fxps", {{"Mix", "0.3"}}, "Omblix");
    writeText("empty.fxps", "");
    // Half of a good file lacks its closing tags, so it is not well-formed XML.
    writeText("truncated.fxps", good.substr(0, good.size() / 2));
    writeText("foreign-root.fxps", "<ZEQ4><Wendrel Name=\"Wendrel\" Mix=\"0.3\"/></ZEQ4>");
    writeText("no-element.fxps", "<ModulePreset>text only</ModulePreset>");
    writeText("not-xml.fxps", "\x89PNG\r\n\x1a\n binary");
    writeText("two-roots.fxps", "<ModulePreset/><ModulePreset/>");

    // The files hold 0.3 for Mix, so a value applied by mistake would show in the snapshot.
    wendrel()->setFloatParameter(id(P::Mix), 0.9f);
    wendrel()->setProperty(String(presetPathProperty), ElementProperty(String("/kept.fxps"), true, 1));
    wendrel()->setProperty(String(tapePresetPathProperty),
                           ElementProperty(String("/kept-tape.fxps"), true, 1));
    // The snapshot covers the saved values and the properties, and so both paths. The modified
    // mark is compared separately.
    const std::string before = snapshot();
    const bool wasModified = wendrel()->isModified();
    for (const char* name : {"missing.fxps", "empty.fxps", "truncated.fxps", "foreign-root.fxps",
                             "no-element.fxps", "not-xml.fxps", "two-roots.fxps", "omblix.fxps"})
        for (PresetScope scope : {PresetScope::Module, PresetScope::Tape})
        {
            String error;
            EXPECT_FALSE(loadPresetFile(*wendrel(), path(name), scope, &error)) << name;
            EXPECT_FALSE(error.isEmpty()) << name;
            // The message has to name the file that failed, except for the wrong element, where it
            // has to name the tag that was found.
            EXPECT_NE(error.toStdString().find(name == std::string("omblix.fxps") ? "Omblix" : name),
                      std::string::npos)
                << error.toStdString();
            EXPECT_EQ(snapshot(), before) << name;
            EXPECT_EQ(wendrel()->isModified(), wasModified) << name;
        }
    // A volume that does not exist.
    EXPECT_FALSE(loadPresetFile(*wendrel(), Path("$Nowhere/x.fxps"), PresetScope::Module));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TapePresetTest, ApplyingHoldsTheTreeLock)
{
    // While a preset is applied the tree's lock is held: a render's try-lock fails meanwhile.
    struct Probe : Trackable
    {
        Element* e = nullptr;
        int seen = 0;
        int lockedFromOutside = 0;
        // Runs inside the load, once for each parameterChanged signal, and counts how often
        // another thread finds the lock taken.
        void changed(const Element&, unsigned)
        {
            ++seen;
            // The try is made from a second thread because a re-entrant lock would let in the
            // thread that already holds it.
            std::thread other(
                [&]
                {
                    if (!e->getLock().tryEnter())
                        ++lockedFromOutside;
                    else
                        e->getLock().exit();
                });
            // Waiting here keeps the counter from being touched by two threads at once, and means
            // that a lock the other thread did get is given back before the load goes on.
            other.join();
        }
    } probe;
    probe.e = wendrel();
    writePreset("p.fxps", {{"Mix", "0.3"}, {"Feedback", "0.4"}});
    wendrel()->getSignals().parameterChanged.connect(&probe, &Probe::changed);
    ASSERT_TRUE(loadPresetFile(*wendrel(), path("p.fxps"), PresetScope::Module));
    probe.disconnectAll();
    // Without any signal both counters would be 0, and the equality below would hold without
    // showing anything.
    EXPECT_GT(probe.seen, 0);
    EXPECT_EQ(probe.lockedFromOutside, probe.seen);
    EXPECT_TRUE(wendrel()->getLock().tryEnter());
    wendrel()->getLock().exit();
}
