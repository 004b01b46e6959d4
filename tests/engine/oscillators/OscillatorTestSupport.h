#pragma once

// What the synthesis oscillator tests share: pitch measurement, finiteness, the frequency a
// note should sound at, and parameter sweeps over an element's ranges.

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/VoiceHarness.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osctest
{

// The frequency of a signal from its rising zero crossings (each placed between its two samples
// by linear interpolation), over the samples from begin on; 0 with fewer than two crossings.
inline double measureFrequency(const std::vector<float>& x, double rate, std::size_t begin = 0)
{
    double first = -1.0, last = -1.0;
    std::size_t crossings = 0;
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double a = x[i - 1], b = x[i];
            const double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2 || last <= first)
        return 0.0;
    return static_cast<double>(crossings - 1) * rate / (last - first);
}

inline double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

// Equal temperament with A (note 69) at the tuning reference.
inline double noteFrequency(int note, double tuning = 440.0)
{
    return tuning * std::pow(2.0, (note - 69) / 12.0);
}

inline bool allFinite(const zeqtest::VoiceRun& run)
{
    for (const auto& channel : run.channels)
        for (float v : channel)
            if (!std::isfinite(v))
                return false;
    return true;
}

inline std::vector<float> mono(const zeqtest::VoiceRun& run, std::size_t channel = 0)
{
    return channel < run.channels.size() ? run.channels[channel] : std::vector<float>{};
}

// Calls visit(id, minimum) and visit(id, maximum) for every ranged float and int parameter of
// the element, and visit(id, 0) and visit(id, 1) for its bools; the parameter is set to that end
// before the call and back to its value after it.
inline void forEachRangeEnd(zeq::Element& element, const std::function<void(const std::string&)>& visit)
{
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        zeq::ParameterInfoBase* base = element.getParameterAt(i);
        const unsigned id = base->getId();
        const std::string name = base->getDescription().name.toStdString();
        switch (base->getKind())
        {
        case zeq::FloatKind:
        {
            const auto& d = zeq::ParameterRegistry::instance().findFloat(id);
            if (!d.hasRange())
                break;
            const float was = element.getFloatParameter(id);
            for (float end : {d.minimum, d.maximum})
            {
                element.setFloatParameter(id, end);
                visit(name + "=" + std::to_string(end));
            }
            element.setFloatParameter(id, was);
            break;
        }
        case zeq::IntKind:
        {
            const auto& d = zeq::ParameterRegistry::instance().findInt(id);
            if (!d.hasRange())
                break;
            const int was = element.getIntParameter(id);
            for (int end : {d.minimum, d.maximum})
            {
                element.setIntParameter(id, end);
                visit(name + "=" + std::to_string(end));
            }
            element.setIntParameter(id, was);
            break;
        }
        case zeq::BoolKind:
        {
            const bool was = element.getBoolParameter(id);
            for (bool end : {false, true})
            {
                element.setBoolParameter(id, end);
                visit(name + "=" + std::to_string(end));
            }
            element.setBoolParameter(id, was);
            break;
        }
        default:
            break;
        }
    }
}

// The element's XML as text, inside a "ZEQ4" root.
inline std::string toXml(zeq::Element& element)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    zeq::XmlSaveContext context;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// An element made by the type registry from the first child of the text's root, read at the
// given version (-1 reads it as a legacy file).
inline std::unique_ptr<zeq::Element> fromXml(const std::string& text, int version = 0)
{
    zeq::registerOscillatorTypes();
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
    if (node == nullptr)
        return nullptr;
    std::unique_ptr<zeq::Element> element(zeq::ElementRegistry::instance().create(zeq::String(node->Name())));
    if (!element)
        return nullptr;
    zeq::XmlLoadContext context;
    element->readXml(*node, context, version);
    element->initialize();
    return element;
}

} // namespace osctest
