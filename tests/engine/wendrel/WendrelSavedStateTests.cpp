// A saved flanger restores to exactly what was saved: saving again gives the same text.
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/wendrel/WendrelProcessor.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <random>
#include <string>

using namespace zeq;
using P = WendrelParam;

namespace
{

// Writes the processor under a throwaway root and returns the printed document, so two results are
// equal only if the attributes, their order and the printed digits all match.
std::string savedText(WendrelProcessor& processor)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    processor.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Returns false if the text does not parse, holds no Wendrel element or is refused by the
// processor. It expects text in the form savedText gives, with a Root element on the outside.
bool restore(WendrelProcessor& processor, const std::string& text)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    tinyxml2::XMLElement* node = document.FirstChildElement("Root")->FirstChildElement("Wendrel");
    XmlLoadContext load;
    return node != nullptr && processor.loadFromXml(*node, load, 0);
}

// Any value in range for every parameter, as a host or a preset might set it.
void setRandomly(WendrelProcessor& processor, std::mt19937& generator)
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    // The cast relies on the enumerators running from 0 to wendrelParameterCount - 1 without gaps.
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
    {
        const unsigned id = wendrelParameterId(static_cast<P>(i));
        switch (registry.getKind(id))
        {
        case FloatKind:
        {
            // The real distribution draws from the minimum up to but not including the maximum;
            // the integer one below includes both ends.
            const auto& d = registry.findFloat(id);
            processor.setFloatParameter(
                id, std::uniform_real_distribution<float>(d.minimum, d.maximum)(generator));
            break;
        }
        case IntKind:
        {
            const auto& d = registry.findInt(id);
            processor.setIntParameter(id,
                                      std::uniform_int_distribution<int>(d.minimum, d.maximum)(generator));
            break;
        }
        case BoolKind:
            processor.setBoolParameter(id, std::uniform_int_distribution<int>(0, 1)(generator) == 1);
            break;
        default:
            break;
        }
    }
}

} // namespace

// Compares against the first save rather than a later one, so a value that shifts by one printed
// digit on its first trip through the text already fails.
TEST(WendrelSavedState, SaveRestoreSaveGivesTheSameTextFromTheFirstSave)
{
    // A fixed seed repeats the same sequence on each run. The generator lives outside the loop, so
    // the rounds go on drawing from it instead of repeating one set of values.
    std::mt19937 generator(2024);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        WendrelProcessor source;
        setRandomly(source, generator);
        const std::string first = savedText(source);
        WendrelProcessor restored;
        // Stops here on failure, since a processor that was not restored would only add a
        // misleading text difference.
        ASSERT_TRUE(restore(restored, first));
        EXPECT_EQ(savedText(restored), first);
    }
}

TEST(WendrelSavedState, ConvertedValuesReadBackAsSet)
{
    // Values whose setters store a converted quantity (decibels as gains, the head and tape
    // quantities through powers of ten) and whose getters convert back.
    WendrelProcessor processor;
    // Uneven values, chosen so that a conversion there and back through powers and logarithms has
    // last bits to lose. -57.14 dB, for instance, is a gain of about 0.00139.
    const std::pair<P, float> values[] = {
        {P::NoiseGain, -57.14f}, {P::OutputGain, 3.3f},  {P::Drive, 17.7f},
        {P::OutputPad, -1.9f},   {P::InputGain, -12.1f}, {P::TrackWidthRatio, 0.8f},
        {P::Spacing, 0.37f},     {P::Thickness, 0.61f},  {P::Azimuth, 0.23f},
        {P::Speed, 1.17f},       {P::Hysteresis, 0.41f}, {P::MagneticHardness, 0.13f},
    };
    for (const auto& [parameter, value] : values)
    {
        processor.setFloatParameter(wendrelParameterId(parameter), value);
        // Exact equality is intended: a getter that returned a neighbouring float would fail.
        EXPECT_EQ(processor.getFloatParameter(wendrelParameterId(parameter)), value)
            << wendrelParameterName(parameter);
    }
    // A value the setter limits still reads back limited.
    processor.setBoolParameter(wendrelParameterId(P::ApplyLowLatency), true);
    // With low latency on the depth is limited to 0.009, so 0.015 reads back as 0.009.
    processor.setFloatParameter(wendrelParameterId(P::MaxRelativeDelay), 0.015f);
    EXPECT_EQ(processor.getFloatParameter(wendrelParameterId(P::MaxRelativeDelay)), 0.009f);
}
