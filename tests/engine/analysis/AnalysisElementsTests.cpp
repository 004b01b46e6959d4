/*
 * Checks the analysis elements from outside: their registry entries, untouched audio, setting
 * descriptors, choice texts, generic ids and the XML round trip. Most tests walk a table of
 * expected rows and build a new element for each row with make(), so no state carries over from
 * one row to the next. Settings are mostly looked up by name on the element, and the id found that
 * way then leads to the descriptor in ParameterRegistry and to the value the element holds.
 * SCOPED_TRACE puts the row into a failure message, as the line number alone would not tell which
 * row failed.
 */
#include "AnalysisTestRig.h"

#include "engine/analysis/AnalysisDisplays.h"
#include "engine/analysis/AnalysisElementTypes.h"
#include "engine/analysis/DynamicAnalyzer.h"
#include "engine/analysis/SamplingUnit.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <random>
#include <string>

using namespace zeq;
using namespace zeq::test;

namespace
{

// The internal meters are registered by registerEffects only.
std::unique_ptr<BasicProcessingElement> make(const char* key)
{
    // Repeated on every call, so a test can run alone or in any order without a shared set-up
    // step. Registering must therefore stay repeatable.
    ElementRegistry::instance().registerEffects();
    Element* created = ElementRegistry::instance().create(String(key));
    // The cast gives null in two cases: nothing was created, or the object is of another type.
    // Callers see both as a null pointer and stop at their ASSERT_NE.
    auto* element = dynamic_cast<BasicProcessingElement*>(created);
    // A created object of the wrong type would leak here, as no smart pointer holds it yet.
    // Deleting null does nothing, so the first case needs no check of its own.
    if (element == nullptr)
        delete created;
    // From here the caller owns the element, until it hands it on with release().
    return std::unique_ptr<BasicProcessingElement>(element);
}

// Fills one channel after the other from a single generator, so the channels differ and a swap of
// left and right would show in a comparison.
Planar noise(std::size_t channels, std::size_t frames)
{
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 generator(77);
    // The range goes past full scale on purpose: an element that clipped at 1.0 would change about
    // a third of the samples and fail the exact comparison.
    std::uniform_real_distribution<float> d(-1.5f, 1.5f);
    Planar audio(channels, std::vector<float>(frames));
    for (auto& channel : audio)
        for (float& x : channel)
            x = d(generator);
    return audio;
}

// This list drives only the pass-through test. The tables below name their keys themselves, so a
// new element has to be added in each place.
const char* const allKeys[] = {"SpectrumAnalyzer", "PhaseMeter", "LevelMeter", "Oscilloscope",
                               "Tuner",            "DynamicAnalyzer", "SamplingUnit"};

} // namespace

TEST(AnalysisElements, AreRegisteredWithTheirNamesGroupsAndDisplayTypes)
{
    struct Row
    {
        const char* key;
        const char* displayName;
        int category;
        int group;
        // One expected value for two fields: the test compares both hidden and extraFlag with it,
        // so a type that sets just one of them needs a second column.
        bool flags;
        const char* displayType;
    };
    const Row rows[] = {
        {"SpectrumAnalyzer", "Spectrum Analyzer", CategoryFX, 9, false, "Spectrum Analyzer"},
        {"PhaseMeter", "Phase Meter", CategoryFX, 9, false, "Phase Meter"},
        {"LevelMeter", "Level Meter [Internal]", CategoryFX, 9, false, "Level Meter"},
        {"Oscilloscope", "Oscilloscope [Internal]", CategoryFX, 9, false, "Oscilloscope"},
        {"Tuner", "Tuner", CategoryFX, 9, false, "Tuner"},
        {"DynamicAnalyzer", "Dynamic Analyzer [Internal]", CategoryFX, 9, false, "Dynamic Analyzer"},
        {"SamplingUnit", "SamplingUnit", CategoryOther, 11, true, "SamplingUnit"},
    };
    registerAnalysisElementTypes(); // a second call changes nothing
    ElementRegistry::instance().registerEffects();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.key);
        const auto info = ElementRegistry::instance().findTypeInfo(String(row.key));
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->displayName.toStdString(), row.displayName);
        EXPECT_EQ(info->category, row.category);
        EXPECT_EQ(info->subCategory, row.group);
        EXPECT_EQ(info->hidden, row.flags);
        EXPECT_EQ(info->extraFlag, row.flags);
        auto element = make(row.key);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getTypeName().toStdString(), row.key);
        // The type name is fixed by the key, while the element's own name stays null until
        // somebody sets one.
        EXPECT_TRUE(element->getName().isNull());
        EXPECT_EQ(element->getDisplayType().toStdString(), row.displayType);
        // The display type is reachable in two ways, by its getter and as a string parameter, and
        // both must agree.
        EXPECT_EQ(element->getStringParameter(Element::displayTypeId()).toStdString(), row.displayType);
        EXPECT_EQ(element->getTailLength(), 0);
    }
}

TEST(AnalysisElements, PassEveryChannelThroughBitIdenticalBypassedOrNot)
{
    // 1500 frames in blocks of 256 make five full blocks (1280 frames) and a last one of 220, so a
    // partial block is covered too.
    const Planar input = noise(2, 1500);
    for (const char* key : allKeys)
        for (bool bypassed : {false, true})
        {
            SCOPED_TRACE(std::string(key) + (bypassed ? " bypassed" : ""));
            PlanarRig rig(2, 256, 48000.0f);
            auto element = make(key);
            ASSERT_NE(element, nullptr);
            element->setBoolParameter(Element::bypassId(), bypassed);
            // The setting is made before this line because release() leaves the smart pointer
            // null; the engine has the element from then on.
            rig.engine.addElement(element.release());
            // Compares every float with ==, without a tolerance, so even a gain of almost 1 would
            // fail.
            EXPECT_EQ(rig.run(input), input);
        }
}

TEST(AnalysisElements, SettingsHaveTheirDefaultsRangesUnitsAndNames)
{
    struct Row
    {
        const char* key;
        const char* name;
        ParameterKind kind;
        // Default and limits are floats for both kinds of setting. The int rows are cast back
        // below, which loses nothing for whole numbers this small.
        float defaultValue;
        float minimum;
        float maximum;
        int unit;
        // Compared for float settings only; in an int row this column has no effect.
        int displayOption;
        const char* displayName;
    };
    const Row rows[] = {
        {"SpectrumAnalyzer", "LogFFTSize", IntKind, 11, 10, 15, NoUnit, 0, "FFT size"},
        {"SpectrumAnalyzer", "GraphType", IntKind, 0, 0, 2, NoUnit, 0, "Draw Type"},
        {"SpectrumAnalyzer", "XScaleType", IntKind, 1, 0, 3, NoUnit, 0, "X scale"},
        {"SpectrumAnalyzer", "WindowType", IntKind, 1, 0, 2, NoUnit, 0, "Window type"},
        {"SpectrumAnalyzer", "RefreshRate", FloatKind, 100, 40, 200, Milliseconds, 0, "Refresh"},
        {"SpectrumAnalyzer", "MaxDecibels", FloatKind, 0, -200, 40, Decibels, 0, "Max dB"},
        {"SpectrumAnalyzer", "RangeDecibels", FloatKind, 90, 10, 200, Decibels, 0, "dB range"},
        {"PhaseMeter", "RefreshRate", FloatKind, 20, 20, 100, Milliseconds, 0, "Refresh"},
        {"PhaseMeter", "Decay", FloatKind, 100, 0, 1000, Milliseconds, 0, "Decay"},
        {"PhaseMeter", "AmpMode", IntKind, 0, 0, 1, NoUnit, 0, "Amp Mode"},
        {"Oscilloscope", "Gain", FloatKind, 0, -40, 40, Decibels, 0, "Gain"},
        {"Oscilloscope", "Zoom", FloatKind, 0, 0, 10, NoUnit, 0, "Zoom"},
        {"Oscilloscope", "TriggerMode", IntKind, 3, 0, 3, NoUnit, 0, "TriggerMode"},
        {"Oscilloscope", "TriggerThreshold", FloatKind, 0, -1, 1, NoUnit, 0, "Trigger Threshold"},
        {"Oscilloscope", "TriggerFreq", FloatKind, 440, 20, 20000, Hertz, 7, "Trigger Freq"},
        {"Tuner", "RefreshRate", FloatKind, 100, 40, 200, Milliseconds, 0, "Refresh"},
        {"Tuner", "FreqMin", IntKind, 24, 0, 127, MidiKey, 0, "Freq Min"},
        {"Tuner", "FreqMax", IntKind, 127, 0, 127, MidiKey, 0, "Freq Max"},
        {"DynamicAnalyzer", "Decay", FloatKind, 10, 1, 1000, Seconds, 7, "Decay"},
        {"DynamicAnalyzer", "RangeDecibels", FloatKind, 96, 48, 144, Decibels, 0, "dB range"},
        {"SamplingUnit", "RecordingThreshold", FloatKind, 0, 0, 1, Gain, 0, "RecordingThreshold"},
    };
    const ParameterRegistry& registry = ParameterRegistry::instance();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.key) + "." + row.name);
        auto element = make(row.key);
        ASSERT_NE(element, nullptr);
        const unsigned id = element->getParameterIdByName(row.name);
        // An id of 0 is taken as "no such name", so a misspelled or renamed setting stops here and
        // not in the registry lookups below.
        ASSERT_NE(id, 0u);
        // The kind has to be certain first, since it decides between findFloat and findInt, and
        // the row's own kind picks the branch.
        ASSERT_EQ(registry.getKind(id), row.kind);
        if (row.kind == FloatKind)
        {
            const auto& d = registry.findFloat(id);
            EXPECT_EQ(d.defaultValue, row.defaultValue);
            EXPECT_EQ(d.minimum, row.minimum);
            EXPECT_EQ(d.maximum, row.maximum);
            EXPECT_EQ(d.unit, row.unit);
            EXPECT_EQ(d.displayOption, row.displayOption);
            EXPECT_EQ(d.displayName.toStdString(), row.displayName);
            // Compared as a whole, so an additional flag fails the test just as a missing one
            // does.
            EXPECT_EQ(d.flags, ElementLevel | Saved | RangeChecked);
            // The descriptor's default and the value in a new element are separate things; this
            // catches a constructor that starts from another number.
            EXPECT_EQ(element->getFloatParameter(id), row.defaultValue);
            EXPECT_EQ(element->findParameterEnvelope(id), nullptr); // never modulated
        }
        else
        {
            const auto& d = registry.findInt(id);
            EXPECT_EQ(d.defaultValue, int(row.defaultValue));
            EXPECT_EQ(d.minimum, int(row.minimum));
            EXPECT_EQ(d.maximum, int(row.maximum));
            EXPECT_EQ(d.unit, row.unit);
            EXPECT_EQ(d.displayName.toStdString(), row.displayName);
            EXPECT_EQ(d.flags, ElementLevel | Saved | RangeChecked);
            EXPECT_EQ(d.tag, d.formatter ? 4 : 0);
            EXPECT_EQ(element->getIntParameter(id), int(row.defaultValue));
        }
    }
}

TEST(AnalysisElements, ChoiceSettingsReadAsTheirTextsAndNothingOutsideTheList)
{
    struct Row
    {
        const char* key;
        const char* name;
        int value;
        const char* text;
    };
    // LogFFTSize holds an exponent: 10 reads as 1024 because 2^10 = 1024, and 15 as 32768. The
    // values 16, 3 and -1 each lie one step outside their setting's range. Tuner keys are MIDI
    // numbers with 60 as C3, so 24, three octaves lower, is C0, and 127 = 60 + 5 * 12 + 7 is the G
    // of octave 8.
    const Row rows[] = {
        {"SpectrumAnalyzer", "LogFFTSize", 10, "1024"},    {"SpectrumAnalyzer", "LogFFTSize", 11, "2048"},
        {"SpectrumAnalyzer", "LogFFTSize", 15, "32768"},   {"SpectrumAnalyzer", "LogFFTSize", 16, ""},
        {"SpectrumAnalyzer", "GraphType", 0, "Line"},      {"SpectrumAnalyzer", "GraphType", 1, "Bin"},
        {"SpectrumAnalyzer", "GraphType", 2, "Bands"},     {"SpectrumAnalyzer", "GraphType", 3, ""},
        {"SpectrumAnalyzer", "XScaleType", 0, "Linear"},   {"SpectrumAnalyzer", "XScaleType", 2, "Semitones"},
        {"SpectrumAnalyzer", "XScaleType", 3, "3rd Octave"}, {"SpectrumAnalyzer", "WindowType", 0, "Hanning"},
        {"SpectrumAnalyzer", "WindowType", 1, "Blackman-Harris"}, {"SpectrumAnalyzer", "WindowType", 2, "Blackman"},
        {"SpectrumAnalyzer", "WindowType", -1, ""},        {"PhaseMeter", "AmpMode", 0, "Linear"},
        {"PhaseMeter", "AmpMode", 1, "dB"},                {"Oscilloscope", "TriggerMode", 0, "Clock"},
        {"Oscilloscope", "TriggerMode", 1, "Rising"},      {"Oscilloscope", "TriggerMode", 2, "Falling"},
        {"Oscilloscope", "TriggerMode", 3, "None"},        {"Tuner", "FreqMin", 24, "C0"},
        {"Tuner", "FreqMax", 127, "G8"},                   {"Tuner", "FreqMin", 60, "C3"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.value));
        auto element = make(row.key);
        ASSERT_NE(element, nullptr);
        const unsigned id = element->getParameterIdByName(row.name);
        const auto& d = ParameterRegistry::instance().findInt(id);
        // The value goes straight to the text function and is not set on the element, so the rows
        // outside the range arrive there as written.
        EXPECT_EQ(d.valueToText(element.get(), row.value).toStdString(), row.text);
    }

    // The text follows the value the element holds.
    SpectrumAnalyzer spectrum;
    // Here the id comes from the class's enumerator and not from a name, and the value passes
    // through the element first: 13 is stored, read back and shown as 2^13 = 8192.
    const unsigned fft = SpectrumAnalyzer::parameterId(SpectrumAnalyzer::LogFFTSize);
    spectrum.setIntParameter(fft, 13);
    EXPECT_EQ(spectrum.getIntParameter(fft), 13);
    const auto& d = ParameterRegistry::instance().findInt(fft);
    EXPECT_EQ(d.valueToText(&spectrum, spectrum.getIntParameter(fft)).toStdString(), "8192");
}

TEST(AnalysisElements, GenericParametersMapToTheElementsOwnSettings)
{
    struct Row
    {
        const char* key;
        std::vector<const char*> order;
    };
    // Position is meaning here: entry k must be what generic id k leads to. The order is not that
    // of the defaults table, where LogFFTSize comes first; among the generic ids it has index 3.
    const Row rows[] = {
        {"SpectrumAnalyzer",
         {"RefreshRate", "MaxDecibels", "RangeDecibels", "LogFFTSize", "GraphType", "XScaleType", "WindowType"}},
        {"PhaseMeter", {"RefreshRate", "Decay", "AmpMode"}},
        {"Oscilloscope", {"Gain", "Zoom", "TriggerMode", "TriggerThreshold", "TriggerFreq"}},
        {"Tuner", {"RefreshRate", "FreqMin", "FreqMax"}},
        {"DynamicAnalyzer", {"Decay", "RangeDecibels"}},
        {"LevelMeter", {}},
        {"SamplingUnit", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.key);
        auto element = make(row.key);
        ASSERT_NE(element, nullptr);
        for (std::size_t k = 0; k < row.order.size(); ++k)
            EXPECT_EQ(element->toParameterId(Element::genericParameterId(unsigned(k))),
                      element->getParameterIdByName(row.order[k]))
                << k;
        // The next generic id, and ids that are not generic, are themselves.
        const unsigned next = Element::genericParameterId(unsigned(row.order.size()));
        // For the two empty rows this is generic id 0. SamplingUnit does have a setting,
        // RecordingThreshold, but it is not reachable through a generic id.
        EXPECT_EQ(element->toParameterId(next), next);
        EXPECT_EQ(element->toParameterId(Element::bypassId()), Element::bypassId());
    }
    // Through the generic id, the spectrum's second setting is "MaxDecibels".
    SpectrumAnalyzer spectrum;
    // Written through the generic id and read through the real one, so the setter itself has to
    // translate; a value stored under the generic id would not show up.
    spectrum.setFloatParameter(Element::genericParameterId(1), -12.0f);
    EXPECT_EQ(spectrum.getFloatParameter(SpectrumAnalyzer::parameterId(SpectrumAnalyzer::MaxDecibels)), -12.0f);
}

TEST(AnalysisElements, TunerAndOscilloscopeStartWithTheirDefaults)
{
    // Built directly and not through make(), so the defaults must come from the constructor alone,
    // without help from the element registry.
    Tuner tuner;
    EXPECT_EQ(tuner.getIntParameter(Tuner::parameterId(Tuner::FreqMin)), 24);
    EXPECT_EQ(tuner.getIntParameter(Tuner::parameterId(Tuner::FreqMax)), 127);

    Oscilloscope scope;
    EXPECT_EQ(scope.getIntParameter(Oscilloscope::parameterId(Oscilloscope::TriggerMode)), 3);
    const unsigned freq = Oscilloscope::parameterId(Oscilloscope::TriggerFreq);
    EXPECT_EQ(scope.getFloatParameter(freq), 440.0f);
    // The middle of the control is the geometric middle of 20 Hz and 20 kHz.
    float value = 0.5f;
    // Overwrites its argument: 0.5 goes in as a control position and hertz come out, 20 * (20000 /
    // 20)^0.5 = 632.456. A linear control would give 10010.
    ParameterRegistry::instance().findFloat(freq).mapNormalized(&scope, value);
    EXPECT_NEAR(value, 632.456f, 0.01f);
}

TEST(AnalysisElements, SettingsAreSavedAsAttributesAndReadBack)
{
    struct Row
    {
        const char* key;
        const char* name;
        float value; // ints take it rounded
    };
    // No value here equals its setting's default, otherwise a reader that ignored the attribute
    // would still pass. The fractions, such as 120.5 and 3.25, are exact in binary, so a short
    // decimal text can bring them back unchanged for EXPECT_EQ.
    const Row rows[] = {
        {"SpectrumAnalyzer", "LogFFTSize", 14},  {"SpectrumAnalyzer", "RangeDecibels", 120.5f},
        {"PhaseMeter", "Decay", 250},            {"PhaseMeter", "AmpMode", 1},
        {"Oscilloscope", "TriggerFreq", 1234.5f}, {"Oscilloscope", "TriggerMode", 1},
        {"Tuner", "FreqMin", 36},                {"DynamicAnalyzer", "Decay", 3.25f},
        {"DynamicAnalyzer", "RangeDecibels", 60}, {"SamplingUnit", "RecordingThreshold", 0.25f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.key) + "." + row.name);
        auto source = make(row.key);
        ASSERT_NE(source, nullptr);
        source->setName(String("Probe"));
        // Looked up on the source but used on the copy as well: an id belongs to the setting, not
        // to one instance.
        const unsigned id = source->getParameterIdByName(row.name);
        const bool isInt = ParameterRegistry::instance().getKind(id) == IntKind;
        if (isInt)
            source->setIntParameter(id, int(row.value));
        else
            source->setFloatParameter(id, row.value);

        tinyxml2::XMLDocument document;
        // The document owns its nodes, so root and node are valid only as long as it lives and are
        // not deleted here.
        tinyxml2::XMLElement* root = document.NewElement("Root");
        document.InsertEndChild(root);
        XmlSaveContext save;
        source->writeXml(*root, save);
        // writeXml adds a child named after the type key below the node it is given, while readXml
        // expects that child itself and not its parent.
        tinyxml2::XMLElement* node = root->FirstChildElement(row.key);
        ASSERT_NE(node, nullptr);
        // Checks the saved form separately. Without it, a writer and a reader that agreed on a
        // wrong attribute name would pass the round trip.
        EXPECT_NE(node->Attribute(row.name), nullptr);

        auto copy = make(row.key);
        XmlLoadContext load;
        ASSERT_TRUE(copy->readXml(*node, load, 0));
        EXPECT_EQ(copy->getName().toStdString(), "Probe");
        if (isInt)
            EXPECT_EQ(copy->getIntParameter(id), int(row.value));
        else
            EXPECT_EQ(copy->getFloatParameter(id), row.value);
    }
}
